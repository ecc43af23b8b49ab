#pragma once
// @brief The conversations engine and a conversation's player as the QML types ConversationsEngine
// and ConversationPlayer of Vesko.Conversations, so that every conversation view takes them as
// typed required properties.

#include <conversations/engine/conversationsmodel.h>
#include <conversations/player/conversationplayer.h>

#include <QtQml/qqml.h>

namespace vesko {

struct ConversationsEngineForeign {
    Q_GADGET
    QML_FOREIGN(vesko::ConversationsModel)
    QML_NAMED_ELEMENT(ConversationsEngine)
    QML_UNCREATABLE("Made once by the application")
};

struct ConversationPlayerForeign {
    Q_GADGET
    QML_FOREIGN(vesko::ConversationPlayer)
    QML_NAMED_ELEMENT(ConversationPlayer)
    QML_UNCREATABLE("Made by the conversation detail")
};

struct ConversationPlaybackClockForeign {
    Q_GADGET
    QML_FOREIGN(vesko::ConversationPlaybackClock)
    QML_NAMED_ELEMENT(ConversationPlaybackClock)
    QML_UNCREATABLE("Made with its player")
};

} // namespace vesko
