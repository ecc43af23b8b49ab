// The line under the processing capsule when processing takes long: refreshed every 0.5 s on
// the model's clock while the dictation of its ticket is still being processed.
#include "appmodel.h"

namespace vesko::app {

// Each bound belongs to the later text: 4999 ms gives none, 5000 the first, 15000 the second and
// 30000 the last. A negative time, possible when the wall clock is set back, gives none as well.
std::optional<QString> AppModel::processingHintFor(qint64 elapsedMs)
{
    if (elapsedMs < 5000)
        return std::nullopt;
    if (elapsedMs < 15000)
        return QStringLiteral("Обработка занимает чуть больше времени…");
    if (elapsedMs < 30000)
        return QStringLiteral("Запись ещё обрабатывается…");
    return QStringLiteral("Обработка продолжается. Escape — остановить.");
}

void AppModel::setTranscribingStartedAt(std::optional<QDateTime> at)
{
    m_transcribingStartedAt = std::move(at);
    Q_EMIT changed();
}

void AppModel::startProcessingHint(const ProcessingTicket &ticket)
{
    // Replacing the timer destroys the one of an earlier dictation, so at most one runs. The
    // ticket is captured by copy, to be compared with the current state at each tick.
    m_processingHintTimer = std::make_unique<ClockTimer>(*m_services.clock);
    QPointer<AppModel> weak(this);
    connect(m_processingHintTimer.get(), &ClockTimer::timeout, this, [weak, ticket] {
        if (!weak)
            return;
        auto &model = *weak;
        // A failed check skips this tick only; the timer itself goes on until it is cleared or
        // replaced. When isCurrentProcessingTicket is not set, this check passes.
        if (model.m_services.isCurrentProcessingTicket && !model.m_services.isCurrentProcessingTicket(ticket))
            return;
        if (model.m_services.transcripts->accountRevision() != ticket.accountRevision)
            return;
        if (!model.m_isTranscribing || model.m_isDelivering)
            return;
        model.updateProcessingDurationHint();
    });
    m_processingHintTimer->start(500ms);
}

void AppModel::updateProcessingDurationHint()
{
    if (m_isTranscribing && !m_isDelivering && m_transcribingStartedAt) {
        const qint64 elapsed = m_transcribingStartedAt->msecsTo(m_services.clock->wallNow());
        const auto hint = processingHintFor(elapsed);
        // Ticks are frequent but the text changes only at its bounds, so an unchanged hint
        // notifies nobody.
        if (hint == m_processingDurationHint)
            return;
        m_processingDurationHint = hint;
    } else {
        m_processingDurationHint.reset();
    }
    if (m_services.overlayProcessingHint)
        m_services.overlayProcessingHint(m_processingDurationHint);
    Q_EMIT changed();
}

void AppModel::clearProcessingHint()
{
    // The timer goes first, so no later tick can bring the hint back.
    m_processingHintTimer.reset();
    m_processingDurationHint.reset();
    if (m_services.overlayProcessingHint)
        m_services.overlayProcessingHint(std::nullopt);
    Q_EMIT changed();
}

} // namespace vesko::app
