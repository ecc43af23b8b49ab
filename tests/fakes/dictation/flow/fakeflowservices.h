#pragma once
// @brief Scriptable fakes of the flow's neighbours, for the flow's tests and benchmarks.
//
// Each fake records what it was asked in `log` (one short line per call) and keeps enough
// state to behave plausibly. FakeFlowCapture writes samples into the real capture journal
// as a microphone would.

#include "dictationstatus.h"
#include "flowservices.h"
#include "musiccontroller.h"

#include "async.h"

#include <QStringList>

#include <deque>
#include <map>

namespace vesko::flow {

/// The application's choices as a test sets them.
class FakeFlowInputs final : public FlowInputs {
public:
    DictationInputs current() const override { return value; }
    DictationInputs value;
};

class FakeFlowAccount final : public FlowAccount {
public:
    std::optional<QString> user = QStringLiteral("6f1c1d2e-7a3b-4c5d-8e9f-0a1b2c3d4e5f");
    std::optional<QUuid> revision = QUuid::createUuid();
    std::optional<QString> token = QStringLiteral("token");
    std::optional<QString> currentUserID() const override { return user; }
    std::optional<QUuid> currentAccountRevision() const override { return revision; }
    std::optional<QString> memoryToken() const override { return token; }
};

class FakeFlowCapture final : public FlowCapture {
public:
    /// What a start does: succeed, throw this error, or wait for `release`.
    std::exception_ptr startError;
    bool startWaits = false;
    std::shared_ptr<AsyncEvent> release = std::make_shared<AsyncEvent>();
    /// Samples written into the journal once the start succeeded.
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(16000 * 4, 1000);
    /// Overrides the signal stopAndDetach reports (default: the samples written).
    std::optional<CaptureSignal> signalOverride;
    bool detachMatches = true;
    QStringList log;
    std::optional<QUuid> session;

    QCoro::Task<> start(std::shared_ptr<CaptureJournal> journal, QUuid sessionID, CancellationToken cancel) override;
    void stop(std::optional<QUuid> sessionID) override;
    QCoro::Task<std::optional<CaptureSignal>> stopAndDetach(QUuid sessionID) override;
    void setPreferredDevice(std::optional<QString> uid) override { log << QStringLiteral("device:") + uid.value_or(QString()); }

private:
    std::shared_ptr<CaptureJournal> m_journal;
    CaptureSignal m_signal;
};

class FakeFlowPipeline final : public FlowPipeline {
public:
    struct Outcome {
        std::optional<ProcessedDictation> result;
        std::exception_ptr error;
        bool waits = false; // waits for `release` (or the cancellation)
    };
    std::deque<Outcome> outcomes; // consumed in order; empty: a plain success
    std::shared_ptr<AsyncEvent> release = std::make_shared<AsyncEvent>();
    std::vector<RetryDraft> seen;
    int runs = 0;
    /// On success the draft is resolved, as the real pipeline does.
    bool resolvesDraft = true;
    std::function<void()> onProcess;

    QCoro::Task<std::optional<ProcessedDictation>> process(RetryDraft draft, std::shared_ptr<DraftStore> store,
                                                          Ticket ticket, CancellationToken cancel) override;

    /// The request ids whose notes an earlier run saved: settling resolves them.
    QStringList delivered;
    QCoro::Task<bool> settleDelivered(RetryDraft draft, std::shared_ptr<DraftStore> store) override;
};

class FakeFlowOverlay final : public FlowOverlay {
public:
    QStringList log;
    std::optional<OverlayNotice> notice;
    std::optional<QString> inputHint;
    void hide() override { log << QStringLiteral("hide"); }
    void hideIfProcessing() override { log << QStringLiteral("hideIfProcessing"); }
    void beginMicrophonePreparation() override { log << QStringLiteral("beginMicrophonePreparation"); }
    void showPreparing(const QString &hint) override { log << QStringLiteral("preparing:") + hint; }
    void showRecording() override { log << QStringLiteral("recording"); }
    void showProcessing() override { log << QStringLiteral("processing"); }
    void showNotice(const OverlayNotice &n) override
    {
        notice = n;
        log << QStringLiteral("notice:") + n.title;
    }
    void setInputHint(std::optional<QString> hint) override { inputHint = hint; }
    void setRecordingDeadline(std::optional<QDateTime>) override {}
    void setPositionBottom() override {}
    void updateAudioLevel(float) override {}
    bool showsDictionarySuggestion() const override { return dictionarySuggestion; }
    void showStillProcessing(const QString &text) override { log << QStringLiteral("stillProcessing:") + text; }
    bool dictionarySuggestion = false;
};

class FakeFlowFeedback final : public FlowFeedback {
public:
    QStringList sounds;
    void play(SoundEffect effect, float volume) override;
};

class FakeAttemptRecorder final : public AttemptRecorder {
public:
    std::vector<AttemptEvent> events;
    void record(const AttemptEvent &event) override { events.push_back(event); }
    QStringList phases() const;
};

class FakeFlowAnalytics final : public FlowAnalytics {
public:
    QStringList events;
    int healthChecks = 0;
    void track(const QString &event, const QVariantMap &) override { events << event; }
    void checkHealth() override { ++healthChecks; }
};

class FakeLocalEngines final : public LocalEngines {
public:
    QStringList installed;
    std::optional<QString> retained;
    QStringList log;
    bool isInstalled(const QString &engine) const override { return installed.contains(engine); }
    QCoro::Task<> retainSession(QString sessionID, QString engine) override;
    QCoro::Task<> prepare(QString engine) override
    {
        log << QStringLiteral("prepare:") + engine;
        co_return;
    }
    std::optional<QString> loaded;
    bool isBusy = false;
    std::optional<QString> loadedEngine() const override { return loaded; }
    bool busy() const override { return isBusy; }
    void releaseSession(const QString &sessionID) override;
};

class FakeCorrectionHandoff final : public CorrectionHandoff {
public:
    int tracked = 0;
    int resets = 0;
    std::optional<bool> deviceOnly;
    void track(std::shared_ptr<TextDeliveryTarget>, const QString &, bool d) override
    {
        ++tracked;
        deviceOnly = d;
    }
    void reset() override { ++resets; }
};

class FakeDeviceRegistrar final : public DeviceRegistrar {
public:
    QString base = QStringLiteral("http://127.0.0.1:1");
    std::exception_ptr error;
    struct Call {
        QString token;
        std::optional<QString> pushToken;
    };
    std::vector<Call> calls;
    QString baseURL() const override { return base; }
    QUuid deviceID(const std::optional<QString> &) override { return QUuid::fromString(QStringLiteral("{9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d}")); }
    QCoro::Task<> registerDevice(QString, QString token, QUuid, std::optional<QString> pushToken) override;
};

class FakeConversationState final : public ConversationState {
public:
    bool recording = false;
    bool preparing = false;
    bool isRecording() const override { return recording; }
    bool isPreparing() const override { return preparing; }
    bool owns = false;
    bool ownsAudio() const override { return owns; }
};

class FakeDeliveryCompanions final : public DeliveryCompanions {
public:
    QStringList words;
    QStringList replacements;
    QStringList log;
    std::optional<QString> momentReason;
    int historyRefreshes = 0;
    /// An edit is open from a selection until it is dismissed or takes its instruction.
    bool editOpen = false;
    bool receiveVoiceInstruction(const QString &text) override
    {
        log << QStringLiteral("voice:") + text;
        return editOpen;
    }
    void dismissVoiceEditing() override
    {
        editOpen = false;
        log << QStringLiteral("voice-dismissed");
    }
    QCoro::Task<> forgetInstruction(QString noteID) override
    {
        log << QStringLiteral("forget:") + noteID;
        co_return;
    }
    /// Logs the selection of the field the edit opens on; opens only on a selection.
    bool openVoiceEdit(const std::shared_ptr<TextDeliveryTarget> &target) override;
    std::shared_ptr<TextDeliveryTarget> momentTarget;
    void presentMoment(const ProcessedDictation &, const QString &, const std::shared_ptr<TextDeliveryTarget> &target,
                       bool confirmed, bool offered, std::optional<QString> reason) override
    {
        momentReason = reason;
        momentTarget = target;
        log << QStringLiteral("moment:%1:%2:%3").arg(confirmed).arg(offered).arg(reason.value_or(QString()));
    }
    /// When set, each history refresh waits for it, as one waits on a slow service.
    std::shared_ptr<AsyncEvent> historyHold;
    QCoro::Task<> refreshHistoryAfterDictation() override
    {
        ++historyRefreshes;
        if (const auto hold = historyHold)
            co_await hold->wait();
    }
    QStringList customWords() const override { return words; }
    QStringList correctionReplacements() const override { return replacements; }
    int learningDeferrals = 0;
    void deferLearningNotice() override { ++learningDeferrals; }
    int momentDismissals = 0;
    void dismissMoment() override { ++momentDismissals; }
    /// Each interruption of a model transfer, with the flow's state when it came.
    QStringList transferInterrupts;
    std::function<QString()> describe;
    /// When set, each interruption waits for it, as a download slow to give way.
    std::shared_ptr<AsyncEvent> transferHold;
    QCoro::Task<> interruptModelTransfer() override
    {
        transferInterrupts << (describe ? describe() : QString());
        if (const auto hold = transferHold)
            co_await hold->wait();
    }
};

/// A volume that lives in memory; `readable` false makes reads fail, `setFails` sets.
class FakeVolumeBackend final : public VolumeBackend {
public:
    std::atomic<int> volume{50};
    std::atomic<bool> readable{true};
    std::atomic<bool> setFails{false};
    std::atomic<int> reads{0};
    std::atomic<int> sets{0};
    std::optional<int> readVolume() override
    {
        ++reads;
        return readable ? std::optional<int>(volume.load()) : std::nullopt;
    }
    bool setVolume(int v) override
    {
        ++sets;
        if (setFails)
            return false;
        volume = v;
        return true;
    }
};

} // namespace vesko::flow
