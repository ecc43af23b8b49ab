/*
 * Follows one recording from lookup to prepared file and turns the progress into what the row
 * displays. The page supplies the lookup and the receiver through setDetail(); appear() runs the
 * lookup, and its answer in m_source is what lets click() start the job. Job signals and local
 * changes all end in the announcer.
 */
#include "audiosharerow.h"

#include "conversationdetail.h"

#include <support/async.h>

namespace vesko {

AudioShareRow::AudioShareRow(QObject *parent)
    : QObject(parent)
{
    connect(&m_job, &AudioShareJob::progressChanged, this, [this] { m_announcer.announce(); });
    connect(&m_job, &AudioShareJob::failedChanged, this, [this] { m_announcer.announce(); });
    m_announcer.settle();
}

AudioShareRow::~AudioShareRow() { m_job.cancel(); }

void AudioShareRow::setDetail(ConversationDetail *detail)
{
    if (m_detail == detail)
        return;
    m_detail = detail;
    if (detail) {
        QPointer<ConversationDetail> page(detail);
        // The page is held weakly, since both callbacks may run after it is gone; the lookup then
        // answers none and the file is dropped.
        load = [page]() -> QCoro::Task<std::optional<QString>> {
            if (!page || !page->engine() || page->recordID().isEmpty())
                co_return std::nullopt;
            co_return co_await page->engine()->exportAudio(page->recordID());
        };
        ready = [page](const QString &file) {
            if (page)
                page->audioPrepared(file);
        };
        if (const auto record = detail->record()) {
            name = record->title;
            date = record->created;
        }
        unavailable = detail->header().audioUnavailableText();
    }
    m_announcer.announce();
}

void AudioShareRow::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    m_announcer.announce();
}

QString AudioShareRow::caption() const { return preparing() ? m_job.statusText() : m_title; }

QString AudioShareRow::note() const
{
    if (preparing())
        return {};
    if (m_job.failed())
        return failureText();
    if (m_checked && !m_source)
        return unavailable;
    return {};
}

QString AudioShareRow::tooltip() const
{
    // A new attempt hides the last failure while it runs. A finished lookup without a recording
    // gives the explanation, if there is one.
    if (!preparing() && m_job.failed())
        return failureText();
    if (m_checked && !m_source && !unavailable.isEmpty())
        return unavailable;
    return defaultTooltip();
}

bool AudioShareRow::enabled() const { return m_source.has_value() && !preparing(); }

// The order decides: a failed job still has its source, so testing m_source first would report
// "idle".
QString AudioShareRow::state() const
{
    if (preparing())
        return QStringLiteral("preparing");
    if (m_job.failed())
        return QStringLiteral("failed");
    if (m_source)
        return QStringLiteral("idle");
    return m_checked ? QStringLiteral("missing") : QStringLiteral("checking");
}

void AudioShareRow::appear()
{
    if (m_detail) {
        // The page's record may have been renamed since the row was made.
        if (const auto record = m_detail->record()) {
            name = record->title;
            date = record->created;
        }
        unavailable = m_detail->header().audioUnavailableText();
    }
    if (!load)
        return;
    // Numbers the lookup so that only the latest one counts. If the row appears twice, the first
    // answer carries 1, finds m_loads at 2 and is dropped.
    const quint64 run = ++m_loads;
    QPointer<AudioShareRow> self(this);
    // The run keeps its own copy, as setDetail() may replace `load` meanwhile.
    auto work = load;
    spawnTask(m_detached, [self, work, run]() -> QCoro::Task<> {
        const std::optional<QString> found = co_await work();
        if (!self || self->m_loads != run)
            co_return;
        self->m_source = found;
        // Tells "answered none" from "not answered yet", which m_source alone cannot.
        self->m_checked = true;
        self->m_announcer.announce();
    });
}

void AudioShareRow::disappear()
{
    m_job.cancel();
    m_announcer.announce();
}

void AudioShareRow::click()
{
    if (!enabled())
        return;
    QPointer<AudioShareRow> self(this);
    // enabled() has just proved that m_source holds a value.
    m_job.start(*m_source, name, date, fallback, [self](const QString &file) {
        if (self && self->ready)
            self->ready(file);
    });
    m_announcer.announce();
}

} // namespace vesko

#include "moc_audiosharerow.cpp"
