// The conversation hot keys on the test desktop's X server: XTest chords reach their actions
// and not the focused window, in every lock state, and a chord another client holds is missing.
#include <conversations/panel/globalhotkey.h>

#include "../dictation/hotkey/xtestprobe.h"

#include <QCoreApplication>

#include <algorithm>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;
using Key = XTestProbe::Key;

namespace {

namespace key {
constexpr std::uint8_t r = 27, m = 58, numLock = 77;
}

class PanelHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        ASSERT_TRUE(probe.ok());
        MacGlobalHotKey::setGrabsForTesting(makeX11HotKeyGrabs());
        ASSERT_TRUE(MacGlobalHotKey::available());
    }
    void TearDown() override { MacGlobalHotKey::setGrabsForTesting(nullptr); }

    void chord(std::uint8_t code)
    {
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
    auto start = MacGlobalHotKey::make(15, 1, [this] { fired << QStringLiteral("R"); });
    auto mark = MacGlobalHotKey::make(46, 2, [this] { fired << QStringLiteral("M"); });
    ASSERT_TRUE(start);
    ASSERT_TRUE(mark);
    probe.settle();

    chord(key::r);
    ASSERT_TRUE(probe.waitFor([&] { return fired.size() == 1; }));
    chord(key::m);
    ASSERT_TRUE(probe.waitFor([&] { return fired.size() == 2; }));
    EXPECT_EQ(fired, (QStringList{"R", "M"}));
    auto keys = probe.settle();
    EXPECT_FALSE(has(keys, key::r));
    EXPECT_FALSE(has(keys, key::m));

    // Num Lock on: still the chord.
    probe.tap(key::numLock);
    chord(key::r);
    ASSERT_TRUE(probe.waitFor([&] { return fired.size() == 3; }));
    probe.tap(key::numLock);
    probe.settle();

    // R alone or with Ctrl only is the window's.
    probe.tap(key::r);
    probe.press(xkey::leftCtrl);
    probe.tap(key::r);
    probe.release(xkey::leftCtrl);
    keys = probe.settle();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key{true, key::r}), 2);
    EXPECT_EQ(fired.size(), 3);

    // A released registration gives the chord back to the window.
    mark.reset();
    chord(key::m);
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
    auto *error = xcb_request_check(other, xcb_grab_key_checked(other, 0, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2,
                                                                key::m, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);

    auto start = MacGlobalHotKey::make(15, 1, [this] { fired << QStringLiteral("R"); });
    EXPECT_TRUE(start);
    EXPECT_FALSE(MacGlobalHotKey::make(46, 2, [this] { fired << QStringLiteral("M"); }));
    probe.settle();

    // The refused key left none of its other combinations behind.
    chord(key::m);
    const auto keys = probe.settle();
    EXPECT_TRUE(has(keys, key::m));
    EXPECT_TRUE(fired.isEmpty());

    // Once the other client lets go, the key can be registered.
    xcb_disconnect(other);
    std::unique_ptr<MacGlobalHotKey> mark;
    ASSERT_TRUE(probe.waitFor([&] {
        mark = MacGlobalHotKey::make(46, 2, [this] { fired << QStringLiteral("M"); });
        return mark != nullptr;
    }));
    chord(key::m);
    ASSERT_TRUE(probe.waitFor([&] { return fired.size() == 1; }));
}
