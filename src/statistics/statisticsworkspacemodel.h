#pragma once
// @brief The statistics page without its window: the refresh loop with its gates, the
// reveal of the figures bar by bar, the streak-milestone celebration, the sheets' flags and
// every text the page shows.
//
// While the page is shown it reloads at once, every 60 s on the injected clock, and whenever
// its refresh key changes (account, session generation, account revision, history revision,
// time zone, and the renewals on activation, at local midnight and on reconnection). A pass
// loads only while the application is active, online, the tempo sheet is closed, no
// dictation records or transcribes and no statistics request runs.
//
//   StatisticsWorkspaceModel page({&host, &clock});
//   page.appear();   // the first pass, the reveal once the figures are ready
//
// @note Main thread only.

#include "dailysummarysheet.h"
#include "languageusagesummary.h"
#include "notificationlist.h"
#include "statisticshost.h"
#include "statisticstexts.h"

#include <support/cancellation.h>
#include <support/clockfwd.h>

#include <support/listmodel.h>

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>
#include <optional>

namespace vesko::statistics {

/// The languages of the languages card and sheet, in the summary's order.
class LanguageRowsModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the statistics page")
public:
    enum Role {
        CodeRole = Qt::UserRole + 1, ///< the language's code, "ru"
        CardNameRole,                ///< its name on the card
        DisplayNameRole,             ///< its name in the sheet
        RatioRole,                   ///< its share, 0...1
        PercentRole,                 ///< the share in whole percent, "42%"
        ShareRole,                   ///< the share as the sheet words it
        CountRole,                   ///< words or recordings ("countText")
        LastRole,                    ///< the last row ("isLast")
    };
    using ListModel::ListModel;
    int count() const override { return int(m_summary.rows.size()); }
    QHash<int, QByteArray> roleNames() const override;
    /// A summary that differs is a new list.
    void setSummary(LanguageUsageSummary summary);
    const LanguageUsageSummary &summary() const { return m_summary; }

protected:
    QVariant rowData(int row, int role) const override;

private:
    LanguageUsageSummary m_summary{std::nullopt, {}};
};

struct StatisticsWorkspaceOptions {
    StatisticsHost *host = nullptr;
    Clock *clock = &systemClock();
    /// Reduced motion: the figures, bars and celebration change at once, without confetti.
    std::function<bool()> reduceMotion;
    /// The bell's list and the daily summary sheet; none: an empty list and no sheet.
    NotificationListHost *notifications = nullptr;
};

class StatisticsWorkspaceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(bool statsReady READ statsReady NOTIFY figuresChanged)
    /// The service's figures never arrived (its reply failed, or there is no internet): what is
    /// not counted here shows as unknown, with the line that says so and offers a retry.
    Q_PROPERTY(bool figuresUnknown READ figuresUnknown NOTIFY figuresChanged)
    Q_PROPERTY(QString unknownText READ unknownText CONSTANT)
    Q_PROPERTY(bool revealed READ revealed NOTIFY revealChanged)
    Q_PROPERTY(QList<double> barGrowth READ barGrowthList NOTIFY revealChanged)
    Q_PROPERTY(bool tempoShown READ tempoShown WRITE setTempoShown NOTIFY sheetsChanged)
    Q_PROPERTY(bool languagesShown READ languagesShown WRITE setLanguagesShown NOTIFY sheetsChanged)
    Q_PROPERTY(bool notificationsShown READ notificationsShown WRITE setNotificationsShown NOTIFY sheetsChanged)
    Q_PROPERTY(bool timeHintShown READ timeHintShown WRITE setTimeHintShown NOTIFY sheetsChanged)
    Q_PROPERTY(NotificationListModel *notifications READ notifications CONSTANT)
    /// The daily summary sheet while a summary is to be shown, else null.
    Q_PROPERTY(DailySummarySheetModel *summary READ summary NOTIFY summaryChanged)
    Q_PROPERTY(int celebration READ celebrationValue NOTIFY celebrationChanged)
    Q_PROPERTY(QString celebrationText READ celebrationText NOTIFY celebrationChanged)
    Q_PROPERTY(int confettiTrigger READ confettiTrigger NOTIFY celebrationChanged)
    Q_PROPERTY(QString accountKey READ accountKey NOTIFY figuresChanged)

    // Summary row.
    Q_PROPERTY(double totalWords READ totalWords NOTIFY figuresChanged)
    Q_PROPERTY(double totalSavedSeconds READ totalSavedSeconds NOTIFY figuresChanged)
    Q_PROPERTY(double streak READ streak NOTIFY figuresChanged)
    Q_PROPERTY(QString streakSubline READ streakSublineText NOTIFY figuresChanged)
    Q_PROPERTY(int flameLevel READ flameLevelValue NOTIFY figuresChanged)
    Q_PROPERTY(QString flameSymbol READ flameSymbol NOTIFY figuresChanged)
    Q_PROPERTY(int flameSize READ flameSize NOTIFY figuresChanged)

    // Weekly activity.
    Q_PROPERTY(QString weekRangeText READ weekRangeTextValue NOTIFY figuresChanged)
    Q_PROPERTY(double weekTotal READ weekTotalValue NOTIFY figuresChanged)
    /// The week's counts are not known (no figures from the service and none at hand): the
    /// chart draws no bars rather than seven false zeros.
    Q_PROPERTY(bool weekUnknown READ weekUnknown NOTIFY figuresChanged)

    // Languages.
    Q_PROPERTY(LanguageRowsModel *languages READ languages CONSTANT)
    Q_PROPERTY(QString languagesCaption READ languagesCaption NOTIFY figuresChanged)

    // All time.
    Q_PROPERTY(QString longestStreakText READ longestStreakTextValue NOTIFY figuresChanged)
    Q_PROPERTY(QString bestDayText READ bestDayText NOTIFY figuresChanged)
    Q_PROPERTY(QString activeDaysText READ activeDaysText NOTIFY figuresChanged)
    Q_PROPERTY(QString wordsPerSessionText READ wordsPerSessionText NOTIFY figuresChanged)
    Q_PROPERTY(QString audioText READ audioText NOTIFY figuresChanged)

    // Tempo summary card.
    Q_PROPERTY(bool tempoShowsSkeleton READ tempoShowsSkeleton NOTIFY figuresChanged)
    Q_PROPERTY(QString tempoFigure READ tempoFigure NOTIFY figuresChanged)
    Q_PROPERTY(QString tempoPersonaLine READ tempoPersonaLine NOTIFY figuresChanged)
    Q_PROPERTY(QString tempoAccessibleValue READ tempoAccessibleValue NOTIFY figuresChanged)
public:
    explicit StatisticsWorkspaceModel(StatisticsWorkspaceOptions options, QObject *parent = nullptr);
    ~StatisticsWorkspaceModel() override;

    /// The page came on screen: the refresh task and the reveal start.
    Q_INVOKABLE void appear();
    /// The page left: its tasks stop and a celebration ends.
    Q_INVOKABLE void disappear();
    bool isShown() const { return m_shown; }

    // Keys and state.
    QString accountKey() const;
    QString refreshKey() const;
    bool statsReady() const;
    bool figuresUnknown() const;
    static QString unknownText()
    {
        return QStringLiteral("Статистика не загрузилась. Показано только то, что известно на этом компьютере.");
    }
    /// Asks the service again now.
    Q_INVOKABLE void retry();
    bool revealed() const { return m_revealed; }
    const std::array<double, 7> &barGrowth() const { return m_barGrowth; }
    QList<double> barGrowthList() const { return {m_barGrowth.begin(), m_barGrowth.end()}; }
    std::optional<int> celebration() const { return m_celebration; }
    int celebrationValue() const { return m_celebration.value_or(0); }
    QString celebrationText() const { return m_celebration ? statistics::celebrationText(*m_celebration) : QString(); }
    int confettiTrigger() const { return m_confettiTrigger; }
    bool tempoShown() const { return m_tempoShown; }
    void setTempoShown(bool shown);
    bool languagesShown() const { return m_languagesShown; }
    void setLanguagesShown(bool shown);
    bool notificationsShown() const { return m_notificationsShown; }
    void setNotificationsShown(bool shown);
    bool timeHintShown() const { return m_timeHintShown; }
    void setTimeHintShown(bool shown);
    NotificationListModel *notifications() const { return m_notifications.get(); }
    DailySummarySheetModel *summary() const { return m_summary; }
    /// The summary sheet was closed.
    Q_INVOKABLE void closeSummary();
    /// How many loads the refresh task has started.
    int loadCount() const { return m_loadCount; }

    // Figures.
    double totalWords() const;
    double totalSavedSeconds() const;
    double streak() const;
    QString streakSublineText() const;
    int flameLevelValue() const { return flameLevel(qint64(streak())).level; }
    QString flameSymbol() const { return flameLevel(qint64(streak())).symbol; }
    int flameSize() const { return flameLevel(qint64(streak())).symbolSize; }
    Q_INVOKABLE QString wordsText(double value) const;
    Q_INVOKABLE QString savedText(double value) const;
    Q_INVOKABLE QString streakText(double value) const;
    Q_INVOKABLE QString weekWordsText(double value) const;

    std::vector<ActivityDay> weekDays() const;
    QString weekRangeTextValue() const;
    double weekTotalValue() const;
    bool weekUnknown() const;
    LanguageRowsModel *languages() const { return m_languages.get(); }
    QString languagesCaption() const;

    bool shownFigure(const std::optional<qint64> &figure) const;
    QString longestStreakTextValue() const;
    QString bestDayText() const;
    QString activeDaysText() const;
    QString wordsPerSessionText() const;
    QString audioText() const;

    std::optional<SpeechSpeedWeek> currentTempoWeek() const;
    bool tempoShowsSkeleton() const;
    QString tempoFigure() const;
    QString tempoPersonaLine() const;
    QString tempoAccessibleValue() const;

    StatisticsHost &host() const { return *m_host; }
    Clock &clock() const { return *m_clock; }
    bool reduceMotion() const { return m_reduceMotion && m_reduceMotion(); }

Q_SIGNALS:
    void figuresChanged();
    void revealChanged();
    void sheetsChanged();
    void celebrationChanged();
    void summaryChanged();

private:
    void pendingSummaryChanged();
    void hostChanged();
    void restartRefresh();
    void renewRefresh();
    QCoro::Task<> refreshLoop(CancellationToken token);
    bool mayLoad() const;
    void restartReveal();
    QCoro::Task<> reveal(CancellationToken token);
    void checkMilestone();
    void endCelebration();
    void scheduleMidnight();

    StatisticsHost *m_host;
    Clock *m_clock;
    std::function<bool()> m_reduceMotion;
    std::unique_ptr<LanguageRowsModel> m_languages;
    NotificationListHost *m_notificationHost;
    std::unique_ptr<NotificationListModel> m_notifications;
    DailySummarySheetModel *m_summary = nullptr;
    QString m_summaryID;
    bool m_shown = false;
    bool m_tempoShown = false;
    bool m_languagesShown = false;
    bool m_notificationsShown = false;
    bool m_timeHintShown = false;
    QUuid m_refreshRevision = QUuid::createUuid();
    bool m_revealed = false;
    std::array<double, 7> m_barGrowth{};
    std::optional<int> m_celebration;
    ClockTimerId m_celebrationEnd = 0;
    int m_confettiTrigger = 0;
    int m_loadCount = 0;

    QString m_runningKey;
    std::optional<CancellationSource> m_refreshTask;
    std::optional<bool> m_revealedFor;
    std::optional<CancellationSource> m_revealTask;
    QString m_lastAccountKey;
    qint64 m_lastStreak = 0;
    bool m_lastInternet = true;
    ClockTimerId m_midnight = 0;
    std::shared_ptr<int> m_running = std::make_shared<int>(0);
};

} // namespace vesko::statistics
