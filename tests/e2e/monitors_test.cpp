// Two monitors side by side on the test desktop's screen (its X server given two RandR
// monitors): the recording capsule and the panel after the dictation show on the monitor of the
// field the dictation goes to, on the right one as on the left.
#include "e2esupport.h"

#include <QProcess>
#include <QRect>

#include <gtest/gtest.h>

#include <iostream>

using namespace vesko;
using namespace vesko::e2e;

namespace {

/// The screen made two monitors of 800 x 1000 side by side; false when the X server refused.
bool twoMonitors()
{
    const auto run = [](const QStringList &arguments) { return QProcess::execute(QStringLiteral("xrandr"), arguments) == 0; };
    return run({QStringLiteral("--setmonitor"), QStringLiteral("left"), QStringLiteral("800/211x1000/264+0+0"),
                QStringLiteral("screen")})
        && run({QStringLiteral("--setmonitor"), QStringLiteral("right"), QStringLiteral("800/211x1000/264+800+0"),
                QStringLiteral("none")});
}

/// Moves the field's window ("fixture") so that its top-left corner is at `x`, `y`.
bool moveFieldWindow(int x, int y)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                             QStringLiteral("^fixture$")});
    search.waitForFinished(5000);
    const QString window = QString::fromLatin1(search.readAllStandardOutput().split('\n').value(0).trimmed());
    return !window.isEmpty()
        && QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                                                         QString::number(x), QString::number(y)}) == 0;
}

} // namespace

TEST(TwoMonitors, TheCapsuleAndThePanelShowOnTheMonitorOfTheField)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop";
    ASSERT_TRUE(twoMonitors()) << "xrandr did not make two monitors";
    ReadyDesktop run;
    QString error;
    ASSERT_TRUE(run.open(error)) << error.toStdString();
    DictationDesktop &desktop = *run.desktop;
    TextFieldWindow &field = *run.field;
    const qint64 vesko = desktop.app()->processId();
    const QString said = QStringLiteral("Ёжик всё ещё здесь.");
    desktop.service().setTranscript(said, said.toLower());

    struct Side {
        const char *name;
        int windowX;
        QRect monitor;
    };
    const Side sides[] = {
        {"the right monitor", 1000, QRect(800, 0, 800, 1000)},
        {"the left monitor", 100, QRect(0, 0, 800, 1000)},
    };
    QString expected;
    for (const Side &side : sides) {
        SCOPED_TRACE(side.name);
        ASSERT_TRUE(moveFieldWindow(side.windowX, 200));
        std::optional<QRect> capsule;
        PlaceLog looks;
        QString unseen;
        desktop.duringRecording = [&] {
            waitUntil([&] { return (capsule = looks([&] { return overlayExtents(vesko, QStringLiteral("Отменить диктовку")); })).has_value(); }, 8s);
            if (!capsule)
                unseen = describeAccessibleNamed(vesko, QStringLiteral("Отменить диктовку"));
        };
        // The one-line field keeps no space after the first: the second starts a sentence of its own.
        expected = expected.isEmpty() ? QStringLiteral("Ёжик всё ещё здесь") : QStringLiteral("Ёжик всё ещё здесь. Ёжик всё ещё здесь");
        const auto dictation = desktop.dictate(field, speechWav(), expected);
        desktop.duringRecording = nullptr;
        ASSERT_TRUE(dictation.delivered) << dictation.failure.toStdString();
        std::cout << "[" << side.name << "] the capsule: " << looks.text() << "\n";
        ASSERT_TRUE(capsule) << "no recording capsule: " << unseen.toStdString() << "\n"
                             << desktop.app()->transcript(80).toStdString();
        EXPECT_TRUE(side.monitor.contains(capsule->center()))
            << "the capsule at " << capsule->x() << "," << capsule->y();
        std::optional<QRect> panel;
        EXPECT_TRUE(waitUntil([&] { return (panel = overlayExtents(vesko, QStringLiteral("Вставлено · 4 слова"))).has_value(); }, 15s))
            << accessibleTexts(vesko).join(u'|').toStdString();
        if (panel) {
            EXPECT_TRUE(side.monitor.contains(panel->center())) << "the panel at " << panel->x() << "," << panel->y();
            // At the bottom of that monitor, in its middle.
            EXPECT_GT(panel->y(), 800);
            EXPECT_LT(std::abs(panel->center().x() - side.monitor.center().x()), 260);
        }
        desktop.app()->saveScreenshot(QStringLiteral("e2e-two-monitors-") + QString::fromLatin1(side.name).replace(u' ', u'-'));
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                     qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots/e2e-two-monitors-")
                                                         + QString::fromLatin1(side.name).replace(u' ', u'-') + QStringLiteral("-screen.png")});
    }
}
