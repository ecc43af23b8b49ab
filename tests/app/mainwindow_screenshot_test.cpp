// Under the test desktop: the main window expanded and collapsed, light and dark, with a saved
// recording waiting, saved to <build>/screenshots/main-window-<sidebar>-<scheme>.png for a look;
// the iPhone entry and its offer, whose QR code zbarimg reads back from the screenshot;
// and the notes and the trash pages over a real history, with the search, the selection and the
// sidebar's count wired to the application; the dictionary page edited from the keyboard; and
// every settings section.
#include "appdelegate.h"
#include "apptestsupport.h"
#include "layoutchecks.h"
#include "mainwindowwaits.h"
#include "notestesthelpers.h"
#include <service/servicecontext.h>
#include "window/mainwindowmodel.h"
#include "window/sidebarretries.h"
#include "window/microphonepickersheet.h"
#include "trayaudioinputs.h"

#include "coroutinetest.h"
#include "fakehostedbackend.h"
#include "fakehttpserver.h"
#include "testenvironment.h"

#include <account/profilemanager.h>
#include <account/reportproblemmodel.h>
#include <controls/theme.h>
#include <service/sessionstorage.h>
#include <dictionary/workspace/dictionaryworkspacemodel.h>
#include <engagement/communitylinks.h>
#include <support/clock.h>
#include <support/identifiers.h>
#include <text/insertion/textinserter.h>

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QGuiApplication>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::shell;
using namespace vesko::app::test;

namespace {

/// Waits until the window shows a settled view (see windowSettled) and, in the settings
/// page, one section alone shown at full opacity: the section left fades out meanwhile.
void settleView(QQuickWindow &window)
{
    // The sections are a repeater's delegates: found in the visual tree, not among the children.
    const std::function<void(QQuickItem *, std::vector<QQuickItem *> &)> collect = [&](QQuickItem *item, std::vector<QQuickItem *> &found) {
        // Hidden sections are left out, so one that has finished leaving stops counting. The walk
        // goes on below a match as well and collects all the visible ones, because during a change
        // of section two of them can be on screen.
        if (item->objectName() == QStringLiteral("settingsSectionScroll") && item->isVisible())
            found.push_back(item);
        for (QQuickItem *child : item->childItems())
            collect(child, found);
    };
    const auto sectionsSettled = [&] {
        // No section at all counts as settled, which lets the same helper serve the pages outside
        // the settings. During a change, a leaving section at opacity 0.3 beside a new one at 1.0
        // gives false by the opacity test; two sections both at 1.0 give false by the count; the
        // new one alone at 1.0 gives true.
        std::vector<QQuickItem *> shown;
        collect(window.contentItem(), shown);
        for (QQuickItem *scroll : shown)
            if (!qFuzzyCompare(scroll->opacity(), 1.0))
                return false;
        return shown.size() <= 1;
    };
    // A timeout is recorded without ending the test, so the caller still takes its screenshot,
    // which then shows what was moving.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return windowSettled(window) && sectionsSettled(); }))
        << "the window never settled: a page, the sidebar, a popup or a settings section kept moving";
}

/// Whether the popup named `name` is fully open.
bool popupOpened(QQuickWindow &window, const QString &name)
{
    // The `opened` property of a Qt Quick popup turns true only when its enter transition is over,
    // while `visible` is true from the start of it. A popup that has not been created yet, or has
    // no such property, reads as not open, so the function can be polled from the beginning.
    QObject *popup = window.findChild<QObject *>(name);
    return popup && popup->property("opened").toBool();
}

/// Whether the popup named `name` is gone from the screen, its exit over.
bool popupClosed(QQuickWindow &window, const QString &name)
{
    // `visible` stays true through the exit transition, which is why it is read here and not the
    // negation of `opened`. A popup that does not exist counts as closed, so a misspelt name would
    // pass at once; the wait for popupOpened with the same name before it is what proves the name.
    QObject *popup = window.findChild<QObject *>(name);
    return !popup || !popup->property("visible").toBool();
}

/// A check that starts at once and hears a steady voice.
class ListeningProbe : public MicrophoneProbeCapture {
public:
    // Keeps the callback that receives the levels; nothing is sent before start().
    explicit ListeningProbe(std::function<void(float)> ingest)
        : m_ingest(std::move(ingest))
    {
    }
    // Has no point of suspension: the body runs to co_return within the call, so the task is
    // finished when the caller gets it and the check can go on at once. The level 0.35 then
    // arrives every 20 ms, about fifty times a second, as long as the event loop runs and stop()
    // has not been called. The session id is ignored.
    QCoro::Task<> start(QUuid) override
    {
        m_timer.setInterval(20);
        // The sender is this object's own timer, so the connection ends with the probe and the
        // captured `this` cannot outlive it.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_ingest(0.35f); });
        m_timer.start();
        co_return;
    }
    void stop(QUuid) override { m_timer.stop(); }
    void setPreferredInputDevice(std::optional<QString>) override {}

private:
    // Called from the timer's timeout, on the thread whose event loop drives the timer.
    std::function<void(float)> m_ingest;
    QTimer m_timer;
};

TEST(MainWindowScreenshots, ExpandedAndCollapsedInBothSchemes)
{
    // The pictures need windows drawn on an X11 display. On another Qt platform the test ends
    // here, before any window is built.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Declared before the rig and the delegate, so it is destroyed after both, when nothing of the
    // application uses the test's surroundings any more.
    vesko::test::TestEnvironment env;
    ModelRig rig;
    rig.buildSignedIn();
    // The delegate refers to the rig's model and is declared after the rig, so it goes first at
    // the end of the test.
    AppDelegate delegate(*rig.model, windowsOnly());
    delegate.start();
    // The window may not exist on the first rounds, hence the null check before isExposed().
    // Exposure is awaited because a window that is not on screen yet has nothing dependable to
    // grab.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isExposed(); }));
    // Three waiting recordings and an error text are put in place before the first picture, so
    // that both notices are on the window in each scheme.
    fakeFlow(*rig.model).setPendingRetries(3, false);
    rig.model->features().setErrorText(QStringLiteral("Не удалось перевести текст. Повтори попытку."));

    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        rig.model->features().setAppearance(scheme);
        for (const bool expanded : {true, false}) {
            rig.model->features().setSidebarVisible(expanded);
            // The sidebar's two states are paired with two pages: the expanded one shows the
            // notes, the collapsed one the dictionary. The colour check below depends on this
            // pairing, as it holds for the notes page only.
            rig.model->setSelectedTab(expanded ? AppModel::SidebarTab::History : AppModel::SidebarTab::Dictionary);
            settleView(*delegate.mainWindow());
            const QImage shot = delegate.mainWindow()->grabWindow();
            ASSERT_FALSE(shot.isNull());
            // The notes page lies on the workspace colour (the dictionary's pane is drawn over).
            if (expanded) {
                // The sample lies 40 pixels from the right edge and 120 from the top, so in a
                // picture 1200 pixels wide it is taken at x = 1160. Colours are compared by name,
                // as "#rrggbb", which leaves out the alpha and gives a readable message on
                // failure. The theme is asked after the scheme was set, so the expected colour
                // follows it.
                EXPECT_EQ(shot.pixelColor(shot.width() - 40, 120).name(), controls::Theme::instance().workspaceBackground().name()) << scheme.toStdString();
            }
            // Two schemes and two sidebar states give four files, from
            // main-window-expanded-light.png to main-window-collapsed-dark.png.
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/main-window-%1-%2.png").arg(expanded ? "expanded" : "collapsed", scheme)));
        }
    }

    // Each tab's page in the light scheme, reached by the model as a click would.
    rig.model->features().setAppearance(QStringLiteral("light"));
    rig.model->features().setSidebarVisible(true);
    // The error was wanted for the first four pictures only; it is taken away before the tabs are
    // photographed.
    rig.model->features().setErrorText(std::nullopt);
    using Tab = AppModel::SidebarTab;
    const std::pair<Tab, const char *> tabs[] = {{Tab::History, "notes"},        {Tab::Conversations, "conversations"},
                                                 {Tab::Dictionary, "dictionary"}, {Tab::Dashboard, "statistics"},
                                                 {Tab::Settings, "settings"},     {Tab::Trash, "trash"}};
    for (const auto &[tab, name] : tabs) {
        rig.model->setSelectedTab(tab);
        settleView(*delegate.mainWindow());
        const QImage shot = delegate.mainWindow()->grabWindow();
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/main-window-tab-%1.png").arg(QLatin1String(name))));
    }

    // The pending recordings popover with three drafts, in both schemes.
    rig.model->setSelectedTab(AppModel::SidebarTab::History);
    // The drafts differ so that the list shows different rows: created at 9:05, 10:05 and 11:05,
    // lasting 7000, 378000 and 749000 ms, which is 7 s, 6 min 18 s and 12 min 29 s. Only the
    // middle one, i = 1, carries a recognised text; the others have none to show.
    for (int i = 0; i < 3; ++i) {
        flow::RetryDraft d;
        d.requestID = QStringLiteral("draft-%1").arg(i);
        d.createdAt = QDateTime(QDate(2026, 12, 16), QTime(9 + i, 5), QTimeZone::systemTimeZone());
        d.durationMs = 7000 + i * 371000;
        QJsonObject stored{{QStringLiteral("requestID"), d.requestID}, {QStringLiteral("durationMs"), d.durationMs}};
        if (i == 1)
            stored.insert(QStringLiteral("recognizedTranscript"),
                          QJsonObject{{QStringLiteral("cleanText"), QStringLiteral("Позвонить в банк до пятницы")}, {QStringLiteral("rawText"), QString()}});
        // The stored JSON repeats the request id and the duration of the draft's own fields. Keep
        // the two in step when changing one of them, or the draft would contradict its stored
        // form.
        d.stored = QJsonDocument(stored).toJson(QJsonDocument::Compact);
        // Filled in while the popover is still closed, so its first opening already finds the
        // three drafts.
        rig.flow->drafts.push_back(d);
    }
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        rig.model->features().setAppearance(scheme);
        // The click is a toggle: the one here opens the popover and the one at the end of the pass
        // closes it. Without the second, the click of the dark pass would close the popover
        // instead of opening it.
        SidebarRetriesModel &retries = *delegate.mainWindowModel().retries();
        retries.click();
        // Two waits for two things: first the model says the popover is shown, without which the
        // rest is pointless, then the popup itself has finished its entrance.
        ASSERT_TRUE(vesko::test::spinUntil([&] { return retries.shown(); }));
        EXPECT_TRUE(vesko::test::spinUntil([&] { return popupOpened(*delegate.mainWindow(), QStringLiteral("retriesPopover")); }))
            << "the popover never opened";
        settleView(*delegate.mainWindow());
        EXPECT_TRUE(delegate.mainWindow()->grabWindow().save(dir + QStringLiteral("/main-window-retries-%1.png").arg(scheme)));
        retries.click();
        // The next pass changes the scheme and clicks again, so the exit has to be over before the
        // loop goes round.
        EXPECT_TRUE(vesko::test::spinUntil([&] { return popupClosed(*delegate.mainWindow(), QStringLiteral("retriesPopover")); }))
            << "the popover never closed";
    }

    // The microphone picker with a Bluetooth headset and a USB microphone, the check listening;
    // dark while a dictation records (the list locked, the busy notice under the status).
    MicrophonePickerSheetModel &sheet = *delegate.mainWindowModel().microphonePicker();
    const AudioInputInventory inventory{
        {AudioInputDevice::make(1, QStringLiteral("builtin"), QStringLiteral("Встроенный микрофон"), AudioTransport::builtIn),
         AudioInputDevice::make(2, QStringLiteral("bt"), QStringLiteral("AirPods Pro"), AudioTransport::bluetooth),
         AudioInputDevice::make(3, QStringLiteral("usb"), QStringLiteral("Blue Yeti"), AudioTransport::usb)},
        AudioDeviceID(1)};
    // Replaces the source of the devices and the listening check before the picker is first shown,
    // so that the test's inventory and a steady fake voice are used in place of the computer's
    // microphones. The inventory is captured by value in both the outer and the inner lambda: each
    // TrayAudioInputs holds its own copy and does not depend on this scope.
    sheet.setFactories([inventory] { return std::make_unique<TrayAudioInputs>(Clock::system(), [inventory] { return inventory; }); },
                       [](std::function<void(float)> ingest) { return std::make_unique<ListeningProbe>(std::move(ingest)); });
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        rig.model->features().setAppearance(scheme);
        rig.model->showMicrophonePicker();
        ASSERT_TRUE(rig.model->isMicrophonePickerPresented()) << scheme.toStdString();
        // The rows arrive some time after the picker is presented, so the list is awaited until it
        // has the three devices of the inventory. The limit of 15 seconds is given explicitly for
        // this step.
        ASSERT_TRUE(vesko::test::spinUntil([&] { return sheet.choices()->rowCount() == 3; }, std::chrono::seconds(15))) << scheme.toStdString();
        // Recording starts only after the picker is presented and its list filled, so the dark
        // picture shows a picker that became locked while open, not one opened during a dictation.
        if (scheme == QStringLiteral("dark"))
            fakeFlow(*rig.model).setRecording(true);
        EXPECT_TRUE(vesko::test::spinUntil([&] { return popupOpened(*delegate.mainWindow(), QStringLiteral("MicrophonePickerSheet")); }))
            << "the picker never opened";
        settleView(*delegate.mainWindow());
        EXPECT_TRUE(delegate.mainWindow()->grabWindow().save(dir + QStringLiteral("/main-window-microphone-%1.png").arg(scheme)));
        // Ends the recording of the dark pass; in the light pass none was started and the flag is
        // simply false already. It comes before the sheet is dismissed.
        fakeFlow(*rig.model).setRecording(false);
        sheet.dismiss();
        EXPECT_TRUE(vesko::test::spinUntil([&] { return popupClosed(*delegate.mainWindow(), QStringLiteral("MicrophonePickerSheet")); }))
            << "the picker never closed";
    }
    // The theme is one object for the whole process, so the forced dark scheme is given up here
    // and does not carry over into the next test.
    rig.model->features().setAppearance(QStringLiteral("system"));
}

/// What zbarimg reads in `image`; empty when it finds nothing or is missing.
QString readQRCode(const QImage &image)
{
    // An empty path means the program is not installed.
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // The folder and the picture in it are removed on return. It is declared before the process,
    // which is therefore destroyed first, so no reader is left working on a deleted file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    // A missing program and a picture that cannot be written give the same empty result; a caller
    // that has to tell them apart looks for the program itself.
    if (zbarimg.isEmpty() || !image.save(path))
        return {};
    QProcess zbar;
    // With --raw the program prints the content alone, without the name of the code type in front
    // of it; -q drops the summary. The output can therefore be compared with a URL as it stands.
    zbar.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    // zbarimg ends with a non-zero code when it finds no symbol, so a picture without a readable
    // code comes out here, as does a run longer than 30 seconds.
    if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0)
        return {};
    // Each symbol is printed with a line break after it; trimming removes that, otherwise the
    // comparison with the URL would fail on the last character.
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

TEST(MainWindowScreenshots, TheIPhoneEntryAndItsOfferInBothSchemesWithACodeACameraReads)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    vesko::test::TestEnvironment env;
    ModelRig rig;
    // A loopback address, so whatever is requested through the base URL stays on this computer.
    rig.baseURL = QStringLiteral("http://127.0.0.1:9");
    rig.buildSignedIn();
    // The account's devices are set to one platform, without a phone. It is done before the
    // delegate starts, and the iPhone entry awaited below appears in this state.
    rig.api->devicePlatforms = QStringList{QStringLiteral("macos")};
    AppDelegate delegate(*rig.model, windowsOnly());
    delegate.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isExposed(); }));
    MainWindowModel &window = delegate.mainWindowModel();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return window.iPhoneEntryShown(); }));
    rig.model->setSelectedTab(AppModel::SidebarTab::History);

    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // Looked up once and kept, because readQRCode returns an empty text both for a missing program
    // and for an unreadable code.
    const bool canRead = !QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty();
    // The missing program fails the test but does not end it: the pictures are still taken, and
    // only the reading of the code is skipped.
    if (!canRead)
        ADD_FAILURE() << "zbarimg is missing (Debian package zbar-tools): the painted code is not read back";
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        rig.model->features().setAppearance(scheme);
        for (const bool expanded : {true, false}) {
            rig.model->features().setSidebarVisible(expanded);
            settleView(*delegate.mainWindow());
            const QImage shot = delegate.mainWindow()->grabWindow();
            ASSERT_FALSE(shot.isNull());
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/main-window-iphone-entry-%1-%2.png").arg(expanded ? "expanded" : "collapsed", scheme)));
        }
        // The inner loop ends with the sidebar collapsed; it is expanded again so that the offer
        // is photographed over the same window in both schemes.
        rig.model->features().setSidebarVisible(true);
        window.openIPhoneOffer();
        EXPECT_TRUE(vesko::test::spinUntil([&] { return popupOpened(*delegate.mainWindow(), QStringLiteral("IPhoneOfferSheet")); }))
            << "the offer never opened";
        settleView(*delegate.mainWindow());
        const QImage sheet = delegate.mainWindow()->grabWindow();
        ASSERT_FALSE(sheet.isNull());
        EXPECT_TRUE(sheet.save(dir + QStringLiteral("/main-window-iphone-offer-%1.png").arg(scheme)));
        if (canRead) {
            // The text is read from the grabbed window and not from the model, so the check covers
            // the painting as well: the size of the code, its contrast in this scheme, and nothing
            // lying over it.
            EXPECT_EQ(readQRCode(sheet), engagement::iPhonePageURL().toString()) << scheme.toStdString();
        }
        // The sheet is closed before the next scheme, whose first pictures show the entry in the
        // sidebar without the offer over it.
        window.setIPhoneOfferPresented(false);
        EXPECT_TRUE(vesko::test::spinUntil([&] { return popupClosed(*delegate.mainWindow(), QStringLiteral("IPhoneOfferSheet")); }))
            << "the offer never closed";
    }
    rig.model->features().setAppearance(QStringLiteral("system"));
}

// Adds nothing to the notes fixture; the subclass gives these tests a suite name of their own. The
// clock, the transcript manager and the recording helpers used below come from the base.
class MainWindowNotes : public vesko::test::NotesFixture {};

TEST_F(MainWindowNotes, TheNotesAndTheTrashPagesInBothSchemesFollowTheApplication)
{
    using vesko::test::await;
    using vesko::test::uuidN;
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The store's clock reads the real time, so the notes fall under today and yesterday and
    // the trashed one has its whole month left.
    clock.shiftWall(std::chrono::milliseconds(clock.wallNow().msecsTo(QDateTime::currentDateTimeUtc())));
    // Listed from the newest to the oldest. The text of the first row is used again further down
    // to find its row in the window, so it has to stay different from the others.
    const std::pair<QString, QString> rows[] = {
        {uuidN(1), QStringLiteral("Купить хлеб, молоко и яйца по дороге домой.")},
        {uuidN(2), QStringLiteral("Напомнить Ивану про отчёт к пятнице: цифры за третий квартал и прогноз на следующий.")},
        {uuidN(3), QStringLiteral("Идея для статьи: как диктовка меняет привычку писать длинные письма.")},
        {uuidN(4), QStringLiteral("Черновик письма арендодателю, который больше не нужен.")},
    };
    std::vector<SharedTranscriptSnapshot> page;
    // Seconds before now, growing by nine hours a row: the notes are 10 minutes, 9 h 10 min, 18 h
    // 10 min and 27 h 10 min old. The last is more than a day old, so it never falls under today.
    qint64 ago = 600;
    for (const auto &[id, text] : rows) {
        // Each note is recorded and then read back from the store, so the page published below
        // holds the stored snapshots and not values made up beside them.
        await(recordLocal(id, clock.wallNow().addSecs(-ago).toString(Qt::ISODateWithMs), false, text));
        page.push_back(*await(manager->transcriptDB()->transcript(id)));
        ago += 9 * 3600;
    }
    // Published in the notes' own order, so the page does not depend on how the rows above are
    // written down.
    std::sort(page.begin(), page.end(), notes::noteComesBefore);
    manager->publishHistoryPage(page);
    manager->setHasMoreTranscripts(false);
    // Archived only after the page was published, as a user would do it with a note on screen.
    // Three notes remain in the list and one is in the trash, the counts expected further down.
    // The drain lets the work this sets off finish before a window is built on it.
    await(manager->archiveTranscript(uuidN(4)));
    drain();

    ModelRig rig;
    // Runs while the services are put together: the fake transcripts service is pointed at the
    // fixture's real manager, so the window shows the notes recorded above. The manager stays the
    // fixture's and outlives the rig, which is local to this test.
    rig.configure = [&](AppModel::Services &s) {
        rig.holdHostedSession(s);
        static_cast<FakeTranscriptManager *>(s.transcripts.get())->manager = manager.get();
    };
    rig.buildSignedIn();
    AppDelegate delegate(*rig.model, windowsOnly());
    delegate.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isExposed(); }));
    MainWindowModel &window = delegate.mainWindowModel();
    notes::NotesWorkspaceModel *workspace = window.notesWorkspace();
    ASSERT_TRUE(workspace && window.trash() && window.trashCount());
    rig.model->features().setSidebarVisible(true);
    rig.model->setSelectedTab(AppModel::SidebarTab::History);

    // Under reduce motion the list changes and the selection moves at once and the name card's
    // chat stands in its final state: with motion, the rows that the search below takes away
    // and brings back are still fading in when the shots are taken (the rows they replace,
    // waiting in the pool, show through), and the chat replays its entrance each time the notes
    // page comes back, which no window state tells the end of.
    struct ReducedMotion {
        ReducedMotion() { controls::Theme::instance().setDesktopReduceMotion(true); }
        // Handing back nullopt ends the override. Doing so in a destructor matters because a
        // failed ASSERT returns from the test at once, and the theme is shared with the tests that
        // follow.
        ~ReducedMotion() { controls::Theme::instance().setDesktopReduceMotion(std::nullopt); }
    } reducedMotion;

    // The newest note is selected; the application shows a note through the page's selection.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return workspace->visibleNotes().size() == 3; }));
    // Nothing has been selected by the test at this point: the workspace chose the newest note by
    // itself.
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(1));
    workspace->selectNote(uuidN(2));
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(2));
    rig.model->showNote(uuidN(3), QStringLiteral("v1"));
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(3));
    EXPECT_EQ(workspace->selectedVersionIDText(), QStringLiteral("v1"));
    // Moves off the newest note for two later checks: the insertion records are written for this
    // note, and the newest note's row has to be unselected for the colour comparison.
    workspace->selectNote(uuidN(2));
    // The window's search text is the workspace's query.
    rig.model->setSearchQuery(QStringLiteral("хлеб"));
    EXPECT_EQ(workspace->searchQuery(), QStringLiteral("хлеб"));
    // The query is emptied again, otherwise the pages would be photographed with the one matching
    // note alone.
    rig.model->setSearchQuery(QString());
    EXPECT_EQ(workspace->searchQuery(), QString());
    // The sidebar counts the trashed note.
    EXPECT_EQ(window.trashCount()->text(), QStringLiteral("1"));
    // Where the dictation was pasted reaches the detail, and so does a note being recognised
    // again, which holds the detail's button back.
    TextInserter::writeInsertionRecord(rig.model->defaults(), *manager->activeAccountID(), uuidN(2), QStringLiteral("Telegram"),
                                       QStringLiteral("org.telegram.desktop"), true);
    // The record was written under the account and the id of the note on show, so the detail reads
    // it without the note being selected anew.
    EXPECT_EQ(workspace->shownNote().insertion.value(QStringLiteral("text")).toString(),
              QStringLiteral("Вставлено в Telegram"));
    // A page of a known meeting site is named as the call badges name it; the tooltip keeps the host.
    TextInserter::recordInsertionSite(rig.model->defaults(), *manager->activeAccountID(), uuidN(2),
                                      QStringLiteral("us02web.zoom.us"));
    const QVariantMap badge = workspace->shownNote().insertion;
    EXPECT_EQ(badge.value(QStringLiteral("siteName")).toString(), QStringLiteral("Zoom"));
    EXPECT_EQ(badge.value(QStringLiteral("text")).toString(), QStringLiteral("Вставлено на us02web.zoom.us в Telegram"));
    rig.model->features().processingNoteID = uuidN(3);
    // The field is written directly, which announces nothing, so the signal is sent by hand; the
    // workspace follows the application through it. The reset below needs the same.
    Q_EMIT rig.model->changed();
    EXPECT_TRUE(workspace->reprocessing());
    rig.model->features().processingNoteID.reset();
    Q_EMIT rig.model->changed();
    EXPECT_FALSE(workspace->reprocessing());

    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    using Tab = AppModel::SidebarTab;
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        rig.model->features().setAppearance(scheme);
        for (const auto &[tab, name] : {std::pair{Tab::History, "notes"}, std::pair{Tab::Trash, "trash"}}) {
            rig.model->setSelectedTab(tab);
            settleView(*delegate.mainWindow());
            const QImage shot = delegate.mainWindow()->grabWindow();
            ASSERT_FALSE(shot.isNull());
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/main-window-%1-%2.png").arg(QLatin1String(name), scheme)));
            if (tab != Tab::History)
                continue;
            // One row lit, the selected one: the newest note's row lies on the list's colour,
            // as the day header above it does.
            QQuickItem *newest = nullptr;
            // Goes through the whole visual tree. The named item is the selection mark inside a
            // row, so the row is its parent, and the row is recognised by its preview text. Rows
            // marked as settling are passed over, because a row being replaced can carry the same
            // text for a while.
            const std::function<void(QQuickItem *)> findRow = [&](QQuickItem *item) {
                if (item->objectName() == QStringLiteral("mac-note-selection") && !item->parentItem()->property("settling").toBool()
                    && item->parentItem()->property("preview").toString() == rows[0].second)
                    newest = item->parentItem();
                for (QQuickItem *child : item->childItems())
                    findRow(child);
            };
            findRow(delegate.mainWindow()->contentItem());
            ASSERT_NE(newest, nullptr) << scheme.toStdString();
            // One point lies in the row, 6 pixels from its right edge at half height, where no
            // text is expected; the other is at the same x, 8 pixels above the row, on the list's
            // own ground. Scene coordinates are used directly as picture pixels, which holds at a
            // device pixel ratio of 1.
            const QPoint inRow = newest->mapToScene(QPointF(newest->width() - 6, newest->height() / 2)).toPoint();
            const QPoint above = newest->mapToScene(QPointF(newest->width() - 6, -8)).toPoint();
            // The second note is the selected one, so both points should show the list's colour. A
            // highlight left on the newest row would make the first differ.
            EXPECT_EQ(shot.pixelColor(inRow).name().toStdString(), shot.pixelColor(above).name().toStdString())
                << scheme.toStdString() << ": the unselected newest note is lit";
        }
    }
    EXPECT_EQ(window.trash()->total(), 1);
    rig.model->features().setAppearance(QStringLiteral("system"));
}


/// Saves the window as "<path>-light.png" and "<path>-dark.png"; the light scheme stays. No
/// text on it is cut short.
void shootBothSchemes(AppModel &model, QQuickWindow &window, const QString &path)
{
    // The view is settled anew for each scheme, since the change of colours has to be finished
    // before the grab.
    for (const char *scheme : {"light", "dark"}) {
        model.features().setAppearance(QLatin1String(scheme));
        settleView(window);
        EXPECT_TRUE(window.grabWindow().save(path + QStringLiteral("-%1.png").arg(QLatin1String(scheme))));
    }
    model.features().setAppearance(QStringLiteral("light"));
    // The texts are collected over the whole window first and reported together, so one failure
    // names all that are cut and not just the first.
    QStringList cut;
    collectCutTexts(window.contentItem(), cut);
    EXPECT_TRUE(cut.isEmpty()) << path.toStdString() << " shows cut texts:\n" << cut.join(u'\n').toStdString();
}

// The dictionary page with 500 words and 200 pairs of other words, edited from the keyboard:
// a new word by Ctrl+N, Esc, Delete on the list, Ctrl+Z on the notice, Ctrl+N and Ctrl+S.
TEST(DictionaryPage, FullDictionaryEditedFromTheKeyboard)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    vesko::test::TestEnvironment env;
    ModelRig rig;
    rig.buildSignedIn();
    AppDelegate delegate(*rig.model, windowsOnly());
    delegate.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isExposed(); }));
    QQuickWindow &window = *delegate.mainWindow();

    DictionaryManager &manager = rig.model->dictionary();
    ASSERT_TRUE(manager.activeAccountID());
    std::vector<DictionaryOperation> operations;
    // With 500 words and the 200 pairs below, the dictionary stands exactly at both limits, which
    // the refusal of a further word relies on. Each operation has a fresh id of its own; the word
    // goes in twice, in lower case and as written.
    for (int i = 0; i < 500; ++i) {
        const QString word = QStringLiteral("Термин%1").arg(i);
        operations.push_back({newLowerUuid(), QStringLiteral("add_word"), word.toLower(), word});
    }
    for (int i = 0; i < 200; ++i)
        operations.push_back({newLowerUuid(), QStringLiteral("set_pair"), QStringLiteral("ошибка%1").arg(i),
                              QStringLiteral("Правка%1").arg(i)});
    // All 700 operations go in as one commit; if it is refused, the manager's own error text is
    // shown.
    ASSERT_TRUE(manager.commit(operations)) << manager.syncErrorText().toStdString();

    dictionary::DictionaryWorkspaceModel &page = *delegate.mainWindowModel().dictionary();
    rig.model->setSelectedTab(AppModel::SidebarTab::Dictionary);
    settleView(window);
    ASSERT_EQ(page.count(), 700);
    // The corrections sort ahead of the plain words, as П comes before Т, so the list opens with
    // them. By value the third entry is Правка2; sorted as plain text it would be Правка10, after
    // 0 and 1.
    EXPECT_EQ(page.entries()[0].word, QStringLiteral("Правка0"));
    EXPECT_EQ(page.entries()[2].word, QStringLiteral("Правка2")) << "digits by value: Правка2 before Правка10";
    QQuickItem *list = findVisibleItem(window.contentItem(), QStringLiteral("wordList"));
    ASSERT_TRUE(list);
    EXPECT_LE(list->width(), 280) << "the word column keeps its width beside the detail pane";
    EXPECT_GT(list->width(), 200);

    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots/dictionary");
    QDir().mkpath(dir);
    // Ends in the light scheme, and the pixel counts below need that: they look for dark ink on a
    // light ground.
    const auto shoot = [&](const char *name) {
        for (const char *scheme : {"light", "dark"}) {
            rig.model->features().setAppearance(QLatin1String(scheme));
            settleView(window);
            EXPECT_TRUE(window.grabWindow().save(dir + QStringLiteral("/%1-%2.png").arg(QLatin1String(name), QLatin1String(scheme))));
        }
        rig.model->features().setAppearance(QStringLiteral("light"));
    };
    shoot("list");
    // The first card shows its word: its text is drawn in the primary ink, not the card's fill.
    {
        const QImage shot = window.grabWindow();
        const QPointF origin = list->mapToScene(QPointF(0, 0));
        int inked = 0;
        // The area is 108 by 22 pixels, 2376 in all, inside the first card. A pixel counts as ink
        // when its grey value is below 110, and the comparison adds 1 or 0. More than 20 are
        // required: a card with its fill alone would give none, while a short word passes whatever
        // the exact shapes of its letters are.
        for (int x = int(origin.x()) + 12; x < int(origin.x()) + 120; ++x)
            for (int y = int(origin.y()) + 8; y < int(origin.y()) + 30; ++y)
                inked += qGray(shot.pixel(x, y)) < 110;
        EXPECT_GT(inked, 20) << "the first card is drawn without its word";
    }

    // Shortcuts reach the active window only, so the activation is awaited before the first key is
    // sent.
    window.requestActivate();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return window.isActive(); }));
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return page.editing(); }));
    EXPECT_TRUE(page.newWord());
    // The keys go to the word field once the editor has given it the focus.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return page.focusedField() == QStringLiteral("word"); }));
    // keyClick takes a plain char here, so the typed word is written in Latin letters.
    for (const char c : std::string("Weekend"))
        QTest::keyClick(&window, c);
    EXPECT_EQ(page.word(), QStringLiteral("Weekend"));
    // Adds a row for another spelling so that the picture of the editor shows one. It is removed
    // after the pixel check, which brings the editor back to the word alone.
    page.addAlternative();
    shoot("editor");
    // The spelling field is laid out beside its pencil and draws the typed word in the primary ink.
    {
        QQuickItem *field = findVisibleItem(window.contentItem(), QStringLiteral("spellingField"));
        ASSERT_TRUE(field);
        EXPECT_GT(field->width(), 200);
        EXPECT_GT(field->height(), 20);
        // The field's grandparent is the box around it. The measured strip starts 15 pixels from
        // the box's left edge, is 150 wide and takes the full height, so it covers the beginning
        // of the typed word. The limit is darker than for the card, a grey value below 80, and
        // more than 60 such pixels are asked for.
        QQuickItem *box = field->parentItem()->parentItem();
        const QRectF area = box->mapRectToScene(QRectF(15, 0, 150, box->height()));
        const QImage shot = window.grabWindow();
        int inked = 0;
        for (int x = int(area.left()); x < int(area.right()); ++x)
            for (int y = int(area.top()); y < int(area.bottom()); ++y)
                inked += qGray(shot.pixel(x, y)) < 80;
        EXPECT_GT(inked, 60) << "the spelling field draws no text";
    }
    page.removeAlternative(0);

    // Esc in the spelling field closes the editor without saving.
    QQuickItem *spelling = findVisibleItem(window.contentItem(), QStringLiteral("spellingField"));
    ASSERT_TRUE(spelling);
    spelling->forceActiveFocus();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return page.focusedField() == QStringLiteral("word"); }));
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !page.editing(); }));
    // The typed word was never saved, so the count is still that of the full dictionary.
    EXPECT_EQ(page.count(), 700);

    // Delete on the list, then Ctrl+Z on the notice.
    page.openEntry(3);
    // Read while the entry is open, since the undo below is checked by the word it brings back.
    const QString deleted = page.word();
    // The key has to arrive at the list: with the focus in a text field, Delete would edit the
    // text there.
    list->forceActiveFocus();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return list->hasActiveFocus(); }));
    QTest::keyClick(&window, Qt::Key_Delete);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return page.noticeUndoable(); }));
    EXPECT_EQ(page.count(), 699);
    // The undo notice fades in.
    EXPECT_TRUE(vesko::test::spinUntil([&] {
        QQuickItem *toast = findVisibleItem(window.contentItem(), QStringLiteral("undoToast"));
        return toast && qFuzzyCompare(toast->opacity(), 1.0);
    })) << "the undo notice never came in";
    shoot("deleted");
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return page.count() == 700; }));
    // The undo does more than restore the count: the word that came back is the one highlighted.
    EXPECT_EQ(page.highlightedWordText(), deleted);

    // A full dictionary refuses a new word and keeps the editor open with the reason; after a
    // deletion, Ctrl+N, a spelling and Ctrl+S save it.
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return page.editing() && page.newWord(); }));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return page.focusedField() == QStringLiteral("word"); }));
    // Set through the model and not typed, as this part is about the refusal when saving. The
    // accepted save further down goes through the keyboard from the first letter.
    page.setWord(QStringLiteral("Vesko"));
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    // The 500 words already fill their limit, so the 501st is refused. The editor stays open with
    // the text, and the reason names both limits.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !page.syncError().isEmpty(); }));
    EXPECT_TRUE(page.editing());
    EXPECT_EQ(page.syncError(), QStringLiteral("Лимит словаря: 200 исправлений и 500 слов."));
    page.cancelEditing();
    // Words sort after the corrections, so the last entry is a plain word, Термин499. That
    // matters: words and corrections have separate limits, and deleting a correction would not
    // make room for a new word. After this there are 499 words and 200 corrections, 699 entries.
    page.openEntry(page.count() - 1);
    page.deleteOpenEntry();
    ASSERT_EQ(page.count(), 699);
    // Closed editors wait for the event loop to delete them; a nested spin never does.
    ASSERT_TRUE(vesko::test::spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !window.findChild<QQuickItem *>(QStringLiteral("spellingField"));
    })) << "the closed editor stays";
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return page.editing() && page.newWord(); }));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return page.focusedField() == QStringLiteral("word"); }));
    for (const char c : std::string("Vesko"))
        QTest::keyClick(&window, c);
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    // If the editor does not close, the message tells whether saving was refused, not possible
    // yet, or missed because the window was not active.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !page.editing(); }))
        << page.syncError().toStdString() << " canSave " << page.canSave() << " active " << window.isActive();
    EXPECT_EQ(page.noticeMessage(), QStringLiteral("Слово «Vesko» сохранено"));
    // The 699 entries left by the deletion and the new word make 700 again.
    EXPECT_EQ(page.count(), 700);
    rig.model->features().setAppearance(QStringLiteral("system"));
}

// Every settings section from the main window, light and dark, the dictation section with its
// advanced block open and a conflict notice; the page locks while a dictation records.
TEST(SettingsPage, EverySectionInBothSchemes)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    vesko::test::TestEnvironment env;
    ModelRig rig;
    // Withheld before the model is built, so the application starts without this permission and
    // the section is shown in that state.
    rig.permissions->accessibility = false;
    rig.buildSignedIn();
    rig.updater->canCheck = false; // as the package manager's driver: nothing to check
    AppDelegate delegate(*rig.model, windowsOnly());
    delegate.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isExposed(); }));
    QQuickWindow &window = *delegate.mainWindow();
    SettingsWorkspaceModel &page = *delegate.mainWindowModel().settings();

    // An older name for the section is set before the settings are opened. Showing the page turns
    // it into the section's real name and opens the advanced block, which the two checks below
    // rely on.
    rig.model->features().setSettingsSection(QStringLiteral("Распознавание"));
    rig.model->setSelectedTab(AppModel::SidebarTab::Settings);
    settleView(window);
    EXPECT_EQ(rig.model->features().settingsSection(), QStringLiteral("Диктовка")) << "shown: the alias became the section";
    EXPECT_TRUE(page.dictation()->advancedExpanded());
    QQuickItem *sections = findVisibleItem(window.contentItem(), QStringLiteral("settingsSections"));
    ASSERT_TRUE(sections);
    EXPECT_EQ(sections->width(), 230);
    // A style and a translation are chosen so that the pictures show both controls with a choice
    // made.
    rig.model->features().setOutputStyle(QStringLiteral("brief"));
    page.dictation()->selectTranslation(QStringLiteral("en"));

    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots/settings");
    QDir().mkpath(dir);
    const auto shoot = [&](const QString &name) { shootBothSchemes(*rig.model, window, dir + u'/' + name); };
    shoot(QStringLiteral("dictation"));
    // The advanced block, scrolled into view.
    QQuickItem *block = findVisibleItem(window.contentItem(), QStringLiteral("advancedBlock"));
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->isVisible());
    auto *scroll = findVisibleItem(window.contentItem(), QStringLiteral("settingsSectionScroll"));
    ASSERT_TRUE(scroll);
    // contentY counts in the coordinates of the content item, not of the window, so the block's
    // position is mapped into that item. Taking off 40 leaves a strip above the block in view: a
    // block at 600 puts contentY at 560.
    auto *content = qvariant_cast<QQuickItem *>(scroll->property("contentItem"));
    ASSERT_TRUE(content);
    scroll->setProperty("contentY", block->mapToItem(content, QPointF(0, 0)).y() - 40);
    // The main window's preparation downloads the model meanwhile: its row shows how far.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.recognition->installs.empty(); }));
    // Plays the part of the running download: the newest install request is told 42 percent, and
    // the row is awaited until that has come through to the page's model.
    rig.recognition->installs.back()->progress(0.42, QStringLiteral("Загружаем Parakeet…"));
    ASSERT_TRUE(vesko::test::spinUntil([&] {
        const auto &rows = page.dictation()->recognitionModels()->rows();
        return !rows.empty() && rows.front().progress > 0;
    }));
    settleView(window);
    QQuickItem *preparation = findVisibleItem(window.contentItem(), QStringLiteral("recognitionModel-parakeet"));
    ASSERT_TRUE(preparation);
    // Searched for inside the model's own row, so a bar belonging to something else on the page
    // cannot satisfy the check.
    QQuickItem *bar = findVisibleItem(preparation, QStringLiteral("recognitionModelProgress-parakeet"));
    ASSERT_TRUE(bar) << "no progress bar while the model downloads";
    // The same value arrives without rounding, and the bar is in its determinate form, showing an
    // amount and not just activity.
    EXPECT_DOUBLE_EQ(bar->property("value").toDouble(), 0.42);
    EXPECT_FALSE(bar->property("indeterminate").toBool());
    shoot(QStringLiteral("dictation-advanced"));

    // Left and chosen again, a section opens at the top.
    page.select(QStringLiteral("Обновления"));
    settleView(window);
    page.select(QStringLiteral("Диктовка"));
    settleView(window);
    // Looked up again after the sections changed: each section has a scroll area of this name, so
    // the earlier pointer need not be the one now on screen. Its contentY of 0 shows that the
    // position set above was not kept.
    scroll = findVisibleItem(window.contentItem(), QStringLiteral("settingsSectionScroll"));
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->property("contentY").toDouble(), 0);

    // Only on this computer: neither translation nor style is offered, each saying why.
    page.dictation()->setDeviceOnly(true);
    settleView(window);
    QQuickItem *translation = findVisibleItem(window.contentItem(), QStringLiteral("translationPicker"));
    ASSERT_TRUE(translation);
    EXPECT_FALSE(translation->isEnabled());
    shoot(QStringLiteral("dictation-device-only"));
    // Switched off again, so that the pictures further down have translation and style on offer.
    page.dictation()->setDeviceOnly(false);
    settleView(window);

    // "Стиль и шаблоны" asked for from another section: the dictation section, scrolled to its
    // last block, the writing styles and voice snippets of the account.
    Snippet snippet;
    snippet.id = QUuid::createUuid();
    snippet.trigger = QStringLiteral("моя подпись");
    snippet.text = QStringLiteral("Анна Петрова\nОтдел продаж\n+7 900 000-00-00\nanna@example.com");
    ASSERT_TRUE(rig.model->features().writing.saveSnippet(snippet));
    rig.model->features().writing.setStyle(WritingStyle::casual, WritingCategory::personal);
    page.select(QStringLiteral("Справка"));
    settleView(window);
    rig.model->features().setSettingsSection(QStringLiteral("Стиль и шаблоны"));
    // The page clears this flag once it has dealt with the request to reveal the block. Measuring
    // before that would read the position of a section still opened at its top.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !page.revealsWriting(); }));
    settleView(window);
    scroll = findVisibleItem(window.contentItem(), QStringLiteral("settingsSectionScroll"));
    QQuickItem *writing = findVisibleItem(window.contentItem(), QStringLiteral("writingBlock"));
    ASSERT_TRUE(scroll && writing);
    // Both values are in content coordinates. The block's top must not be scrolled past, and more
    // than 40 pixels of it must show: with the top at 1500 and a view 600 high, contentY has to
    // lie above 940 and at most at 1500. The test does not ask for an exact place, since the block
    // is the last one and the end of the content limits the scrolling.
    const double top = writing->mapToItem(qvariant_cast<QQuickItem *>(scroll->property("contentItem")), QPointF(0, 0)).y();
    const double contentY = scroll->property("contentY").toDouble();
    EXPECT_GT(contentY, 0);
    EXPECT_LE(contentY, top) << "the block's top is in view";
    EXPECT_GT(contentY + scroll->height(), top + 40);
    shoot(QStringLiteral("dictation-writing"));
    // Content height less view height is the lowest position the view can take, so the picture
    // ends with the end of the section.
    scroll->setProperty("contentY", scroll->property("contentHeight").toDouble() - scroll->height());
    shoot(QStringLiteral("dictation-writing-end"));

    // The writing block's sheets: the installed applications to choose from, a rule for one
    // of them and a new snippet, each opening with the focus in its field.
    const QString entries = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(entries));
    // Writes two small desktop entries for the chooser to offer. Each file is closed at the end of
    // its pass, when the QFile is destroyed, so both are complete on disk before the chooser is
    // opened.
    for (const auto &[id, name] : {std::pair{"org.example.Mail", "Почта"}, std::pair{"org.example.Notes", "Записная книжка"}}) {
        QFile entry(entries + u'/' + QLatin1String(id) + QStringLiteral(".desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=true\n");
    }
    // Emits the button's own signal, so its handler runs as after a click without a pointer having
    // to hit it, even if the button is scrolled out of view.
    QMetaObject::invokeMethod(findVisibleItem(window.contentItem(), QStringLiteral("addApplication")), "clicked");
    ASSERT_TRUE(vesko::test::spinUntil([&] { return findVisibleItem(window.contentItem(), QStringLiteral("applicationChooserContent")) != nullptr; }));
    shoot(QStringLiteral("application-chooser"));
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !findVisibleItem(window.contentItem(), QStringLiteral("applicationChooserContent")); }))
        << "Escape closes the chooser";
    // The chooser was closed by Escape without a choice; the application is now chosen through the
    // model, which leads to the rule editor, known by its site field.
    ASSERT_TRUE(page.writing()->chooseApplication(QStringLiteral("org.example.Mail")));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return findVisibleItem(window.contentItem(), QStringLiteral("site")) != nullptr; }));
    settleView(window);
    EXPECT_TRUE(findVisibleItem(window.contentItem(), QStringLiteral("site"))->hasActiveFocus()) << "the rule opens in its site field";
    shoot(QStringLiteral("rule-editor"));
    // The rule editor is closed before the snippet editor is opened, so that one sheet at a time
    // is on the window.
    page.writing()->closeRuleEditor();
    page.writing()->openSnippetEditor(QString());
    ASSERT_TRUE(vesko::test::spinUntil([&] { return findVisibleItem(window.contentItem(), QStringLiteral("trigger")) != nullptr; }));
    settleView(window);
    EXPECT_TRUE(findVisibleItem(window.contentItem(), QStringLiteral("trigger"))->hasActiveFocus()) << "the snippet opens in its phrase";
    shoot(QStringLiteral("snippet-editor"));
    page.writing()->closeSnippetEditor();
    // The last sheet has to be gone before the sections are gone through, or it would lie over
    // their pictures.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !findVisibleItem(window.contentItem(), QStringLiteral("trigger")); }));

    // The invitations of the account: two namesakes, a rejected friend and one in progress.
    ReferralSnapshot invitations;
    invitations.enabled = true;
    invitations.code = QStringLiteral("ANNA-42");
    invitations.inviteLimit = 10;
    invitations.usedInvites = 4;
    invitations.canInvite = true;
    invitations.thresholdWords = 1000;
    invitations.installUrl = QStringLiteral("https://apps.example/vesko");
    invitations.friends = {
        {QStringLiteral("f1"), QStringLiteral("Оля"), QStringLiteral("2026-02-11T10:15:00Z"), 350, QStringLiteral("active")},
        {QStringLiteral("f2"), QStringLiteral("Оля"), QStringLiteral("2026-02-20T18:40:00Z"), 0, QStringLiteral("confirmation")},
        {QStringLiteral("f3"), QStringLiteral("Пётр"), QStringLiteral("2026-02-21T08:00:00Z"), 0, QStringLiteral("rejected")},
        {QStringLiteral("f4"), QString(), QStringLiteral("2026-02-22T08:00:00Z"), 1200, QStringLiteral("active")},
    };
    // Given to the fake service before the invitations section is first shown, because that is
    // when the pane loads it.
    rig.api->referrals = invitations;

    const QStringList names{QStringLiteral("conversations"), QStringLiteral("audio"),   QStringLiteral("appearance"),
                            QStringLiteral("notifications"), QStringLiteral("updates"), QStringLiteral("account"),
                            QStringLiteral("archive"),       QStringLiteral("referrals"), QStringLiteral("help")};
    SettingsSectionsModel &list = *page.sections();
    // Starts at 1, as the dictation section in row 0 has been photographed above. The names follow
    // the order of the rows, shifted by one: row 1 is "conversations" and row 9 is "help". A
    // section added or moved needs its name at the same place in the list, otherwise the index and
    // the file names no longer fit.
    for (int i = 1; i < list.rowCount(); ++i) {
        page.select(list.data(list.index(i), SettingsSectionsModel::TitleRole).toString());
        settleView(window);
        EXPECT_EQ(page.content(), names[i - 1]);
        shoot(QStringLiteral("section-") + names[i - 1]);
    }

    // The invitations pane loaded the account's snapshot when it was shown; its rules open below.
    page.select(QStringLiteral("Друзья и бонусы"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return page.referrals()->hasSnapshot(); }));
    settleView(window);
    ASSERT_TRUE(findVisibleItem(window.contentItem(), QStringLiteral("referralsCode")));
    EXPECT_EQ(findVisibleItem(window.contentItem(), QStringLiteral("referralsCode"))->property("text").toString(), QStringLiteral("ANNA-42"));
    EXPECT_TRUE(findVisibleItem(window.contentItem(), QStringLiteral("referralsInvite")));
    // Takes the place of the two files the loop saved under this name; by now the snapshot is
    // known to have arrived.
    shoot(QStringLiteral("section-referrals"));
    QMetaObject::invokeMethod(findVisibleItem(window.contentItem(), QStringLiteral("referralsRules")), "clicked");
    // The rules fade in and slide down into place: photographed once they stand there.
    const auto rulesShown = [&] {
        QQuickItem *rules = findVisibleItem(window.contentItem(), QStringLiteral("referralsRulesGroup"));
        if (!rules || !qFuzzyCompare(rules->opacity(), 1.0))
            return false;
        // The slide is a transform on the group and not a change of its position, so the offset is
        // read from there; y comes down to 0 when the group stands in place. It is compared with
        // qFuzzyIsNull because qFuzzyCompare is of no use against zero.
        QQmlListReference transforms(rules, "transform");
        return transforms.count() == 1 && qFuzzyIsNull(transforms.at(0)->property("y").toReal());
    };
    ASSERT_TRUE(vesko::test::spinUntil(rulesShown)) << "the rules never came in";
    shoot(QStringLiteral("referrals-rules"));
    // The card is rendered some time after the snapshot is there, so its path is read only once
    // the card is valid. The file must have the exact size of 1200 by 630.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return page.referrals()->inviteCard().isValid(); })) << "the card was rendered";
    const QImage card(page.referrals()->inviteCardPath());
    EXPECT_EQ(card.size(), QSize(1200, 630));
    card.save(dir + QStringLiteral("/referrals-invite-card.png"));

    // The built sections show their models' texts; the help opens an article over the page.
    page.select(QStringLiteral("Обновления"));
    settleView(window);
    ASSERT_TRUE(findVisibleItem(window.contentItem(), QStringLiteral("updateAction")));
    EXPECT_FALSE(findVisibleItem(window.contentItem(), QStringLiteral("updateAction"))->isEnabled())
        << "no check can be started: the package manager updates the application";
    page.select(QStringLiteral("Уведомления"));
    settleView(window);
    EXPECT_FALSE(findVisibleItem(window.contentItem(), QStringLiteral("allowNotifications"))) << "allowed: no button";
    page.select(QStringLiteral("Аудио и приватность"));
    settleView(window);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return page.audio()->savedAudioDetail() == QStringLiteral("— на диске"); }))
        << page.audio()->savedAudioDetail().toStdString();
    page.select(QStringLiteral("Справка"));
    settleView(window);
    QQuickItem *topic = findVisibleItem(window.contentItem(), QStringLiteral("mac-help-dictation"));
    ASSERT_TRUE(topic);
    QMetaObject::invokeMethod(topic, "clicked");
    // Kept as a function because it is used both ways: awaited as true after the click and as
    // false after Escape.
    const auto articleShown = [&] { return findVisibleItem(window.contentItem(), QStringLiteral("helpSection-dictation-0")) != nullptr; };
    ASSERT_TRUE(vesko::test::spinUntil(articleShown)) << "the article sheet shows its sections";
    shoot(QStringLiteral("help-article"));
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !articleShown(); }));

    // A recording locks the page and shows the notice with its button.
    page.select(QStringLiteral("Оформление"));
    fakeFlow(*rig.model).setRecording(true);
    settleView(window);
    EXPECT_TRUE(page.locked());
    // The notice fades in.
    EXPECT_TRUE(vesko::test::spinUntil([&] {
        QQuickItem *shown = findVisibleItem(window.contentItem(), QStringLiteral("settingsBusyNotice"));
        return shown && qFuzzyCompare(shown->opacity(), 1.0);
    })) << "the busy notice never came in";
    // Found again after the wait, since the pointer used in the waiting condition was local to it.
    auto *notice = findVisibleItem(window.contentItem(), QStringLiteral("settingsBusyNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    shoot(QStringLiteral("locked"));
    // The page is unlocked before the window is taken down, so the test does not end in the middle
    // of a recording.
    fakeFlow(*rig.model).setRecording(false);
    rig.model->features().setAppearance(QStringLiteral("system"));
}

// The account section with the real profile over a local service and hosted backend: the
// profile form, the deletion sheet, and the report sheet's form, error and confirmation.
TEST(SettingsPage, TheAccountsProfileDeletionAndReportSheetsInBothSchemes)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    vesko::test::TestEnvironment env;
    // The two servers and the hosted client are declared ahead of the rig, so they outlive the
    // profile manager, which keeps a pointer to the client and sends its requests to them.
    vesko::test::FakeHostedBackend backend;
    vesko::test::FakeHttpServer service;
    const SessionUser anna = ModelRig::user();
    // The id is registered in lower case, and the metadata is asked for with the same spelling
    // further down.
    backend.addUser(anna.email, QStringLiteral("secret-1"), anna.id.toLower());
    MemorySessionStorage storage;
    HostedBackendConfig config;
    config.projectURL = backend.projectUrl();
    config.anonKey = backend.anonKey();
    HostedBackendClient hosted(config, storage, Clock::system());
    // Runs the sign-in to its end, so the hosted client has its session before the model and its
    // profile are built.
    vesko::test::runTask(hosted.signInWithPassword(anna.email, QStringLiteral("secret-1")));

    ModelRig rig;
    rig.baseURL = service.baseUrl().toString();
    // Called while the rig is being built, after the base URL was set: the real profile manager
    // replaces the one in the services and gets the service client, the signed-in hosted client, a
    // cache folder under the test's own root, and the device identity of these same services.
    rig.configure = [&](AppModel::Services &s) {
        rig.holdHostedSession(s);
        account::ProfileManagerOptions options;
        options.hostedBackend = &hosted;
        options.cacheFolder = env.root() + QStringLiteral("/cache");
        options.deviceIdentity = &s.serviceContext->identity();
        s.profile = std::make_unique<account::ProfileManager>(s.serviceContext->client(), rig.settings, options);
    };
    rig.buildSignedIn();
    AppDelegate delegate(*rig.model, windowsOnly());
    delegate.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isExposed(); }));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig.model->isAuthenticated(); }));
    QQuickWindow &window = *delegate.mainWindow();
    SettingsWorkspaceModel &page = *delegate.mainWindowModel().settings();
    account::ProfileManager *profile = page.profile();
    ASSERT_NE(profile, nullptr);
    // The user gets a first and a last name after signing in and before the section is shown; the
    // form is expected to take them from there.
    rig.auth->setCurrentUser(SessionUser{anna.id, anna.email, QStringLiteral("Анна"), QStringLiteral("Петрова")});

    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots/account");
    QDir().mkpath(dir);
    const auto shoot = [&](const QString &name) { shootBothSchemes(*rig.model, window, dir + u'/' + name); };

    rig.model->features().setSettingsSection(QStringLiteral("Аккаунт"));
    rig.model->setSelectedTab(AppModel::SidebarTab::Settings);
    settleView(window);
    QQuickItem *first = findVisibleItem(window.contentItem(), QStringLiteral("profileFirstName"));
    ASSERT_TRUE(first) << "the profile form is in the account section";
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("Анна")) << "the names come from the signed-in user";
    EXPECT_EQ(findVisibleItem(window.contentItem(), QStringLiteral("profileLastName"))->property("text").toString(),
              QStringLiteral("Петрова"));
    // The answer is prepared before the click that asks for it. It repeats the two names of the
    // form.
    service.replace("PATCH", QStringLiteral("/v1/auth/me"),
                    vesko::test::FakeResponse::json(200, R"({"user":{"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","locale":"ru","first_name":"Анна","last_name":"Петрова"}})"));
    // A face is chosen: the hosted backend keeps it and the tile is marked.
    QQuickItem *face = findVisibleItem(window.contentItem(), QStringLiteral("avatarFace4"));
    ASSERT_TRUE(face);
    // No face is chosen at first, which reads as -1. After the click on tile 4 the number 4 has to
    // turn up in three places: the profile, the metadata kept by the backend, and the tile's own
    // mark.
    EXPECT_EQ(profile->avatarPreset(), -1);
    QMetaObject::invokeMethod(face, "clicked");
    ASSERT_TRUE(vesko::test::spinUntil([&] { return profile->avatarPreset() == 4; }));
    EXPECT_EQ(backend.userMetadata(anna.id.toLower())["vesko_avatar"], 4);
    EXPECT_TRUE(face->property("chosen").toBool());
    QMetaObject::invokeMethod(findVisibleItem(window.contentItem(), QStringLiteral("saveProfile")), "clicked");
    ASSERT_TRUE(vesko::test::spinUntil([&] { return profile->profileSaveInfoText().has_value(); }));
    // Compared as whole bytes, so the order of the two fields counts and an extra one, such as the
    // avatar, would fail the check.
    EXPECT_EQ(service.requests("PATCH", QStringLiteral("/v1/auth/me")).at(0).body, QByteArray(R"({"first_name":"Анна","last_name":"Петрова"})"));
    shoot(QStringLiteral("profile"));

    // The deletion sheet asks for the password; a wrong one is shown.
    QMetaObject::invokeMethod(findVisibleItem(window.contentItem(), QStringLiteral("deleteAccount")), "clicked");
    ASSERT_TRUE(vesko::test::spinUntil([&] { return findVisibleItem(window.contentItem(), QStringLiteral("deletePassword")) != nullptr; }));
    // Checked while the password is still empty; the sheet is photographed in this state before a
    // password is set.
    EXPECT_FALSE(findVisibleItem(window.contentItem(), QStringLiteral("deleteWithPassword"))->isEnabled()) << "no password yet";
    EXPECT_FALSE(findVisibleItem(window.contentItem(), QStringLiteral("deleteWith-google")));
    shoot(QStringLiteral("delete"));
    profile->setDeleteAccountPassword(QStringLiteral("wrong"));
    // The same refusal is prepared twice, so that a request sent a second time after the first 401
    // is refused as well.
    service.replace("DELETE", QStringLiteral("/v1/auth/me"),
                    vesko::test::FakeResponse::json(401, R"({"error":{"code":"invalid_credentials","message":"bad"}})"));
    service.enqueue("DELETE", QStringLiteral("/v1/auth/me"),
                    vesko::test::FakeResponse::json(401, R"({"error":{"code":"invalid_credentials","message":"bad"}})"));
    QMetaObject::invokeMethod(findVisibleItem(window.contentItem(), QStringLiteral("deleteWithPassword")), "clicked");
    ASSERT_TRUE(vesko::test::spinUntil([&] { return profile->deleteAccountErrorText().has_value(); }));
    // A 401 for a wrong password concerns the deletion only and must not be taken for an expired
    // session that signs the user out.
    EXPECT_TRUE(rig.model->isAuthenticated());
    shoot(QStringLiteral("delete-error"));
    QMetaObject::invokeMethod(findVisibleItem(window.contentItem(), QStringLiteral("keepAccount")), "clicked");
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !findVisibleItem(window.contentItem(), QStringLiteral("deletePassword")); }));
    // Keeping the account drops the typed password, so it is not there when the sheet is opened
    // again.
    EXPECT_TRUE(profile->deleteAccountPassword().isEmpty());

    // The device sheet from the account page: this computer marked, a phone removable; a
    // refused removal keeps the list and says why.
    const QString mine = rig.model->services().serviceContext->identity().resolve(anna.id).id.toString(QUuid::WithoutBraces);
    service.replace("POST", QStringLiteral("/v1/devices/register"), vesko::test::FakeResponse::json(200, "{}"));
    // The list gives this computer's id in upper case, while QUuid writes it in lower case. The
    // mark on this computer therefore depends on a comparison that ignores case.
    service.replace("GET", QStringLiteral("/v1/devices"),
                    vesko::test::FakeResponse::json(200, QByteArray::fromStdString(
                                                             nlohmann::json{{"devices",
                                                                             {{{"id", mine.toUpper().toStdString()}, {"platform", "macos"}, {"device_name", "Рабочий ноутбук"}},
                                                                              {{"id", "p1"}, {"platform", "ios"}, {"device_name", "iPhone Анны"}}}}}
                                                                 .dump())));
    QMetaObject::invokeMethod(findVisibleItem(window.contentItem(), QStringLiteral("openDevices")), "clicked");
    // The device model does not exist until the sheet is opened, hence the null check first; then
    // both entries must be in and the loading over.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return page.devices() && page.devices()->devices().size() == 2 && !page.devices()->busy(); }));
    shoot(QStringLiteral("devices"));
    service.replace("DELETE", QStringLiteral("/v1/devices/p1"),
                    vesko::test::FakeResponse::json(500, R"({"error":{"code":"internal","message":"Сервер занят"}})"));
    // Removal takes two steps: the device is named first and then confirmed. The refusal is
    // prepared before both.
    page.devices()->setPendingRemoval(QStringLiteral("p1"));
    page.devices()->confirmRemoval();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !page.devices()->errorTextOrEmpty().isEmpty() && !page.devices()->busy(); }));
    // Only the fixed beginning is compared; what follows is the reason and is left open. Both
    // devices must still be listed, as the row may go only after the service has agreed.
    EXPECT_TRUE(page.devices()->errorTextOrEmpty().startsWith(QStringLiteral("Устройство не удалилось: ")));
    EXPECT_EQ(page.devices()->devices().size(), 2u);
    shoot(QStringLiteral("devices-error"));
    QMetaObject::invokeMethod(findVisibleItem(window.contentItem(), QStringLiteral("devicesDone")), "clicked");
    ASSERT_TRUE(vesko::test::spinUntil([&] { return page.devices() == nullptr; })) << "closed, the list goes";

    // The report sheet from the account page: a short message, a screenshot, then a refusal
    // of the service, then the confirmation.
    page.account()->contactUs();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return findVisibleItem(window.contentItem(), QStringLiteral("reportMessage")) != nullptr; }));
    // The draft of the open sheet, found up from its editor.
    account::ReportProblemModel *report = nullptr;
    QObject *up = findVisibleItem(window.contentItem(), QStringLiteral("reportMessage"));
    // Climbs from the editor until an object has a `report` property holding the draft; where
    // there is none, the cast gives null and the climb goes on. The QObject parent is tried first
    // and the visual parent only when that is missing, since an item in a visual tree need not
    // have a QObject parent. The limit of 64 steps ends the walk in any case.
    for (int depth = 0; up && !report && depth < 64; ++depth) {
        report = qvariant_cast<account::ReportProblemModel *>(up->property("report"));
        QObject *next = up->parent();
        if (auto *item = qobject_cast<QQuickItem *>(up); !next && item)
            next = item->parentItem();
        up = next;
    }
    ASSERT_TRUE(report);
    // Nine characters with the space, and the hint below asks for one more, so ten are needed
    // before the report can be sent.
    report->setMessage(QStringLiteral("Не входит"));
    QImage shot(320, 200, QImage::Format_RGB32);
    shot.fill(QColor(60, 140, 100));
    const QString image = env.root() + QStringLiteral("/shot.png");
    ASSERT_TRUE(shot.save(image));
    // The same file is given twice and counts as two screenshots, in the draft and later in the
    // request.
    report->addImages({QUrl::fromLocalFile(image), QUrl::fromLocalFile(image)});
    settleView(window);
    EXPECT_EQ(findVisibleItem(window.contentItem(), QStringLiteral("lengthHint"))->property("text").toString(),
              QStringLiteral("Ещё 1 символ, чтобы отправить"));
    EXPECT_FALSE(findVisibleItem(window.contentItem(), QStringLiteral("reportSend"))->isEnabled());
    shoot(QStringLiteral("report"));
    report->setMessage(QStringLiteral("Не вставляется текст в терминал"));
    service.replace("POST", QStringLiteral("/v1/support-tickets"),
                    vesko::test::FakeResponse::json(429, R"({"error":{"code":"support_rate_limited","message":"Слишком много обращений за сутки."}})"));
    QMetaObject::invokeMethod(findVisibleItem(window.contentItem(), QStringLiteral("reportSend")), "clicked");
    // The refusal has to reach the draft as a text; an error that is absent and one that is empty
    // are treated alike.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !report->errorText().value_or(QString()).isEmpty(); }));
    EXPECT_EQ(report->screenshotCount(), 2) << "the draft stays for another try";
    shoot(QStringLiteral("report-error"));
    // The service now accepts, and the same button sends the draft again without anything being
    // entered anew.
    service.replace("POST", QStringLiteral("/v1/support-tickets"), vesko::test::FakeResponse::json(201, "{}"));
    QMetaObject::invokeMethod(findVisibleItem(window.contentItem(), QStringLiteral("reportSend")), "clicked");
    ASSERT_TRUE(vesko::test::spinUntil([&] { return report->didSend(); }));
    // One request was refused and one accepted. The last is the one parsed, and its two screenshot
    // URLs show that the refusal did not cost the draft its pictures.
    EXPECT_EQ(service.requests("POST", QStringLiteral("/v1/support-tickets")).size(), 2u);
    const auto sent = nlohmann::json::parse(service.requests("POST", QStringLiteral("/v1/support-tickets")).back().body.toStdString());
    EXPECT_EQ(sent["screenshot_urls"].size(), 2u);
    EXPECT_EQ(sent["source"], "macos_app");
    shoot(QStringLiteral("report-sent"));
    QMetaObject::invokeMethod(findVisibleItem(window.contentItem(), QStringLiteral("reportClose")), "clicked");
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !findVisibleItem(window.contentItem(), QStringLiteral("reportClose")); }));
    rig.model->features().setAppearance(QStringLiteral("system"));
}

} // namespace
