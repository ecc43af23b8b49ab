#include "calldetectorservice.h"

#include "callsite.h"
#include "pulsecapture.h"

#include <audio/pulseaudio.h>
#include <conversations/engine/conversationsmodel.h>
#include <text/insertion/desktopentrycatalogue.h>
#include <text/insertion/x11desktop.h>

#include <QDBusConnection>

#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace vesko {

namespace {

/// A read the sound server leaves unanswered this long gives up, so that the reads after it
/// find the server again once it answers.
constexpr std::chrono::milliseconds kServerAnswerLimit{150};

} // namespace

std::optional<std::vector<MicrophoneProcess>> pulseMicrophoneProcesses()
{
    std::vector<PulseRecordingStream> streams;
    if (!pulseRecordingStreams(streams, kServerAnswerLimit))
        return std::nullopt;
    const auto sources = PulseContext::shared().sources(kServerAnswerLimit);
    if (!sources)
        return std::nullopt;
    std::vector<std::uint32_t> monitors;
    for (const auto &s : *sources) {
        if (s.isMonitor)
            monitors.push_back(s.index);
    }
    std::vector<MicrophoneProcess> processes;
    const qint64 own = ::getpid();
    for (const auto &s : streams) {
        if (s.corked || s.pid <= 0 || s.pid == own || std::find(monitors.begin(), monitors.end(), s.source) != monitors.end())
            continue;
        const bool seen = std::any_of(processes.begin(), processes.end(), [&](const MicrophoneProcess &p) { return p.pid == s.pid; });
        if (!seen)
            processes.push_back({qint32(s.pid), s.portalID});
    }
    return processes;
}

struct MicrophoneReads::State {
    std::mutex mutex;
    std::condition_variable asked;
    bool wanted = false;
    bool stopping = false;
    std::optional<std::vector<MicrophoneProcess>> last;
    std::chrono::steady_clock::time_point readAt;
};

MicrophoneReads::MicrophoneReads(Read read, std::chrono::milliseconds fresh)
    : m_state(std::make_unique<State>())
    , m_fresh(fresh)
{
    m_thread = std::thread([state = m_state.get(), read = std::move(read)] {
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->asked.wait(lock, [&] { return state->wanted || state->stopping; });
            if (state->stopping)
                return;
            state->wanted = false;
            lock.unlock();
            auto value = read();
            lock.lock();
            state->last = std::move(value);
            state->readAt = std::chrono::steady_clock::now();
        }
    });
}

// A read under way ends first: the server's own time limits bound it.
MicrophoneReads::~MicrophoneReads()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->asked.notify_one();
    m_thread.join();
}

std::optional<std::vector<MicrophoneProcess>> MicrophoneReads::take()
{
    std::lock_guard lock(m_state->mutex);
    m_state->wanted = true;
    m_state->asked.notify_one();
    if (!m_state->last || std::chrono::steady_clock::now() - m_state->readAt > m_fresh)
        return std::nullopt;
    return m_state->last;
}

CallDetectorSystem desktopCallDetectorSystem()
{
    CallDetectorSystem system;
    system.processes = [reads = std::make_shared<MicrophoneReads>(&pulseMicrophoneProcesses)] { return reads->take(); };
    // Read once off this thread and again when an application folder changes; a tick only
    // takes the last read.
    system.entries = [catalogue = &x11::DesktopEntryCatalogue::shared()] { return catalogue->entries(); };
    system.ownPid = qint32(::getpid());
    system.resolveCall = &CallSite::resolveCall;
    system.restoreAccessibility = &CallSite::restoreAccessibility;
    system.callNames = &CallSite::callNames;
    // A browser that shows no accessible windows is still read by its window names.
    CallSite::setWindowTitleSource([windows = std::make_shared<X11WindowSystem>()](qint32 pid) {
        return windows->windowTitles(pid);
    });
    return system;
}

class CallDetectorService::Host final : public CallDetectorHost {
public:
    explicit Host(ConversationsModel &model)
        : m_model(model)
    {
    }
    bool isRecording() const override { return m_model.isRecording(); }
    bool hearsCall() const override { return m_model.hearsCall(); }
    bool assetsReady() const override { return m_model.assetsReady(); }
    bool ownsAudio() const override { return m_model.ownsAudio(); }
    bool isPreparingAssets() const override { return m_model.isPreparingAssets(); }
    std::optional<QString> lastTurnText() const override
    {
        const auto id = m_model.runID();
        if (!id)
            return std::nullopt;
        const auto record = m_model.record(*id);
        if (!record || record->turns.isEmpty())
            return std::nullopt;
        return record->turns.last().text;
    }
    ConversationCallCapture *capture() const override { return dynamic_cast<ConversationCallCapture *>(m_model.recorder()); }
    void stopRecording(const QString &notice) override { m_model.stopRecording(notice, nullptr); }
    bool hasRunningRecord() const override { return running().has_value(); }
    std::optional<ConversationSource> runningSource() const override
    {
        const auto record = running();
        return record ? record->source : std::nullopt;
    }
    void updateCallSource(const ConversationSource &source) override { m_model.updateCallSource(source); }
    void addCallNames(const QStringList &titles, const QStringList &texts) override { m_model.addCallTexts(titles, texts); }

private:
    std::optional<ConversationRecord> running() const
    {
        const auto id = m_model.runID();
        return id ? m_model.record(*id) : std::nullopt;
    }
    ConversationsModel &m_model;
};

CallDetectorService::CallDetectorService(ConversationsModel &conversations, TypedSettings &defaults, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_host(std::make_unique<Host>(conversations))
{
    m_detector = std::make_unique<CallDetector>(*m_host, desktopCallDetectorSystem(), defaults, clock);
    connect(&conversations, &ConversationsModel::isRecordingChanged, this, [this, &conversations] {
        const bool recording = conversations.isRecording();
        if (recording && !m_wasRecording)
            m_detector->recordingStarted();
        m_wasRecording = recording;
    });
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                                         SLOT(prepareForSleep(bool)));
    m_detector->start();
}

CallDetectorService::~CallDetectorService() = default;

void CallDetectorService::prepareForSleep(bool sleeping)
{
    if (sleeping)
        m_detector->willSleep();
}

} // namespace vesko

#include "moc_calldetectorservice.cpp"
