// The panel controller and its hot keys over fake grabs and a scripted conversations model.
#include <conversations/panel/conversationpanel.h>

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
    bool grab(std::uint16_t keyCode, std::uint32_t id) override
    {
        ++grabs;
        if (refused.count(keyCode))
            return false;
        held[id] = keyCode;
        return true;
    }
    void ungrab(std::uint32_t id) override { held.erase(id); }
    void press(std::uint16_t keyCode)
    {
        for (const auto &[id, key] : held)
            if (key == keyCode)
                MacGlobalHotKey::pressed(id);
    }
    std::set<std::uint16_t> refused;
    std::map<std::uint32_t, std::uint16_t> held;
    int grabs = 0;
};

class ScriptedConversations final : public ConversationPanelModel {
public:
    bool isRecording() const override { return recording; }
    std::optional<QString> runID() const override { return run; }
    void stopRecording() override
    {
        ++stops;
        set(false);
    }
    void addMark() override { ++marks; }
    void set(bool value)
    {
        recording = value;
        run = value ? std::optional<QString>(QStringLiteral("rec-1")) : std::nullopt;
        Q_EMIT changed();
    }
    bool recording = false;
    std::optional<QString> run;
    int stops = 0;
    int marks = 0;
};

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeGrabs>();
        grabs = fake.get();
        MacGlobalHotKey::setGrabsForTesting(std::move(fake));
        defaults.remove(QStringLiteral("VeskoMac.conversationCompact"));
    }
    void TearDown() override
    {
        panel.reset();
        MacGlobalHotKey::setGrabsForTesting(nullptr);
    }
    void attach()
    {
        panel = std::make_unique<MacConversationPanel>(defaults);
        panel->attach(model);
        panel->requestStart = [this] {
            ++starts;
            model.set(true);
        };
        panel->openConversation = [this](const QString &id) { opened << id; };
    }
    static void pass() { QCoreApplication::processEvents(); }
    void press(std::uint16_t key)
    {
        grabs->press(key);
        pass();
        pass();
    }

    FakeGrabs *grabs = nullptr;
    TypedSettings defaults;
    ScriptedConversations model;
    std::unique_ptr<MacConversationPanel> panel;
    int starts = 0;
    QStringList opened;
};

} // namespace

TEST_F(PanelTest, CtrlAltRStartsAndFinishesAndCtrlAltMMarksOnlyWhileRecording)
{
    attach();
    EXPECT_TRUE(panel->hasStartKey());
    EXPECT_FALSE(panel->hasMarkKey());
    EXPECT_EQ(grabs->held, (std::map<std::uint32_t, std::uint16_t>{{1, 15}}));

    press(46); // not grabbed: nothing
    EXPECT_EQ(model.marks, 0);

    press(15);
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(model.recording);
    pass();
    EXPECT_TRUE(panel->hasMarkKey());
    EXPECT_TRUE(panel->isShown());
    press(46);
    press(46);
    EXPECT_EQ(model.marks, 2);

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

TEST_F(PanelTest, ARefusedChordIsSilentlyMissing)
{
    grabs->refused = {15, 46};
    attach();
    EXPECT_FALSE(panel->hasStartKey());
    model.set(true);
    pass();
    EXPECT_FALSE(panel->hasMarkKey());
    EXPECT_TRUE(panel->isShown()) << "the panel works without its keys";
    // The buttons' operations still act.
    panel->markMoment();
    panel->toggleRecording();
    EXPECT_EQ(model.marks, 1);
    EXPECT_EQ(model.stops, 1);
}

TEST_F(PanelTest, PressesRunLaterOnTheMainLoopAndAGonePanelDoesNothing)
{
    attach();
    grabs->press(15);
    EXPECT_EQ(starts, 0) << "queued, not run inside the press";
    pass();
    EXPECT_EQ(starts, 1);

    model.set(false);
    pass();
    grabs->press(15);
    panel.reset();
    pass();
    EXPECT_EQ(starts, 1);
    MacGlobalHotKey::fire(0); // an unknown id
    MacGlobalHotKey::fire(77);
}

TEST_F(PanelTest, CompactModeHidesThePanelAndOpenNeedsARunningRecord)
{
    attach();
    pass();
    EXPECT_FALSE(panel->isShown());
    panel->openRunningConversation();
    EXPECT_TRUE(opened.isEmpty());

    model.set(true);
    EXPECT_FALSE(panel->isShown()) << "the change arrives on the next pass";
    pass();
    EXPECT_TRUE(panel->isShown());
    panel->openRunningConversation();
    EXPECT_EQ(opened, QStringList{QStringLiteral("rec-1")});
    EXPECT_TRUE(panel->isShown());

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
    EXPECT_TRUE(panel->hasMarkKey());
}
