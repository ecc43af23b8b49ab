#pragma once
// @brief The tempo sheet without its window: the selected week and the chart's window of up
// to six weeks, stepping week by week with older pages loaded on demand, the 60 s refresh of
// the newest week, the chart's scales and pick, and the texts of the sheet.
//
// The selection and the window hold week starts, not indices, so older weeks merged in front
// move neither.
//
//   TempoWorkspaceModel tempo({&host, &clock});
//   tempo.appear();     // refreshes, then every 60 s while the newest week is shown
//   tempo.step(-1);     // the previous week, loading an older page at the oldest
//
// @note Main thread only.

#include "statisticshost.h"

#include <support/cancellation.h>
#include <support/clockfwd.h>

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vesko::statistics {

struct TempoWorkspaceOptions {
    StatisticsHost *host = nullptr;
    Clock *clock = &systemClock();
    /// Where the poster files go.
    QString shareFolder;
};

class TempoWorkspaceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the statistics page")
    Q_PROPERTY(int state READ stateValue NOTIFY changed)
    Q_PROPERTY(QString personaTitle READ personaTitleText NOTIFY changed)
    Q_PROPERTY(QString personaTagline READ personaTaglineText NOTIFY changed)
    Q_PROPERTY(QString personaIdentifier READ personaIdentifierText NOTIFY changed)
    Q_PROPERTY(QString rateText READ rateText NOTIFY changed)
    Q_PROPERTY(bool hasRate READ hasRate NOTIFY changed)
    Q_PROPERTY(QString rangeLabel READ rangeLabelText NOTIFY changed)
    Q_PROPERTY(QString lifetimeText READ lifetimeText NOTIFY changed)
    Q_PROPERTY(bool canShare READ canShare NOTIFY changed)
    Q_PROPERTY(bool showsShareRule READ showsShareRule NOTIFY changed)
    Q_PROPERTY(QString weekStatus READ weekStatus NOTIFY changed)
    Q_PROPERTY(bool backEnabled READ backEnabled NOTIFY changed)
    Q_PROPERTY(bool forwardEnabled READ forwardEnabled NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorTextValue NOTIFY changed)
    Q_PROPERTY(QUrl shareURL READ shareURL NOTIFY shareChanged)
    Q_PROPERTY(bool sharingRequested READ sharingRequested WRITE setSharingRequested NOTIFY shareChanged)
public:
    enum class State { Ready, Loading, Empty };
    Q_ENUM(State)

    explicit TempoWorkspaceModel(TempoWorkspaceOptions options, QObject *parent = nullptr);
    ~TempoWorkspaceModel() override;

    /// The sheet was presented: fresh view state and the refresh task.
    Q_INVOKABLE void appear();
    /// The sheet closed: the refresh task stops.
    Q_INVOKABLE void disappear();

    const std::vector<SpeechSpeedWeek> &loadedWeeks() const;
    std::optional<SpeechSpeedWeek> selectedWeek() const;
    std::vector<SpeechSpeedWeek> visibleWeeks() const;
    std::optional<qint64> lifetimeAverage() const;
    bool hasOlderWeek() const;
    std::optional<QString> selection() const { return m_selection; }
    std::optional<QString> windowStart() const { return m_windowStartID; }
    std::optional<QDateTime> selectedDate() const { return m_selectedDate; }

    void select(int index);
    Q_INVOKABLE void step(int delta);
    Q_INVOKABLE void retry();
    /// The chart's x selection: picks the visible week whose day lies nearest.
    void setSelectedDate(std::optional<QDateTime> date);
    void selectNearestWeek(const QDateTime &date);
    /// Ranges of the chart: days one day beyond the window, rates as in tempoYDomain.
    std::pair<QDateTime, QDateTime> xDomain() const;
    std::pair<double, double> yDomain() const;
    /// The line series of a week: the loaded weeks without a rate up to and including it.
    int seriesIndex(const SpeechSpeedWeek &week) const;

    State state() const;
    int stateValue() const { return int(state()); }
    QString personaTitleText() const;
    QString personaTaglineText() const;
    QString personaIdentifierText() const;
    QString rateText() const;
    bool hasRate() const;
    QString rangeLabelText() const;
    QString lifetimeText() const;
    bool canShare() const;
    bool showsShareRule() const;
    QString weekStatus() const;
    bool backEnabled() const;
    bool forwardEnabled() const;
    QString errorTextValue() const;
    QUrl shareURL() const { return m_shareURL; }
    bool sharingRequested() const { return m_sharingRequested; }
    void setSharingRequested(bool requested);
    /// Renders the selected week's poster into the share folder and asks for the share
    /// picker; a failure goes to the application's error text.
    Q_INVOKABLE void prepareShare(bool dark);

    StatisticsHost &host() const { return *m_host; }
    Clock &clock() const { return *m_clock; }

Q_SIGNALS:
    void changed();
    void shareChanged();

private:
    QCoro::Task<> autoRefresh(CancellationToken token);
    QCoro::Task<> loadOlderWeeks(SpeechSpeedWeek selected, std::optional<QUuid> revision);
    QCoro::Task<> refreshNewest();
    int indexOf(const QString &weekStart) const;

    StatisticsHost *m_host;
    Clock *m_clock;
    std::optional<QDateTime> m_selectedDate;
    std::optional<QString> m_selection;
    std::optional<QString> m_windowStartID;
    QUrl m_shareURL;
    bool m_sharingRequested = false;
    QString m_shareFolder;
    std::optional<CancellationSource> m_task;
    std::shared_ptr<int> m_running = std::make_shared<int>(0);
};

} // namespace vesko::statistics
