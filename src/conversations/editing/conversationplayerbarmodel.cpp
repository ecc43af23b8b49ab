/*
 * Turns a player's state and a record's duration and marks into the figures a player bar shows,
 * and passes the bar's commands back to the player. The duration, the marks and the figures
 * derived from them share figuresChanged, so a change of one makes bindings read them all again.
 * Without a player the commands do nothing, and the figures rest on the record's duration and a
 * rate of 1.0.
 */
#include "conversationplayerbarmodel.h"

#include "dialoguetexts.h"

#include <conversations/records/conversationtexts.h>

namespace vesko {

ConversationPlayerBarModel::ConversationPlayerBarModel(QObject *parent)
    : QObject(parent)
{
}

void ConversationPlayerBarModel::setPlayer(ConversationPlayer *player)
{
    if (m_player == player)
        return;
    // Otherwise the previous player, if still alive, would go on triggering figuresChanged here.
    if (m_connection)
        disconnect(m_connection);
    m_player = player;
    if (player)
        m_connection = connect(player, &ConversationPlayer::changed, this, &ConversationPlayerBarModel::figuresChanged);
    Q_EMIT playerChanged();
    Q_EMIT figuresChanged();
}

void ConversationPlayerBarModel::setDuration(double duration)
{
    if (m_duration == duration)
        return;
    m_duration = duration;
    Q_EMIT figuresChanged();
}

QVariantList ConversationPlayerBarModel::marks() const
{
    QVariantList list;
    for (const double mark : m_marks)
        list.append(mark);
    return list;
}

void ConversationPlayerBarModel::setMarks(const QVariantList &marks)
{
    QList<double> list;
    // An entry that does not convert to a number becomes a mark at 0 and is not dropped.
    for (const QVariant &mark : marks)
        list.append(mark.toDouble());
    setMarkList(list);
}

void ConversationPlayerBarModel::setMarkList(const QList<double> &marks)
{
    if (m_marks == marks)
        return;
    m_marks = marks;
    Q_EMIT figuresChanged();
}

double ConversationPlayerBarModel::length() const
{
    return editing::playerBarLength(m_player ? m_player->duration() : 0, m_duration);
}

QString ConversationPlayerBarModel::lengthText() const { return conversationClockText(length()); }

QString ConversationPlayerBarModel::rateText() const { return editing::rateText(m_player ? m_player->rate() : 1.0); }

QVariantList ConversationPlayerBarModel::rates() { return {1.0, 1.25, 1.5, 2.0}; }

// Being a method, it has no notify signal: a QML binding recomputes the tick only when another
// property it reads changes.
double ConversationPlayerBarModel::tickX(double mark, double width) const { return editing::markTickX(mark, length(), width); }

QString ConversationPlayerBarModel::clockText(double seconds) { return conversationClockText(seconds); }

QString ConversationPlayerBarModel::formatRate(double rate) { return editing::rateText(rate); }

void ConversationPlayerBarModel::togglePlayback()
{
    if (!m_player)
        return;
    if (m_player->playing())
        m_player->pause();
    else
        m_player->play();
}

void ConversationPlayerBarModel::seek(double seconds)
{
    if (m_player)
        m_player->seek(seconds);
}

void ConversationPlayerBarModel::chooseRate(double rate)
{
    // Both sides are compared as float, because a value such as 1.1 differs between float and
    // double and would never match.
    if (m_player && float(rate) != m_player->rate())
        m_player->setRate(float(rate));
}

// False for every rate when there is no player, even though rateText() then shows 1.0.
bool ConversationPlayerBarModel::isCurrentRate(double rate) const { return m_player && m_player->rate() == float(rate); }

} // namespace vesko

#include "moc_conversationplayerbarmodel.cpp"
