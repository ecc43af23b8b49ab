#pragma once
// @brief Small helpers the parts of the conversations model share: background tasks nobody
// awaits, the diagnostic category and the text of a double.

#include <QCoroTask>
#include <QLocale>
#include <QString>

#include <utility>

namespace vesko::enginetasks {

/// Starts a coroutine nobody awaits; the frame keeps its arguments alive.
template<typename F>
void spawn(F work)
{
    [](F work) -> QCoro::Task<> { co_await work(); }(std::move(work));
}

inline QString category() { return QStringLiteral("Conversations"); }

/// The shortest text that reads back as the same double, in plain digits between 1e-4 and
/// 1e16 (an epoch time as "1717000000.25"); a whole number keeps ".0".
inline QString decimalText(double value)
{
    const double magnitude = value < 0 ? -value : value;
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    QString text = QString::number(value, plain ? 'f' : 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n'))
        && !text.contains(QLatin1Char('i')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace vesko::enginetasks
