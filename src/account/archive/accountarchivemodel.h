#pragma once
// @brief The model behind "Экспорт и данные": what an archive of the account will contain,
// the export run (a ZIP file built on a worker thread, or a link sent by e-mail) and the save
// of a built archive where the user chooses.
//
// Everything runs on the main thread except the build with the ZIP writing and the copy of a
// built archive, which run on the archive worker with a stop token; progress comes back through
// a weak handle, so a report that arrives after the model is gone does nothing. Every step
// after an await checks the run id (`scope`) and that the same account is still signed in;
// a run that lost either publishes nothing and removes its own files.
//
// Built archives wait in "<disk-backed private temp>/VeskoExports/<owner>/<RUN-UUID>/"
// (folders 0700, files 0600), never in the RAM-backed runtime folder: an archive can be many
// gigabytes. A save copies the archive beside the destination under a hidden name (O_EXCL,
// 0600, fsynced) and renames it into place, so a half-written file never carries the chosen
// name.
//
//   AccountArchiveModel model(options);
//   model.refresh();
//   model.exportArchive(false);              // device: updating, building, openingDestination
//   model.saveArchive(destination, model.fileURL());

#include "accountarchivebuilder.h"
#include "archiveexportprogress.h"

#include <conversations/engine/conversationsmodel.h>
#include <service/servicerecords.h>
#include <shared/transcriptsnapshot.h>
#include <support/clockfwd.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vesko::archive {

/// The credentials of one request, read afresh wherever they are needed.
struct ArchiveSession {
    /// The signed-in user's id, lower-cased; absent when signed out.
    std::optional<QString> owner;
    QString baseURL;
    std::optional<QString> token;
};

class AccountArchiveModel;

/// The only handle on the model that leaves the main thread; read there only.
struct WeakArchiveModel {
    QPointer<AccountArchiveModel> model;
};

class AccountArchiveModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings page makes one per signed-in account")
    Q_PROPERTY(QString destination READ destinationName WRITE setDestinationName NOTIFY changed)
    Q_PROPERTY(bool includePrivate READ includePrivate WRITE setIncludePrivate NOTIFY changed)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString phaseText READ phaseText NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(bool hasStartTime READ hasStartTime NOTIFY changed)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY changed)
    Q_PROPERTY(QString message READ messageText NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(QString fileURL READ fileURL NOTIFY fileURLChanged)
    Q_PROPERTY(QString suggestedFileName READ suggestedFileName NOTIFY fileURLChanged)
    Q_PROPERTY(QUrl saveFolder READ saveFolder CONSTANT)
    Q_PROPERTY(QUrl suggestedSaveURL READ suggestedSaveURL NOTIFY fileURLChanged)
    Q_PROPERTY(bool accountIncluded READ accountIncluded NOTIFY changed)
    Q_PROPERTY(bool retryUncertain READ retryUncertain NOTIFY changed)
    Q_PROPERTY(int noteCount READ noteCount NOTIFY changed)
    Q_PROPERTY(int conversationCount READ conversationCount NOTIFY changed)
    Q_PROPERTY(int audioCount READ audioCount NOTIFY changed)
    Q_PROPERTY(qint64 audioBytes READ audioBytes NOTIFY changed)
    Q_PROPERTY(bool hasPrivateRecords READ hasPrivateRecords NOTIFY changed)
    Q_PROPERTY(QString countsLine READ countsLine NOTIFY changed)
    Q_PROPERTY(QString audioLine READ audioLine NOTIFY changed)
    Q_PROPERTY(QString accountNote READ accountNote NOTIFY changed)
    Q_PROPERTY(QString missingAudioNote READ missingAudioNote NOTIFY changed)
    Q_PROPERTY(QString exportTitle READ exportTitle NOTIFY changed)
    Q_PROPERTY(bool hasOwner READ hasOwner NOTIFY changed)
public:
    enum class Destination { device, email };

    struct Options {
        ConversationsModel *conversations = nullptr;
        std::function<ArchiveSession()> session;
        std::function<std::vector<SharedTranscriptSnapshot>()> notes;
        /// GET "/v1/export/snapshot" with the session's base URL and token.
        std::function<QCoro::Task<AccountArchiveSnapshot>(ArchiveSession)> fetchSnapshot;
        /// POST "/v1/export/archive" with "confirm_uncertain_retry".
        std::function<QCoro::Task<ExportResponse>(ArchiveSession, bool)> requestEmail;
        Clock *clock = &systemClock();
        /// Where "VeskoExports" lives; absent: exportsTemporaryRoot().
        std::optional<QString> temporaryRoot;
        /// The owners' recording folders; absent: RecordingStore's.
        std::optional<QString> recordingsRoot;
    };

    explicit AccountArchiveModel(Options options, QObject *parent = nullptr);
    ~AccountArchiveModel() override;

    /// The disk-backed private temporary folder of the archive ("<cache>/tmp", 0700).
    static QString exportsTemporaryRoot();
    /// "vesko-export-" + the UTC date + ".zip".
    static QString archiveFileName(const QDateTime &now);
    /// The selection: service and local notes and conversations merged, what the archive holds.
    static AccountArchiveSnapshot makeSelectedSnapshot(const std::optional<AccountArchiveSnapshot> &remote,
                                                       const std::vector<SharedTranscriptSnapshot> &localNotes,
                                                       const std::optional<std::pair<QList<ConversationRecord>, ConversationDirectory>> &local,
                                                       bool includePrivate, const QString &createdAt);

    // Published state.
    Destination destination() const { return m_destination; }
    void setDestination(Destination destination);
    QString destinationName() const { return m_destination == Destination::email ? QStringLiteral("email") : QStringLiteral("device"); }
    void setDestinationName(const QString &name);
    bool includePrivate() const { return m_includePrivate; }
    void setIncludePrivate(bool on);
    bool isRefreshing() const { return m_isRefreshing; }
    const ArchiveExportProgress &activity() const { return m_activity; }
    bool busy() const { return m_activity.phase != ArchiveExportProgress::Phase::idle; }
    QString phaseName() const { return ArchiveExportProgress::phaseName(m_activity.phase); }
    QString phaseText() const { return ArchiveExportProgress::phaseText(m_activity.phase); }
    double fraction() const { return m_activity.fraction; }
    bool hasStartTime() const { return m_activity.startedAt.has_value(); }
    /// "Отменить" is offered while updating, building and opening the destination.
    bool canCancel() const;
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QString> &error() const { return m_error; }
    QString messageText() const { return m_message.value_or(QString()); }
    QString errorText() const { return m_error.value_or(QString()); }
    const ConversationAudioInventory &inventory() const { return m_inventory; }
    void setInventory(ConversationAudioInventory inventory);
    QString fileURL() const { return m_fileURL.value_or(QString()); }
    QString suggestedFileName() const;
    /// Where the save dialog opens: the documents folder, else home.
    QUrl saveFolder() const;
    /// The archive's name in that folder, as the dialog proposes it.
    QUrl suggestedSaveURL() const;
    bool accountIncluded() const { return m_accountIncluded; }
    bool retryUncertain() const { return m_retryUncertain; }
    const AccountArchiveSnapshot &selectedSnapshot() const { return m_selected; }
    int noteCount() const { return int(m_selected.notes.size()); }
    int conversationCount() const { return int(m_selected.conversations.size()); }
    int audioCount() const { return m_audioCount; }
    qint64 audioBytes() const { return m_audioBytes; }
    const std::optional<QString> &outputFolder() const { return m_outputFolder; }
    QUuid scope() const { return m_scope; }
    bool hasOwner() const;

    // Texts of the contents box and the export button.
    QString countsLine() const;
    QString audioLine() const;
    QString accountNote() const;
    QString missingAudioNote() const;
    QString exportTitle() const;

    /// Device-only records exist: the private-records switch is offered.
    bool hasPrivateRecords() const;
    /// The elapsed text of the run now ("0:05").
    Q_INVOKABLE QString elapsedText() const;

    /// The inventory refresh; never fails.
    QCoro::Task<> refresh();
    Q_INVOKABLE void startRefresh();
    void refreshSelection();

    /// Starts a run when the start conditions hold; returns at once.
    Q_INVOKABLE void exportArchive(bool confirmUncertainRetry);
    /// The export button: true when the resend confirmation must be asked first (nothing starts).
    Q_INVOKABLE bool needsRetryConfirmation() const;
    /// Abandons the run and discards its files, a waiting archive included.
    Q_INVOKABLE void cancelExport();

    /// Whether `archive` is the built archive still waiting for a place.
    Q_INVOKABLE bool isAwaitingDestination(const QString &archive) const;
    /// The save dialog is on screen.
    Q_INVOKABLE void destinationShown();
    /// The save dialog closed without a choice.
    Q_INVOKABLE void destinationDismissed();
    /// Copies the archive next to `destination` under a hidden name, then renames it there.
    QCoro::Task<> saveArchive(QString destination, QString archive);
    Q_INVOKABLE void saveTo(const QUrl &destination);

    /// The task of the current run; done once it ended (tests).
    bool isRunning() const { return m_running > 0; }

Q_SIGNALS:
    void changed();
    void fileURLChanged();

private:
    struct RunContext;

    QCoro::Task<> runExport(std::shared_ptr<RunContext> run);
    QCoro::Task<> runEmail(std::shared_ptr<RunContext> run);
    QCoro::Task<> runDevice(std::shared_ptr<RunContext> run);
    void failRun(const RunContext &run, std::exception_ptr error);
    void finishRun(const QUuid &runID);
    void reportBuildProgress(const QUuid &runID, double fraction);
    bool isCurrent(const RunContext &run) const;
    QString makeRunFolder(const QString &owner);
    QString workingRoot(const QString &owner) const;
    void setActivity(ArchiveExportProgress activity);
    void setFileURL(std::optional<QString> file);

    Options m_options;
    Destination m_destination = Destination::device;
    bool m_includePrivate = false;
    bool m_isRefreshing = false;
    ArchiveExportProgress m_activity;
    std::optional<QString> m_message;
    std::optional<QString> m_error;
    ConversationAudioInventory m_inventory;
    std::optional<QString> m_fileURL;
    bool m_accountIncluded = false;
    bool m_retryUncertain = false;
    AccountArchiveSnapshot m_selected;
    int m_audioCount = 0;
    qint64 m_audioBytes = 0;
    std::optional<AccountArchiveSnapshot> m_remote;
    QUuid m_scope = QUuid::createUuid();
    std::optional<QString> m_outputFolder;
    std::shared_ptr<std::stop_source> m_work;
    int m_running = 0;
    std::shared_ptr<WeakArchiveModel> m_weak;
};

} // namespace vesko::archive
