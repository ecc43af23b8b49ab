// Microphone issues, the picker's rows and notices, and the live check with its level meter,
// on fakes of the application model, the overlay and the probe capture, with the virtual
// clock.

#include "async.h"
#include "audioinputinventory.h"
#include "audiocaptureerror.h"
#include "microphoneissue.h"
#include "microphonepicker.h"
#include "typedsettings.h"
#include "virtualclock.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <gtest/gtest.h>

using namespace vesko;
using namespace std::chrono_literals;

namespace {

// Stands in for the application state: setters keep the last value given, and tests flip the flags
// directly. The fixed volume of 0.8 is what the overlay's sound list is later compared with.
struct FakeModel : MicrophoneIssueModel {
    std::optional<MicrophoneIssuePresenter> issue;
    std::optional<QString> error;
    std::optional<QString> overlayError;
    bool recording = false, transcribing = false, picker = false, sound = true;
    int openMain = 0;
    std::optional<MicrophoneIssuePresenter> lastMicrophoneIssue() const override { return issue; }
    void setLastMicrophoneIssue(std::optional<MicrophoneIssuePresenter> i) override { issue = i; }
    std::optional<QString> lastError() const override { return error; }
    void setLastError(std::optional<QString> t) override { error = t; }
    void setErrorShownInOverlay(std::optional<QString> t) override { overlayError = t; }
    bool isRecording() const override { return recording; }
    bool isTranscribing() const override { return transcribing; }
    void setMicrophonePickerPresented(bool p) override { picker = p; }
    void requestOpenMain() override { ++openMain; }
    bool soundEnabled() const override { return sound; }
    double soundVolume() const override { return 0.8; }
};

// Keeps each notice and each sound volume in call order, so a test can check how often something
// was shown or played as well as what it was.
struct FakeOverlay : MicrophoneIssueOverlay {
    std::vector<MicrophoneIssueNotice> notices;
    int hides = 0;
    std::vector<double> sounds;
    void showNotice(const MicrophoneIssueNotice &n) override { notices.push_back(n); }
    void hide() override { ++hides; }
    void playErrorSound(double v) override { sounds.push_back(v); }
};

TEST(MicrophoneIssue, TitlesHintsAndStartFailures)
{
    const auto unavailable = MicrophoneIssuePresenter::makeUnavailable(QStringLiteral("Нет доступа."));
    // The description is the title and the hint joined into one text, so a custom reason ends up
    // after the fixed title.
    EXPECT_EQ(unavailable.localizedDescription(), QStringLiteral("Микрофон недоступен. Нет доступа."));
    EXPECT_EQ(MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::tooShort).localizedDescription(),
              QStringLiteral("Запись слишком короткая. Удерживай клавишу, пока произносишь фразу."));
    // Both issues are of the same kind and differ in their hint alone, so equality has to take the
    // hint into account.
    EXPECT_NE(unavailable, MicrophoneIssuePresenter::makeUnavailable(QStringLiteral("x")));
    // A cancelled start is no fault of the microphone: the result is empty and there is nothing to
    // present.
    EXPECT_FALSE(MicrophoneIssuePresenter::forStartFailure(std::make_exception_ptr(CancelledError())));
    EXPECT_EQ(MicrophoneIssuePresenter::forStartFailure(
                  std::make_exception_ptr(AudioCaptureError(AudioCaptureError::startupTimedOut)))
                  ->hint(),
              QStringLiteral("Микрофон не начал передавать звук. Проверь подключение и повтори запись."));
    // An exception of an unrelated type still yields an issue, with a general hint in place of the
    // timeout's own one.
    EXPECT_EQ(MicrophoneIssuePresenter::forStartFailure(std::make_exception_ptr(std::runtime_error("x")))->hint(),
              QStringLiteral("Не удалось подключить микрофон. Проверь подключение и повтори запись."));
}

TEST(MicrophoneIssue, PresentingShowsANineSecondNoticeWithThePickerAction)
{
    auto model = std::make_shared<FakeModel>();
    auto overlay = std::make_shared<FakeOverlay>();
    presentMicrophoneIssue(model, overlay, MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::noSignal));
    ASSERT_EQ(overlay->notices.size(), 1u);
    // This reference points into the overlay's vector. Presenting another issue appends to that
    // vector and may move its elements, so n must not be used after the second presentation at the
    // end of the test.
    const auto &n = overlay->notices.front();
    EXPECT_EQ(n.titleOverride, QStringLiteral("В записи нет звука"));
    EXPECT_EQ(n.text, QStringLiteral("Проверь микрофон или выбери другой и повтори диктовку."));
    EXPECT_EQ(n.kind, QStringLiteral("microphoneIssue"));
    EXPECT_EQ(n.duration, 9);
    EXPECT_EQ(n.actionTitle, QStringLiteral("Выбрать микрофон"));
    // The general error and the overlay's error both carry the issue's full description. Clearing
    // the issue later depends on that match.
    EXPECT_EQ(model->error, model->issue->localizedDescription());
    EXPECT_EQ(model->overlayError, model->error);
    EXPECT_EQ(overlay->sounds, std::vector<double>{0.8});

    // The notice's action runs through onUndo and looks at the model when pressed, not when the
    // notice was made, so the same callback is refused during a recording and works after it.
    model->recording = true;
    n.onUndo();
    EXPECT_FALSE(model->picker);
    model->recording = false;
    n.onUndo();
    EXPECT_TRUE(model->picker);
    // Two presses but a count of one: the refused press neither opened the main window nor hid the
    // overlay.
    EXPECT_EQ(model->openMain, 1);
    EXPECT_EQ(overlay->hides, 1);

    model->sound = false;
    presentMicrophoneIssue(model, overlay, MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::noSpeech));
    // Still the one sound from the first presentation, since the second ran with sound switched
    // off.
    EXPECT_EQ(overlay->sounds.size(), 1u);
}

TEST(MicrophoneIssue, DeviceChoiceClearsOnlyTheIssuesOwnErrorText)
{
    auto model = std::make_shared<FakeModel>();
    auto overlay = std::make_shared<FakeOverlay>();
    presentMicrophoneIssue(model, overlay, MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::noSignal));
    // The error text is still the one the issue wrote, so the issue and both texts go together.
    clearMicrophoneIssueForDeviceChoice(*model);
    EXPECT_FALSE(model->issue);
    EXPECT_FALSE(model->error);
    EXPECT_FALSE(model->overlayError);

    presentMicrophoneIssue(model, overlay, MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::noSignal));
    // Another failure has replaced the text since the issue was presented. Choosing a device must
    // not wipe that message, and the issue stays as well.
    model->error = QStringLiteral("Другая ошибка");
    clearMicrophoneIssueForDeviceChoice(*model);
    EXPECT_TRUE(model->issue);
    EXPECT_EQ(model->error, QStringLiteral("Другая ошибка"));

    TypedSettings defaults;
    storeInputDeviceChoice(defaults, QStringLiteral("usb"));
    EXPECT_EQ(defaults.optionalString(QStringLiteral("VeskoMac.inputDeviceUID")), QStringLiteral("usb"));
    // Going back to the automatic choice removes the key instead of storing an empty value, so
    // contains() tells the two states apart.
    storeInputDeviceChoice(defaults, std::nullopt);
    EXPECT_FALSE(defaults.contains(QStringLiteral("VeskoMac.inputDeviceUID")));
}

// A capture whose starts stay pending until the test ends them, which lets a test look at the
// picker between asking for a start and its result. Each start has its own entry, so an older one
// can be finished after a newer one has begun.
struct FakeProbe : MicrophoneProbeCapture {
    struct Pending {
        QUuid id;
        bool done = false;
        std::exception_ptr error;
        AsyncEvent event;
    };
    std::vector<std::shared_ptr<Pending>> starts;
    std::vector<QUuid> stops;
    std::vector<std::optional<QString>> preferred;
    QCoro::Task<> start(QUuid id) override
    {
        auto p = std::make_shared<Pending>();
        p->id = id;
        // Listed before the wait, so the test can reach the entry as soon as the picker has called
        // start. After waking, the coroutine uses its own shared pointer and none of the fake's
        // members.
        starts.push_back(p);
        co_await p->event.wait();
        if (p->error)
            std::rethrow_exception(p->error);
    }
    // Like the real capture, a stop ends that session's start with a cancellation.
    void stop(QUuid id) override
    {
        stops.push_back(id);
        for (const auto &p : starts) {
            // A start that has already ended keeps its outcome; the stop is still recorded above.
            // The error is set before the event because the woken coroutine reads it to decide
            // whether to throw.
            if (p->id == id && !p->event.isSet()) {
                p->error = std::make_exception_ptr(CancelledError());
                p->event.set();
            }
        }
    }
    void setPreferredInputDevice(std::optional<QString> uid) override { preferred.push_back(uid); }
    // Ends the newest start, so at least one must have been made. The same holds for failWith.
    void succeed() { starts.back()->event.set(); }
    void failWith(std::exception_ptr e)
    {
        starts.back()->error = e;
        starts.back()->event.set();
    }
};

// Runs the picker on a virtual clock and the fake probe. The host callbacks read the fixture's
// fields at each call, so assigning to them changes what the picker sees next without telling it
// that anything changed.
class PickerTest : public ::testing::Test {
protected:
    PickerTest()
    {
        MicrophonePickerModel::Host host;
        host.storedChoice = [this] { return stored; };
        // Writes the choice back into the field that storedChoice reads, which closes the loop for
        // choose().
        host.selectInputDevice = [this](std::optional<QString> uid) { stored = uid; };
        host.lidClosed = [this] { return lid; };
        host.isRecording = [this] { return recording; };
        host.isTranscribing = [this] { return transcribing; };
        host.automaticRetryRunning = [] { return false; };
        auto p = std::make_unique<FakeProbe>();
        // The raw pointer is taken before ownership moves into the picker, and is good for use
        // only while the picker lives.
        probe = p.get();
        picker = std::make_unique<MicrophonePickerModel>(host, std::move(p), clock);
    }
    ~PickerTest() override
    {
        // Destroyed here and not with the other members, so that the events processed next run
        // while the clock and the fields still exist.
        picker.reset();
        QCoreApplication::processEvents(); // the stopped checks wake and end
    }
    // Hands the picker a whole inventory, replacing the previous one. Without def there is no
    // system default input.
    void deliver(std::vector<AudioInputDevice> devices, std::optional<AudioDeviceID> def = std::nullopt)
    {
        picker->inventoryChanged({std::move(devices), def});
    }
    // With no argument the clock stays where it is; tests call it that way after ending a start,
    // so that the waiting code runs before the state is checked.
    void pump(std::chrono::milliseconds d = 0ms) { clock.advance(d); }

    static AudioInputDevice dev(AudioDeviceID id, const char *uid, std::uint32_t transport, const char *name)
    {
        // The name is decoded as UTF-8 because some names are Cyrillic, which Latin-1 would
        // garble; the identifiers are plain ASCII.
        return AudioInputDevice::make(id, QString::fromLatin1(uid), QString::fromUtf8(name), transport);
    }

    // Declared before the picker, so it is destroyed after it.
    VirtualClock clock;
    std::optional<QString> stored;
    bool lid = false, recording = false, transcribing = false;
    FakeProbe *probe = nullptr;
    std::unique_ptr<MicrophonePickerModel> picker;
    const AudioInputDevice builtin = dev(1, "builtin", AudioTransport::builtIn, "Встроенный микрофон");
    const AudioInputDevice usb = dev(2, "usb", AudioTransport::usb, "USB Mic");
    const AudioInputDevice headset = dev(3, "bt", AudioTransport::bluetooth, "Наушники");
    // Has the same transport as the USB microphone, so transport alone cannot tell the two apart
    // when the lid is closed.
    const AudioInputDevice display = dev(4, "disp", AudioTransport::usb, "Studio Display");
};

TEST_F(PickerTest, RowsFollowTheStoredChoice)
{
    EXPECT_EQ(picker->automaticDescription(), QStringLiteral("Ищем доступный микрофон…"));
    recording = true; // no automatic start while busy
    // Device 3 is the headset, so it shows up twice: as a row of its own and as the device behind
    // the system default row, each with the Bluetooth warning.
    deliver({builtin, usb, headset}, 3);
    auto rows = picker->rows();
    // The rows are automatic, headset and system default. The USB microphone is counted under the
    // other microphones, and the built-in one has no row because the automatic row already stands
    // for it.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].selected);
    EXPECT_TRUE(rows[0].recommended);
    EXPECT_EQ(rows[0].subtitle, QStringLiteral("Встроенный микрофон. Наушники остаются для прослушивания."));
    EXPECT_EQ(rows[1].title, QStringLiteral("Наушники"));
    EXPECT_TRUE(rows[1].warning);
    EXPECT_TRUE(rows[2].warning); // the system default is Bluetooth
    EXPECT_EQ(rows[2].subtitle,
              QStringLiteral("Микрофон из системных настроек. Сейчас: Наушники. Bluetooth-вход может подключаться с задержкой."));
    EXPECT_EQ(picker->otherDevicesLabel(), QStringLiteral("Другие микрофоны (1)"));
    EXPECT_EQ(MicrophonePickerModel::buttonTitle(stored, picker->inventory().devices), QStringLiteral("Автоматически"));

    picker->choose(QStringLiteral("usb"));
    EXPECT_EQ(stored, QStringLiteral("usb"));
    // The chosen USB device is marked in the separate list of other microphones, not among the
    // three main rows.
    EXPECT_EQ(picker->otherRows().front().selected, true);
    EXPECT_EQ(MicrophonePickerModel::buttonTitle(stored, picker->inventory().devices), QStringLiteral("USB Mic"));

    // A stored built-in microphone is present but has no row to mark. The note names it instead,
    // and no main row may look selected.
    stored = QStringLiteral("builtin");
    EXPECT_EQ(picker->hiddenSelectionNote(),
              QStringLiteral("Сейчас выбран Встроенный микрофон. Выбери «Автоматически», чтобы перейти на рекомендуемый микрофон."));
    for (const auto &r : picker->rows())
        EXPECT_FALSE(r.selected);

    // An identifier that the inventory does not contain is reported as missing and does not fall
    // back to the automatic title.
    stored = QStringLiteral("gone");
    EXPECT_TRUE(picker->selectedDeviceMissing());
    EXPECT_EQ(MicrophonePickerModel::buttonTitle(stored, picker->inventory().devices), QStringLiteral("Микрофон недоступен"));
    EXPECT_FALSE(picker->canProbe());
}

TEST_F(PickerTest, StoredExternalDeviceExpandsOtherMicrophonesAndLidClosedNamesTheDisplay)
{
    // Set before the delivery, because the list of other microphones opens when an inventory
    // arrives and the stored device is in it.
    stored = QStringLiteral("usb");
    recording = true;
    deliver({usb});
    EXPECT_TRUE(picker->showOther());
    lid = true;
    // The plain USB microphone comes first in the list, yet the display is named: with the lid
    // closed, list order does not decide.
    deliver({usb, display, headset});
    EXPECT_EQ(picker->automaticDescription(),
              QStringLiteral("Studio Display. Крышка ноутбука закрыта, поэтому микрофон рядом с экраном. Наушники остаются для прослушивания."));
    // An empty inventory has its own texts, unlike the searching text shown before the first
    // delivery.
    deliver({});
    EXPECT_EQ(picker->emptyLabel(), QStringLiteral("Доступные микрофоны не найдены"));
    EXPECT_EQ(picker->automaticDescription(), QStringLiteral("Подключи микрофон, чтобы начать диктовку."));
}

// Only a screen known to be external counts towards a closed lid: a laptop's panel does not,
// nor does a virtual server's screen, where the picker would otherwise speak of a closed lid.
TEST(DisplayKinds, OnlyExternalConnectorsTellOfAClosedLid)
{
    // DP1 counts while DPMS does not, so the letters DP need a number or a dash after them. eDP-1
    // contains DP-1 but is a laptop panel, so the match must begin at the start of the name.
    const std::pair<const char *, bool> cases[] = {
        {"HDMI-1", true},  {"HDMI-A-0", true}, {"DisplayPort-2", true}, {"DP-1", true},     {"DP1", true},
        {"DVI-D-0", true}, {"VGA-1", true},    {"USB-C-0", true},       {"eDP-1", false},   {"LVDS-1", false},
        {"DSI-1", false},  {"screen", false},  {"Virtual-1", false},    {"XWAYLAND0", false}, {"DPMS", false},
        {"", false},
    };
    for (const auto &[name, external] : cases)
        EXPECT_EQ(isExternalConnector(QString::fromLatin1(name)), external) << name;
}

TEST_F(PickerTest, CheckStartsByItselfOnceAndGoesFromStartingToListening)
{
    deliver({builtin});
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::starting);
    ASSERT_EQ(probe->starts.size(), 1u);
    // The automatic choice reaches the capture as no preference, not as the built-in microphone's
    // identifier.
    EXPECT_EQ(probe->preferred.back(), std::nullopt);
    EXPECT_TRUE(picker->rows()[0].showsLevel);
    // A level of 0.9 would count as heard if the check were listening, so this shows that the
    // state waits for the start to complete.
    picker->ingestLevel(0.9f); // levels while starting move the meter only
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::starting);
    probe->succeed();
    pump();
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::listening);
    picker->ingestLevel(0.5f); // exactly 0.5 is not heard
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::listening);
    picker->ingestLevel(0.51f);
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::heard);
    deliver({builtin}); // a later delivery does not start it again
    EXPECT_EQ(probe->starts.size(), 1u);
}

TEST_F(PickerTest, SilenceForFourSecondsGivesNoSignalUntilSoundArrives)
{
    deliver({builtin});
    probe->succeed();
    pump();
    picker->ingestLevel(0.02f); // a peak of exactly 0.02 still counts as silence
    // The two steps sit on either side of the four-second limit: 3.9 s is still listening, and 3.9
    // + 0.2 = 4.1 s is past it.
    pump(3900ms);
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::listening);
    pump(200ms);
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::noSignal);
    picker->ingestLevel(0.02f);
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::noSignal);
    // Just above the silence limit of 0.02 but below the 0.5 needed for heard, so the check
    // returns to listening.
    picker->ingestLevel(0.03f);
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::listening);
}

TEST_F(PickerTest, FailedAndSupersededStarts)
{
    deliver({builtin});
    probe->failWith(std::make_exception_ptr(AudioCaptureError(AudioCaptureError::startupTimedOut)));
    pump();
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::failed);
    EXPECT_EQ(picker->statusText(), QStringLiteral("Не удалось подключить микрофон. Выбери другой и попробуй ещё раз."));
    // A failed start is followed by a stop of its session.
    EXPECT_EQ(probe->stops.size(), 1u);

    picker->startProbe();
    // Kept now, because the next start becomes the back of the list and the first could no longer
    // be reached that way.
    const auto first = probe->starts.back();
    picker->startProbe(); // supersedes the first
    first->event.set();
    pump();
    // The first start's end belongs to a session that was replaced, so it must not move the second
    // one on to listening.
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::starting);
    probe->succeed();
    pump();
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::listening);
    // A dictation takes over from the check: the state and the meter are reset within the call,
    // with no pump in between.
    picker->recordingStarted();
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::idle);
    EXPECT_EQ(picker->meter().level(), 0.0f);
}

TEST_F(PickerTest, BluetoothIsNeverStartedByItself)
{
    stored = QStringLiteral("bt");
    deliver({builtin, headset});
    EXPECT_TRUE(probe->starts.empty());
    // Pressing the button is the user's own request, so here the Bluetooth device is started, and
    // by its identifier.
    picker->toggleProbe();
    EXPECT_EQ(probe->starts.size(), 1u);
    EXPECT_EQ(probe->preferred.back(), QStringLiteral("bt"));
    // Choosing another row while it runs restarts on it; a Bluetooth row stops it.
    stored = QStringLiteral("builtin");
    // Assigning the field tells the picker nothing; this call is what makes it compare the choice
    // with the running check.
    picker->storedChoiceChanged();
    EXPECT_EQ(probe->starts.size(), 2u);
    stored = QStringLiteral("bt");
    picker->storedChoiceChanged();
    EXPECT_EQ(probe->starts.size(), 2u);
    EXPECT_EQ(picker->probeState(), MicrophonePickerModel::ProbeState::idle);
}

TEST_F(PickerTest, MeterSmoothsTowardsTheTargetAndShowsAccessibleValue)
{
    deliver({builtin});
    probe->succeed();
    pump();
    picker->ingestLevel(0.9f); // full bar target
    pump(33ms);
    // Rising, each 33 ms step covers half of the distance left to the target of 1: 0 to 0.5, then
    // 0.5 to 0.75.
    EXPECT_NEAR(picker->meter().level(), 0.5f, 1e-4);
    pump(33ms);
    EXPECT_NEAR(picker->meter().level(), 0.75f, 1e-4);
    EXPECT_EQ(picker->levelAccessibilityValue(), QStringLiteral("Уровень звука 75 процентов"));
    picker->ingestLevel(0.25f); // an empty bar: falls slowly
    pump(33ms);
    // Falling, a step covers 0.14 of the distance: 0.75 - 0.14 * 0.75 = 0.645, so short pauses do
    // not make the bar drop at once.
    EXPECT_NEAR(picker->meter().level(), 0.75f - 0.14f * 0.75f, 1e-4);
    // Stopping skips the slow fall: the level is zero immediately and the meter no longer runs.
    picker->stopProbe();
    EXPECT_EQ(picker->meter().level(), 0.0f);
    EXPECT_FALSE(picker->meter().isRunning());
}

} // namespace
