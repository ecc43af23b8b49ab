/*
 * Holds the rules and wording behind the statistics pages, without any widget or state of its own.
 * Dates and durations go through ICU formatters, with a fallback when a formatter is not
 * available. The streak functions grade the flame and record celebrated milestones per user in the
 * settings, the only thing written here. The remaining functions build the current week from daily
 * counts and choose the scales that the charts draw on.
 */
#include "statisticstexts.h"

#include "typedsettings.h"

#include "icuformats.h"
#include "icustrings.h"

#include <shared/formatting.h>

#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace vesko::statistics {

namespace {

using namespace icu_text;

/// Short units, zero units left out; the smallest unit stands alone for nothing at all.
QString shortDuration(qint64 seconds, bool withSeconds)
{
    // Negative input counts as zero. 3725 seconds give 1 hour, 2 minutes and 5 seconds, or 1 hour
    // and 2 minutes without seconds; 45 seconds without seconds give 0 minutes.
    const qint64 total = std::max<qint64>(seconds, 0);
    const qint64 hours = total / 3600, minutes = total % 3600 / 60, secs = total % 60;
    UErrorCode status = U_ZERO_ERROR;
    const icu::MeasureFormat *format = russianShortMeasureFormat();
    if (!format)
        return QString::number(total) + QStringLiteral(" с");
    std::vector<icu::Measure> measures;
    auto add = [&](qint64 value, icu::MeasureUnit *unit) {
        // The measure adopts the unit it is given, so the units created below need no delete.
        measures.emplace_back(icu::Formattable(int64_t(value)), unit, status);
    };
    if (hours > 0)
        add(hours, icu::MeasureUnit::createHour(status));
    // Zero minutes appear only when minutes are the smallest unit and there are no hours, which
    // keeps the list from being empty.
    if (minutes > 0 || (!withSeconds && hours == 0))
        add(minutes, icu::MeasureUnit::createMinute(status));
    if (withSeconds && (secs > 0 || (hours == 0 && minutes == 0)))
        add(secs, icu::MeasureUnit::createSecond(status));
    icu::UnicodeString out;
    icu::FieldPosition position;
    format->formatMeasures(measures.data(), int32_t(measures.size()), out, position, status);
    // One check covers the whole chain, because ICU calls do nothing once the status holds a
    // failure.
    if (U_FAILURE(status))
        return QString::number(total) + QStringLiteral(" с");
    return fromICU(out);
}

} // namespace

QString formatRussianDate(const QDateTime &date, const QString &pattern, const QTimeZone &zone)
{
    // The pattern follows ICU's syntax, not Qt's, and the zone belongs to the formatter. Without a
    // formatter the text is empty.
    const icu::SimpleDateFormat *format = russianDateFormat(pattern, zone.id());
    if (!format)
        return {};
    icu::UnicodeString out;
    format->format(UDate(date.toMSecsSinceEpoch()), out);
    return fromICU(out);
}

QString streakSubline(qint64 streak)
{
    const QString many = QStringLiteral("дней подряд");
    // A streak below zero reads as none.
    return streak < 0 ? many : russianPlural(streak, QStringLiteral("день подряд"), QStringLiteral("дня подряд"), many);
}

QString celebrationText(int milestone) { return QString::number(milestone) + QStringLiteral(" дней подряд!"); }

double FlameLevel::backgroundOpacity(bool celebrating) const
{
    // Level 0 has no background even while celebrating. The others run from 0.13 at level 1 to
    // 0.25 at level 5, below the 0.32 of a celebration.
    if (level == 0)
        return 0;
    return celebrating ? 0.32 : 0.10 + 0.03 * level;
}

// Each bound belongs to the higher level: 7 days give level 3, 30 level 4 and 100 level 5, the
// same days that milestoneFor rewards. Fields a branch leaves alone keep their defaults.
FlameLevel flameLevel(qint64 days)
{
    FlameLevel f;
    f.symbol = QStringLiteral("flame.fill");
    if (days < 1) {
        f.symbol = QStringLiteral("flame");
        f.symbolSize = 17;
    } else if (days < 3) {
        f.level = 1, f.symbolSize = 14, f.fillOpacity = 0.6;
    } else if (days < 7) {
        f.level = 2, f.symbolSize = 16, f.fillOpacity = 0.8;
    } else if (days < 30) {
        f.level = 3, f.symbolSize = 19;
    } else if (days < 100) {
        f.level = 4, f.symbolSize = 21, f.gradient = true;
    } else {
        f.level = 5, f.symbolSize = 23, f.gradient = true, f.glows = true;
    }
    return f;
}

std::optional<int> milestoneFor(qint64 streak)
{
    // Largest first, so a streak of 45 yields 30 and not 7.
    for (int m : {100, 30, 7}) {
        if (streak >= m)
            return m;
    }
    return std::nullopt;
}

QString milestonesKey(const QString &userID) { return QStringLiteral("VeskoMac.streakMilestones.") + userID; }

std::vector<int> storedMilestones(const TypedSettings &defaults, const QString &userID)
{
    const auto value = defaults.jsonValue(milestonesKey(userID));
    if (!value || !value->is_array())
        return {};
    std::vector<int> out;
    for (const auto &element : *value) {
        // A single element that is not an integer discards the whole list, so the user counts as
        // having no stored milestones.
        if (!element.is_number_integer())
            return {};
        out.push_back(element.get<int>());
    }
    return out;
}

// Returns a milestone once per user and records it before returning. With 7 stored, a streak of 45
// stores 7 and 30 and returns 30; the next call returns nothing.
std::optional<int> claimMilestone(TypedSettings &defaults, const QString &userID, qint64 streak)
{
    const auto milestone = milestoneFor(streak);
    if (!milestone)
        return std::nullopt;
    const std::vector<int> stored = storedMilestones(defaults, userID);
    if (std::find(stored.begin(), stored.end(), *milestone) != stored.end())
        return std::nullopt;
    std::set<int> all(stored.begin(), stored.end());
    // Smaller milestones are marked as well, so a later streak that starts over does not celebrate
    // 7 after 30 has been reached. The set keeps the stored list sorted and free of duplicates.
    for (int m : {7, 30, 100}) {
        if (m <= *milestone)
            all.insert(m);
    }
    defaults.setJsonValue(milestonesKey(userID), nlohmann::json(std::vector<int>(all.begin(), all.end())));
    return milestone;
}

QString savedTimeText(qint64 seconds) { return shortDuration(seconds, false); }
QString audioDurationText(qint64 seconds) { return shortDuration(seconds, true); }
QString longestStreakText(qint64 days) { return QString::number(days) + QStringLiteral(" дн."); }

qint64 countUpFigure(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double rounded = std::round(value);
    // The limits are ±2^63, and converting a double outside qint64 is undefined. The upper test
    // includes equality because 2^63 itself does not fit, while -2^63 does.
    if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0)
        return 0;
    return qint64(rounded);
}

std::vector<ActivityDay> weekDays(const QDateTime &now, const QTimeZone &zone,
                                  const std::optional<std::map<QString, qint64>> &dailyCounts)
{
    const QDateTime local = now.toTimeZone(zone);
    const QDate today = local.date();
    // Qt numbers Monday 1 and Sunday 7, so a Wednesday goes back 2 days and a Sunday 6.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    std::vector<ActivityDay> days;
    for (int i = 0; i < 7; ++i) {
        const QDate date = monday.addDays(i);
        ActivityDay day;
        day.index = i;
        // The first moment of the day in this zone, which is not 00:00 where a clock change skips
        // midnight.
        day.date = date.startOfDay(zone);
        day.today = date == today;
        day.future = date > today;
        // Counts are looked up only for days that have begun; a day missing from the map keeps its
        // initial count.
        if (day.date <= now && dailyCounts) {
            const auto it = dailyCounts->find(date.toString(QStringLiteral("yyyy-MM-dd")));
            if (it != dailyCounts->end())
                day.words = it->second;
        }
        days.push_back(day);
    }
    return days;
}

QString weekRangeText(const std::vector<ActivityDay> &days, const QTimeZone &zone)
{
    if (days.empty())
        return {};
    return formatRussianDate(days.front().date, QStringLiteral("d"), zone) + QChar(0x2013)
        + formatRussianDate(days.back().date, QStringLiteral("d MMMM y 'г'."), zone);
}

qint64 weekTotal(const std::vector<ActivityDay> &days)
{
    qint64 total = 0;
    for (const auto &day : days)
        total += day.words;
    return total;
}

qint64 chartTop(qint64 largest)
{
    if (largest <= 500)
        return 500;
    // Rounds up to the next multiple of 500: 501 gives 1000, 1200 gives 1500, and 1500 stays.
    return (largest + 499) / 500 * 500;
}

std::pair<double, double> tempoYDomain(const std::vector<qint64> &rates, std::optional<qint64> lifetime)
{
    std::vector<double> values(rates.begin(), rates.end());
    if (lifetime)
        values.push_back(double(*lifetime));
    double lower = 40, upper = 120;
    if (!values.empty()) {
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        // Widens to multiples of 20 and adds one more step on either side: values from 85 to 110
        // give 60 to 140.
        lower = std::floor(*lo / 20) * 20 - 20;
        upper = std::ceil(*hi / 20) * 20 + 20;
    }
    // The floor at zero comes first, since the minimum span of 60 is measured from the final lower
    // bound. A single value of 10 gives -20 to 40 and ends as 0 to 60.
    lower = std::max(lower, 0.0);
    upper = std::max(upper, lower + 60);
    return {lower, upper};
}

QColor statisticsAccent() { return QColor(181, 98, 64); }
QColor statisticsAccentAdaptive(bool dark) { return dark ? QColor(236, 170, 138) : QColor(181, 98, 64); }

} // namespace vesko::statistics
