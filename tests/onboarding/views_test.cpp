// The onboarding window's view on the test desktop over its model with a stand-in host: each
// stage drawn, the buttons driving the model, the practice field's focus and text, and the
// confetti firing once. Screenshots go to <build>/screenshots/onboarding-*.png.
#include "onboardingfakes.h"

#include <onboarding/betaintroduction.h>
#include <onboarding/onboardingconfetti.h>
#include <onboarding/onboardingmodel.h>
#include <onboarding/onboardingmodule.h>

#include <controls/theme.h>

#include <coroutinetest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace vesko::onboarding {
namespace {

using test::FakeOnboardingHost;
using test::FakePermissionProbe;
using test::FakeProbeState;
using Stage = OnboardingModel::Stage;

void wait(int ms) { vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(ms)); }

QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

class OnboardingViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerOnboardingViews(engine);
        controls::Theme::instance().setDesktopReduceMotion(true);
        QQmlComponent component(&engine);
        component.setData(QByteArrayLiteral("import QtQuick\nimport Vesko.Onboarding\n"
                                            "Window { id: w; required property OnboardingModel model; width: 860; height: 560;"
                                            " OnboardingView { anchors.fill: parent; model: w.model } }"),
                          QUrl(QStringLiteral("qrc:/onboarding-test.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QObject *object = component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)}});
        ASSERT_TRUE(object) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow *>(object));
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        wait(100);
    }
    void TearDown() override
    {
        window.reset();
        controls::Theme::instance().setDesktopReduceMotion(std::nullopt);
    }
    /// The first visible-tree item named `name` (items a Loader made are not QObject children).
    template<typename T = QQuickItem>
    T *find(const char *name)
    {
        return qobject_cast<T *>(search(window->contentItem(), QString::fromLatin1(name)));
    }
    static QQuickItem *search(QQuickItem *item, const QString &name)
    {
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = search(child, name))
                return found;
        return nullptr;
    }
    void click(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        wait(60);
    }
    void shoot(const QString &name)
    {
        wait(150);
        const QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(screenshotDir() + QStringLiteral("/onboarding-") + name + QStringLiteral(".png")));
    }

    QQmlEngine engine;
    std::shared_ptr<FakeProbeState> state = std::make_shared<FakeProbeState>();
    FakeOnboardingHost host;
    OnboardingModel model{host, std::make_shared<FakePermissionProbe>(state), Clock::system()};
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(OnboardingViews, TheStagesLeadFromSetupThroughThePracticeToTheTour)
{
    // The view started the poll: the microphone is granted at once, accessibility not yet.
    EXPECT_TRUE(model.isPolling());
    EXPECT_TRUE(host.microphone);
    ASSERT_TRUE(find("setupButton"));
    EXPECT_EQ(find("setupButton")->property("text").toString(), QStringLiteral("Включить специальные возможности"));
    shoot(QStringLiteral("setup"));

    state->enableSucceeds = false;
    click(find("setupButton"));
    EXPECT_EQ(state->enables, 1);
    EXPECT_TRUE(model.showsToggleHint());
    shoot(QStringLiteral("setup-opened"));

    state->accessibility = true;
    ASSERT_TRUE(vesko::test::spinUntil([&] { return host.accessibility; }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(find("setupButton")->property("text").toString(), QStringLiteral("Попробовать диктовку"));
    shoot(QStringLiteral("setup-done"));

    click(find("setupButton"));
    EXPECT_EQ(host.flowSetups, 1);
    ASSERT_EQ(model.stage(), Stage::Practice);
    wait(400);
    auto *field = find("practiceField");
    ASSERT_TRUE(field);
    // The field holds the focus once the stage has settled.
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_TRUE(model.practiceFocused());
    EXPECT_EQ(model.practiceStatusText(), QStringLiteral("Курсор в поле, можно говорить."));
    shoot(QStringLiteral("practice"));

    // Typed by hand: it counts as much as dictated text.
    for (const QChar c : QStringLiteral("Привет")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window.get(), &press);
    }
    wait(60);
    EXPECT_EQ(model.practiceText(), QStringLiteral("Привет"));
    EXPECT_EQ(model.burst(), 0); // reduced motion: celebrated, no confetti
    EXPECT_TRUE(model.celebrated());
    shoot(QStringLiteral("practice-done"));

    click(find("practiceNext"));
    ASSERT_EQ(model.stage(), Stage::Tour);
    shoot(QStringLiteral("tour"));
    click(find("finishButton"));
    EXPECT_EQ(host.completions, 1);
}

TEST_F(OnboardingViews, AMissedInsertionShowsTheWarningAndTheConfettiFiresOnceWithMotion)
{
    controls::Theme::instance().setDesktopReduceMotion(false);
    model.setReduceMotion(false);
    host.microphone = host.accessibility = true;
    model.advanceSetup();
    wait(400);
    auto *field = find("practiceField");
    ASSERT_TRUE(field);
    // The cursor leaves the field; a dictation's text goes elsewhere.
    field->setFocus(false);
    window->contentItem()->forceActiveFocus();
    wait(60);
    EXPECT_FALSE(model.practiceFocused());
    host.dictate();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.missedInsert(); }, std::chrono::milliseconds(3000)));
    // The line changes through a short fade.
    EXPECT_TRUE(vesko::test::spinUntil([&] {
        return find("practiceStatus")->property("text").toString()
            == QStringLiteral("Текст не вставился: курсора не было в поле. Нажми на поле и попробуй ещё раз.");
    }, std::chrono::milliseconds(2000)));
    shoot(QStringLiteral("practice-missed"));

    model.setPracticeText(QStringLiteral("Вставлено"));
    auto *confetti = find<OnboardingConfetti>("confetti");
    ASSERT_TRUE(confetti);
    EXPECT_EQ(confetti->trigger(), 1);
    EXPECT_TRUE(confetti->running());
    EXPECT_EQ(confetti->pieceCount(), 70);
    wait(60);
    shoot(QStringLiteral("practice-confetti"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !confetti->running(); }, std::chrono::milliseconds(4000)));
    model.setPracticeText(QStringLiteral("Ещё"));
    EXPECT_FALSE(confetti->running());
}

TEST(IntroductionViews, WideFromSevenHundredPointsAndCompactBelow)
{
    QQmlEngine engine;
    registerOnboardingViews(engine);
    controls::Theme::instance().setDesktopReduceMotion(true);
    BetaIntroductionModel story;
    for (const int width : {700, 699}) {
        QQmlComponent component(&engine);
        component.setData(QByteArrayLiteral("import QtQuick\nimport Vesko.Onboarding\n"
                                            "Window { id: w; required property BetaIntroductionModel story; height: 690;"
                                            " BetaIntroductionView { objectName: 'view'; anchors.fill: parent; story: w.story } }"),
                          QUrl(QStringLiteral("qrc:/introduction-test.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
            component.createWithInitialProperties({{QStringLiteral("story"), QVariant::fromValue<QObject *>(&story)}})));
        ASSERT_TRUE(window);
        window->resize(width, 690);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        wait(150);
        QQuickItem *view = window->contentItem()->childItems().constFirst();
        EXPECT_EQ(view->property("wide").toBool(), width >= 700);
        // The story, its dots and the two buttons stand one under another, never over each other.
        double bottom = 0;
        for (const char *name : {"storyPage", "pageIndicator", "storyPrimary", "signInButton"}) {
            auto *item = view->findChild<QQuickItem *>(QString::fromLatin1(name));
            ASSERT_NE(item, nullptr) << name;
            const double top = item->mapToScene(QPointF(0, 0)).y();
            EXPECT_GE(top, bottom) << name << " at " << width;
            bottom = top + item->height();
        }
        const QImage image = window->grabWindow();
        ASSERT_TRUE(image.save(screenshotDir() + QStringLiteral("/onboarding-introduction-%1.png").arg(width)));
    }
    controls::Theme::instance().setDesktopReduceMotion(std::nullopt);
}

} // namespace
} // namespace vesko::onboarding
