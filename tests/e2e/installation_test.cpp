// Vesko as a Linux desktop installs it: `cmake --install` into a prefix gives a valid desktop
// entry and the icon's sizes, the installed binary starts (without FFmpeg, whose module is
// installed beside it), a vesko:// link opened with xdg-open reaches the running instance, the
// package's licence, copyright notice, AppStream metainfo and man pages (English and Russian)
// are installed and valid, the entry scripts/run writes for a checkout under a path with spaces
// and quotes takes links from every opener of Debian 12 (the generic xdg-open, GLib's, KDE's),
// the login entry's command line leaves only the tray, and without a display Vesko says so and
// fails.
#include "e2esupport.h"
#include "paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <csignal>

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

/// The libraries of FFmpeg (and the media module that brings them) mapped into process `pid`.
QStringList ffmpegLibraries(qint64 pid)
{
    QStringList found;
    const QString maps = QString::fromUtf8(test::TestEnvironment::readFile(QStringLiteral("/proc/%1/maps").arg(pid)));
    for (const QString &line : maps.split(QLatin1Char('\n'))) {
        const QString file = line.section(QLatin1Char('/'), -1);
        if ((file.startsWith(QLatin1String("libav")) || file.startsWith(QLatin1String("libsw"))
             || file.startsWith(QLatin1String("libvesko-media"))) && !found.contains(file))
            found << file;
    }
    return found;
}

QString desktopEntryValue(const QString &text, const QString &key)
{
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    return {};
}

/// The processes other than `except` that run `binary` (through any link to it).
QList<qint64> instancesOf(const QString &binary, qint64 except)
{
    const QString target = QFileInfo(binary).canonicalFilePath();
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && pid != except && QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).canonicalFilePath() == target)
            found << pid;
    }
    return found;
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
    EXPECT_EQ(desktopEntryValue(entry, QStringLiteral("Exec")), QStringLiteral("vesko %u"));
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
    // FFmpeg stays out until a file needs it; its module is installed where the binary looks.
    EXPECT_EQ(ffmpegLibraries(installed.processId()), QStringList());
    QStringList modules;
    for (QDirIterator it(prefix.path() + QStringLiteral("/lib"), {QStringLiteral("libvesko-media.so")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        modules << it.next();
    ASSERT_EQ(modules.size(), 1) << modules.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(modules[0].endsWith(QStringLiteral("/vesko/libvesko-media.so"))) << modules[0].toStdString();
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

TEST(Installation, APrefixGetsTheLicenceTheCopyrightTheMetainfoAndTheManPage)
{
    InstalledPrefix prefix;
    QString error;
    ASSERT_TRUE(prefix.install(error)) << error.toStdString();
    const QString share = prefix.path() + QStringLiteral("/share/");

    const QString licence = share + QStringLiteral("doc/vesko/LICENSE");
    const QString copyright = share + QStringLiteral("doc/vesko/copyright");
    EXPECT_TRUE(QString::fromUtf8(test::TestEnvironment::readFile(licence)).contains(QStringLiteral("Copyright"))) << licence.toStdString();
    const QString notice = QString::fromUtf8(test::TestEnvironment::readFile(copyright));
    EXPECT_TRUE(notice.startsWith(QStringLiteral("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")))
        << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("\nFiles: *\nCopyright: "))) << notice.toStdString();

    // The metainfo names the desktop entry it belongs to and passes the validator (offline: the
    // test desktop reaches no web site).
    const QString metainfo = share + QStringLiteral("metainfo/") + kAppId + QStringLiteral(".metainfo.xml");
    const QString component = QString::fromUtf8(test::TestEnvironment::readFile(metainfo));
    EXPECT_TRUE(component.contains(QStringLiteral("<id>") + kAppId + QStringLiteral("</id>"))) << component.toStdString();
    EXPECT_TRUE(component.contains(QStringLiteral("<launchable type=\"desktop-id\">") + kAppId + QStringLiteral(".desktop</launchable>")));
    const auto validated = runToEnd(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo},
                                    QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString();

    // The man pages, English in man1 and Russian in ru/man1, render without a warning and
    // explain the "[текст]" of --help.
    QProcessEnvironment reader = QProcessEnvironment::systemEnvironment();
    reader.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    reader.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
    reader.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QString());
    reader.remove(QStringLiteral("MANPAGER"));
    reader.insert(QStringLiteral("PAGER"), QStringLiteral("cat"));
    const struct {
        QString page;
        QStringList expected;
    } pages[] = {
        {QStringLiteral("man/man1/vesko.1"),
         {QStringLiteral("vesko - dictate into any text field"), QStringLiteral("--add-to-dictionary [text]"),
          QStringLiteral("“[текст]” of vesko --help"), QStringLiteral("--dictation"), QStringLiteral("vesko://")}},
        {QStringLiteral("man/ru/man1/vesko.1"),
         {QStringLiteral("vesko - диктовка в любое поле ввода"), QStringLiteral("--add-to-dictionary [текст]"),
          QStringLiteral("«[текст]» из vesko --help"), QStringLiteral("--dictation"), QStringLiteral("vesko://")}},
    };
    for (const auto &[page, expected] : pages) {
        const auto rendered = runToEnd(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-l"), share + page}, reader);
        EXPECT_EQ(rendered.exitCode, 0) << page.toStdString() << ": " << rendered.output.toStdString();
        EXPECT_FALSE(rendered.output.contains(QStringLiteral("warning"))) << rendered.output.toStdString();
        const QString text = QString(rendered.output).remove(QRegularExpression(QStringLiteral(".\b")));
        for (const QString &line : expected)
            EXPECT_TRUE(text.contains(line)) << page.toStdString() << ": " << line.toStdString() << "\n" << text.toStdString();
    }
    // It is the help's own word.
    const auto help = runToEnd(prefix.binary(), {QStringLiteral("--help")}, QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(help.output.contains(QStringLiteral("[текст]"))) << help.output.toStdString();
}

TEST(Installation, TheEntryOfACheckoutUnderAPathWithSpacesAndQuotesStartsItAndTakesLinks)
{
    InstalledPrefix prefix;
    QString error;
    ASSERT_TRUE(prefix.install(error)) << error.toStdString();
    // A checkout's build, as scripts/run finds it, under a folder whose name needs quoting.
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString checkout = base.path() + QStringLiteral("/Мои проекты/vesko \"main\" $HOME `id` \\ & 'q'");
    const QString build = checkout + QStringLiteral("/build-release/src/app");
    ASSERT_TRUE(QDir().mkpath(build));
    const QString binary = build + QStringLiteral("/vesko");
    ASSERT_TRUE(QFile::link(prefix.binary(), binary));
    const QString applications = base.path() + QStringLiteral("/share/applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    const QString entry = applications + u'/' + kAppId + QStringLiteral(".desktop");
    const auto written = runToEnd(qEnvironmentVariable("VESKO_SOURCE_DIR") + QStringLiteral("/scripts/install-desktop-entry"),
                                  {prefix.entry(), binary, entry}, QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(written.exitCode, 0) << written.output.toStdString();
    const auto validated = runToEnd(QStringLiteral("desktop-file-validate"), {entry}, QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString();

    // The entry names the program by a path that needs no quoting: a link to the checkout's
    // build beside the entries' folder.
    const QString exec = desktopEntryValue(QString::fromUtf8(test::TestEnvironment::readFile(entry)), QStringLiteral("Exec"));
    const QString program = base.path() + QStringLiteral("/share/vesko-checkout/vesko");
    EXPECT_EQ(exec.toStdString(), (program + QStringLiteral(" %u")).toStdString());
    EXPECT_EQ(QFileInfo(program).symLinkTarget().toStdString(), QFileInfo(binary).absoluteFilePath().toStdString());

    // Started from the checkout, Vesko runs; a vesko:// link that each opener of Debian 12
    // opens through the entry then reaches it: xdg-open's generic opener (outside GNOME, KDE
    // and XFCE, it splits Exec on blanks), GLib's and KDE's two.
    DictationDesktop desktop;
    QProcessEnvironment launcher = desktop.appEnvironment();
    launcher.insert(QStringLiteral("XDG_DATA_DIRS"), base.path() + QStringLiteral("/share:/usr/share"));
    launcher.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    launcher.remove(QStringLiteral("BROWSER"));
    AppProcess running(desktop.appEnvironment(), binary);
    ASSERT_TRUE(running.start()) << "Vesko did not start from the checkout's path";
    ASSERT_TRUE(running.waitForWindow(40s)) << running.transcript().toStdString();
    const auto registered = runToEnd(QStringLiteral("xdg-mime"),
                                     {QStringLiteral("default"), kAppId + QStringLiteral(".desktop"), QStringLiteral("x-scheme-handler/vesko")}, launcher);
    ASSERT_EQ(registered.exitCode, 0) << registered.output.toStdString();
    const qint64 pid = running.processId();
    const QString link = QStringLiteral("vesko://auth/callback?code=from-the-entry");
    const struct {
        QString program;
        QStringList arguments;
    } openers[] = {
        {QStringLiteral("xdg-open"), {link}},
        {QStringLiteral("gio"), {QStringLiteral("open"), link}},
        {QStringLiteral("kde-open5"), {link}},
        {QStringLiteral("kioclient5"), {QStringLiteral("exec"), link}},
    };
    for (const auto &[opener, arguments] : openers) {
        const qsizetype before = running.lineCount();
        const auto opened = runToEnd(opener, arguments, launcher);
        EXPECT_EQ(opened.exitCode, 0) << opener.toStdString() << ": " << opened.output.toStdString();
        EXPECT_TRUE(running.waitForLine(QRegularExpression(QStringLiteral("auth link received: /callback")), 30s, before))
            << opener.toStdString() << ": " << running.transcript().toStdString();
        // The start the opener made handed the link over and ended.
        EXPECT_TRUE(waitUntil([&] { return instancesOf(binary, pid).isEmpty(); }, 30s)) << opener.toStdString();
    }
    // The menu's launch of the entry (no link) reaches the same instance, which stays alone.
    // gio returns once it has forked: the start is known to have run when the instance hears it.
    const qsizetype beforeLaunch = running.lineCount();
    const auto launched = runToEnd(QStringLiteral("gio"), {QStringLiteral("launch"), entry}, launcher);
    EXPECT_EQ(launched.exitCode, 0) << launched.output.toStdString();
    EXPECT_TRUE(running.waitForLine(QRegularExpression(QStringLiteral("activated by another launch")), 30s, beforeLaunch))
        << running.transcript().toStdString();
    EXPECT_TRUE(waitUntil([&] { return instancesOf(binary, pid).isEmpty(); }, 30s));
    EXPECT_TRUE(running.isRunning());
    running.stop();
    // A start that stayed (it found no instance to hand over to) goes with the test.
    for (const qint64 left : instancesOf(binary, pid)) {
        ADD_FAILURE() << "a second Vesko stayed: " << left;
        ::kill(pid_t(left), SIGTERM);
    }
}

TEST(Installation, VeskoStartsWithoutFFmpeg)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    ASSERT_TRUE(desktop.launch(&error)) << error.toStdString();
    AppProcess &app = *desktop.app();
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("Recording flow initialized")), 40s)) << app.transcript().toStdString();
    ASSERT_TRUE(app.waitForWindow(40s)) << app.transcript().toStdString();
    // Up and showing its window, with none of FFmpeg's libraries in its memory.
    EXPECT_EQ(ffmpegLibraries(app.processId()), QStringList());
    // Nor are they among the libraries the binary needs.
    const auto needed = runToEnd(QStringLiteral("objdump"), {QStringLiteral("-p"), AppProcess::defaultProgram()},
                                 QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(needed.exitCode, 0) << needed.output.toStdString();
    EXPECT_FALSE(needed.output.contains(QStringLiteral("NEEDED               libav"))) << needed.output.toStdString();
    EXPECT_TRUE(needed.output.contains(QStringLiteral("NEEDED               libQt6Core"))) << needed.output.toStdString();
}

TEST(Installation, WithoutItsMediaModuleAnImportEndsWithTheNoticeThatTheFileCannotBeRead)
{
    // The package vesko without vesko-media: the prefix less the module.
    InstalledPrefix prefix;
    QString error;
    ASSERT_TRUE(prefix.install(error)) << error.toStdString();
    for (QDirIterator it(prefix.path() + QStringLiteral("/lib"), {QStringLiteral("libvesko-media.so")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        ASSERT_TRUE(QFile::remove(it.next()));
    const QByteArray chosen = qgetenv("VESKO_E2E_APP");
    qputenv("VESKO_E2E_APP", QFile::encodeName(prefix.binary()));
    struct Restore {
        QByteArray chosen;
        ~Restore() { chosen.isEmpty() ? qunsetenv("VESKO_E2E_APP") : qputenv("VESKO_E2E_APP", chosen); }
    } restore{chosen};

    DictationDesktop desktop;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    ASSERT_TRUE(installRandomLocalModel(desktop.recognitionRoot(), &error)) << error.toStdString();
    ASSERT_TRUE(desktop.launch(&error)) << error.toStdString();
    AppProcess &app = *desktop.app();
    ASSERT_TRUE(app.waitForWindow(40s)) << app.transcript().toStdString();
    const qint64 pid = app.processId();

    // A WAV in the home folder, where the import's dialog opens.
    const QString wav = desktop.root() + QStringLiteral("/home/tone.wav");
    const auto made = runToEnd(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                                       QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                                                       QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("440")},
                               QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();

    ASSERT_TRUE(waitUntil([&] { return clickLeftmost(pid, QStringLiteral("Разговоры")); }, 10s)) << accessibleTexts(pid).join(u'|').toStdString();
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Открыть файл…")); }, 20s))
        << accessibleTexts(pid).join(u'|').toStdString();
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Выбрать файл…")); }, 10s))
        << accessibleTexts(pid).join(u'|').toStdString();
    ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, QStringLiteral("Фильтр")).has_value(); }, 20s)) << "no file dialog";
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("tone.wav")); }, 20s)) << accessibleTexts(pid).join(u'|').toStdString();
    ASSERT_TRUE(waitUntil([&] { return clickDialogButton(pid, QStringLiteral("Открыть"), QStringLiteral("Фильтр")); }, 20s))
        << accessibleTexts(pid).join(u'|').toStdString();

    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Не удалось прочитать файл")); }, 30s))
        << accessibleTexts(pid).join(u'|').toStdString() << "\n" << app.transcript().toStdString();
    EXPECT_TRUE(accessibleTextsContain(pid, QStringLiteral("Не получилось открыть файл")));
    app.saveScreenshot(QStringLiteral("installation-import-without-media"));
    // Nothing of FFmpeg was loaded, and Vesko goes on.
    EXPECT_EQ(ffmpegLibraries(pid), QStringList());
    EXPECT_TRUE(app.isRunning());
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
        // A wrong option is named, not taken for a missing display.
        const auto wrong = runToEnd(AppProcess::defaultProgram(), {QStringLiteral("--bogus")}, environment, 30s);
        EXPECT_EQ(wrong.exitCode, 1) << wrong.output.toStdString();
        EXPECT_TRUE(wrong.output.contains(QStringLiteral("«bogus»"))) << wrong.output.toStdString();
        EXPECT_FALSE(wrong.output.contains(QStringLiteral("графический сеанс"))) << wrong.output.toStdString();
    }
    // With a display Qt takes its own arguments out first: a session manager's restart of
    // Vesko ("-session <id>") reads as the options around it.
    const auto restored = runToEnd(AppProcess::defaultProgram(), {QStringLiteral("-session"), QStringLiteral("10ab"), QStringLiteral("--version")},
                                   QProcessEnvironment::systemEnvironment(), 30s);
    EXPECT_EQ(restored.exitCode, 0) << restored.output.toStdString();
    EXPECT_TRUE(restored.output.startsWith(QStringLiteral("Vesko "))) << restored.output.toStdString();
}
