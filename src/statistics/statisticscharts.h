#pragma once
// @brief The two charts of the statistics pages, painted by hand: the week's words as rounded
// bars with today in the warm accent (WeeklyActivityChart), and the tempo of up to six weeks
// as a line with its all-time rule (TempoHistoryChart). Geometry and picking live here so
// tests check them without a window; invisible QML items over the marks carry their labels.
//
//   WeeklyActivityChart { page: statisticsModel; width: 500; height: 240 }
//   TempoHistoryChart { tempo: tempoModel; onClicked: tempo.pick(x) }

#include "statisticsworkspacemodel.h"
#include "tempoworkspacemodel.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>

namespace vesko::statistics {

class WeeklyActivityChart : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::statistics::StatisticsWorkspaceModel *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
public:
    static constexpr double kAxisWidth = 40;
    static constexpr double kLabelHeight = 34;
    static constexpr double kTopInset = 18;

    explicit WeeklyActivityChart(QQuickItem *parent = nullptr);
    StatisticsWorkspaceModel *page() const { return m_page; }
    void setPage(StatisticsWorkspaceModel *page);
    bool dark() const { return m_dark; }
    void setDark(bool dark);

    /// The plot area inside the item: right of the axis labels, above the day labels.
    QRectF plotRect() const;
    /// The band of day `index` (0 Monday) across the plot.
    Q_INVOKABLE QRectF bandRect(int index) const;
    /// The bar (or stub) of a day at its current growth; empty for a day that has no mark, and
    /// for every day while the week's counts are unknown.
    Q_INVOKABLE QRectF markRect(int index) const;
    Q_INVOKABLE QString markLabel(int index) const;
    Q_INVOKABLE QString markValue(int index) const;
    /// The y values of the grid lines within 0 ... top.
    static std::vector<qint64> gridValues(qint64 top);
    /// The bar's top as drawn now, in words (animated towards words × growth).
    double shownValue(int index) const { return m_shown[std::size_t(index)]; }
    /// Where a day's bar is heading: words × growth, or the stub of 1.2 % of the scale.
    double targetValue(int index) const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void pageChanged();
    void darkChanged();

private:
    void followGrowth();
    // The same over a week already computed: a drawing asks for it once, not per bar.
    double targetValue(const std::vector<ActivityDay> &days, int index) const;
    QRectF markRect(const std::vector<ActivityDay> &days, int index) const;
    QPointer<StatisticsWorkspaceModel> m_page;
    bool m_dark = false;
    std::array<double, 7> m_shown{};
    std::array<std::unique_ptr<QVariantAnimation>, 7> m_animations;
};

class TempoHistoryChart : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::statistics::TempoWorkspaceModel *tempo READ tempo WRITE setTempo NOTIFY tempoChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(int pointCount READ pointCount NOTIFY geometryChanged)
public:
    static constexpr double kAxisWidth = 36;
    static constexpr double kLabelHeight = 22;

    explicit TempoHistoryChart(QQuickItem *parent = nullptr);
    TempoWorkspaceModel *tempo() const { return m_tempo; }
    void setTempo(TempoWorkspaceModel *tempo);
    bool dark() const { return m_dark; }
    void setDark(bool dark);

    QRectF plotRect() const;
    double xFor(const QDateTime &date) const;
    double yFor(double rate) const;
    /// Visible weeks by window position; the point of one with a rate and a readable day.
    int pointCount() const;
    Q_INVOKABLE QRectF pointRect(int index) const;
    Q_INVOKABLE QString pointLabel(int index) const;
    Q_INVOKABLE QString pointValue(int index) const;
    /// The date under x, handed to the workspace as the chart's selection.
    Q_INVOKABLE void pick(double x);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void tempoChanged();
    void darkChanged();
    void geometryChanged();

private:
    QPointer<TempoWorkspaceModel> m_tempo;
    bool m_dark = false;
};

} // namespace vesko::statistics
