// The hotkey recorder: what it saves, what it refuses, how it suspends the manager.
#include "fakehotkeytap.h"
#include "hotkeymanager.h"
#include "hotkeyrecorder.h"

#include "typedsettings.h"
#include "virtualclock.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::hotkey;
using namespace std::chrono_literals;

namespace {

using Ev = RecorderKeyEvent;

// Builds an ordinary key press. With flags left at 0 the key stands alone, with no modifier held.
Ev pressed(std::uint16_t code, std::uint64_t flags = 0) { return {Ev::keyDown, code, flags}; }
// Modifiers have no separate press and release types here: flags hold the state after the change.
// A nonzero word such as kAlt marks key 61 going down, and 0 marks it coming up.
Ev flagsEv(std::uint16_t code, std::uint64_t flags) { return {Ev::flagsChanged, code, flags}; }

class HotkeyRecorderTest : public ::testing::Test {
protected:
    HotkeyRecorderTest()
        : manager(std::make_unique<FakeHotkeyTap>(), clock)
        , recorder(settings, manager, clock)
    {
        // Counts beeps instead of sounding them, so a test can check that a refusal signals
        // exactly once.
        recorder.beep = [this] { ++beeps; };
    }

    // Members are built in this order and destroyed in reverse. The clock and settings must stay
    // above the manager and recorder, whose constructors take them, and the recorder must come
    // after the manager it works on.
    VirtualClock clock;
    TypedSettings settings;
    HotkeyManager manager;
    HotkeyRecorder recorder;
    int beeps = 0;
};

} // namespace

TEST_F(HotkeyRecorderTest, SavesOrRefusesEachKey)
{
    const QString single = QStringLiteral("Одна клавиша будет срабатывать при наборе текста. Добавь Ctrl, Alt или Super или "
                                          "выбери отдельную клавишу, например правый Ctrl или F5.");
    struct Case {
        const char *name;
        std::vector<Ev> events;
        std::optional<Hotkey> saved;  // nothing: still listening, nothing stored
        QString rejection;            // when refused
        // Read only for rows that save, so refused rows can leave it null.
        const char *display = nullptr;
    };
    // A lone modifier is saved on release, not on press, because a chord may still follow. In the
    // last row 54 goes down, then 56, then 54 comes up and is ignored since 56 is the latest. The
    // release of 56 saves it with kShift alone, although kCtrl was also set when it went down. The
    // kFn row shows that display text leaves out flags which are still stored.
    const Case cases[] = {
        {"right Alt alone", {flagsEv(61, kAlt), flagsEv(61, 0)}, Hotkey{61, kAlt}, {}, "Правый Alt"},
        {"Caps Lock does nothing", {flagsEv(57, 0x10000), flagsEv(57, 0)}, std::nullopt, {}},
        {"A alone", {pressed(0)}, std::nullopt, single},
        {"Shift+A", {pressed(0, kShift)},
         std::nullopt,
         QStringLiteral("Одна клавиша с Shift будет срабатывать при наборе текста. Добавь Ctrl, Alt или Super или "
                        "выбери отдельную клавишу, например правый Ctrl или F5.")},
        {"F5", {pressed(96)}, Hotkey{96, 0}, {}, "F5"},
        {"Shift+F5", {pressed(96, kShift)}, Hotkey{96, kShift}, {}, "Shift+F5"},
        {"Ctrl+C", {pressed(8, kCtrl)}, std::nullopt,
         QStringLiteral("Ctrl+C уже занято: копировать. Выбери другое сочетание.")},
        {"Ctrl+Shift+V", {pressed(9, kCtrl | kShift)}, std::nullopt,
         QStringLiteral("Ctrl+Shift+V уже занято: вставка из кэша Vesko. Выбери другое сочетание.")},
        {"Ctrl+Shift+Super+Q", {pressed(12, kCtrl | kSuper | kShift)}, Hotkey{12, kCtrl | kSuper | kShift}, {},
         "Ctrl+Shift+Super+Q"},
        {"Super+Space", {pressed(49, kSuper)}, std::nullopt,
         QStringLiteral("Super+Пробел уже занято: смена раскладки. Выбери другое сочетание.")},
        {"Super+Alt+Space", {pressed(49, kSuper | kAlt)}, Hotkey{49, kSuper | kAlt}, {}, "Alt+Super+Пробел"},
        {"Ctrl+Return", {pressed(36, kCtrl)}, std::nullopt,
         QStringLiteral("Enter нужен для отправки и новых строк. Выбери другое сочетание.")},
        {"the whole flag word is stored", {pressed(2, kCtrl | kAlt | kFn | 0x100)}, Hotkey{2, kCtrl | kAlt | kFn | 0x100},
         {}, "Ctrl+Alt+D"},
        {"modifier survives a refused chord",
         {flagsEv(55, kCtrl), pressed(36, kCtrl), flagsEv(55, 0)}, Hotkey{55, kCtrl}, {}, "Левый Ctrl"},
        {"the latest modifier counts, another one's release is ignored",
         {flagsEv(54, kCtrl), flagsEv(56, kCtrl | kShift), flagsEv(54, kShift), flagsEv(56, 0)},
         Hotkey{56, kShift}, {}, "Левый Shift"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture. A chord stored by an earlier row would make a later refusal
        // row fail its check that nothing was stored.
        settings.remove(kHotkeyKeyCodeKey);
        settings.remove(kHotkeyModifiersKey);
        beeps = 0;
        recorder.startRecording();
        // Listening and the manager's configuring state go together: starting sets both, and a
        // save or a stop clears both.
        ASSERT_TRUE(manager.isConfiguring());
        for (const Ev &e : c.events)
            EXPECT_FALSE(recorder.handleMonitoredEvent(e)) << "events are swallowed while listening";
        if (c.saved) {
            EXPECT_FALSE(recorder.isRecording());
            EXPECT_FALSE(manager.isConfiguring());
            // A save must reach the settings and the running manager alike, with the same key code
            // and flags, or the new chord would not match what the manager listens for.
            EXPECT_EQ(readHotkey(settings), *c.saved);
            EXPECT_EQ(manager.targetKeyCode(), c.saved->keyCode);
            EXPECT_EQ(manager.targetModifiers(), c.saved->modifiers);
            EXPECT_EQ(recorder.displayText(), QString::fromUtf8(c.display));
            EXPECT_TRUE(recorder.saved());
        } else {
            EXPECT_TRUE(recorder.isRecording());
            EXPECT_FALSE(settings.contains(kHotkeyKeyCodeKey));
            EXPECT_EQ(recorder.rejection(), c.rejection);
            // An empty rejection also covers keys that are silently ignored, such as Caps Lock: no
            // text, no beep, and listening goes on.
            EXPECT_EQ(beeps, c.rejection.isEmpty() ? 0 : 1);
            // A refusal keeps the recorder listening, so the row must stop it before the next one
            // starts.
            recorder.stopRecording();
        }
    }
}

TEST_F(HotkeyRecorderTest, EscAndTheSwitcherStopWithoutSaving)
{
    QSignalSpy announced(&recorder, &HotkeyRecorder::rejectionAnnounced);
    recorder.startRecording();
    EXPECT_FALSE(recorder.handleMonitoredEvent(pressed(0)));
    EXPECT_EQ(announced.count(), 1);
    // Esc cancels even with Ctrl and Shift held, and it also clears the refusal left by the key
    // before it.
    EXPECT_FALSE(recorder.handleMonitoredEvent(pressed(kEscKeyCode, kCtrl | kShift)));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(recorder.rejection().isEmpty());
    EXPECT_FALSE(manager.isConfiguring());

    // Ctrl+Tab and Alt+Tab end listening, yet return true so that the key goes on to the system.
    for (const std::uint64_t flags : {kCtrl, kAlt}) {
        recorder.startRecording();
        EXPECT_TRUE(recorder.handleMonitoredEvent(pressed(48, flags))) << "the switcher gets its Tab";
        EXPECT_FALSE(recorder.isRecording());
    }
    EXPECT_FALSE(settings.contains(kHotkeyKeyCodeKey));
    EXPECT_TRUE(recorder.handleMonitoredEvent(pressed(96))) << "not listening: everything passes";
    EXPECT_FALSE(settings.contains(kHotkeyKeyCodeKey));
}

TEST_F(HotkeyRecorderTest, StopResetsThePressStateOfTheManager)
{
    // The cast is unchecked. It holds because the fixture constructor gave the manager a
    // FakeHotkeyTap.
    auto *fake = static_cast<FakeHotkeyTap *>(&manager.tap());
    manager.startEventTap();
    fake->pressModifier(54);
    // The active state changes only once queued events run, so it is read after this call, both
    // here and at the end of the test.
    QCoreApplication::processEvents();
    ASSERT_TRUE(manager.isHotkeyActive());
    recorder.startRecording();
    EXPECT_FALSE(fake->releaseModifier(54));
    EXPECT_TRUE(manager.stateSnapshot().callbackActive) << "the manager ignores keys while configuring";
    // The release arrived while the manager was ignoring keys, so callbackActive is still true.
    // Stopping has to clear it, or the hotkey would look held with no release left to come.
    recorder.stopRecording();
    EXPECT_FALSE(manager.stateSnapshot().callbackActive);
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager.isHotkeyActive());
}

TEST_F(HotkeyRecorderTest, SavedStateLastsOnePointSixSeconds)
{
    EXPECT_TRUE(recorder.isDefault());
    recorder.startRecording();
    EXPECT_EQ(recorder.detail(), QStringLiteral("Нажми сочетание. Esc — отмена."));
    recorder.handleMonitoredEvent(pressed(96));
    EXPECT_EQ(recorder.detail(), QStringLiteral("Новое сочетание сохранено."));
    EXPECT_FALSE(recorder.isDefault());
    clock.advance(1500ms);
    EXPECT_TRUE(recorder.saved());
    recorder.resetToDefault(); // another save restarts the period
    // 3000 ms have passed since the first save but only 1500 ms since the reset, so the state
    // holds only if the reset restarted the period.
    clock.advance(1500ms);
    EXPECT_TRUE(recorder.saved());
    // Brings the total to exactly 1600 ms, at which point the state has already ended.
    clock.advance(100ms);
    EXPECT_FALSE(recorder.saved());
    EXPECT_TRUE(recorder.detail().isEmpty());
    EXPECT_TRUE(recorder.isDefault());
    EXPECT_EQ(recorder.displayText(), QStringLiteral("Правый Ctrl"));
    // Listening again ends the saved state at once.
    recorder.handleMonitoredEvent(pressed(96));
    recorder.startRecording();
    recorder.handleMonitoredEvent(pressed(97));
    // The clock has not moved since the save, so only the new start can have ended the saved
    // state.
    recorder.startRecording();
    EXPECT_FALSE(recorder.saved());
}

TEST(HotkeyRecorderTranslation, XKeyEventsBecomeStoredKeys)
{
    struct Case {
        QEvent::Type type;
        quint32 scanCode;
        quint32 state;
        std::optional<RecorderKeyEvent> expected;
    };
    // X reports the modifier state from before the event, so a modifier's own bit must be added on
    // press and removed on release: right Ctrl down has state 0 and gives kCtrl, its release has
    // state 4 and gives 0. Bits 2 (Lock) and 16 (usually Num Lock) are dropped, so 64 | 1 | 2 | 16
    // leaves kSuper | kShift. Releases of ordinary keys give nothing.
    const Case cases[] = {
        {QEvent::KeyPress, 71, 0, RecorderKeyEvent{Ev::keyDown, 96, 0}},           // F5
        {QEvent::KeyPress, 40, 4 | 8, RecorderKeyEvent{Ev::keyDown, 2, kCtrl | kAlt}}, // Ctrl+Alt+D
        {QEvent::KeyPress, 40, 64 | 1 | 2 | 16, RecorderKeyEvent{Ev::keyDown, 2, kSuper | kShift}},
        {QEvent::KeyRelease, 71, 0, std::nullopt},
        {QEvent::KeyPress, 105, 0, RecorderKeyEvent{Ev::flagsChanged, 54, kCtrl}},  // right Ctrl down
        {QEvent::KeyRelease, 105, 4, RecorderKeyEvent{Ev::flagsChanged, 54, 0}},       // and up
        {QEvent::KeyPress, 108, 0, RecorderKeyEvent{Ev::flagsChanged, 61, kAlt}},   // right Alt
        {QEvent::KeyPress, 134, 0, RecorderKeyEvent{Ev::flagsChanged, 62, kSuper}},  // right Super
        {QEvent::KeyPress, 66, 0, RecorderKeyEvent{Ev::flagsChanged, 57, 0}},          // Caps Lock
        {QEvent::KeyPress, 107, 0, std::nullopt}, // Print: no stored key
        {QEvent::KeyPress, 0, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        // The Qt key and modifiers are deliberately blank, so the result can come only from the
        // native scan code and state.
        QKeyEvent event(c.type, Qt::Key_unknown, Qt::NoModifier, c.scanCode, 0, c.state);
        const auto result = HotkeyRecorder::translate(event);
        // Stops the test on a mismatch, which makes it valid to read the expected value below
        // whenever there is a result.
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.scanCode;
        if (result) {
            EXPECT_EQ(result->type, c.expected->type) << c.scanCode;
            EXPECT_EQ(result->keyCode, c.expected->keyCode) << c.scanCode;
            EXPECT_EQ(result->flags, c.expected->flags) << c.scanCode;
        }
    }
}

TEST(HotkeyRecorderAvailability, ControlsAndTooltip)
{
    const QString tooltip = QStringLiteral("Сочетание можно изменить после завершения записи");
    EXPECT_TRUE(recorderAvailability(false, false, false).enabled);
    EXPECT_TRUE(recorderAvailability(false, false, false).tooltip.isEmpty());
    EXPECT_FALSE(recorderAvailability(true, false, false).enabled);
    EXPECT_EQ(recorderAvailability(true, false, false).tooltip, tooltip);
    // The second flag disables the controls only while the third is false; the first does so with
    // both others false.
    EXPECT_FALSE(recorderAvailability(false, true, false).enabled);
    // An automatic retry in the background keeps the controls, but the tooltip shows.
    EXPECT_TRUE(recorderAvailability(false, true, true).enabled);
    // The tooltip does not follow from enabled: it can show while the controls still work.
    EXPECT_EQ(recorderAvailability(false, true, true).tooltip, tooltip);
}
