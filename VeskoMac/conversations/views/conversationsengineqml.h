#pragma once
// @brief The conversations engine as the QML type ConversationsEngine of Vesko.Conversations, so
// that every conversation view takes it as a typed required property.

#include <conversations/engine/conversationsmodel.h>

#include <QtQml/qqml.h>

namespace vesko {

struct ConversationsEngineForeign {
    Q_GADGET
    QML_FOREIGN(vesko::ConversationsModel)
    QML_NAMED_ELEMENT(ConversationsEngine)
    QML_UNCREATABLE("Made once by the application")
};

} // namespace vesko
