// The tip card of the post-dictation panel under Xvfb: its texts and identifiers per tip, its
// fixed width, and which answer each button gives. Screenshots go to
// <build>/screenshots/preview-tipcard-*.png.
#include <overlay/quickoverlaywindowing.h>

#include <qmlscene.h>

#include <QDir>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace vesko {
namespace {

QByteArray cardQml(const char *tip)
{
    return QByteArray("Item {\n width: 440; height: 220\n property int chosen: 0\n property int postponed: 0\n property int closed: 0\n"
                      " MacDictationTipCard { x: 20; y: 20; tip: \"")
        + tip + "\"\n  onChoose: parent.chosen++\n  onLater: parent.postponed++\n  onDismiss: parent.closed++ }\n}\n";
}

QString textOf(const test::QmlScene &scene, const char *name) { return scene.find(QString::fromLatin1(name))->property("text").toString(); }

TEST(DictationTipCardView, TextsIdentifiersAndAnswers)
{
    struct Row {
        const char *tip;
        const char *title;
        const char *body;
        const char *action;
    };
    const Row rows[] = {
        {"styles", "Текст можно сделать короче", "Выбери стиль — и получи новую версию.\nОригинал останется в истории.", "Выбрать стиль"},
        {"translation", "Переведи готовую запись", "Выбери язык перевода.\nОригинал останется в истории.", "Выбрать язык"},
    };
    for (const auto &row : rows) {
        test::QmlScene scene("import QtQuick\nimport Vesko.Overlay\n", [](QQmlEngine &e) { overlay::QuickOverlayWindowing::registerModule(e); },
                             cardQml(row.tip), QSize(440, 220));
        QQuickItem *card = scene.find(QStringLiteral("mac-dictation-tip-") + QString::fromLatin1(row.tip));
        ASSERT_TRUE(card) << row.tip;
        EXPECT_EQ(card->width(), 400);
        EXPECT_EQ(textOf(scene, "tipTitle"), QString::fromUtf8(row.title));
        EXPECT_EQ(textOf(scene, "tipBody"), QString::fromUtf8(row.body));
        EXPECT_EQ(scene.find("mac-tip-action")->property("text").toString(), QString::fromUtf8(row.action));
        EXPECT_EQ(scene.find("mac-tip-dismiss")->property("title").toString(), "Больше не показывать");
        ASSERT_TRUE(scene.find("mac-tip-later"));
        // The buttons sit at the trailing edge inside the 16-point margin.
        QQuickItem *action = scene.find("mac-tip-action");
        EXPECT_NEAR(action->mapToItem(card, QPointF(action->width(), 0)).x(), 400 - 16, 0.5);

        scene.click("mac-tip-later");
        scene.click("mac-tip-action");
        scene.click("mac-tip-action");
        scene.click("mac-tip-dismiss");
        EXPECT_EQ(scene.root()->property("postponed").toInt(), 1);
        EXPECT_EQ(scene.root()->property("chosen").toInt(), 2);
        EXPECT_EQ(scene.root()->property("closed").toInt(), 1);

        const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        scene.window().grabWindow().save(dir + QStringLiteral("/preview-tipcard-") + QString::fromLatin1(row.tip) + ".png");
    }
}

} // namespace
} // namespace vesko
