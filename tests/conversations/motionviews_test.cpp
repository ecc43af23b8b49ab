// The conversation motion views on the test desktop: they load, lay out and draw, with
// screenshots in <build>/screenshots/conversations-motion-*.png.
#include "coroutinetest.h"

#include <controls/theme.h>
#include <conversations/views/conversationviews.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <memory>

using namespace vesko;
using vesko::test::spinUntil;

namespace {

// The test finds each view in this window by its objectName, so a renamed object makes findChild
// return null and stops the test at its ASSERT. The Cyrillic texts reach the QML engine as the
// UTF-8 bytes of this file.
const QByteArray kMotionViews = R"(
import QtQuick
import Vesko.ConversationMotion
Window {
    width: 420; height: 460; visible: true
    Column {
        x: 16; y: 16; spacing: 14
        ConversationStruckText {
            objectName: "struck"; width: 380; done: true
            text: "Прислать отчёт до вечера и перенести созвон с командой на пятницу, пятнадцать ноль-ноль"
        }
        Item {
            width: 380; height: 34
            ConversationNameWave { objectName: "wave"; anchors.fill: parent; trigger: "first"; tint: "#3d8a5a" }
            Text { anchors.centerIn: parent; text: "Анна: давай встретимся в пятницу" }
        }
        ConversationTypingText {
            objectName: "typing"; width: 380; active: true
            fullText: "Договорились перенести созвон на пятницу; Анна пришлёт отчёт."
        }
        ConversationShimmer { objectName: "shimmer"; width: 380; shimmerText: "Распознаём разговор…" }
        Row {
            spacing: 12
            ConversationAllDone { objectName: "alldone" }
            ConversationVoiceRing { objectName: "ring"; initials: "ИЧ"; tint: "#3d8a5a" }
        }
        ConversationMorphTitle { objectName: "morph"; title: "Созвон с командой" }
        ConversationFeedbackReasons { objectName: "reasons"; width: 380; selected: "general" }
    }
}
)";

// GoogleTest builds a new fixture for each test, so the tests share no engine. The engine is a
// member while components and windows are locals of the test body, so they are destroyed before
// the engine they were created in.
class MotionViews : public ::testing::Test {
protected:
    QQmlEngine engine;
    // Has to run before the test body: setData compiles the QML at once, and its imports must
    // already be known to the engine by then.
    void SetUp() override { registerConversationViews(engine); }
};

// The order matters: sizes first, then the wave while it is lit, then the state at rest. The two
// screenshots therefore show the same window in motion and after it has settled.
TEST_F(MotionViews, EveryViewLoadsAndDraws)
{
    QQmlComponent component(&engine);
    // The QML comes from memory. The URL only names it in error messages and serves as the base
    // for relative paths.
    component.setData(kMotionViews, QUrl(QStringLiteral("qrc:/motion.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // create() hands ownership to the caller, so the unique_ptr deletes the window and the views
    // in it. A root object that is not a window is cast to null and stops the test on the next
    // line.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    ASSERT_TRUE(window);
    window->setColor(Qt::white);
    // Nothing is drawn before the window is exposed, so grabs and frame-driven animations have to
    // wait for this.
    ASSERT_TRUE(spinUntil([&] { return window->isExposed(); }));
    for (const char *name : {"struck", "wave", "typing", "shimmer", "alldone", "ring", "reasons", "morph"}) {
        auto *item = window->findChild<QQuickItem *>(QString::fromLatin1(name));
        ASSERT_TRUE(item) << name;
        // A view can load without errors and still collapse to nothing in the Column; a positive
        // height rules that out.
        EXPECT_GT(item->height(), 0) << name;
    }
    // The wave lights and goes dark again; the text types out whole.
    auto *wave = window->findChild<QQuickItem *>(QStringLiteral("wave"));
    // A new announcement once the window shows (the first one may be over by then).
    wave->setProperty("trigger", QStringLiteral("second"));
    // The wave has to be seen lit before the wait for darkness below. Without this step a wave
    // that never started would have opacity 0 already and pass.
    EXPECT_TRUE(spinUntil([&] { return wave->opacity() > 0.1; }, std::chrono::seconds(3)));
    // Grabbed between the two waits, while the wave is still visible; the image is saved only
    // after the directory has been made.
    const QImage lit = window->grabWindow();
    EXPECT_TRUE(spinUntil([&] { return wave->opacity() == 0; }, std::chrono::seconds(3)));
    auto *typing = window->findChild<QQuickItem *>(QStringLiteral("typing"));
    // There is no wait of its own here: the typing has run during the waits for the wave above.
    EXPECT_EQ(typing->property("text").toString(), typing->property("fullText").toString());
    // The build directory comes from the environment at run time, so the variable has to be set
    // for the screenshots to land in the build tree. mkpath also succeeds when the directory
    // already exists.
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(lit.save(dir + QStringLiteral("/conversations-motion-views.png")));
    // At rest: the strike drawn through, the badge grown in and the title morphed; the ring,
    // the shimmer and the eyes go on for ever.
    auto *mask = window->findChild<QQuickItem *>(QStringLiteral("strikeMask"));
    auto *alldone = window->findChild<QQuickItem *>(QStringLiteral("alldone"));
    auto *morph = window->findChild<QQuickItem *>(QStringLiteral("morph"));
    ASSERT_TRUE(mask && alldone && morph);
    // The end values are compared exactly, so each animation has to land on 1 and not merely come
    // near it. The pending polish is part of the condition because a grab before it could show
    // items at their old positions. The values in the message are read after the wait, so they
    // show what was still moving.
    EXPECT_TRUE(spinUntil([&] {
        return mask->property("reveal").toReal() == 1 && alldone->opacity() == 1 && alldone->scale() == 1 && !morph->property("morphing").toBool()
            && !QQuickTest::qIsPolishScheduled(window.get());
    })) << "the views never came to rest: strike " << mask->property("reveal").toReal() << ", badge " << alldone->opacity() << ", title morphing "
        << morph->property("morphing").toBool();
    EXPECT_TRUE(window->grabWindow().save(dir + QStringLiteral("/conversations-motion-views-rest.png")));
}

// The window carries its own click counters in the "actions" object, which lets the test check
// presses without any C++ slots. The first banner starts 65000 ms in the past so that its clock
// has a known reading. The MouseArea inside the dimmed block exists only to prove that clicks do
// not get through.
const QByteArray kSummaryViews = R"(
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationMotion
Window {
    width: 560; height: 520; visible: true
    color: Theme.dark ? "#171917" : "#fbfaf8"
    Column {
        x: 16; y: 16; spacing: 14; width: 528
        ConversationSummaryUpdateBanner {
            objectName: "refreshing"; width: parent.width
            started: new Date(Date.now() - 65000)
            onAction: actions.refreshing += 1
        }
        ConversationSummaryUpdateBanner {
            objectName: "failed"; width: parent.width
            started: new Date(); failure: ""
            tint: "#ab443a"; surface: Theme.dark ? "#3a2624" : "#f6e3df"
            onAction: actions.failed += 1
        }
        ConversationSummaryRefreshing {
            objectName: "dimmed"; width: parent.width; active: true
            Column {
                width: parent.width; spacing: 6
                Text { text: "Обсудили сроки релиза и распределили задачи."; font.pixelSize: 16; color: Theme.primaryInk }
                MouseArea { objectName: "target"; width: 200; height: 30; onClicked: actions.clicks += 1
                    Text { text: "Анна — проверить макеты"; color: Theme.primaryInk } }
            }
        }
        Row {
            spacing: 18
            ConversationEyes { objectName: "eyes"; size: 16 }
            ConversationEyes { size: 16; look: 1 }
            ConversationVerdictIcon { objectName: "up"; liked: true; chosen: false; size: 13 }
            ConversationVerdictIcon { objectName: "down"; liked: false; chosen: false; size: 13 }
            ConversationAllDone { objectName: "alldone" }
        }
        Rectangle {
            width: parent.width; height: card.implicitHeight + 36; color: "white"
            ColumnLayout {
                id: card; anchors.fill: parent; anchors.margins: 18; spacing: 10
                RowLayout {
                    objectName: "eyesRow"; spacing: 10
                    ConversationEyes { objectName: "rowEyes"; size: 16 }
                    Text { Layout.fillWidth: true; text: "Ждёт обработки"; wrapMode: Text.Wrap; font.pixelSize: 18 }
                }
                Text { Layout.fillWidth: true; text: "Окно можно закрыть: обработка продолжится."; wrapMode: Text.Wrap }
            }
        }
    }
    QtObject { id: actions; objectName: "actions"; property int refreshing: 0; property int failed: 0; property int clicks: 0 }
}
)";

// Runs four passes, each combination of motion and appearance, and leaves one screenshot for each.
TEST_F(MotionViews, TheSummaryViewsShowTheirStatesAndReduceMotionStillsThem)
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    for (bool reduce : {false, true}) {
        // The theme is a process-wide singleton, so both settings are made before the window is
        // created and its views start out in the state under test.
        controls::Theme::instance().setDesktopReduceMotion(reduce);
        for (bool dark : {false, true}) {
            controls::Theme::instance().setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            // A new window for each pass brings the click counters and the gesture count back to
            // zero; the checks for exactly one action and one play depend on that.
            QQmlComponent component(&engine);
            component.setData(kSummaryViews, QUrl(QStringLiteral("qrc:/summaryviews.qml")));
            ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
            std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
            ASSERT_TRUE(window);
            ASSERT_TRUE(spinUntil([&] { return window->isExposed(); }));
            auto *refreshing = window->findChild<QQuickItem *>(QStringLiteral("refreshing"));
            auto *failed = window->findChild<QQuickItem *>(QStringLiteral("failed"));
            ASSERT_TRUE(refreshing && failed);
            // The progress line: one element "Готовим итоги" valued the clock, 65 s in.
            auto *progress = refreshing->findChild<QQuickItem *>(QStringLiteral("conversation-summary-progress"));
            ASSERT_NE(progress, nullptr);
            // 65 s is one full minute and 5 s, hence 01:05.
            EXPECT_EQ(progress->property("clockText").toString(), QStringLiteral("01:05"));
            EXPECT_EQ(progress->property("phrase").toString(), QStringLiteral("Собираем решения и задачи"));
            EXPECT_EQ(failed->findChild<QQuickItem *>(QStringLiteral("conversation-summary-progress")), nullptr);
            // Searches inside the given banner and not the whole window, because both banners have
            // children with the same object names.
            const auto title = [](QQuickItem *banner) {
                return banner->findChild<QQuickItem *>(QStringLiteral("banner-title"))->property("text").toString();
            };
            EXPECT_EQ(title(refreshing), QStringLiteral("Обновляем итоги"));
            EXPECT_EQ(title(failed), QStringLiteral("Итоги не обновились")) << "an empty failure is still a failure";
            // The symbol pulses only while refreshing and motion is allowed.
            auto *symbol = refreshing->findChild<QQuickItem *>(QStringLiteral("banner-symbol"));
            // With reduced motion the symbol has to be fully opaque already, so it is read at
            // once. With motion the pulse needs time to dip below 0.9.
            if (reduce)
                EXPECT_EQ(symbol->opacity(), 1);
            else
                EXPECT_TRUE(spinUntil([&] { return symbol->opacity() < 0.9; }, std::chrono::seconds(3)));
            EXPECT_EQ(failed->findChild<QQuickItem *>(QStringLiteral("banner-symbol"))->opacity(), 1);
            // One press, one action, in both states.
            QObject *actions = window->findChild<QObject *>(QStringLiteral("actions"));
            for (QQuickItem *banner : {refreshing, failed}) {
                auto *button = banner->findChild<QQuickItem *>(QStringLiteral("conversation-summary-update-action"));
                ASSERT_NE(button, nullptr);
                // mouseClick takes window coordinates, so the centre of the button is mapped out
                // of the button's own coordinates first.
                const QPointF at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
                QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
            }
            // The failed banner is pressed second. Once its count is 1, the earlier press has been
            // handled too, so the refreshing count can be read without a wait.
            EXPECT_TRUE(spinUntil([&] { return actions->property("failed").toInt() == 1; }));
            EXPECT_EQ(actions->property("refreshing").toInt(), 1);
            // The dimmed block takes no click; its band exists only with motion.
            auto *target = window->findChild<QQuickItem *>(QStringLiteral("target"));
            // A point well inside the 200 by 30 target. The click is sent now but its counter is
            // read only near the end of the pass, so a click delivered late would still be
            // noticed.
            const QPointF inside = target->mapToScene(QPointF(10, 10));
            QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, inside.toPoint());
            auto *band = window->findChild<QQuickItem *>(QStringLiteral("refreshing-band"));
            EXPECT_EQ(band->property("active").toBool(), !reduce);
            auto *eyes = window->findChild<QQuickItem *>(QStringLiteral("eyes"));
            // Beside a status text in a row layout, the eyes sit centred on the row.
            auto *rowEyes = window->findChild<QQuickItem *>(QStringLiteral("rowEyes"));
            auto *eyesRow = window->findChild<QQuickItem *>(QStringLiteral("eyesRow"));
            // Compares the two centres in the row's coordinates, with one pixel allowed for
            // rounding. Eyes 16 high at y 4 in a row 24 high give 12 against 12.
            EXPECT_NEAR(rowEyes->y() + rowEyes->height() / 2, eyesRow->height() / 2, 1) << rowEyes->y() << " " << rowEyes->height() << " " << eyesRow->height();
            QObject *motion = eyes->property("motion").value<QObject *>();
            ASSERT_NE(motion, nullptr);
            // Chosen thumbs: a gesture that ends at rest, or none under reduce motion.
            auto *up = window->findChild<QQuickItem *>(QStringLiteral("up"));
            // Set only after the window is up, so that the change itself starts the gesture. Both
            // thumbs are chosen for the screenshot, but only the first one's gesture is checked.
            up->setProperty("chosen", true);
            window->findChild<QQuickItem *>(QStringLiteral("down"))->setProperty("chosen", true);
            QObject *gesture = up->property("motion").value<QObject *>();
            // Read with no wait, so the play has to be counted as soon as the property changes.
            EXPECT_EQ(gesture->property("plays").toInt(), reduce ? 0 : 1);
            // The gesture has to end and the layout has to be polished before the grab, or the
            // screenshot could catch a tilted thumb or a half-placed item.
            EXPECT_TRUE(spinUntil([&] { return !gesture->property("moving").toBool(); })) << "the thumb's gesture never ended";
            EXPECT_TRUE(spinUntil([&] { return !QQuickTest::qIsPolishScheduled(window.get()); })) << "the window was never polished";
            // The four names differ by appearance and motion, for example "-light.png" and
            // "-dark-reduced.png", so no pass overwrites another.
            const QString name = QStringLiteral("/conversations-summary-views-%1%2.png")
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                          reduce ? QStringLiteral("-reduced") : QString());
            EXPECT_TRUE(window->grabWindow().save(dir + name));
            EXPECT_NEAR(gesture->property("scale").toDouble(), 1, 1e-6);
            EXPECT_NEAR(gesture->property("angle").toDouble(), 0, 1e-6);
            EXPECT_EQ(actions->property("clicks").toInt(), 0);
            if (reduce) {
                // Read at the end of the pass, after all the waits, so the eyes have had time to
                // blink if they were going to.
                EXPECT_EQ(motion->property("open").toDouble(), 1);
                EXPECT_EQ(motion->property("beats").toInt(), 0);
            }
        }
    }
    // The last pass leaves reduced motion and the dark appearance set in the shared theme; both
    // are handed back so that later tests in the same process do not inherit them.
    controls::Theme::instance().setDesktopReduceMotion(std::nullopt);
    controls::Theme::instance().setAppearance(QString());
}

} // namespace
