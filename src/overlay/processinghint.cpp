/*
 * Turns elapsed processing time into a staged hint. A timer on the supplied clock ticks every half
 * second, and a tick that passes its guards calls update(), which hands a changed text to the
 * overlay and emits changed(). setStartedAt() has to supply the start time, as update() yields no
 * text without one.
 */
#include "processinghint.h"

#include "clock.h"

namespace vesko::overlay {

ProcessingHint::ProcessingHint(Sources sources, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
{
}

ProcessingHint::~ProcessingHint() = default;

std::optional<QString> ProcessingHint::textFor(qint64 elapsedMs)
{
    if (elapsedMs < 5000)
        return std::nullopt;
    if (elapsedMs < 15000)
        return QStringLiteral("Обработка занимает чуть больше времени…");
    if (elapsedMs < 30000)
        return QStringLiteral("Запись ещё обрабатывается…");
    return QStringLiteral("Обработка продолжается. Escape — остановить.");
}

void ProcessingHint::setStartedAt(std::optional<QDateTime> at)
{
    m_startedAt = std::move(at);
    Q_EMIT changed();
}

void ProcessingHint::start(const ProcessingTicket &ticket)
{
    m_timer = std::make_unique<ClockTimer>(*m_sources.clock);
    // A tick that fails a guard leaves the shown text as it is and the timer running, until
    // clear() or another start().
    connect(m_timer.get(), &ClockTimer::timeout, this, [this, ticket] {
        if (m_sources.isCurrentTicket && !m_sources.isCurrentTicket(ticket))
            return;
        if (m_sources.accountRevision() != ticket.accountRevision)
            return;
        if (!m_sources.isProcessing())
            return;
        update();
    });
    m_timer->start(500ms);
}

void ProcessingHint::update()
{
    if (m_sources.isProcessing() && m_startedAt) {
        const auto text = textFor(m_startedAt->msecsTo(m_sources.clock->wallNow()));
        // Ticks within one stage, say at 5000 and 5500 ms, give the same text and notify nobody.
        if (text == m_text)
            return;
        m_text = text;
    } else {
        m_text.reset();
    }
    if (m_sources.show)
        m_sources.show(m_text);
    Q_EMIT changed();
}

void ProcessingHint::clear()
{
    m_timer.reset();
    m_text.reset();
    if (m_sources.show)
        m_sources.show(std::nullopt);
    Q_EMIT changed();
}

} // namespace vesko::overlay

#include "moc_processinghint.cpp"
