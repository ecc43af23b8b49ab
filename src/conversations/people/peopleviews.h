#pragma once
// @brief Makes the module Vesko.ConversationPeople known to a QML engine.
//
// The module is linked in statically, without a plugin: its types are registered once per
// process and its files are found under "qrc:/". Its views take the engine as the typed
// property Vesko.Conversations names (ConversationsEngine).

#include <conversations/engine/conversationsmodel.h>

#include <QtQml/qqml.h>

QT_BEGIN_NAMESPACE
class QQmlEngine;
QT_END_NAMESPACE

namespace vesko {

void registerConversationPeopleViews(QQmlEngine &engine);

} // namespace vesko
