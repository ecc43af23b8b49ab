/*
 * Keeps the process's current conversation in one static slot and signals the registered readers
 * on each setCurrent(). QPointer turns destroyed objects to null, so neither side owns the other.
 */
#include "idleconversation.h"

#include <QList>

namespace vesko::overlay {

namespace {

struct Slot {
    QPointer<IdleConversation> current;
    QList<QPointer<IdleConversationSlot>> readers;
};

Slot &slot()
{
    static Slot s;
    return s;
}

} // namespace

IdleConversation::IdleConversation(QUrl view, QObject *parent)
    : QObject(parent)
    , m_view(std::move(view))
{
}

void IdleConversation::setShowsConversation(bool shows)
{
    if (m_shows == shows)
        return;
    m_shows = shows;
    Q_EMIT showsConversationChanged();
}

IdleConversation *IdleConversation::current() { return slot().current; }

void IdleConversation::setCurrent(IdleConversation *conversation)
{
    Slot &s = slot();
    s.current = conversation;
    // Readers destroyed since the last call are null by now and must go before the loop
    // dereferences them.
    s.readers.removeAll(nullptr);
    for (const auto &reader : s.readers)
        Q_EMIT reader->conversationChanged();
}

IdleConversationSlot::IdleConversationSlot(QObject *parent)
    : QObject(parent)
{
    slot().readers.append(this);
}

} // namespace vesko::overlay

#include "moc_idleconversation.cpp"
