// The tray menu as a function of the flags (status line, dictation item, account section,
// microphone submenu) and the device list that is read only while a menu is open.
#include "trayaudioinputs.h"
#include "traypresenter.h"

#include "coroutinetest.h"
#include "virtualclock.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vesko;
using namespace vesko::shell;

namespace {

using C = TrayColor;

// The baseline for the tests: signed in, onboarded and online, with nothing running. Each case
// changes only the flags it is about, so a difference in the menu can be traced to them.
TrayFlags ready()
{
    TrayFlags f;
    f.isAuthenticated = true;
    f.hasCompletedOnboarding = true;
    f.hasInternet = true;
    f.hotkeyText = QStringLiteral("Правый Ctrl");
    return f;
}

// Looks at the top level only and does not enter submenus. The result points into the given
// vector, so it may be kept only while that vector lives; a call on a temporary must be used up
// within the same expression.
const TrayItem *find(const std::vector<TrayItem> &items, TrayCommand command)
{
    for (const auto &item : items)
        if (item.command == command)
            return &item;
    return nullptr;
}

// Writes a separator as a dash, so that one list comparison checks titles, order and grouping
// together.
QStringList titles(const std::vector<TrayItem> &items)
{
    QStringList out;
    for (const auto &item : items)
        out.append(item.kind == TrayItem::Kind::separator ? QStringLiteral("—") : item.title);
    return out;
}

TEST(TrayPresenterTest, StateTable)
{
    const QString start = QStringLiteral("Начать диктовку · Правый Ctrl");
    struct Row {
        const char *state;
        // Applied on top of ready(), so a row states only what differs from the idle menu.
        std::function<void(TrayFlags &)> set;
        QString symbol, status;
        C color;
        QString itemSymbol, item; // empty: no dictation item
        bool enabled;
    };
    // Several rows set two flags to fix which one wins. Preparing the microphone beats recording,
    // and delivering beats transcribing. An automatic retry shows the processing status, yet
    // leaves the dictation item enabled with its usual title, unlike processing of the user's own
    // dictation.
    const std::vector<Row> rows = {
        {"ready", [](TrayFlags &) {}, "circle.fill", "Готов к диктовке", C::green, "waveform", start, true},
        {"offline", [](TrayFlags &f) { f.hasInternet = false; }, "exclamationmark.circle", "Без сети · запись доступна",
         C::orange, "waveform", start, true},
        {"microphone being connected",
         [](TrayFlags &f) { f.isPreparingMicrophone = f.isRecording = true; }, "ellipsis.circle", "Подключаем микрофон…",
         C::red, "stop.circle", "Отменить подключение микрофона", true},
        {"recording", [](TrayFlags &f) { f.isRecording = true; }, "record.circle", "Идёт запись…", C::red, "stop.circle",
         "Завершить диктовку", true},
        {"processing", [](TrayFlags &f) { f.isTranscribing = true; }, "ellipsis.circle", "Обрабатываем запись…", C::orange,
         "waveform", "Обрабатываем запись…", false},
        {"inserting", [](TrayFlags &f) { f.isTranscribing = f.isDelivering = true; }, "ellipsis.circle", "Вставляем текст…",
         C::orange, "waveform", "Вставляем текст…", false},
        {"automatic retry processing", [](TrayFlags &f) { f.isTranscribing = f.automaticRetryRunning = true; },
         "ellipsis.circle", "Обрабатываем запись…", C::orange, "waveform", start, true},
        {"last dictation failed", [](TrayFlags &f) { f.lastError = QStringLiteral("Сервис недоступен"); },
         "exclamationmark.circle", "Ошибка диктовки", C::red, "waveform", start, true},
        {"saved recordings wait", [](TrayFlags &f) { f.pendingCloudRetryCount = 2; }, "exclamationmark.circle",
         "Аудио ожидает обработки", C::orange, "waveform", start, true},
        {"onboarding not finished", [](TrayFlags &f) { f.hasCompletedOnboarding = false; }, "circle.fill",
         "Заверши настройку Vesko", C::secondary, "waveform", start, false},
        {"signed out", [](TrayFlags &f) { f.isAuthenticated = false; }, "circle.fill", "Войди в аккаунт", C::secondary, "", "",
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        // The flags are built anew for each row, so nothing set by an earlier row carries over.
        TrayFlags f = ready();
        row.set(f);
        const auto items = TrayPresenter::items(f);
        // Guards the two fixed positions read below: the status line first and a separator after
        // it, in every state.
        ASSERT_GE(items.size(), 2u);
        const TrayItem &status = items[0];
        EXPECT_EQ(status.kind, TrayItem::Kind::inert);
        EXPECT_EQ(status.title, row.status);
        EXPECT_EQ(status.symbol, row.symbol);
        EXPECT_EQ(status.color, row.color);
        EXPECT_FALSE(status.enabled);
        EXPECT_EQ(items[1].kind, TrayItem::Kind::separator);
        const TrayItem *dictation = find(items, TrayCommand::toggleRecording);
        // An empty item text marks the signed-out row, where the dictation item must be absent.
        // The checks after this block would dereference the null pointer.
        if (row.item.isEmpty()) {
            EXPECT_EQ(dictation, nullptr);
            continue;
        }
        ASSERT_NE(dictation, nullptr);
        EXPECT_EQ(dictation->title, row.item);
        EXPECT_EQ(dictation->symbol, row.itemSymbol);
        EXPECT_EQ(dictation->enabled, row.enabled);
        EXPECT_EQ(dictation->tooltip, QStringLiteral("Горячая клавиша: Правый Ctrl"));
        EXPECT_EQ(find(items, TrayCommand::selectInputDevice) != nullptr, true);
    }

    // The error is offered in full; the fallback microphone names itself.
    TrayFlags failed = ready();
    failed.lastError = QStringLiteral("Сервис недоступен");
    const auto items = TrayPresenter::items(failed);
    // The details entry is searched by title because the test relies on no command for it.
    const auto details = std::find_if(items.begin(), items.end(),
                                      [](const TrayItem &i) { return i.title == QStringLiteral("Подробнее об ошибке"); });
    ASSERT_NE(details, items.end());
    EXPECT_EQ(details->kind, TrayItem::Kind::submenu);
    // The submenu holds the message as its only entry, disabled, so it can be read but not chosen.
    ASSERT_EQ(details->submenu.size(), 1u);
    EXPECT_EQ(details->submenu[0].title, QStringLiteral("Сервис недоступен"));
    EXPECT_FALSE(details->submenu[0].enabled);
    TrayFlags fallback = ready();
    // Recording alone gives the general recording title, as the table shows. With the fallback
    // flag as well, the title names the computer's microphone instead.
    fallback.isRecording = fallback.captureUsingFallback = true;
    EXPECT_EQ(TrayPresenter::statusTitle(fallback), QStringLiteral("Запись: микрофон компьютера"));
}

TEST(TrayPresenterTest, SignedOutOrderUpdatesAndShortcuts)
{
    TrayFlags f;
    f.isAuthenticated = false;
    // The complete signed-out menu: it has no dictation, copy, microphone or notes entries, and
    // offers signing in instead.
    EXPECT_EQ(titles(TrayPresenter::items(f)),
              (QStringList{"Войди в аккаунт", "—", "Войти в аккаунт", "—", "Открыть Vesko", "Настройки", "Справка Vesko", "Проверить обновления", "—",
                           "Завершить Vesko"}));

    // An update and a held keyboard come first, signed in or not; the Linux driver offers no
    // check, so the item stays disabled.
    f.availableVersion = QStringLiteral("2.1");
    f.waitsForRecording = true;
    f.secureInputApp = QStringLiteral("KeePassXC");
    // This snapshot is kept while f changes below, so the later check of the update item still
    // reads the menu built here.
    const auto items = TrayPresenter::items(f);
    // Only the first six entries are compared. Both notices stand alone between separators, the
    // update above the status line and the keyboard notice below it.
    EXPECT_EQ(titles(items).mid(0, 6),
              (QStringList{"Обновится до 2.1 после записи", "—", "Войди в аккаунт", "—",
                           "Сочетание не работает: «KeePassXC» включил защищённый ввод", "—"}));
    EXPECT_EQ(items[0].command, TrayCommand::installUpdate);
    EXPECT_EQ(items[4].symbol, QStringLiteral("lock.shield"));
    f.waitsForRecording = false;
    f.readyToInstall = true;
    // The title of the update item has three stages, all for version 2.1: it waits for the
    // recording, is ready to install, or, with neither flag set, is merely announced.
    EXPECT_EQ(TrayPresenter::items(f)[0].title, QStringLiteral("Обновиться до 2.1"));
    f.readyToInstall = false;
    EXPECT_EQ(TrayPresenter::items(f)[0].title, QStringLiteral("Доступна версия 2.1"));
    EXPECT_FALSE(find(items, TrayCommand::checkForUpdates)->enabled);

    const auto signedIn = TrayPresenter::items(ready());
    // The complete signed-in menu when idle. There is no retry entry because no saved recording
    // waits.
    EXPECT_EQ(titles(signedIn),
              (QStringList{"Готов к диктовке", "—", "Начать диктовку · Правый Ctrl", "Скопировать последний текст", "—",
                           "Микрофон: Автоматически", "Заметки", "—", "Открыть Vesko", "Настройки", "Справка Vesko", "Проверить обновления", "—",
                           "Завершить Vesko"}));
    int shortcuts = 0;
    for (const auto &item : signedIn)
        shortcuts += item.shortcut.isEmpty() ? 0 : 1;
    // Exactly three entries carry a shortcut, so the three checks that follow cover all of them,
    // and a shortcut added elsewhere fails here.
    EXPECT_EQ(shortcuts, 3);
    EXPECT_EQ(find(signedIn, TrayCommand::openSettings)->shortcut, QStringLiteral("Ctrl+,"));
    EXPECT_EQ(find(signedIn, TrayCommand::showHelp)->shortcut, QStringLiteral("F1"));
    EXPECT_EQ(find(signedIn, TrayCommand::quit)->shortcut, QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(find(signedIn, TrayCommand::openHistory)->symbol, QStringLiteral("clock.arrow.circlepath"));
}

TEST(TrayPresenterTest, ProcessingItemAndCopy)
{
    TrayFlags f = ready();
    // With no saved recordings the entry is left out altogether, not shown disabled.
    EXPECT_EQ(find(TrayPresenter::items(f), TrayCommand::retryOldestDraft), nullptr);
    f.pendingCloudRetryCount = 1;
    const auto items = TrayPresenter::items(f);
    const TrayItem *retry = find(items, TrayCommand::retryOldestDraft);
    ASSERT_NE(retry, nullptr);
    // The number in brackets is the count of waiting recordings, here 1.
    EXPECT_EQ(retry->title, QStringLiteral("Обработать сохранённую запись (1)"));
    EXPECT_TRUE(retry->symbol.isEmpty());
    EXPECT_TRUE(retry->enabled);
    // An automatic retry at work disables it, while the dictation item stays available.
    f.isTranscribing = f.automaticRetryRunning = true;
    EXPECT_FALSE(find(TrayPresenter::items(f), TrayCommand::retryOldestDraft)->enabled);
    EXPECT_TRUE(find(TrayPresenter::items(f), TrayCommand::toggleRecording)->enabled);

    struct Copy {
        std::optional<QString> transcript;
        bool enabled;
    };
    // No text, an empty text and pure whitespace all leave nothing worth copying, so the entry is
    // disabled. Spaces around real text do not matter.
    for (const Copy &c : std::vector<Copy>{{std::nullopt, false}, {QString(), false}, {QStringLiteral(" \n\t "), false},
                                           {QStringLiteral("  привет  "), true}}) {
        TrayFlags g = ready();
        g.lastTranscript = c.transcript;
        EXPECT_EQ(find(TrayPresenter::items(g), TrayCommand::copyLastText)->enabled, c.enabled) << c.transcript.value_or("none").toStdString();
    }
    TrayFlags spaced = ready();
    spaced.lastTranscript = QStringLiteral("  привет  ");
    // The text is returned with its outer spaces. Whitespace counts only when deciding whether
    // there is something to copy, and the copy itself is not trimmed.
    EXPECT_EQ(TrayPresenter::lastText(spaced), QStringLiteral("  привет  "));

    // Signed in but not onboarded: only dictation waits.
    TrayFlags onboarding = ready();
    onboarding.hasCompletedOnboarding = false;
    onboarding.lastTranscript = QStringLiteral("текст");
    // Without finished onboarding the copy, microphone and notes entries stay usable; the state
    // table covers the dictation item, which is disabled.
    const auto pending = TrayPresenter::items(onboarding);
    EXPECT_TRUE(find(pending, TrayCommand::copyLastText)->enabled);
    EXPECT_TRUE(find(pending, TrayCommand::selectInputDevice)->enabled);
    EXPECT_TRUE(find(pending, TrayCommand::openHistory)->enabled);
}

TEST(TrayPresenterTest, MicrophoneSubmenu)
{
    const auto device = [](QString uid, QString name) {
        AudioInputDevice d;
        d.uid = std::move(uid);
        d.name = std::move(name);
        return d;
    };
    // Despite its name this stem has 29 characters. One more letter makes a name of 30, two more a
    // name of 31, which puts the two devices on either side of the length limit for the title.
    const QString thirty = QStringLiteral("Микрофон гарнитуры Jabra 30ch"); // 29 characters
    ASSERT_EQ(thirty.size(), 29);
    // The first two devices share a uid on purpose, to show what happens when a stored choice
    // matches more than one entry.
    const std::vector<AudioInputDevice> devices = {device("usb-1", "USB & Co"), device("usb-1", "Тот же UID"),
                                                   device("long-30", thirty + "x"), device("long-31", thirty + "xy")};
    struct Case {
        std::optional<QString> stored;
        QString title, tooltip;
        // A leading star marks a checked entry, so a single comparison covers order, titles and
        // check marks.
        QStringList options; // the checked one starred
    };
    const QStringList listed{"USB & Co", "Тот же UID", thirty + "x", thirty + "xy"};
    // The 30-character name fits the title. The 31-character one is cut to 29 characters plus an
    // ellipsis, which makes 30 again, while tooltip and submenu keep it whole. Both devices with
    // the stored uid are checked. A stored uid that matches no device adds a checked entry at the
    // end.
    const std::vector<Case> cases = {
        {std::nullopt, "Микрофон: Автоматически", "Автоматически", QStringList{"*Автоматически", "Как в системе", "—"} + listed},
        {QString(TrayPresenter::kSystemDefaultInput), "Микрофон: Как в системе", "Как в системе",
         QStringList{"Автоматически", "*Как в системе", "—"} + listed},
        {QStringLiteral("usb-1"), "Микрофон: USB & Co", "USB & Co",
         QStringList{"Автоматически", "Как в системе", "—", "*USB & Co", "*Тот же UID", thirty + "x", thirty + "xy"}},
        {QStringLiteral("long-30"), "Микрофон: " + thirty + "x", thirty + "x",
         QStringList{"Автоматически", "Как в системе", "—", "USB & Co", "Тот же UID", "*" + thirty + "x", thirty + "xy"}},
        {QStringLiteral("long-31"), "Микрофон: " + thirty + "…", thirty + "xy",
         QStringList{"Автоматически", "Как в системе", "—", "USB & Co", "Тот же UID", thirty + "x", "*" + thirty + "xy"}},
        {QStringLiteral("gone"), "Микрофон: Недоступен", "Недоступен",
         QStringList{"Автоматически", "Как в системе", "—"} + listed + QStringList{"*Выбранный микрофон недоступен"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.value_or("none").toStdString());
        TrayFlags f = ready();
        f.inputDeviceUID = c.stored;
        f.devices = devices;
        const TrayItem menu = TrayPresenter::microphoneSubmenu(f);
        EXPECT_EQ(menu.title, c.title);
        EXPECT_EQ(menu.tooltip, c.tooltip);
        EXPECT_EQ(menu.symbol, QStringLiteral("mic"));
        QStringList options;
        // The check mark is optional; an entry without one counts as unchecked here.
        for (const auto &item : menu.submenu)
            options.append(item.kind == TrayItem::Kind::separator ? QStringLiteral("—")
                                                                     : (item.checked.value_or(false) ? "*" : "") + item.title);
        EXPECT_EQ(options, c.options);
        if (c.stored == QStringLiteral("gone")) {
            // The entry for the missing microphone shows the current state and cannot be chosen.
            EXPECT_FALSE(menu.submenu.back().enabled);
        }
    }
    // Nothing listed: the two fixed choices; the choice of a device is its uid, the automatic none.
    TrayFlags none = ready();
    none.inputDeviceUID = QStringLiteral("usb-1");
    const TrayItem empty = TrayPresenter::microphoneSubmenu(none);
    EXPECT_EQ(empty.title, QStringLiteral("Микрофон: Недоступен"));
    // The four entries are the automatic choice, the system choice, the separator and the missing
    // microphone.
    ASSERT_EQ(empty.submenu.size(), 4u);
    EXPECT_EQ(empty.submenu[0].inputDeviceUID, std::nullopt);
    EXPECT_EQ(empty.submenu[1].inputDeviceUID, QString(TrayPresenter::kSystemDefaultInput));
    // The entry for the missing microphone keeps the stored uid, so the choice is still known
    // although the device is not listed.
    EXPECT_EQ(empty.submenu[3].inputDeviceUID, QStringLiteral("usb-1"));
    // The user's own dictation keeps the choice fixed; the title still names it.
    none.isRecording = true;
    // The choice is locked while recording by disabling the whole submenu, not by removing it.
    EXPECT_FALSE(TrayPresenter::microphoneSubmenu(none).enabled);
    EXPECT_EQ(TrayPresenter::microphoneSubmenu(none).title, QStringLiteral("Микрофон: Недоступен"));
}

TEST(TrayAudioInputsTest, WatchesOnlyWhileAMenuIsOpen)
{
    // Time moves only through advance(), so the one-second interval is tested without real
    // waiting. Real time passes only where the test waits for a reading to arrive.
    VirtualClock clock;
    // The counters are atomic so that the reader may run on another thread than the test. They are
    // declared before the inputs object, which captures them through the reader, and therefore
    // outlive it.
    std::atomic<int> reads{0};
    std::atomic<int> devices{1};
    auto read = [&] {
        ++reads;
        AudioInputInventory inventory;
        // The number of devices is taken from the variable at the time of the reading. Raising it
        // from 1 to 2 adds dev-1 and leaves dev-0 as it was.
        for (int i = 0; i < devices; ++i) {
            AudioInputDevice d;
            d.id = AudioDeviceID(i + 1);
            d.uid = QStringLiteral("dev-%1").arg(i);
            d.name = QStringLiteral("Микрофон %1").arg(i);
            inventory.devices.push_back(d);
        }
        return inventory;
    };
    TrayAudioInputs inputs(clock, read);
    // The watch sleeps on the virtual clock once a reading has been handled.
    const auto nextSecond = [&] {
        // Advancing before the watch has set its timer would let the second pass unnoticed: the
        // watch would then sleep from the later time and the expected reading would not come.
        EXPECT_TRUE(vesko::test::spinUntil([&] { return clock.pendingTimers() == 1; }));
        clock.advance(std::chrono::seconds(1));
    };
    int published = 0;
    QObject::connect(&inputs, &TrayAudioInputs::inventoryChanged, [&] { ++published; });
    // The first reading, at creation. A quick one is delivered before the constructor returns,
    // so its publication is not counted.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return inputs.inventory().devices.size() == 1; }));
    EXPECT_EQ(reads, 1);
    // Starts the count afresh, so it covers only readings made after the menu opens, whichever way
    // the first one was delivered.
    published = 0;

    QMenu menu, submenu;
    // The menus are not shown. Tracking follows their signals, so emitting these by hand is enough
    // to open and close them for the watch.
    inputs.track(&menu);
    inputs.track(&submenu);
    Q_EMIT menu.aboutToShow();
    // The clock has not moved, so this reading comes from the opening itself and not from the
    // interval.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return reads == 2; }));
    EXPECT_EQ(inputs.trackingDepth(), 1);
    // The submenu opening too only raises the count: still one watch, a reading a second.
    Q_EMIT submenu.aboutToShow();
    EXPECT_EQ(inputs.trackingDepth(), 2);
    // The condition cannot become true, so this is a fixed pause with the event loop running, long
    // enough for an unwanted reading to show up.
    vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(50)); // no extra reading in 50 ms
    EXPECT_EQ(reads, 2);
    // The second reading is handled (the watch sleeps) before the devices change.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return clock.pendingTimers() == 1; }));
    devices = 2;
    nextSecond();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return inputs.inventory().devices.size() == 2; }));
    EXPECT_EQ(reads, 3);
    nextSecond(); // unchanged: read, not published
    ASSERT_TRUE(vesko::test::spinUntil([&] { return reads == 4; }));
    // The reading at opening found the same single device, the next found two and the last found
    // two again. Only the middle one was a change, which gives one publication.
    EXPECT_EQ(published, 1);

    // Closing the submenu lowers the count from 2 to 1. The watch goes on, as the next reading
    // proves.
    Q_EMIT submenu.aboutToHide();
    nextSecond();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return reads == 5; }));
    // Ensures that the menu closes while the watch is asleep, so that closing has a pending timer
    // to remove.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return clock.pendingTimers() == 1; }));
    Q_EMIT menu.aboutToHide();
    EXPECT_EQ(inputs.trackingDepth(), 0);
    EXPECT_FALSE(inputs.isRefreshing());
    // Five seconds would bring further readings if the watch were still running.
    clock.advance(std::chrono::seconds(5));
    vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(50)); // no reading in 50 ms
    EXPECT_EQ(reads, 5);
    // No timer is left on the clock, so the sleep was cancelled and not merely ignored when it
    // ended.
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // A stray closing stays at 0; opening again starts a fresh watch with an immediate reading.
    Q_EMIT menu.aboutToHide();
    EXPECT_EQ(inputs.trackingDepth(), 0);
    Q_EMIT menu.aboutToShow();
    // No time has been advanced since reopening, so the reading is immediate. The sixth reading
    // also shows that the stray closing did not push the count below zero; otherwise this opening
    // would only have brought it back to 0.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return reads == 6; }));
    Q_EMIT menu.aboutToHide();
}

TEST(TrayAudioInputsTest, ClosingBeforeTheFirstReadingCancelsIt)
{
    VirtualClock clock;
    // A gate that holds the reader, so the first reading is certain to be unfinished when tracking
    // ends.
    std::atomic<bool> release{false};
    auto read = [&] {
        // Blocks as long as the value is false and returns at once if it has already become true,
        // so a reader that starts late does not hang.
        release.wait(false);
        AudioInputInventory inventory;
        inventory.devices.push_back(AudioInputDevice{});
        return inventory;
    };
    TrayAudioInputs inputs(clock, read);
    EXPECT_TRUE(inputs.isRefreshing());
    // No menu was opened before this call. It still has to cancel the reading that the constructor
    // began.
    inputs.menuDidEndTracking();
    EXPECT_FALSE(inputs.isRefreshing());
    // The value is changed before the notification, because a woken reader that still saw false
    // would go back to waiting. Opening the gate also lets the reader end instead of staying
    // blocked.
    release = true;
    release.notify_all();
    vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(100)); // nothing published in 100 ms
    // The reader returns one device, so an empty list proves that its late result was dropped.
    EXPECT_TRUE(inputs.inventory().devices.empty());
}

} // namespace
