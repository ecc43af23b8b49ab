// Launch at login through the XDG autostart entry, and the application icon lookup through
// desktop entries.
#include "appicon.h"
#include "desktopentry.h"
#include "launchatlogin.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::shell;

namespace {

// This is a global because qInstallMessageHandler takes a plain function pointer, which cannot
// carry captures. It keeps what earlier messages left in it, so a test clears it before installing
// collect.
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // The category goes in front of the text, so a single prefix comparison checks both where a
    // message was logged and how it begins.
    g_messages.append(QString::fromLatin1(context.category) + QStringLiteral(": ") + message);
}

class LaunchAtLoginTest : public vesko::test::IsolatedTest {
protected:
    // The path lies under the config home of the test environment, which is where setEnabled is
    // expected to write.
    QString entry() const { return env.configHome() + QStringLiteral("/autostart/com.orvantelisoft.Vesko.desktop"); }
    QString formerEntry() const { return env.configHome() + QStringLiteral("/autostart/vesko.desktop"); }
};

// One object goes through the whole cycle of off, on, off and off again. Status is asked after
// each change without markStale, so a change made through setEnabled has to show despite the
// cached status.
TEST_F(LaunchAtLoginTest, RegisteringWritesAnAutostartEntryForThisExecutable)
{
    LaunchAtLogin launch(QStringLiteral("/opt/Vesko Apps/bin/vesko"));
    EXPECT_EQ(LaunchAtLogin::entryPath(), entry());
    EXPECT_EQ(launch.status(), LaunchAtLogin::Status::NotRegistered);
    EXPECT_FALSE(launch.isOn());
    launch.setEnabled(true);
    EXPECT_EQ(launch.status(), LaunchAtLogin::Status::Enabled);
    const QString text = QString::fromUtf8(vesko::test::TestEnvironment::readFile(entry()));
    // The group header has to open the file. The key checks below include the newline before and
    // after, so they match a whole line and not a part of a longer one.
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The login entry starts Vesko in the tray only.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/Vesko Apps/bin/vesko\" --autostart\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=com.orvantelisoft.Vesko\n")));
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {entry()});
    // waitForFinished also returns false when the tool could not be started, so a machine without
    // desktop-file-validate stops here instead of comparing a meaningless exit code.
    ASSERT_TRUE(validate.waitForFinished(20000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();

    launch.setEnabled(false);
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_EQ(launch.status(), LaunchAtLogin::Status::NotRegistered);
    launch.setEnabled(false); // nothing to remove is not a failure
}

TEST_F(LaunchAtLoginTest, TheEntryOfEarlierVersionsCountsAndGoesWithTheNextChange)
{
    vesko::test::TestEnvironment::writeFile(formerEntry(), "[Desktop Entry]\nType=Application\nExec=vesko\n");
    LaunchAtLogin launch(QStringLiteral("/usr/bin/vesko"));
    EXPECT_EQ(launch.status(), LaunchAtLogin::Status::Enabled);
    launch.setEnabled(true);
    EXPECT_TRUE(QFile::exists(entry()));
    EXPECT_FALSE(QFile::exists(formerEntry())) << "two entries would start Vesko twice";
    // The former entry is put back so that switching off is tried with both files present; the
    // enabling above had already removed it.
    vesko::test::TestEnvironment::writeFile(formerEntry(), "[Desktop Entry]\nType=Application\nExec=vesko\n");
    launch.setEnabled(false);
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_FALSE(QFile::exists(formerEntry()));
    EXPECT_EQ(launch.status(), LaunchAtLogin::Status::NotRegistered);
}

TEST_F(LaunchAtLoginTest, StatusIsCachedUntilTheAppBecomesActive)
{
    LaunchAtLogin launch(QStringLiteral("/usr/bin/vesko"));
    launch.status();
    launch.status();
    // Two status calls cost one read of the disk, so the second was answered from the cache.
    EXPECT_EQ(launch.diskReads(), 1);
    // The user enabled it elsewhere, then came back to Vesko.
    vesko::test::TestEnvironment::writeFile(entry(), "[Desktop Entry]\nType=Application\nExec=vesko\n");
    // The file is there by now, but the cached answer stands until markStale is called.
    EXPECT_EQ(launch.status(), LaunchAtLogin::Status::NotRegistered);
    launch.markStale();
    EXPECT_EQ(launch.status(), LaunchAtLogin::Status::Enabled);
    EXPECT_EQ(launch.diskReads(), 2);

    // Each text is an entry file that exists and must still count as switched off: hidden, hidden
    // with spaces around the equals sign, disabled by the GNOME key, and without the group header.
    const char *const off[] = {
        "[Desktop Entry]\nType=Application\nExec=vesko\nHidden=true\n",
        "[Desktop Entry]\nType=Application\nExec=vesko\nHidden = true\n",
        "[Desktop Entry]\nExec=vesko\nX-GNOME-Autostart-enabled=false\n",
        "Exec=vesko\n", // no entry group
    };
    for (const char *text : off) {
        vesko::test::TestEnvironment::writeFile(entry(), text);
        // Without this call every round would get the status cached in an earlier one, and the
        // loop would pass without reading the new text.
        launch.markStale();
        EXPECT_EQ(launch.status(), LaunchAtLogin::Status::NotRegistered) << text;
    }
    vesko::test::TestEnvironment::writeFile(entry(), "[Other]\nHidden=true\n[Desktop Entry]\nExec=vesko\n");
    launch.markStale();
    EXPECT_EQ(launch.status(), LaunchAtLogin::Status::Enabled); // another group's keys do not count
}

TEST_F(LaunchAtLoginTest, AFailedChangeIsLoggedAndTheStatusShowsTheDisk)
{
    // The autostart folder cannot be created: a file is in its place.
    QDir().mkpath(env.configHome());
    // With a regular file named autostart in the way, no folder of that name can be made, so the
    // write inside setEnabled has to fail.
    vesko::test::TestEnvironment::writeFile(env.configHome() + QStringLiteral("/autostart"), "not a folder");
    LaunchAtLogin launch(QStringLiteral("/usr/bin/vesko"));
    g_messages.clear();
    auto previous = qInstallMessageHandler(collect);
    launch.setEnabled(true);
    // The handler is process-wide. It is restored before the first ASSERT, which returns from the
    // test on failure and would otherwise leave collect installed for later tests.
    qInstallMessageHandler(previous);
    // Exactly one message is expected, and the check also guards the index 0 used next.
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_TRUE(g_messages[0].startsWith(QStringLiteral("com.orvantelisoft.vesko.mac.LaunchAtLogin: Launch at login register failed: ")))
        << g_messages[0].toStdString();
    EXPECT_EQ(launch.status(), LaunchAtLogin::Status::NotRegistered);
}

TEST_F(LaunchAtLoginTest, TheWrittenExecLineIsQuotedAsTheFormatAsksAndValidates)
{
    struct Case {
        QString executable;
        QString line; // as it stands in the file
    };
    // Escaping happens twice. In the quoted argument $ becomes \$, and the file format then
    // doubles the backslash, so the file holds \\$x. A backslash in the path becomes two and then
    // four. A percent sign is doubled, because a single one would start a field code. The C++
    // literals double each backslash once more.
    const Case cases[] = {
        {QStringLiteral("/usr/bin/vesko"), QStringLiteral("Exec=\"/usr/bin/vesko\" --autostart")},
        {QStringLiteral("/a b/100%/$x"), QStringLiteral("Exec=\"/a b/100%%/\\\\$x\" --autostart")},
        {QStringLiteral("/q\"t/`c`\\d"), QStringLiteral("Exec=\"/q\\\\\"t/\\\\`c\\\\`\\\\\\\\d\" --autostart")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.executable.toStdString());
        LaunchAtLogin launch(c.executable);
        launch.setEnabled(true);
        const QString text = QString::fromUtf8(vesko::test::TestEnvironment::readFile(entry()));
        // Splitting into lines makes the comparison cover the whole Exec line, so extra text
        // before or after it fails the test.
        EXPECT_TRUE(text.split(u'\n').contains(c.line)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\nComment=Voice dictation\nComment[ru]=Голосовой ввод\n"))) << text.toStdString();
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {entry()});
        ASSERT_TRUE(validate.waitForFinished(20000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    }
}

class AppIconTest : public vesko::test::IsolatedTest {
protected:
    // Points the system data folders into the test root, so that applications installed on the
    // machine cannot be found. A real 16 by 16 PNG is saved because the tests check that the
    // loaded icon is not null.
    void SetUp() override
    {
        system = env.root() + QStringLiteral("/system");
        qputenv("XDG_DATA_DIRS", system.toUtf8());
        QDir().mkpath(env.dataHome() + QStringLiteral("/applications"));
        QDir().mkpath(system + QStringLiteral("/applications"));
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        iconFile = env.root() + QStringLiteral("/telegram.png");
        image.save(iconFile);
    }
    // Removes the variable so that later tests in this process do not look in this test's folder.
    void TearDown() override { qunsetenv("XDG_DATA_DIRS"); }
    // Writes a minimal entry whose file name is the id plus ".desktop". The tests pass the
    // absolute path of the PNG as the icon, so no icon theme is needed.
    void install(const QString &dir, const QString &id, const QString &icon)
    {
        vesko::test::TestEnvironment::writeFile(dir + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"),
                                                QStringLiteral("[Desktop Entry]\nType=Application\nName=App\nIcon=%1\n").arg(icon).toUtf8());
    }
    QString system;
    QString iconFile;
};

TEST_F(AppIconTest, FoundAndMissingAnswersAreRemembered)
{
    AppIconCache cache;
    EXPECT_FALSE(cache.icon(QStringLiteral("org.telegram.desktop")));
    EXPECT_EQ(cache.lookups(), 1);
    install(system, QStringLiteral("org.telegram.desktop"), iconFile);
    EXPECT_FALSE(cache.icon(QStringLiteral("org.telegram.desktop"))); // installed later: still missing
    // The count stays at 1, so the missing answer itself was remembered and the folders were not
    // searched again.
    EXPECT_EQ(cache.lookups(), 1);

    install(env.dataHome(), QStringLiteral("org.kde.kate"), iconFile);
    const auto icon = cache.icon(QStringLiteral("org.kde.kate"));
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->isNull());
    QFile::remove(env.dataHome() + QStringLiteral("/applications/org.kde.kate.desktop"));
    EXPECT_TRUE(cache.icon(QStringLiteral("org.kde.kate"))); // removed later: still cached
    EXPECT_EQ(cache.lookups(), 2);

    // Letter case matters.
    EXPECT_FALSE(cache.icon(QStringLiteral("org.KDE.kate")));
    // The other spelling costs a third lookup, so it did not share the cached answer of
    // org.kde.kate.
    EXPECT_EQ(cache.lookups(), 3);
}

TEST_F(AppIconTest, IdentitiesThatCouldLeaveTheFolderAreRefused)
{
    install(env.dataHome(), QStringLiteral("x"), iconFile);
    // This file lies one level above the applications folder. Taken as a path, "../secret" would
    // reach it, and so would "a/../../secret" once normalised, so an empty result means the id was
    // refused.
    vesko::test::TestEnvironment::writeFile(env.dataHome() + QStringLiteral("/secret.desktop"), "[Desktop Entry]\nIcon=/x\n");
    for (const QString &id : {QStringLiteral("../secret"), QStringLiteral("a/../../secret"), QStringLiteral(""), QStringLiteral(".hidden")})
        EXPECT_FALSE(vesko::findDesktopEntry(id)) << id.toStdString();
    // A plain id is found in the same folder, which shows that the refusals above do not come from
    // a broken setup.
    EXPECT_TRUE(vesko::findDesktopEntry(QStringLiteral("x")));
}

} // namespace
