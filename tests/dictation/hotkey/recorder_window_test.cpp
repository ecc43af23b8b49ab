// The recorder listening to a real window of this application: X key presses arrive as Qt
// key events and become stored hotkeys; losing the focus ends listening.
#include "fakehotkeytap.h"
#include "hotkeymanager.h"
#include "hotkeyrecorder.h"
#include "xtestprobe.h"

#include "typedsettings.h"
#include "virtualclock.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::hotkey;
using namespace vesko::test;

namespace {

class RecorderWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves the test body out, but TearDown still runs.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs the test desktop";
        window.setGeometry(100, 100, 300, 200);
        window.show();
        window.requestActivate();
        // XTest keys go to whichever window has the focus, so no key may be sent before this one
        // has it.
        ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == &window; }));
        recorder.beep = [] {};
    }

    template<typename P>
    bool waitFor(P predicate)
    {
        // The probe's loop also runs Qt's event processing, which is how the recorder gets to see
        // its key events.
        return xtest.waitFor(predicate, 5000);
    }

    // XTest sent through a connection without a window of its own.
    void send(std::uint8_t type, std::uint8_t key)
    {
        // xcb only queues the request; without the flush the key could stay in this process.
        xcb_test_fake_input(conn, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(conn);
    }

    // Building it also maps a window and takes the focus, so SetUp has to win the focus back for
    // window.
    XTestProbe xtest; // only its event pump is used
    xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
    VirtualClock clock;
    TypedSettings settings;
    HotkeyManager manager{std::make_unique<FakeHotkeyTap>(), clock};
    HotkeyRecorder recorder{settings, manager, clock};
    QWindow window;

    void TearDown() override { xcb_disconnect(conn); }
};

} // namespace

TEST_F(RecorderWindowTest, KeysOfTheFocusedWindowAreRecorded)
{
    recorder.startRecording();
    send(XCB_KEY_PRESS, xkey::leftCtrl);
    send(XCB_KEY_PRESS, xkey::leftAlt);
    send(XCB_KEY_PRESS, 40); // D
    send(XCB_KEY_RELEASE, 40);
    send(XCB_KEY_RELEASE, xkey::leftAlt);
    send(XCB_KEY_RELEASE, xkey::leftCtrl);
    ASSERT_TRUE(waitFor([&] { return !recorder.isRecording(); }));
    // The stored code follows another numbering than X: D is sent as 40 and stored as 2.
    EXPECT_EQ(readHotkey(settings), (Hotkey{2, kCtrl | kAlt}));
    EXPECT_EQ(recorder.displayText(), QStringLiteral("Ctrl+Alt+D"));

    recorder.startRecording();
    send(XCB_KEY_PRESS, 108); // right Alt alone
    send(XCB_KEY_RELEASE, 108);
    ASSERT_TRUE(waitFor([&] { return !recorder.isRecording(); }));
    EXPECT_EQ(readHotkey(settings), (Hotkey{61, kAlt}));
    EXPECT_EQ(recorder.displayText(), QStringLiteral("Правый Alt"));

    recorder.startRecording();
    // A letter without modifiers is turned down through rejection(). Waiting for that before Esc
    // keeps the two outcomes apart.
    send(XCB_KEY_PRESS, xkey::a);
    send(XCB_KEY_RELEASE, xkey::a);
    ASSERT_TRUE(waitFor([&] { return !recorder.rejection().isEmpty(); }));
    send(XCB_KEY_PRESS, xkey::esc);
    send(XCB_KEY_RELEASE, xkey::esc);
    ASSERT_TRUE(waitFor([&] { return !recorder.isRecording(); }));
    // The right Alt saved by the previous recording must survive both the refused letter and the
    // Esc.
    EXPECT_EQ(readHotkey(settings), (Hotkey{61, kAlt})) << "Esc saves nothing";
}

TEST_F(RecorderWindowTest, LosingTheFocusStopsListening)
{
    recorder.startRecording();
    ASSERT_TRUE(manager.isConfiguring());
    XTestProbe other; // another client's window takes the focus
    ASSERT_TRUE(other.ok());
    // The focus is asked for on every pass, since a single request may lose to an activation still
    // under way.
    ASSERT_TRUE(waitFor([&] {
        other.takeFocus();
        return !recorder.isRecording();
    }));
    EXPECT_FALSE(manager.isConfiguring());
}
