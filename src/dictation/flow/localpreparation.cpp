// The local engine loaded ahead of the next dictation, and the recording activity.
#include "dictationflow.h"

#include "clock.h"
#include "localrecognitionengine.h"
#include "settingrules.h"

#include <unistd.h>

namespace vesko::flow {

namespace {
// Loads the recognition engine that the next dictation would use before that dictation starts.
// Input changes go through a 150 ms single-shot timer to the method that picks an engine, and the
// load then runs as the task held in m_idleTask. A scope built from user and engine, together with
// a random revision, ties the task to the inputs it was begun for, so an overtaken task starts no
// load and leaves its successor's handle alone.
qint64 machineMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? qint64(pages) * qint64(size) : 0;
}
} // namespace

void DictationFlow::prepareLocalRecognition()
{
    const DictationInputs in = inputs();
    const QString preference = in.recognition;
    std::optional<QString> engine;
    if (preference == u"automatic" || preference == u"onDevice") {
        // The language the dictation would recognise, so the engine loaded is the one it takes.
        const QString language = knownDictationLanguage(in.dictationLanguage);
        if (const auto local = localengine::engineForLanguage(language))
            engine = localengine::rawValue(*local);
    } else if (preference != u"cloud") {
        // Any other preference is itself taken as the engine's raw value; "cloud" leaves the
        // engine empty.
        engine = preference;
    }
    const auto user = m_s.account ? m_s.account->currentUserID() : std::nullopt;
    const std::optional<QString> scope =
        user ? std::optional<QString>(user->toLower() + u':' + engine.value_or(QStringLiteral("cloud"))) : std::nullopt;
    // Compared ahead of the early returns below, so that signing out or switching to the cloud
    // still cancels a load begun for the old choice.
    if (scope != m_idleScope) {
        if (m_idleTask)
            m_idleTask->cancel();
        m_idleTask.reset();
        m_idleScope = scope;
        m_idleRevision = QUuid::createUuid();
    }
    if (!in.isAuthenticated || m_status.recording || preference == u"cloud" || m_status.transcribing)
        return;
    const qint64 memory = m_s.physicalMemory ? m_s.physicalMemory() : machineMemory();
    // An unreadable memory size arrives as 0 and counts as small. With "automatic" and internet, 4
    // GiB (4294967296) stops here while 8 GiB (8589934592) goes on; offline, or with an explicit
    // engine, memory is not considered.
    if (preference == u"automatic" && memory <= 6'999'999'999LL && in.hasInternet)
        return;
    // A hot machine loads no model ahead of time.
    if (m_s.machineIsHot && m_s.machineIsHot())
        return;
    if (!engine || !m_s.engines || !m_s.engines->isInstalled(*engine))
        return;
    if (m_s.engines->loadedEngine() == engine || m_s.engines->busy() || m_idleTask)
        return;
    const QUuid revision = m_idleRevision;
    const QString chosen = *engine;
    m_idleTask = launch([this, revision, chosen](CancellationToken) { return runIdlePreparation(revision, chosen); });
}

QCoro::Task<> DictationFlow::runIdlePreparation(QUuid revision, QString engine)
{
    QPointer<DictationFlow> self(this);
    if (m_s.companions) {
        co_await m_s.companions->interruptModelTransfer();
        if (!self)
            co_return;
    }
    // The wait above may have let the scope change or the task be cancelled, so both are checked
    // again before loading.
    const bool current = m_idleTask && !m_idleTask->source.isCancelled() && m_idleRevision == revision;
    if (current) {
        try {
            // A failed load is swallowed: the handle is still cleared below, which lets a later
            // call try again.
            co_await m_s.engines->prepare(engine);
        } catch (...) {
        }
    }
    // After a scope change m_idleTask may hold a newer task, which must not be dropped here.
    if (self && m_idleRevision == revision)
        m_idleTask.reset();
}

void DictationFlow::localRecognitionInputsChanged()
{
    if (!m_preparationDebounce) {
        m_preparationDebounce = new ClockTimer(*m_s.clock, this);
        m_preparationDebounce->setSingleShot(true);
        connect(m_preparationDebounce, &ClockTimer::timeout, this, &DictationFlow::prepareLocalRecognition);
    }
    m_preparationDebounce->start(150ms);
}

void DictationFlow::handleDictationPrivacyChanged()
{
    if (m_s.corrections)
        m_s.corrections->reset();
}

} // namespace vesko::flow
