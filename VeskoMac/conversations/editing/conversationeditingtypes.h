/*
 * Gives QML names to C++ classes declared elsewhere by means of small foreign-type gadgets, so
 * those classes' own headers need no QML macros. The types are uncreatable: QML can use them for
 * typed properties, but the instances have to come from C++.
 */
#pragma once
// The engine and the player as QML knows them in this module's views.
#include <conversations/engine/conversationsmodel.h>
#include <conversations/player/conversationplayer.h>

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

namespace vesko::editing {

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

} // namespace vesko::editing
