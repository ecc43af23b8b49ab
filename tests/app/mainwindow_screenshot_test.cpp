// Under the test desktop: the main window expanded and collapsed, light and dark, with a saved
// recording waiting, saved to <build>/screenshots/main-window-<sidebar>-<scheme>.png for a look;
// and the notes and the trash pages over a real history, with the search, the selection and the
// sidebar's count wired to the application.
#include "appdelegate.h"
#include "apptestsupport.h"
#include "notestesthelpers.h"
#include "window/mainwindowmodel.h"
#include "window/sidebarretries.h"
#include "window/microphonepickersheet.h"
#include "menubaraudioinputs.h"

#include "coroutinetest.h"
#include "testenvironment.h"

#include <controls/theme.h>

#include <QDir>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QGuiApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;

namespace {

/// The delegate opens the main window only: no tray, and quitting ends nothing.
AppDelegate::Options windowOnly()
{
    AppDelegate::Options options;
    options.createTray = false;
    options.exitApplication = [] {};
    return options;
}

/// A check that starts at once and hears a steady voice.
class ListeningProbe : public MicrophoneProbeCapture {
public:
    explicit ListeningProbe(std::function<void(float)> ingest)
        : m_ingest(std::move(ingest))
    {
    }
    QCoro::Task<> start(QUuid) override
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_ingest(0.35f); });
        m_timer.start();
        co_return;
    }
    void stop(QUuid) override { m_timer.stop(); }
    void setPreferredInputDevice(std::optional<QString>) override {}

private:
    std::function<void(float)> m_ingest;
    QTimer m_timer;
};

TEST(MainWindowScreenshots, ExpandedAndCollapsedInBothSchemes)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    vesko::test::TestEnvironment env;
    ModelRig rig;
    rig.buildSignedIn();
    AppDelegate delegate(*rig.model, windowOnly());
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isExposed(); }));
    rig.model->setPendingRetries(3, false);
    rig.model->features().setErrorText(QStringLiteral("Не удалось перевести текст. Повтори попытку."));

    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    for (const QString scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        rig.model->features().setAppearance(scheme);
        for (const bool expanded : {true, false}) {
            rig.model->features().setSidebarVisible(expanded);
            rig.model->setSelectedTab(expanded ? MacAppModel::SidebarTab::History : MacAppModel::SidebarTab::Dictionary);
            vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(700));
            const QImage shot = delegate.mainWindow()->grabWindow();
            ASSERT_FALSE(shot.isNull());
            EXPECT_EQ(shot.pixelColor(shot.width() - 40, 120).name(), controls::Theme::instance().workspaceBackground().name()) << scheme.toStdString();
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/main-window-%1-%2.png").arg(expanded ? "expanded" : "collapsed", scheme)));
        }
    }

    // Each tab's page in the light scheme, reached by the model as a click would.
    rig.model->features().setAppearance(QStringLiteral("light"));
    rig.model->features().setSidebarVisible(true);
    rig.model->features().setErrorText(std::nullopt);
    using Tab = MacAppModel::SidebarTab;
    const std::pair<Tab, const char *> tabs[] = {{Tab::History, "notes"},        {Tab::Conversations, "conversations"},
                                                 {Tab::Dictionary, "dictionary"}, {Tab::Dashboard, "statistics"},
                                                 {Tab::Settings, "settings"},     {Tab::Trash, "trash"}};
    for (const auto &[tab, name] : tabs) {
        rig.model->setSelectedTab(tab);
        vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(400));
        const QImage shot = delegate.mainWindow()->grabWindow();
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/main-window-tab-%1.png").arg(QLatin1String(name))));
    }

    // The pending recordings popover with three drafts, in both schemes.
    rig.model->setSelectedTab(MacAppModel::SidebarTab::History);
    for (int i = 0; i < 3; ++i) {
        flow::RetryDraft d;
        d.requestID = QStringLiteral("draft-%1").arg(i);
        d.createdAt = QDateTime(QDate(2026, 12, 16), QTime(9 + i, 5), QTimeZone::systemTimeZone());
        d.durationMs = 7000 + i * 371000;
        QJsonObject stored{{QStringLiteral("requestID"), d.requestID}, {QStringLiteral("durationMs"), d.durationMs}};
        if (i == 1)
            stored.insert(QStringLiteral("recognizedTranscript"),
                          QJsonObject{{QStringLiteral("cleanText"), QStringLiteral("Позвонить в банк до пятницы")}, {QStringLiteral("rawText"), QString()}});
        d.stored = QJsonDocument(stored).toJson(QJsonDocument::Compact);
        rig.flow->drafts.push_back(d);
    }
    for (const QString scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        rig.model->features().setAppearance(scheme);
        MacSidebarRetries &retries = *delegate.mainWindowModel().retries();
        retries.click();
        ASSERT_TRUE(vesko::test::spinUntil([&] { return retries.shown(); }));
        vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_TRUE(delegate.mainWindow()->grabWindow().save(dir + QStringLiteral("/main-window-retries-%1.png").arg(scheme)));
        retries.click();
    }

    // The microphone picker with a Bluetooth headset and a USB microphone, the check listening;
    // dark while a dictation records (the list locked, the busy notice under the status).
    MacMicrophonePickerSheet &sheet = *delegate.mainWindowModel().microphonePicker();
    const MacAudioInputInventory inventory{
        {AudioInputDevice::make(1, QStringLiteral("builtin"), QStringLiteral("Встроенный микрофон"), AudioTransport::builtIn),
         AudioInputDevice::make(2, QStringLiteral("bt"), QStringLiteral("AirPods Pro"), AudioTransport::bluetooth),
         AudioInputDevice::make(3, QStringLiteral("usb"), QStringLiteral("Blue Yeti"), AudioTransport::usb)},
        AudioDeviceID(1)};
    sheet.setFactories([inventory] { return std::make_unique<MenuBarAudioInputs>(Clock::system(), [inventory] { return inventory; }); },
                       [](std::function<void(float)> ingest) { return std::make_unique<ListeningProbe>(std::move(ingest)); });
    for (const QString scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        rig.model->features().setAppearance(scheme);
        rig.model->showMicrophonePicker();
        ASSERT_TRUE(rig.model->isMicrophonePickerPresented()) << scheme.toStdString();
        ASSERT_TRUE(vesko::test::spinUntil([&] { return sheet.choices()->rowCount() == 3; }, std::chrono::seconds(15))) << scheme.toStdString();
        if (scheme == QStringLiteral("dark"))
            rig.model->setRecording(true);
        vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(700));
        EXPECT_TRUE(delegate.mainWindow()->grabWindow().save(dir + QStringLiteral("/main-window-microphone-%1.png").arg(scheme)));
        rig.model->setRecording(false);
        sheet.dismiss();
        vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    }
    rig.model->features().setAppearance(QStringLiteral("system"));
}

class MainWindowNotes : public vesko::test::NotesFixture {};

TEST_F(MainWindowNotes, TheNotesAndTheTrashPagesInBothSchemesFollowTheApplication)
{
    using vesko::test::await;
    using vesko::test::uuidN;
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The store's clock reads the real time, so the notes fall under today and yesterday and
    // the trashed one has its whole month left.
    clock.shiftWall(std::chrono::milliseconds(clock.wallNow().msecsTo(QDateTime::currentDateTimeUtc())));
    const std::pair<QString, QString> rows[] = {
        {uuidN(1), QStringLiteral("Купить хлеб, молоко и яйца по дороге домой.")},
        {uuidN(2), QStringLiteral("Напомнить Ивану про отчёт к пятнице: цифры за третий квартал и прогноз на следующий.")},
        {uuidN(3), QStringLiteral("Идея для статьи: как диктовка меняет привычку писать длинные письма.")},
        {uuidN(4), QStringLiteral("Черновик письма арендодателю, который больше не нужен.")},
    };
    std::vector<SharedTranscriptSnapshot> page;
    qint64 ago = 600;
    for (const auto &[id, text] : rows) {
        await(recordLocal(id, clock.wallNow().addSecs(-ago).toString(Qt::ISODateWithMs), false, text));
        page.push_back(*await(manager->transcriptDB()->transcript(id)));
        ago += 9 * 3600;
    }
    std::sort(page.begin(), page.end(), notes::noteComesBefore);
    manager->publishHistoryPage(page);
    manager->setHasMoreTranscripts(false);
    await(manager->archiveTranscript(uuidN(4)));
    drain();

    ModelRig rig;
    rig.configure = [&](MacAppModel::Services &s) {
        rig.holdHostedSession(s);
        static_cast<FakeTranscriptManager *>(s.transcripts.get())->manager = manager.get();
    };
    rig.buildSignedIn();
    AppDelegate delegate(*rig.model, windowOnly());
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isExposed(); }));
    MainWindowModel &window = delegate.mainWindowModel();
    notes::NotesWorkspaceModel *workspace = window.notesWorkspace();
    ASSERT_TRUE(workspace && window.trash() && window.trashCount());
    rig.model->features().setSidebarVisible(true);
    rig.model->setSelectedTab(MacAppModel::SidebarTab::History);

    // The newest note is selected, and the selection is the feature state's too.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return workspace->visibleNotes().size() == 3; }));
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(1));
    EXPECT_EQ(rig.model->features().selectedNoteID, uuidN(1));
    workspace->selectNote(uuidN(2));
    EXPECT_EQ(rig.model->features().selectedNoteID, uuidN(2));
    // The window's search text is the workspace's query.
    rig.model->setSearchQuery(QStringLiteral("хлеб"));
    EXPECT_EQ(workspace->searchQuery(), QStringLiteral("хлеб"));
    rig.model->setSearchQuery(QString());
    EXPECT_EQ(workspace->searchQuery(), QString());
    // The sidebar counts the trashed note.
    EXPECT_EQ(window.trashCount()->text(), QStringLiteral("1"));

    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    using Tab = MacAppModel::SidebarTab;
    for (const QString scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        rig.model->features().setAppearance(scheme);
        for (const auto &[tab, name] : {std::pair{Tab::History, "notes"}, std::pair{Tab::Trash, "trash"}}) {
            rig.model->setSelectedTab(tab);
            vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(700));
            const QImage shot = delegate.mainWindow()->grabWindow();
            ASSERT_FALSE(shot.isNull());
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/main-window-%1-%2.png").arg(QLatin1String(name), scheme)));
        }
    }
    EXPECT_EQ(window.trash()->total(), 1);
    rig.model->features().setAppearance(QStringLiteral("system"));
}

} // namespace
