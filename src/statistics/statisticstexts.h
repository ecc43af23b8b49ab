#pragma once
// @brief The rules and texts of the statistics page: the streak's word and flame, milestones,
// durations, the count-up's rounding, the week of the activity chart and its scale, the tempo
// chart's scale and pick, and Russian dates through ICU.
//
//   streakSubline(22)                 // "дня подряд"
//   savedTimeText(3900)               // "1 ч 5 мин"
//   chartTop(1234)                    // 1500
//   formatRussianDate(day, "d MMMM", QTimeZone::utc())  // "3 марта"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace vesko {
class TypedSettings;
}

namespace vesko::statistics {

/// `date` in `zone`, formatted with an ICU pattern in the ru_RU locale.
QString formatRussianDate(const QDateTime &date, const QString &pattern, const QTimeZone &zone);

/// "день подряд", "дня подряд", "дней подряд"; the remainders keep the streak's sign, so a
/// negative streak takes "дней".
QString streakSubline(qint64 streak);
/// "7 дней подряд!"
QString celebrationText(int milestone);

/// The look of the streak flame for a number of days.
struct FlameLevel {
    int level = 0;
    QString symbol;   ///< "flame" or "flame.fill"
    int symbolSize = 17;
    double fillOpacity = 1; ///< of the terracotta (levels 1 to 3)
    bool gradient = false;  ///< levels 4 and 5
    bool glows = false;     ///< level 5 (or a celebration)
    /// Opacity of the terracotta behind the flame; 0 at level 0 (neutral background).
    double backgroundOpacity(bool celebrating) const;
};
FlameLevel flameLevel(qint64 days);

/// The largest of 100, 30 and 7 that the streak reaches; none below 7.
std::optional<int> milestoneFor(qint64 streak);
QString milestonesKey(const QString &userID);
/// The celebrated milestones of a user; a value of the wrong form counts as none.
std::vector<int> storedMilestones(const TypedSettings &defaults, const QString &userID);
/// The milestone to celebrate now, recorded with every smaller one; none when the streak
/// reaches none or it was celebrated before.
std::optional<int> claimMilestone(TypedSettings &defaults, const QString &userID, qint64 streak);

/// Hours and minutes, short units, zero units left out: "1 ч 5 мин"; "0 мин" for nothing.
QString savedTimeText(qint64 seconds);
/// Hours, minutes and seconds, short units, zero units left out: "1 ч", "59 с".
QString audioDurationText(qint64 seconds);
/// "1500 дн." (no grouping).
QString longestStreakText(qint64 days);

/// What a count-up shows for an animated figure: rounded half away from zero; 0 for a value
/// that is not finite or lies outside the 64-bit range.
qint64 countUpFigure(double value);

/// One day of the weekly activity chart.
struct ActivityDay {
    int index = 0;      ///< 0 Monday .. 6 Sunday
    QDateTime date;     ///< local midnight
    qint64 words = 0;   ///< 0 for a day that has not begun
    bool today = false;
    bool future = false; ///< later than the start of today: no mark
    bool operator==(const ActivityDay &) const = default;
};
/// The days of the ISO week containing `now` in `zone`, Monday first.
std::vector<ActivityDay> weekDays(const QDateTime &now, const QTimeZone &zone,
                                  const std::optional<std::map<QString, qint64>> &dailyCounts);
/// "8–14 декабря 2025 г."; empty for no days.
QString weekRangeText(const std::vector<ActivityDay> &days, const QTimeZone &zone);
qint64 weekTotal(const std::vector<ActivityDay> &days);
/// The top of the word scale: the largest count rounded up to 500, at least 500.
qint64 chartTop(qint64 largest);

/// The tempo chart's y scale from the visible rates and the lifetime average.
std::pair<double, double> tempoYDomain(const std::vector<qint64> &rates, std::optional<qint64> lifetime);

/// The deep terracotta of the statistics pages (the celebration badge), and its variant that
/// lightens in the dark scheme (today's labels in the weekly chart). Every other colour is the
/// UI kit's.
QColor statisticsAccent();
QColor statisticsAccentAdaptive(bool dark);

} // namespace vesko::statistics
