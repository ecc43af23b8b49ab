#pragma once
// @brief Registers the QML module Vesko.ConversationEditing: the dialogue, its rows and
// player bar, the speaker sheets, the undo toast, the summary notice and line editor, and the
// shared controls SecondaryClick, SecondaryMenu and FlowLayout.
//
//   registerConversationEditingViews(engine);   // then: import Vesko.ConversationEditing

class QQmlEngine;

namespace vesko {

void registerConversationEditingViews(QQmlEngine &engine);

} // namespace vesko
