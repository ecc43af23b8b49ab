// The main window driven without a screen: the sidebar and its tabs, the iPhone entry and its
// offer, Ctrl+F and the sidebar toggle, the collection search by keys and clicks, the tab rule
// of the search, the notice bar, the summary notice and the pending-recordings popover,
// through the real QML.
#include <controls/screenreadernotice.h>
#include "appdelegate.h"

#include "clock.h"

#include "apptestsupport.h"
#include "mainwindowwaits.h"
#include "typedsettings.h"
#include "window/collectionsearch.h"
#include "window/mainwindowmodel.h"
#include "window/microphonepickersheet.h"
#include "trayaudioinputs.h"
#include "window/sidebarretries.h"

#include <conversations/engine/summarynotices.h>
#include <speechspeedhistory.h>
#include <statisticsworkspacemodel.h>
#include <tempoworkspacemodel.h>

#include "coroutinetest.h"
#include "testenvironment.h"
#include <shell/windowframe.h>

#include <dictation/flow/flowservices.h>

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <controls/theme.h>
#include <engagement/communitylinks.h>
#include <text/insertion/fakeinsertion.h>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <QAccessible>

#include <set>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::shell;
using namespace vesko::app::test;

namespace {

using Tab = AppModel::SidebarTab;

// Fixture for tests that drive the real window. Each test starts with its own rig, whose model is
// built late so that a test can seed settings or devices first; open() then puts an AppDelegate on
// that model and shows the window. Tests act through click(), type() and QTest keys or through the
// models, and wait with spinUntil or settle() before reading items, because page changes and
// popups finish over later turns of the event loop.
class MainWindowTest : public vesko::test::IsolatedTest {
protected:
    // The rendering backend has to be chosen before the first QQuickWindow sets up its scene
    // graph, so it is fixed once for the suite and not inside open(). The software backend needs
    // no GPU.
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void TearDown() override
    {
        // The delegate holds a reference to the rig's model, so it goes first, while the rig is
        // still alive. Objects that were handed to deleteLater() wait for an event loop that no
        // longer runs here; posting the deferred deletes by hand destroys them inside this test
        // and not in the middle of the next one.
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// A signed-in, onboarded account with its main window on screen.
    QQuickWindow &open()
    {
        // A test that needs a base URL, cached settings or a device list builds the rig itself
        // before calling open(). The model it prepared is kept; without this check a second build
        // would replace it.
        if (!rig->model)
            rig->buildSignedIn();
        AppDelegate::Options options;
        // The two callbacks stand in for the process's end and the quit dialog. Quitting just
        // raises `exits`, so the test program lives on, and the question is answered at once,
        // within the call: 1000 gives true, and the default 1001 gives false, which leaves the
        // application running.
        options.createTray = false;
        options.exitApplication = [this] { ++exits; };
        options.askToQuit = [this](TerminationKind kind, std::function<void(bool)> answer) {
            questions.push_back(kind);
            answer(quitAnswer == 1000);
        };
        delegate = std::make_unique<AppDelegate>(*rig->model, options);
        delegate->start();
        // An EXPECT, since the ASSERT macros return without a value and this function must return
        // a reference. Waiting for exposure and not just for the pointer matters: the tests send
        // mouse and key events straight afterwards.
        EXPECT_TRUE(vesko::test::spinUntil([&] { return delegate->mainWindow() && delegate->mainWindow()->isExposed(); }));
        return *delegate->mainWindow();
    }

    // Reads the window from the delegate at each call, so it follows a window that is closed and
    // shown again. It requires open() to have run and a window to exist; the tests that close the
    // window ask delegate->mainWindow() for null first.
    QQuickWindow &window() { return *delegate->mainWindow(); }
    MainWindowModel &windowModel() { return delegate->mainWindowModel(); }
    AppModel &model() { return *rig->model; }
    FeatureState &features() { return rig->model->features(); }

    // Gives null when no visible item has the name, which the tests also use to prove that
    // something is absent. The pointer is good for the moment: after a page change or a reopened
    // search the item is looked up again.
    QQuickItem *find(const QString &name) { return findVisibleItem(window().contentItem(), name); }
    /// Every visible item named `name` in the popups' layer too.
    QQuickItem *findAnywhere(const QString &name)
    {
        // The plain search from the content item comes first. The fallback goes by QObject
        // ownership instead of the visual tree, and takes the first visible item with the name,
        // which is how the controls of an open popup are reached.
        if (QQuickItem *item = find(name))
            return item;
        for (QObject *o : window().findChildren<QQuickItem *>())
            if (auto *item = qobject_cast<QQuickItem *>(o); item && item->objectName() == name && item->isVisible())
                return item;
        return nullptr;
    }
    void nextFrame() { nextFrameDrawn(window(), std::chrono::milliseconds(1000)); }
    void settle()
    {
        // The condition is never true, so this spends the whole 260 ms while events keep running.
        // It gives animations time to start and finish; a bare sleep would hold up the very events
        // the test waits for.
        vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(260));
        // Then until a section switch is over: on a loaded machine the fade can outlast the
        // pause above.
        vesko::test::spinUntil([&] { return sectionSettled(window()); }, std::chrono::milliseconds(5000));
    }
    void click(QQuickItem *item)
    {
        // A missing item fails the test but leaves only this helper; the calling test goes on with
        // its next line. Callers that would then dereference something check with their own
        // ASSERT.
        ASSERT_TRUE(item);
        nextFrame(); // an item that just appeared is placed by the next polish
        // The event goes to the window at the item's centre in scene coordinates, not to the item
        // itself. So the click also proves that the item can be reached there: an item lying above
        // it would take the press, and a disabled button gets the press without reacting.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QCoreApplication::processEvents();
    }
    void type(const QString &text)
    {
        // QTest::keyClick takes Latin characters or key codes, while the tests type Cyrillic too.
        // Each character therefore travels as the text of a key event with an unknown key. The
        // window passes it to the item with the active focus, so a field must hold the focus
        // before type() is called.
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(&window(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(&window(), &release);
        }
    }
    QString workspaceName()
    {
        // The window's QML property `workspace` holds the page now shown. While there is none the
        // name is empty, so a wait for a page name simply goes on.
        auto *shown = window().property("workspace").value<QQuickItem *>();
        return shown ? shown->objectName() : QString();
    }

    vesko::test::TestEnvironment env;
    // Declared before `delegate` so that it is destroyed after it, in case a test ends without
    // TearDown having dropped the delegate. The rig has no model yet at this point: open() or the
    // test builds it.
    std::unique_ptr<ModelRig> rig = std::make_unique<ModelRig>();
    std::unique_ptr<AppDelegate> delegate;
    // Counts the calls to exitApplication, so a test can tell closing the window (still 0) from
    // quitting (1).
    int exits = 0;
    // The kinds of quit questions asked, in order. An empty list after a quit would mean that
    // nobody was asked.
    std::vector<TerminationKind> questions;
    int quitAnswer = 1001; // the question's second button: stay
};

TEST_F(MainWindowTest, OpensAtItsSizeWithTheSixTabsInOrderAndEveryTabReachesItsPage)
{
    QQuickWindow &w = open();
    EXPECT_EQ(w.title(), QStringLiteral("Vesko"));
    // 1220 × 800 where the screen leaves room; a smaller screen gets the restore's fallback.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The expected size comes from the same function that places the window, called with no saved
    // frame and this one screen, so the check holds on a screen of any size. The fixed 1220 × 800
    // is tested below just where 40 points are left over in both directions.
    EXPECT_EQ(w.size(), shell::decideMainWindowFrame(std::nullopt, {screen}, 0).fallbackSize);
    if (screen.width() >= 1260 && screen.height() >= 840) {
        EXPECT_EQ(w.size(), QSize(1220, 800));
    }
    EXPECT_EQ(w.minimumSize(), QSize(shell::kMainWindowMinWidth, shell::kMainWindowMinHeight));
    EXPECT_EQ(find(QStringLiteral("sidebar"))->width(), 216);

    const std::vector<std::pair<QString, QString>> tabs{
        {QStringLiteral("Заметки"), QStringLiteral("NotesWorkspace")},
        {QStringLiteral("Разговоры"), QStringLiteral("ConversationsWorkspace")},
        {QStringLiteral("Словарь"), QStringLiteral("DictionaryWorkspace")},
        {QStringLiteral("Статистика"), QStringLiteral("StatisticsWorkspace")},
        {QStringLiteral("Настройки"), QStringLiteral("SettingsWorkspace")},
        {QStringLiteral("Корзина"), QStringLiteral("TrashWorkspace")},
    };
    // Starts below any row's position so that the first row passes too. From there each row must
    // lie strictly lower than the one before, which checks the order on the screen and not merely
    // that the six rows exist.
    qreal previousY = -1;
    for (const auto &[title, page] : tabs) {
        QQuickItem *row = find(QStringLiteral("mac-nav-") + title);
        ASSERT_TRUE(row) << title.toStdString();
        const qreal y = row->mapToScene(QPointF()).y();
        EXPECT_GT(y, previousY) << title.toStdString() << " is out of order";
        EXPECT_EQ(row->height(), 42);
        previousY = y;
        click(row);
        // The tab's raw value is the same text as its title in the sidebar, so one string finds
        // the row, checks the selected tab and checks the page's title.
        EXPECT_EQ(AppModel::rawValue(model().selectedTab()), title);
        // `page` is a structured binding, which a lambda could not capture before C++20; the
        // init-capture gives it a plain name. The page is awaited since the switch from one
        // workspace to the next takes time.
        EXPECT_TRUE(vesko::test::spinUntil([&, wanted = page] { return workspaceName() == wanted; })) << workspaceName().toStdString();
        settle();
        QQuickItem *shown = window().property("workspace").value<QQuickItem *>();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->property("workspaceTitle").toString(), title);
    }
    // The tray's "Заметки" and "Настройки" open the window on their tab.
    model().setTrayAction(AppModel::TrayAction::OpenHistory);
    // The loop ended on the trash, so reaching the notes here is a real change of page, and so is
    // the step from the notes to the settings below.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return workspaceName() == QStringLiteral("NotesWorkspace"); }));
    model().setTrayAction(AppModel::TrayAction::OpenSettings);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return workspaceName() == QStringLiteral("SettingsWorkspace"); }));
}

/// One week of 112 words a minute over nine dictations: a week with a persona, so shareable.
class OneSharableWeek final : public statistics::SpeechSpeedHistoryService {
public:
    // Ignores its arguments and answers without suspending or touching a network, so the history
    // can be filled in one run of the task. The dates are fixed and the week starts on 2025-12-08,
    // the date the poster's file name is later checked against.
    QCoro::Task<statistics::SpeechSpeedHistoryResponse> fetchSpeechSpeedHistory(QString, QString, std::optional<QString>) override
    {
        statistics::SpeechSpeedHistoryResponse reply;
        reply.timezone = QString::fromUtf8(QTimeZone::systemTimeZone().id());
        reply.generatedAt = QStringLiteral("2025-12-10T09:00:00Z");
        statistics::SpeechSpeedWeek week;
        week.weekStart = QStringLiteral("2025-12-08");
        week.weekEnd = QStringLiteral("2025-12-14");
        week.throughDate = QStringLiteral("2025-12-10");
        // The figures agree with each other: 720000 ms are 12 minutes, and 1344 words over 12
        // minutes make 112 words a minute. Change one and the average has to follow.
        week.audioDurationMs = 720000;
        week.transcriptCount = 9;
        week.wordCount = 1344;
        week.avgWpm = 112;
        reply.weeks.push_back(week);
        co_return reply;
    }
};

TEST_F(MainWindowTest, TheTempoPosterIsSharedThroughTheNotesFileMenu)
{
    open();
    model().setSelectedTab(Tab::Dashboard);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return workspaceName() == QStringLiteral("StatisticsWorkspace"); }));
    settle();
    statistics::StatisticsWorkspaceModel &page = *windowModel().statisticsWorkspace();
    statistics::TempoWorkspaceModel &tempo = *windowModel().tempoWorkspace();
    statistics::StatisticsHost &host = page.host();
    // The refresh below dereferences the user's ID, so a missing account has to stop the test
    // here.
    ASSERT_TRUE(host.userID());
    OneSharableWeek service;
    // Fills the page's own history through the fake service, so the page and the tempo model draw
    // from the same data as in the application. The server and token are mere fillers: the fake
    // reads neither. This must come before the tempo view is shown and canShare() is asked.
    vesko::test::runTask(host.speechHistory().refresh(*host.userID(), host.sessionGeneration().value_or(QString()),
                                                      QString::fromUtf8(host.timeZone().id()), std::nullopt, service,
                                                      QStringLiteral("http://127.0.0.1:9"), QStringLiteral("token")));
    page.setTempoShown(true);
    settle();
    ASSERT_TRUE(tempo.canShare()) << "the week has a persona";

    // The poster is written, and the anchor behind the share button offers the notes' file
    // menu in place of a system share picker, then lowers the request.
    tempo.prepareShare(false);
    // prepareShare() has to leave a file on the disk, since both menu entries work on a file and
    // the clipboard gets its URL.
    ASSERT_TRUE(tempo.shareURL().isLocalFile());
    EXPECT_TRUE(QFileInfo::exists(tempo.shareURL().toLocalFile()));
    EXPECT_EQ(tempo.shareURL().fileName(), QStringLiteral("Vesko-2025-12-08.png"));
    // The label drawn inside a menu entry can carry the same text as the entry. The class check
    // keeps such a label out, because the test later invokes `triggered`, which belongs to the
    // menu item.
    const auto menuItem = [&](const QString &text) -> QQuickItem * {
        for (QQuickItem *item : window().findChildren<QQuickItem *>())
            if (item->isVisible() && item->property("text").toString() == text && item->inherits("QQuickMenuItem"))
                return item;
        return nullptr;
    };
    ASSERT_TRUE(vesko::test::spinUntil([&] { return menuItem(QStringLiteral("Скопировать файл")) != nullptr; }));
    EXPECT_NE(menuItem(QStringLiteral("Сохранить копию…")), nullptr);
    // Were the request left raised, the anchor would have reason to offer the menu again; it is
    // lowered once the menu has been opened.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !tempo.sharingRequested(); })) << "one menu per request";

    // "Скопировать файл" puts the poster on the clipboard as a file.
    QMetaObject::invokeMethod(menuItem(QStringLiteral("Скопировать файл")), "triggered");
    // Read from the system clipboard and not from a fake. A single URL equal to shareURL() means
    // that a file manager can paste the poster itself, not its path as text or a bare image.
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->urls(), QList<QUrl>{tempo.shareURL()});
}

TEST_F(MainWindowTest, TheToggleCollapsesTheSidebarAndTheStateSurvivesARelaunch)
{
    open();
    QQuickItem *toggle = find(QStringLiteral("mac-sidebar-toggle"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(windowModel().toggleHelp(), QStringLiteral("Свернуть боковое меню · Ctrl+Super+S"));
    click(toggle);
    settle();
    // The model's state changes with the click, while the width follows with the animation. That
    // is why the state is checked directly and the width, from 216 down to 68, is awaited.
    EXPECT_FALSE(features().sidebarVisible());
    // The collapse animates; on a busy machine its last frame may come after settle()'s pause.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return find(QStringLiteral("sidebar"))->width() == 68; }))
        << find(QStringLiteral("sidebar"))->width();
    EXPECT_EQ(windowModel().toggleLabel(), QStringLiteral("Развернуть боковое меню"));
    EXPECT_TRUE(find(QStringLiteral("mac-sidebar-invite"))); // the rail's gift button

    // Qt names the Super key MetaModifier outside macOS, which matches the help text above. The
    // first press expands the sidebar and the second collapses it again: the relaunch below needs
    // the collapsed state to be the last one stored.
    QTest::keyClick(&window(), Qt::Key_S, Qt::ControlModifier | Qt::MetaModifier);
    settle();
    EXPECT_TRUE(features().sidebarVisible());
    QTest::keyClick(&window(), Qt::Key_S, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_FALSE(features().sidebarVisible());

    // A new model over the same settings comes up collapsed.
    delegate.reset();
    // The new rig has settings of its own, so the one key is copied across to play the part of a
    // settings file that outlives the process. The old delegate is gone by then, and the value
    // read is what the first model had written.
    auto next = std::make_unique<ModelRig>();
    next->settings.setValue(QStringLiteral("VeskoMac.sidebarVisible"), rig->settings.value(QStringLiteral("VeskoMac.sidebarVisible")));
    next->build();
    EXPECT_FALSE(next->model->features().sidebarVisible());
    // The counterpart to the copied value: without a stored key the sidebar has to come up
    // expanded, which shows that the collapsed state above came from the setting and not from a
    // default.
    ModelRig fresh;
    fresh.build();
    EXPECT_TRUE(fresh.model->features().sidebarVisible()); // nothing stored: expanded
}

TEST(MainWindowLayout, TheLogoFloorFollowsTheSidebarHeight)
{
    // The lower bound is 120, met both by a height of 300 and by 0. Above it the depth grows with
    // the height: 800 gives 586, which is 214 less, and 532 with the flag set, another 54 less. At
    // 300 the same subtraction would give 86, so the bound takes over.
    EXPECT_EQ(MainWindowModel::floorDepthFor(300, false), 120);
    EXPECT_EQ(MainWindowModel::floorDepthFor(800, false), 586);
    EXPECT_EQ(MainWindowModel::floorDepthFor(800, true), 532);
    EXPECT_EQ(MainWindowModel::floorDepthFor(0, true), 120);
}

TEST_F(MainWindowTest, CtrlFFromEveryTabOpensTheSearchOfNotesOrTheDictionary)
{
    open();
    // Pairs of the tab where the keys are pressed and the tab that must be selected afterwards.
    // The dictionary has a search of its own and stays; the other five tabs lead to the notes.
    const std::vector<std::pair<Tab, Tab>> cases{
        {Tab::Dashboard, Tab::History}, {Tab::History, Tab::History},   {Tab::Conversations, Tab::History},
        {Tab::Dictionary, Tab::Dictionary}, {Tab::Trash, Tab::History}, {Tab::Settings, Tab::History},
    };
    for (const auto &[from, to] : cases) {
        // Closed before each case so that an open search can be put down to the shortcut and not
        // to the case before.
        features().setSearchExpanded(false);
        model().setSelectedTab(from);
        settle();
        // The focus request is a fresh identifier for each press and not a flag. A flag already
        // set could not announce a second press while the search is open; a changed identifier
        // does.
        const QUuid before = features().searchFocusRequest();
        QTest::keyClick(&window(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(model().selectedTab(), to) << int(from);
        EXPECT_TRUE(features().searchExpanded()) << int(from);
        EXPECT_NE(features().searchFocusRequest(), before) << int(from);
        const QUuid once = features().searchFocusRequest();
        QTest::keyClick(&window(), Qt::Key_F, Qt::ControlModifier); // twice in a row: a new request
        EXPECT_NE(features().searchFocusRequest(), once);
        EXPECT_TRUE(features().searchExpanded());
        // The pages fade over one another, and both the notes and the dictionary have an item
        // called `searchField`. Once the switch is over, the name leads to the field of the page
        // on show.
        settle();
        QQuickItem *field = find(QStringLiteral("searchField"));
        ASSERT_TRUE(field) << int(from);
        EXPECT_TRUE(field->hasActiveFocus()) << int(from);
    }

    // Pressed while the notes page just left still fades out (as on a slow machine): only the
    // shown page's search takes the focus, and it stays open.
    for (const Tab from : {Tab::Settings, Tab::Dictionary}) {
        // Here the pause is left out on purpose between the change of tab and the keys, so that
        // the notes page is still fading. The search is checked both at once and after the
        // settling, because a field that loses the focus with no text closes the search, and a
        // leaving page must not cause that.
        model().setSelectedTab(Tab::History);
        settle();
        features().setSearchExpanded(false);
        model().setSelectedTab(from);
        QTest::keyClick(&window(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(features().searchExpanded()) << int(from);
        settle();
        EXPECT_TRUE(features().searchExpanded()) << int(from);
        QQuickItem *field = find(QStringLiteral("searchField"));
        ASSERT_TRUE(field) << int(from);
        EXPECT_TRUE(field->hasActiveFocus()) << int(from);
    }
}

TEST_F(MainWindowTest, TheNotesHeaderButtonStartsOrFinishesTheDictationByItsState)
{
    open();
    model().setSelectedTab(Tab::History);
    settle();
    // One state of the dictation flow, what the button must show in it, and how many starts or
    // finishes a click must cause. Recording decides between start and finish, preparing alters
    // the title alone, and transcribing disables the button unless an automatic retry is what
    // runs.
    struct Case {
        bool preparing, recording, transcribing, automaticRetry;
        const char *title, *symbol;
        bool enabled;
        int starts, finishes;
    };
    const std::vector<Case> cases{
        {false, false, false, false, "Новая диктовка", "plus", true, 1, 0},
        {true, true, false, false, "Отменить подключение", "stop.fill", true, 0, 1},
        {true, false, false, false, "Отменить подключение", "plus", true, 1, 0},
        {false, true, false, false, "Завершить диктовку", "stop.fill", true, 0, 1},
        {false, false, true, false, "Новая диктовка", "plus", false, 0, 0},
        {false, false, true, true, "Новая диктовка", "plus", true, 1, 0},
    };
    for (const Case &c : cases) {
        // All four flags are set for each case, since the rig is shared by the loop and a flag
        // left over from the case before would change the outcome.
        fakeFlow(model()).setPreparingMicrophone(c.preparing);
        fakeFlow(model()).setRecording(c.recording);
        fakeFlow(model()).setTranscribing(c.transcribing);
        fakeFlow(model()).setAutomaticRetryRunning(c.automaticRetry);
        // The counters run on through the whole loop, so a case is judged by the difference. In
        // the disabled case the click is still sent, and both differences must stay 0.
        const int startsBefore = rig->flow->startCount, finishesBefore = rig->flow->finishCount;
        QQuickItem *button = find(QStringLiteral("mac-collection-add"));
        ASSERT_TRUE(button) << c.title;
        EXPECT_EQ(button->property("symbol").toString(), QString::fromUtf8(c.symbol)) << c.title;
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.title;
        // The icon carries no text, so the name told to a screen reader is what distinguishes
        // cancelling a connection from finishing a dictation: both can show the same stop symbol.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), QString::fromUtf8(c.title));
        click(button);
        EXPECT_EQ(rig->flow->startCount - startsBefore, c.starts) << c.title;
        EXPECT_EQ(rig->flow->finishCount - finishesBefore, c.finishes) << c.title;
    }
}

TEST_F(MainWindowTest, TheWordEditorsButtonsReadTheirNamesAndAddVariantFocusesTheNewField)
{
    open();
    click(find(QStringLiteral("mac-nav-Словарь")));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return workspaceName() == QStringLiteral("DictionaryWorkspace"); }));
    settle();
    click(find(QStringLiteral("mac-collection-add")));
    QQuickItem *add = nullptr;
    // The predicate stores what it finds, so the pointer used afterwards is the very item that
    // ended the wait. The same pattern serves for the items awaited below.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return (add = find(QStringLiteral("addVariant"))) != nullptr; }));
    // A screen reader reads the label the content item draws only through the button's own name.
    QAccessibleInterface *addFace = QAccessible::queryAccessibleInterface(add);
    ASSERT_TRUE(addFace) << "the button is not on the accessibility tree";
    EXPECT_EQ(addFace->text(QAccessible::Name), QStringLiteral("Добавить вариант"));
    EXPECT_EQ(addFace->role(), QAccessible::Button);
    click(add);
    QQuickItem *variant = nullptr;
    // The new field must already hold the focus, since the text typed next goes wherever the focus
    // is, without a click on the field.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return (variant = find(QStringLiteral("variantField0"))) && variant->hasActiveFocus(); }));

    // An entry saved and opened again offers its deletion under its name.
    type(QStringLiteral("vesco"));
    // "vesco" went to the variant through the focus the new field had taken; the click moves the
    // focus to the spelling before the second word is typed. Saving then has both parts of an
    // entry.
    click(find(QStringLiteral("spellingField")));
    type(QStringLiteral("Vesko"));
    click(find(QStringLiteral("saveButton")));
    auto *page = window().property("workspace").value<QQuickItem *>();
    ASSERT_TRUE(page);
    // The page's model is reached as a plain QObject through the QML property, with `count` and
    // `openEntry` addressed by name. A renamed property or method therefore fails here at run time
    // and not when compiling.
    QObject *words = page->property("model").value<QObject *>();
    ASSERT_TRUE(words);
    // The save is finished when the list has its one entry, and row 0 exists only from then on.
    // Opening it sooner would ask for a row that is not there.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return words->property("count").toInt() == 1; }));
    QMetaObject::invokeMethod(words, "openEntry", Q_ARG(int, 0));
    QQuickItem *remove = nullptr;
    ASSERT_TRUE(vesko::test::spinUntil([&] { return (remove = find(QStringLiteral("deleteButton"))) != nullptr; }));
    QAccessibleInterface *removeFace = QAccessible::queryAccessibleInterface(remove);
    ASSERT_TRUE(removeFace) << "the button is not on the accessibility tree";
    EXPECT_EQ(removeFace->text(QAccessible::Name), QStringLiteral("Удалить слово"));
}

TEST_F(MainWindowTest, TheSearchOpensClosesAndKeepsItsTextByClicksAndKeys)
{
    open();
    model().setSelectedTab(Tab::History);
    settle();
    QQuickItem *glass = find(QStringLiteral("mac-search-toggle"));
    ASSERT_TRUE(glass);
    EXPECT_EQ(windowModel().search()->help(), QStringLiteral("Поиск заметок · Ctrl+F"));

    click(glass); // closed → open, focused
    EXPECT_TRUE(features().searchExpanded());
    QQuickItem *field = find(QStringLiteral("searchField"));
    ASSERT_TRUE(field);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return field->hasActiveFocus(); }));
    EXPECT_FALSE(find(QStringLiteral("mac-collection-add"))); // the open search takes the row
    EXPECT_FALSE(find(QStringLiteral("searchClear")));        // no text, no clear button

    // The glass is a toggle with one exception. With an empty field a click closes the search;
    // with text, as further down, it keeps it open and returns the focus, so a stray click does
    // not hide an active filter.
    click(find(QStringLiteral("mac-search-toggle"))); // open and empty → closed
    EXPECT_FALSE(features().searchExpanded());
    EXPECT_TRUE(find(QStringLiteral("mac-collection-add")));

    click(find(QStringLiteral("mac-search-toggle")));
    // The search was closed in between, so the field is looked up anew and not taken from the
    // pointer found at the first opening.
    field = find(QStringLiteral("searchField"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return field->hasActiveFocus(); }));
    type(QStringLiteral("план"));
    EXPECT_EQ(model().searchQuery(), QStringLiteral("план"));
    click(find(QStringLiteral("mac-search-toggle"))); // open with text: stays open, refocused
    EXPECT_TRUE(features().searchExpanded());
    EXPECT_TRUE(vesko::test::spinUntil([&] { return field->hasActiveFocus(); }));

    // The clear button differs from Escape: it empties the text but keeps the search open for the
    // next word, while Escape on the field empties and closes in a single press.
    click(find(QStringLiteral("searchClear"))); // empties, stays open and focused
    EXPECT_EQ(model().searchQuery(), QString());
    EXPECT_TRUE(features().searchExpanded());
    EXPECT_TRUE(vesko::test::spinUntil([&] { return field->hasActiveFocus(); }));

    type(QStringLiteral("x"));
    QTest::keyClick(&window(), Qt::Key_Escape); // empties and closes
    EXPECT_EQ(model().searchQuery(), QString());
    EXPECT_FALSE(features().searchExpanded());

    // Losing the focus closes an empty search and leaves one with text open.
    auto *search = windowModel().search();
    // From here the model is driven directly: focusLost() is what the field reports, and calling
    // it avoids depending on which item would take the focus next. The two halves differ solely in
    // the query, empty and then "a".
    features().setSearchExpanded(true);
    search->focusLost();
    EXPECT_FALSE(features().searchExpanded());
    features().setSearchExpanded(true);
    model().setSearchQuery(QStringLiteral("a"));
    search->focusLost();
    EXPECT_TRUE(features().searchExpanded());

    // The dictionary has its own text and words.
    model().setSelectedTab(Tab::Dictionary);
    // The same search object serves both collections and picks its words and its query by the
    // selected tab. Writing "слово" here must leave the notes' "a" alone, or a filter would leak
    // from one page into the other.
    EXPECT_EQ(search->placeholder(), QStringLiteral("Поиск слов"));
    EXPECT_EQ(search->help(), QStringLiteral("Поиск слов · Ctrl+F"));
    search->setQuery(QStringLiteral("слово"));
    EXPECT_EQ(features().dictionaryQuery(), QStringLiteral("слово"));
    EXPECT_EQ(model().searchQuery(), QStringLiteral("a"));

    // From a tab without a collection the glass goes to the notes.
    model().setSelectedTab(Tab::Trash);
    // The trash has no collection to search, so the toggle changes the tab first. Without that the
    // search would open on a page that has no field for it.
    search->toggleSearch();
    EXPECT_EQ(model().selectedTab(), Tab::History);
}

TEST(MainWindowToolbar, LaterTabChangesOpenTheSearchWhereTextWasLeft)
{
    ModelRig rig;
    AppModel &model = rig.build();
    FeatureState &features = model.features();
    // The tab and the open search are set before configure() on purpose: the toolbar may react
    // just to changes that follow. Taking the present tab as a change would close the search here,
    // since the dictionary's text is empty.
    model.setSelectedTab(Tab::Dictionary);
    features.setSearchExpanded(true);
    WindowToolbar toolbar(model);
    QQuickWindow window;
    toolbar.configure(&window);
    EXPECT_TRUE(features.searchExpanded()); // the tab at configuration is not a change

    features.setDictionaryQuery(QStringLiteral("кот"));
    // On a change of tab the search opens exactly when the new tab's own query has text. The
    // settings have none, so it closes; back on the dictionary "кот" opens it again; the notes,
    // still empty, close it.
    model.setSelectedTab(Tab::Settings);
    EXPECT_FALSE(features.searchExpanded());
    model.setSelectedTab(Tab::Dictionary);
    EXPECT_TRUE(features.searchExpanded());
    model.setSelectedTab(Tab::History); // empty notes text: closed although it was open
    EXPECT_FALSE(features.searchExpanded());
    model.setSearchQuery(QStringLiteral("x"));
    // The query was typed while the notes were already selected, and typing does not count as a
    // change of tab. Leaving for the trash and coming back makes the change that opens the search.
    model.setSelectedTab(Tab::Trash);
    model.setSelectedTab(Tab::History);
    EXPECT_TRUE(features.searchExpanded());

    // The window follows the appearance; any other value follows the desktop.
    features.setAppearance(QStringLiteral("dark"));
    EXPECT_EQ(controls::Theme::instance().appearance(), QStringLiteral("dark"));
    features.setAppearance(QStringLiteral("sepia"));
    // The theme receives the unknown name unchanged, so the fallback to the desktop lies in the
    // theme and not in the features or the toolbar.
    EXPECT_EQ(controls::Theme::instance().appearance(), QStringLiteral("sepia"));
    // The theme is one object for the whole process. Setting it back while the toolbar still
    // listens keeps "sepia" from reaching the tests that run later.
    features.setAppearance(QStringLiteral("system"));
}

// A screen reader drops a notice while a new page floods it with events, never a focus: a
// page that comes from elsewhere than its sidebar row takes the focus under its tab's name.
TEST_F(MainWindowTest, APageFromElsewhereThanItsSidebarRowTakesTheFocusUnderItsName)
{
    open();
    // A lambda and not a pointer, since the shown page is another item after each change of tab.
    const auto shown = [&] { return window().property("workspace").value<QQuickItem *>(); };
    /// The shown page has the focus, is read as a panel named `title`, and says it is focused.
    const auto focusedAs = [&](const QString &title) {
        QQuickItem *page = shown();
        // Checked before the accessibility interface is asked for, so a page still waiting for its
        // focus simply keeps the wait going. The accessible state is tested as well as the item:
        // the two could disagree, and a screen reader goes by the former.
        if (!page || !page->hasActiveFocus())
            return false;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(page);
        return face && face->role() == QAccessible::Pane && face->text(QAccessible::Name) == title && face->state().focused;
    };
    ASSERT_TRUE(shown());
    // At the start nobody has navigated anywhere. Taking the focus then would announce a page that
    // was not asked for.
    EXPECT_FALSE(shown()->hasActiveFocus()) << "the first page shown leaves the focus alone";

    // A link, a notification or a shortcut: the model changes the page.
    const std::vector<std::pair<Tab, const char *>> cases{
        {Tab::Trash, "Корзина"}, {Tab::Settings, "Настройки"}, {Tab::Dictionary, "Словарь"}, {Tab::History, "Заметки"}};
    // The order ends with the notes, because the step after the loop opens their search field. The
    // pause after each case lets the fade end before the next change starts.
    for (const auto &[tab, title] : cases) {
        model().setSelectedTab(tab);
        EXPECT_TRUE(vesko::test::spinUntil([&] { return focusedAs(QString::fromUtf8(title)); })) << title;
        settle();
    }
    // Ctrl+, from the notes' search field too.
    QTest::keyClick(&window(), Qt::Key_F, Qt::ControlModifier);
    settle();
    QQuickItem *search = find(QStringLiteral("searchField"));
    ASSERT_TRUE(search);
    ASSERT_TRUE(search->hasActiveFocus());
    // Sent while a text field holds the focus: the shortcut has to work from there, and the focus
    // must move from the field of the page being left to the new page itself.
    QTest::keyClick(&window(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(model().selectedTab(), Tab::Settings);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return focusedAs(QStringLiteral("Настройки")); }));
    settle();

    // The sidebar's row that chooses its page keeps the focus, and reads its state.
    QQuickItem *row = find(QStringLiteral("mac-nav-Корзина"));
    ASSERT_TRUE(row);
    // Focused with the Tab reason, as a keyboard user would arrive. Space then chooses the row,
    // and the focus stays on it, so that the arrow or Tab keys can go on from the same place in
    // the sidebar.
    row->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window(), Qt::Key_Space);
    EXPECT_EQ(model().selectedTab(), Tab::Trash);
    settle();
    EXPECT_TRUE(row->hasActiveFocus());
    // A shortcut while a row of another page has the focus: the page takes it.
    QTest::keyClick(&window(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return focusedAs(QStringLiteral("Настройки")); }));
    settle();
}

TEST_F(MainWindowTest, TheNoticeBarShowsWhatTheOverlayDoesNotAndClosesEverySource)
{
    open();
    EXPECT_FALSE(find(QStringLiteral("noticeBar")));
    // The first of the bar's sources, and the lowest in rank: it stays set until the close button
    // at the end, while the microphone's message and the model's error are shown in front of it.
    features().setErrorText(QStringLiteral("Не удалось перевести текст."));
    EXPECT_TRUE(vesko::test::spinUntil([&] { return find(QStringLiteral("noticeBar")) != nullptr; }));
    EXPECT_EQ(windowModel().noticeMessage(), QStringLiteral("Не удалось перевести текст."));
    EXPECT_FALSE(windowModel().noticeOffersMicrophone());
    // Shown away from the focus, the banner is told to a screen reader as it comes.
    EXPECT_TRUE(vesko::test::spinUntil([] { return controls::ScreenReaderNotice::lastText() == QStringLiteral("Не удалось перевести текст."); }));
    // An error that the overlay takes at once, as a dictation's refusal, is not told by the
    // banner too: the reader would read the overlay's words twice.
    controls::ScreenReaderNotice::say(QStringLiteral("-"));
    // The dash said just before is a marker: if the banner told anything, it would replace it. The
    // error and the overlay's copy of it are set one after the other without returning to the
    // event loop, which is the order a refused dictation produces.
    model().setLastError(QStringLiteral("Не удалось подключиться к серверу Vesko."));
    model().setErrorShownInOverlay(QStringLiteral("Не удалось подключиться к серверу Vesko."));
    bool behind = false; // queued after the banner's telling: once it ran, so had that
    QMetaObject::invokeMethod(qApp, [&] { behind = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return behind; }));
    EXPECT_EQ(controls::ScreenReaderNotice::lastText(), QStringLiteral("-"));
    // Both are cleared together so that the next steps start without a model error. The features'
    // text is still set, and the microphone's message has to win over it.
    model().setLastError(std::nullopt);
    model().setErrorShownInOverlay(std::nullopt);

    fakeFlow(model()).presentMicrophoneIssue(flow::DictationStatus::MicrophoneIssue{1, QStringLiteral("Микрофон не отвечает.")});
    EXPECT_EQ(windowModel().noticeMessage(), QStringLiteral("Микрофон не отвечает.")); // the model's error first
    EXPECT_TRUE(windowModel().noticeOffersMicrophone());
    // The same text in the overlay and in the model's error leaves the bar empty. It does not fall
    // back to the translation error that is still set. As soon as the overlay shows some other
    // text, the error returns to the bar.
    model().setErrorShownInOverlay(QStringLiteral("Микрофон не отвечает."));
    model().setLastError(QStringLiteral("Микрофон не отвечает."));
    EXPECT_EQ(windowModel().noticeMessage(), QString()); // the overlay shows it already
    model().setErrorShownInOverlay(QStringLiteral("другое"));
    model().setLastError(QStringLiteral("Микрофон не отвечает."));
    EXPECT_EQ(windowModel().noticeMessage(), QStringLiteral("Микрофон не отвечает."));

    settle();
    // At this point all four values are set: the model's error, the overlay's text, the microphone
    // issue and the features' text. One click must clear them together; a source left behind would
    // bring the bar back with an older message.
    click(find(QStringLiteral("noticeClose")));
    EXPECT_FALSE(model().lastError());
    EXPECT_FALSE(model().errorShownInOverlay());
    EXPECT_FALSE(model().lastMicrophoneIssue());
    EXPECT_FALSE(features().errorText);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return find(QStringLiteral("noticeBar")) == nullptr; }));
}

TEST_F(MainWindowTest, TheSummaryNoticeIsOnlyForTheSignedInOwner)
{
    open();
    // The owner is a stranger at first. The notice is stored in the model all the same; it is the
    // window that compares the owner with the signed-in account and keeps it from view.
    SummaryCompletion notice{QUuid::createUuid(), QStringLiteral("someone-else"), QUuid::createUuid().toString(QUuid::WithoutBraces),
                             QStringLiteral("Созвон"), false};
    model().summaryNotices().setNotice(notice);
    EXPECT_FALSE(windowModel().summaryNoticeShown());
    // The account's ID is compared in lower case, so the notice carries it in that form.
    notice.ownerID = ModelRig::user().id.toLower();
    model().summaryNotices().setNotice(notice);
    EXPECT_TRUE(windowModel().summaryNoticeShown());
    EXPECT_FALSE(windowModel().summaryNoticeUpdated());
    EXPECT_TRUE(vesko::test::spinUntil([&] { return find(QStringLiteral("conversation-summary-complete")) != nullptr; }));
    notice.updated = true;
    model().summaryNotices().setNotice(notice);
    EXPECT_TRUE(windowModel().summaryNoticeUpdated());
    // Dismissing removes the notice from the model itself and does not just hide the card, so it
    // will not come back with the next change.
    windowModel().dismissSummary();
    EXPECT_FALSE(model().summaryNotices().notice());
}

// Builds a waiting recording. The length goes both into the field and into the stored JSON, while
// the transcript goes into the JSON alone, so a title taken from it proves that the JSON is read.
// Without a length the key is left out, which differs from a length of 0.
flow::RetryDraft draft(const QString &id, std::optional<qint64> durationMs, std::optional<std::pair<QString, QString>> transcript = {})
{
    flow::RetryDraft d;
    d.requestID = id;
    // A fixed date in the machine's own time zone, so the row reads 14:05 wherever the test runs.
    d.createdAt = QDateTime(QDate(2026, 12, 16), QTime(14, 5), QTimeZone::systemTimeZone());
    QJsonObject stored{{QStringLiteral("requestID"), id}};
    if (durationMs) {
        d.durationMs = *durationMs;
        stored.insert(QStringLiteral("durationMs"), *durationMs);
    }
    if (transcript)
        stored.insert(QStringLiteral("recognizedTranscript"),
                      QJsonObject{{QStringLiteral("cleanText"), transcript->first}, {QStringLiteral("rawText"), transcript->second}});
    d.stored = QJsonDocument(stored).toJson(QJsonDocument::Compact);
    return d;
}

TEST(SidebarRetriesRows, TitlesTimesAndLengthsOfTheDrafts)
{
    struct Case {
        const char *name;
        flow::RetryDraft draft;
        QString title, detail;
    };
    const QString time = QStringLiteral("16 дек., 14:05");
    // Lengths are cut to whole seconds and not rounded: 7000 ms read 0:07, 750000 ms are 750
    // seconds and read 12:30, and 999 ms read 0:00, as does a negative length. A draft without a
    // length shows the time alone. The title is the clean text, then the raw text if the clean one
    // is empty, then the general word.
    const std::vector<Case> cases{
        {"no transcript", draft("a", 7000), QStringLiteral("Диктовка"), time + QStringLiteral(" · 0:07")},
        {"twelve minutes", draft("b", 750000), QStringLiteral("Диктовка"), time + QStringLiteral(" · 12:30")},
        {"under a second", draft("c", 999), QStringLiteral("Диктовка"), time + QStringLiteral(" · 0:00")},
        {"negative", draft("d", -5000), QStringLiteral("Диктовка"), time + QStringLiteral(" · 0:00")},
        {"no duration", draft("e", std::nullopt), QStringLiteral("Диктовка"), time},
        {"clean text", draft("f", 1000, std::pair{QStringLiteral("Привет"), QStringLiteral("привет")}), QStringLiteral("Привет"),
         time + QStringLiteral(" · 0:01")},
        {"empty clean text", draft("g", 1000, std::pair{QString(), QStringLiteral("сырой текст")}), QStringLiteral("сырой текст"),
         time + QStringLiteral(" · 0:01")},
    };
    for (const auto &c : cases) {
        const auto row = SidebarRetriesModel::rowFor(c.draft);
        EXPECT_EQ(row.title, c.title) << c.name;
        EXPECT_EQ(row.detail, c.detail) << c.name;
    }
    // Why they wait: by themselves for a passing cause, else for the person.
    flow::RetryDraft queued = draft("q", 1000);
    // This flag is what sorts a draft: set, the recording is processed by itself later; unset, it
    // waits for the person.
    queued.macAutomaticRetryPending = true;
    const auto rowsOf = [](std::initializer_list<flow::RetryDraft> drafts) {
        std::vector<SidebarRetriesModel::Row> rows;
        for (const auto &d : drafts)
            rows.push_back(SidebarRetriesModel::rowFor(d));
        return rows;
    };
    EXPECT_TRUE(SidebarRetriesModel::rowFor(queued).byItself);
    EXPECT_FALSE(SidebarRetriesModel::rowFor(draft("h", 1000)).byItself);
    // With no rows there is nothing to explain. Otherwise the sentence depends on the mix: all by
    // themselves, none, or a share, counted as 1 of 3 in the last case.
    EXPECT_EQ(SidebarRetriesModel::whyFor({}), QString());
    EXPECT_EQ(SidebarRetriesModel::whyFor(rowsOf({queued})),
              QStringLiteral("Обработаются сами, как только вернётся связь или освободится модель."));
    EXPECT_EQ(SidebarRetriesModel::whyFor(rowsOf({draft("h", 1000)})),
              QStringLiteral("Сами они не обработаются: сбой был не из-за связи и не из-за занятой модели. Обработай их здесь."));
    EXPECT_EQ(SidebarRetriesModel::whyFor(rowsOf({queued, draft("h", 1000), draft("i", 1000)})),
              QStringLiteral("Сами обработаются 1 из 3, как только вернётся связь или освободится модель. Остальные ждут, пока ты их обработаешь."));
    // A row is 42 high and the list stops growing at 300, from where it scrolls. Seven rows need
    // 294 and still fit; eight would need 336 and are cut to 300.
    EXPECT_EQ(SidebarRetriesModel::listHeightFor(1), 42);
    EXPECT_EQ(SidebarRetriesModel::listHeightFor(7), 294);
    EXPECT_EQ(SidebarRetriesModel::listHeightFor(8), 300);
    EXPECT_EQ(SidebarRetriesModel::listHeightFor(30), 300);
}

TEST_F(MainWindowTest, ThePendingRecordingsPopoverListsAndRetriesTheDrafts)
{
    open();
    EXPECT_FALSE(find(QStringLiteral("mac-sidebar-retries"))); // nothing waits
    // The counts lie on both sides of the list's height limit: 1 and 7 are shown at full height, 8
    // has to be capped.
    for (int n : {1, 7, 8}) {
        rig->flow->drafts.clear();
        for (int i = 0; i < n; ++i)
            rig->flow->drafts.push_back(draft(QStringLiteral("draft-%1").arg(i), 7000));
        // The flow reports the number of waiting drafts and whether a batch is running. The
        // sidebar entry follows this number, while the popover's rows come from the drafts filled
        // in above, so the two are kept equal here.
        fakeFlow(model()).setPendingRetries(n, false);
        QQuickItem *entry = nullptr;
        ASSERT_TRUE(vesko::test::spinUntil([&] { return (entry = find(QStringLiteral("mac-sidebar-retries"))) != nullptr; }));
        EXPECT_EQ(windowModel().retries()->accessibleName(), QStringLiteral("Ожидают обработки: %1").arg(n));
        // The expanded entry shows its title whole beside the count, never cut.
        QQuickItem *title = nullptr;
        // The entry's label has no object name, so it is found by its text among the visible
        // items.
        for (QQuickItem *item : entry->findChildren<QQuickItem *>())
            if (item->property("text").toString() == u"Ожидают обработки" && item->isVisible())
                title = item;
        ASSERT_TRUE(title);
        EXPECT_FALSE(title->property("truncated").toBool());
        EXPECT_GE(entry->height(), 38);
        // The label's right edge is mapped into the entry's coordinates and must end at least 10
        // before the entry's edge. Together with `truncated` this catches both a shortened title
        // and one that runs over the count.
        EXPECT_LE(title->mapToItem(entry, QPointF(title->width(), 0)).x(), entry->width() - 10);
        click(entry);
        ASSERT_TRUE(vesko::test::spinUntil([&] { return windowModel().retries()->shown(); }));
        QQuickItem *list = nullptr;
        ASSERT_TRUE(vesko::test::spinUntil([&] { return (list = findAnywhere(QStringLiteral("retriesList"))) != nullptr; }));
        // The popup lays its list out a frame or more after it exists.
        vesko::test::spinUntil([&] { return list->height() == std::min(n * 42, 300); }, std::chrono::seconds(5));
        // Expected heights for the three rounds are 42, 294 and 300. The wait above ignores its
        // own result, so that a wrong height is reported here with its value and the count.
        EXPECT_EQ(list->height(), std::min(n * 42, 300)) << n;
        EXPECT_EQ(windowModel().retries()->rowCount(), n);
        EXPECT_EQ(windowModel().retries()->heading(), QStringLiteral("Ожидают обработки · %1").arg(n));
        click(entry); // a second click closes it
        EXPECT_FALSE(windowModel().retries()->shown());
    }

    // One row: the popover closes and that draft is processed.
    SidebarRetriesModel &retries = *windowModel().retries();
    // Continues with the eight drafts of the last round, so index 2 exists and is `draft-2`.
    retries.click();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return retries.shown(); }));
    retries.retry(2);
    // The popover closes within the call, while the processing is started through the event loop
    // and is therefore awaited.
    EXPECT_FALSE(retries.shown());
    EXPECT_TRUE(vesko::test::spinUntil([&] { return rig->flow->retried == QStringList{QStringLiteral("draft-2")}; }));
    // All of them; disabled during a batch, and the titles say so.
    retries.retryAll();
    EXPECT_TRUE(vesko::test::spinUntil([&] { return rig->flow->batchRetries == 1; }));
    // The second argument marks a running batch. It changes the titles and disables the button,
    // and the call to retryAll() that follows must be refused by the model too, not just by a
    // greyed button.
    fakeFlow(model()).setPendingRetries(8, true);
    EXPECT_EQ(retries.title(), QStringLiteral("Обрабатываем записи"));
    EXPECT_EQ(retries.retryAllTitle(), QStringLiteral("Обработка…"));
    EXPECT_FALSE(retries.retryAllEnabled());
    retries.retryAll();
    // Recording locks the single rows in the same way. The two counts at the end, still one batch
    // and one retried draft, show that neither of the refused calls got through.
    fakeFlow(model()).setRecording(true);
    EXPECT_FALSE(retries.rowsEnabled());
    retries.retry(0);
    fakeFlow(model()).setRecording(false);
    EXPECT_EQ(rig->flow->batchRetries, 1);
    EXPECT_EQ(rig->flow->retried.size(), 1);

    // A store that cannot be read, and no drafts at all.
    rig->flow->draftsFail = true;
    // A failed read empties the list and says so. The next load, with the store readable again and
    // no drafts, must clear that state and show the other sentence: an empty list is not an error.
    retries.load();
    EXPECT_TRUE(retries.loadFailed());
    EXPECT_EQ(retries.statusText(), QStringLiteral("Не удалось загрузить список."));
    EXPECT_EQ(retries.rowCount(), 0);
    rig->flow->draftsFail = false;
    rig->flow->drafts.clear();
    retries.load();
    EXPECT_EQ(retries.statusText(), QStringLiteral("Нет записей для повтора."));
}

TEST(SidebarRetriesOwner, SignedOutTheListCannotLoad)
{
    // build() and not buildSignedIn(), so there is no account whose drafts could be read. The
    // model treats this like a store that cannot be read and not like an empty list.
    ModelRig rig;
    AppModel &model = rig.build();
    SidebarRetriesModel retries(model);
    retries.load();
    EXPECT_TRUE(retries.loadFailed());
    EXPECT_EQ(retries.statusText(), QStringLiteral("Не удалось загрузить список."));
}

TEST_F(MainWindowTest, TheWindowsBackgroundWorkFollowsTheAccountWhileItIsShown)
{
    open();
    // One refresh has run since the window was shown. The identity it ran for is the account, so
    // the work would start again for another account but not for other changes.
    EXPECT_EQ(windowModel().refreshRuns(), 1);
    EXPECT_EQ(windowModel().refreshIdentity(), ModelRig::user().id.toLower());
    // The preparation's identity joins the account, the session's generation and the revision of
    // the assets with colons. A change in one part makes a new identity, and a new identity is
    // what restarts the work.
    const QStringList parts = windowModel().preparationIdentity().split(QLatin1Char(':'));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], ModelRig::user().id.toLower());
    EXPECT_EQ(parts[1], model().sessionGeneration().value_or(QString()));
    EXPECT_EQ(parts[2], features().assetPreparationRevision.toString(QUuid::WithoutBraces));
    // The number is taken as it stands after the start and compared with later, since the start
    // may need more than one run. What counts is the difference that a change makes.
    const int runs = windowModel().preparationRuns();
    EXPECT_GE(runs, 1);
    model().setSelectedTab(Tab::Trash); // other changes restart nothing
    EXPECT_EQ(windowModel().preparationRuns(), runs);
    // The revision is a plain field and tells nobody that it changed, so the signal is emitted by
    // hand. The preparation runs once more; the refresh, whose identity has no revision in it,
    // does not.
    features().assetPreparationRevision = QUuid::createUuid();
    Q_EMIT features().changed();
    EXPECT_EQ(windowModel().preparationRuns(), runs + 1);
    EXPECT_EQ(windowModel().refreshRuns(), 1);
    window().close(); // hidden: the work stops
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !delegate->mainWindow() || !delegate->mainWindow()->isVisible(); }));
    // The same change as before, this time with the window hidden: the count has to stay where it
    // was.
    features().assetPreparationRevision = QUuid::createUuid();
    Q_EMIT features().changed();
    EXPECT_EQ(windowModel().preparationRuns(), runs + 1);
}

/// A check whose capture is ready at once and whose stop is a no-op.
class InstantProbe : public MicrophoneProbeCapture {
public:
    // Finishes without suspending and opens no device, so the picker can be tested on a machine
    // without a microphone and without asking for permission.
    QCoro::Task<> start(QUuid) override { co_return; }
    void stop(QUuid) override {}
    void setPreferredInputDevice(std::optional<QString>) override {}
};

TEST(DictationBusyNotice, NamesTheLockedAreaInLowerCase)
{
    struct Case {
        bool recording, busy;
        const char *text;
    } cases[] = {
        {true, true, "Идёт запись — микрофоны станут доступны после неё"},
        {false, true, "Обрабатываем запись — микрофоны станут доступны через пару секунд"},
        {true, false, ""},
        {false, false, ""},
    };
    // `busy` decides whether there is a notice at all, and `recording` which of the two sentences
    // it is. Recording without busy therefore gives an empty text.
    for (const Case &c : cases)
        EXPECT_EQ(dictationBusyText(QStringLiteral("Микрофоны"), c.recording, c.busy), QString::fromUtf8(c.text)) << c.text;
    EXPECT_EQ(dictationBusyText(QStringLiteral("Настройки"), true, true), QStringLiteral("Идёт запись — настройки станут доступны после неё"));
}

TEST_F(MainWindowTest, TheMicrophonePickerSheetListsChoosesLocksAndCloses)
{
    open();
    MicrophonePickerSheetModel &sheet = *windowModel().microphonePicker();
    // Takes plain literals to keep the list below readable. The names are decoded as UTF-8, as
    // they contain Cyrillic; the identifiers are plain Latin text.
    const auto device = [](AudioDeviceID id, const char *uid, std::uint32_t transport, const char *name) {
        return AudioInputDevice::make(id, QString::fromLatin1(uid), QString::fromUtf8(name), transport);
    };
    // Three devices of different kinds, with the built-in one as the system's default. That
    // default gets no row under its own name: it is reached through the row for the system's
    // choice.
    const AudioInputInventory inventory{{device(1, "builtin", AudioTransport::builtIn, "Встроенный микрофон"),
                                            device(2, "bt", AudioTransport::bluetooth, "Наушники & Co"),
                                            device(3, "usb", AudioTransport::usb, "USB Mic")},
                                           AudioDeviceID(1)};
    // Both factories are replaced before the sheet opens, so it never asks the machine for its
    // real devices. The first gives the device reader a fixed inventory, the second hands out a
    // probe that is ready at once.
    sheet.setFactories([inventory] { return std::make_unique<TrayAudioInputs>(Clock::system(), [inventory] { return inventory; }); },
                       [](std::function<void(float)>) { return std::make_unique<InstantProbe>(); });

    fakeFlow(model()).setRecording(true); // nothing while a dictation records
    model().showMicrophonePicker();
    EXPECT_FALSE(model().isMicrophonePickerPresented());
    fakeFlow(model()).setRecording(false);

    model().showMicrophonePicker();
    ASSERT_TRUE(sheet.presented());
    QQuickItem *popup = nullptr;
    ASSERT_TRUE(vesko::test::spinUntil([&] { return (popup = findAnywhere(QStringLiteral("microphoneDone"))) != nullptr; }));
    // Three main rows are expected from three devices: automatic, the Bluetooth one and the
    // system's choice. The USB microphone is listed apart, under the other devices, and is counted
    // in their label.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return sheet.choices()->rowCount() == 3; }));
    const auto &rows = sheet.choices()->rows();
    EXPECT_EQ(rows[0].title, QStringLiteral("Автоматически"));
    EXPECT_TRUE(rows[0].selected);
    EXPECT_EQ(rows[1].title, QStringLiteral("Наушники & Co")); // a name enters as it is
    // The Bluetooth row carries the warning, and the ampersand in its name must not be taken as a
    // keyboard mnemonic.
    EXPECT_TRUE(rows[1].warning);
    EXPECT_EQ(rows[2].title, QStringLiteral("Как в системе"));
    EXPECT_EQ(sheet.otherDevicesLabel(), QStringLiteral("Другие микрофоны (1)"));
    EXPECT_TRUE(sheet.busyText().isEmpty());

    // A choice is stored under the device's identifier and marks the row in the second list as
    // selected. An empty QVariant stands for automatic and removes the key instead of storing an
    // empty text.
    sheet.choose(QStringLiteral("usb"));
    EXPECT_EQ(model().defaults().optionalString(QStringLiteral("VeskoMac.inputDeviceUID")), QStringLiteral("usb"));
    EXPECT_EQ(sheet.otherChoices()->rowCount(), 1);
    EXPECT_TRUE(sheet.otherChoices()->rows()[0].selected);
    sheet.choose(QVariant()); // automatic again
    EXPECT_EQ(model().defaults().optionalString(QStringLiteral("VeskoMac.inputDeviceUID")), std::nullopt);

    // A dictation locks the list and says why; an automatic retry alone locks nothing.
    fakeFlow(model()).setRecording(true);
    EXPECT_TRUE(sheet.busy());
    EXPECT_TRUE(sheet.busyRecording());
    EXPECT_EQ(sheet.busyText(), QStringLiteral("Идёт запись — микрофоны станут доступны после неё"));
    // The sheet is still open, so the choice is refused by the model itself. The stored value
    // stays absent, not "bt".
    sheet.choose(QStringLiteral("bt"));
    EXPECT_EQ(model().defaults().optionalString(QStringLiteral("VeskoMac.inputDeviceUID")), std::nullopt);
    fakeFlow(model()).setRecording(false);
    fakeFlow(model()).setTranscribing(true);
    EXPECT_EQ(sheet.busyText(), QStringLiteral("Обрабатываем запись — микрофоны станут доступны через пару секунд"));
    fakeFlow(model()).setAutomaticRetryRunning(true);
    EXPECT_FALSE(sheet.busy());
    fakeFlow(model()).setAutomaticRetryRunning(false);
    fakeFlow(model()).setTranscribing(false);

    click(findAnywhere(QStringLiteral("microphoneDone")));
    EXPECT_FALSE(model().isMicrophonePickerPresented());
    // Closing through the button clears the model's flag, and the sheet follows it and drops its
    // rows. The next opening therefore begins with a new reading of the devices.
    EXPECT_FALSE(sheet.presented());
    EXPECT_EQ(sheet.choices()->rowCount(), 0);
}

TEST_F(MainWindowTest, TheMicrophonePickerListsAReadingThatArrivedBeforeItOpened)
{
    // Under load the inventory's first reading can end before the reader awaits it, and is
    // then delivered inside the constructor, before the sheet listens; the watch that follows
    // reads the same devices and signals nothing. The sheet must list them all the same.
    open();
    MicrophonePickerSheetModel &sheet = *windowModel().microphonePicker();
    const AudioInputInventory inventory{
        {AudioInputDevice::make(1, QStringLiteral("builtin"), QStringLiteral("Встроенный микрофон"), AudioTransport::builtIn),
         AudioInputDevice::make(2, QStringLiteral("bt"), QStringLiteral("AirPods"), AudioTransport::bluetooth)},
        AudioDeviceID(1)};
    sheet.setFactories(
        [inventory] {
            // Waiting inside the factory brings about the awkward order every time: the inventory
            // is complete before the sheet has received the object and can connect to its signals.
            auto inputs = std::make_unique<TrayAudioInputs>(Clock::system(), [inventory] { return inventory; });
            vesko::test::spinUntil([&] { return inputs->hasInventory(); });
            return inputs;
        },
        [](std::function<void(float)>) { return std::make_unique<InstantProbe>(); });
    model().showMicrophonePicker();
    ASSERT_TRUE(sheet.presented());
    // The rows are the automatic choice, the Bluetooth device and the system's choice. A sheet
    // that relied on the change signal alone would stay empty, and this wait would run out after
    // three seconds.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return sheet.choices()->rowCount() == 3; }, std::chrono::seconds(3)));
    sheet.dismiss();
}

TEST_F(MainWindowTest, TheIPhoneEntryShowsOnlyForAnAccountThatNeverUsedTheIPhone)
{
    const QString owner = ModelRig::user().id.toLower();
    struct Row {
        const char *name;
        // The entry appears when a list of devices is known and holds no iPhone, whatever the
        // letter case of the platform. A loaded list comes from the server, a cached one stands in
        // when the load fails, and an empty list counts as known. With neither, the entry stays
        // hidden.
        std::optional<QStringList> cached; ///< the account's list from an earlier launch
        std::optional<QStringList> devices; ///< what "/v1/devices" answers; none: it fails
        bool shown;
    } rows[] = {
        {"nothing known: the load fails and nothing was cached", std::nullopt, std::nullopt, false},
        {"an iPhone among the devices", std::nullopt, QStringList{QStringLiteral("macos"), QStringLiteral("iOS")}, false},
        {"only this computer", std::nullopt, QStringList{QStringLiteral("macos")}, true},
        {"no devices at all", std::nullopt, QStringList{}, true},
        {"the cached list while the load fails", QStringList{QStringLiteral("macos")}, std::nullopt, true},
        {"a cached iPhone while the load fails", QStringList{QStringLiteral("ios")}, std::nullopt, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The delegate refers to the model of the old rig, so it has to go before the rig is
        // replaced.
        delegate.reset();
        rig = std::make_unique<ModelRig>();
        rig->baseURL = QStringLiteral("http://127.0.0.1:9");
        // Written before the model is built, so that it is there from the model's start, like a
        // value kept from an earlier launch.
        if (row.cached)
            rig->settings.setValue(engagement::CompanionDevices::storageKey(owner), *row.cached);
        rig->buildSignedIn();
        // Set between building and opening: the fake API exists by now, and the window's first
        // request has not been made yet.
        rig->api->devicePlatforms = row.devices;
        open();
        // Both conditions are needed. Before the request is sent nothing is loading either, so
        // waiting for the loading to end would pass too early.
        ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig->api->deviceRequests.isEmpty() && !model().companionDevices().isLoading(); }));
        EXPECT_EQ(rig->api->deviceRequests.first(), QStringLiteral("http://127.0.0.1:9 token-1"));
        nextFrame();
        EXPECT_EQ(windowModel().iPhoneEntryShown(), row.shown);
        EXPECT_EQ(find(QStringLiteral("mac-sidebar-iphone")) != nullptr, row.shown);
    }

    // A refresh that finds the iPhone takes the entry away.
    rig->api->devicePlatforms = QStringList{QStringLiteral("ios")};
    model().companionDevices().refresh(owner, rig->baseURL, QStringLiteral("token-1"), true);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !windowModel().iPhoneEntryShown(); }));
    nextFrame();
    EXPECT_EQ(find(QStringLiteral("mac-sidebar-iphone")), nullptr);
}

TEST_F(MainWindowTest, TheIPhoneEntryOpensTheOfferWhoseCopyButtonCopiesTheLinkEachTime)
{
    rig->baseURL = QStringLiteral("http://127.0.0.1:9");
    rig->buildSignedIn();
    // Only a computer in the list, so the entry is offered. This has to be in place before open(),
    // which asks for the devices.
    rig->api->devicePlatforms = QStringList{QStringLiteral("macos")};
    open();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return windowModel().iPhoneEntryShown(); }));
    // Collects the actions of the offer's analytics events in order. Names and properties are kept
    // in two parallel lists, so the index that finds the event also finds its platform and place,
    // which are checked along the way.
    const auto offerEvents = [&] {
        QStringList actions;
        for (qsizetype i = 0; i < rig->analytics->events.size(); ++i)
            if (rig->analytics->events[i] == QStringLiteral("cross_device_offer")) {
                const QVariantMap &p = rig->analytics->eventProperties[i];
                EXPECT_EQ(p.value(QStringLiteral("platform")).toString(), QStringLiteral("macos"));
                EXPECT_EQ(p.value(QStringLiteral("place")).toString(), QStringLiteral("sidebar"));
                actions << p.value(QStringLiteral("action")).toString();
            }
        return actions;
    };
    // Collapsed: the symbol alone, 42 high; expanded: two lines, 54 high.
    for (const bool expanded : {false, true}) {
        features().setSidebarVisible(expanded);
        settle();
        QQuickItem *entry = find(QStringLiteral("mac-sidebar-iphone"));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->height(), expanded ? 54 : 42);
    }

    // Two rounds, because the button keeps a state: after copying it reads that the link is
    // copied, and a new presentation has to start with the first label again.
    for (int presentation = 0; presentation < 2; ++presentation) {
        SCOPED_TRACE(presentation);
        click(find(QStringLiteral("mac-sidebar-iphone")));
        ASSERT_TRUE(vesko::test::spinUntil([&] { return findAnywhere(QStringLiteral("iphoneOfferCopy")) != nullptr; }));
        EXPECT_TRUE(windowModel().iPhoneOfferPresented());
        QQuickItem *copy = findAnywhere(QStringLiteral("iphoneOfferCopy"));
        EXPECT_EQ(copy->property("text").toString(), QStringLiteral("Скопировать ссылку"));
        settle();
        click(copy);
        // The second click comes when the label already says that the link is copied. It must copy
        // again and be reported again, not be swallowed.
        click(copy);
        EXPECT_EQ(copy->property("text").toString(), QStringLiteral("Ссылка скопирована"));
        // The link alone, as plain text.
        const auto *clipboard = static_cast<FakeClipboard *>(model().services().clipboard.get());
        // One item with one format even after several copies: a copy replaces the clipboard's
        // contents, and no second representation, such as a title, goes with the link.
        ASSERT_EQ(clipboard->items().size(), 1);
        ASSERT_EQ(clipboard->items().first().formats.size(), 1);
        EXPECT_EQ(clipboard->items().first().formats.first().second, engagement::iPhonePageURL().toString().toUtf8());

        QTest::keyClick(&window(), Qt::Key_Escape);
        ASSERT_TRUE(vesko::test::spinUntil([&] { return !windowModel().iPhoneOfferPresented(); }));
        settle();
    }
    // Two presentations with two copies apiece make six events. Closing with Escape is not
    // reported.
    EXPECT_EQ(offerEvents(), QStringList({QStringLiteral("opened"), QStringLiteral("copied"), QStringLiteral("copied"),
                                          QStringLiteral("opened"), QStringLiteral("copied"), QStringLiteral("copied")}));
}

} // namespace

// Helpers for tests that walk the window's sheets. They are public because the table of cases
// stores pointers to them: the test body is a class derived from this one, and it could not form a
// pointer to a protected member through the base's name.
class MainWindowSheetsTest : public MainWindowTest {
public:
    /// The popup named `name` declared in any item of the window, delegates of views included
    /// (which no object owns).
    QObject *popupNamed(const QString &name)
    {
        // Walks the visual tree with a stack of its own. A popup is a QObject and not an item, so
        // it is looked for among each item's object children, while the walk goes on through the
        // visual children. That reaches delegates, which findChildren() on the window would miss.
        std::vector<QQuickItem *> items{window().contentItem()};
        while (!items.empty()) {
            QQuickItem *item = items.back();
            items.pop_back();
            for (QObject *o : item->children())
                if (o->inherits("QQuickPopup") && o->objectName() == name)
                    return o;
            for (QQuickItem *child : item->childItems())
                items.push_back(child);
        }
        return nullptr;
    }
    static QQuickItem *popupItem(QObject *popup)
    {
        // The content item sits inside the item that the popup puts on screen. Its parent is
        // therefore the root of the whole sheet, the background and padding included, and is what
        // the focus checks need. Null while there is no content.
        auto *content = popup->property("contentItem").value<QQuickItem *>();
        return content ? content->parentItem() : nullptr;
    }
    bool focusInside(QQuickItem *sheet)
    {
        QQuickItem *focused = window().activeFocusItem();
        // The sheet's own item counts as inside, since a popup may take the focus before one of
        // its controls does.
        return focused && (focused == sheet || sheet->isAncestorOf(focused));
    }
    void showMicrophonePicker()
    {
        const AudioInputInventory inventory{{AudioInputDevice::make(1, QStringLiteral("builtin"), QStringLiteral("Встроенный микрофон"), AudioTransport::builtIn)},
                                               AudioDeviceID(1)};
        // The factories are set at each opening and before the model is asked to show the sheet,
        // so that the devices are the one fixed microphone here too.
        windowModel().microphonePicker()->setFactories(
            [inventory] { return std::make_unique<TrayAudioInputs>(Clock::system(), [inventory] { return inventory; }); },
            [](std::function<void(float)>) { return std::make_unique<InstantProbe>(); });
        model().showMicrophonePicker();
    }
    // A wrapper on the fixture, so that the table can hold it as a member function without
    // arguments like the one above.
    void openIPhoneOffer() { windowModel().openIPhoneOffer(); }
};

namespace {

/// A sheet of the main window: the tab and settings section it lives on, its name, and what
/// the person does to open it (nothing: the sheet's own open()).
struct SheetCase {
    const char *name;
    Tab tab;
    // The settings section as UTF-8 text, or null for a sheet outside the settings; the section is
    // then left as it is.
    const char *section;
    // A pointer to one of the fixture's helpers, for sheets that a model presents. With null the
    // sheet is opened through its QML method open().
    void (MainWindowSheetsTest::*open)();
};

} // namespace

TEST_F(MainWindowSheetsTest, EverySheetTakesTheFocusKeepsTabInsideClosesOnEscapeAndGivesTheFocusBack)
{
    // Built here and not by open(), since the device list has to be set before the window makes
    // its request.
    rig->buildSignedIn();
    rig->api->devicePlatforms = QStringList{QStringLiteral("macos")};
    open();
    const SheetCase cases[] = {
        {"MicrophonePickerSheet", Tab::History, nullptr, &MainWindowSheetsTest::showMicrophonePicker},
        {"IPhoneOfferSheet", Tab::History, nullptr, &MainWindowSheetsTest::openIPhoneOffer},
        {"ReportProblemSheet", Tab::History, nullptr, nullptr},
        {"DeleteAccountSheet", Tab::Settings, "Аккаунт", nullptr},
        {"accountReportProblem", Tab::Settings, "Аккаунт", nullptr},
        {"helpArticle", Tab::Settings, "Справка", nullptr},
        {"ReportProblemSheet", Tab::Settings, "Справка", nullptr},
    };
    for (const SheetCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The section is set before the tab, so that the settings page comes up with the sheet's
        // section already chosen.
        if (c.section)
            features().setSettingsSection(QString::fromUtf8(c.section));
        model().setSelectedTab(c.tab);
        settle();
        QObject *popup = nullptr;
        // Looked up again for each case, after the page has settled: the sheets belong to their
        // pages, and one name occurs on the notes as well as in the settings' help.
        ASSERT_TRUE(vesko::test::spinUntil([&] { return (popup = popupNamed(QString::fromUtf8(c.name))) != nullptr; }));
        const auto openSheet = [&] {
            if (c.open)
                (this->*c.open)();
            else
                QMetaObject::invokeMethod(popup, "open");
            // `opened` turns true when the opening transition is over, later than `visible`. Keys
            // sent earlier could meet a sheet that has not taken the focus yet.
            return vesko::test::spinUntil([&] { return popup->property("opened").toBool(); });
        };
        // Remembered before the sheet opens, as this is the item that must have the focus again
        // once it is closed.
        QQuickItem *before = window().activeFocusItem();
        ASSERT_TRUE(openSheet());
        QQuickItem *sheet = popupItem(popup);
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(focusInside(sheet)) << "the focus stayed outside: " << (window().activeFocusItem() ? window().activeFocusItem()->metaObject()->className() : "none");

        // Tab walks the sheet's controls and never leaves it, forwards and back.
        std::set<QQuickItem *> reached;
        // Seven steps forwards and seven back. A sheet with fewer controls goes round at least
        // once, which is where a focus chain that is not closed would let the focus out into the
        // page.
        for (int i = 0; i < 14; ++i) {
            QTest::keyClick(&window(), Qt::Key_Tab, i < 7 ? Qt::NoModifier : Qt::ShiftModifier);
            QQuickItem *focused = window().activeFocusItem();
            EXPECT_TRUE(focusInside(sheet)) << "Tab " << i << " left the sheet for " << (focused ? focused->metaObject()->className() : "none");
            // The sheet's own item is not counted, so that the check below asks for a real control
            // and is not met by a focus that never moved.
            if (focused && focused != sheet)
                reached.insert(focused);
        }
        EXPECT_GE(reached.size(), 1u) << "Tab reached none of the sheet's controls";

        QTest::keyClick(&window(), Qt::Key_Escape);
        EXPECT_TRUE(vesko::test::spinUntil([&] { return !popup->property("visible").toBool(); })) << "Escape left the sheet open";
        settle();
        EXPECT_FALSE(focusInside(sheet));
        EXPECT_EQ(window().activeFocusItem(), before) << "the focus did not come back";

        // The sheet is opened afresh for each control that takes the focus, the control is given
        // it, and Escape closes the sheet from there: no control inside keeps the Escape.
        ASSERT_TRUE(openSheet());
        sheet = popupItem(popup);
        // Guarded pointers, because the sheet is closed and opened between the stops and may
        // destroy and rebuild the items of its lists meanwhile. A destroyed item then reads as
        // null and is skipped.
        std::vector<QPointer<QQuickItem>> stops;
        for (std::vector<QQuickItem *> items{sheet}; !items.empty();) {
            QQuickItem *item = items.back();
            items.pop_back();
            // The same conditions under which Tab would stop at an item: it accepts the focus by
            // Tab, is visible and is enabled. The sheet's root is left out.
            if (item != sheet && item->activeFocusOnTab() && item->isVisible() && item->isEnabled())
                stops.emplace_back(item);
            for (QQuickItem *child : item->childItems())
                items.push_back(child);
        }
        EXPECT_FALSE(stops.empty()) << "the sheet has no controls to walk";
        for (std::size_t i = 0; i < stops.size(); ++i) {
            // The first stop uses the sheet opened for the collecting. The later ones need a new
            // opening, since Escape closed it at the stop before.
            if (i > 0) {
                ASSERT_TRUE(openSheet());
            }
            QQuickItem *stop = stops[i];
            if (!stop || !stop->isVisible())
                continue;
            // Put together before the sheet is closed, so that the messages after the Escape can
            // still name the control by its class, its name and its parent's name.
            const std::string named = std::string(stop->metaObject()->className()) + ' ' + stop->objectName().toStdString() + " in "
                                      + (stop->parentItem() ? stop->parentItem()->objectName().toStdString() : std::string());
            // A control the sheet enables once its content has loaded (the microphones' list,
            // read afresh at each opening) takes the focus once it is enabled again.
            EXPECT_TRUE(vesko::test::spinUntil([&] { return !stop || stop->isEnabled(); })) << named << " stayed disabled";
            if (!stop)
                continue;
            stop->forceActiveFocus(Qt::TabFocusReason);
            settle();
            EXPECT_EQ(window().activeFocusItem(), stop) << named << " took no focus";
            QTest::keyClick(&window(), Qt::Key_Escape);
            EXPECT_TRUE(vesko::test::spinUntil([&] { return !popup->property("visible").toBool(); }))
                << "Escape left the sheet open with the focus on " << named;
            // A sheet that ignored Escape has already failed the check above. It is closed by
            // force here, so that the remaining controls are still tested from a closed sheet.
            if (popup->property("visible").toBool())
                QMetaObject::invokeMethod(popup, "close");
            ASSERT_TRUE(vesko::test::spinUntil([&] { return !popup->property("visible").toBool(); }));
            settle();
        }
    }
}

TEST_F(MainWindowTest, CtrlCommaShowsTheSettingsCtrlWClosesToTheTrayAndCtrlQQuitsAskingFirstWhileRecording)
{
    open();
    model().setSelectedTab(Tab::History);
    settle();
    QTest::keyClick(&window(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return model().selectedTab() == Tab::Settings; }));

    QTest::keyClick(&window(), Qt::Key_W, Qt::ControlModifier);
    // Closing may hide the window or destroy it, so both count as closed. The counter of exits
    // below tells this apart from quitting.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !delegate->mainWindow() || !delegate->mainWindow()->isVisible(); })) << "Ctrl+W left the window open";
    EXPECT_EQ(exits, 0) << "closing the window quit";

    delegate->showMainWindow();
    // The window must be exposed again before more keys are sent, as in open().
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate->mainWindow() && delegate->mainWindow()->isExposed(); }));
    settle();
    // While a dictation records the question comes first; "stay" keeps Vesko running.
    fakeFlow(model()).setRecording(true);
    QTest::keyClick(&window(), Qt::Key_Q, Qt::ControlModifier);
    // The question is recorded and answered within the key press, so nothing has to be awaited.
    // The default answer is to stay, which keeps the count of exits at 0.
    EXPECT_EQ(questions, std::vector<TerminationKind>{TerminationKind::Dictation});
    EXPECT_EQ(exits, 0);
    fakeFlow(model()).setRecording(false);
    // With the recording over, the same keys quit at once: the list of questions keeps its single
    // entry, and the exit is counted once.
    QTest::keyClick(&window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(questions.size(), 1u) << "asked with nothing to lose";
    EXPECT_EQ(exits, 1);
}
