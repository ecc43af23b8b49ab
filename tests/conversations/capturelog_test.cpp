// The capture log: whole sorted lines, appended in order from many threads, never blocking
// its callers.
#include "conversationcapturelog.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <support/filestoreerror.h>
#include <support/jsonfwd.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vesko;
using json::Json;

namespace {

// Json::parse throws on a torn line, so a line mixed up with another fails the test here. The
// empty piece after the last line feed is skipped.
QList<Json> lines(const QString &path)
{
    const QByteArray bytes = vesko::test::TestEnvironment::readFile(path);
    QList<Json> parsed;
    for (const QByteArray &line : bytes.split('\n')) {
        if (!line.isEmpty())
            parsed.append(Json::parse(line.toStdString()));
    }
    return parsed;
}

// `path` is built from `folder`, so the two must stay declared in this order. The virtual clock
// stands still unless a test advances it.
class CaptureLog : public vesko::test::IsolatedTest {
protected:
    QString folder = env.root() + QStringLiteral("/conversation");
    QString path = folder + QStringLiteral("/capture-events.jsonl");
    VirtualClock clock;
    void SetUp() override { QDir().mkpath(folder); }
};

} // namespace

TEST_F(CaptureLog, LinesAreCompactSortedAndEndWithALineFeed)
{
    vesko::test::TestEnvironment::writeFile(path, "{\"kind\":\"earlier\",\"uptime\":1}\n");
    {
        // The inner scope matters: the log's destructor has to finish writing before the file is
        // read below.
        ConversationCaptureLog log(folder, &clock);
        log.append("capture_preparing");
        log.append("microphone_started", {{"rate", 48000.0}, {"channels", 1}, {"kind", "forged"}, {"uptime", -1}});
        // JSON has no notation for NaN, so this line cannot be written faithfully.
        log.append("devices", {{"input_rate", std::numeric_limits<double>::quiet_NaN()}});
        log.append("capture_complete", {{"written_frames", qint64(160000)}, {"mic_peak", 0.5}});
    }
    const QByteArray bytes = vesko::test::TestEnvironment::readFile(path);
    EXPECT_TRUE(bytes.endsWith('\n'));
    const QList<QByteArray> raw = bytes.split('\n');
    // The pieces are the earlier line, capture_preparing, microphone_started, capture_complete and
    // the empty text after the last line feed.
    ASSERT_EQ(raw.size(), 5) << "four lines and the empty rest: the line with NaN is dropped";
    // Can be read after the log has closed because nothing advanced the clock: each appended line
    // carries this same uptime.
    const double uptime = toSeconds(clock.uptimeNow());
    EXPECT_EQ(raw[0], QByteArray("{\"kind\":\"earlier\",\"uptime\":1}")) << "a reopened log continues the file";
    // Seventeen significant digits identify a double exactly, so the comparison is on the bytes
    // and not within a tolerance.
    EXPECT_EQ(raw[1], QByteArray("{\"kind\":\"capture_preparing\",\"uptime\":") + QByteArray::number(uptime, 'g', 17) + "}")
        << "empty fields give exactly kind and uptime";
    // Keys come out in alphabetical order, whatever order the caller used, and the double 48000.0
    // is written without a fraction.
    EXPECT_EQ(raw[2], QByteArray("{\"channels\":1,\"kind\":\"microphone_started\",\"rate\":48000,\"uptime\":")
                          + QByteArray::number(uptime, 'g', 17) + "}")
        << "the caller's own kind and uptime are overwritten";
    const Json complete = Json::parse(raw[3].toStdString());
    EXPECT_EQ(complete["kind"], "capture_complete");
    EXPECT_TRUE(complete["written_frames"].is_number_integer());
    // Holds for a file that was already there when the log opened it.
    EXPECT_EQ(vesko::test::TestEnvironment::mode(path), 0600);
}

TEST_F(CaptureLog, AFolderThatDoesNotExistFails)
{
    // The log does not create its folder; the caller must have done so.
    EXPECT_THROW(ConversationCaptureLog(env.root() + QStringLiteral("/missing")), FileSystemError);
    const QString target = env.root() + QStringLiteral("/target.jsonl");
    vesko::test::TestEnvironment::writeFile(target, "");
    // The link's target exists and can be written, so only the link itself can be the reason for
    // the refusal.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_THROW(ConversationCaptureLog{folder}, FileSystemError) << "never through a link";
}

TEST_F(CaptureLog, EightThreadsAppendWholeLinesInStampOrder)
{
    // A real clock, because on a standing one all stamps would be equal and the order check below
    // would prove nothing.
    SystemClock system;
    {
        ConversationCaptureLog log(folder, &system);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&log, t] {
                // The 200 repeated letters make each line long enough for interleaved writes to
                // show.
                for (int i = 0; i < 500; ++i)
                    log.append("levels", {{"t", double(i)}, {"thread", t}, {"apps", Json::array({std::string(200, char('a' + t))})}});
            });
        }
        for (auto &thread : threads)
            thread.join();
    }
    const QList<Json> all = lines(path);
    ASSERT_EQ(all.size(), 8 * 500);
    double last = -1;
    // next[t] is the counter value expected in thread t's next line. It runs from 0 to 499 for
    // each thread, however the threads mix.
    std::vector<int> next(8, 0);
    for (const Json &line : all) {
        // Equal stamps are allowed, since two threads may read the clock at the same instant.
        EXPECT_GE(line["uptime"].get<double>(), last);
        last = line["uptime"].get<double>();
        const int thread = line["thread"].get<int>();
        EXPECT_EQ(line["t"].get<double>(), next[std::size_t(thread)]++) << "each thread's lines keep their order";
    }
}

TEST_F(CaptureLog, AppendReturnsWhileTheWriterIsStuck)
{
    // The log's file is a pipe nobody reads: once it is full, the writer blocks in write().
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // With O_NONBLOCK a pipe opens for reading even before it has a writer. The reader has to
    // exist first, because opening the write end would otherwise block or fail.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto log = std::make_unique<ConversationCaptureLog>(folder, &clock);
    const std::string filler(1000, 'x');
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i)
        log->append("levels", {{"message", filler}, {"attempt", i}});
    const auto spent = std::chrono::steady_clock::now() - started;
    EXPECT_LT(spent, std::chrono::seconds(5)) << "2 MB of lines against a 64 KB pipe: appending never waited for it";

    // Reading the pipe lets the writer finish; every line arrives whole and in order.
    std::atomic<bool> closing{false};
    QByteArray received;
    std::thread drain([&] {
        char buffer[65536];
        for (;;) {
            // On an empty pipe read() gives -1 while the writer holds it open and 0 once it has
            // closed. The loop ends only on 0 with `closing` set, so no bytes are left behind.
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, n);
            else if (closing && n == 0)
                break;
            else {
                pollfd ready{reader, POLLIN, 0};
                ::poll(&ready, 1, 100); // until there is more to read, or the writer has gone
            }
        }
    });
    // The drain thread must already be running here: with the pipe full, the writer could not
    // finish its lines.
    log->flush();
    log.reset();
    closing = true;
    drain.join();
    ::close(reader);
    const QList<QByteArray> raw = received.split('\n');
    // 2000 lines and the empty piece after the last line feed.
    ASSERT_EQ(raw.size(), 2001);
    for (int i = 0; i < 2000; ++i)
        EXPECT_EQ(Json::parse(raw[i].toStdString())["attempt"], i);
}
