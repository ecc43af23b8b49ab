// The conversation motion views on the test desktop: they load, lay out and draw, with
// screenshots in <build>/screenshots/conversations-motion-*.png.
#include "coroutinetest.h"

#include <conversations/views/conversationviews.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace vesko;
using vesko::test::spinUntil;

namespace {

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

class MotionViews : public ::testing::Test {
protected:
    QQmlEngine engine;
    void SetUp() override { registerConversationViews(engine); }
};

TEST_F(MotionViews, EveryViewLoadsAndDraws)
{
    QQmlComponent component(&engine);
    component.setData(kMotionViews, QUrl(QStringLiteral("qrc:/motion.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    ASSERT_TRUE(window);
    window->setColor(Qt::white);
    ASSERT_TRUE(spinUntil([&] { return window->isExposed(); }));
    for (const char *name : {"struck", "wave", "typing", "shimmer", "alldone", "ring", "reasons", "morph"}) {
        auto *item = window->findChild<QQuickItem *>(QString::fromLatin1(name));
        ASSERT_TRUE(item) << name;
        EXPECT_GT(item->height(), 0) << name;
    }
    // The wave lights and goes dark again; the text types out whole.
    auto *wave = window->findChild<QQuickItem *>(QStringLiteral("wave"));
    // A new announcement once the window shows (the first one may be over by then).
    wave->setProperty("trigger", QStringLiteral("second"));
    EXPECT_TRUE(spinUntil([&] { return wave->opacity() > 0.1; }, std::chrono::seconds(3)));
    const QImage lit = window->grabWindow();
    EXPECT_TRUE(spinUntil([&] { return wave->opacity() == 0; }, std::chrono::seconds(3)));
    auto *typing = window->findChild<QQuickItem *>(QStringLiteral("typing"));
    EXPECT_EQ(typing->property("text").toString(), typing->property("fullText").toString());
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(lit.save(dir + QStringLiteral("/conversations-motion-views.png")));
    spinUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_TRUE(window->grabWindow().save(dir + QStringLiteral("/conversations-motion-views-rest.png")));
}

} // namespace
