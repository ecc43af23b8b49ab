/*
 * Turns the week's word counts and the tempo history into two painted charts. The weekly chart
 * keeps its own displayed heights: signals from the page start animations, whose ticks write
 * m_shown and ask for a repaint, and painting reads those heights back through markRect. The tempo
 * chart stores no figures and maps dates and rates through the model's domains when it is painted
 * or queried. In both, drawing and queries share the same geometry methods, so marks and their QML
 * items stay aligned. The mapping helpers and private overloads need a model to be set, which
 * their callers here check first.
 */
#include "statisticscharts.h"

#include <controls/theme.h>
#include <shared/formatting.h>
#include <support/clock.h>

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vesko::statistics {

namespace {

QColor withAlpha(QColor colour, double alpha)
{
    // Multiplies the alpha the colour already has instead of replacing it: 0.5 applied to a
    // half-transparent colour gives 0.25.
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

QFont chartFont(double pixelSize, bool bold)
{
    QFont font;
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    return font;
}

/// A rounded rectangle whose radius never exceeds half its shorter side.
QPainterPath roundedRect(const QRectF &rect, double radius)
{
    QPainterPath path;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

} // namespace

// --- weekly activity -------------------------------------------------------------------------

WeeklyActivityChart::WeeklyActivityChart(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // One animation per day, each bound to its index by the capture. A tick only stores the
    // displayed height and schedules a repaint; the geometry is worked out later from m_shown.
    for (std::size_t i = 0; i < m_animations.size(); ++i) {
        m_animations[i] = std::make_unique<QVariantAnimation>();
        connect(m_animations[i].get(), &QVariantAnimation::valueChanged, this, [this, i](const QVariant &value) {
            m_shown[i] = value.toDouble();
            update();
        });
    }
}

void WeeklyActivityChart::setPage(StatisticsWorkspaceModel *page)
{
    if (m_page == page)
        return;
    // The old page has to be disconnected before the pointer changes, or its signals would go on
    // driving this chart. A page destroyed elsewhere reads as null here, since m_page is a
    // QPointer.
    if (m_page)
        disconnect(m_page, nullptr, this, nullptr);
    m_page = page;
    if (m_page) {
        connect(m_page, &StatisticsWorkspaceModel::revealChanged, this, &WeeklyActivityChart::followGrowth);
        connect(m_page, &StatisticsWorkspaceModel::figuresChanged, this, &WeeklyActivityChart::followGrowth);
        // A new page's bars take their current target at once, without animating from the previous
        // page's heights. Later changes go through followGrowth.
        const auto days = m_page->weekDays();
        for (int i = 0; i < 7; ++i)
            m_shown[std::size_t(i)] = targetValue(days, i);
    }
    Q_EMIT pageChanged();
    update();
}

void WeeklyActivityChart::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
    update();
}

double WeeklyActivityChart::targetValue(int index) const
{
    if (!m_page || index < 0 || index > 6)
        return 0;
    return targetValue(m_page->weekDays(), index);
}

// Height a day is heading for, in words. With a largest day of 1200 the scale ends at 1500, so a
// day without words aims at 1500 × 0.012 = 18 at full growth and 9 at half growth, while the 1200
// day at half growth aims at 600. Reads m_page unchecked, so callers must have tested it.
double WeeklyActivityChart::targetValue(const std::vector<ActivityDay> &days, int index) const
{
    if (index < 0 || index >= int(days.size()) || m_page->weekUnknown())
        return 0;
    const double g = m_page->barGrowth()[std::size_t(index)];
    const qint64 words = days[std::size_t(index)].words;
    qint64 largest = 0;
    for (const auto &day : days)
        largest = std::max(largest, day.words);
    return words >= 1 ? double(words) * g : double(chartTop(largest)) * 0.012 * g;
}

// Runs on both page signals and retargets the seven bars one by one. The week is fetched once and
// shared by the loop.
void WeeklyActivityChart::followGrowth()
{
    if (!m_page)
        return;
    const bool still = m_page->reduceMotion();
    const auto days = m_page->weekDays();
    for (int i = 0; i < 7; ++i) {
        const double target = targetValue(days, i);
        auto &animation = *m_animations[std::size_t(i)];
        // A bar already moving to this target is left alone; restarting it on every signal would
        // reset its time and stretch the movement.
        if (std::abs(animation.endValue().toDouble() - target) < 1e-9 && animation.state() == QAbstractAnimation::Running)
            continue;
        // Stopped before m_shown is written below, so that no further tick of the old run
        // overwrites the new height.
        animation.stop();
        // With reduced motion, or when the bar already stands at its target, the height is set
        // directly; the update() after the loop repaints it.
        if (still || std::abs(m_shown[std::size_t(i)] - target) < 1e-9) {
            m_shown[std::size_t(i)] = target;
            continue;
        }
        // Growing from nothing springs up; a changed count eases to its new height.
        const bool growing = m_shown[std::size_t(i)] <= 1e-9;
        // Starting from the height on screen keeps a bar from jumping when its target changes in
        // mid-flight. A day leaving its stub does not count as growing: going from 6 to 300 words
        // on a scale of 500 takes the 500 ms ease.
        animation.setStartValue(m_shown[std::size_t(i)]);
        animation.setEndValue(target);
        animation.setDuration(growing ? 550 : 500);
        // OutBack runs past the end value before settling, which is why markRect accepts heights
        // above the top of the scale.
        animation.setEasingCurve(growing ? QEasingCurve(QEasingCurve::OutBack) : QEasingCurve(QEasingCurve::OutCubic));
        animation.start();
    }
    update();
}

QRectF WeeklyActivityChart::plotRect() const
{
    // An item smaller than its margins gets a plot of zero size, not a negative one. At 500 × 240
    // the plot is 460 wide and 188 high.
    return QRectF(kAxisWidth, kTopInset, std::max(0.0, width() - kAxisWidth), std::max(0.0, height() - kTopInset - kLabelHeight));
}

QRectF WeeklyActivityChart::bandRect(int index) const
{
    const QRectF plot = plotRect();
    // Seven equal bands whatever the data holds: a plot 460 wide gives about 65.7 each. The index
    // is not range-checked, so one outside 0 to 6 yields a band beside the plot.
    const double band = plot.width() / 7;
    return QRectF(plot.left() + band * index, plot.top(), band, plot.height());
}

std::vector<qint64> WeeklyActivityChart::gridValues(qint64 top)
{
    // About four lines on round steps.
    const double raw = double(top) / 4;
    // The power of ten at or below a quarter of the top. Taking at least 1 keeps the logarithm
    // defined for a top of zero.
    const double magnitude = std::pow(10.0, std::floor(std::log10(std::max(raw, 1.0))));
    double step = magnitude;
    // Picks the first round step that is no smaller than a quarter of the top. For 500 the quarter
    // is 125, so 100 is passed over and 200 gives 0, 200, 400; for 1500 the quarter is 375 and the
    // step 500 gives 0, 500, 1000, 1500. The factor 10 always suffices, so the loop ends with a
    // usable step.
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = m * magnitude;
        if (step >= raw)
            break;
    }
    std::vector<qint64> values;
    // The small tolerance keeps the line at the top itself when repeated addition lands slightly
    // above it.
    for (double v = 0; v <= double(top) + 1e-9; v += step)
        values.push_back(qint64(std::llround(v)));
    return values;
}

QRectF WeeklyActivityChart::markRect(int index) const
{
    if (!m_page || index < 0 || index > 6)
        return {};
    return markRect(m_page->weekDays(), index);
}

QRectF WeeklyActivityChart::markRect(const std::vector<ActivityDay> &days, int index) const
{
    // The index is tested before it is used on the vector. Future days and unknown weeks give an
    // empty rectangle, which differs from the stub of a day known to have no words.
    if (index < 0 || index >= int(days.size()) || days[std::size_t(index)].future || m_page->weekUnknown())
        return {};
    qint64 largest = 0;
    for (const auto &day : days)
        largest = std::max(largest, day.words);
    const double top = double(chartTop(largest));
    const QRectF plot = plotRect();
    const QRectF band = bandRect(index);
    const double barWidth = band.width() * 0.62;
    // Scales the animated height, not the final count: 600 shown on a scale of 1500 fills 0.4 of
    // the plot, 75.2 of 188. The upper bound of 1.2 leaves room for the spring's overshoot, the
    // lower one prevents a negative height. The divisor is at least 500 through chartTop.
    const double h = std::clamp(m_shown[std::size_t(index)] / top, 0.0, 1.2) * plot.height();
    return QRectF(band.center().x() - barWidth / 2, plot.bottom() - h, barWidth, h);
}

QString WeeklyActivityChart::markLabel(int index) const
{
    if (!m_page || index < 0 || index > 6)
        return {};
    const auto days = m_page->weekDays();
    if (index >= int(days.size()))
        return {};
    return formatRussianDate(days[std::size_t(index)].date, QStringLiteral("d MMMM"), m_page->host().timeZone());
}

QString WeeklyActivityChart::markValue(int index) const
{
    if (!m_page || index < 0 || index > 6)
        return {};
    const auto days = m_page->weekDays();
    if (index >= int(days.size()))
        return {};
    // Tested before the count is read, so that an unknown week is not announced as days without
    // dictations.
    if (m_page->weekUnknown())
        return QStringLiteral("Нет данных сервиса");
    const qint64 words = days[std::size_t(index)].words;
    return words >= 1 ? wordsCountText(words) : QStringLiteral("Без диктовок");
}

void WeeklyActivityChart::paint(QPainter *painter)
{
    if (!m_page)
        return;
    const auto &colours = controls::ThemeColours::forScheme(m_dark);
    // The week, its largest day and the scale are taken once and reused for the grid and the bars,
    // so both are drawn against the same top.
    const auto days = m_page->weekDays();
    qint64 largest = 0;
    for (const auto &day : days)
        largest = std::max(largest, day.words);
    const qint64 top = chartTop(largest);
    const QRectF plot = plotRect();
    const QTimeZone zone = m_page->host().timeZone();
    // Unknown counts get the grid and the days but no scale and no bars: a stub would read as zero.
    const bool unknown = m_page->weekUnknown();
    painter->setRenderHint(QPainter::Antialiasing);

    // Grid and the leading axis labels.
    QPen grid(withAlpha(colours.cardBorder, 0.65), 0.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dash lengths are multiples of the pen width, so 6 on a pen of 0.5 gives dashes and gaps of
    // 3.
    grid.setDashPattern({6, 6});
    painter->setFont(chartFont(10, false));
    for (qint64 value : gridValues(top)) {
        const double y = plot.bottom() - double(value) / double(top) * plot.height();
        // Set again for each line because the label below switches the painter to the text pen.
        painter->setPen(grid);
        painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        if (unknown)
            continue;
        painter->setPen(colours.secondaryInk);
        painter->drawText(QRectF(0, y - 8, kAxisWidth - 6, 16), Qt::AlignRight | Qt::AlignVCenter, groupedRussianNumber(value));
    }

    for (int i = 0; i < int(days.size()); ++i) {
        const auto &day = days[std::size_t(i)];
        const QRectF band = bandRect(i);
        const QColor accent = statisticsAccentAdaptive(m_dark);
        // Two-line day label: weekday and day number.
        painter->setFont(chartFont(10, day.today));
        painter->setPen(day.today ? accent : colours.secondaryInk);
        painter->drawText(QRectF(band.left(), plot.bottom() + 4, band.width(), 14), Qt::AlignHCenter | Qt::AlignTop,
                          formatRussianDate(day.date, QStringLiteral("EE"), zone));
        painter->drawText(QRectF(band.left(), plot.bottom() + 18, band.width(), 14), Qt::AlignHCenter | Qt::AlignTop,
                          formatRussianDate(day.date, QStringLiteral("d"), zone));
        // Leaves after the day label: these days keep their weekday and number but get neither bar
        // nor figure.
        if (day.future || unknown)
            continue;
        const QRectF mark = markRect(days, i);
        const double g = m_page->barGrowth()[std::size_t(i)];
        if (day.words >= 1) {
            painter->fillPath(roundedRect(mark, 4), day.today ? colours.warmOrange : withAlpha(colours.accentGreen, 0.24));
            painter->setFont(chartFont(10, day.today));
            // The figure shows the full count from the start and fades in with the growth, while
            // the bar beneath it rises. Its box is wider than the band by 10 on each side to give
            // long counts room.
            painter->setPen(withAlpha(day.today ? accent : colours.secondaryInk, g));
            painter->drawText(QRectF(band.left() - 10, mark.top() - 16, band.width() + 20, 14), Qt::AlignHCenter | Qt::AlignBottom,
                              groupedRussianNumber(day.words));
        } else if (mark.height() > 0) {
            // A day without words gets its stub and no figure. The height test skips it while
            // growth is still at zero.
            painter->fillPath(roundedRect(mark, 1.5), day.today ? withAlpha(colours.warmOrange, 0.6) : colours.cardBorder);
        }
    }
}

// --- tempo history ---------------------------------------------------------------------------

TempoHistoryChart::TempoHistoryChart(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Resizing moves the points though the weeks stay the same. geometryChanged also notifies
    // pointCount, so QML bindings on that property are evaluated again.
    connect(this, &QQuickItem::widthChanged, this, &TempoHistoryChart::geometryChanged);
    connect(this, &QQuickItem::heightChanged, this, &TempoHistoryChart::geometryChanged);
}

void TempoHistoryChart::setTempo(TempoWorkspaceModel *tempo)
{
    if (m_tempo == tempo)
        return;
    if (m_tempo)
        disconnect(m_tempo, nullptr, this, nullptr);
    // Replaced before the signals below go out, so that their handlers already read the new model.
    m_tempo = tempo;
    if (m_tempo) {
        connect(m_tempo, &TempoWorkspaceModel::changed, this, [this] {
            Q_EMIT geometryChanged();
            update();
        });
    }
    Q_EMIT tempoChanged();
    Q_EMIT geometryChanged();
    update();
}

void TempoHistoryChart::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
    update();
}

QRectF TempoHistoryChart::plotRect() const
{
    return QRectF(kAxisWidth, 8, std::max(0.0, width() - kAxisWidth - 8), std::max(0.0, height() - 8 - kLabelHeight));
}

double TempoHistoryChart::xFor(const QDateTime &date) const
{
    const auto [from, to] = m_tempo->xDomain();
    const QRectF plot = plotRect();
    // At least one second, so a domain of no length does not divide by zero. A date 7 days into a
    // 28-day domain lands a quarter of the way across; dates outside the domain are not clamped
    // and fall outside the plot.
    const double span = std::max<qint64>(from.secsTo(to), 1);
    return plot.left() + double(from.secsTo(date)) / span * plot.width();
}

double TempoHistoryChart::yFor(double rate) const
{
    const auto [lower, upper] = m_tempo->yDomain();
    const QRectF plot = plotRect();
    // Measured up from the bottom because y grows downwards in the item. On a domain of 40 to 120
    // a rate of 80 lies at half height.
    return plot.bottom() - (rate - lower) / std::max(upper - lower, 1.0) * plot.height();
}

// Counts weeks without a rate too, so an index keeps meaning the same week in pointRect,
// pointLabel and pointValue; the point of such a week is simply empty.
int TempoHistoryChart::pointCount() const { return m_tempo ? int(m_tempo->visibleWeeks().size()) : 0; }

QRectF TempoHistoryChart::pointRect(int index) const
{
    if (!m_tempo)
        return {};
    const auto weeks = m_tempo->visibleWeeks();
    if (index < 0 || index >= int(weeks.size()))
        return {};
    const auto &week = weeks[std::size_t(index)];
    const auto day = SpeechSpeedWeek::parseDay(week.weekStart);
    if (!week.avgWpm || !day)
        return {};
    const auto selected = m_tempo->selectedWeek();
    // Symbol sizes 70 and 25 are areas in square points.
    const double diameter = std::sqrt(selected && selected->weekStart == week.weekStart ? 70.0 : 25.0);
    const QPointF centre(xFor(*day), yFor(double(*week.avgWpm)));
    return QRectF(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
}

QString TempoHistoryChart::pointLabel(int index) const
{
    if (!m_tempo)
        return {};
    const auto weeks = m_tempo->visibleWeeks();
    return index >= 0 && index < int(weeks.size()) ? weeks[std::size_t(index)].rangeLabel(m_tempo->clock().wallNow().date().year()) : QString();
}

QString TempoHistoryChart::pointValue(int index) const
{
    if (!m_tempo)
        return {};
    const auto weeks = m_tempo->visibleWeeks();
    if (index < 0 || index >= int(weeks.size()) || !weeks[std::size_t(index)].avgWpm)
        return {};
    return QString::number(*weeks[std::size_t(index)].avgWpm) + QStringLiteral(" слов в минуту");
}

void TempoHistoryChart::pick(double x)
{
    if (!m_tempo)
        return;
    const auto [from, to] = m_tempo->xDomain();
    const QRectF plot = plotRect();
    // Clamped to the plot, so a click on the axis labels selects the first date of the domain and
    // one past the right edge the last. In an item 500 wide the plot spans 36 to 492, and x = 264
    // gives 0.5, the middle of the domain. A plot without width selects the first date.
    const double fraction = plot.width() > 0 ? std::clamp((x - plot.left()) / plot.width(), 0.0, 1.0) : 0;
    m_tempo->setSelectedDate(from.addSecs(qint64(std::llround(fraction * double(from.secsTo(to))))));
}

void TempoHistoryChart::paint(QPainter *painter)
{
    if (!m_tempo)
        return;
    const auto &colours = controls::ThemeColours::forScheme(m_dark);
    const auto weeks = m_tempo->visibleWeeks();
    const QRectF plot = plotRect();
    const auto [lower, upper] = m_tempo->yDomain();
    painter->setRenderHint(QPainter::Antialiasing);

    // The y axis on steps of 20.
    painter->setFont(chartFont(10, false));
    QPen grid(withAlpha(colours.cardBorder, 0.6), 0.5);
    // The tolerance keeps the topmost line despite floating-point error: 40 to 120 gives lines at
    // 40, 60, 80, 100 and 120.
    for (double v = lower; v <= upper + 1e-9; v += 20) {
        const double y = yFor(v);
        painter->setPen(grid);
        painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter->setPen(colours.secondaryInk);
        painter->drawText(QRectF(0, y - 8, kAxisWidth - 6, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(qint64(v)));
    }

    // Day labels under every readable week.
    for (const auto &week : weeks) {
        const auto day = SpeechSpeedWeek::parseDay(week.weekStart);
        if (!day)
            continue;
        const double x = xFor(*day);
        // Formatted in UTC, unlike the weekly chart, which uses the host's zone. The pen and font
        // are those left by the axis loop.
        painter->drawText(QRectF(x - 40, plot.bottom() + 4, 80, 16), Qt::AlignHCenter | Qt::AlignTop,
                          formatRussianDate(*day, QStringLiteral("d MMM"), QTimeZone::utc()));
    }

    // One line per series: a week without dictations breaks the line.
    QPen line(colours.accentGreen, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter->setPen(line);
    // Empty at first, and an empty optional differs from any number, so the first drawable week
    // always opens a path.
    std::optional<int> series;
    QPainterPath path;
    auto flush = [&] {
        // A path holding only its moveTo counts as empty, so a series of one week draws no line
        // and shows just its dot.
        if (!path.isEmpty())
            painter->drawPath(path);
        path = QPainterPath();
    };
    for (const auto &week : weeks) {
        const auto day = SpeechSpeedWeek::parseDay(week.weekStart);
        // Skipping a week does not by itself break the line; the break comes from the next week
        // carrying another series index.
        if (!week.avgWpm || !day)
            continue;
        const int s = m_tempo->seriesIndex(week);
        const QPointF point(xFor(*day), yFor(double(*week.avgWpm)));
        if (series != s) {
            flush();
            path.moveTo(point);
            series = s;
        } else {
            path.lineTo(point);
        }
    }
    // The loop draws a series only when the next one begins, so the last one is drawn here.
    flush();

    if (const auto lifetime = m_tempo->lifetimeAverage()) {
        QPen rule(withAlpha(colours.secondaryInk, 0.5), 1, Qt::CustomDashLine);
        rule.setDashPattern({4, 5});
        painter->setPen(rule);
        const double y = yFor(double(*lifetime));
        painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }

    // The dots come last, above the line and the all-time rule, filled and without an outline.
    // They use pointRect, so each lies where the QML side is told it is.
    painter->setPen(Qt::NoPen);
    painter->setBrush(colours.accentGreen);
    for (int i = 0; i < int(weeks.size()); ++i) {
        const QRectF point = pointRect(i);
        if (!point.isEmpty())
            painter->drawEllipse(point);
    }
}

} // namespace vesko::statistics

#include "moc_statisticscharts.cpp"
