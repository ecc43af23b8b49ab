// The views of a running conversation on the test desktop, over scripted facts: the floating
// card, the capsule's contents and the live view, light and dark. Screenshots go to
// <build>/screenshots/conversations-recording-*.png.
#include "coroutinetest.h"
#include "quicksettle.h"
#include "recordingfakes.h"

#include <conversations/views/conversationviews.h>
#include <conversations/views/recordingstatus.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace vesko;
using vesko::test::spinUntil;
using vesko::test::windowsSettled;
using Problem = CallDetector::Problem;
using vesko::test::ScriptedSource;

namespace {

// Returns the full path for a picture and creates the folder first, because saving an image does
// not create missing folders. VESKO_BINARY_DIR must be set, since the path starts from it.
QString screenshot(const QString &name)
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/conversations-recording-") + name + QStringLiteral(".png");
}

/// Whether the rows of a transcript have come in or gone (a row rises and fades in, one that
/// goes fades out) and the live view's banner has faded in or out.
bool recordingRowsAtRest(QQuickItem *item)
{
    const qreal opacity = item->opacity();
    QQuickItem *parent = item->parentItem();
    // A row's parent is the list's content item, and the list is the parent of that, hence the two
    // steps up. The class is matched by name because QQuickListView is not part of Qt's public
    // headers.
    const bool row = parent && parent->parentItem() && parent->parentItem()->inherits("QQuickListView");
    // Only an opacity of exactly 0 or 1 counts as rest; anything between is a fade under way.
    // Other items may stay half transparent for good, so they are not tested.
    if ((row || item->objectName() == QLatin1String("banner")) && opacity != 0 && opacity != 1)
        return false;
    // The walk covers the whole tree and stops at the first item still fading.
    for (QQuickItem *child : item->childItems())
        if (!recordingRowsAtRest(child))
            return false;
    return true;
}

// A recording 12:34 long with three turns at 3, 23 and 43 seconds, spoken in turn by speakers 0, 1
// and 0, and one mark at 40. It has no problem and no planned finish, so a test adds those itself.
RecordingFacts recordingWithDialogue()
{
    RecordingFacts f;
    f.recording = true;
    f.elapsed = 754;
    f.hearsCall = true;
    ConversationRecord record(QStringLiteral("owner"), QStringLiteral("Созвон с командой дизайна"));
    const QStringList texts = {QStringLiteral("Добрый день, давайте начнём с макетов главного окна."),
                               QStringLiteral("Да, я посмотрела вчера. Список разговоров стал заметно чище."),
                               QStringLiteral("Тогда обсудим панель записи: она должна быть внизу справа и не мешать.")};
    for (int i = 0; i < texts.size(); ++i) {
        ConversationTurn turn;
        turn.id = i;
        turn.start = 20.0 * i + 3;
        turn.speakers = {i % 2};
        turn.text = texts[i];
        record.turns.append(turn);
    }
    record.marks = {40};
    f.running = record;
    return f;
}

// Shows one view at a time in a real window, over a status fed by the scripted source. A test sets
// the facts, calls show(), and after later changes waits for the view before it checks or grabs
// it.
class RecordingViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test's body, so status is never used while it is still
        // null.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        // The types must be registered with this engine before show() loads a view that uses them.
        registerConversationViews(engine);
        status = std::make_unique<ConversationRecordingStatus>(source);
    }

    // Each call replaces the window, and the previous view is destroyed with it, so item pointers
    // from an earlier call must not be used again. Returns null when the view cannot be loaded,
    // after recording the failure; callers assert on that.
    QQuickItem *show(const QUrl &view, QSize size, QColor background)
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        window->setColor(background);
        QQmlComponent component(&engine, view);
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        if (!component.isReady())
            return nullptr;
        // The status is passed at creation, so the view's bindings find it from the start.
        QObject *object = component.createWithInitialProperties({{QStringLiteral("status"), QVariant::fromValue(status.get())}});
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        auto *item = qobject_cast<QQuickItem *>(object);
        if (!item)
            return nullptr;
        // The two parents do different jobs: the first makes the window own the item and delete
        // it, the second places it in the scene so that it is drawn.
        item->setParent(window.get());
        item->setParentItem(window->contentItem());
        // The capsule picks its own width from its content and keeps it, unless that width is 0.
        // The other views are stretched over the whole window.
        if (item->width() == 0 || view != ConversationRecordingStatus::capsuleView())
            item->setSize(size);
        window->show();
        EXPECT_TRUE(spinUntil([&] { return window->isExposed(); }));
        // The window system may apply the size later than the window appears, and a picture
        // grabbed before that would have the wrong dimensions.
        EXPECT_TRUE(spinUntil([&] { return window->size() == size; })) << "the window never took its size";
        settleView();
        return item;
    }
    /// Waits until the window is polished and the rows and the banner are at rest.
    void settleView()
    {
        QCoreApplication::processEvents();
        // A row that has faded out is deleted later, which nested event processing never does.
        EXPECT_TRUE(spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Both conditions are checked again on each pass, because removing a faded row can
            // itself cause more layout work.
            return windowsSettled() && recordingRowsAtRest(window->contentItem());
        })) << "the view never settled: a row or the banner kept moving";
    }
    /// Whether the item named `name` is there and on screen.
    bool visible(const char *name) const
    {
        // Reports a missing item as plain false without failing the test, so it can be polled
        // while the view is still being built or updated.
        auto *item = window->findChild<QQuickItem *>(QLatin1String(name));
        return item && item->isVisible();
    }
    /// Whether the item named `name` is on screen; false when there is none.
    bool shows(const char *name) const
    {
        auto *item = window->findChild<QQuickItem *>(QLatin1String(name));
        // A missing item fails the test here. Otherwise a check that something is hidden would
        // pass after the item had been renamed.
        EXPECT_NE(item, nullptr) << name;
        return item && item->isVisible();
    }
    // Sets the theme by creating a small object whose completion handler assigns Theme.appearance.
    // The object can be deleted at once, because the value lives in Theme. The word is pasted into
    // the source between quotes, so it must be a plain one such as light.
    void setAppearance(const char *appearance)
    {
        QQmlComponent theme(&engine);
        theme.setData(QByteArray("import QtQuick\nimport Vesko.Controls\nQtObject { Component.onCompleted: Theme.appearance = \"") + appearance
                          + "\" }",
                      QUrl(QStringLiteral("qrc:/appearance.qml")));
        delete theme.create();
    }

    // Members are destroyed in reverse order: the window with its view goes first, then the status
    // the view reads, then the source and the engine. Moving them would let a view outlive what it
    // depends on.
    QQmlEngine engine;
    ScriptedSource source;
    std::unique_ptr<ConversationRecordingStatus> status;
    std::unique_ptr<QQuickWindow> window;
};

} // namespace

TEST_F(RecordingViews, TheFloatingCardShowsTheDialogueAndTheWarningOrTheCountdownNeverBoth)
{
    RecordingFacts f = recordingWithDialogue();
    source.set(f);
    QQuickItem *card = show(QUrl(QStringLiteral("qrc:/Vesko/Conversations/ConversationFloating.qml")), {340, 600}, Qt::transparent);
    ASSERT_NE(card, nullptr);
    // Both rows exist from the start and are only hidden, which shows() confirms by failing for a
    // missing item.
    EXPECT_FALSE(shows("problemRow"));
    EXPECT_FALSE(shows("countdownRow"));
    window->grabWindow().save(screenshot(QStringLiteral("panel")));

    f.problem = Problem::noCallSound;
    source.set(f);
    // The view may react to new facts a little later, so the test waits for the row instead of
    // checking it at once.
    EXPECT_TRUE(spinUntil([&] { return visible("problemRow"); })) << "the warning never showed";
    EXPECT_TRUE(shows("problemRow"));
    // The problem stays set while the countdown is added, so the warning row has to give way
    // although its cause remains.
    f.endsIn = 8;
    f.endReason = QStringLiteral("Звонок закончился");
    source.set(f);
    EXPECT_TRUE(spinUntil([&] { return visible("countdownRow"); })) << "the countdown never showed";
    EXPECT_FALSE(shows("problemRow")) << "the countdown takes the warning's place";
    EXPECT_TRUE(shows("countdownRow"));
    settleView();
    window->grabWindow().save(screenshot(QStringLiteral("panel-ending")));

    // No running record: the placeholder only.
    f = {};
    // Recording is on but there is no record yet, the one state in this test that brings up the
    // placeholder.
    f.recording = true;
    source.set(f);
    EXPECT_TRUE(spinUntil([&] { return visible("placeholder"); })) << "the placeholder never showed";
    settleView();
    EXPECT_TRUE(shows("placeholder"));
    window->grabWindow().save(screenshot(QStringLiteral("panel-empty")));
}

// Draws one picture for each kind of content and checks only the outer size; the choice between
// contents does not depend on drawing.
TEST_F(RecordingViews, TheCapsuleDrawsEachOfItsContents)
{
    struct Case {
        const char *name;
        RecordingFacts facts;
    };
    DetectedCall call;
    call.name = QStringLiteral("Telegram");
    call.known = true;
    // Without compact a recording belongs to the panel and the capsule would be empty. The ending
    // and problem cases start from this same folded recording.
    RecordingFacts compact = recordingWithDialogue();
    compact.compact = true;
    RecordingFacts ending = compact;
    ending.endsIn = 6;
    ending.endReason = QStringLiteral("Звонок закончился");
    RecordingFacts problem = compact;
    problem.problem = Problem::noCallSound;
    RecordingFacts offer;
    offer.offer = call;
    RecordingFacts preparing;
    preparing.preparingFor = 2;
    RecordingFacts discarded;
    discarded.discarded = QStringLiteral("Разговор не сохранён: в записи не нашлось речи");
    RecordingFacts off;
    off.offersTurnedOff = true;
    const Case cases[] = {{"compact", compact}, {"ending", ending}, {"problem", problem}, {"offer", offer},
                          {"preparing", preparing}, {"discarded", discarded}, {"offers-off", off}};
    for (const Case &c : cases) {
        // The facts are set before the view is created, so each capsule is built with its content
        // in place and its first width already fits it.
        source.set(c.facts);
        QQuickItem *capsule = show(ConversationRecordingStatus::capsuleView(), {560, 60}, QColor(200, 200, 200));
        ASSERT_NE(capsule, nullptr) << c.name;
        // The height is fixed whatever the content. The width may vary, but has to stay within the
        // window's 560 so that nothing is cut off in the picture.
        EXPECT_DOUBLE_EQ(capsule->height(), 44) << c.name;
        EXPECT_GT(capsule->width(), 100) << c.name;
        EXPECT_LE(capsule->width(), 560) << c.name;
        window->grabWindow().save(screenshot(QStringLiteral("capsule-") + QLatin1String(c.name)));
    }
}

TEST_F(RecordingViews, TheLiveViewInLightAndDark)
{
    for (const char *appearance : {"light", "dark"}) {
        // The theme changes before the view is created, so no switch of colours is under way when
        // the picture is taken.
        setAppearance(appearance);
        RecordingFacts f = recordingWithDialogue();
        f.problem = Problem::noMicSound;
        source.set(f);
        // The colour behind the view is set by hand to go with the theme, as the window does not
        // take it from there.
        const QColor background = QLatin1String(appearance) == QLatin1String("dark") ? QColor(30, 32, 30) : QColor(250, 249, 247);
        QQuickItem *live = show(QUrl(QStringLiteral("qrc:/Vesko/Conversations/ConversationLive.qml")), {860, 620}, background);
        ASSERT_NE(live, nullptr);
        EXPECT_TRUE(shows("banner"));
        window->grabWindow().save(screenshot(QStringLiteral("live-") + QLatin1String(appearance)));
        // Only the turns are cleared and the record stays, so this is a recording in which nothing
        // has been said yet.
        f.running->turns.clear();
        f.problem.reset();
        source.set(f);
        // Both changes are awaited together, since the banner may leave and the placeholder arrive
        // at different moments.
        EXPECT_TRUE(spinUntil([&] { return !visible("banner") && visible("eyes"); })) << "the banner stayed or the placeholder never came";
        settleView();
        EXPECT_FALSE(shows("banner"));
        EXPECT_TRUE(shows("eyes")) << "no turns: the listening placeholder";
        window->grabWindow().save(screenshot(QStringLiteral("live-empty-") + QLatin1String(appearance)));
    }
    // The loop ends on dark, so the appearance is put back to following the system.
    setAppearance("system");
}
