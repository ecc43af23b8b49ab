#pragma once
// @brief The guest preview before sign-in: consent, a guest session, one recorded phrase
// turned into text, and an optional shortened variant, kept for at most a day.
//
// A main-thread model. One operation runs at a time (isBusy); the availability check, the
// expiry timer and the meter run beside it. Every step remembers the revision when it starts
// and applies its outcome only while the revision is unchanged: cancelActivity() and reset()
// replace it, so a late answer changes nothing. The snapshot is written to the keyring after
// every lasting change when persistsPreview is on; the recorded phrase lives in
// "<Application Support>/Vesko/BetaPreview" as "<pendingID>.wav".
//
// The welcome view binds the try-it steps to the properties below and calls one invokable
// per button: startRecording(consent), stopRecording(), continueProcessing(consent),
// discardRecording(), shorten(consent), setStage(name), checkAvailability(), cancelActivity().

#include "betapreviewprotocol.h"
#include "betapreviewrecords.h"
#include "betapreviewstore.h"
#include "previewrecorder.h"

#include <support/cancellation.h>
#include <support/clockfwd.h>

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vesko {

class SessionStorage;

/// What the model is made with; the login window passes the service address, no owner and
/// persistence on.
struct BetaPreviewEnvironment {
    QString baseURL;
    std::optional<QString> owner;
    bool persistsPreview = true;
    /// The process clock when null.
    Clock *clock = nullptr;
    /// The keyring layer for "ru.vesko.beta-preview.v1"; a private SecretSessionStorage when null.
    SessionStorage *storage = nullptr;
    /// The system recorder when empty.
    preview::PreviewRecorderFactory makeRecorder;
    preview::Protocol::DeviceIDSource deviceID;
    /// "<Application Support>/Vesko/BetaPreview" when empty.
    QString audioFolder;
};

class BetaPreviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The welcome view's host makes the guest preview")
    /// "welcome", "record", "result" or "account" (shown as the result page).
    Q_PROPERTY(QString stage READ stageName NOTIFY stageChanged)
    /// The product site's page on how the preview's phrase and text are processed.
    Q_PROPERTY(QUrl consentURL READ consentURL CONSTANT)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY resultChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultChanged)
    Q_PROPERTY(bool hasBrief READ hasBrief NOTIFY resultChanged)
    Q_PROPERTY(QString briefText READ briefText NOTIFY resultChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    /// Seconds of the current recording.
    Q_PROPERTY(double elapsed READ elapsed NOTIFY meterChanged)
    /// Input level 0 to 1.
    Q_PROPERTY(double level READ level NOTIFY meterChanged)
    /// The message under the current step; empty when none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool usesBrief READ usesBrief WRITE setUsesBrief NOTIFY usesBriefChanged)
    /// "checking", "available" or "unavailable".
    Q_PROPERTY(QString availability READ availabilityName NOTIFY availabilityChanged)
    Q_PROPERTY(QString availabilityMessage READ availabilityMessage NOTIFY availabilityChanged)
    Q_PROPERTY(QString textToSave READ textToSave NOTIFY snapshotChanged)
    Q_PROPERTY(QString consentVersion READ consentVersion NOTIFY snapshotChanged)
    /// The stored consent is not the current one: the consent row is shown.
    Q_PROPERTY(bool needsConsent READ needsConsent NOTIFY snapshotChanged)
    /// A recorded phrase is kept (for a retry of its processing).
    Q_PROPERTY(bool hasKeptRecording READ hasKeptRecording NOTIFY snapshotChanged)
    Q_PROPERTY(QString pendingID READ pendingID NOTIFY snapshotChanged)
    Q_PROPERTY(bool audioPrepared READ audioPrepared NOTIFY snapshotChanged)
    Q_PROPERTY(QString currentConsentVersion READ currentConsentVersion CONSTANT)
    Q_PROPERTY(double recordingLimit READ recordingLimit CONSTANT)

public:
    /// "/preview-consent" on the configured product site.
    static QUrl consentURL();
    using Stage = preview::Stage;
    using Availability = preview::Availability;

    static constexpr double recordingLimitSeconds = 28.5;
    static constexpr double previewLifetimeSeconds = 86400;

    explicit BetaPreviewModel(BetaPreviewEnvironment environment, QObject *parent = nullptr);
    ~BetaPreviewModel() override;

    Stage stage() const { return m_stage; }
    QString stageName() const { return preview::stageText(m_stage); }
    const std::optional<BetaPreviewResult> &result() const { return m_result; }
    const std::optional<BetaPreviewResult> &brief() const { return m_brief; }
    bool hasResult() const { return m_result.has_value(); }
    QString resultText() const { return m_result ? m_result->text : QString(); }
    bool hasBrief() const { return m_brief.has_value(); }
    QString briefText() const { return m_brief ? m_brief->text : QString(); }
    bool isRecording() const { return m_isRecording; }
    bool isBusy() const { return m_isBusy; }
    double elapsed() const { return m_elapsed; }
    double level() const { return m_level; }
    QString errorText() const { return m_errorText.value_or(QString()); }
    const std::optional<QString> &error() const { return m_errorText; }
    bool usesBrief() const { return m_usesBrief; }
    void setUsesBrief(bool value);
    const Availability &availabilityState() const { return m_availability; }
    QString availabilityName() const;
    QString availabilityMessage() const { return m_availability.message; }
    QString textToSave() const;
    QString consentVersion() const { return m_snapshot.consentVersion.value_or(QString()); }
    bool needsConsent() const { return consentVersion() != QLatin1String(preview::currentConsentVersion); }
    bool hasKeptRecording() const { return keptAudioName().has_value(); }
    QString pendingID() const { return m_snapshot.pendingID.value_or(QString()); }
    bool audioPrepared() const { return m_snapshot.audioPrepared; }
    static QString currentConsentVersion() { return QString::fromLatin1(preview::currentConsentVersion); }
    static double recordingLimit() { return recordingLimitSeconds; }

    const preview::Snapshot &snapshot() const { return m_snapshot; }
    QString audioFolder() const { return m_audioFolder; }
    QString baseURL() const { return m_protocol->baseURL(); }

    Q_INVOKABLE void checkAvailability();
    Q_INVOKABLE void startRecording(bool consent);
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void continueProcessing(bool consent);
    Q_INVOKABLE void discardRecording();
    Q_INVOKABLE void setStage(const QString &name);
    void setStage(Stage stage);
    Q_INVOKABLE void shorten(bool consent);
    Q_INVOKABLE void cancelActivity();
    Q_INVOKABLE void reset();

    /// The input level shown for an average power: (dB + 50) / 50, within 0 and 1.
    static double levelForPower(double decibels);
    /// The bytes to upload for the file at `path`: unchanged when already canonical WAV,
    /// else converted; nothing when it cannot be read or converted. Any thread.
    static std::optional<QByteArray> preparedUploadAudio(const QString &path);
    /// Resets a stored preview whose day or session is over (item written fresh, folder
    /// removed), without a model: at launch and at sign-in.
    static void expireStoredPreview(SessionStorage &storage, Clock &clock, const QString &audioFolder = {});
    static QString defaultAudioFolder();

    // The session steps; public for the protocol tests.
    QCoro::Task<QString> sessionToken(CancellationToken token = {});
    QCoro::Task<> ensureSession(bool consent, CancellationToken token = {});

Q_SIGNALS:
    void stageChanged();
    void resultChanged();
    void isRecordingChanged();
    void isBusyChanged();
    void meterChanged();
    void errorTextChanged();
    void usesBriefChanged();
    void availabilityChanged();
    void snapshotChanged();

private:
    enum class Step { transcribe, brief };
    struct Operation {
        CancellationToken token;
        QUuid revision;
    };

    Operation beginOperation();
    bool isCurrent(const QUuid &revision) const { return m_revision == revision; }
    bool persistSnapshot();
    void scheduleExpiry();
    void discardPreviewAudio();
    void startRecorder();
    void sampleMeter();
    void processRecording(bool consent);
    void runOperation(Step step, QString requestID, bool consent);
    void applyResult(const BetaPreviewResult &result);
    std::optional<QString> keptAudioName() const;
    QString audioPath(const QString &name) const;
    std::optional<QDateTime> deadline() const;

    void setBusy(bool busy);
    void setRecording(bool recording);
    void setErrorText(std::optional<QString> text);
    void setAvailability(Availability availability);
    void setMeter(double elapsed, double level);
    void publishStage(Stage stage);

    QCoro::Task<> availabilityTask(CancellationToken token);
    QCoro::Task<> startRecordingTask(bool consent, Operation operation);
    QCoro::Task<> processRecordingTask(bool consent, Operation operation);
    QCoro::Task<> operationTask(Step step, QString requestID, bool consent, Operation operation);
    QCoro::Task<> transcribe(QString requestID, bool consent, Operation operation);
    QCoro::Task<> requestBrief(QString transcriptionRequestID, bool consent, Operation operation);

    // Published state.
    Stage m_stage = Stage::welcome;
    std::optional<BetaPreviewResult> m_result;
    std::optional<BetaPreviewResult> m_brief;
    bool m_isRecording = false;
    bool m_isBusy = false;
    double m_elapsed = 0;
    double m_level = 0;
    std::optional<QString> m_errorText;
    bool m_usesBrief = false;
    Availability m_availability;

    // Unpublished state.
    Clock &m_clock;
    bool m_persistsPreview;
    std::unique_ptr<SessionStorage> m_ownStorage;
    std::unique_ptr<preview::SnapshotStore> m_store;
    preview::PreviewRecorderFactory m_makeRecorder;
    QString m_audioFolder;
    std::unique_ptr<preview::Protocol> m_protocol;
    preview::Snapshot m_snapshot;
    std::unique_ptr<preview::PreviewRecorder> m_recorder;
    std::optional<CancellationSource> m_availabilityTask;
    std::optional<CancellationSource> m_operationTask;
    ClockTimer *m_expiryTimer;
    ClockTimer *m_meterTimer;
    QUuid m_revision;
};

} // namespace vesko
