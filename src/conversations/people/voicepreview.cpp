/*
 * Plays and pauses one turn through a shared conversation player. The turn's fields and the player
 * can be set in any order, and each real change goes to the announcer. The player's own changed
 * signal feeds the same announcer, because ready and playing are computed from the player on each
 * read and not stored here.
 */
#include "voicepreview.h"

#include <conversations/player/conversationplayer.h>

namespace vesko {

VoicePreview::VoicePreview(QObject *parent)
    : QObject(parent)
{
    m_announcer.settle();
}

QObject *VoicePreview::playerObject() const { return m_player; }

void VoicePreview::setPlayerObject(QObject *player) { setPlayer(qobject_cast<ConversationPlayer *>(player)); }

void VoicePreview::setPlayer(ConversationPlayer *player)
{
    if (m_player == player)
        return;
    // Without this, the previous player would go on triggering announcements here.
    disconnect(m_connection);
    m_player = player;
    if (player)
        m_connection = connect(player, &ConversationPlayer::changed, this, [this] { m_announcer.announce(); });
    m_announcer.announce();
}

void VoicePreview::setTurnID(int id)
{
    if (m_turn.id == id)
        return;
    m_turn.id = id;
    m_announcer.announce();
}

void VoicePreview::setStart(double start)
{
    if (m_turn.start == start)
        return;
    m_turn.start = start;
    m_announcer.announce();
}

void VoicePreview::setEnd(double end)
{
    if (m_turn.end == end)
        return;
    m_turn.end = end;
    m_announcer.announce();
}

void VoicePreview::setTurn(const ConversationTurn &turn)
{
    m_turn = turn;
    m_announcer.announce();
}

bool VoicePreview::ready() const { return m_player && m_player->ready(); }

// The player matches turns by id alone, so editing start or end during playback leaves this true.
bool VoicePreview::playing() const { return m_player && m_player->isPlaying(m_turn); }

void VoicePreview::toggle()
{
    // Also covers a null or destroyed player, so the calls below need no check.
    if (!ready())
        return;
    if (m_player->isPlaying(m_turn))
        m_player->pause();
    else
        m_player->play(m_turn);
}

} // namespace vesko

#include "moc_voicepreview.cpp"
