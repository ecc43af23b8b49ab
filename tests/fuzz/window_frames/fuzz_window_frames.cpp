// The main window's saved frame, as a settings file may hold any text under
// "NSWindow Frame <name>": the first line is the stored text, each further line one screen's
// available geometry ("x y width height"), the last screen the primary one.
#include "fuzzentry.h"

#include <shell/windowframe.h>

#include <QStringList>

#include <cstdlib>

namespace vesko::fuzz {

int windowFrames(const QByteArray &input)
{
    const QStringList lines = QString::fromUtf8(input).split(QLatin1Char('\n'));
    QList<QRect> screens;
    for (qsizetype i = 1; i < lines.size() && screens.size() < 4; ++i) {
        const QStringList n = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (n.size() != 4)
            continue;
        // Screens as a desktop reports them: on the virtual desktop, of a sane size.
        const QRect screen(n[0].toInt() % 20000, n[1].toInt() % 20000, 1 + std::abs(n[2].toInt() % 10000),
                           1 + std::abs(n[3].toInt() % 10000));
        screens.append(screen);
    }
    const std::optional<QString> saved = lines.isEmpty() || input.isEmpty() ? std::nullopt : std::optional<QString>(lines[0]);
    const shell::WindowFrameDecision d = shell::decideMainWindowFrame(saved, screens, int(screens.size()) - 1);
    if (d.frame) {
        if (d.frame->width() <= 0 || d.frame->height() <= 0 || d.removeSaved)
            std::abort();
        // A restored frame lies on one of the screens (a pixel of rounding aside).
        bool onAScreen = false;
        for (const QRect &screen : screens)
            onAScreen = onAScreen || screen.adjusted(-1, -1, 1, 1).contains(*d.frame);
        if (!onAScreen)
            std::abort();
        return 0;
    }
    if (!d.removeSaved || d.fallbackSize.width() < shell::kMainWindowMinWidth || d.fallbackSize.width() > 1220
        || d.fallbackSize.height() < shell::kMainWindowMinHeight || d.fallbackSize.height() > 800)
        std::abort();
    if (d.fallbackScreen.has_value() == screens.isEmpty())
        std::abort();
    return 0;
}

} // namespace vesko::fuzz
