// Vesko as a Linux desktop installs it: `cmake --install` into a prefix gives a valid desktop
// entry and the icon's sizes, the installed binary starts, a vesko:// link opened with
// xdg-open reaches the running instance, the login entry's command line leaves only the tray,
// and without a display Vesko says so and fails.
#include "e2esupport.h"
#include "paths.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

using namespace vesko;
using namespace vesko::e2e;

namespace {

const QString kAppId = QString::fromLatin1(paths::applicationId);

struct Finished {
    int exitCode = -1;
    QString output;
};

Finished runToEnd(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                  std::chrono::milliseconds timeout = 60s)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(int(timeout.count()))) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("timed out: ") + QString::fromUtf8(process.readAll())};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll())};
}

QString desktopEntryValue(const QString &text, const QString &key)
{
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    return {};
}

/// A prefix that `cmake --install` filled from this build.
class InstalledPrefix {
public:
    bool install(QString &error)
    {
        if (!m_dir.isValid()) {
            error = QStringLiteral("no temporary folder");
            return false;
        }
        const auto run = runToEnd(QStringLiteral("cmake"),
                                  {QStringLiteral("--install"), qEnvironmentVariable("VESKO_BINARY_DIR"), QStringLiteral("--prefix"), path()},
                                  QProcessEnvironment::systemEnvironment(), 120s);
        if (run.exitCode != 0)
            error = QStringLiteral("cmake --install failed: ") + run.output;
        return run.exitCode == 0;
    }
    QString path() const { return m_dir.path() + QStringLiteral("/usr"); }
    QString entry() const { return path() + QStringLiteral("/share/applications/") + kAppId + QStringLiteral(".desktop"); }
    QString binary() const { return path() + QStringLiteral("/bin/vesko"); }

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST(Installation, APrefixGetsAValidEntryTheIconSizesAndABinaryThatStartsAndTakesLinksFromXdgOpen)
{
    InstalledPrefix prefix;
    QString error;
    ASSERT_TRUE(prefix.install(error)) << error.toStdString();

    const auto validated = runToEnd(QStringLiteral("desktop-file-validate"), {prefix.entry()}, QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString();
    const QString entry = QString::fromUtf8(test::TestEnvironment::readFile(prefix.entry()));
    EXPECT_EQ(desktopEntryValue(entry, QStringLiteral("Exec")), QStringLiteral("env QT_QPA_PLATFORM=xcb vesko %u"));
    EXPECT_EQ(desktopEntryValue(entry, QStringLiteral("Icon")), kAppId);
    EXPECT_TRUE(desktopEntryValue(entry, QStringLiteral("MimeType")).split(QLatin1Char(';')).contains(QStringLiteral("x-scheme-handler/vesko")));
    EXPECT_FALSE(desktopEntryValue(entry, QStringLiteral("StartupWMClass")).isEmpty());

    const QString icons = prefix.path() + QStringLiteral("/share/icons/hicolor/");
    EXPECT_TRUE(QFile::exists(icons + QStringLiteral("scalable/apps/") + kAppId + QStringLiteral(".svg")));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QImage image(icons + QStringLiteral("%1x%1/apps/").arg(size) + kAppId + QStringLiteral(".png"));
        EXPECT_EQ(image.size(), QSize(size, size)) << size;
    }

    // The installed binary runs on the test desktop, with the links handler of its entry.
    // Signed out, so that a sign-in link is taken without asking.
    DictationDesktop desktop;
    AppProcess installed(desktop.appEnvironment(), prefix.binary());
    ASSERT_TRUE(installed.start()) << "the installed binary did not start";
    ASSERT_TRUE(installed.waitForWindow(40s)) << installed.transcript().toStdString();
    // Its windows carry the class the entry names, so docks match them to the entry.
    const auto windows = runToEnd(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"),
                                                              QString::number(installed.processId())},
                                  QProcessEnvironment::systemEnvironment());
    const QString window = windows.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
    ASSERT_FALSE(window.isEmpty()) << windows.output.toStdString();
    const auto wmClass = runToEnd(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")},
                                  QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(wmClass.output.contains(QLatin1Char('"') + desktopEntryValue(entry, QStringLiteral("StartupWMClass")) + QLatin1Char('"')))
        << wmClass.output.toStdString();

    // xdg-open finds the entry through the data folders and hands the link over.
    QProcessEnvironment opener = desktop.appEnvironment();
    opener.insert(QStringLiteral("XDG_DATA_DIRS"), prefix.path() + QStringLiteral("/share:/usr/share"));
    opener.insert(QStringLiteral("PATH"), prefix.path() + QStringLiteral("/bin:") + opener.value(QStringLiteral("PATH")));
    opener.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    opener.remove(QStringLiteral("BROWSER"));
    const auto registered = runToEnd(QStringLiteral("xdg-mime"),
                                     {QStringLiteral("default"), kAppId + QStringLiteral(".desktop"), QStringLiteral("x-scheme-handler/vesko")}, opener);
    ASSERT_EQ(registered.exitCode, 0) << registered.output.toStdString();
    const qsizetype before = installed.lineCount();
    const auto opened = runToEnd(QStringLiteral("xdg-open"), {QStringLiteral("vesko://auth/callback?code=from-the-browser")}, opener);
    EXPECT_EQ(opened.exitCode, 0) << opened.output.toStdString();
    EXPECT_TRUE(installed.waitForLine(QRegularExpression(QStringLiteral("auth link received: /callback")), 30s, before))
        << installed.transcript().toStdString();
    EXPECT_TRUE(installed.isRunning());
    installed.stop();
}

TEST(Installation, TheLoginEntrysCommandLineLeavesOnlyTheTrayUntilVeskoIsOpened)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    desktop.setLaunchArguments({QStringLiteral("--autostart")});
    ASSERT_TRUE(desktop.launch(&error)) << error.toStdString();
    AppProcess &app = *desktop.app();
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("Recording flow initialized")), 40s)) << app.transcript().toStdString();
    // The main window would show right after the flow is set up; give it time to be mapped.
    EXPECT_FALSE(waitUntil([&] { return app.hasWindow(); }, 4s)) << "the login entry popped the main window up";

    // Starting Vesko again (the menu entry, a second launch) opens it.
    const auto second = runToEnd(AppProcess::defaultProgram(), {}, desktop.appEnvironment());
    EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_TRUE(app.waitForWindow(20s)) << app.transcript().toStdString();
}

TEST(Installation, WithoutADisplayVeskoSaysSoAndFails)
{
    for (const QString &display : {QString(), QStringLiteral(":97")}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (display.isEmpty())
            environment.remove(QStringLiteral("DISPLAY"));
        else
            environment.insert(QStringLiteral("DISPLAY"), display);
        const auto run = runToEnd(AppProcess::defaultProgram(), {}, environment, 30s);
        EXPECT_EQ(run.exitCode, 1) << display.toStdString() << ": " << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("не найден графический сеанс"))) << run.output.toStdString();
    }
}
