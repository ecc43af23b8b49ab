// The conversation views on the test desktop: the summary check mark at 18 points, open and
// done, light and dark, and the audio-storage block's texts. Screenshots go to
// <build>/screenshots/conversations-*.png.
#include "coroutinetest.h"
#include "quicksettle.h"

#include <conversations/panel/globalhotkey.h>
#include <conversations/views/conversationaudioservice.h>
#include <conversations/views/conversationaudiostorage.h>
#include <conversations/views/conversationcheckmarks.h>
#include <conversations/views/conversationsettings.h>
#include <conversations/views/conversationviews.h>

#include <controls/theme.h>
#include <settings/settingsmodule.h>
#include <support/typedsettings.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace vesko;
using vesko::test::settleWindows;
using vesko::test::spinUntil;

namespace {

// The test run must set VESKO_BINARY_DIR, as the path is built straight from it. mkpath also
// succeeds for a folder that already exists, so each screenshot may call this anew.
QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Each test gets its own QML engine, with the conversation views registered before any component
// is compiled. The theme, the check mark moment and the key grabs are shared by the whole process,
// so tests that change the theme or the grabs put them back at their end.
class Views : public ::testing::Test {
protected:
    QQmlEngine engine;

    void SetUp() override { registerConversationViews(engine); }

    // Builds a window from QML text, waits until it is on screen and at rest, and hands it to the
    // caller, who owns it. The root of the text must be a Window, because the result of the cast
    // is used straight away.
    std::unique_ptr<QQuickWindow> show(const QByteArray &qml, QColor background)
    {
        QQmlComponent component(&engine);
        // The text is compiled from memory. The URL only names it in error messages and serves as
        // the base for relative paths.
        component.setData(qml, QUrl(QStringLiteral("qrc:/test.qml")));
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns a window.
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        QObject *object = component.create();
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        auto window = std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(object));
        window->setColor(background);
        window->show();
        // A window draws only once it is exposed, so waiting for that comes before waiting for its
        // frames to settle.
        EXPECT_TRUE(spinUntil([&] { return window->isExposed(); }));
        EXPECT_TRUE(settleWindows()) << "the window never settled";
        return window;
    }
};

// C++ finds the marks by objectName, as QML ids cannot be seen from there. The three cover a mark
// to be ticked, one that is done from the start, and one with reduced motion.
const QByteArray kCheckmarks = R"(
import QtQuick
import Vesko.Conversations
Window {
    width: 96; height: 40
    property alias open: open
    property alias done: done
    property alias still: still
    Row {
        anchors.centerIn: parent
        spacing: 12
        ConversationCheckmark { id: open; objectName: "open"; done: false; size: 18; tint: "#2f7d4a"; ring: Qt.rgba(0.5, 0.5, 0.5, 0.5) }
        ConversationCheckmark { id: done; objectName: "done"; done: true; size: 18; tint: "#2f7d4a"; ring: Qt.rgba(0.5, 0.5, 0.5, 0.5) }
        ConversationCheckmark { id: still; objectName: "still"; done: false; size: 18; reduceMotion: true }
    }
}
)";

} // namespace

TEST_F(Views, TheCheckMarkShowsItsTwoLooksAndPopsOnlyWhenTurnedDone)
{
    // The moment is kept in one object for the whole process. The check against distantPast()
    // therefore holds only while nothing earlier in the same run has ticked a mark.
    ConversationCheckmarks &marks = ConversationCheckmarks::shared();
    const QDateTime before = marks.lastCheckedAt();
    EXPECT_EQ(before, ConversationCheckmarks::distantPast());
    for (const auto &[name, background] : {std::pair{"light", QColor(Qt::white)}, std::pair{"dark", QColor(30, 30, 32)}}) {
        auto window = show(kCheckmarks, background);
        window->grabWindow().save(screenshotDir() + QStringLiteral("/conversations-checkmark-") + QLatin1String(name) + QStringLiteral(".png"));
        QObject *done = window->findChild<QObject *>(QStringLiteral("done"));
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->property("pops").toInt(), 0) << "shown done: no pop";
        EXPECT_DOUBLE_EQ(window->findChild<QQuickItem *>(QStringLiteral("open"))->width(), 18);
    }
    EXPECT_EQ(marks.lastCheckedAt(), before) << "a mark first shown done leaves the moment alone";

    // A fresh window, so the pop counters start from 0 again.
    auto window = show(kCheckmarks, Qt::white);
    QObject *open = window->findChild<QObject *>(QStringLiteral("open"));
    QObject *still = window->findChild<QObject *>(QStringLiteral("still"));
    // Three turns on and off and a last one on give 4 pops. No event loop runs in between, so the
    // count has to come from the property change itself and not from drawn frames.
    for (int i = 0; i < 3; ++i) {
        open->setProperty("done", true);
        open->setProperty("done", false);
    }
    open->setProperty("done", true);
    EXPECT_EQ(open->property("pops").toInt(), 4) << "every turn to done pops, however quick";
    EXPECT_GT(marks.lastCheckedAt(), before);
    // The pop, the disc's spring and the check's stroke all come to rest; a loaded or sanitized
    // run draws fewer frames of them.
    QQuickItem *disc = open->findChild<QQuickItem *>(QStringLiteral("disc"));
    QQuickItem *check = open->findChild<QQuickItem *>(QStringLiteral("check"));
    // The disc's scale is allowed 1e-6 because a spring closes in on its target, while the other
    // values must land exactly. The pop is read from the disc's parent item, which scales
    // separately from the disc.
    EXPECT_TRUE(spinUntil([&] {
        return std::abs(disc->scale() - 1.0) <= 1e-6 && disc->opacity() == 1 && disc->parentItem()->scale() == 1 && check->property("progress").toReal() == 1;
    })) << "the done look after the spring: scale "
        << disc->scale() << ", pop " << disc->parentItem()->scale() << ", check " << check->property("progress").toReal();
    window->grabWindow().save(screenshotDir() + QStringLiteral("/conversations-checkmark-ticked.png"));
    // Read only after the wait above; while the mark is still animating the ring may be partly
    // visible.
    EXPECT_DOUBLE_EQ(open->findChild<QQuickItem *>(QStringLiteral("ring"))->opacity(), 0.0);

    const QDateTime stamped = marks.lastCheckedAt();
    // The next moment must be a later one for the check below to tell it apart.
    ASSERT_TRUE(spinUntil([&] { return QDateTime::currentDateTimeUtc() > stamped; })) << "the clock never moved past the mark";
    // Nothing spins the event loop between this line and the three checks, so whatever they read
    // must have taken effect within the property change.
    still->setProperty("done", true);
    EXPECT_EQ(still->property("pops").toInt(), 0) << "reduced motion: no pop";
    EXPECT_GT(marks.lastCheckedAt(), stamped) << "but the moment is still set";
    EXPECT_DOUBLE_EQ(still->findChild<QQuickItem *>(QStringLiteral("disc"))->scale(), 1.0) << "reduced motion: the look changes at once";
}

namespace {

// A service with a single recording, retention switched off and actions that finish at once
// without doing anything. The storage block then has one known state to show.
class StillConversations : public ConversationAudioService {
public:
    std::optional<QString> ownerID() const override { return QStringLiteral("o"); }
    bool ownsAudio() const override { return false; }
    bool isPreparingAssets() const override { return false; }
    std::optional<QString> audioRetentionKey() const override { return QStringLiteral("k"); }
    bool isAudioRetentionEnabled() const override { return false; }
    QCoro::Task<ConversationAudioInventory> audioInventory() override
    {
        ConversationAudioInventory inventory;
        // 1572864 bytes are 1.5 × 1048576, which the summary shows as 1.5 МБ, with one item as the
        // count.
        inventory.items = {{QStringLiteral("a"), {}, 1572864, QDateTime::currentDateTimeUtc()}};
        co_return inventory;
    }
    QCoro::Task<> applyAudioRetention() override { co_return; }
    QCoro::Task<> deleteAllAudio(QSet<QString>) override { co_return; }
    QCoro::Task<> enableAudioRetention() override { co_return; }
    void disableAudioRetention() override {}
};

} // namespace

TEST_F(Views, TheAudioStorageBlockShowsTheModelsTexts)
{
    StillConversations conversations;
    // Declared after the service it points to and before the window object, so destruction runs
    // window, model, service and none outlives what it uses.
    ConversationAudioStorage storage(&conversations);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Vesko.Controls
import Vesko.Conversations
Window {
    width: 560; height: 300
    color: Theme.workspaceBackground
    property ConversationAudioStorage model
    ConversationAudioStorageView { objectName: "block"; width: 520; x: 20; y: 16; storage: model; retention: 14 }
}
)",
                      QUrl(QStringLiteral("qrc:/block.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // The model is passed as an initial property, so it is in place before the bindings first run
    // and the view never sees a null storage.
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&storage)}}));
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    window->show();
    // The inventory comes from a coroutine, so the text is waited for. The row's own text is
    // compared only after the model has it.
    ASSERT_TRUE(spinUntil([&] { return storage.summary() == QStringLiteral("Записей: 1 · 1.5 МБ"); }));
    // The 14 is written only in the QML above; nothing in C++ sets it, so it can reach the model
    // only through the view.
    EXPECT_EQ(storage.retentionDays(), 14) << "the block hands the settings' period to its model";
    QObject *summary = window->findChild<QObject *>(QStringLiteral("audioSummary"));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->property("detail").toString(), QStringLiteral("Записей: 1 · 1.5 МБ"));
    EXPECT_TRUE(window->findChild<QObject *>(QStringLiteral("deleteAudio"))->property("enabled").toBool());
    // The block is one settings group of the kit's rows: its title once, over the card, in both schemes.
    EXPECT_EQ(window->findChild<QObject *>(QStringLiteral("block"))->property("title").toString(), QStringLiteral("Срок хранения аудио"));
    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        // The same window is switched between looks, so this also exercises a theme change while
        // the block is on screen. Settling comes before the grab, or the picture could show a
        // half-changed frame.
        controls::Theme::instance().setAppearance(look);
        EXPECT_TRUE(settleWindows()) << "the block never settled in the " << look.toStdString() << " look";
        window->grabWindow().save(screenshotDir() + QStringLiteral("/conversations-audio-storage-") + look + QStringLiteral(".png"));
    }
    // The theme is one instance for the process. Without this call later tests would keep the dark
    // look from the loop's last round.
    controls::Theme::instance().setAppearance(QString());
}

// The recording keys' row says where they work: a Wayland session without the shortcuts
// portal grabs them for X windows only.
TEST_F(Views, TheRecordingKeysSayWhereTheyWork)
{
    // Stands in for the system's key grabs, and each grab succeeds. Only the two flags differ
    // between rows, as they decide which text the page shows.
    struct Grabs : GlobalHotKeyGrabs {
        bool available = true;
        bool everyWindow = true;
        bool grab(std::uint16_t, std::uint32_t) override { return true; }
        void ungrab(std::uint32_t) override {}
        bool isAvailable() const override { return available; }
        bool reachesEveryWindow() const override { return everyWindow; }
    };
    settings::registerQmlModule(engine);
    TypedSettings defaults;
    ConversationSettings section(defaults, [] { return std::optional<QString>(QStringLiteral("o")); }, nullptr);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Vesko.Conversations
Item {
    property ConversationSettings model
    ConversationSettingsPage { width: 680; settings: model }
}
)",
                      QUrl(QStringLiteral("qrc:/conversation-keys.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // The second row can be grabbed but does not reach every window, so it has a text of its own.
    // The third is unavailable altogether and must give the general notice.
    const struct {
        bool available;
        bool everyWindow;
        QString said;
    } rows[] = {
        {true, true, QStringLiteral("Работает из любого приложения")},
        {true, false, QStringLiteral("В этом сеансе Wayland — только в окнах приложений X11")},
        {false, false, GlobalHotKey::unavailableNotice()},
    };
    for (const auto &row : rows) {
        auto grabs = std::make_unique<Grabs>();
        grabs->available = row.available;
        grabs->everyWindow = row.everyWindow;
        // Installed before the page is created, so the page already finds this row's answers. The
        // flags are set first because the move leaves grabs empty.
        GlobalHotKey::setGrabsForTesting(std::move(grabs));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&section)}}));
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();
        // Searched from the root object: this page is a bare Item that is never shown in a window,
        // since only its text is read.
        QObject *keys = object->findChild<QObject *>(QStringLiteral("recordingKeys"));
        ASSERT_NE(keys, nullptr);
        EXPECT_EQ(keys->property("detail").toString(), row.said);
    }
    // Removes the last fake, which would otherwise stay installed for the tests that follow.
    GlobalHotKey::setGrabsForTesting(nullptr);
}

TEST_F(Views, TheConversationSettingsSectionFollowsThePermission)
{
    using Status = ConversationPermissions::Status;
    settings::registerQmlModule(engine);
    TypedSettings defaults;
    Status status = Status::granted;
    // The first callback reads status by reference, so the loop can change the system's answer
    // under a living section. The other two do nothing, so the test can open no system prompt or
    // settings window.
    ConversationPermissions::System system{[&] { return status; }, [](std::function<void(bool)>) {}, [] {}};
    ConversationSettings section(defaults, [] { return std::optional<QString>(QStringLiteral("o")); }, system, nullptr);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Vesko.Controls
import Vesko.Conversations
Window {
    width: 720; height: 640
    color: Theme.workspaceBackground
    property ConversationSettings model
    Flickable {
        anchors.fill: parent
        contentHeight: page.implicitHeight + 48
        ConversationSettingsPage { id: page; x: 24; y: 24; width: parent.width - 48; settings: model }
    }
}
)",
                      QUrl(QStringLiteral("qrc:/conversation-settings.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // One section serves all three rounds. The last round goes from granted to unknown, so a value
    // remembered from the earlier pages would be caught.
    for (const auto &[name, look, permission] : {std::tuple{"light", QString(), Status::granted}, std::tuple{"dark", QStringLiteral("dark"), Status::granted},
                                                 std::tuple{"asked", QString(), Status::unknown}}) {
        controls::Theme::instance().setAppearance(look);
        // Changed before the window is shown, because the page reads the permission when it comes
        // on screen.
        status = permission;
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&section)}}));
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        window->show();
        ASSERT_TRUE(spinUntil([&] { return window->isExposed(); }));
        const Status wanted = permission; // a structured binding is no lambda capture for clang 14
        EXPECT_TRUE(spinUntil([&] { return section.permissions()->callAudio() == wanted; })) << "the permission is read when the page comes on screen";
        EXPECT_TRUE(settleWindows()) << "the page never settled";
        EXPECT_EQ(section.permissions()->callAudio(), permission) << "read when the page comes on screen";
        QObject *row = window->findChild<QObject *>(QStringLiteral("callAudio"));
        ASSERT_NE(row, nullptr);
        // Compared with the section's own text, so this checks that the row follows the model and
        // leaves the wording free to change.
        EXPECT_EQ(row->property("detail").toString(), section.permissions()->callAudioSettingsDetail());
        window->grabWindow().save(screenshotDir() + QStringLiteral("/conversations-settings-") + QLatin1String(name) + QStringLiteral(".png"));
    }
    controls::Theme::instance().setAppearance(QString());
}
