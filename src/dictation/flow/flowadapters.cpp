// The flow's interfaces over the audio capture, the capture journals and the file store.
#include "flowadapters.h"

#include "audiocapture.h"
#include "dictationflow.h"
#include "identifiers.h"
#include "paths.h"

#include <support/checkednumbers.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vesko::flow {

// The arguments are taken by value, so the coroutine frame keeps its own copies, including a share
// in the journal, while it is suspended in the capture's start.
QCoro::Task<> AudioCaptureAdapter::start(std::shared_ptr<CaptureJournal> journal, QUuid sessionID,
                                         CancellationToken cancel)
{
    co_await m_capture.start(journal, sessionID, cancel);
}

void AudioCaptureAdapter::stop(std::optional<QUuid> sessionID)
{
    m_capture.stop(sessionID);
}

QCoro::Task<std::optional<CaptureSignal>> AudioCaptureAdapter::stopAndDetach(QUuid sessionID)
{
    co_return co_await m_capture.stopAndDetach(sessionID);
}

// The choice is handed over before prepare(), so that the preparation runs with the new device
// already set; an empty uid is passed on unchanged.
void AudioCaptureAdapter::setPreferredDevice(std::optional<QString> uid)
{
    m_capture.setPreferredInputDevice(uid);
    m_capture.prepare();
}

// Serves one flow at a time: a second call overwrites the three callbacks and replaces the level
// connection, so reports then go to the new flow only.
void AudioCaptureAdapter::connectReports(DictationFlow &flow)
{
    // The callbacks stay in the capture after the flow is destroyed; the QPointer is null by then
    // and turns them into no-ops.
    QPointer<DictationFlow> self(&flow);
    m_capture.onReadinessChanged = [self](QUuid id, bool ready) {
        if (self)
            self->handleCaptureReadiness(id, ready);
    };
    // A device change is passed to the flow as a failure of that session's capture.
    m_capture.onDeviceChanged = [self](QUuid id) {
        if (self)
            self->handleCaptureFailure(id);
    };
    m_capture.onInputFallback = [self](QUuid id) {
        if (self)
            self->handleInputFallback(id);
    };
    // Assigning m_level below would not end the earlier connection, and calling this twice for the
    // same flow would then deliver each level change twice.
    QObject::disconnect(m_level);
    auto *capture = &m_capture;
    // Queued, so the handler runs later from the event loop of the flow's thread. It reads the
    // level at that moment: if 0.2 and then 0.6 are signalled before it runs, both calls report
    // 0.6.
    m_level = QObject::connect(capture, &AudioCapture::currentLevelChanged, &flow,
                               [self, capture] {
                                   if (self)
                                       self->handleAudioLevel(capture->currentLevel());
                               },
                               Qt::QueuedConnection);
}

std::shared_ptr<CaptureJournal> CaptureJournals::begin(const CaptureJournal::Manifest &m)
{
    return CaptureJournal::begin(m.ownerID, m.requestID, m.language, m.outputLanguage, m.outputStyle,
                                    m.recognitionEngine, m.limitSeconds, m.writingSnapshot, m_directory);
}

// Splits the result in two: with three journals recovered and one not, it returns 3 and keeps 1 in
// m_unrecovered, which every call overwrites.
int CaptureJournals::recoverAtLaunch(const QString &ownerID)
{
    int unrecovered = 0;
    const int recovered = CaptureJournal::recoverAtLaunch(ownerID, m_directory, &unrecovered);
    m_unrecovered = unrecovered;
    return recovered;
}

void CaptureJournals::discardJournals(const QString &ownerID)
{
    CaptureJournal::resolveRecoverable(ownerID);
}

namespace {
// Translates between the recovery's interface and DraftStore, and shares ownership so the store
// lives at least as long as the adapter.
class RecoveryStoreAdapter final : public CaptureRecoveryStore {
public:
    explicit RecoveryStoreAdapter(std::shared_ptr<DraftStore> store) : m_store(std::move(store)) {}
    QString ownerID() const override { return m_store->ownerID(); }
    std::vector<Draft> drafts() override
    {
        std::vector<Draft> out;
        // A draft with no recorded style flag counts as not configured.
        for (const auto &d : m_store->drafts())
            out.push_back({d.requestID, d.macOutputStyleConfigured.value_or(false), d.macWritingSnapshot});
        return out;
    }
    bool isResolved(const QString &requestID) override { return m_store->isResolved(requestID); }
    void resolve(const QString &requestID) override { m_store->resolve(requestID); }
    QString fileURL(const QString &requestID, const QString &extension) override
    {
        return m_store->fileURL(requestID, extension);
    }
    void createDraft(const NewDraft &n) override
    {
        RetryDraft d;
        d.requestID = n.requestID.toLower();
        d.ownerID = n.ownerID;
        d.language = n.language;
        d.outputLanguage = n.outputLanguage;
        d.createdAt = n.createdAt;
        // An unknown duration is stored as 0, the same as a measured zero.
        d.durationMs = n.durationMs.value_or(0);
        d.recognitionEngine = n.recognitionEngine;
        d.recognitionPolicy = n.recognitionPolicy;
        d.deviceOnly = n.deviceOnly;
        // When no retry is pending, the field keeps RetryDraft's default instead of being written
        // as false.
        if (n.automaticRetryPending)
            d.macAutomaticRetryPending = true;
        m_store->writeDraft(d);
    }
    // Hands out the shared mutex unlocked; taking and releasing it is the caller's part.
    std::mutex &globalLock() override { return draftStoreLock(); }
    void configureOutputStyle(const QString &requestID, const std::optional<QString> &style) override
    {
        m_store->configureOutputStyle(requestID, style);
    }
    void update(const QString &requestID, const QByteArray &writingSnapshot) override
    {
        m_store->setWritingSnapshot(requestID, writingSnapshot);
    }

private:
    std::shared_ptr<DraftStore> m_store;
};
} // namespace

// The lambda holds copies made at this call, so a later change of language or engine takes effect
// only after installing again. The same pair is returned whatever the argument.
void installRecoveryChoices(QString language, QString recognitionEngine)
{
    CaptureRecoveryServices::shared().choicesOfNow =
        [language, recognitionEngine](const QString &) -> std::optional<CaptureRecoveryServices::Choices> {
        return CaptureRecoveryServices::Choices{language, recognitionEngine};
    };
}

// The opener runs anew for each store requested, using only the owner and ignoring the second
// argument. It must return a non-null store, because the adapter dereferences it.
void installRecoveryStore(DraftStoreOpener opener)
{
    CaptureRecoveryServices::shared().openStore =
        [opener](const QString &owner, const std::optional<QString> &) -> std::unique_ptr<CaptureRecoveryStore> {
        return std::make_unique<RecoveryStoreAdapter>(opener(owner));
    };
}

} // namespace vesko::flow
