/*
 * Turns the state of the recording engine, the call detector and the settings into what the
 * capsule and floating views show. EngineRecordingSource gathers that state into one
 * RecordingFacts snapshot and passes the views' commands back to the engine.
 * ConversationRecordingStatus takes a new snapshot on each change, and every second while a clock
 * or countdown runs, and its getters derive texts and choices from that snapshot alone.
 * ConversationLiveTurns holds the transcript rows, and RunningRecording gives access to the status
 * that is current.
 */
#include "recordingstatus.h"

#include "workspacehelpers.h"

#include <conversations/engine/conversationsmodel.h>
#include <conversations/panel/conversationpanel.h>
#include <conversations/records/conversationtexts.h>
#include <support/typedsettings.h>

#include <algorithm>
#include <cmath>

namespace vesko {

namespace {

using Problem = CallDetector::Problem;

// Both the change filter in the constructor and facts() use this key, so a new compact setting is
// noticed and read under the same name.
const QString kCompactKey = QStringLiteral("VeskoMac.conversationCompact");

// Holds references only: the model, detector, panel and settings must outlive it. Commands change
// nothing here; their effect comes back through changed() and the next facts().
class EngineRecordingSource final : public RecordingSource {
public:
    EngineRecordingSource(ConversationsModel &conversations, CallDetector &detector, ConversationPanel &panel,
                          TypedSettings &defaults)
        : m_conversations(conversations)
        , m_detector(detector)
        , m_panel(panel)
        , m_defaults(defaults)
    {
        connect(&conversations, &ConversationsModel::changed, this, &RecordingSource::changed);
        connect(&detector, &CallDetector::changed, this, &RecordingSource::changed);
        // Other settings keys are ignored, so an unrelated setting does not cause a refresh.
        connect(&defaults, &TypedSettings::changed, this, [this](const QString &key) {
            if (key == kCompactKey)
                Q_EMIT changed();
        });
    }

    // Builds a new snapshot on each call. Optional members stay empty when there is nothing to
    // report, and the status getters rely on that.
    RecordingFacts facts() const override
    {
        RecordingFacts f;
        if (const auto &since = m_conversations.recordingPreparationStartedAt())
            f.preparingFor = since->msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
        f.recording = m_conversations.isRecording();
        f.compact = m_defaults.boolValue(kCompactKey, false);
        f.elapsed = m_conversations.elapsed();
        f.hearsCall = m_conversations.hearsCall();
        f.livePreviewPaused = m_conversations.livePreviewPaused();
        f.discarded = m_conversations.discarded();
        f.offer = m_detector.offer();
        f.offersTurnedOff = m_detector.offersTurnedOff();
        f.problem = m_detector.problem();
        f.endsIn = m_detector.endsIn();
        f.endReason = m_detector.endReason();
        if (const auto id = m_conversations.runID())
            f.running = m_conversations.record(*id);
        return f;
    }
    void addMark() override { m_conversations.addMark(); }
    void stopRecording() override { m_conversations.stopRecording(QString(), {}); }
    // Starting goes through the panel's hook rather than the model; with no hook set the call does
    // nothing.
    void startRecording() override
    {
        if (m_panel.requestStart)
            m_panel.requestStart();
    }
    void restartCallAudio() override { m_detector.restartCallAudio(); }
    void continueRecording() override { m_detector.continueRecording(); }
    void dismissOffer() override { m_detector.dismissOffer(); }
    void ignoreOffer() override { m_detector.ignoreOffer(); }
    void hideOffersTurnedOff() override { m_detector.setOffersTurnedOff(false); }
    void restoreOffers() override { m_defaults.setValue(QLatin1String(CallDetector::offerKey), true); }
    void setCompact(bool compact) override { m_panel.setCompact(compact); }
    void openRunning() override { m_panel.openRunningConversation(); }

private:
    ConversationsModel &m_conversations;
    CallDetector &m_detector;
    ConversationPanel &m_panel;
    TypedSettings &m_defaults;
};

} // namespace

// The caller owns the source, but the four arguments are kept by reference and must live longer
// than it.
std::unique_ptr<RecordingSource> makeRecordingSource(ConversationsModel &conversations, CallDetector &detector,
                                                     ConversationPanel &panel, TypedSettings &defaults)
{
    return std::make_unique<EngineRecordingSource>(conversations, detector, panel, defaults);
}

// --- turns ------------------------------------------------------------------------------------

QVariant ConversationLiveTurns::rowData(int index, int role) const
{
    // The index must be a valid row; it is not checked here.
    const Row &row = m_rows.at(index);
    switch (role) {
    case TurnIDRole: return row.id;
    case SpeakersRole: return row.speakers;
    case ClockRole: return row.clock;
    case TextRole: return row.text;
    case ColorIndexRole: return row.colorIndex;
    default: return {};
    }
}

QHash<int, QByteArray> ConversationLiveTurns::roleNames() const
{
    return {{TurnIDRole, "turnID"}, {SpeakersRole, "speakers"}, {ClockRole, "clock"}, {TextRole, "text"}, {ColorIndexRole, "colorIndex"}};
}

// Rebuilds all rows from the record, then chooses how to hand them to the list. No record means no
// rows, which empties a filled list. A turn without speakers gets colour index -1.
void ConversationLiveTurns::update(const std::optional<ConversationRecord> &record)
{
    QList<Row> rows;
    if (record) {
        rows.reserve(record->turns.size());
        for (const ConversationTurn &turn : record->turns)
            rows.append({turn.id, record->speakersTitle(turn.speakers), conversationClockText(turn.start), turn.text,
                         turn.speakers.isEmpty() ? -1 : speakerColorIndex(*record, turn.speakers.first())});
    }
    // The live pass appends turns and rewrites the last ones: the list keeps its place then.
    // A regrouping that drops or reorders turns starts over.
    const bool grows = rows.size() >= m_rows.size()
        && std::equal(m_rows.begin(), m_rows.end(), rows.begin(), [](const Row &a, const Row &b) { return a.id == b.id; });
    // Old ids must be a prefix of the new ones: 1,2 to 1,2,3 is an update, while 1,2 to 1,3 or to
    // 1 is a reset. The size test comes first because std::equal would otherwise read past the end
    // of the shorter new list.
    if (grows)
        updateRows(m_rows, std::move(rows), &Row::id);
    else
        resetRows(m_rows, std::move(rows));
}

// --- status -----------------------------------------------------------------------------------

QUrl ConversationRecordingStatus::capsuleView() { return QUrl(QStringLiteral("qrc:/Vesko/Conversations/ConversationCapsule.qml")); }

QUrl ConversationRecordingStatus::floatingView() { return QUrl(QStringLiteral("qrc:/Vesko/Conversations/ConversationFloating.qml")); }

ConversationRecordingStatus::ConversationRecordingStatus(RecordingSource &source, QObject *parent)
    : overlay::IdleConversation(capsuleView(), parent)
    , m_source(source)
{
    m_ticks.setInterval(1000);
    connect(&m_ticks, &QTimer::timeout, this, &ConversationRecordingStatus::refresh);
    connect(&source, &RecordingSource::changed, this, &ConversationRecordingStatus::refresh);
    // Fills the snapshot at once, so the getters are right before the source emits its first
    // change.
    refresh();
}

// The single place where the snapshot is replaced. The turns, the end date, the visibility and the
// timer all follow from the same facts, and the announcement comes last, when they agree.
void ConversationRecordingStatus::refresh()
{
    m_facts = m_source.facts();
    m_turns.update(m_facts.running);
    // The remaining seconds become a fixed moment: 12.5 gives now plus 12500 ms. Without a
    // countdown the date is invalid.
    m_endsAtDate = m_facts.endsIn ? QDateTime::currentDateTimeUtc().addMSecs(qint64(*m_facts.endsIn * 1000)) : QDateTime();
    // The pill gives way while a conversation is prepared, offered, compactly recorded or
    // has a notice to show.
    bool shows = false;
    if (m_facts.preparingFor)
        shows = true;
    else if (m_facts.recording)
        shows = m_facts.compact;
    else
        shows = m_facts.offer || m_facts.offersTurnedOff || m_facts.discarded;
    // Preparation outranks recording, and recording outranks the notices: during a recording that
    // is not compact this is false even if an offer is present.
    setShowsConversation(shows);
    // Only these two values age between source changes; the elapsed time is renewed when the
    // source reports a change.
    const bool ticking = m_facts.preparingFor || m_facts.endsIn;
    // start() on a running timer begins its interval again, so frequent changes could keep putting
    // off the tick without this test.
    if (ticking && !m_ticks.isActive())
        m_ticks.start();
    else if (!ticking)
        m_ticks.stop();
    m_announcer.announce();
}

// The order is the priority when several facts hold at once: an offer hides the discarded notice,
// which hides the notice about offers being off. Whether the capsule is shown at all is decided in
// refresh().
ConversationRecordingStatus::CapsuleContent ConversationRecordingStatus::capsuleContent() const
{
    if (m_facts.preparingFor)
        return CapsuleContent::Preparing;
    if (m_facts.recording && m_facts.compact)
        return CapsuleContent::Recording;
    if (m_facts.offer)
        return CapsuleContent::Offer;
    if (m_facts.discarded)
        return CapsuleContent::Discarded;
    if (m_facts.offersTurnedOff)
        return CapsuleContent::OffersOff;
    return CapsuleContent::None;
}

// A pending end wins over a sound problem, so the countdown is not hidden by it.
ConversationRecordingStatus::Warning ConversationRecordingStatus::warning() const
{
    if (m_facts.endsIn)
        return Warning::Ending;
    if (m_facts.problem)
        return Warning::Problem;
    return Warning::None;
}

QString ConversationRecordingStatus::preparingClock() const
{
    // A system clock set back makes the difference negative; the text then stays at zero.
    return conversationClockText(std::max(0.0, m_facts.preparingFor.value_or(0)));
}

QString ConversationRecordingStatus::elapsedText() const { return conversationClockText(m_facts.elapsed); }

QString ConversationRecordingStatus::problemTitle() const
{
    if (!m_facts.problem)
        return {};
    // Any problem other than noCallSound is worded as a microphone problem, here and in
    // problemDetail(). A new Problem value would need its own case in both.
    return *m_facts.problem == Problem::noCallSound ? QStringLiteral("Не слышно собеседника") : QStringLiteral("Не слышно микрофона");
}

QString ConversationRecordingStatus::problemDetail() const
{
    if (!m_facts.problem)
        return {};
    return *m_facts.problem == Problem::noCallSound ? QStringLiteral("Звук звонка не приходит. Перезапуск обычно помогает")
                                                    : QStringLiteral("Проверь, что микрофон не выключен");
}

// An empty optional never equals a value, so this is false when there is no problem.
bool ConversationRecordingStatus::canRestartCallAudio() const { return m_facts.problem == Problem::noCallSound; }

QString ConversationRecordingStatus::countdownText() const
{
    if (!m_facts.endsIn)
        return {};
    // Rounded up so that the text does not reach zero early: 12.2 shows 13 and 0.3 shows 1.
    // Negative values show 0.
    const auto seconds = static_cast<long long>(std::max(0.0, std::ceil(*m_facts.endsIn)));
    return QStringLiteral("Завершим запись через %1 с").arg(seconds);
}

QString ConversationRecordingStatus::offerDescription() const
{
    return m_facts.offer ? conversationOfferDescription(*m_facts.offer) : QString();
}

QString ConversationRecordingStatus::offerQuestion() const
{
    if (!m_facts.offer)
        return {};
    return m_facts.offer->known ? QStringLiteral("Записать? Будут итоги и задачи") : QStringLiteral("Это разговор? Можно записать");
}

QString ConversationRecordingStatus::ignoreTitle() const
{
    if (!m_facts.offer)
        return {};
    const DetectedCall &call = *m_facts.offer;
    // The site's host is preferred to the call's name when the call has a site.
    return QStringLiteral("Не предлагать для ") + (call.site ? call.site->host : call.name);
}

// With no problem the optional differs from every value, so both sides count as heard.
bool ConversationRecordingStatus::micHeard() const { return m_facts.problem != Problem::noMicSound; }

bool ConversationRecordingStatus::callHeard() const { return m_facts.problem != Problem::noCallSound; }

QString ConversationRecordingStatus::callDetail() const
{
    return m_facts.hearsCall ? QStringLiteral("Звук звонка") : QStringLiteral("Через микрофон");
}

QString ConversationRecordingStatus::title() const { return m_facts.running ? m_facts.running->title : QString(); }

QString ConversationRecordingStatus::markTitle() const
{
    const qsizetype marks = m_facts.running ? m_facts.running->marks.size() : 0;
    // The count appears from the first mark on: none gives the bare verb, three add "· 3".
    return marks == 0 ? QStringLiteral("Отметить") : QStringLiteral("Отметить · %1").arg(marks);
}

// Dismisses the offer before asking for the start. The snapshot is not touched; it follows when
// the source emits changed().
void ConversationRecordingStatus::recordOffer()
{
    m_source.dismissOffer();
    m_source.startRecording();
}

// Turns the offers setting back on first, then takes away the notice that they are off.
void ConversationRecordingStatus::restoreOffers()
{
    m_source.restoreOffers();
    m_source.hideOffersTurnedOff();
}

RunningRecording::RunningRecording(QObject *parent)
    : QObject(parent)
{
    // Views bound to the status are told to read it again whenever the slot's conversation
    // changes.
    connect(&m_slot, &overlay::IdleConversationSlot::conversationChanged, this, &RunningRecording::statusChanged);
}

ConversationRecordingStatus *RunningRecording::status() const
{
    // Null when there is no current conversation or it is of another type, so callers must test
    // the result.
    return qobject_cast<ConversationRecordingStatus *>(overlay::IdleConversation::current());
}

} // namespace vesko

#include "moc_recordingstatus.cpp"
