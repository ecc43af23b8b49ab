// The onboarding window's view on the test desktop over its model with a stand-in host: each
// stage drawn, the buttons driving the model, the practice field's focus and text, and the
// confetti firing once. Screenshots go to <build>/screenshots/onboarding-*.png.
#include "onboardingfakes.h"

#include "clock.h"

#include "virtualclock.h"

#include <onboarding/acquisitioncard.h>
#include <artwork/ribbonstory.h>
#include <onboarding/betaintroduction.h>
#include <onboarding/namepromptcard.h>
#include <onboarding/onboardingconfetti.h>
#include <onboarding/onboardingmodel.h>
#include <onboarding/onboardingmodule.h>

#include <controls/theme.h>

#include <coroutinetest.h>
#include <quicksettle.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vesko::onboarding {
namespace {

using test::FakeOnboardingHost;
using test::FakePermissionProbe;
using test::FakeProbeState;
using Stage = OnboardingModel::Stage;

// Each picture this file takes lands here, and saving replaces a file of the same name, so a new
// shot needs a name no other test uses.
QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// The real view and model run over a fake host and a fake permission probe. A test changes the
// fakes' fields, then reads the outcome from the items, the model or the host's counters. The
// model has the system clock, so its delays take real time and tests wait for them with spinUntil.
class OnboardingViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The QML below imports the onboarding module by name, so the registration has to come
        // before the component is given its text.
        registerOnboardingViews(engine);
        controls::Theme::instance().setDesktopReduceMotion(true);
        QQmlComponent component(&engine);
        component.setData(QByteArrayLiteral("import QtQuick\nimport Vesko.Onboarding\n"
                                            "Window { id: w; required property OnboardingModel model; width: 860; height: 560;"
                                            " OnboardingView { anchors.fill: parent; model: w.model } }"),
                          QUrl(QStringLiteral("qrc:/onboarding-test.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QObject *object = component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)}});
        // The raw object is checked before the cast, so a creation error is printed with its text;
        // the next check then fails just for a root that is no window.
        ASSERT_TRUE(object) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow *>(object));
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Each test starts with the first stage loaded and at rest, so it can look items up at
        // once.
        settle();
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
        // The search goes by name alone and the cast comes after it, so null means either no such
        // item or one of another type. Hidden items are found as well: a test that needs
        // visibility must ask for it.
        return qobject_cast<T *>(search(window->contentItem(), QString::fromLatin1(name)));
    }
    /// Waits until the window is polished and the stage on show has come in (it fades and slides
    /// in unless motion is reduced), its status line not between two texts.
    void settle()
    {
        // Runs what is already queued, so the condition below is not met by the state from before
        // a click or a key took effect.
        QCoreApplication::processEvents();
        EXPECT_TRUE(vesko::test::spinUntil([&] {
            if (!vesko::test::windowsSettled())
                return false;
            // The Loader's item is null while nothing is loaded, which counts as not settled. A
            // window without a stage would therefore run into the timeout, so this helper suits a
            // session whose stage is on show.
            auto *loader = find("stageLoader");
            auto *stage = loader ? loader->property("item").value<QQuickItem *>() : nullptr;
            if (!stage || stage->opacity() != 1 || stage->x() != 0)
                return false;
            // The status line belongs to the practice; where there is none the stage counts as
            // settled without it. In the middle of a text change its opacity is below 1, and a
            // shot taken then would show a half-faded line.
            auto *status = find("practiceStatus");
            return !status || status->opacity() == 1;
        })) << "the stage never came to rest";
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
    // A real mouse click at the middle of the item, in window coordinates. The item has to be
    // visible, inside the window and not covered, or the click lands on something else. It settles
    // afterwards, so the caller sees the stage the click led to.
    void click(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    void shoot(const QString &name)
    {
        settle();
        const QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(screenshotDir() + QStringLiteral("/onboarding-") + name + QStringLiteral(".png")));
    }

    QQmlEngine engine;
    // The model below is built from the host and from this state, so both have to be declared
    // before it. The window comes last and is destroyed first, while the model its view is bound
    // to still exists.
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
    {
        // The key row shows a keyboard beside "Правый Ctrl", not the other platform's command key.
        QStringList symbols;
        // A std::function, as the lambda calls itself. It turns back at a hidden item, so icons in
        // parts that are not on show do not count for or against the key row.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            // A type defined in QML gets a class name with a generated ending, so the name is
            // searched for the part that stays the same and not compared whole.
            if (QString::fromLatin1(item->metaObject()->className()).contains(QStringLiteral("SymbolIcon")))
                symbols << item->property("symbol").toString();
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(window->contentItem());
        EXPECT_FALSE(symbols.contains(QStringLiteral("command"))) << symbols.join(u' ').toStdString();
        EXPECT_TRUE(symbols.contains(QStringLiteral("keyboard"))) << symbols.join(u' ').toStdString();
    }

    // The attempt to switch accessibility on is counted but grants nothing. The click must then
    // leave the stage as it is and bring up the hint about the switch.
    state->enableSucceeds = false;
    click(find("setupButton"));
    EXPECT_EQ(state->enables, 1);
    EXPECT_TRUE(model.showsToggleHint());
    shoot(QStringLiteral("setup-opened"));

    // The grant happens behind the model's back: the field changes without a signal, and the
    // model's poll has to notice it and pass it on to the host. Hence the wait of up to three
    // seconds.
    state->accessibility = true;
    ASSERT_TRUE(vesko::test::spinUntil([&] { return host.accessibility; }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(find("setupButton")->property("text").toString(), QStringLiteral("Попробовать диктовку"));
    shoot(QStringLiteral("setup-done"));

    // The spy is attached before the click because the first request comes as the practice stage
    // appears. Attached later it would miss that one, and the wait for two would run out.
    QSignalSpy focusRequests(&model, &OnboardingModel::practiceFocusRequested);
    click(find("setupButton"));
    EXPECT_EQ(host.flowSetups, 1);
    ASSERT_EQ(model.stage(), Stage::Practice);
    auto *field = find("practiceField");
    ASSERT_TRUE(field);
    // The field holds the focus once the stage has settled: the practice asks for it as it
    // comes and once more a moment later.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return focusRequests.size() == 2; })) << "the practice never asked for the focus again";
    settle();
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_TRUE(model.practiceFocused());
    EXPECT_EQ(model.practiceStatusText(), QStringLiteral("Курсор в поле, можно говорить."));
    shoot(QStringLiteral("practice"));

    // Each character goes to the window as a key press with key code 0 and the character as its
    // text, which lets Cyrillic through without a key code for it. The window hands the press to
    // the item with the focus, so the field must hold it.
    const auto type = [&](const QString &text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(window.get(), &press);
        }
        settle();
    };
    // Typed by hand: the field takes it, but it is no dictation.
    type(QStringLiteral("Привет"));
    EXPECT_EQ(model.practiceText(), QStringLiteral("Привет"));
    EXPECT_FALSE(model.celebrated());
    EXPECT_EQ(model.practiceStatusText(), QStringLiteral("Курсор в поле, можно говорить."));
    // What lands while a dictation is recognised is its paste: the first words.
    host.setTranscribing(true);
    // The keystrokes are of the same kind as for the first word; the difference is the host's
    // flag, which is up while the text changes. Raised after the text, it would leave these words
    // counted as typed by hand.
    type(QStringLiteral(", мир"));
    host.setTranscribing(false);
    EXPECT_EQ(model.burst(), 0); // reduced motion: celebrated, no confetti
    EXPECT_TRUE(model.celebrated());
    EXPECT_EQ(model.practiceStatusText(), QStringLiteral("Первые слова! Так же работает в любом приложении."));
    shoot(QStringLiteral("practice-done"));

    click(find("practiceNext"));
    ASSERT_EQ(model.stage(), Stage::Tour);
    shoot(QStringLiteral("tour"));
    click(find("finishButton"));
    // The tour's last button reports to the host exactly once; the host, not the model, learns
    // here that the onboarding is over.
    EXPECT_EQ(host.completions, 1);
}

// The person here has an account already: the scene beside the stages is the dictation demo,
// not the account card that calls the account new.
TEST_F(OnboardingViews, TheSceneBesideTheStagesIsTheDictationDemoNotANewAccountsCard)
{
    auto *scene = find("onboardingScene");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->property("kind").toString(), QStringLiteral("login"));
    // Each of the three texts has to be empty, and the streamed name tells which one was not.
    for (const char *text : {"name", "email", "code"})
        EXPECT_EQ(scene->property(text).toString(), QString()) << text;
}

// "Клавиша диктовки" keeps its one line and the key's name stays whole: a long name goes under it.
TEST_F(OnboardingViews, TheKeysNameStaysWholeBesideOrUnderItsLabel)
{
    // The two names cover both layouts: the short one has room beside the label, the long one has
    // to go below it. The long one comes second and so is still in place for the shot after the
    // loop.
    for (const QString &key : {QStringLiteral("Правый Ctrl"), QStringLiteral("Правый Ctrl + Левый Alt + Shift + Пробел")}) {
        SCOPED_TRACE(key.toStdString());
        host.hotkey = key;
        // The fake's hotkey is a plain field and changing it tells nobody. The test emits the
        // model's signal itself, so that the view reads the key again.
        Q_EMIT model.hotkeyChanged();
        settle();
        auto *label = find("hotkeyLabel");
        auto *name = find("hotkeyName");
        ASSERT_TRUE(label && name);
        // The name says which key dictates: it is never cut; a long one goes under the label.
        EXPECT_FALSE(name->property("truncated").toBool()) << name->property("text").toString().toStdString();
        EXPECT_FALSE(label->property("truncated").toBool());
        EXPECT_EQ(label->property("lineCount").toInt(), 1);
        // Both rectangles are mapped to the scene, since positions inside different parents cannot
        // be compared directly.
        const QRectF labelRect = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
        const QRectF nameRect = name->mapRectToScene(QRectF(0, 0, name->width(), name->height()));
        // Beside means the label ends before the name starts; under means the label's lower edge
        // is above the name's upper one. Either is enough, and edges that touch pass: a label
        // ending at 120 with a name starting at 120 do not overlap.
        EXPECT_TRUE(labelRect.right() <= nameRect.left() || labelRect.bottom() <= nameRect.top()) << "the key's name covers the label";
        const auto *row = find("accessibilityRow");
        ASSERT_TRUE(row);
        // The accessibility row's right edge stands for the card's: the key's name may reach it
        // but not pass it.
        EXPECT_LE(nameRect.right(), row->mapRectToScene(QRectF(0, 0, row->width(), row->height())).right()) << "the name leaves the card";
    }
    shoot(QStringLiteral("setup-long-key"));
}

// A GNOME session on Wayland: the setup stage says where right Ctrl works and offers the
// desktop's own shortcut, light and dark.
TEST(OnboardingWaylandViews, TheSetupStageSaysWhatWorksInThisSession)
{
    // A property map gives QML named properties it can bind to without a class of their own. The
    // host keeps just a pointer to it, so it is declared before the host and outlives it, the
    // model and the windows.
    QQmlPropertyMap offer;
    offer.insert(QStringLiteral("offered"), true);
    offer.insert(QStringLiteral("busy"), false);
    offer.insert(QStringLiteral("actionTitle"), QStringLiteral("Добавить в GNOME"));
    FakeOnboardingHost host;
    const QString sessionNotice = QStringLiteral("В этом сеансе Wayland Правый Ctrl работает только в окнах приложений X11: "
                                                 "рабочий стол не даёт приложениям глобальные сочетания. Для остальных окон "
                                                 "добавь сочетание рабочего стола в настройках Vesko: оно работает и с "
                                                 "удержанием, и нажатием, но отдельные клавиши-модификаторы там недоступны.");
    // The desktop has not answered yet when the window opens.
    host.known = false;
    host.shortcutOffer = &offer;
    // One model serves both passes. The session is therefore unanswered in the light pass alone;
    // the dark pass opens its window with the answer already there.
    OnboardingModel model{host, std::make_shared<FakePermissionProbe>(std::make_shared<FakeProbeState>()), Clock::system()};
    controls::Theme::instance().setDesktopReduceMotion(true);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The appearance is set before the component is created, so the first frame already has
        // the right colours.
        controls::Theme::instance().setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // The engine is made anew for each pass and declared before the window, which is thus
        // destroyed first at the end of the pass.
        QQmlEngine engine;
        registerOnboardingViews(engine);
        QQmlComponent component(&engine);
        component.setData(QByteArrayLiteral("import QtQuick\nimport Vesko.Onboarding\n"
                                            "Window { id: w; required property OnboardingModel model; width: 860; height: 560;"
                                            " OnboardingView { anchors.fill: parent; model: w.model } }"),
                          QUrl(QStringLiteral("qrc:/onboarding-wayland-test.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
            component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)}})));
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Unlike the fixture's search this one passes over hidden items, so a null result means
        // nothing of that name can be seen. That is what the checks before the session's answer
        // rely on.
        std::function<QQuickItem *(QQuickItem *, const QString &)> search = [&](QQuickItem *item, const QString &name) -> QQuickItem * {
            if (item->objectName() == name && item->isVisible())
                return item;
            for (QQuickItem *child : item->childItems())
                if (QQuickItem *found = search(child, name))
                    return found;
            return nullptr;
        };
        if (!host.known) {
            // Until it answers the stage holds nothing that could say the X11 texts.
            ASSERT_TRUE(vesko::test::spinUntil([&] { return vesko::test::windowsSettled(); }));
            EXPECT_FALSE(search(window->contentItem(), QStringLiteral("setupButton"))) << "the set-up shows before the session answered";
            EXPECT_FALSE(search(window->contentItem(), QStringLiteral("hotkeyLabel")));
            host.sessionNotice = sessionNotice;
            host.known = true;
            // The notice and the known flag are both in place before this one signal, so the view
            // reads them together and has no moment in which the session is known but the notice
            // is missing.
            Q_EMIT host.hotkeyChanged();
            // The stage's first frame has the notice and the offer.
            QQuickItem *stage = search(window->contentItem(), QStringLiteral("setupButton"));
            // No event loop runs between the signal and these lookups: the stage, its notice and
            // the shortcut's button have to exist by the time the emit returns.
            ASSERT_TRUE(stage);
            QQuickItem *first = search(window->contentItem(), QStringLiteral("hotkeySessionNotice"));
            ASSERT_TRUE(first) << "the stage showed without the session's notice";
            EXPECT_EQ(first->property("text").toString(), sessionNotice);
            EXPECT_TRUE(search(window->contentItem(), QStringLiteral("desktopShortcutButton")));
        }
        QQuickItem *notice = nullptr;
        QQuickItem *button = nullptr;
        // The lookups are repeated at each poll and the pointers kept from the last one, so the
        // checks after the wait use items that were on show when it ended.
        ASSERT_TRUE(vesko::test::spinUntil([&] {
            notice = search(window->contentItem(), QStringLiteral("hotkeySessionNotice"));
            button = search(window->contentItem(), QStringLiteral("desktopShortcutButton"));
            return notice && button && vesko::test::windowsSettled();
        })) << "the session's notice or the shortcut's button is not shown";
        EXPECT_EQ(notice->property("text").toString(), host.sessionNotice);
        EXPECT_EQ(button->property("text").toString(), QStringLiteral("Добавить в GNOME"));
        // In this session the key does not work in every window, so the title must not promise
        // that it does.
        EXPECT_FALSE(model.setupTitle().contains(QStringLiteral("в любом окне"))) << model.setupTitle().toStdString();
        const QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(screenshotDir() + QStringLiteral("/onboarding-setup-wayland-%1.png").arg(dark ? "dark" : "light")));
    }
    // There is no fixture here to put the shared theme back, so the test does it itself for those
    // that run after it.
    controls::Theme::instance().setAppearance(QString());
    controls::Theme::instance().setDesktopReduceMotion(std::nullopt);
}

TEST_F(OnboardingViews, AMissedInsertionShowsTheWarningAndTheConfettiFiresOnceWithMotion)
{
    // SetUp turned motion down, and with reduced motion the first words bring no confetti, as the
    // practice test above shows. Both the theme and the model have to be told, since each keeps
    // its own setting.
    controls::Theme::instance().setDesktopReduceMotion(false);
    model.setReduceMotion(false);
    // With both permissions there from the start, advanceSetup goes straight to the practice and
    // no grant has to be waited for.
    host.microphone = host.accessibility = true;
    QSignalSpy focusRequests(&model, &OnboardingModel::practiceFocusRequested);
    model.advanceSetup();
    auto *field = find("practiceField");
    ASSERT_TRUE(field);
    // The practice takes the focus as it comes and once more a moment later; only then can
    // the cursor leave the field for good.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return focusRequests.size() == 2; })) << "the practice never asked for the focus again";
    settle();
    // The cursor leaves the field; a dictation's text goes elsewhere.
    field->setFocus(false);
    // Taking the focus from the field is followed by giving it to the content item, so that
    // something else really holds it and the window's active focus has left the field.
    window->contentItem()->forceActiveFocus();
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !field->hasActiveFocus(); })) << "the field kept the focus";
    EXPECT_FALSE(model.practiceFocused());
    host.dictate();
    // That the text missed the field is known only after a while, since the model has to give it
    // time to arrive; the delay runs on the system clock.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.missedInsert(); }, std::chrono::milliseconds(3000)));
    // The line changes through a short fade.
    EXPECT_TRUE(vesko::test::spinUntil([&] {
        return find("practiceStatus")->property("text").toString()
            == QStringLiteral("Текст не вставился: курсора не было в поле. Нажми на поле и попробуй ещё раз.");
    }, std::chrono::milliseconds(2000)));
    shoot(QStringLiteral("practice-missed"));

    // The text is set on the model directly and not typed. Coming after the host's dictation it
    // counts as the first words, which sets off the confetti.
    model.setPracticeText(QStringLiteral("Вставлено"));
    auto *confetti = find<OnboardingConfetti>("confetti");
    ASSERT_TRUE(confetti);
    // The trigger counts the bursts asked for, so 1 means that the missed attempt before did not
    // set one off.
    EXPECT_EQ(confetti->trigger(), 1);
    EXPECT_TRUE(confetti->running());
    EXPECT_EQ(confetti->pieceCount(), 70);
    // The shot shows the pieces in flight: a frame has drawn them.
    QSignalSpy frames(window.get(), &QQuickWindow::frameSwapped);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !frames.isEmpty(); })) << "no frame drew the confetti";
    shoot(QStringLiteral("practice-confetti"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !confetti->running(); }, std::chrono::milliseconds(4000)));
    // A second text after the first has been celebrated starts nothing: the check comes once the
    // first burst has run out, so a running confetti could only be a new one.
    model.setPracticeText(QStringLiteral("Ещё"));
    EXPECT_FALSE(confetti->running());
}

TEST(IntroductionViews, WideFromSevenHundredPointsAndCompactBelow)
{
    QQmlEngine engine;
    registerOnboardingViews(engine);
    controls::Theme::instance().setDesktopReduceMotion(true);
    // One story serves both widths, so whatever a pass does to its page has to be undone before
    // the next one begins.
    BetaIntroductionModel story;
    // The two sides of the limit: 700 gives the wide layout, 699 the compact one.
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
        EXPECT_TRUE(vesko::test::resizeWindow(*window, QSize(width, 690))) << "the window never took its width " << width;
        EXPECT_TRUE(vesko::test::settleWindows()) << "the window never settled";
        // The introduction is the one item declared in the window, so it is the content item's
        // first child. The lookups below start from it.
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
        // The story's artwork on its side (wide) or on top (compact) follows the page.
        auto *art = view->findChild<artwork::RibbonStoryView *>(
            width >= 700 ? QStringLiteral("storyArt") : QStringLiteral("compactStoryArt"));
        ASSERT_NE(art, nullptr);
        EXPECT_TRUE(art->isVisible());
        ASSERT_NE(art->story(), nullptr);
        EXPECT_EQ(art->index(), story.storyIndex());
        EXPECT_TRUE(vesko::test::settleWindows()) << "the window never settled";
        const QImage image = window->grabWindow();
        ASSERT_TRUE(image.save(screenshotDir() + QStringLiteral("/onboarding-introduction-%1.png").arg(width)));

        // A leftward drag of 150 points over the artwork turns to the next page, a vertical one
        // (which a scrolling parent may take over) turns none; a press makes the story listen.
        const int before = story.storyIndex();
        // Presses in the middle of the artwork, moves in ten steps and lets go. For 150 points a
        // step is 15, and the 30 milliseconds between the moves make it a drag and not a jump. The
        // held flag is checked right after the press and again after the release.
        const auto dragBy = [&](QPoint by) {
            const QPoint from = art->mapToScene(QPointF(art->width() / 2, art->height() / 2)).toPoint();
            QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
            EXPECT_TRUE(art->story()->engine().pointerHeld);
            for (int i = 1; i <= 10; ++i)
                QTest::mouseMove(window.get(), from + by * i / 10, 30);
            QTest::mouseRelease(window.get(), Qt::LeftButton, {}, from + by, 30);
            EXPECT_FALSE(art->story()->engine().pointerHeld);
        };
        // The vertical drag comes first because it must leave the page alone; the horizontal one
        // then starts from the same page, and the index it gives can be compared with the same
        // value.
        dragBy(QPoint(0, -150));
        EXPECT_EQ(story.storyIndex(), before);
        dragBy(QPoint(-150, 0));
        EXPECT_EQ(story.storyIndex(), before + 1);
        // The story's index changes with the release, while the artwork may follow it a little
        // later, so this is waited for before it is checked.
        vesko::test::spinUntil([&] { return art->index() == before + 1; });
        EXPECT_EQ(art->index(), before + 1);
        // Turns the page back, so that the second width starts where the first one did.
        story.moveStory(-1);

        // Ctrl makes the story listen as the user's own hold (the cap is no longer dimmed);
        // hiding the artwork while Ctrl is down lets go.
        QTest::keyPress(window.get(), Qt::Key_Control);
        EXPECT_TRUE(art->story()->engine().keyHeld);
        // The key flag is set with the press, but what is drawn catches up afterwards. Both parts
        // are needed: the hold is shown, and it is the user's and not the demonstration's.
        EXPECT_TRUE(vesko::test::spinUntil([&] { return art->story()->holdVisual() && !art->story()->holdIsDemo(); }));
        art->setVisible(false);
        // No key release has been sent at this point, so the artwork has to drop the hold because
        // it was hidden.
        EXPECT_FALSE(art->story()->engine().keyHeld);
        art->setVisible(true);
        // The release arrives when the hold is already gone and must change nothing. It also
        // leaves the key up for the next pass.
        QTest::keyRelease(window.get(), Qt::Key_Control);
        EXPECT_FALSE(art->story()->engine().keyHeld);
    }
    controls::Theme::instance().setDesktopReduceMotion(std::nullopt);
}

} // namespace
} // namespace vesko::onboarding

namespace vesko::onboarding {
namespace {

// The two prompt cards in their states, light and dark, as the notes show them (420 wide). The
// window is tall enough for both with the detail field and the name's error line open.
class PromptCardViews : public ::testing::Test {
protected:
    // The order matters: the clock, the list of sent answers and the name's reply are declared
    // before the models whose callbacks use them, and the window comes last so that it is
    // destroyed before the models its cards show.
    QQmlEngine engine;
    VirtualClock clock;
    std::vector<QString> sent;
    // Just the kind of each answer is kept; the detail text that comes with it is dropped here and
    // checked on the model instead.
    AcquisitionCardModel acquisition{clock, [this](const QString &kind, const QString &) { sent.push_back(kind); }};
    std::optional<QString> nameReply;
    // The lambda is no coroutine itself: it hands on the task of a member function. A coroutine
    // lambda would read its captures from the lambda object, which must then outlive the task.
    NamePromptCardModel name{clock, [this](QString) -> QCoro::Task<std::optional<QString>> { return answerName(); }};
    std::unique_ptr<QQuickWindow> window;

    // No value means the save went through; a text is the error the card shows. The reply is read
    // when the save runs, so a test can change it between two saves.
    QCoro::Task<std::optional<QString>> answerName() { co_return std::optional<QString>(nameReply); }

    void SetUp() override
    {
        registerOnboardingViews(engine);
        controls::Theme::instance().setDesktopReduceMotion(true);
    }
    void TearDown() override
    {
        controls::Theme::instance().setDesktopReduceMotion(std::nullopt);
        controls::Theme::instance().setAppearance(QString());
    }

    // The cards take their colours from the palette built here and not from the theme alone, so
    // the flag goes both to the theme and into the QML. The column is 420 wide at x 20 in a window
    // of 460, which leaves 20 on each side.
    void open(bool dark)
    {
        controls::Theme::instance().setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QQmlComponent component(&engine);
        component.setData(QByteArrayLiteral(
                              "import QtQuick\nimport Vesko.Controls\nimport Vesko.Onboarding\n"
                              "Window { id: w; required property AcquisitionCardModel acquisition; required property NamePromptCardModel name;"
                              " required property bool dark; width: 460; height: 800; color: dark ? '#1e1e1d' : '#f5f4f1'\n"
                              " AcquisitionCardPalette { id: colours; fill: w.dark ? '#2a2a28' : '#ffffff'; ink: w.dark ? '#7cc597' : '#3d8a5a';"
                              " text: w.dark ? '#f2f1ee' : '#1a1918'; secondary: w.dark ? '#a3a29f' : '#6d6c6a'; tile: w.dark ? '#343432' : '#f5f4f1' }\n"
                              " Column { x: 20; y: 20; width: 420; spacing: 20\n"
                              "  AcquisitionCard { width: parent.width; card: w.acquisition; colors: colours }\n"
                              "  NamePromptCard { width: parent.width; card: w.name; colors: colours } } }"),
                          QUrl(QStringLiteral("qrc:/prompt-cards-test.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("acquisition"), QVariant::fromValue<QObject *>(&acquisition)},
             {QStringLiteral("name"), QVariant::fromValue<QObject *>(&name)},
             {QStringLiteral("dark"), dark}})));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(vesko::test::settleWindows()) << "the window never settled";
    }
    QQuickItem *find(const char *name) const { return window->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    void shoot(const QString &name)
    {
        EXPECT_TRUE(vesko::test::settleWindows()) << "the window never settled";
        ASSERT_TRUE(window->grabWindow().save(screenshotDir() + QStringLiteral("/onboarding-prompt-cards-%1.png").arg(name)));
    }
    // Unlike the click of the onboarding fixture this one does not settle afterwards, so the
    // caller has to wait for what the click brings about.
    void click(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
    }
};

TEST_F(PromptCardViews, TheCardsThroughTheirStatesInLightAndDark)
{
    for (const bool dark : {false, true}) {
        // The models belong to the fixture and outlive the window, so the dark pass would
        // otherwise begin with the survey answered and the name saved.
        acquisition.reset();
        name.reset();
        open(dark);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QQuickItem *tiles = find("tiles");
        ASSERT_NE(tiles, nullptr);
        // 420 less the margins leaves 384 points: two columns of at least 124, not three.
        EXPECT_EQ(tiles->property("columns").toInt(), 2);
        QQuickItem *detail = find("detailRow");
        ASSERT_NE(detail, nullptr);
        EXPECT_FALSE(detail->isVisible());
        QQuickItem *save = find("saveButton");
        ASSERT_NE(save, nullptr);
        EXPECT_FALSE(save->isEnabled());
        // Each card's artwork spans the card's width from 8 points below its top, 92 high, and
        // the card's content starts 76 points lower than it would without it.
        const auto arts = window->findChildren<QQuickItem *>(QStringLiteral("promptArt"));
        ASSERT_EQ(arts.size(), 2);
        for (QQuickItem *art : arts) {
            // Three parents up from the artwork is the card itself. The climb depends on how the
            // card is nested: one more wrapper around the artwork in the QML, and this line has to
            // change with it.
            QQuickItem *card = art->parentItem()->parentItem()->parentItem();
            ASSERT_NE(card, nullptr);
            const QPointF at = art->mapToItem(card, QPointF(0, 0));
            EXPECT_EQ(at, QPointF(0, 8));
            EXPECT_EQ(art->width(), card->width());
            EXPECT_EQ(art->height(), 92);
            // The artwork's parent takes up 76 of its 92 points, so the picture reaches 16 points
            // further than the room kept for it.
            EXPECT_EQ(art->parentItem()->height(), 76);
        }
        // Both cards use the same object name for their artwork, so it is looked up inside each
        // card and not in the window.
        QQuickItem *channelsArt = find("acquisitionCard")->findChild<QQuickItem *>(QStringLiteral("promptArt"));
        QQuickItem *nameArt = find("name-prompt-card")->findChild<QQuickItem *>(QStringLiteral("promptArt"));
        ASSERT_NE(channelsArt, nullptr);
        ASSERT_NE(nameArt, nullptr);
        EXPECT_EQ(channelsArt->property("symbols").toStringList(), AcquisitionCardModel::symbols());
        EXPECT_EQ(channelsArt->property("selected").toInt(), -1);
        EXPECT_EQ(nameArt->property("name").toString(), QString());
        shoot(scheme + QStringLiteral("-asking"));

        // A tile with a detail field: the field takes the focus; Return sends.
        acquisition.choose(2);
        QQuickItem *field = find("detailField");
        ASSERT_NE(field, nullptr);
        // The result is dropped and both conditions are checked below, so a failure tells whether
        // the field stayed hidden or did not get the focus.
        vesko::test::spinUntil([&] { return detail->isVisible() && field->hasActiveFocus(); });
        EXPECT_TRUE(detail->isVisible());
        EXPECT_TRUE(field->hasActiveFocus());
        EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("Какой канал? Необязательно"));
        // The keys go to the window and from there to the item with the focus. The model having
        // the text therefore proves that the field really took the focus and that it writes to the
        // model.
        for (const char key : {'V', 'e', 's', 'k', 'o'})
            QTest::keyClick(window.get(), key);
        EXPECT_EQ(acquisition.detail(), QStringLiteral("Vesko"));

        // A name typed with an error from the save, then the greeting.
        name.setName(QStringLiteral("Анна"));
        // With a text in the reply the save fails, and the card must show the error while it keeps
        // the typed name.
        nameReply = QStringLiteral("Не получилось сохранить. Проверь интернет и попробуй ещё раз.");
        name.save();
        QQuickItem *error = find("errorLine");
        ASSERT_NE(error, nullptr);
        vesko::test::spinUntil([&] { return error->isVisible(); });
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(channelsArt->property("selected").toInt(), 2);
        EXPECT_EQ(nameArt->property("name").toString(), QStringLiteral("Анна"));
        EXPECT_FALSE(nameArt->property("saved").toBool());
        EXPECT_EQ(nameArt->property("tick").toInt(), name.tick());
        // The lower edge of the error line has to be inside the window, or the shot would cut off
        // the very state it is meant to show.
        EXPECT_LE(error->mapToScene(QPointF(0, error->height())).y(), window->height()) << "the error is out of the picture";
        shoot(scheme + QStringLiteral("-detail-and-error"));

        // The name was set through its model and not typed, so the survey's field still has the
        // focus and Return goes there.
        QTest::keyClick(window.get(), Qt::Key_Return);
        ASSERT_TRUE(acquisition.thanked());
        // An empty reply lets the next save succeed. The button can be pressed again because the
        // failed save left the name in place.
        nameReply.reset();
        click(save);
        ASSERT_TRUE(vesko::test::spinUntil([&] { return name.saved(); }));
        QQuickItem *thanks = find("thanks");
        ASSERT_NE(thanks, nullptr);
        vesko::test::spinUntil([&] { return !detail->isVisible() && thanks->isVisible(); });
        EXPECT_FALSE(detail->isVisible());
        EXPECT_TRUE(thanks->isVisible());
        EXPECT_TRUE(channelsArt->property("thanked").toBool());
        EXPECT_TRUE(nameArt->property("saved").toBool());
        shoot(scheme + QStringLiteral("-thanked-and-greeted"));
        // The window is closed before the next pass resets the models, so the old cards do not see
        // the reset.
        window.reset();
    }
    // One answer for each of the two passes, and both of the kind that tile 2 stands for. A second
    // send on Return or a send on choosing the tile would make the list longer.
    EXPECT_EQ(sent, (std::vector<QString>{QStringLiteral("website"), QStringLiteral("website")}));
}

// Tab walks the survey's close button and its six tiles, each showing its ring, then leaves
// the card for the next one's field.
TEST_F(PromptCardViews, TabWalksTheSurveyShowingEachRingAndLeavesIt)
{
    acquisition.reset();
    name.reset();
    open(false);
    QQuickItem *card = find("acquisitionCard");
    ASSERT_NE(card, nullptr);
    // Stop 0 is the close button and stops 1 to 6 are the tiles, seven in the card together; at
    // stop 7 the focus has to be outside it.
    for (int stop = 0; stop < 8; ++stop) {
        SCOPED_TRACE(stop);
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QQuickItem *focused = window->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        if (stop == 7) {
            EXPECT_FALSE(card->isAncestorOf(focused)) << "Tab stayed in the survey";
            break;
        }
        EXPECT_TRUE(card->isAncestorOf(focused));
        const auto children = focused->findChildren<QQuickItem *>();
        // The ring is recognised by what it offers and not by its name: a descendant of the
        // focused item that has a ringColor property and whose shown property is true. A ring
        // without either of these would not be found.
        EXPECT_TRUE(std::any_of(children.begin(), children.end(), [](QQuickItem *c) { return c->property("ringColor").isValid() && c->property("shown").toBool(); }))
            << "no ring on " << focused->property("Accessible.name").toString().toStdString();
    }
}

} // namespace
} // namespace vesko::onboarding
