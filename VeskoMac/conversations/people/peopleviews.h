#pragma once
// @brief Makes the module Vesko.ConversationPeople known to a QML engine.
//
// The module is linked in statically, without a plugin: its types are registered once per
// process and its files are found under "qrc:/". It names the engine's type for its views
// (ConversationsEngine), so they take the engine as a typed property.

#include <conversations/engine/conversationsmodel.h>

#include <QtQml/qqml.h>

QT_BEGIN_NAMESPACE
class QQmlEngine;
QT_END_NAMESPACE

namespace vesko {

/// The engine as the views of this module name it.
struct ConversationsEngineForeign {
    Q_GADGET
    QML_FOREIGN(vesko::ConversationsModel)
    QML_NAMED_ELEMENT(ConversationsEngine)
    QML_UNCREATABLE("Made once by the application")
};

void registerConversationPeopleViews(QQmlEngine &engine);

} // namespace vesko
