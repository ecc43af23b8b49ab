// The panel controller and its hot keys over fake grabs and a scripted conversations model.
#include <conversations/panel/conversationpanel.h>
#include <conversations/panel/panelframe.h>
#include <conversations/panel/portalhotkeygrabs.h>

#include <support/typedsettings.h>

#include <QCoreApplication>

#include <map>
#include <set>

#include <gtest/gtest.h>

using namespace vesko;

namespace {

// Grabs that hold whatever is not refused; a press reaches only a grabbed key.
class FakeGrabs final : public GlobalHotKeyGrabs {
public:
    void declare(std::uint16_t keyCode, std::uint32_t id, const QString &) override
    {
        // A declaration after the first grab would cost a portal a second question.
        if (grabs == 0)
            declared[id] = keyCode;
    }
    bool grab(std::uint16_t keyCode, std::uint32_t id) override
    {
        // The attempt is counted before the refusal check, so even a refused grab ends the period
        // in which declare() records anything.
        ++grabs;
        if (refused.count(keyCode))
            return false;
        held[id] = keyCode;
        return true;
    }
    void ungrab(std::uint32_t id) override { held.erase(id); }
    void press(std::uint16_t keyCode)
    {
        // pressed() runs while held is being walked, so an action that ran inside it and released
        // its key would erase the map node under the iterator. The tests rely on presses being
        // queued instead.
        for (const auto &[id, key] : held)
            if (key == keyCode)
                GlobalHotKey::pressed(id);
    }
    // Fill this before attach(): the start key is grabbed inside that call, and a later refusal
    // would not take a held key away.
    std::set<std::uint16_t> refused;
    std::map<std::uint32_t, std::uint16_t> held;
    std::map<std::uint32_t, std::uint16_t> declared;
    int grabs = 0;
};

class ScriptedConversations final : public ConversationPanelModel {
public:
    bool isRecording() const override { return recording; }
    bool isStarting() const override { return starting; }
    std::optional<QString> runID() const override { return run; }
    void stopRecording() override
    {
        ++stops;
        set(false);
    }
    void addMark() override { ++marks; }
    void set(bool value)
    {
        // Both fields change before the signal, so a slot that reads the model from changed()
        // finds the recording flag and the run id in agreement.
        recording = value;
        run = value ? std::optional<QString>(QStringLiteral("rec-1")) : std::nullopt;
        Q_EMIT changed();
    }
    bool recording = false;
    // Tests flip this directly and no changed() follows, so the panel can learn of it only by
    // asking isStarting() when a key is pressed.
    bool starting = false;
    std::optional<QString> run;
    int stops = 0;
    int marks = 0;
};

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeGrabs>();
        // The raw pointer is taken before ownership moves to GlobalHotKey. It stays usable until
        // TearDown() replaces the grabs.
        grabs = fake.get();
        GlobalHotKey::setGrabsForTesting(std::move(fake));
        // The compact choice lives in the settings, so a value left by an earlier test would keep
        // the panel hidden in this one.
        defaults.remove(QStringLiteral("VeskoMac.conversationCompact"));
    }
    void TearDown() override
    {
        // The panel goes before the grabs are replaced, so the keys it still holds are released
        // through the fake they were taken from.
        panel.reset();
        GlobalHotKey::setGrabsForTesting(nullptr);
    }
    void attach()
    {
        panel = std::make_unique<ConversationPanel>(defaults);
        panel->attach(model);
        // This start is immediate: the model is recording and has emitted changed() by the time
        // the callback returns. Tests that need a slower start replace the callback after
        // attach().
        panel->requestStart = [this] {
            ++starts;
            model.set(true);
        };
        panel->openConversation = [this](const QString &id) { opened << id; };
    }
    static void pass() { QCoreApplication::processEvents(); }
    void press(std::uint16_t key)
    {
        // The first pass runs the action that the press queued. The second gives a turn to
        // whatever that action queued in its place, such as the panel's answer to changed().
        grabs->press(key);
        pass();
        pass();
    }

    FakeGrabs *grabs = nullptr;
    TypedSettings defaults;
    ScriptedConversations model;
    // Declared after defaults and model, so it would be destroyed before them even without the
    // reset in TearDown().
    std::unique_ptr<ConversationPanel> panel;
    int starts = 0;
    QStringList opened;
};

} // namespace

TEST_F(PanelTest, CtrlAltRStartsAndFinishesAndCtrlAltMMarksOnlyWhileRecording)
{
    attach();
    EXPECT_TRUE(panel->hasStartKey());
    EXPECT_FALSE(panel->hasMarkKey());
    // Id 1 with key 15 is the start chord on R, id 2 with key 46 the mark chord on M. Just the
    // first is held while nothing is recorded.
    EXPECT_EQ(grabs->held, (std::map<std::uint32_t, std::uint16_t>{{1, 15}}));
    // The fake ignores declarations once a grab was tried, so finding both entries here proves the
    // order as well as the content.
    EXPECT_EQ(grabs->declared, (std::map<std::uint32_t, std::uint16_t>{{1, 15}, {2, 46}})) << "both keys, before any grab";

    press(46); // not grabbed: nothing
    EXPECT_EQ(model.marks, 0);

    press(15);
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(model.recording);
    pass();
    EXPECT_TRUE(panel->hasMarkKey());
    EXPECT_TRUE(panel->isShown());
    // Two presses in a row give two marks; neither is merged into the other.
    press(46);
    press(46);
    EXPECT_EQ(model.marks, 2);

    // The same key now stops, because the model is recording: stops goes to 1 and starts stays at
    // 1.
    press(15);
    EXPECT_EQ(model.stops, 1);
    EXPECT_EQ(starts, 1);
    pass();
    EXPECT_FALSE(panel->hasMarkKey()) << "the mark key goes with the recording";
    EXPECT_FALSE(grabs->held.count(2));
    EXPECT_FALSE(panel->isShown());
    press(46);
    EXPECT_EQ(model.marks, 2);

    // A second recording registers id 2 again, and its press marks once.
    model.set(true);
    pass();
    ASSERT_TRUE(panel->hasMarkKey());
    press(46);
    EXPECT_EQ(model.marks, 3);
}

TEST_F(PanelTest, CtrlAltRWhileAStartIsPreparedChangesNothing)
{
    attach();
    // Replaces the callback from attach() with one that leaves recording false and starting true,
    // the state between a request and a running recording.
    panel->requestStart = [this] {
        ++starts;
        model.starting = true;
    };
    press(15);
    EXPECT_EQ(starts, 1);
    press(15);
    EXPECT_EQ(starts, 1) << "the second press starts nothing";
    EXPECT_EQ(model.stops, 0) << "and stops nothing";
    // No signal accompanies this, so the next press has to read the model afresh to see that a
    // start is possible again.
    model.starting = false;
    press(15);
    EXPECT_EQ(starts, 2) << "once the start is over, the next press starts again";
}

TEST_F(PanelTest, ARefusedChordIsSilentlyMissing)
{
    grabs->refused = {15, 46};
    attach();
    EXPECT_FALSE(panel->hasStartKey());
    // With no start key held, the recording is begun on the model itself, and the panel has to
    // follow it through changed().
    model.set(true);
    pass();
    EXPECT_FALSE(panel->hasMarkKey());
    EXPECT_TRUE(panel->isShown()) << "the panel works without its keys";
    // The buttons' operations still act.
    panel->markMoment();
    // The model is recording at this point, so toggling means stopping, which is why stops becomes
    // 1 and no start is requested.
    panel->toggleRecording();
    EXPECT_EQ(model.marks, 1);
    EXPECT_EQ(model.stops, 1);
}

TEST_F(PanelTest, PressesRunLaterOnTheMainLoopAndAGonePanelDoesNothing)
{
    attach();
    // Goes to the fake directly, because the fixture's press() would run the event loop and hide
    // whether the action was queued.
    grabs->press(15);
    EXPECT_EQ(starts, 0) << "queued, not run inside the press";
    pass();
    EXPECT_EQ(starts, 1);

    // The recording has to be over first. Otherwise the next press would mean stop, and an
    // unchanged starts would prove nothing about the destroyed panel.
    model.set(false);
    pass();
    grabs->press(15);
    // The press is already in the queue when the panel dies, so its action must find out on
    // delivery that there is nobody left to act for.
    panel.reset();
    pass();
    EXPECT_EQ(starts, 1);
    GlobalHotKey::fire(0); // an unknown id
    GlobalHotKey::fire(77);
}

TEST_F(PanelTest, CompactModeHidesThePanelAndOpenNeedsARunningRecord)
{
    attach();
    pass();
    EXPECT_FALSE(panel->isShown());
    // There is no run id yet, so the request is dropped and openConversation is not called.
    panel->openRunningConversation();
    EXPECT_TRUE(opened.isEmpty());

    model.set(true);
    EXPECT_FALSE(panel->isShown()) << "the change arrives on the next pass";
    pass();
    EXPECT_TRUE(panel->isShown());
    panel->openRunningConversation();
    EXPECT_EQ(opened, QStringList{QStringLiteral("rec-1")});
    EXPECT_TRUE(panel->isShown());

    // Folding and expanding take effect inside the call, without a pass, unlike changes that come
    // from the model. The choice is also written to the settings.
    panel->foldToCapsule();
    EXPECT_FALSE(panel->isShown());
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("VeskoMac.conversationCompact")));
    panel->setCompact(false);
    EXPECT_TRUE(panel->isShown());

    // Folded, a new recording leaves the panel hidden.
    panel->setCompact(true);
    model.set(false);
    pass();
    model.set(true);
    pass();
    EXPECT_FALSE(panel->isShown());
    // The mark key follows the recording and not the panel's visibility, so marks can still be
    // made while the panel is folded.
    EXPECT_TRUE(panel->hasMarkKey());
}

namespace {

// A window that keeps its frame, on a screen whose available area the test sets.
class FakeWindow final : public ConversationPanelWindow {
public:
    explicit FakeWindow(std::optional<QRectF> &area) : m_area(area) {}
    QRectF frame() const override { return m_frame; }
    void setFrame(const QRectF &frame) override { m_frame = frame; }
    std::optional<QRectF> availableArea() const override { return m_area; }
    void rebuildContent() override { ++rebuilds; }
    void orderFront() override { visible = true; }
    void orderOut() override { visible = false; }
    bool isVisible() const override { return visible; }
    // Stands for a drag by the user: the frame changes first, then moved() reports it. setFrame()
    // reports nothing, which keeps the panel's own placement apart from the user's.
    void userMoves(const QPointF &to)
    {
        m_frame.moveTopLeft(to);
        moved();
    }
    bool visible = false;
    int rebuilds = 0;

private:
    // A reference to the area in FakeWindows, so a test that changes it there also changes it for
    // a window that already exists. The window must not outlive that object.
    std::optional<QRectF> &m_area;
    QRectF m_frame;
};

class FakeWindows final : public ConversationPanelWindows {
public:
    std::optional<QRectF> mainArea() const override { return area; }
    std::unique_ptr<ConversationPanelWindow> make() override
    {
        ++made;
        auto window = std::make_unique<FakeWindow>(area);
        last = window.get();
        return window;
    }
    std::optional<QRectF> area = QRectF(0, 0, 1600, 1000);
    FakeWindow *last = nullptr;
    int made = 0;
};

const QString kFrameKey = QStringLiteral("NSWindow Frame VeskoConversationRecording");

class PanelWindowTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // A frame saved by an earlier test would otherwise decide where the first window appears.
        defaults.remove(kFrameKey);
    }
    void attachWithWindows()
    {
        attach();
        auto fake = std::make_unique<FakeWindows>();
        windows = fake.get();
        panel->setWindows(std::move(fake));
        pass();
    }
    FakeWindows *windows = nullptr;
};

} // namespace

TEST(PanelFrame, FirstFramesAndClampingKeepThePanelInsideTheAvailableArea)
{
    struct Case {
        const char *name;
        QRectF visible;
        std::optional<QRectF> saved; // none: a first panel
        QRectF expected;
    };
    const QRectF desktop(0, 0, 1600, 1000);
    // A first panel keeps 14 px to the right and bottom: x = 1600 - 14 - 340 = 1246 and y = 1000 -
    // 14 - 720 = 266. On the area that is 600 high and starts at 30, the height is 600 - 28 = 572
    // and y = 30 + 600 - 14 - 572 = 44.
    const Case cases[] = {
        {"first, bottom right at 14 px, 720 high", desktop, std::nullopt, {1246, 266, 340, 720}},
        {"first on a 600-high area: 572 high", {0, 30, 1280, 600}, std::nullopt, {926, 44, 340, 572}},
        {"first on an area narrower than 340", {100, 0, 300, 800}, std::nullopt, {100, 66, 300, 720}},
        {"saved inside stays", desktop, QRectF(200, 100, 340, 500), {200, 100, 340, 500}},
        {"saved off the right and bottom comes back", desktop, QRectF(1500, 900, 340, 500), {1260, 500, 340, 500}},
        {"saved off the left and top comes back", {0, 40, 1600, 960}, QRectF(-200, -50, 340, 500), {0, 40, 340, 500}},
        {"saved taller than the area less 28", {0, 0, 1600, 500}, QRectF(10, 10, 340, 720), {10, 10, 340, 472}},
        {"saved on a screen that is gone", desktop, QRectF(3000, 200, 340, 600), {1260, 200, 340, 600}},
    };
    for (const Case &c : cases) {
        // First frames pass through the clamp too. A saved frame is moved before it is cut: x 1500
        // becomes 1600 - 340 = 1260 at full width, while a height of 720 on a 500-high area
        // shrinks to 500 - 28 = 472.
        const QRectF start = c.saved ? *c.saved : initialPanelFrame(c.visible);
        EXPECT_EQ(clampPanelFrame(start, c.visible), c.expected) << c.name;
    }
}

TEST(PanelFrame, SavedFramesReadBackAndOddTextIsRefused)
{
    // The text holds whole numbers, rounded to the nearest: 1246.4 reads back as 1246 and 266.6 as
    // 267.
    EXPECT_EQ(decodePanelFrame(encodePanelFrame({1246.4, 266.6, 340, 720})), QRectF(1246, 267, 340, 720));
    EXPECT_EQ(decodePanelFrame(QStringLiteral("10 -20 340 600 0 0 1600 1000")), QRectF(10, -20, 340, 600)) << "further numbers ignored";
    // Sizes must be positive, while a negative position is fine, as the line above shows. "nan"
    // and "1e300" can parse as numbers, so a successful parse alone is not enough to accept a
    // frame.
    for (const char *text : {"", "10 20 340", "a b c d", "10 20 0 600", "10 20 340 -1", "nan 20 340 600", "1e300 0 340 600"})
        EXPECT_FALSE(decodePanelFrame(QString::fromLatin1(text))) << text;
}

TEST_F(PanelWindowTest, TheWindowIsMadeByTheFirstRecordingAndComesBackWhereTheUserLeftIt)
{
    attachWithWindows();
    EXPECT_EQ(windows->made, 0) << "no recording at launch: no window";

    model.set(true);
    pass();
    ASSERT_EQ(windows->made, 1);
    FakeWindow *window = windows->last;
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->frame(), QRectF(1246, 266, 340, 720));

    window->userMoves({100, 120});
    EXPECT_EQ(defaults.stringValue(kFrameKey), QStringLiteral("100 120 340 720"));

    model.set(false);
    pass();
    EXPECT_FALSE(window->visible);
    model.set(true);
    pass();
    EXPECT_EQ(windows->made, 1) << "one window for the process";
    EXPECT_TRUE(window->visible);
    // The first show uses the content the window was made with, so two shows give one rebuild.
    EXPECT_EQ(window->rebuilds, 1) << "a new card on every show";
    EXPECT_EQ(window->frame(), QRectF(100, 120, 340, 720));

    // Folding hides it, expanding while recording shows it again.
    panel->foldToCapsule();
    EXPECT_FALSE(window->visible);
    panel->setCompact(false);
    EXPECT_TRUE(window->visible);

    // The screen shrank while it was hidden: it comes back inside.
    model.set(false);
    pass();
    windows->area = QRectF(0, 0, 800, 600);
    model.set(true);
    pass();
    // The height is cut to 600 - 28 = 572, then y moves from 120 up to 600 - 572 = 28. x stays at
    // 100, since 100 + 340 fits into 800.
    EXPECT_EQ(window->frame(), QRectF(100, 28, 340, 572));
}

TEST_F(PanelWindowTest, ASavedFrameOfAnEarlierRunIsRestoredAndNoScreenWaitsForTheNextShow)
{
    defaults.setValue(kFrameKey, QStringLiteral("1500 900 340 500"));
    attachWithWindows();
    windows->area = std::nullopt;
    model.set(true);
    pass();
    EXPECT_EQ(windows->made, 0) << "no screen: neither made nor shown";
    // isShown() tells what the panel wants and not whether a window exists, so it is true here
    // without one.
    EXPECT_TRUE(panel->isShown());

    windows->area = QRectF(0, 0, 1600, 1000);
    // The panel is not compact already. The call still matters, because it makes the panel try
    // again to show itself now that there is a screen.
    panel->setCompact(false);
    ASSERT_EQ(windows->made, 1);
    EXPECT_TRUE(windows->last->visible);
    EXPECT_EQ(windows->last->frame(), QRectF(1260, 500, 340, 500)) << "the saved frame, pulled back inside";
}

TEST(PanelPortalShortcuts, OnlyTheExactIdsThisProcessBindsNameAKey)
{
    const std::pair<const char *, std::optional<std::uint32_t>> cases[] = {
        {"conversation-1", 1u},
        {"conversation-2", 2u},
        {"conversation-4294967295", 4294967295u},
        {"conversation-4294967296", std::nullopt}, // beyond an id
        {"conversation-", std::nullopt},
        {"conversation-01", std::nullopt},
        {"conversation-+1", std::nullopt},
        {"conversation- 1", std::nullopt},
        {"conversation-1 ", std::nullopt},
        {"conversation--1", std::nullopt},
        {"Conversation-1", std::nullopt},
        {"dictation", std::nullopt},
        {"", std::nullopt},
    };
    // An id has one accepted spelling: plain decimal digits without sign, blank or leading zero,
    // up to 4294967295, the largest 32-bit value. Whatever else arrives yields no key instead of a
    // near match.
    for (const auto &[text, key] : cases)
        EXPECT_EQ(PortalHotKeyGrabs::keyOf(QString::fromUtf8(text)), key) << text;
    EXPECT_EQ(PortalHotKeyGrabs::keyOf(PortalHotKeyGrabs::shortcutID(46)), 46u);
}
