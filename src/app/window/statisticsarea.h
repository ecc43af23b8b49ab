/*
 * Declares two adapters that let the statistics pages work without knowing the application model.
 * StatisticsArea is the host of both workspaces and owns them; StatisticsNotifications serves the
 * bell's list and is handed to the statistics workspace. Most answers are forwarded to the model
 * at the moment of the call, so the adapters hold little state that could go stale. The model is
 * held by reference and must outlive both.
 */
#pragma once
// @brief The statistics page and the tempo sheet of the main window over the application
// core: the central model answers what the pages ask, and the desktop's activation and time
// zone changes renew their refresh.
//
//   StatisticsArea area(model);
//   area.workspace()->appear();

#include "appmodel.h"

#include <notificationlist.h>
#include <statisticsworkspacemodel.h>
#include <tempoworkspacemodel.h>

#include <QFileSystemWatcher>

#include <memory>

namespace vesko::app {

/// The bell's list over the model's in-app notification list, its pending daily summary and
/// its clipboard.
class StatisticsNotifications final : public statistics::NotificationListHost {
    Q_OBJECT
public:
    explicit StatisticsNotifications(AppModel &model, QObject *parent = nullptr);

    // Built anew on each call, with date labels relative to the present moment; empty without a
    // notification service.
    std::vector<statistics::NotificationRow> visibleNotifications() const override;
    int unreadCount() const override;
    void markRead(const QString &id) override;
    void markAllRead() override;
    // The service is kept alive until the synchronisation ends; without one the task finishes at
    // once.
    QCoro::Task<> syncReadState() override;
    // Makes the visible notification with this id the model's pending summary; does nothing if
    // there is none.
    void openSummary(const QString &notificationID) override;
    std::optional<statistics::PendingSummary> pendingSummary() const override;
    void closeSummary() override;
    void copyText(const QString &text) override;

    /// A daily summary with a summary text (an empty one counts).
    static bool hasDailySummary(const VeskoNotificationItem &item);

private:
    // May be null, so callers test it. The pointer does not own the service and must not be kept
    // across a suspension.
    NotificationListService *manager() const { return m_model.services().notificationManager.get(); }

    AppModel &m_model;
};

class StatisticsArea final : public statistics::StatisticsHost {
    Q_OBJECT
public:
    explicit StatisticsArea(AppModel &model, QObject *parent = nullptr);
    ~StatisticsArea() override;

    // Owned by the area: valid from the end of its constructor until its destruction.
    statistics::StatisticsWorkspaceModel *workspace() const { return m_workspace.get(); }
    statistics::TempoWorkspaceModel *tempo() const { return m_tempo.get(); }
    StatisticsNotifications &notifications() { return m_notifications; }

    std::optional<QString> userID() const override;
    std::optional<QString> sessionGeneration() const override { return m_model.sessionGeneration(); }
    std::optional<QUuid> accountRevision() const override { return m_model.transcripts().currentAccountRevision(); }
    QUuid historyRevision() const override { return m_model.transcripts().historyRevision(); }
    const TranscriptStatistics &statistics() const override { return m_model.transcripts().statistics(); }
    const std::vector<SharedTranscriptSnapshot> &transcriptHistory() const override { return m_model.transcripts().transcriptHistory(); }
    bool isLoadingStats() const override { return m_model.transcripts().isLoadingStats(); }
    bool hasLoadedStats() const override { return m_model.hasLoadedStats(); }
    bool statsLoadFailed() const override { return m_model.statsLoadFailed(); }
    bool hasInternet() const override { return m_model.hasInternet(); }
    bool isRecording() const override { return m_model.isRecording(); }
    bool isTranscribing() const override { return m_model.isTranscribing(); }
    bool isApplicationActive() const override { return m_model.isApplicationActive(); }
    // Asks the system each time; m_zoneID serves only to notice a change.
    QTimeZone timeZone() const override { return QTimeZone::systemTimeZone(); }
    QCoro::Task<> loadStats() override { return m_model.historyRefresh().loadStats(std::nullopt); }
    QCoro::Task<> refreshSpeechSpeedHistory(std::optional<QString> before) override { return m_model.refreshSpeechSpeedHistory(std::move(before)); }
    statistics::SpeechSpeedHistoryStore &speechHistory() override { return m_model.features().speechHistory; }
    TypedSettings &defaults() override { return m_model.defaults(); }
    void setErrorText(const QString &text) override { m_model.features().setErrorText(text); }

private:
    // Puts the system's zone file under watch, if it exists and is not watched already.
    void watchTimeZone();

    AppModel &m_model;
    QFileSystemWatcher m_zoneWatcher;
    // The zone id seen last, compared after each event of the watcher.
    QByteArray m_zoneID;
    // Must stay above the workspaces: the statistics one gets a pointer to it, and members are
    // destroyed in reverse order, so the workspaces go first.
    StatisticsNotifications m_notifications;
    std::unique_ptr<statistics::StatisticsWorkspaceModel> m_workspace;
    std::unique_ptr<statistics::TempoWorkspaceModel> m_tempo;
};

} // namespace vesko::app
