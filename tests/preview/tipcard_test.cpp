// The tip card of the post-dictation panel under Xvfb (its texts and identifiers per tip, its
// fixed width, which answer each button gives), and the guest preview model bound in QML.
// Screenshots go to <build>/screenshots/preview-tipcard-*.png.
#include <overlay/quickoverlaywindowing.h>
#include "virtualclock.h"

#include <qmlscene.h>

#include <QDir>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace vesko {
namespace {

QByteArray cardQml(const char *tip)
{
    return QByteArray("Item {\n width: 440; height: 220\n property int chosen: 0\n property int postponed: 0\n property int closed: 0\n"
                      " DictationTipCard { x: 20; y: 20; tip: \"")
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

#include <onboarding/preview/betapreviewmodel.h>
#include <onboarding/preview/previewtypes.h>

#include <QTemporaryDir>

namespace vesko {
namespace {

// The welcome view's try-it steps bind to the model as a typed property and read its state.
TEST(BetaPreviewModelInQml, BindsAsATypedProperty)
{
    test::QmlScene scene("import QtQuick\nimport Vesko.Preview\n", [](QQmlEngine &e) { preview::registerPreviewTypes(e); },
                         "Item {\n property BetaPreviewModel preview: null\n"
                         " Text { objectName: \"stage\"; text: parent.preview ? parent.preview.stage + \"/\" + parent.preview.availability"
                         " + \"/\" + parent.preview.needsConsent + \"/\" + parent.preview.currentConsentVersion : \"\"; textFormat: Text.PlainText }\n}\n",
                         QSize(200, 40));
    VirtualClock clock;
    MemorySessionStorage storage;
    BetaPreviewEnvironment e;
    e.baseURL = QStringLiteral("http://127.0.0.1:9");
    e.clock = &clock;
    e.storage = &storage;
    QTemporaryDir folder;
    e.audioFolder = folder.path();
    BetaPreviewModel model(std::move(e));
    scene.root()->setProperty("preview", QVariant::fromValue<QObject *>(&model));
    test::QmlScene::settle();
    EXPECT_EQ(scene.find("stage")->property("text").toString(), "welcome/checking/true/2026-10-16");
    model.setStage(QStringLiteral("record"));
    test::QmlScene::settle();
    EXPECT_EQ(scene.find("stage")->property("text").toString(), "record/checking/true/2026-10-16");
}

} // namespace
} // namespace vesko
