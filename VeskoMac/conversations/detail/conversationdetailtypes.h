#pragma once
// The engine as the typed value of the page's properties in QML.

#include <conversations/engine/conversationsmodel.h>

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

namespace vesko {

struct ConversationDetailEngineForeign {
    Q_GADGET
    QML_FOREIGN(vesko::ConversationsModel)
    QML_NAMED_ELEMENT(ConversationsEngine)
    QML_UNCREATABLE("Made once by the application")
};

} // namespace vesko
