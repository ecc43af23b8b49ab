/*
 * Builds the Russian count phrases from a grouped number and the word form chosen by
 * russianPlural(), and the trash countdown from the distance between two times.
 */
#include "formatting.h"

#include <cmath>

namespace vesko {

const QLocale &russianLocale()
{
    static const QLocale locale(QLocale::Russian, QLocale::Russia);
    return locale;
}

QString groupedRussianNumber(qint64 n)
{
    // The Russian locale groups by three with a no-break space (U+00A0), from four digits on.
    return russianLocale().toString(n);
}

QString russianPlural(qint64 n, const QString &one, const QString &few, const QString &many)
{
    // Negated in unsigned arithmetic, because the smallest qint64 has no positive counterpart.
    const quint64 m = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    const quint64 lastTwo = m % 100, last = m % 10;
    // Tested before the last digit: 112 ends in 2 but takes "many", while 22 goes on to "few".
    if (lastTwo >= 11 && lastTwo <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}

QString daysCountText(qint64 n)
{
    return groupedRussianNumber(n) + u' '
        + russianPlural(n, QStringLiteral("день"), QStringLiteral("дня"), QStringLiteral("дней"));
}

QString wordsCountText(qint64 n)
{
    return groupedRussianNumber(n) + u' '
        + russianPlural(n, QStringLiteral("слово"), QStringLiteral("слова"), QStringLiteral("слов"));
}

QString trashCountdownText(const QDateTime &deadline, const QDateTime &now)
{
    const double r = deadline.isValid() && now.isValid() ? now.msecsTo(deadline) / 1000.0 : std::nan("");
    // An invalid date gives NaN, which fails the comparison and so lands here too; 90000 s passes
    // and rounds up to 2 days.
    if (!(r > 86400.0))
        return QStringLiteral("Удалится сегодня");
    const double days = std::ceil(r / 86400.0);
    return QStringLiteral("Удалится через ") + QString::number(qint64(days)) + QStringLiteral(" дн.");
}

} // namespace vesko
