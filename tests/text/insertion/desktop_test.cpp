// Text insertion on the test desktop (Xvfb, openbox, the AT-SPI bus): a Qt text-field window
// receives dictated text through our clipboard owner and XTest keys, in several keyboard
// layouts, in a terminal-like window, with a greedy clipboard manager running, and the
// user's clipboard (text and an image) comes back afterwards.
#include "atspibackend.h"
#include "deliverytarget.h"
#include "textinserter.h"
#include "x11clipboard.h"
#include "x11desktop.h"

#include "coroutinetest.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace vesko;
using vesko::test::runTask;
using vesko::test::spinUntil;

namespace {

// A helper process that prints lines and takes commands on stdin.
class Helper {
public:
    Helper(const QString &program, const QStringList &arguments)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine())
                lines << QString::fromUtf8(process.readLine()).trimmed();
        });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(FIXTURE_DIR "/") + program, arguments);
        process.waitForStarted();
    }
    ~Helper()
    {
        process.write("quit\n");
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    std::optional<QString> waitFor(const QString &prefix, int ms = 8000)
    {
        std::optional<QString> found;
        spinUntil(
            [&] {
                for (qsizetype i = seen; i < lines.size(); ++i)
                    if (lines[i].startsWith(prefix)) {
                        found = lines[i];
                        seen = i + 1;
                        return true;
                    }
                return false;
            },
            std::chrono::milliseconds(ms));
        return found;
    }
    void send(const QString &line) { process.write((line + QLatin1Char('\n')).toUtf8()); }
    QString lastValue() const
    {
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->startsWith(QLatin1String("value ")))
                return QJsonDocument::fromJson("[" + it->mid(6).toUtf8() + "]").toVariant().toList().value(0).toString();
        return {};
    }
    QProcess process;
    QStringList lines;
    qsizetype seen = 0;
};

class DesktopInsertion : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        AtspiBackend::install();
        windows = new X11WindowSystem;
        clipboard = new X11Clipboard;
        keys = new X11KeySender;
        inserter = new TextInserter({&systemClock(), clipboard, keys, windows});
    }
    static void TearDownTestSuite()
    {
        delete inserter;
        delete keys;
        delete clipboard;
        delete windows;
        AtspiAccessibility::setBackend(nullptr);
        AtspiAccessibility::queue().drain();
    }
    void SetUp() override
    {
        ASSERT_TRUE(windows->isConnected());
        ASSERT_TRUE(keys->isAvailable());
        ASSERT_TRUE(clipboard->isConnected());
    }

    // Starts the text-field window and waits until it is active with its field focused.
    std::unique_ptr<Helper> startField(const QStringList &arguments, qint32 &pid)
    {
        auto helper = std::make_unique<Helper>(QStringLiteral("textfieldfixture"), arguments);
        const auto ready = helper->waitFor(QStringLiteral("ready "));
        EXPECT_TRUE(ready);
        pid = ready ? ready->mid(6).toInt() : 0;
        EXPECT_TRUE(spinUntil([&] { return windows->frontmostPid() == pid; }));
        return helper;
    }

    TextDeliveryTarget::Pointer captureWithPatience(qint32 pid)
    {
        // The toolkit's accessibility tree appears a moment after the window.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            if (auto target = runTask(TextDeliveryTarget::capture(pid, {&systemClock(), windows})))
                return target;
            QThread::msleep(50); // asked again: each capture walks the tree
            QCoreApplication::processEvents();
        }
        return nullptr;
    }

    bool deliver(const TextDeliveryTarget::Pointer &target, const QString &text)
    {
        auto owner = [] { return true; };
        return runTask(target->deliver(text, inserter, std::nullopt, false, owner));
    }

    static void setLayout(const QString &layout)
    {
        QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout});
    }

    static inline X11WindowSystem *windows = nullptr;
    static inline X11Clipboard *clipboard = nullptr;
    static inline X11KeySender *keys = nullptr;
    static inline TextInserter *inserter = nullptr;
};

} // namespace

TEST_F(DesktopInsertion, DictationLandsAtTheCaretAndTheClipboardComesBack)
{
    qint32 pid = 0;
    auto field = startField({QStringLiteral("--text"), QStringLiteral("Слово ")}, pid);
    field->send(QStringLiteral("copy-with-image пользователь"));
    ASSERT_TRUE(field->waitFor(QStringLiteral("copied")));

    auto app = windows->application(pid);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->identity, QStringLiteral("textfieldfixture"));

    auto target = captureWithPatience(pid);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->expected(), QStringLiteral("Слово "));
    EXPECT_EQ(target->range(), (AtspiTextRange{6, 0}));
    EXPECT_TRUE(target->caretAtEnd());

    ASSERT_TRUE(deliver(target, QStringLiteral("привет"))) << target->lastFailure().value_or(QString()).toStdString();
    EXPECT_EQ(target->expected(), QStringLiteral("Слово привет"));
    EXPECT_EQ(target->range(), (AtspiTextRange{6, 6}));
    EXPECT_TRUE(spinUntil([&] { return field->lastValue() == QStringLiteral("Слово привет"); }));

    // After the restore delay the user's text and image are served again.
    EXPECT_TRUE(spinUntil([&] { return target->lastOperation()->finished(); }, std::chrono::seconds(5)));
    X11Clipboard reader;
    const auto items = runTask(reader.snapshot(TextInserter::snapshotByteLimit));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ(QString::fromUtf8(items->at(0).data(QStringLiteral("UTF8_STRING"))), QStringLiteral("пользователь"));
    EXPECT_EQ(items->at(0).data(QStringLiteral("image/png")).size(), 70);
    EXPECT_TRUE(items->at(0).hasType(QStringLiteral("org.nspasteboard.TransientType")));

    // A second delivery into the same field: the insertion before does not confuse it.
    target = captureWithPatience(pid);
    ASSERT_TRUE(target);
    ASSERT_TRUE(deliver(target, QStringLiteral(" и ещё")));
    EXPECT_TRUE(spinUntil([&] { return field->lastValue() == QStringLiteral("Слово привет и ещё"); }));
    // The restore of the clipboard ends here, not inside a later test.
    EXPECT_TRUE(spinUntil([&] { return target->lastOperation()->finished(); }, std::chrono::seconds(5)));
}

TEST_F(DesktopInsertion, AWindowWithoutItsProcessIdIsStillTracedToItsProcess)
{
    Helper plain(QStringLiteral("plainwindow"), {});
    const auto ready = plain.waitFor(QStringLiteral("ready "));
    ASSERT_TRUE(ready);
    const QStringList fields = ready->split(u' ');
    const qint32 pid = fields.value(1).toInt();
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), fields.value(2), QStringLiteral("_NET_WM_PID")});
    ASSERT_TRUE(xprop.waitForFinished(5000));
    ASSERT_TRUE(xprop.readAll().contains("not found")) << "the window must carry no _NET_WM_PID";
    // The window manager activates the new window; the server names its owner.
    EXPECT_TRUE(spinUntil([&] { return windows->frontmostPid() == pid; }));
    // The window manager's client list may name the window a moment after it is active.
    EXPECT_TRUE(spinUntil([&] { return windows->windowsOf(pid).size() == 1; }));
    const auto app = windows->application(pid);
    ASSERT_TRUE(app);
    EXPECT_FALSE(app->name.isEmpty());
    // Without an accessible field there is no confirmed target: the flow pastes instead.
    EXPECT_EQ(runTask(TextDeliveryTarget::capture(pid, {&systemClock(), windows})), nullptr);
}

// In a Wayland session Mutter clears _NET_ACTIVE_WINDOW for a moment while an XWayland window
// keeps the keyboard: the window that holds the X server's focus is the frontmost one then,
// and a window of the compositor's own (none of its clients) is none.
TEST_F(DesktopInsertion, TheWindowWithTheXFocusIsFrontmostWhileTheActiveWindowIsCleared)
{
    qint32 pid = 0;
    auto field = startField({}, pid);
    ASSERT_TRUE(pid);
    const QString root = QStringLiteral("-root");
    const auto setActive = [&](const QString &value) {
        return QProcess::execute(QStringLiteral("xprop"), {root, QStringLiteral("-f"), QStringLiteral("_NET_ACTIVE_WINDOW"),
                                                           QStringLiteral("32x"), QStringLiteral("-set"),
                                                           QStringLiteral("_NET_ACTIVE_WINDOW"), value})
            == 0;
    };
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-test");
    ASSERT_TRUE(setActive(QStringLiteral("0")));
    EXPECT_TRUE(spinUntil([&] { return windows->frontmostPid() == pid; }));
    // Outside a Wayland session nothing active means nothing frontmost.
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(windows->frontmostPid(), std::nullopt);
    if (!wayland.isEmpty())
        qputenv("WAYLAND_DISPLAY", wayland);
    // Openbox sets it again at the next activation.
    field->send(QStringLiteral("focus"));
}

TEST_F(DesktopInsertion, PasswordFieldIsRefused)
{
    qint32 pid = 0;
    auto field = startField({QStringLiteral("--field"), QStringLiteral("password")}, pid);
    // Give the tree time to appear, then check both gates.
    EXPECT_TRUE(spinUntil([&] { return runTask(TextContext::isPasswordField(pid)); }, std::chrono::seconds(5)));
    EXPECT_FALSE(runTask(TextDeliveryTarget::capture(pid, {&systemClock(), windows})));
    field->send(QStringLiteral("focus line"));
    ASSERT_TRUE(field->waitFor(QStringLiteral("focused")));
    EXPECT_TRUE(captureWithPatience(pid));
    EXPECT_FALSE(runTask(TextContext::isPasswordField(pid)));
}

TEST_F(DesktopInsertion, ClipboardManagerReadsDoNotCountAsConsumption)
{
    Helper watcher(QStringLiteral("clipboardwatcher"), {QStringLiteral("--grab")});
    ASSERT_TRUE(watcher.waitFor(QStringLiteral("watching")));
    qint32 pid = 0;
    auto field = startField({}, pid);
    field->send(QStringLiteral("copy мой текст"));
    ASSERT_TRUE(field->waitFor(QStringLiteral("copied")));
    // The manager sees the user's copy and takes it over, as such managers do.
    ASSERT_TRUE(watcher.waitFor(QStringLiteral("grabbed")));

    auto op = runTask(inserter->offer(QStringLiteral("диктовка"), std::nullopt, pid));
    ASSERT_TRUE(op);
    const auto read = watcher.waitFor(QStringLiteral("read "));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->contains(QStringLiteral("org.nspasteboard.TransientType")));
    spinUntil([] { return false; }, std::chrono::milliseconds(200)); // the read is not taken for a paste in 200 ms
    EXPECT_FALSE(op->provided());
    EXPECT_EQ(op->outcome, PasteOutcome::attempted);
    EXPECT_FALSE(watcher.waitFor(QStringLiteral("grabbed"), 300)); // the marker keeps it off our offer

    ASSERT_TRUE(inserter->performKeyStep(op, pid, true));
    EXPECT_TRUE(spinUntil([&] { return op->provided(); }));
    EXPECT_TRUE(spinUntil([&] { return field->lastValue() == QStringLiteral("диктовка"); }));
    EXPECT_TRUE(spinUntil([&] { return op->finished(); }, std::chrono::seconds(5)));
    // The manager's copy of the user's text is what the clipboard holds again.
    X11Clipboard reader;
    const auto items = runTask(reader.snapshot(TextInserter::snapshotByteLimit));
    ASSERT_TRUE(items && !items->isEmpty());
    EXPECT_EQ(QString::fromUtf8(items->at(0).data(QStringLiteral("UTF8_STRING"))), QStringLiteral("мой текст"));
}

TEST_F(DesktopInsertion, LayoutsUsRuAndDvorakAllPaste)
{
    struct Case {
        const char *layout;
        quint8 keycode; // where "v" is; 0 when no layout has it
    };
    for (const Case c : {Case{"us", 55}, Case{"dvorak", 60}, Case{"ru", 0}, Case{"ru,us", 55}}) {
        setLayout(QString::fromLatin1(c.layout));
        if (c.keycode) {
            EXPECT_EQ(keyCodeForCharacter(QStringLiteral("v")), c.keycode) << c.layout;
        }
        qint32 pid = 0;
        auto field = startField({QStringLiteral("--text"), QStringLiteral("a")}, pid);
        auto target = captureWithPatience(pid);
        ASSERT_TRUE(target) << c.layout;
        const QString text = QStringLiteral("текст ") + QString::fromLatin1(c.layout);
        EXPECT_TRUE(deliver(target, text)) << c.layout << " " << target->lastFailure().value_or(QString()).toStdString();
        EXPECT_TRUE(spinUntil([&] { return field->lastValue() == QStringLiteral("a") + text; })) << c.layout;
        EXPECT_TRUE(spinUntil([&] { return target->lastOperation()->finished(); }, std::chrono::seconds(5))) << c.layout;
    }
    setLayout(QStringLiteral("us"));
    EXPECT_EQ(keyCodeForCharacter(QStringLiteral("v")), 55);
    EXPECT_EQ(keyCodeForCharacter(QString::fromUtf8("\xF0\x9F\x98\x80")), 55); // two units: the fallback
}

TEST_F(DesktopInsertion, TerminalWindowReceivesCtrlShiftV)
{
    qint32 pid = 0;
    auto field = startField({QStringLiteral("--terminal")}, pid);
    const auto app = windows->application(pid);
    ASSERT_TRUE(app);
    // WM_CLASS "xterm": Debian's xterm entry when it is installed, else the class itself.
    EXPECT_TRUE(TextInserter::isTerminalIdentity(app->identity)) << app->identity.toStdString();
    auto target = captureWithPatience(pid);
    ASSERT_TRUE(target);
    ASSERT_TRUE(deliver(target, QStringLiteral("ls -l"))) << target->lastFailure().value_or(QString()).toStdString();
    EXPECT_TRUE(spinUntil([&] { return field->lastValue() == QStringLiteral("ls -l"); }));
    EXPECT_FALSE(field->lastValue().contains(QStringLiteral("^V")));
    // The restore of the clipboard ends here, not inside a later test.
    EXPECT_TRUE(spinUntil([&] { return target->lastOperation()->finished(); }, std::chrono::seconds(5)));
}

TEST_F(DesktopInsertion, LargeItemsTravelInIncrementsBothWays)
{
    qint32 pid = 0;
    auto field = startField({}, pid);
    field->send(QStringLiteral("copy-large 20000000"));
    ASSERT_TRUE(field->waitFor(QStringLiteral("copied")));
    // Reading the fixture's 20 MB image takes the INCR protocol (larger than one request).
    X11Clipboard reader;
    const auto original = runTask(reader.snapshot(TextInserter::snapshotByteLimit));
    ASSERT_TRUE(original);
    ASSERT_EQ(original->size(), 1);
    const QByteArray image = original->at(0).data(QStringLiteral("image/png"));
    ASSERT_EQ(image.size(), 20000000);
    EXPECT_EQ(image.at(12345678), char(12345678 % 251));
    // A size limit below it refuses the snapshot.
    EXPECT_FALSE(runTask(reader.snapshot(1000000)));

    // Our owner serves it back in increments as well.
    ASSERT_TRUE(clipboard->writeItems(*original));
    X11Clipboard other;
    const auto served = runTask(other.snapshot(TextInserter::snapshotByteLimit));
    ASSERT_TRUE(served && served->size() == 1);
    EXPECT_EQ(served->at(0).data(QStringLiteral("image/png")), image);
}

// Programs that ask at the same moment (each one told of a new owner at once) all get their
// answer: one that waited for the next event would hang a Qt 5 program for its five seconds.
TEST_F(DesktopInsertion, RequestsArrivingTogetherAreAllAnswered)
{
    ClipboardItem item;
    item.formats.append({QStringLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("ёжик")});
    ASSERT_TRUE(clipboard->writeItems({item}));
    // Readers of their own, each on its own connection and thread, started together.
    std::array<X11Clipboard, 4> readers;
    for (int round = 0; round < 300; ++round) {
        std::vector<QCoro::Task<std::optional<QList<ClipboardItem>>>> asked;
        for (X11Clipboard &reader : readers)
            asked.push_back(reader.snapshot(TextInserter::snapshotByteLimit));
        // Nothing else reaches the owner meanwhile: a reader refused after its five seconds
        // had a request that waited for the next one.
        for (auto &task : asked)
            ASSERT_TRUE(runTask(std::move(task))) << "round " << round;
    }
}

// A layout without "v" borrows a spare key for the paste chord; it goes back on every way out.
TEST(DesktopPasteKey, TheBorrowedKeyGoesBackWhenTheProcessEndsWhileItIsLent)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("ru")});
    ASSERT_EQ(keyCodeForCharacter(QStringLiteral("v"), 0), 0) << "the layout types v by itself";
    const auto lent = [] { return keyCodeForCharacter(QStringLiteral("v"), 0) != 0; };

    // An ordinary exit inside the 500 ms: the exit path gives the key back.
    EXPECT_EXIT(
        {
            X11KeySender keys;
            if (!keys.postPaste(PasteChord::ctrlV) || keyCodeForCharacter(QStringLiteral("v"), 0) == 0)
                std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(lent());

    // A process that dies without its exit path (a crash) leaves the key lent; the next
    // sender of the session gives it back.
    EXPECT_EXIT(
        {
            X11KeySender keys;
            std::_Exit(keys.postPaste(PasteChord::ctrlV) ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(lent());
    {
        X11KeySender next;
        EXPECT_FALSE(lent());
    }

    // Back to the layout of the other tests.
    QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")});
}

TEST(BorrowedKeyNote, OnlyAKeycodeOfTheCoreRangeIsRead)
{
    struct Case {
        const char *note;
        std::optional<quint8> key;
    };
    for (const Case &c : {Case{"200\n", 200}, Case{"8", 8}, Case{" 255 \n", 255}, Case{"7\n", std::nullopt},
                          Case{"256\n", std::nullopt}, Case{"-1\n", std::nullopt}, Case{"", std::nullopt},
                          Case{"1e2\n", std::nullopt}, Case{"0200\n", std::nullopt}, Case{"20 0\n", std::nullopt}})
        EXPECT_EQ(X11KeySender::parseBorrowedKeyNote(QByteArray(c.note)), c.key) << c.note;
}
