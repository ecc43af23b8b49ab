// The settings kit as a pane uses it: QML rows in an offscreen window.
#include "qmlscene.h"

#include <controls/theme.h>
#include <settings/settingsrowlayout.h>
#include <settings/settingskit.h>
#include <settings/settingsmodule.h>

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace vesko::settings;

namespace {

// One QML snippet in a shown window, over the settings kit's module.
class Scene : public vesko::test::QmlScene {
public:
    // The imports go in front of the snippet, so a test passes only its root object.
    // registerQmlModule is handed over as a callback, because the engine must know the module
    // before it can resolve the types.
    explicit Scene(const QByteArray &qml, QSize size = {700, 600})
        : QmlScene("import QtQuick\nimport Vesko.Controls\nimport Vesko.Settings\n", [](QQmlEngine &e) { registerQmlModule(e); }, qml,
                   size)
    {
    }
};

// The spacing 18, minimumLabel 150, stackedSpacing 10 and control height 32 set here are the
// numbers the tests add up, so changing one means changing the expected sizes too. The title is
// pasted between QML quotes unescaped and must hold no quote or backslash.
QByteArray layoutScene(double width, double controlImplicit, const char *title = "Язык диктовки")
{
    return QByteArray("SettingsRowLayout { objectName: \"layout\"; width: ") + QByteArray::number(width)
        + "; controlWidth: 200; spacing: 18; minimumLabel: 150; stackedSpacing: 10\n"
          "  Text { objectName: \"label\"; text: \"" + title + "\"; wrapMode: Text.Wrap; font.pixelSize: 14 }\n"
          "  Item { objectName: \"control\"; implicitWidth: " + QByteArray::number(controlImplicit) + "; implicitHeight: 32 }\n}\n";
}

// The first two fields go into the QML scene; the other three are what the layout must make of
// them.
struct RowCase {
    double width;
    double controlImplicit;
    bool stacked;
    double labelWidth;
    double controlWidth;
};

TEST(SettingsRowLayout, SideBySideWhileTheLabelKeeps150ElseStacked)
{
    // The rows lie on both sides of the 150 limit: 282 and 162 stay side by side, 142 stacks. The
    // controlWidth property is 200 throughout, yet the last row must reckon with the control's
    // real 120, because 300 − 200 − 18 = 82 would stack.
    const RowCase cases[] = {
        {500, 200, false, 282, 200}, // 500 − 200 − 18
        {360, 200, true, 360, 200},  // 142 would be left: the control goes under the label
        {360, 1000, true, 360, 360}, // a control that takes all it is offered is measured again at 360
        {300, 120, false, 162, 120}, // a narrow control leaves the rest to the label
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " / " << c.controlImplicit);
        Scene scene(layoutScene(c.width, c.controlImplicit));
        auto *layout = qobject_cast<SettingsRowLayout *>(scene.root());
        ASSERT_TRUE(layout);
        QQuickItem *label = scene.find(QStringLiteral("label"));
        QQuickItem *control = scene.find(QStringLiteral("control"));
        EXPECT_EQ(layout->stacked(), c.stacked);
        EXPECT_DOUBLE_EQ(label->width(), c.labelWidth);
        EXPECT_DOUBLE_EQ(control->width(), c.controlWidth);
        // Holds in both arrangements: a stacked control 200 wide in a row of 360 starts at x =
        // 160, not under the label's left edge.
        EXPECT_DOUBLE_EQ(control->x() + control->width(), c.width) << "the control keeps to the trailing edge";
        if (c.stacked) {
            EXPECT_DOUBLE_EQ(label->y(), 0);
            EXPECT_DOUBLE_EQ(control->y(), label->height() + 10);
            EXPECT_DOUBLE_EQ(layout->implicitHeight(), label->height() + 10 + 32);
        } else {
            EXPECT_DOUBLE_EQ(label->x(), 0);
            EXPECT_DOUBLE_EQ(layout->implicitHeight(), std::max(label->height(), 32.0));
            EXPECT_DOUBLE_EQ(control->y() + 16, layout->implicitHeight() / 2) << "vertically centred";
        }
    }
}

TEST(SettingsRowLayout, FollowsItsWidthAndReportsTheSizeQuery)
{
    Scene scene(layoutScene(500, 200, "Звук"));
    auto *layout = qobject_cast<SettingsRowLayout *>(scene.root());
    ASSERT_TRUE(layout);
    QQuickItem *label = scene.find(QStringLiteral("label"));
    EXPECT_FALSE(layout->stacked());
    // The label's share goes from 282 to 142 and later back to 282. One layout object passes the
    // limit both ways, so a stacked state that sticks would show.
    layout->setWidth(360);
    scene.settle();
    EXPECT_TRUE(layout->stacked());
    layout->setWidth(500);
    scene.settle();
    EXPECT_FALSE(layout->stacked());

    // Without a proposed width the label's room is its own ideal width, under 150: stacked.
    const QSizeF ideal = layout->sizeThatFits(-1);
    // The two numbers come from different arrangements: the ideal widths are summed as if side by
    // side, while the label's share, being under 150, makes the height a stacked one.
    EXPECT_DOUBLE_EQ(ideal.width(), 200 + 18 + label->implicitWidth());
    EXPECT_DOUBLE_EQ(ideal.height(), label->implicitHeight() + 10 + 32);
    EXPECT_DOUBLE_EQ(layout->sizeThatFits(500).height(), std::max(label->implicitHeight(), 32.0));
    scene.settle();
    EXPECT_DOUBLE_EQ(label->width(), 282) << "a size query leaves the placement as it was";
}

// At 300 the label would get 300 − 90 − 18 = 192, under its 250, so the row stacks; at 600 it gets
// 492. The control is only 6 high, which makes the label the taller child and lets a wrong row
// height show in the label's y.
TEST(SettingsRowLayout, ARowThatGrowsWideEnoughIsCentredInItsNewHeight)
{
    // Stacked while narrow, side by side once wide: the height that follows the implicit one
    // shrinks in the same pass that places the children.
    Scene scene("SettingsRowLayout { objectName: \"layout\"; width: 300; height: implicitHeight; controlWidth: 90; spacing: 18\n"
                "  minimumLabel: 250; stackedSpacing: 10\n"
                "  Text { objectName: \"label\"; text: \"Модель распознавания\"; wrapMode: Text.Wrap; font.pixelSize: 14 }\n"
                "  Item { objectName: \"control\"; implicitWidth: 90; implicitHeight: 6 }\n}\n");
    auto *layout = qobject_cast<SettingsRowLayout *>(scene.root());
    ASSERT_TRUE(layout);
    QQuickItem *label = scene.find(QStringLiteral("label"));
    QQuickItem *control = scene.find(QStringLiteral("control"));
    EXPECT_TRUE(layout->stacked());
    layout->setWidth(600);
    scene.settle();
    ASSERT_FALSE(layout->stacked());
    EXPECT_DOUBLE_EQ(layout->height(), label->height());
    // The stacked height is 10 + 6 more than the label's. Centring an equally tall label in that
    // old height would give y = 8 instead of 0.
    EXPECT_DOUBLE_EQ(label->y(), 0) << "placed for the stacked height";
    EXPECT_DOUBLE_EQ(control->y() + 3, layout->height() / 2);
}

TEST(SettingsRowLayout, OtherThanTwoChildrenIsZeroSizedAndPlacesNothing)
{
    // Three children, one too many, each with its own x. A layout that moved them would overwrite
    // 9 and 11, and a size worked out from them would not be zero.
    Scene scene("SettingsRowLayout { width: 500\n"
                "  Item { objectName: \"a\"; x: 7; implicitWidth: 40; implicitHeight: 20 }\n"
                "  Item { objectName: \"b\"; x: 9; implicitWidth: 40; implicitHeight: 20 }\n"
                "  Item { objectName: \"c\"; x: 11; implicitWidth: 40; implicitHeight: 20 }\n}\n");
    auto *layout = qobject_cast<SettingsRowLayout *>(scene.root());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->sizeThatFits(500), QSizeF(0, 0));
    EXPECT_EQ(layout->implicitHeight(), 0);
    EXPECT_EQ(scene.find(QStringLiteral("b"))->x(), 9);
    EXPECT_EQ(scene.find(QStringLiteral("c"))->x(), 11);
}

TEST(SettingsRow, WrapsItsPaddingAroundTheLayoutAndStacksWhenNarrow)
{
    Scene scene("SettingsRow { width: 532; title: \"Микрофон\"; detail: \"Устройство записи\"; controlWidth: 200\n"
                "  control: Item { objectName: \"control\"; implicitWidth: 200; implicitHeight: 32 } }\n");
    QQuickItem *row = scene.root();
    QQuickItem *control = scene.find(QStringLiteral("control"));
    ASSERT_TRUE(control);
    EXPECT_FALSE(row->property("stacked").toBool());
    // The control sits in a nested item, so its right edge is mapped to the row before comparing.
    // 16 is the padding on each side, which leaves 532 − 32 = 500 for the layout.
    EXPECT_DOUBLE_EQ(control->mapToItem(row, {control->width(), 0}).x(), 532 - 16);
    row->setWidth(392); // 360 for the layout
    scene.settle();
    EXPECT_TRUE(row->property("stacked").toBool());
    // A lower bound of 76, not an exact height: the 32 is the control, and the text takes what the
    // font needs.
    EXPECT_GT(row->height(), 10 + 10 + 32 + 10 + 14);
}

TEST(SettingsPicker, ShowsTheFirstMatchingTitleOrTheMissingOne)
{
    // The value en appears twice, so expecting English shows that the first match wins over a
    // later one.
    const QVariantList options{QVariantMap{{"value", "ru"}, {"title", "Русский"}},
                               QVariantMap{{"value", "en"}, {"title", "English"}},
                               QVariantMap{{"value", "en"}, {"title", "Английский"}}};
    EXPECT_EQ(currentPickerTitle(options, QStringLiteral("ru"), QStringLiteral("Не выбрано")), QStringLiteral("Русский"));
    EXPECT_EQ(currentPickerTitle(options, QStringLiteral("en"), QStringLiteral("Не выбрано")), QStringLiteral("English"));
    EXPECT_EQ(currentPickerTitle(options, QStringLiteral("de"), QStringLiteral("Не выбрано")), QStringLiteral("Не выбрано"));
    EXPECT_EQ(currentPickerTitle({}, QVariant(), QStringLiteral("Не выбрано")), QStringLiteral("Не выбрано"));

    Scene scene("SettingsPicker { x: 200; y: 40; width: 220; title: \"Язык диктовки\"; selection: \"de\"\n"
                "  options: [{value: \"ru\", title: \"Русский\"}, {value: \"en\", title: \"English\"}]\n"
                "  property var last: null\n"
                "  onChosen: (value) => { last = value; selection = value } }\n");
    QQuickItem *picker = scene.root();
    EXPECT_EQ(picker->property("currentTitle").toString(), QStringLiteral("Не выбрано"));
    scene.click(picker);
    EXPECT_TRUE(picker->property("shown").toBool());
    // The list answers the keyboard: Return chooses its highlighted row.
    QTest::keyClick(&scene.window(), Qt::Key_Down);
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    scene.settle();
    EXPECT_FALSE(picker->property("shown").toBool());
    EXPECT_TRUE(picker->property("last").isValid());
    // Both options pass this check, so the test doesn't rely on which row is highlighted when the
    // list opens.
    EXPECT_NE(picker->property("currentTitle").toString(), QStringLiteral("Не выбрано"));
    scene.click(picker);
    EXPECT_TRUE(picker->property("shown").toBool());
    scene.click(picker);
    EXPECT_FALSE(picker->property("shown").toBool()) << "a second click closes the open list";
}

TEST(SettingsRow, GivesAPickerTheWidthOfItsLongestChoice)
{
    // 190 cut "Предлагать добавить" to "Предлагать добав…"; the longest choice shows whole,
    // whichever is chosen; a picker whose choices fit keeps the width its row gives.
    const char *row = "SettingsRow { width: 700; title: \"Добавление замен\"; controlWidth: %1\n"
                      "  control: SettingsPicker { objectName: \"picker\"; title: \"Добавление замен\"; selection: \"%2\"\n"
                      "    options: [{value: \"suggest\", title: \"Предлагать добавить\"}, {value: \"automatic\", title: \"Добавлять автоматически\"}] } }\n";
    for (const char *selection : {"suggest", "automatic"}) {
        SCOPED_TRACE(selection);
        Scene scene(QString::fromLatin1(row).arg(190).arg(QLatin1String(selection)).toUtf8());
        QQuickItem *picker = scene.find(QStringLiteral("picker"));
        QQuickItem *title = scene.find(QStringLiteral("pickerTitle"));
        ASSERT_TRUE(picker && title);
        EXPECT_GT(picker->width(), 190);
        EXPECT_FALSE(title->property("truncated").toBool()) << title->property("text").toString().toStdString();
        // A wider picker must grow to the left: its right edge stays at 700 − 16 = 684.
        EXPECT_DOUBLE_EQ(picker->mapToItem(scene.root(), {picker->width(), 0}).x(), 700 - 16) << "still at the row's end";
    }
    // The opposite case: one short choice must not shrink the picker, so controlWidth acts as a
    // lower limit and the result is exactly 150.
    Scene fits("SettingsRow { width: 700; title: \"Язык\"; controlWidth: 150\n"
               "  control: SettingsPicker { objectName: \"picker\"; selection: \"ru\"; options: [{value: \"ru\", title: \"Русский\"}] } }\n");
    EXPECT_DOUBLE_EQ(fits.find(QStringLiteral("picker"))->width(), 150);
}

TEST(SettingsToggleRow, WritesOnlyThroughTheCallerAndNamesItself)
{
    // The handler only counts the first flip and writes checked from the second on. That separates
    // the two halves of the contract: toggled reports a wish, and the state moves when the caller
    // writes it.
    Scene scene("SettingsToggleRow { width: 400; title: \"Звук вставки\"; property int flips: 0\n"
                "  onToggled: (on) => { flips += 1; if (flips > 1) checked = on } }\n");
    QQuickItem *row = scene.root();
    QQuickItem *toggle = scene.find(QStringLiteral("settingsToggle"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->property("Accessible.description").toString(), QString());
    scene.click(toggle);
    EXPECT_EQ(row->property("flips").toInt(), 1);
    EXPECT_FALSE(toggle->property("checked").toBool()) << "a caller that does not write keeps the switch off";
    scene.click(toggle);
    EXPECT_EQ(row->property("flips").toInt(), 2);
    EXPECT_TRUE(toggle->property("checked").toBool());
    // From the keyboard: Return and Space flip it as a click does.
    toggle->forceActiveFocus(Qt::TabFocusReason);
    // Key events are sent to the window, which hands them to the item with active focus, so the
    // focus call has to come first. The count goes on from 2: Return switches off, Space on again.
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    EXPECT_EQ(row->property("flips").toInt(), 3);
    EXPECT_FALSE(toggle->property("checked").toBool());
    QTest::keyClick(&scene.window(), Qt::Key_Space);
    EXPECT_EQ(row->property("flips").toInt(), 4);
    EXPECT_TRUE(toggle->property("checked").toBool());
}

TEST(SettingsKit, NotesAndDocumentsGroup)
{
    Scene scene("Column { width: 500\n"
                "  SettingsNote { objectName: \"error\"; text: \"Не удалось\"; error: true }\n"
                "  SettingsNote { objectName: \"plain\"; text: \"Подсказка\" }\n"
                "  DocumentsGroup { width: 300 } }\n");
    auto *theme = &vesko::controls::Theme::instance();
    // rgba() packs a colour to 8 bits a channel before comparing. QColor's own == also compares
    // the colour spec and the finer stored components, so it could differ for the same visible
    // colour.
    const auto colour = [&](const char *name) { return scene.find(QString::fromLatin1(name))->property("color").value<QColor>().rgba(); };
    EXPECT_EQ(colour("error"), theme->destructiveInk().rgba());
    EXPECT_EQ(colour("plain"), theme->secondaryInk().rgba());
    QQuickItem *privacy = scene.find(QStringLiteral("privacyLink"));
    QQuickItem *terms = scene.find(QStringLiteral("termsLink"));
    ASSERT_TRUE(privacy && terms);
    EXPECT_EQ(privacy->property("url").toUrl(), QUrl(QStringLiteral("https://vesko.app/privacy")));
    EXPECT_EQ(terms->property("url").toUrl(), QUrl(QStringLiteral("https://vesko.app/terms")));
    // The links may have different parents, so their own y values can't be compared; mapping each
    // origin to the scene gives a common scale.
    EXPECT_LT(privacy->mapToScene({}).y(), terms->mapToScene({}).y());
}

// No picture is compared here. The test passes when the column of kit controls can be built,
// grabbed and saved in both appearances; the PNG files stay on disk.
TEST(SettingsKit, ScreenshotsLightAndDark)
{
    auto *theme = &vesko::controls::Theme::instance();
    for (const QString &appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
        theme->setAppearance(appearance);
        Scene scene("Rectangle { width: 560; height: 640; color: Theme.workspaceBackground\n"
                    " Column { x: 20; y: 20; width: 520; spacing: 20\n"
                    "  SettingsNavigationButton { width: 200; text: \"Диктовка\"; selected: true }\n"
                    "  SettingsGroup { width: parent.width; title: \"Распознавание\"\n"
                    "   SettingsRow { title: \"Язык диктовки\"; detail: \"Язык, на котором ты говоришь\"; control: SettingsPicker { title: \"Язык диктовки\"; selection: \"x\"; options: [{value: \"ru\", title: \"Русский\"}] } }\n"
                    "   SettingsDivider {}\n"
                    "   SettingsToggleRow { title: \"Только на этом компьютере\"; detail: \"Речь не покидает устройство\"; checked: true }\n"
                    "   SettingsDivider {}\n"
                    "   SettingsValueRow { title: \"Версия\"; value: \"1.0\" } }\n"
                    "  SettingsNote { text: \"Не удалось сохранить настройку.\"; error: true }\n"
                    "  DocumentsGroup { width: parent.width } } }\n",
                    {560, 640});
        const QImage image = scene.window().grabWindow();
        ASSERT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots/settings");
        // save() doesn't create folders, so the path has to exist first; mkpath also succeeds when
        // it already does.
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(folder + QStringLiteral("/kit-") + appearance + QStringLiteral(".png")));
    }
    // Theme::instance() is shared by the tests in this process, so a dark setting left behind
    // would carry over to whichever runs next.
    theme->setAppearance(QStringLiteral("system"));
}

} // namespace
