#pragma once
// @brief The model's views of the real shared services: the application core's neighbour
// interfaces (neighbours.h) answered by the audio capture, the paste, the volume, the hotkey,
// the recordings, the recognition service, the analytics client, the crash report pass, the
// transcript database and the cloud stylization.

#include "appmodel.h"

#include <audio/audiocapture.h>
#include <diagnostics/crashreportfile.h>
#include <dictation/flow/musiccontroller.h>
#include <dictation/hotkey/hotkeymanager.h>
#include <dictation/pipeline/attemptoutbox.h>
#include <dictation/pipeline/recordingstore.h>
#include <recognition/localrecognitionservice.h>
#include <service/analyticsclient.h>
#include <service/crashreportuploader.h>
#include <service/veskoapiclient.h>
#include <shared/appgroupsuite.h>
#include <text/insertion/textinserter.h>
#include <text/processing/cloudstylization.h>
#include <transcripts/history/transcriptmanager.h>

#include <QPointer>

#include <memory>

namespace vesko {
class ServiceContext;
class TypedSettings;
}

namespace vesko::app::live {

/// The model's recognition service: the one the flow and the pipeline recognise with, so the
/// installed engines, the preference and the model preparation all see the same models.
class RecognitionServiceView final : public OnDeviceRecognitionService {
public:
    explicit RecognitionServiceView(::vesko::LocalRecognitionService &service) : m_service(&service) {}
    /// The service itself, for the conversation processing (null once it is gone).
    ::vesko::LocalRecognitionService *service() const override { return m_service; }
    static std::optional<::vesko::LocalRecognitionEngine> real(vesko::RecognitionEngineChoice engine)
    {
        return localengine::fromRawValue(rawValue(engine));
    }
    static vesko::RecognitionEngineChoice ours(::vesko::LocalRecognitionEngine engine)
    {
        return engineFromRaw(localengine::rawValue(engine)).value_or(vesko::RecognitionEngineChoice::Automatic);
    }
    bool isInstalled(vesko::RecognitionEngineChoice engine) const override
    {
        const auto e = real(engine);
        return m_service && e && m_service->isInstalled(*e);
    }
    vesko::RecognitionEngineChoice storedPreference(std::optional<QString> accountID, TypedSettings &defaults) const override
    {
        return ours(localengine::preference(accountID, defaults));
    }
    void savePreference(vesko::RecognitionEngineChoice engine, std::optional<QString> accountID, TypedSettings &defaults) override
    {
        const auto e = real(engine);
        if (!e)
            return;
        const auto suite = openAppGroupSuite();
        localengine::setPreference(*e, accountID, defaults, suite.get(), [] { DictationPrivacyNotifier::shared()->post(); });
    }
    bool isBusy() const override { return m_service && m_service->availability().isBusy(); }
    QCoro::Task<> install(vesko::RecognitionEngineChoice engine, std::function<void(std::optional<double>, const QString &)> progress,
                          CancellationToken token) override
    {
        const auto e = real(engine);
        if (!e)
            throw ::vesko::LocalRecognitionError(::vesko::LocalRecognitionError::Code::unknownEngine);
        if (!m_service)
            throw CancelledError();
        const ::vesko::LocalRecognitionEngine chosen = *e;
        const ModelProgress report = std::move(progress);
        co_await m_service->install(chosen, report, token);
    }
    QCoro::Task<> removeModel(vesko::RecognitionEngineChoice engine) override
    {
        const auto e = real(engine);
        if (!e)
            throw ::vesko::LocalRecognitionError(::vesko::LocalRecognitionError::Code::unknownEngine);
        if (!m_service)
            throw CancelledError();
        co_await m_service->removeModel(*e);
    }

private:
    QPointer<::vesko::LocalRecognitionService> m_service;
};

// The model-side interfaces over the real shared services.
class CaptureView final : public AudioCaptureService {
public:
    explicit CaptureView(std::shared_ptr<::vesko::AudioCapture> capture) : m_capture(std::move(capture)) {}
    void stop(std::optional<QString> sessionID) override
    {
        m_capture->stop(sessionID ? std::optional<QUuid>(QUuid::fromString(*sessionID)) : std::nullopt);
    }
    void setPreferredDevice(std::optional<QString> uid) override { m_capture->setPreferredInputDevice(uid); }

private:
    std::shared_ptr<::vesko::AudioCapture> m_capture;
};

class InserterView final : public TextInsertionService {
public:
    explicit InserterView(::vesko::TextInserter &inserter) : m_inserter(inserter) {}
    void cancelActivePaste() override { m_inserter.cancelActivePaste(); }

private:
    ::vesko::TextInserter &m_inserter;
};

class VolumeView final : public flow::VolumeService {
public:
    explicit VolumeView(std::shared_ptr<flow::MusicController> music) : m_music(std::move(music)) {}
    void restoreNow() override { m_music->restoreVolumeNow(); }

private:
    std::shared_ptr<flow::MusicController> m_music;
};

class HotkeyView final : public hotkey::HotkeyService {
public:
    explicit HotkeyView(hotkey::HotkeyManager &manager) : m_manager(manager) {}
    void setCancellationEnabled(bool enabled) override { m_manager.setCancellationEnabled(enabled); }
    void syncToggleActive(bool recording) override { m_manager.setRecordingActive(recording); }
    std::optional<QString> secureInputApp() const override { return m_manager.secureInputApp(); }
    void changeRecordingMode(RecordingMode mode) override
    {
        m_manager.resetPressState();
        m_manager.setMode(mode == RecordingMode::Toggle ? hotkey::RecordingMode::toggle : hotkey::RecordingMode::holdToTalk);
    }
    hotkey::HotkeyManager *recorderTarget() override { return &m_manager; }

private:
    hotkey::HotkeyManager &m_manager;
};

class RecordingsView final : public RecordingsService {
public:
    int purgeExpiredRecordings(RetentionDays days) override
    {
        return ::vesko::RecordingStore::purgeExpiredRecordings(days);
    }
    void setCurrentUserID(std::optional<QString> accountID) override { ::vesko::RecordingStore::setCurrentUserID(accountID); }
    int removeAllRecordings() override { return ::vesko::RecordingStore::removeAllRecordings(); }
    qint64 totalRecordingBytes() override { return ::vesko::RecordingStore::totalRecordingBytes(); }
};


/// The service client's analytics: the model's properties become the client's JSON values.
class AnalyticsClientView final : public AnalyticsService {
public:
    explicit AnalyticsClientView(std::shared_ptr<::vesko::AnalyticsClient> client) : m_client(std::move(client)) {}
    void track(const QString &event, const QVariantMap &properties) override;
    void flushAll() override { m_client->flushAll(); }
    void updateSession(const QString &baseURL, std::optional<QString> token, std::optional<QString> accountID) override
    {
        m_client->updateSession(baseURL, token.value_or(QString()), accountID);
    }
    void clearSession() override { m_client->clearSession(); }
    ::vesko::AnalyticsClient *client() override { return m_client.get(); }

private:
    std::shared_ptr<::vesko::AnalyticsClient> m_client;
};

/// The dictation-attempt outbox as the analytics client hands it the session.
class AttemptSessionOutbox final : public SessionOutbox {
public:
    explicit AttemptSessionOutbox(DictationAttemptAnalytics &outbox) : m_outbox(outbox) {}
    void updateSession(const QString &baseURL, const QString &token, const std::optional<QString> &account) override
    {
        m_outbox.updateSession(baseURL, token, account);
    }
    void flush() override { m_outbox.flush(); }

private:
    DictationAttemptAnalytics &m_outbox;
};

/// The crash report pass over the reports folder, with its 600 s throttle; each run sends
/// through a service client of its own.
class CrashReportsView final : public CrashReportService {
public:
    CrashReportsView(std::shared_ptr<ServiceContext> context, const TypedSettings &defaults, Clock &clock,
                     std::optional<QString> directory = CrashReportFile::reportsDirectory());
    bool shouldScheduleRun(const QDateTime &now) override;
    QCoro::Task<> uploadPendingReports(const QString &baseURL, const QString &token) override;

private:
    std::shared_ptr<ServiceContext> m_context;
    Clock &m_clock;
    std::optional<QString> m_directory;
    CrashReportFolder m_files;
    ::vesko::CrashReportUploader m_pass;
    std::optional<QDateTime> m_lastScheduledRun;
};

/// The transcript database of the history's current account, as text jobs read and extend it.
class TextJobsView final : public notes::TextJobStore {
public:
    explicit TextJobsView(::vesko::TranscriptManager &history) : m_history(&history) {}
    bool hasDatabase() const override { return m_history && m_history->transcriptDB(); }
    QCoro::Task<std::optional<notes::StoredNote>> transcript(QString noteID) override;
    QCoro::Task<> insertStylization(QString id, QString noteID, QString style, QString text) override;

private:
    QPointer<::vesko::TranscriptManager> m_history;
};

/// The service's stylization endpoint.
class StylizationView final : public TextStylizer {
public:
    explicit StylizationView(::vesko::VeskoAPIClient client) : m_stylization(std::move(client)) {}
    QCoro::Task<QString> requestStylization(QString requestID, QString text, QString style, std::optional<QString> customPrompt,
                                            QString provider, QString baseURL, QString token) override;

private:
    CloudStylization m_stylization;
};

} // namespace vesko::app::live
