#pragma once
// @brief The one owner of recognition on this computer.
//
// LocalRecognitionService holds at most one loaded recognizer, the installed model folders
// under one root ("Vesko/Recognition/v1"), the shared preparation that loads an engine ahead
// of use, the sessions that keep an engine loaded, and the transcription of a recorded WAV.
//
// It behaves as an actor on the main thread: its state is touched only there, its
// operations are coroutines, and the blocking work (loading, hashing, inference) runs on its
// own inference thread. Every operation that touches the recognizer marks the service in use
// (beginUse) and frees it on every way out (endUse), so a second user gets `busy` instead of
// waiting. An engine stays loaded for 120 s after its last use, or for as long as a retained
// or conversation session names it.

#include "async.h"
#include "clockfwd.h"
#include "downloadwatchdog.h"
#include "gigaamdownload.h"
#include "installationmanifest.h"
#include "localrecognitionengine.h"
#include "localrecognizer.h"
#include "machineconditions.h"
#include "serialexecutor.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {

class LocalRecognitionService : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        QString root; // empty: defaultRoot()
        Clock *clock = nullptr;
        LocalRecognizerFactory *recognizers = nullptr;
        MachineConditions *machine = nullptr;
        ModelDownloadContext downloads;
        /// Free bytes at a path, or nothing when the volume cannot say.
        std::function<std::optional<qint64>(const QString &)> availableBytes;
        /// Turns an engine's published files into its folder (reporting the fraction done, and
        /// calling `check`, which throws to stop, between steps), and tells whether a folder
        /// holds a whole converted model: the engines' own unless set.
        std::function<void(LocalRecognitionEngine engine, const QString &published, const QString &folder,
                           const std::function<void(double)> &fraction, const std::function<void()> &check)>
            convertModel;
        std::function<bool(LocalRecognitionEngine engine, const QString &folder)> isConverted;
    };

    explicit LocalRecognitionService(Dependencies dependencies, QObject *parent = nullptr);
    ~LocalRecognitionService() override;

    static QString defaultRoot();
    static constexpr qint64 requiredFreeBytes = 2'000'000'000;
    static Duration idleUnloadDelay() { return std::chrono::seconds(120); }
    static constexpr double conversationClipLimitSeconds = 90;

    QString root() const { return m_checks.root(); }
    const LocalRecognitionAvailability &availability() const { return m_availability; }
    std::optional<LocalRecognitionEngine> loadedEngine() const { return m_loadedEngine; }
    bool isBusy() const { return m_isBusy; }
    bool hasPendingIdleUnload() const { return m_idleTimer != 0; }
    std::optional<QString> retainedSessionId() const;
    std::optional<QString> conversationSessionId() const { return m_conversationSession; }

    QString manifestPath(LocalRecognitionEngine engine) const { return m_checks.manifestPath(engine); }
    bool isInstalled(LocalRecognitionEngine engine) const { return m_checks.isInstalled(engine); }

    QCoro::Task<> prepare(LocalRecognitionEngine engine, CancellationToken token = {});
    QCoro::Task<QString> transcribe(QString audioPath, LocalRecognitionEngine engine, QString language,
                                    std::optional<double> maximumSeconds, CancellationToken token = {});
    QCoro::Task<> removeModel(LocalRecognitionEngine engine, CancellationToken token = {});
    QCoro::Task<> install(LocalRecognitionEngine engine, ModelProgress progress, CancellationToken token = {});

    QCoro::Task<> retainSession(QString id, LocalRecognitionEngine engine, CancellationToken token = {});
    void releaseSession(const QString &id);
    QCoro::Task<> beginConversationSession(QString id, CancellationToken token = {});
    QCoro::Task<std::vector<GigaAMTimedWord>> transcribeConversationClip(std::vector<float> samples, QString sessionID,
                                                                         CancellationToken token = {});
    /// Several clips in one use of the service, each as transcribeConversationClip recognises it
    /// (with its own limit), in their order; the engine may run some of them side by side.
    QCoro::Task<std::vector<std::vector<GigaAMTimedWord>>> transcribeConversationClips(std::vector<std::vector<float>> clips,
                                                                                       QString sessionID,
                                                                                       CancellationToken token = {});
    void endConversationSession(const QString &id);

    QCoro::Task<> unloadAll();

    // The use marking and loading that every operation above goes through.
    void beginUse(bool force, const CancellationToken &token = {});
    void endUse();
    QCoro::Task<> load(LocalRecognitionEngine engine, CancellationToken token = {});
    QCoro::Task<> unload();

Q_SIGNALS:
    /// The loaded engine or the busy flag changed.
    void availabilityChanged();
    /// A check found the engine's model damaged and removed it: it is to be prepared again.
    void modelDamaged(LocalRecognitionEngine engine);

private:
    struct SharedPreparation {
        AsyncEvent done;
        std::exception_ptr error;
        bool cancelled = false;
    };
    struct Preparation {
        QUuid id;
        LocalRecognitionEngine engine;
        std::shared_ptr<SharedPreparation> state;
        CancellationSource source;
    };
    struct RetainedSession {
        QString id;
        LocalRecognitionEngine engine;
    };

    void publish();
    void scheduleIdleUnload();
    void cancelIdleUnload();
    QCoro::Task<> unloadIfIdle(LocalRecognitionEngine engine);
    /// Waits until no preparation runs (a new one may start after each ends); `settled` sees
    /// each that ended and may end the wait with true, or throw its failure.
    QCoro::Task<bool> joinPreparations(CancellationToken token, std::function<bool(const Preparation &)> settled);
    QCoro::Task<> runPreparation(LocalRecognitionEngine engine, std::shared_ptr<SharedPreparation> state,
                                 CancellationToken token);
    QCoro::Task<> installSteps(LocalRecognitionEngine engine, ModelProgress progress, CancellationToken token);
    /// The published files become the engine's folder `staged`, on the inference thread.
    QCoro::Task<> convertPublished(LocalRecognitionEngine engine, QString published, QString staged, ModelProgress progress,
                                   CancellationToken token);
    /// After the engine failed: the complete check tells a damaged model (removed: true) from
    /// another fault (false).
    QCoro::Task<bool> isDamagedAfter(LocalRecognitionEngine engine, std::exception_ptr failure);
    QCoro::Task<> discardDamaged(LocalRecognitionEngine engine, QString found);
    ThermalState thermalState() const;
    /// The free bytes the engine's installation needs at its peak, from its asset table and
    /// what its download folder already holds; 0 when the table cannot tell.
    qint64 installPeakBytes(LocalRecognitionEngine engine, const QString &downloads) const;
    /// The digests of every file the asset tables name; empty when one cannot be read.
    QSet<QString> wantedDigests() const;
    /// Removes what interrupted downloads and installations left: everywhere, or beside one
    /// engine's model and in its download folder.
    void sweepLeftovers(std::optional<LocalRecognitionEngine> engine = std::nullopt);
    static void log(const QString &line);

    Dependencies m_deps;
    CancellationSource m_lifetime;
    InstallationChecks m_checks;
    LocalRecognitionAvailability m_availability;
    std::unique_ptr<SerialExecutor> m_inference;
    std::shared_ptr<LocalRecognizer> m_recognizer;
    std::optional<LocalRecognitionEngine> m_loadedEngine;
    bool m_isBusy = false;
    ClockTimerId m_idleTimer = 0;
    std::optional<Preparation> m_preparation;
    std::optional<RetainedSession> m_retainedSession;
    std::optional<QString> m_conversationSession;
};

} // namespace vesko
