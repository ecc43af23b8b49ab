/*
 * Checks the diagnostic logger through the files it leaves on disk: their text, rotation, reading
 * back, clearing, redaction and the move of older files. The fixture supplies options with a fixed
 * clock and label, so whole lines can be compared byte for byte. A test adjusts those options and
 * seeds files before it builds the logger, because the logger takes both as its starting point.
 * Messages are flushed before a test reads the log files directly.
 */
#include "diagnosticlogger.h"
#include "paths.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::TestEnvironment;

class Logger : public vesko::test::IsolatedTest {
protected:
    QString container() const { return env.dataHome() + QStringLiteral("/group.com.orvantelisoft.vesko.dev"); }
    QString folder() const { return env.stateHome() + QStringLiteral("/Vesko"); }
    // Leaves maxBytes alone, so that DefaultThresholdIs204800Bytes sees the logger's own default.
    DiagnosticLogger::Options options(QString stem = QStringLiteral("vesko")) const
    {
        DiagnosticLogger::Options o;
        o.directory = folder();
        o.formerDirectories = {container() + QStringLiteral("/Library/Diagnostics"), container() + QStringLiteral("/Diagnostics")};
        o.fileStem = stem;
        o.processLabel = QStringLiteral("vesko");
        o.build = QStringLiteral("42");
        o.now = [] { return QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9, 250), Qt::UTC); };
        return o;
    }
};

TEST_F(Logger, LineFormatFlattensLineFeedsOnly)
{
    DiagnosticLogger logger(options());
    logger.info(QStringLiteral("Recording"), QStringLiteral("one\ntwo\rthree"));
    logger.warn(QStringLiteral("Cloud"), QString());
    logger.flush();
    // The line feed becomes a pilcrow with a space on each side, so one message stays on one line,
    // while the carriage return passes through. An empty message still leaves the space that ends
    // the prefix.
    EXPECT_EQ(TestEnvironment::readFile(folder() + QStringLiteral("/vesko.log")),
              QByteArray("2026-03-01T08:05:09.250Z INFO [Recording] [vesko build=42] one \xC2\xB6 two\rthree\n"
                         "2026-03-01T08:05:09.250Z WARN [Cloud] [vesko build=42] \n"));
    EXPECT_EQ(TestEnvironment::mode(folder()), 0700);
}

TEST_F(Logger, RotatesOnlyAfterCrossingTheThreshold)
{
    auto o = options();
    // Each line is 60 bytes; the prefix takes 55 with a one-character category.
    const QString prefix = DiagnosticLogger::formatLine(o.now(), DiagnosticLogger::Level::Info, QStringLiteral("C"),
                                                        o.processLabel, o.build, QString());
    const int lineLength = 100;
    // The prefix is measured in UTF-8 bytes because the limit is held against the file size. It
    // comes to 51 bytes here, so 48 of body and 1 for the line feed give 100, and ten lines give
    // exactly 1000.
    const QString body(lineLength - 1 - int(prefix.toUtf8().size()), QLatin1Char('x'));
    o.maxBytes = 1000;
    DiagnosticLogger logger(o);
    for (int i = 0; i < 10; ++i)
        logger.info(QStringLiteral("C"), body);
    logger.flush();
    EXPECT_EQ(QFileInfo(folder() + QStringLiteral("/vesko.log")).size(), 1000) << "exactly at the limit: no rotation";
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/vesko.1.log")));
    // This line adds 53 bytes and takes the file to 1053. It still goes into the old file, which
    // then becomes vesko.1.log, so vesko.log is gone until the next message creates it.
    logger.info(QStringLiteral("C"), QStringLiteral("y"));
    logger.flush();
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/vesko.log")));
    EXPECT_GT(QFileInfo(folder() + QStringLiteral("/vesko.1.log")).size(), 1000);
    logger.info(QStringLiteral("C"), QStringLiteral("z"));
    logger.flush();
    EXPECT_TRUE(TestEnvironment::readFile(folder() + QStringLiteral("/vesko.log")).endsWith("] z\n"));
}

TEST_F(Logger, DefaultThresholdIs204800Bytes)
{
    DiagnosticLogger::Options o = options();
    EXPECT_EQ(o.maxBytes, 204800);
}

TEST_F(Logger, RecentLogsComeOldestFirstAndSkipEmptyFiles)
{
    TestEnvironment::writeFile(folder() + QStringLiteral("/vesko.1.log"), "old\n");
    TestEnvironment::writeFile(folder() + QStringLiteral("/vesko-keyboard.log"), "kb\n");
    TestEnvironment::writeFile(folder() + QStringLiteral("/vesko-keyboard.1.log"), "");
    DiagnosticLogger logger(options());
    logger.info(QStringLiteral("C"), QStringLiteral("new"));
    // No flush comes before this call, yet the line just logged has to be in the result.
    const auto text = logger.recentLogs();
    ASSERT_TRUE(text);
    // The empty vesko-keyboard.1.log gets no heading. Each file keeps its own final line feed, and
    // one more separates it from the next heading.
    EXPECT_EQ(*text, QStringLiteral("--- vesko.1.log ---\nold\n\n--- vesko.log ---\n"
                                    "2026-03-01T08:05:09.250Z INFO [C] [vesko build=42] new\n\n"
                                    "--- vesko-keyboard.log ---\nkb\n"));
    logger.clearLogs();
    logger.info(QStringLiteral("C"), QStringLiteral("after"));
    logger.flush();
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("vesko.log")});
}

TEST_F(Logger, WithoutAContainerNothingIsWrittenAndNothingFails)
{
    auto o = options();
    o.directory.reset();
    DiagnosticLogger logger(o);
    logger.error(QStringLiteral("C"), QStringLiteral("x"));
    // No folder gives nullopt, which a caller can tell from an empty text.
    EXPECT_EQ(logger.recentLogs(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(container()));
}

TEST_F(Logger, TheApplicationsLogsLiveInTheStateFolder)
{
    EXPECT_EQ(paths::stateDir(), env.stateHome() + QStringLiteral("/Vesko"));
}

TEST_F(Logger, FormerFilesMoveOnlyWhenTheNewPlaceIsFree)
{
    TestEnvironment::writeFile(container() + QStringLiteral("/Library/Diagnostics/vesko-keyboard.log"), "kb\n");
    TestEnvironment::writeFile(container() + QStringLiteral("/Diagnostics/vesko.log"), "former\n");
    TestEnvironment::writeFile(container() + QStringLiteral("/Diagnostics/vesko.1.log"), "former1\n");
    TestEnvironment::writeFile(folder() + QStringLiteral("/vesko.1.log"), "present1\n");
    DiagnosticLogger logger(options());
    logger.info(QStringLiteral("C"), QStringLiteral("x"));
    logger.flush();
    // The former file is moved before the first line is written, so the new line lands after the
    // old text.
    EXPECT_TRUE(TestEnvironment::readFile(folder() + QStringLiteral("/vesko.log")).startsWith("former\n"));
    EXPECT_EQ(TestEnvironment::readFile(folder() + QStringLiteral("/vesko.1.log")), QByteArray("present1\n"));
    // Its name is already taken in the new folder, so the former file stays where it was and
    // neither text is lost.
    EXPECT_TRUE(QFileInfo::exists(container() + QStringLiteral("/Diagnostics/vesko.1.log")));
    EXPECT_EQ(TestEnvironment::readFile(folder() + QStringLiteral("/vesko-keyboard.log")), QByteArray("kb\n"));
}

TEST_F(Logger, SecretsNeverReachTheFile)
{
    DiagnosticLogger logger(options());
    logger.info(QStringLiteral("Auth"), QStringLiteral("Authorization: Bearer eyJhbGciOi.abc.def refresh_token=r3fr35h&x=1 {\"password\":\"hunter2\"}"));
    logger.flush();
    const QByteArray line = TestEnvironment::readFile(folder() + QStringLiteral("/vesko.log"));
    EXPECT_FALSE(line.contains("eyJhbGciOi"));
    EXPECT_FALSE(line.contains("r3fr35h"));
    EXPECT_FALSE(line.contains("hunter2"));
    // Redaction of the query value has to end at the ampersand, so that the harmless rest stays
    // readable.
    EXPECT_TRUE(line.contains("x=1"));
}
