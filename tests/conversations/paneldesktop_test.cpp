// The conversation hot keys on the test desktop's X server: XTest chords reach their actions
// and not the focused window, in every lock state, and a chord another client holds is missing.
// Under Wayland they go through a GlobalShortcuts portal, played by a fake on the session bus.
#include <conversations/panel/globalhotkey.h>
#include <conversations/panel/portalhotkeygrabs.h>
#include <dictation/hotkey/portalhotkeytap.h>

#include "../dictation/hotkey/fakeshortcutportal.h"
#include "../dictation/hotkey/xtestprobe.h"
#include "coroutinetest.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <algorithm>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;
using Key = XTestProbe::Key;

namespace {

namespace key {
// Codes that XTest taps on the X server. They are numbered differently from the 15 and 46 that
// GlobalHotKey::make() takes for the same R and M.
constexpr std::uint8_t r = 27, m = 58, numLock = 77;
}

class PanelHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a display the whole test is skipped, since real key events and real grabs both
        // need an X server.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        ASSERT_TRUE(probe.ok());
        GlobalHotKey::setGrabsForTesting(makeX11HotKeyGrabs());
        ASSERT_TRUE(GlobalHotKey::available());
    }
    void TearDown() override { GlobalHotKey::setGrabsForTesting(nullptr); }

    void chord(std::uint8_t code)
    {
        // The modifiers go down before the key and come up after it, so the server sees both held
        // at the moment of the tap.
        probe.press(xkey::leftCtrl);
        probe.press(xkey::leftAlt);
        probe.tap(code);
        probe.release(xkey::leftAlt);
        probe.release(xkey::leftCtrl);
    }
    static bool has(const std::vector<Key> &keys, std::uint8_t code)
    {
        return std::find(keys.begin(), keys.end(), Key{true, code}) != keys.end();
    }

    XTestProbe probe;
    QStringList fired;
};

} // namespace

TEST_F(PanelHotKeysTest, ChordsReachTheirActionsWhateverTheLocksAndNotTheFocusedWindow)
{
    // The registrations are locals of the test body, so they are released before TearDown() takes
    // the grabs away.
    auto start = GlobalHotKey::make(15, 1, [this] { fired << QStringLiteral("R"); });
    auto mark = GlobalHotKey::make(46, 2, [this] { fired << QStringLiteral("M"); });
    ASSERT_TRUE(start);
    ASSERT_TRUE(mark);
    probe.settle();

    chord(key::r);
    // The press travels through the X server and back, so the action is awaited; checking fired
    // right after the chord would be a race.
    ASSERT_TRUE(probe.waitFor([&] { return fired.size() == 1; }));
    chord(key::m);
    ASSERT_TRUE(probe.waitFor([&] { return fired.size() == 2; }));
    EXPECT_EQ(fired, (QStringList{"R", "M"}));
    // Collects what the focused window received during both chords. A grabbed key goes to the
    // grabbing client, so neither R nor M may appear.
    auto keys = probe.settle();
    EXPECT_FALSE(has(keys, key::r));
    EXPECT_FALSE(has(keys, key::m));

    // Num Lock on: still the chord.
    probe.tap(key::numLock);
    // X compares the modifiers of a grab exactly, and an active Num Lock adds its own bit. The
    // chord works here only if it was also grabbed together with that bit.
    chord(key::r);
    ASSERT_TRUE(probe.waitFor([&] { return fired.size() == 3; }));
    // Taps the lock a second time to switch it off, so the steps below and later tests on the same
    // server start from the usual state.
    probe.tap(key::numLock);
    probe.settle();

    // R alone or with Ctrl only is the window's.
    probe.tap(key::r);
    probe.press(xkey::leftCtrl);
    probe.tap(key::r);
    probe.release(xkey::leftCtrl);
    keys = probe.settle();
    // One press of R came alone and one with Ctrl, so the window must have seen exactly two, and
    // fired must not have grown.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key{true, key::r}), 2);
    EXPECT_EQ(fired.size(), 3);

    // A released registration gives the chord back to the window.
    mark.reset();
    chord(key::m);
    // With the registration gone, the server has no grab for the chord left and delivers M to the
    // window again.
    keys = probe.settle();
    EXPECT_TRUE(has(keys, key::m));
    EXPECT_EQ(fired.size(), 3);
}

TEST_F(PanelHotKeysTest, AChordHeldByAnotherClientIsSilentlyMissing)
{
    // Another application holds Ctrl+Alt+M with Num Lock on only.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // The checked request and its reply force a round trip, so the foreign grab is in place on the
    // server before the code under test tries the same key.
    auto *error = xcb_request_check(other, xcb_grab_key_checked(other, 0, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2,
                                                                key::m, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);

    auto start = GlobalHotKey::make(15, 1, [this] { fired << QStringLiteral("R"); });
    EXPECT_TRUE(start);
    // One lock combination of the chord is taken and the others are free. The key is refused as a
    // whole, because otherwise it would work or fail depending on Num Lock.
    EXPECT_FALSE(GlobalHotKey::make(46, 2, [this] { fired << QStringLiteral("M"); }));
    probe.settle();

    // The refused key left none of its other combinations behind.
    chord(key::m);
    const auto keys = probe.settle();
    // Num Lock is off here, so this chord is a combination the other client does not hold. M
    // reaches the window only if the failed registration gave back the combinations it had already
    // grabbed.
    EXPECT_TRUE(has(keys, key::m));
    EXPECT_TRUE(fired.isEmpty());

    // Once the other client lets go, the key can be registered.
    xcb_disconnect(other);
    std::unique_ptr<GlobalHotKey> mark;
    // The server drops a client's grabs when it processes the disconnect, which happens some time
    // after the call. Registration is therefore retried until it succeeds.
    ASSERT_TRUE(probe.waitFor([&] {
        mark = GlobalHotKey::make(46, 2, [this] { fired << QStringLiteral("M"); });
        return mark != nullptr;
    }));
    chord(key::m);
    ASSERT_TRUE(probe.waitFor([&] { return fired.size() == 1; }));
}

namespace {

using Shortcut = FakeShortcutPortal::Shortcut;

/// Sets (or with a null value unsets) an environment variable for the scope.
class ScopedVariable {
public:
    // The old state is read in the initialiser list, before the body changes the variable. Whether
    // it was set is kept separately, because qgetenv() gives an empty array both for an unset
    // variable and for an empty one.
    ScopedVariable(const char *name, const char *value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // The pointer is kept without copying the text, so the name must outlive the object; the
    // callers pass string literals.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

class PanelHotKeysPortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The portal is played over D-Bus, so without a session bus there is nothing to talk to
        // and the test is skipped.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs the test session bus";
        ASSERT_TRUE(host.registered);
        auto made = std::make_unique<PortalHotKeyGrabs>();
        // A view of the object that GlobalHotKey owns from the next line on. It is needed for
        // isBound() and hasFailed(), and it is invalid after TearDown().
        grabs = made.get();
        GlobalHotKey::setGrabsForTesting(std::move(made));
    }
    void TearDown() override { GlobalHotKey::setGrabsForTesting(nullptr); }

    /// Presses `shortcut`, then the start key as a marker, and waits for the marker: whatever
    /// the first press did has happened by then.
    QStringList firedAfter(const QString &shortcut, const char *signal = "Activated", const QString &session = {})
    {
        // Remembers where this call's results start. Comparing the size with it keeps an "R" left
        // by an earlier press from being taken for the marker. The caller must have the start key
        // registered with an action that appends "R".
        const qsizetype before = fired.size();
        host.press(signal, shortcut, session);
        host.press("Activated", PortalHotKeyGrabs::shortcutID(1));
        EXPECT_TRUE(test::spinUntil([&] { return fired.size() > before && fired.last() == QStringLiteral("R"); }));
        QStringList out = fired.mid(before);
        // Takes the marker off again, so the caller sees just what its own press did; an empty
        // list means that it was ignored.
        out.removeLast();
        return out;
    }

    PortalHost host;
    PortalHotKeyGrabs *grabs = nullptr;
    QStringList fired;
};

} // namespace

TEST(PanelHotKeysSession, TheWaylandSessionTakesThePortalElseTheX11GrabsElseNone)
{
    if (!QDBusConnection::sessionBus().isConnected() || qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop";
    enum class Kind { portal, x11, none };
    struct Row {
        const char *waylandDisplay;
        const char *sessionType;
        bool display;
        // Whether the fake portal is on the bus for this row, independent of what the environment
        // says about the session.
        bool portal;
        Kind expected;
        bool everyWindow;
    };
    // Either variable alone is enough to mark a Wayland session, as the first two rows show. A
    // portal by itself does not decide: the x11 row keeps its grabs beside one, and the last row
    // ends with none.
    const Row rows[] = {
        {"wayland-0", nullptr, true, true, Kind::portal, true},
        {nullptr, "wayland", false, true, Kind::portal, true},
        {"wayland-0", nullptr, true, false, Kind::x11, false}, // an X server beside the compositor: X windows only
        {"wayland-0", "wayland", false, false, Kind::none, false},
        {nullptr, "x11", true, true, Kind::x11, true}, // an X11 session keeps its grabs
        {nullptr, nullptr, false, true, Kind::none, false},
    };
    // Copied before the loop, because some rows unset the variable and the others need the real
    // value back.
    const QByteArray display = qgetenv("DISPLAY");
    for (const Row &row : rows) {
        // The three guards live for one iteration, so the real environment is restored before the
        // next row sets its own values.
        ScopedVariable wayland("WAYLAND_DISPLAY", row.waylandDisplay);
        ScopedVariable type("XDG_SESSION_TYPE", row.sessionType);
        ScopedVariable x("DISPLAY", row.display ? display.constData() : nullptr);
        // Created before the presence object and the grabs, so it is registered when they ask the
        // bus and is destroyed after both of them.
        std::optional<PortalHost> host;
        if (row.portal) {
            host.emplace();
            ASSERT_TRUE(host->registered);
        }
        hotkey::PortalPresence presence(QDBusConnection::sessionBus());
        // The grabs receive a pointer to presence, which is declared before them and therefore
        // outlives them.
        const auto grabs = makeSessionHotKeyGrabs(&presence);
        // The session's grabs serve at once and take the portal when the bus answers.
        auto *session = dynamic_cast<SessionHotKeyGrabs *>(grabs.get());
        if (session) {
            QObject context;
            bool answered = false;
            // The lambda writes to a local by reference. Spinning until it has run also makes sure
            // that the active grabs are read after the bus has answered.
            presence.whenKnown(&context, [&](bool) { answered = true; });
            ASSERT_TRUE(test::spinUntil([&] { return answered; }));
        }
        GlobalHotKeyGrabs *active = session ? session->active() : grabs.get();
        // No active object means none. Whatever is active and is not the portal's class counts as
        // the X11 grabs.
        const Kind kind = !active ? Kind::none : dynamic_cast<PortalHotKeyGrabs *>(active) ? Kind::portal : Kind::x11;
        EXPECT_EQ(kind, row.expected) << (row.waylandDisplay ? row.waylandDisplay : "-") << " " << (row.sessionType ? row.sessionType : "-")
                                      << " display " << row.display << " portal " << row.portal;
        // The null check comes first, since a session without any grabs gives a null pointer and
        // must count as not reaching every window.
        EXPECT_EQ(grabs && grabs->isAvailable() && grabs->reachesEveryWindow(), row.everyWindow)
            << (row.waylandDisplay ? row.waylandDisplay : "-") << " " << (row.sessionType ? row.sessionType : "-") << " portal " << row.portal;
    }
}

TEST_F(PanelHotKeysPortalTest, TheDeclaredKeysAreBoundOnceAndOnlyGrabbedOnesAct)
{
    GlobalHotKey::declare(15, 1, QStringLiteral("Записать разговор"));
    GlobalHotKey::declare(46, 2, QStringLiteral("Отметить момент"));
    auto start = GlobalHotKey::make(15, 1, [this] { fired << QStringLiteral("R"); });
    ASSERT_TRUE(start);
    // make() returns before the portal has answered, so the binding is awaited before the fake's
    // records are read.
    ASSERT_TRUE(test::spinUntil([&] { return grabs->isBound(); }));
    // One outer element is one bind call. Both shortcuts are in it although just the start key was
    // grabbed, because both were declared before the first grab.
    const std::vector<std::vector<Shortcut>> bound{{{"conversation-1", "CTRL+ALT+r", "Записать разговор"},
                                                    {"conversation-2", "CTRL+ALT+m", "Отметить момент"}}};
    EXPECT_EQ(host.read(&FakeShortcutPortal::binds), bound);
    EXPECT_EQ(host.read(&FakeShortcutPortal::sessionsCreated), 1);

    host.press("Activated", PortalHotKeyGrabs::shortcutID(1));
    ASSERT_TRUE(test::spinUntil([&] { return fired == QStringList{"R"}; }));
    // Bound but not grabbed, a release, another session's press, a stranger's id: nothing.
    EXPECT_TRUE(firedAfter(PortalHotKeyGrabs::shortcutID(2)).isEmpty());
    EXPECT_TRUE(firedAfter(PortalHotKeyGrabs::shortcutID(1), "Deactivated").isEmpty());
    EXPECT_TRUE(firedAfter(PortalHotKeyGrabs::shortcutID(1), "Activated",
                           FakeShortcutPortal::kPath + QStringLiteral("/session/other/s1")).isEmpty());
    EXPECT_TRUE(firedAfter(QStringLiteral("dictation")).isEmpty());

    // The mark key, declared with the start key, needs no second binding.
    auto mark = GlobalHotKey::make(46, 2, [this] { fired << QStringLiteral("M"); });
    ASSERT_TRUE(mark);
    EXPECT_EQ(firedAfter(PortalHotKeyGrabs::shortcutID(2)), QStringList{"M"});
    // Grabbing the second key changed nothing at the portal. It was bound from the start, and its
    // presses simply began to count.
    EXPECT_EQ(host.read(&FakeShortcutPortal::binds).size(), 1u);
    mark.reset();
    EXPECT_TRUE(firedAfter(PortalHotKeyGrabs::shortcutID(2)).isEmpty()) << "released with its registration";

    // A key nobody declared is bound on its own turn, with the others kept.
    auto other = GlobalHotKey::make(2, 3, [this] { fired << QStringLiteral("D"); });
    ASSERT_TRUE(other);
    ASSERT_TRUE(test::spinUntil([&] { return grabs->isBound(); }));
    const auto binds = host.read(&FakeShortcutPortal::binds);
    ASSERT_EQ(binds.size(), 2u);
    // The second bind lists all three keys again, with the new one last, and does not send the
    // addition alone.
    EXPECT_EQ(binds.back().size(), 3u);
    // This key was never declared, so it has no title of its own and is bound under a general one.
    // Key 2 becomes the trigger for D.
    EXPECT_EQ(binds.back().back(), (Shortcut{"conversation-3", "CTRL+ALT+d", "Запись разговора"}));
    EXPECT_EQ(firedAfter(PortalHotKeyGrabs::shortcutID(3)), QStringList{"D"});
    EXPECT_EQ(host.read(&FakeShortcutPortal::sessionsCreated), 1);

    // A key the portal has no trigger for is missing.
    EXPECT_FALSE(GlobalHotKey::make(57, 4, [] {}));
}

// Plasma 5.27 binds only what a session is created with, and BindShortcuts opens its settings
// instead: the keys go with the session there, and a key added later gets a new session.
TEST_F(PanelHotKeysPortalTest, OnPlasmaTheKeysGoWithTheSession)
{
    // Set before the new grabs are made, so their very first session already meets a portal that
    // takes keys in no other way.
    host.setBindsOnlyWithSession(true);
    auto made = std::make_unique<PortalHotKeyGrabs>(QDBusConnection::sessionBus(), hotkey::PortalHotkeyTap::Binding::withSession);
    // The fixture's pointer has to follow the replacement, since the grabs made in SetUp() are
    // given up on the next line.
    grabs = made.get();
    GlobalHotKey::setGrabsForTesting(std::move(made));
    GlobalHotKey::declare(15, 1, QStringLiteral("Записать разговор"));
    GlobalHotKey::declare(46, 2, QStringLiteral("Отметить момент"));
    auto start = GlobalHotKey::make(15, 1, [this] { fired << QStringLiteral("R"); });
    ASSERT_TRUE(start);
    ASSERT_TRUE(test::spinUntil([&] { return grabs->isBound(); }));
    EXPECT_TRUE(host.read(&FakeShortcutPortal::binds).empty()) << "BindShortcuts opens System Settings on Plasma";
    const auto created = host.read(&FakeShortcutPortal::createdWith);
    ASSERT_EQ(created.size(), 1u);
    // The same two shortcuts that the test above finds in a bind call, in the same order, now
    // travel with the creation of the session.
    EXPECT_EQ(created.front(), (std::vector<Shortcut>{{"conversation-1", "CTRL+ALT+r", "Записать разговор"},
                                                      {"conversation-2", "CTRL+ALT+m", "Отметить момент"}}));
    // The token spells out the chords in the order they were declared, with underscores where the
    // triggers have plus signs.
    EXPECT_EQ(host.read(&FakeShortcutPortal::sessionTokens),
              std::vector<QString>{"vesko_conversation_CTRL_ALT_r_CTRL_ALT_m"});
    host.press("Activated", PortalHotKeyGrabs::shortcutID(1));
    ASSERT_TRUE(test::spinUntil([&] { return fired == QStringList{"R"}; }));

    auto other = GlobalHotKey::make(2, 3, [this] { fired << QStringLiteral("D"); });
    ASSERT_TRUE(other);
    // The second session is awaited first. isBound() could still be answering for the first one,
    // and waiting for it alone might end too early.
    ASSERT_TRUE(test::spinUntil([&] { return host.read(&FakeShortcutPortal::createdWith).size() == 2; }));
    ASSERT_TRUE(test::spinUntil([&] { return grabs->isBound(); }));
    EXPECT_EQ(host.read(&FakeShortcutPortal::createdWith).back().size(), 3u);
    EXPECT_TRUE(host.read(&FakeShortcutPortal::binds).empty());
    EXPECT_EQ(firedAfter(PortalHotKeyGrabs::shortcutID(3)), QStringList{"D"});
}

TEST_F(PanelHotKeysPortalTest, ARefusedBindingLeavesTheKeysMissing)
{
    host.setBindResponse(1); // the person cancelled the portal's question
    GlobalHotKey::declare(15, 1, QStringLiteral("Записать разговор"));
    auto start = GlobalHotKey::make(15, 1, [this] { fired << QStringLiteral("R"); });
    EXPECT_TRUE(start) << "the answer comes later";
    ASSERT_TRUE(test::spinUntil([&] { return grabs->hasFailed(); }));
    // The session was created before the question was asked, so after a refusal it has to be
    // closed, and just once.
    EXPECT_TRUE(test::spinUntil([&] { return host.read(&FakeShortcutPortal::sessionsClosed) == 1; }));
    EXPECT_FALSE(grabs->isBound());
    // After the failure a new key is refused at once, unlike the first one, whose registration
    // succeeded while the answer was still open.
    EXPECT_FALSE(GlobalHotKey::make(46, 2, [this] { fired << QStringLiteral("M"); }));
}

TEST_F(PanelHotKeysPortalTest, AClosedSessionTakesTheKeysAway)
{
    GlobalHotKey::declare(15, 1, QStringLiteral("Записать разговор"));
    auto start = GlobalHotKey::make(15, 1, [this] { fired << QStringLiteral("R"); });
    ASSERT_TRUE(start);
    ASSERT_TRUE(test::spinUntil([&] { return grabs->isBound(); }));
    EXPECT_TRUE(GlobalHotKey::available());
    // Read while the session is alive, because the press at the end of the test has to name the
    // session that is gone.
    const QString session = host.portal->lastSession();

    host.closeSession(FakeShortcutPortal::kPath + QStringLiteral("/session/other/s1"));
    EXPECT_TRUE(grabs->isAvailable()) << "another session's close changes nothing";
    // Id 2 was not bound, so the empty list is no surprise. The check lies inside firedAfter():
    // its marker arrives only if the start key still works after the other session's close.
    EXPECT_EQ(firedAfter(PortalHotKeyGrabs::shortcutID(2)), QStringList{});
    host.closeSession();
    ASSERT_TRUE(test::spinUntil([&] { return grabs->hasFailed(); }));
    EXPECT_FALSE(grabs->isAvailable());
    EXPECT_FALSE(GlobalHotKey::available());
    EXPECT_FALSE(grabs->isBound());
    EXPECT_FALSE(GlobalHotKey::make(46, 2, [this] { fired << QStringLiteral("M"); })) << "no key can be grabbed any more";
    const qsizetype before = fired.size();
    // start is still registered, so if this press does nothing, that is due to the closed session
    // and not to a released key.
    host.press("Activated", PortalHotKeyGrabs::shortcutID(1), session);
    // The marker press of firedAfter() cannot be used here, because the start key itself is dead;
    // a fixed wait takes its place.
    test::spinFor(100); // proves the press fires nothing meanwhile
    EXPECT_EQ(fired.size(), before) << fired.join(u' ').toStdString();
    EXPECT_EQ(host.read(&FakeShortcutPortal::sessionsClosed), 0) << "a closed session is not closed again";
}
