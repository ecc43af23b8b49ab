// The correction tracker against a real Qt text field over AT-SPI on the test desktop: a
// dictation pasted into the field, the user's edit of one word found; a password field is
// never read. Tracker time runs on the virtual clock; the field answers in real time.
#include "correctiontracker.h"

#include "atspibackend.h"
#include "textinserter.h"
#include "x11clipboard.h"
#include "x11desktop.h"

#include "coroutinetest.h"
#include "virtualclock.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::runTask;
using vesko::test::spinUntil;

namespace {

// The fixture program runs as a child process: commands go to its standard input, and its answers
// pile up in `lines`, which is never cleared.
class Field {
public:
    explicit Field(const QStringList &arguments)
    {
        // Connected before the start so that no early line is missed. canReadLine leaves a line
        // that has only half arrived in the buffer until its newline comes.
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine())
                lines << QString::fromUtf8(process.readLine()).trimmed();
        });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(FIXTURE_DIR "/textfieldfixture"), arguments);
        process.waitForStarted();
    }
    ~Field()
    {
        // The fixture gets two seconds to quit by itself and is killed after that. The second wait
        // lets the killed process end before QProcess is destroyed.
        process.write("quit\n");
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    // Searches everything received so far, so an answer that came before the call counts too, and
    // the last match wins. An old line with the same prefix also matches, so each awaited answer
    // needs its own prefix. Empty after 8 seconds.
    std::optional<QString> waitFor(const QString &prefix)
    {
        std::optional<QString> found;
        spinUntil([&] {
            for (const auto &line : lines)
                if (line.startsWith(prefix))
                    found = line;
            return found.has_value();
        }, std::chrono::seconds(8));
        return found;
    }
    // The newline ends a command, so the text sent must not hold one itself.
    void send(const QString &line) { process.write((line + QLatin1Char('\n')).toUtf8()); }
    QProcess process;
    QStringList lines;
};

} // namespace

TEST(TrackerDesktop, EditInARealFieldIsFound)
{
    AtspiBackend::install();
    X11WindowSystem windows;
    X11Clipboard clipboard;
    X11KeySender keys;
    ASSERT_TRUE(windows.isConnected());
    TextInserter inserter({&Clock::system(), &clipboard, &keys, &windows});

    Field field({QStringLiteral("--text"), QStringLiteral("Итак: ")});
    const auto ready = field.waitFor(QStringLiteral("ready "));
    ASSERT_TRUE(ready);
    // The prefix "ready " is six characters long and the process id follows: "ready 4312" gives
    // 4312.
    const qint32 pid = ready->mid(6).toInt();
    ASSERT_TRUE(spinUntil([&] { return windows.frontmostPid() == pid; }));

    TextDeliveryTarget::Pointer target;
    // Real time, not virtual: the capture is tried again every 50 ms for up to 20 seconds.
    QElapsedTimer patience;
    patience.start();
    while (!target && patience.elapsed() < 20000) { // the tree appears a moment after the window
        target = runTask(TextDeliveryTarget::capture(pid, {&Clock::system(), &windows}));
        if (!target)
            QThread::msleep(50);
    }
    ASSERT_TRUE(target) << "the field's accessibility tree never appeared";
    auto owner = [] { return true; };
    ASSERT_TRUE(runTask(target->deliver(QStringLiteral("встреча с Машей в пятницу"), &inserter, std::nullopt, false, owner)))
        << target->lastFailure().value_or(QString()).toStdString();

    // Only the tracker runs on this clock; the delivery above used the system clock.
    VirtualClock clock;
    AccessibilityFieldReader reader(windows);
    CorrectionTracker tracker([] { return CorrectionTracker::Session{QStringLiteral("a"), false}; }, clock, reader);
    std::vector<CorrectionTracker::Pairs> found;
    tracker.onCorrectionsFound = [&](const auto &pairs) { found.push_back(pairs); };
    tracker.track(target, QStringLiteral("a"), false);
    // Each round moves virtual time by 100 ms, then gives the real field a few milliseconds to
    // answer. The watchdog counts real time, so a tracker that never gets there fails the test
    // after 10 seconds instead of hanging it.
    auto drive = [&](const std::function<bool()> &done) {
        QElapsedTimer watchdog;
        watchdog.start();
        while (!done() && watchdog.elapsed() < 10000) {
            clock.advance(100ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return done();
    };
    ASSERT_TRUE(drive([&] { return tracker.pending().has_value(); }));
    // "Итак: " takes 6 units and the dictated phrase 25, so the tracked fragment starts at 6 and
    // leaves out the text that was there before.
    EXPECT_EQ(tracker.pending()->edits.ranges, (CorrectionTracker::Ranges{{6, 25}}));

    // The whole value is sent again, but only one letter differs from what was delivered.
    field.send(QStringLiteral("set Итак: встреча с Мишей в пятницу"));
    ASSERT_TRUE(drive([&] { return !found.empty(); }));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (CorrectionTracker::Pairs{{QStringLiteral("Машей"), QStringLiteral("Мишей")}}));

    // The password field of the same window: focused, but its value is never given out.
    field.send(QStringLiteral("focus password"));
    ASSERT_TRUE(field.waitFor(QStringLiteral("focused password")));
    std::optional<AtspiElement> secret;
    // The fixture's answer does not prove that the accessibility tree has caught up, so the
    // focused object is asked for until it is no longer the watched field.
    ASSERT_TRUE(spinUntil([&] {
        auto work = [pid] {
            return AtspiAccessibility::copyElement(AtspiElement::application(pid, 0.5), QStringLiteral("focused-object"));
        };
        secret = runTask(AtspiAccessibility::run(std::move(work)));
        return secret && !(*secret == target->element);
    }, std::chrono::seconds(5)));
    // The element and the pid are captured by value because the closure is moved into run.
    auto readSecret = [element = *secret, pid] { return AccessibilityFieldReader::focusedValue(element, pid); };
    EXPECT_FALSE(runTask(AtspiAccessibility::run(std::move(readSecret))));
    // The opposite case to the one above: an ordinary field that has lost the focus, where the
    // other had the focus but holds a password.
    auto readWatched = [element = target->element, pid] { return AccessibilityFieldReader::focusedValue(element, pid); };
    EXPECT_FALSE(runTask(AtspiAccessibility::run(std::move(readWatched)))) << "the watched field no longer has the focus";

    // The tracker is stopped first, so that it starts no new check once the backend has been taken
    // away.
    tracker.reset();
    AtspiAccessibility::setBackend(nullptr);
    AtspiAccessibility::queue().drain();
}
