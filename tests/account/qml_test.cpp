// The login window's QML pages under the test desktop: sign-in, sign-up and recovery walked
// with real clicks and keys, with a screenshot of every page.

#include <onboarding/onboardingmodule.h>
#include "accounttestsupport.h"

#include <account/authenticationcontent.h>
#include <account/devicelist.h>
#include <artwork/artworkmodule.h>

#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>

#include <algorithm>
#include <QTest>

#include "quicksettle.h"

#include <nlohmann/json.hpp>

using namespace vesko;
using namespace vesko::account;
using namespace vesko::account::test;

namespace {

using C = AuthenticationContent;

// Drives the login window through a real QQuickView: helpers find items of the current page by
// title or object name, send them mouse and key events, and wait for the result. SetUp builds the
// content object on the rig's auth session and hands it to the QML root, so a test can check one
// action in the page, in the content and in the session. Replies and page changes arrive through
// the event loop, so each step that depends on one waits for it before the next input. The long
// test is a single walk in which later steps use what earlier ones typed, so its order matters.
class QmlTest : public AuthRig {
public:
    void SetUp() override
    {
        C::Options o;
        o.onBack = [] {};
        // Reports no mail application, so the pages do not depend on what is installed on the
        // machine.
        o.findMailApplication = [] { return std::nullopt; };
        content = std::make_unique<C>(auth, clock, o);
        // Initial properties are applied while the root object is created, so they have to be set
        // before setSource.
        view.setInitialProperties({{QStringLiteral("content"), QVariant::fromValue(content.get())}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(760, 960);
        // The pages draw with the welcome flow's palette and buttons.
        onboarding::registerOnboardingViews(*view.engine());
        vesko::artwork::registerArtworkModule(*view.engine());
        view.setSource(QUrl(QStringLiteral("qrc:/Vesko/Account/LoginView.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready) << (view.errors().isEmpty() ? std::string() : view.errors().first().toString().toStdString());
        view.show();
        // Clicks, focus and grabbed images need a window that is really on screen, so no test
        // starts before it is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        shots = qEnvironmentVariable("VESKO_BINARY_DIR", QDir::tempPath()) + QStringLiteral("/screenshots/account");
        QDir().mkpath(shots);
    }

    QQuickItem *page()
    {
        // The card holds the current page in its item property. The page object is replaced on
        // navigation, so callers ask again instead of keeping the pointer; it is null while
        // nothing is loaded.
        auto *card = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("card"));
        return card ? card->property("item").value<QQuickItem *>() : nullptr;
    }
    void waitForPage(const QString &name)
    {
        // The name alone is not enough: a page that is still fading in has its name already, so
        // the opacity must be nearly full as well.
        spinUntil([&] { return page() && page()->objectName() == name && page()->opacity() > 0.99; });
    }
    static QQuickItem *findByTitle(QQuickItem *root, const QString &title)
    {
        for (QQuickItem *child : root->childItems()) {
            // The title must match in full, so a search for "Создать" does not stop at "Создать
            // аккаунт". The class check passes over other items that carry the same title, such as
            // a wrapper around the button.
            if (child->isVisible() && child->property("title").toString() == title && child->inherits("QQuickAbstractButton"))
                return child;
            // Depth first: a child's whole subtree is searched before its next sibling, and the
            // first match wins.
            if (auto *found = findByTitle(child, title))
                return found;
        }
        return nullptr;
    }
    void click(QQuickItem *item)
    {
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(item);
        // The centre is taken in the item's own coordinates and mapped to the scene, since
        // mouseClick expects a position in the window.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QCoreApplication::processEvents();
    }
    void clickTitle(const QString &title)
    {
        // The search starts at the current page, so buttons in the surrounding window are not
        // found.
        QQuickItem *item = findByTitle(page(), title);
        ASSERT_TRUE(item) << title.toStdString();
        click(item);
    }
    void type(const QString &property, const QString &text)
    {
        auto *field = page()->findChild<QQuickItem *>(QStringLiteral("field-") + property);
        ASSERT_TRUE(field) << property.toStdString();
        click(field);
        // Key events sent to the window go to the item with focus, so typing earlier could land in
        // the previous field.
        spinUntil([&] { return field->hasActiveFocus(); });
        // Selects the old text, and the first typed character replaces it. With an empty text
        // nothing would be typed and the old content would stay.
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier); // what was there goes
        typeText(text);
        QCoreApplication::processEvents();
    }
    void typeText(const QString &text)
    {
        for (QChar c : text) {
            // The key code is 0 and the character travels as the event's text, so Cyrillic letters
            // need no key of their own on any layout.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&view, &press);
            QCoreApplication::sendEvent(&view, &release);
        }
        QCoreApplication::processEvents();
    }
    /// Whether the fields' focus rings have eased to the state of their focus.
    static bool fieldsAtRest(QQuickItem *item)
    {
        // A field is recognised by having both properties, as a missing property yields an invalid
        // QVariant. Other items are only searched for fields further down.
        const QVariant focused = item->property("focused");
        if (focused.isValid() && item->property("field").isValid()) {
            const bool on = focused.toBool();
            for (QQuickItem *box : item->childItems()) {
                auto *border = box->property("border").value<QObject *>();
                if (!border)
                    continue;
                // The border eases between 1.0 without focus and 1.5 with it; any width in between
                // means the animation is still running.
                if (!qFuzzyCompare(border->property("width").toReal(), on ? 1.5 : 1.0))
                    return false;
                const QList<QQuickItem *> glow = box->childItems();
                // qFuzzyCompare is unreliable when one side is 0, so both sides are shifted by 1:
                // a resting glow of 0 compares as 1.0 with 1.0, and a focused one of 0.14 as 1.14
                // with 1.14.
                if (!glow.isEmpty() && !qFuzzyCompare(1.0 + glow.first()->opacity(), on ? 1.14 : 1.0))
                    return false;
            }
        }
        for (QQuickItem *child : item->childItems())
            if (!fieldsAtRest(child))
                return false;
        return true;
    }
    void screenshot(const QString &name)
    {
        // The page has faded in and the focus rings are at rest.
        EXPECT_TRUE(vesko::test::settleWindows()) << name.toStdString() << ": the window never settled";
        EXPECT_TRUE(vesko::test::spinUntil([&] { return page() && page()->opacity() == 1 && fieldsAtRest(page()); }))
            << name.toStdString() << ": the page or a focus ring kept moving";
        const QImage image = view.grabWindow();
        ASSERT_FALSE(image.isNull());
        // A drawn page has more than its background colour.
        QSet<QRgb> colours;
        // Every seventh pixel in both directions is enough: an image of 760 by 960 pixels gives
        // 109 by 138 samples, about 15,000 instead of 730,000.
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 3) << name.toStdString();
        EXPECT_TRUE(image.save(shots + u'/' + name + QStringLiteral(".png")));
    }

    // Declared before the view, so it is destroyed after it: the QML bindings never outlive the
    // object they read.
    std::unique_ptr<C> content;
    QQuickView view;
    QString shots;
};

TEST_F(QmlTest, SignInSignUpAndRecovery)
{
    // Sign-in, under the application's own mark.
    waitForPage(QStringLiteral("page-login"));
    screenshot(QStringLiteral("login"));
    {
        const auto marks = view.rootObject()->findChildren<QQuickItem *>();
        const bool branded = std::any_of(marks.begin(), marks.end(), [](QQuickItem *item) {
            return item->inherits("vesko::controls::SidebarLogoItem") && item->isVisible();
        });
        EXPECT_TRUE(branded) << "the header draws the brand mark, not a plain square";
    }
    type(QStringLiteral("authEmail"), QStringLiteral("anna@example.com"));
    // The typed text must have reached the session, not just the field on screen.
    EXPECT_EQ(auth.authEmail(), QStringLiteral("anna@example.com"));
    QTest::keyClick(&view, Qt::Key_Return); // on to the password
    EXPECT_EQ(content->focus(), C::FieldPassword);
    type(QStringLiteral("authPassword"), QStringLiteral("wrong"));
    clickTitle(QStringLiteral("Войти"));
    // The refusal comes back asynchronously. The wait ends on whatever error appears, and the next
    // check decides whether it is the right one.
    spinUntil([&] { return !content->feedbackError().isEmpty(); });
    EXPECT_EQ(content->feedbackError(), QStringLiteral("Неверный email или пароль"));
    // The service's message is shown as written, never read as markup.
    auto *errorText = page()->findChild<QQuickItem *>(QStringLiteral("mac-auth-error"));
    ASSERT_TRUE(errorText);
    EXPECT_EQ(errorText->property("textFormat").toInt(), 0); // Text.PlainText
    screenshot(QStringLiteral("login-error"));

    // Sign-up in two steps.
    clickTitle(QStringLiteral("Создать"));
    waitForPage(QStringLiteral("page-identity"));
    type(QStringLiteral("authFirstName"), QStringLiteral("Борис"));
    // The domain has no dot, so the step is refused with a format error and the page stays where
    // it is.
    type(QStringLiteral("authEmail"), QStringLiteral("new@example"));
    screenshot(QStringLiteral("identity"));
    clickTitle(QStringLiteral("Далее"));
    EXPECT_EQ(content->feedbackError(), QStringLiteral("Некорректный формат email"));
    screenshot(QStringLiteral("identity-error"));
    type(QStringLiteral("authEmail"), QStringLiteral("new@example.com"));
    EXPECT_TRUE(content->feedbackError().isEmpty()) << "an edit clears the local error";
    clickTitle(QStringLiteral("Далее"));
    waitForPage(QStringLiteral("page-password"));
    type(QStringLiteral("authPassword"), QStringLiteral("password1"));
    type(QStringLiteral("authConfirmPassword"), QStringLiteral("password1"));
    screenshot(QStringLiteral("password"));
    {
        // The show-password control is the kit's eye, crossed out while the text shows.
        const QString name = C::visibilityIdentifier(QStringLiteral("Пароль"));
        auto *toggle = page()->findChild<QQuickItem *>(name);
        ASSERT_TRUE(toggle) << name.toStdString();
        EXPECT_TRUE(toggle->property("text").toString().isEmpty());
        // Looks the icon up again on each call, so it reads the symbol shown after the latest
        // click. Without an icon it returns an empty string, which fails the comparison.
        const auto symbolOf = [&] {
            for (QQuickItem *item : toggle->findChildren<QQuickItem *>())
                if (item->inherits("vesko::controls::SymbolIcon"))
                    return item->property("symbol").toString();
            return QString();
        };
        EXPECT_EQ(symbolOf(), QStringLiteral("eye"));
        click(toggle);
        EXPECT_EQ(symbolOf(), QStringLiteral("eye.slash"));
        click(toggle);
        EXPECT_EQ(symbolOf(), QStringLiteral("eye"));
    }
    {
        // The scene shows the step and the password's strength; the password itself stays here.
        auto *scene = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("artwork"));
        ASSERT_TRUE(scene);
        EXPECT_EQ(scene->property("kind").toString(), QStringLiteral("password"));
        // The value belongs to the password typed above, so a change to either that text or the
        // strength rule changes it.
        EXPECT_DOUBLE_EQ(scene->property("passwordStrength").toDouble(), 0.425);
        EXPECT_EQ(scene->property("name").toString(), QStringLiteral("Борис"));
        // Only a property that does not exist gives an invalid QVariant. Even an empty password
        // property on the scene would fail here.
        EXPECT_EQ(scene->property("password"), QVariant());
        EXPECT_EQ(scene->property("calm").toBool(), content->sceneCalm());
    }
    auto *terms = page()->findChild<QQuickItem *>(QStringLiteral("terms"));
    ASSERT_TRUE(terms);
    click(terms->childItems().first());
    EXPECT_TRUE(content->termsAccepted());
    clickTitle(QStringLiteral("Создать аккаунт"));
    // Waits for either outcome, so a refused sign-up ends the wait as well and the next line
    // prints its message.
    spinUntil([&] { return content->page() != C::Password || !content->feedbackError().isEmpty(); });
    EXPECT_EQ(content->feedbackError(), QString());
    waitForPage(QStringLiteral("page-mail"));
    // The mail page is also used after a reset request, so its object name does not tell the two
    // apart; the content's page does.
    EXPECT_EQ(content->page(), C::Confirmation);
    EXPECT_EQ(content->resendTitle(), QStringLiteral("Отправить ещё раз через 30 с"));
    screenshot(QStringLiteral("confirmation"));

    // Recovery: ask for a letter, open its link, save a new password.
    clickTitle(QStringLiteral("Вернуться ко входу"));
    waitForPage(QStringLiteral("page-login"));
    clickTitle(QStringLiteral("Не помнишь пароль?"));
    waitForPage(QStringLiteral("page-reset"));
    screenshot(QStringLiteral("reset"));
    // No address is typed here: the one from the sign-up is still in the session, as the check
    // after the screenshot confirms.
    clickTitle(QStringLiteral("Отправить ссылку"));
    spinUntil([&] { return content->page() == C::ResetSent; });
    waitForPage(QStringLiteral("page-mail"));
    screenshot(QStringLiteral("reset-sent"));
    EXPECT_EQ(auth.authEmail(), QStringLiteral("new@example.com"));

    // The code below is issued for Anna's account, so the reset is requested again for her
    // address.
    auth.setAuthEmail(QStringLiteral("anna@example.com"));
    runTask(auth.requestPasswordReset());
    // The code is tied to the challenge of the latest request, so it can only be issued after that
    // request has run.
    const QString code = backend.issueAuthCode(kAnna, backend.lastCodeChallenge());
    // Builds the link as the letter would carry it. Joining with "&" relies on the redirect
    // address already having a query.
    auth.handleAuthLink(backend.lastRedirect() + QStringLiteral("&code=") + code);
    waitForPage(QStringLiteral("page-newpassword"));
    // The page can appear before the link's code has been exchanged, and saving a password needs
    // the finished recovery session.
    spinUntil([&] { return auth.isRecoverySessionReady(); });
    type(QStringLiteral("authRecoveryPassword"), QStringLiteral("new-secret"));
    type(QStringLiteral("authRecoveryConfirmPassword"), QStringLiteral("new-secret"));
    screenshot(QStringLiteral("new-password"));
    EXPECT_FALSE(view.rootObject()->findChild<QQuickItem *>(QStringLiteral("back"))->isVisible());
    clickTitle(QStringLiteral("Сохранить пароль"));
    waitForPage(QStringLiteral("page-passwordchanged"));
    screenshot(QStringLiteral("password-changed"));
    clickTitle(QStringLiteral("Перейти ко входу"));
    waitForPage(QStringLiteral("page-login"));
    // Going back to sign-in also clears the completed state, so the success page does not stay in
    // the way.
    EXPECT_FALSE(auth.isPasswordRecoveryCompleted());
}


TEST_F(QmlTest, DevicesPage)
{
    FakeHttpServer devicesService;
    // Both answers are queued before the list object exists, so they are ready whenever it sends
    // its first request.
    devicesService.enqueue("POST", QStringLiteral("/v1/devices/register"), FakeResponse::json(200, "{}"));
    // The first entry carries this installation's own id, so the list holds one device that is
    // this one and one that is not.
    const QString mine = rig.identity.resolve(kAnna).id.toString(QUuid::WithoutBraces);
    devicesService.enqueue("GET", QStringLiteral("/v1/devices"),
                           FakeResponse::json(200, QByteArray::fromStdString(
                                                       nlohmann::json{{"devices",
                                                                       {{{"id", mine.toStdString()}, {"platform", "macos"}, {"device_name", "Ноутбук"}},
                                                                        {{"id", "p1"}, {"platform", "ios"}, {"device_name", "Телефон"}}}}}
                                                           .dump())));
    // Declared before its view, so the view and its bindings are gone first.
    DeviceList devices(rig.pool, rig.environment(), devicesService.baseUrl().toString(), QStringLiteral("tok"), kAnna);
    QQuickView devicesView;
    devicesView.setInitialProperties({{QStringLiteral("devices"), QVariant::fromValue(&devices)}});
    devicesView.setResizeMode(QQuickView::SizeRootObjectToView);
    devicesView.resize(480, 400);
    // This view has an engine of its own, so the registration done in SetUp does not cover it.
    onboarding::registerOnboardingViews(*devicesView.engine());
    devicesView.setSource(QUrl(QStringLiteral("qrc:/Vesko/Account/DevicesView.qml")));
    ASSERT_EQ(devicesView.status(), QQuickView::Ready)
        << (devicesView.errors().isEmpty() ? std::string() : devicesView.errors().first().toString().toStdString());
    devicesView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&devicesView));
    // The count alone could be reached while a request is still running, so the list must be idle
    // too before the picture is taken.
    spinUntil([&] { return devices.devices().size() == 2 && !devices.busy(); });
    EXPECT_TRUE(vesko::test::settleWindows()) << "the list was never laid out";
    const QImage devicesShot = devicesView.grabWindow();
    EXPECT_TRUE(devicesShot.save(shots + QStringLiteral("/devices.png")));
}

} // namespace
