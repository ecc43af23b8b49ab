// A Wayland session's own sources: the focus from AT-SPI events (signals sent on a bus of the
// test session, as toolkits send them on the accessibility bus), the compositor's globals read
// from its registry replies, and the copy of text nobody could insert.
#include "atspibackend.h"
#include "atspifocus.h"
#include "waylandclipboard.h"

#include "coroutinetest.h"
#include "fakeinsertion.h"
#include "textinserter.h"
#include "virtualclock.h"
#include "x11desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
/// An (so) reference, as toolkits send the objects they name.
struct ObjectRef {
    QString service;
    QDBusObjectPath path;
};
} // namespace

Q_DECLARE_METATYPE(ObjectRef)

using namespace vesko;

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const ObjectRef &ref)
{
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ObjectRef &ref)
{
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

QByteArray message(quint32 object, quint32 opcode, const QByteArray &arguments)
{
    QByteArray out;
    const quint32 header[] = {object, quint32((8 + arguments.size()) << 16) | opcode};
    out.append(reinterpret_cast<const char *>(header), sizeof header);
    return out + arguments;
}

QByteArray global(quint32 name, const QByteArray &interface, quint32 version)
{
    QByteArray arguments;
    const quint32 length = quint32(interface.size() + 1);
    arguments.append(reinterpret_cast<const char *>(&name), 4);
    arguments.append(reinterpret_cast<const char *>(&length), 4);
    QByteArray padded = interface + '\0';
    while (padded.size() % 4)
        padded += '\0';
    arguments += padded;
    arguments.append(reinterpret_cast<const char *>(&version), 4);
    return message(2, 0, arguments);
}

QByteArray done()
{
    const quint32 serial = 7;
    return message(3, 0, QByteArray(reinterpret_cast<const char *>(&serial), 4));
}

/// A compositor's socket in a folder of its own, named by WAYLAND_DISPLAY while it lives; each
/// client that connects goes to `answer` (with its number) on the compositor's thread.
class FakeCompositor {
public:
    FakeCompositor(const QString &name, std::function<void(int fd, int client)> answer)
    {
        const QByteArray path = (m_dir.path() + u'/' + name).toLocal8Bit();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!m_dir.isValid() || size_t(path.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 16) != 0)
            return;
        m_thread = std::thread([this, answer = std::move(answer)] {
            for (int client = 0;; ++client) {
                const int fd = ::accept(m_listener, nullptr, nullptr);
                if (fd < 0)
                    return;
                ++m_asked;
                answer(fd, client);
                ::close(fd);
            }
        });
        m_previous = qgetenv("WAYLAND_DISPLAY");
        qputenv("WAYLAND_DISPLAY", path);
        m_listening = true;
    }
    ~FakeCompositor() { stop(); }
    bool listening() const { return m_listening; }
    /// The clients so far.
    int asked() const { return m_asked.load(); }
    void stop()
    {
        if (m_listener >= 0) {
            ::shutdown(m_listener, SHUT_RDWR);
            if (m_thread.joinable())
                m_thread.join();
            ::close(m_listener);
            m_listener = -1;
        }
        if (m_listening)
            qputenv("WAYLAND_DISPLAY", m_previous);
        m_listening = false;
    }

private:
    QTemporaryDir m_dir;
    int m_listener = -1;
    std::thread m_thread;
    std::atomic<int> m_asked{0};
    QByteArray m_previous;
    bool m_listening = false;
};

} // namespace

TEST(WaylandGlobals, TheRegistryRepliesNameTheCompositorsInterfaces)
{
    struct Case {
        const char *what;
        QByteArray stream;
        QStringList interfaces;
        bool done;
        bool dataControl;
    };
    const QByteArray plasma = global(1, "wl_compositor", 5) + global(2, "zwlr_data_control_manager_v1", 2)
        + global(3, "wl_seat", 8) + done();
    const QByteArray gnome = global(1, "wl_compositor", 5) + global(2, "wl_data_device_manager", 3) + done();
    const Case cases[] = {
        {"Plasma", plasma, {"wl_compositor", "zwlr_data_control_manager_v1", "wl_seat"}, true, true},
        {"GNOME 43", gnome, {"wl_compositor", "wl_data_device_manager"}, true, false},
        {"the newer protocol", global(4, "ext_data_control_manager_v1", 1) + done(), {"ext_data_control_manager_v1"}, true, true},
        {"not all arrived", plasma.left(plasma.size() - 6), {"wl_compositor", "zwlr_data_control_manager_v1", "wl_seat"}, false, true},
        {"a length past the message", message(2, 0, QByteArray("\1\0\0\0\xff\0\0\0abcd\1\0\0\0", 16)) + done(), {}, true, false},
        {"a size below a header", QByteArray("\2\0\0\0\0\0\4\0", 8) + done(), {}, false, false},
        {"nothing", {}, {}, false, false},
    };
    for (const Case &c : cases) {
        const auto globals = wayland::readGlobals(c.stream);
        EXPECT_EQ(globals.interfaces, c.interfaces) << c.what;
        EXPECT_EQ(globals.done, c.done) << c.what;
        EXPECT_EQ(wayland::offersDataControl(globals.interfaces), c.dataControl) << c.what;
    }
}

TEST(AtspiFocus, TheLastActivatedOrFocusedApplicationHasTheFocus)
{
    AtspiFocusTracker tracker;
    QHash<QString, qint32> pids{{":1.10", 100}, {":1.20", 200}};
    int asked = 0;
    tracker.setPidOf([&](const QString &sender, std::function<void(std::optional<qint32>)> answer) {
        ++asked;
        answer(pids.contains(sender) ? std::optional<qint32>(pids.value(sender)) : std::nullopt);
    });
    EXPECT_FALSE(tracker.focusedPid());
    tracker.note(":1.10", AtspiFocusTracker::Event::activated);
    EXPECT_EQ(tracker.focusedPid(), 100);
    tracker.note(":1.20", AtspiFocusTracker::Event::focused);
    EXPECT_EQ(tracker.focusedPid(), 200);
    tracker.note(":1.20", AtspiFocusTracker::Event::unfocused);
    EXPECT_EQ(tracker.focusedPid(), 200) << "a field losing the focus is no window change";
    // Another application's window going says nothing of this one.
    tracker.note(":1.10", AtspiFocusTracker::Event::deactivated);
    EXPECT_EQ(tracker.focusedPid(), 200);
    tracker.note(":1.20", AtspiFocusTracker::Event::deactivated);
    EXPECT_FALSE(tracker.focusedPid());
    tracker.note(":1.10", AtspiFocusTracker::Event::focused);
    EXPECT_EQ(tracker.focusedPid(), 100);
    EXPECT_EQ(asked, 2) << "each sender's pid is asked once";
    tracker.note(":1.99", AtspiFocusTracker::Event::activated);
    EXPECT_FALSE(tracker.focusedPid()) << "a sender without a pid names no application";
    EXPECT_EQ(tracker.focusedSender(), QStringLiteral(":1.99"));
}

// A program open beside (Kate under load) may send an activation and its deactivation in one
// breath while the window in front keeps the focus: the one in front has it again, also when
// its pid comes in meanwhile. One that left before never does.
TEST(AtspiFocus, AWindowBesideThatComesAndGoesLeavesTheFocusInFront)
{
    const QString kate = QStringLiteral(":1.12"), field = QStringLiteral(":1.13"), third = QStringLiteral(":1.14");
    struct Case {
        const char *name;
        std::function<void(AtspiFocusTracker &)> after; // what happens after the field took the focus
        std::optional<qint32> focused;
    };
    const Case cases[] = {
        {"beside comes and goes", [&](AtspiFocusTracker &t) {
             t.note(kate, AtspiFocusTracker::Event::activated);
             t.note(kate, AtspiFocusTracker::Event::deactivated);
         }, 13},
        {"beside comes and quits", [&](AtspiFocusTracker &t) {
             t.note(kate, AtspiFocusTracker::Event::focused);
             t.forget(kate);
         }, 13},
        {"the field left first", [&](AtspiFocusTracker &t) {
             t.note(field, AtspiFocusTracker::Event::deactivated);
             t.note(kate, AtspiFocusTracker::Event::activated);
             t.note(kate, AtspiFocusTracker::Event::deactivated);
         }, std::nullopt},
        {"the field and a third left: back to Kate, which never said it left", [&](AtspiFocusTracker &t) {
             t.note(third, AtspiFocusTracker::Event::activated);
             t.note(field, AtspiFocusTracker::Event::deactivated);
             t.note(third, AtspiFocusTracker::Event::deactivated);
         }, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AtspiFocusTracker tracker;
        tracker.setOwnPid(0);
        std::vector<std::pair<QString, std::function<void(std::optional<qint32>)>>> asked;
        tracker.setPidOf([&](const QString &sender, std::function<void(std::optional<qint32>)> answer) {
            asked.emplace_back(sender, std::move(answer)); // answered later, as a loaded bus does
        });
        tracker.note(kate, AtspiFocusTracker::Event::focused);
        tracker.note(kate, AtspiFocusTracker::Event::deactivated);
        tracker.note(kate, AtspiFocusTracker::Event::activated);
        tracker.note(field, AtspiFocusTracker::Event::activated);
        c.after(tracker);
        for (auto &[sender, answer] : asked)
            answer(sender.mid(3).toInt());
        EXPECT_EQ(tracker.focusedPid(), c.focused);
    }
}

// Vesko's own windows (the recording pill) focus and deactivate objects of their own while the
// native window it dictates into keeps the focus: X names Vesko's windows when they are active.
TEST(AtspiFocus, VeskosOwnEventsLeaveTheFocusWhereItWas)
{
    const qint32 own = qint32(QCoreApplication::applicationPid());
    struct Case {
        const char *name;
        bool ownPidKnownFirst;
        bool ownDeactivates;
    };
    for (const Case &c : {Case{"own pid known", true, true}, Case{"own pid asked", false, true},
                          Case{"own pid asked, no deactivation", false, false}}) {
        SCOPED_TRACE(c.name);
        AtspiFocusTracker tracker;
        QHash<QString, qint32> pids{{":1.10", 100}, {":1.2", own}};
        std::vector<std::pair<QString, std::function<void(std::optional<qint32>)>>> asked;
        tracker.setPidOf([&](const QString &sender, std::function<void(std::optional<qint32>)> answer) {
            if (c.ownPidKnownFirst || sender != QLatin1String(":1.2"))
                answer(pids.value(sender));
            else
                asked.emplace_back(sender, std::move(answer)); // answered later, as the bus does
        });
        if (c.ownPidKnownFirst)
            tracker.found(":1.2", own);
        tracker.note(":1.10", AtspiFocusTracker::Event::activated);
        tracker.note(":1.10", AtspiFocusTracker::Event::focused);
        ASSERT_EQ(tracker.focusedPid(), 100);
        tracker.note(":1.2", AtspiFocusTracker::Event::unfocused);
        tracker.note(":1.2", AtspiFocusTracker::Event::focused);
        if (c.ownDeactivates)
            tracker.note(":1.2", AtspiFocusTracker::Event::deactivated);
        for (auto &[sender, answer] : asked)
            answer(pids.value(sender));
        EXPECT_EQ(tracker.focusedPid(), 100);
        EXPECT_EQ(tracker.focusedSender(), QStringLiteral(":1.10"));
        // Another program taking the focus still does.
        tracker.note(":1.20", AtspiFocusTracker::Event::activated);
        EXPECT_EQ(tracker.focusedSender(), QStringLiteral(":1.20"));
    }
}

TEST(AtspiFocus, TheTreeAskedNamesTheFocusOnlyWhereNoEventDid)
{
    AtspiFocusTracker tracker;
    tracker.setPidOf([](const QString &, std::function<void(std::optional<qint32>)> answer) { answer(300); });
    // The field had the focus before anybody listened: the tree's active window names it.
    tracker.found(":1.30", 300);
    EXPECT_EQ(tracker.focusedPid(), 300);
    EXPECT_EQ(tracker.focusedSender(), QStringLiteral(":1.30"));
    // An event since is the fresher word; a late answer of the tree does not undo it.
    tracker.note(":1.40", AtspiFocusTracker::Event::activated);
    tracker.found(":1.30", 300);
    EXPECT_EQ(tracker.focusedSender(), QStringLiteral(":1.40"));
    EXPECT_EQ(tracker.focusedPid(), 300) << "the pid the fake bus gives every sender";
    tracker.found(":1.50", 0);
    EXPECT_EQ(tracker.focusedSender(), QStringLiteral(":1.40"));
}

TEST(AtspiFocus, EventsOnTheBusNameTheSendersProcess)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    AtspiFocusTracker tracker;
    tracker.setOwnPid(0); // the toolkit here is this process
    tracker.listenOn(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("focus-listener")));
    QDBusConnection toolkit = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("focus-toolkit"));
    ASSERT_TRUE(toolkit.isConnected());

    QDBusMessage activate = QDBusMessage::createSignal(QStringLiteral("/org/a11y/atspi/accessible/1"),
                                                       QStringLiteral("org.a11y.atspi.Event.Window"), QStringLiteral("Activate"));
    activate << QString() << 0 << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
    ASSERT_TRUE(toolkit.send(activate));
    ASSERT_TRUE(test::spinUntil([&] { return tracker.focusedPid().has_value(); }));
    EXPECT_EQ(tracker.focusedPid(), qint32(::getpid()));
    EXPECT_EQ(tracker.focusedSender(), toolkit.baseService());

    QDBusMessage deactivate = QDBusMessage::createSignal(QStringLiteral("/org/a11y/atspi/accessible/1"),
                                                         QStringLiteral("org.a11y.atspi.Event.Window"), QStringLiteral("Deactivate"));
    deactivate << QString() << 0 << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
    ASSERT_TRUE(toolkit.send(deactivate));
    ASSERT_TRUE(test::spinUntil([&] { return !tracker.focusedPid(); }));

    QDBusMessage focused = QDBusMessage::createSignal(QStringLiteral("/org/a11y/atspi/accessible/7"),
                                                      QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    focused << QStringLiteral("focused") << 1 << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
    ASSERT_TRUE(toolkit.send(focused));
    ASSERT_TRUE(test::spinUntil([&] { return tracker.focusedPid().has_value(); }));
    EXPECT_EQ(tracker.focusCandidates(toolkit.baseService()), QStringList{QStringLiteral("/org/a11y/atspi/accessible/7")})
        << "the one event is the program's focus and its object's";

    // "focus:" names an object, not a window change; an active descendant is taken only when
    // it is a child of the sender's own, named as an (so) reference.
    QDBusMessage focus = QDBusMessage::createSignal(QStringLiteral("/org/a11y/atspi/accessible/8"),
                                                    QStringLiteral("org.a11y.atspi.Event.Focus"), QStringLiteral("Focus"));
    focus << QString() << 0 << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
    ASSERT_TRUE(toolkit.send(focus));
    const QString sheet = QStringLiteral("/org/a11y/atspi/accessible/sheet");
    qDBusRegisterMetaType<ObjectRef>();
    const auto reference = [](const QString &bus, const QString &path) {
        return QVariant::fromValue(QDBusVariant(QVariant::fromValue(ObjectRef{bus, QDBusObjectPath(path)})));
    };
    const QVariant descendants[] = {
        QVariant::fromValue(QDBusVariant(QStringLiteral("/org/a11y/atspi/accessible/text"))),
        reference(QStringLiteral(":1.99999"), QStringLiteral("/org/a11y/atspi/accessible/other")),
        reference(toolkit.baseService(), QStringLiteral("/org/a11y/atspi/null")),
        reference(toolkit.baseService(), QStringLiteral("/org/a11y/atspi/accessible/cell5")),
    };
    for (const QVariant &child : descendants) {
        QDBusMessage named = QDBusMessage::createSignal(sheet, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                        QStringLiteral("ActiveDescendantChanged"));
        named << QString() << 0 << 0 << child << QVariantMap();
        ASSERT_TRUE(toolkit.send(named));
    }
    ASSERT_TRUE(test::spinUntil([&] { return !tracker.activeDescendant(toolkit.baseService(), sheet).isEmpty(); }));
    EXPECT_EQ(tracker.activeDescendant(toolkit.baseService(), sheet), QStringLiteral("/org/a11y/atspi/accessible/cell5"));
    EXPECT_EQ(tracker.focusCandidates(toolkit.baseService()),
              (QStringList{QStringLiteral("/org/a11y/atspi/accessible/8"), QStringLiteral("/org/a11y/atspi/accessible/7")}));
    EXPECT_EQ(tracker.focusedSender(), toolkit.baseService());
    EXPECT_EQ(tracker.keptSenders(), 1);
    // The program ends: the tracker keeps nothing of it, and it has the focus no more.
    // The connection closes once no object refers to it any more.
    toolkit = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("focus-toolkit"));
    EXPECT_TRUE(test::spinUntil([&] { return tracker.keptSenders() == 0 && !tracker.focusedPid(); }));
}

// The connection handed again is listened on once. The accessibility connection, once gone, is
// made anew by the backend under the same name: the tracker follows it there and lets the old
// one go.
TEST(AtspiFocus, EachEventIsHeardOnceAndAConnectionMadeAnewIsFollowed)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    AtspiFocusTracker tracker;
    tracker.setOwnPid(0);
    int asked = 0;
    std::vector<std::function<void(std::optional<qint32>)>> answers;
    tracker.setPidOf([&](const QString &, std::function<void(std::optional<qint32>)> answer) {
        ++asked;
        answers.push_back(std::move(answer)); // unanswered: a second delivery would ask again
    });
    const QString name = QStringLiteral("focus-listener-again");
    tracker.listenOn(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name));
    tracker.listenOn(QDBusConnection(name));
    QDBusConnection toolkit = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("focus-toolkit-again"));
    ASSERT_TRUE(toolkit.isConnected());
    const auto send = [&](const QString &path, const QString &interface, const QString &member) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
        signal << QString() << 0 << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
        return toolkit.send(signal);
    };
    // The toolkit's signals arrive in order: once the second is heard, every copy of the first was.
    const auto heard = [&](const QString &path) {
        return test::spinUntil([&] { return tracker.focusCandidates(toolkit.baseService()).contains(path); });
    };
    ASSERT_TRUE(send(QStringLiteral("/a/1"), QStringLiteral("org.a11y.atspi.Event.Window"), QStringLiteral("Activate")));
    ASSERT_TRUE(send(QStringLiteral("/a/2"), QStringLiteral("org.a11y.atspi.Event.Focus"), QStringLiteral("Focus")));
    ASSERT_TRUE(heard(QStringLiteral("/a/2")));
    EXPECT_EQ(asked, 1) << "the activation was heard more than once";
    EXPECT_EQ(tracker.focusedSender(), toolkit.baseService());

    const QString before = QDBusConnection(name).baseService();
    QDBusConnection::disconnectFromBus(name);
    tracker.listenOn(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name));
    EXPECT_TRUE(test::spinUntil([&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(before).value(); }))
        << "the tracker still holds the connection that went";
    ASSERT_TRUE(send(QStringLiteral("/a/3"), QStringLiteral("org.a11y.atspi.Event.Focus"), QStringLiteral("Focus")));
    EXPECT_TRUE(heard(QStringLiteral("/a/3"))) << "the connection made anew is not listened on";
    ASSERT_TRUE(send(QStringLiteral("/a/1"), QStringLiteral("org.a11y.atspi.Event.Window"), QStringLiteral("Deactivate")));
    ASSERT_TRUE(send(QStringLiteral("/a/4"), QStringLiteral("org.a11y.atspi.Event.Focus"), QStringLiteral("Focus")));
    ASSERT_TRUE(heard(QStringLiteral("/a/4")));
    EXPECT_FALSE(tracker.focusedSender());
    for (auto &answer : answers)
        answer(std::nullopt);
    QDBusConnection::disconnectFromBus(name);
    toolkit = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("focus-toolkit-again"));
}

// What the events said is kept once for the backend's walks and the focus answer alike:
// the pid one of them learnt is the other's, and a program that leaves takes it all along.
TEST(AtspiFocus, WhatTheEventsSayIsKeptOncePerSender)
{
    const qint32 own = qint32(QCoreApplication::applicationPid());
    enum class Op { activated, deactivated, stateFocused, stateUnfocused, focusEvent, descendant, leaves, backendLearnt, nobodys, treeFound };
    struct Step {
        Op op;
        const char *sender;
        const char *path = "";
        qint32 pid = 0;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        std::optional<qint32> focusedPid;
        QStringList candidates; // of :1.10
        QString descendant;     // of :1.10's /sheet
        std::optional<qint32> pid; // of :1.10
        qsizetype kept;
        int asked; // pids asked of the bus
    };
    const std::vector<Case> cases{
        {"a focused field is the program's focus and its object's",
         {{Op::stateFocused, ":1.10", "/field"}}, 100, {"/field"}, {}, 100, 1, 1},
        {"a field losing the focus leaves the candidates but not the program",
         {{Op::stateFocused, ":1.10", "/field"}, {Op::stateUnfocused, ":1.10", "/field"}}, 100, {}, {}, 100, 1, 1},
        {"the pid the backend asked is not asked again",
         {{Op::backendLearnt, ":1.10", "", 100}, {Op::stateFocused, ":1.10", "/field"}}, 100, {"/field"}, {}, 100, 1, 0},
        {"the pid an event asked is the backend's",
         {{Op::activated, ":1.10"}}, 100, {}, {}, 100, 1, 1},
        {"focus: names an object but no window change",
         {{Op::focusEvent, ":1.10", "/doc"}}, std::nullopt, {"/doc"}, {}, std::nullopt, 1, 0},
        {"a program that left leaves nothing",
         {{Op::stateFocused, ":1.10", "/field"}, {Op::descendant, ":1.10", "/cell3"}, {Op::activated, ":1.10"}, {Op::leaves, ":1.10"}},
         std::nullopt, {}, {}, std::nullopt, 0, 1},
        {"another program leaving keeps this one",
         {{Op::stateFocused, ":1.20", "/other"}, {Op::stateFocused, ":1.10", "/field"}, {Op::descendant, ":1.10", "/cell3"},
          {Op::leaves, ":1.20"}},
         100, {"/field"}, "/cell3", 100, 1, 2},
        {"a name answered as nobody's loses its pid only",
         {{Op::stateFocused, ":1.10", "/field"}, {Op::nobodys, ":1.10"}}, 100, {"/field"}, {}, std::nullopt, 1, 1},
        {"window:deactivate forgets the program but not its objects",
         {{Op::stateFocused, ":1.10", "/field"}, {Op::deactivated, ":1.10"}}, std::nullopt, {"/field"}, {}, 100, 1, 1},
        {"Vesko's own objects are candidates but never the focus",
         {{Op::activated, ":1.10"}, {Op::backendLearnt, ":1.2", "", own}, {Op::stateFocused, ":1.2", "/pill"}}, 100, {}, {}, 100, 2, 1},
        {"the tree's answer is the backend's pid too",
         {{Op::treeFound, ":1.10", "", 100}, {Op::stateFocused, ":1.10", "/field"}}, 100, {"/field"}, {}, 100, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AtspiFocusTracker tracker;
        const QHash<QString, qint32> pids{{":1.10", 100}, {":1.20", 200}, {":1.2", own}};
        int asked = 0;
        tracker.setPidOf([&](const QString &sender, std::function<void(std::optional<qint32>)> answer) {
            ++asked;
            answer(pids.contains(sender) ? std::optional<qint32>(pids.value(sender)) : std::nullopt);
        });
        for (const Step &s : c.steps) {
            const QString sender = QString::fromLatin1(s.sender);
            const QString path = QString::fromLatin1(s.path);
            switch (s.op) {
            case Op::activated: tracker.note(sender, AtspiFocusTracker::Event::activated); break;
            case Op::deactivated: tracker.note(sender, AtspiFocusTracker::Event::deactivated); break;
            case Op::stateFocused:
                tracker.gained(sender, path);
                tracker.note(sender, AtspiFocusTracker::Event::focused);
                break;
            case Op::stateUnfocused:
                tracker.lost(sender, path);
                tracker.note(sender, AtspiFocusTracker::Event::unfocused);
                break;
            case Op::focusEvent: tracker.gained(sender, path); break;
            case Op::descendant: tracker.descendantNamed(sender, QStringLiteral("/sheet"), path); break;
            case Op::leaves: tracker.forget(sender); break;
            case Op::backendLearnt: tracker.learnPid(sender, s.pid); break;
            case Op::nobodys: tracker.dropPid(sender); break;
            case Op::treeFound: tracker.found(sender, s.pid); break;
            }
        }
        EXPECT_EQ(tracker.focusedPid(), c.focusedPid);
        EXPECT_EQ(tracker.focusCandidates(QStringLiteral(":1.10")), c.candidates);
        EXPECT_EQ(tracker.activeDescendant(QStringLiteral(":1.10"), QStringLiteral("/sheet")), c.descendant);
        EXPECT_EQ(tracker.pidOf(QStringLiteral(":1.10")), c.pid);
        EXPECT_EQ(tracker.senderOf(100), c.pid ? QStringLiteral(":1.10") : QString());
        EXPECT_EQ(tracker.keptSenders(), c.kept);
        EXPECT_EQ(asked, c.asked);
    }

    // Names of active descendants are bounded: a program naming ever new cells keeps the newest.
    AtspiFocusTracker tracker;
    for (int i = 0; i <= int(AtspiFocusTracker::kDescendantsKept); ++i)
        tracker.descendantNamed(QStringLiteral(":1.10"), QStringLiteral("/sheet%1").arg(i), QStringLiteral("/cell"));
    EXPECT_EQ(tracker.activeDescendant(QStringLiteral(":1.10"), QStringLiteral("/sheet0")), QString());
    EXPECT_EQ(tracker.activeDescendant(QStringLiteral(":1.10"), QStringLiteral("/sheet%1").arg(AtspiFocusTracker::kDescendantsKept)),
              QStringLiteral("/cell"));
}

TEST(AtspiFocus, AProgramThatLeftTheBusIsForgotten)
{
    AtspiFocusTracker tracker;
    tracker.setPidOf([](const QString &, std::function<void(std::optional<qint32>)> answer) { answer(100); });
    for (int i = 0; i < 50; ++i)
        tracker.note(QStringLiteral(":1.%1").arg(i), AtspiFocusTracker::Event::activated);
    EXPECT_EQ(tracker.keptSenders(), 50);
    for (int i = 0; i < 49; ++i)
        tracker.forget(QStringLiteral(":1.%1").arg(i));
    EXPECT_EQ(tracker.keptSenders(), 1);
    EXPECT_EQ(tracker.focusedSender(), QStringLiteral(":1.49")) << "another program's end leaves the focus";
    tracker.forget(QStringLiteral(":1.49"));
    EXPECT_FALSE(tracker.focusedPid());
    EXPECT_EQ(tracker.keptSenders(), 0);
}

// KWin reads the whole executable file of each new client (twice) on its main thread before it
// answers the registry: seconds for a big one (a build with sanitizers and debug information).
// Another connection starts that work over, so the probe waits on the one it opened.
TEST(WaylandGlobals, ACompositorThatWorksOnEachNewClientIsWaitedFor)
{
    if (isWaylandSession())
        GTEST_SKIP() << "the probe here would be the session's own";
    // Each client is answered 3 s after it connected, whoever came before.
    FakeCompositor compositor(QStringLiteral("wayland-slow"), [](int fd, int) {
        char request[64];
        (void)::recv(fd, request, sizeof request, 0);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const QByteArray reply = global(1, "wl_compositor", 5) + global(2, "zwlr_data_control_manager_v1", 2) + done();
        (void)::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
    });
    ASSERT_TRUE(compositor.listening());
    wayland::DataControlProbe probe;
    const bool known = test::spinUntil([&] { return probe.offered().has_value(); }, std::chrono::seconds(20));
    const std::optional<bool> offered = probe.offered();
    compositor.stop();
    ASSERT_TRUE(known) << compositor.asked() << " probes, none waited for its answer";
    EXPECT_EQ(compositor.asked(), 1);
    EXPECT_EQ(offered, std::optional<bool>(true));
}

// A compositor too busy to answer the first probe in time (a loaded start) is asked again:
// its data-control is not taken as missing for the rest of the run.
TEST(WaylandGlobals, ACompositorThatAnswersLateIsAskedAgain)
{
    if (isWaylandSession())
        GTEST_SKIP() << "the probe here would be the session's own";
    // The first client gets nothing until it gives up; the next gets the globals.
    FakeCompositor compositor(QStringLiteral("wayland-late"), [](int fd, int client) {
        char request[64];
        (void)::recv(fd, request, sizeof request, 0);
        if (client == 0) {
            char rest;
            (void)::recv(fd, &rest, 1, 0); // until the prober closes its end
            return;
        }
        const QByteArray reply = global(1, "wl_compositor", 5) + global(2, "zwlr_data_control_manager_v1", 2) + done();
        (void)::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
    });
    ASSERT_TRUE(compositor.listening());
    wayland::DataControlProbe probe(std::chrono::milliseconds(300));
    const bool known = test::spinUntil([&] { return probe.offered().has_value(); }, std::chrono::seconds(30));
    const std::optional<bool> offered = probe.offered();
    compositor.stop();
    ASSERT_TRUE(known);
    EXPECT_EQ(compositor.asked(), 2);
    EXPECT_EQ(offered, std::optional<bool>(true));
}

TEST(WaylandCopy, TextNobodyCouldInsertGoesOnBothClipboards)
{
    VirtualClock clock;
    FakeDesktop desktop(clock);
    auto services = desktop.services();
    QStringList waylandCopies;
    services.waylandCopy = [&](const QString &text) {
        waylandCopies << text;
        return true;
    };
    TextInserter inserter(services);
    EXPECT_TRUE(inserter.copyOnly(QStringLiteral("Привет из Веско")));
    EXPECT_EQ(inserter.lastFailure(), QStringLiteral("copy-only"));
    EXPECT_EQ(waylandCopies, QStringList{QStringLiteral("Привет из Веско")});
    ASSERT_EQ(desktop.clipboard.items().size(), 1);
    EXPECT_EQ(desktop.clipboard.items().constFirst().data(PasteOperation::plainTextType()), QStringLiteral("Привет из Веско").toUtf8());
}

// On the Wayland test desktop (scripts/test-desktop-wayland): a native GTK3 window's focus
// reaches the tracker through AT-SPI, and the clipboard path the compositor offers is the one
// taken. Skipped elsewhere.
TEST(WaylandDesktop, ANativeWindowsFocusAndTheCompositorsClipboard)
{
    const QString compositor = qEnvironmentVariable("VESKO_TEST_COMPOSITOR");
    if (compositor.isEmpty())
        GTEST_SKIP() << "needs scripts/test-desktop-wayland";
    ASSERT_TRUE(isWaylandSession());

    // Plasma offers data-control, GNOME 43 does not. KWin answers a big test program (sanitizers,
    // debug information) only once it has read its file through.
    ASSERT_TRUE(test::spinUntil([] { return wayland::compositorOffersDataControl().has_value(); }, std::chrono::seconds(40)));
    EXPECT_EQ(*wayland::compositorOffersDataControl(), compositor == QLatin1String("plasma")) << compositor.toStdString();
    if (compositor == QLatin1String("plasma")) {
        ASSERT_TRUE(wayland::copyText(QStringLiteral("Привет из Веско")));
        QString pasted;
        ASSERT_TRUE(test::spinUntil([&] {
            QProcess paste;
            paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
            paste.waitForFinished(5000);
            pasted = QString::fromUtf8(paste.readAllStandardOutput());
            return pasted == QStringLiteral("Привет из Веско");
        }, std::chrono::seconds(10))) << pasted.toStdString();
    } else {
        EXPECT_FALSE(wayland::copyText(QStringLiteral("x"))) << "no data-control: the X11 CLIPBOARD serves";
    }

    // Headless gnome-shell has no seat until input is sent through Mutter's RemoteDesktop API,
    // and without one no window is ever activated or focused.
    if (compositor == QLatin1String("gnome"))
        GTEST_SKIP() << "headless GNOME activates no window without a seat";
    // The one listener, on the backend's connection, as the running application has it.
    AtspiBackend::install();
    AtspiFocusTracker &tracker = AtspiFocusTracker::shared();
    QProcess entry;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    entry.setProcessEnvironment(environment);
    entry.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--text=Поле")});
    ASSERT_TRUE(entry.waitForStarted(10000));
    const bool named = test::spinUntil([&] { return tracker.focusedPid() == qint32(entry.processId()); }, std::chrono::seconds(20));
    // Asked instead (no event seen yet, as for a field focused before Vesko listened), the
    // tree names the same application: the one whose window reads active.
    auto asked = std::make_shared<std::promise<std::pair<AtspiError, AtspiElement>>>();
    auto answer = asked->get_future();
    AtspiAccessibility::enqueue([asked] {
        QVariant value;
        const AtspiError error = AtspiAccessibility::copyRaw(AtspiElement::desktop(2.0), QStringLiteral("active-application"), value);
        asked->set_value({error, value.value<AtspiElement>()});
    });
    ASSERT_TRUE(test::spinUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                std::chrono::seconds(20)));
    const auto [error, application] = answer.get();
    EXPECT_EQ(error, AtspiError::success);
    EXPECT_EQ(application.pid, qint32(entry.processId()));
    entry.kill();
    entry.waitForFinished(5000);
    EXPECT_TRUE(named) << "the native window's pid did not come from AT-SPI; last: "
                       << tracker.focusedPid().value_or(0) << " for " << entry.processId();
}
