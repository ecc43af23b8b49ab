// The key that reaches the post-dictation panel: held while the panel shows and until the next
// dictation, a press gives the panel the keyboard (opening it again once it hid), and a screen
// reader hears the key named with the result.
#include "testmoment.h"
#include "virtualclock.h"

#include "live/momentpanelkey.h"

#include <controls/screenreadernotice.h>
#include <conversations/panel/globalhotkey.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>

using namespace vesko;

namespace {

class PanelKeyGrabs final : public GlobalHotKeyGrabs {
public:
    explicit PanelKeyGrabs(bool refuse) : m_refuse(refuse) {}
    void declare(std::uint16_t keyCode, std::uint32_t id, const QString &) override { declared[id] = keyCode; }
    bool grab(std::uint16_t keyCode, std::uint32_t id) override
    {
        if (m_refuse)
            return false;
        held[id] = keyCode;
        return true;
    }
    void ungrab(std::uint32_t id) override { held.erase(id); }
    std::map<std::uint32_t, std::uint16_t> declared;
    std::map<std::uint32_t, std::uint16_t> held;

private:
    bool m_refuse;
};

struct PanelKeyRig {
    explicit PanelKeyRig(bool refuse = false)
    {
        auto owned = std::make_unique<PanelKeyGrabs>(refuse);
        grabs = owned.get();
        GlobalHotKey::setGrabsForTesting(std::move(owned));
        note.id = QStringLiteral("note-1");
        note.language = QStringLiteral("ru");
        note.rawText = note.cleanText = QStringLiteral("раз два");
    }
    ~PanelKeyRig() { GlobalHotKey::setGrabsForTesting(nullptr); }
    void deliver() { test.moment.present(test.host, note, note.cleanText, nullptr, true, true, std::nullopt, false, std::nullopt); }

    VirtualClock clock;
    PanelKeyGrabs *grabs = nullptr;
    vesko::test::TestMoment test{clock};
    overlay::MomentNote note;
};

TEST(MomentPanelKeyTest, HeldWhileThePanelShowsItGivesThePanelTheKeyboard)
{
    PanelKeyRig rig;
    app::MomentPanelKey key(rig.test.moment);
    EXPECT_EQ(rig.grabs->declared[app::MomentPanelKey::kKeyID], app::MomentPanelKey::kKeyCode);
    EXPECT_TRUE(rig.grabs->held.empty()) << "no panel, no key taken from other programs";

    rig.deliver();
    ASSERT_TRUE(rig.test.moment.panelVisible());
    EXPECT_TRUE(key.isHeld());
    EXPECT_TRUE(controls::ScreenReaderNotice::lastText().endsWith(QStringLiteral("Действия с текстом: Ctrl+Alt+P.")))
        << controls::ScreenReaderNotice::lastText().toStdString();

    GlobalHotKey::pressed(app::MomentPanelKey::kKeyID);
    QCoreApplication::processEvents();
    ASSERT_TRUE(rig.test.moment.panel()->hasFocus());
    // Read rather than timed out: it stays past its nine seconds while it has the keyboard.
    rig.clock.advance(vesko::seconds(30));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.test.moment.panelVisible());

    // Hidden, the delivery is still held: the key works as long as the result said, and
    // opens the panel again with the keyboard in it.
    rig.test.moment.hide();
    ASSERT_FALSE(rig.test.moment.hasPanel());
    EXPECT_TRUE(key.isHeld());
    GlobalHotKey::pressed(app::MomentPanelKey::kKeyID);
    QCoreApplication::processEvents();
    ASSERT_TRUE(rig.test.moment.panelVisible());
    EXPECT_TRUE(rig.test.moment.panel()->hasFocus());

    // The next dictation ends it, and the chord goes back to other programs.
    rig.test.moment.dismiss();
    EXPECT_FALSE(key.isHeld());
    EXPECT_TRUE(rig.grabs->held.empty());
}

TEST(MomentPanelKeyTest, ARefusedChordIsNotNamedToTheReader)
{
    PanelKeyRig rig(true);
    app::MomentPanelKey key(rig.test.moment);
    rig.deliver();
    EXPECT_FALSE(key.isHeld());
    EXPECT_EQ(controls::ScreenReaderNotice::lastText(), QStringLiteral("Вставлено, 2 слова: раз два"));
}

} // namespace
