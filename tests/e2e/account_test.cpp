// The account's own screens of the running application: F1 opens "Справка Vesko" before
// sign-in; signed in, the account's referral state is asked for, the audio section of the
// settings ends with "Обработка и документы" and its two links, and an account that signs in
// only through a provider deletes itself through that provider's sign-in in the browser (a
// stand-in browser script here, answering as the hosted backend does) and finds the outcome on
// the sign-in window. An account that dictated since its welcome moment finds the welcome card
// above its notes once its referral state has come. The account's history cache lives in the
// cache folder (an earlier version's file moves there) and goes when the account signs out.
// A sign-in link no sign-in here waits for is said in the main window's banner, light and dark.
#include "dictationdesktop.h"

#include <engagement/promptmemory.h>
#include <support/typedsettings.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::e2e;

namespace {

constexpr unsigned kF1 = 67; // X keycode of F1

std::string accountTexts(qint64 pid) { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); }

/// The first index at or after `from` of `text` in `texts`; -1 when absent.
qsizetype indexFrom(const QStringList &texts, const QString &text, qsizetype from = 0)
{
    for (qsizetype i = from; i < texts.size(); ++i)
        if (texts[i] == text)
            return i;
    return -1;
}

/// A browser for the application: it asks the page, does not follow its redirect, and hands
/// the address it was sent to ("vesko://auth/callback?...") to a second start of Vesko, which
/// passes it to the running one, as a desktop's browser and link handler do.
QString writeBrowser(const QTemporaryDir &dir)
{
    // Named as the desktop's opener, which Qt asks first for a web page.
    const QString path = dir.filePath(QStringLiteral("xdg-open"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/usr/bin/python3\n"
               "import http.client, os, sys, urllib.parse\n"
               "page = urllib.parse.urlsplit(sys.argv[1])\n"
               "connection = http.client.HTTPConnection(page.hostname, page.port)\n"
               "connection.request('GET', page.path + ('?' + page.query if page.query else ''))\n"
               "location = connection.getresponse().getheader('Location')\n"
               "if location:\n"
               "    program = os.environ['VESKO_TEST_PROGRAM']\n"
               "    os.execv(program, [program, location])\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

/// The account's referral data at the fake service: invites left, no friends yet.
void answerReferrals(DictationDesktop &desktop)
{
    desktop.service().addRoute([](const test::RecordedRequest &r) -> std::optional<test::FakeResponse> {
        if (r.path != u"/v1/referrals/me" || r.method != "GET")
            return std::nullopt;
        return test::FakeResponse::json(200, R"({"enabled":true,"code":"TEST-42","used_invites":0,"invite_limit":10,)"
                                             R"("can_invite":true,"threshold_words":1000,"friends":[]})");
    });
}

} // namespace

TEST(AccountScreens, F1BeforeSignInOpensTheHelpWindow)
{
    DictationDesktop desktop;
    QString error;
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        desktop.setAppearance(scheme);
        ASSERT_TRUE(desktop.launchSignedOut(&error)) << error.toStdString();
        AppProcess *app = desktop.app();
        const qint64 pid = app->processId();
        ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko"), 15s)) << accountTexts(pid);
        Keyboard keys;
        keys.tap(kF1);
        ASSERT_TRUE(waitUntil([&] { return activateWindowOf(pid, QStringLiteral("Справка Vesko"), 1s); }, 20s))
            << "F1 opened no help window\n" << accountTexts(pid);
        EXPECT_TRUE(waitUntil([&] {
            const QStringList texts = accessibleTexts(pid);
            return texts.contains(QStringLiteral("Справка")) && texts.contains(QStringLiteral("Быстрый старт"))
                   && texts.contains(QStringLiteral("Написать нам"));
        }, 10s)) << accountTexts(pid);
        // The help window over the sign-in window, in the scheme's colours: the stretch of screen
        // that holds both, for a grab of the sign-in window alone cut the help window's top off.
        const auto largest = [&](const QString &name) {
            QRect out;
            for (const QRect &r : accessibleExtentsOfAll(pid, name))
                if (r.width() * r.height() > out.width() * out.height())
                    out = r;
            return out;
        };
        const QRect help = largest(QStringLiteral("Справка Vesko"));
        const QRect both = help.united(largest(QStringLiteral("Vesko")));
        EXPECT_FALSE(help.isEmpty()) << accountTexts(pid);
        EXPECT_TRUE(saveStillScreen(both.adjusted(-20, -20, 20, 20), QStringLiteral("e2e-account-help-") + scheme));
        desktop.quit();
    }
}

TEST(AccountScreens, TheReferralStateTheDocumentsAndAProviderDeletion)
{
    DictationDesktop desktop;
    QString error;
    // An account that signs in only with Google; its referral data and a note wait at the fakes.
    desktop.backend().setIdentities(DictationDesktop::userId, {QStringLiteral("google")});
    desktop.backend().setProviderUser(QStringLiteral("google"), DictationDesktop::userId);
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    desktop.service().setTranscript(QStringLiteral("Первая диктовка после знакомства."));
    desktop.service().addStoredTranscript();
    answerReferrals(desktop);
    QStringList deletions;
    desktop.service().addRoute([&](const test::RecordedRequest &r) -> std::optional<test::FakeResponse> {
        if (r.path != u"/v1/auth/me" || r.method != "DELETE")
            return std::nullopt;
        const auto body = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
        const QString token = body.is_object() && body.contains("reauth_token") && body["reauth_token"].is_string()
                                  ? QString::fromStdString(body["reauth_token"].get<std::string>())
                                  : QString();
        deletions << token;
        // The service asks the backend whose fresh sign-in this is.
        if (desktop.backend().userIdForToken("Bearer " + token.toUtf8()) != DictationDesktop::userId)
            return test::FakeResponse::json(403, R"({"error":{"code":"reauth_required","message":"Подтверди вход заново"}})");
        return test::FakeResponse::json(204, "");
    });
    QTemporaryDir browserDir;
    const QString browser = writeBrowser(browserDir);
    ASSERT_FALSE(browser.isEmpty());
    desktop.setAppEnvironment(QStringLiteral("PATH"), browserDir.path() + u':' + qEnvironmentVariable("PATH"));
    desktop.setAppEnvironment(QStringLiteral("BROWSER"), browser);
    desktop.setAppEnvironment(QStringLiteral("VESKO_TEST_PROGRAM"), AppProcess::defaultProgram());
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();

    // The notes strip asks for the referral state of the account.
    EXPECT_TRUE(waitUntil([&] { return desktop.service().http().count("GET", QStringLiteral("/v1/referrals/me")) >= 1; }, 30s));

    // The audio section ends with the documents and their two links; the appearance section,
    // built beside it but hidden, is not read.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Настройки")); }, 10s)) << accountTexts(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Аудио и приватность")); }, 10s)) << accountTexts(pid);
    EXPECT_TRUE(waitUntil([&] {
        const QStringList texts = accessibleTexts(pid);
        const qsizetype last = indexFrom(texts, QStringLiteral("Удалить записи"));
        const qsizetype group = indexFrom(texts, QStringLiteral("Обработка и документы"), std::max<qsizetype>(last, 0));
        const qsizetype privacy = indexFrom(texts, QStringLiteral("Политика конфиденциальности"), std::max<qsizetype>(group, 0));
        const qsizetype terms = indexFrom(texts, QStringLiteral("Условия использования"), std::max<qsizetype>(privacy, 0));
        return last >= 0 && group > last && privacy > group && terms > privacy && !texts.contains(QStringLiteral("Тема"));
    }, 15s)) << accountTexts(pid);

    // The provider-only account confirms its deletion through Google in the browser.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Аккаунт")); }, 10s)) << accountTexts(pid);
    // The button closes the account section: the wheel brings it into the window first. A click
    // made while the section still scrolls may miss, so it is clicked until the sheet reads.
    ASSERT_TRUE(waitUntil([&] {
        if (accessibleTextsContain(pid, QStringLiteral("Подтвердить через Google и удалить")))
            return true;
        clickOrScrollToward(pid, QStringLiteral("Удалить аккаунт"), {QStringLiteral("Сессия аккаунта"), QStringLiteral("Экспорт данных"), QStringLiteral("Имя")});
        return false;
    }, 40s)) << accountTexts(pid);
    // No password confirms an account that has none.
    EXPECT_FALSE(accessibleExtents(pid, QStringLiteral("Подтвердить паролем и удалить")));
    ASSERT_TRUE(clickAccessible(pid, QStringLiteral("Подтвердить через Google и удалить")));
    EXPECT_TRUE(waitUntil([&] { return !deletions.isEmpty(); }, 30s))
        << "no deletion reached the service\n" << app->transcript().toStdString();
    EXPECT_EQ(desktop.backend().authorizeRequests(), 1);
    // Signed out, the sign-in window tells what happened.
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Аккаунт удалён.")); }, 30s)) << accountTexts(pid);
    EXPECT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    app->saveScreenshot(QStringLiteral("e2e-account-deleted"));
    desktop.quit();
}

TEST(AccountScreens, TheHistoryCacheLeavesTheSettingsFolderAndGoesWithTheSignOut)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    desktop.service().setTranscript(QStringLiteral("Текст из истории аккаунта."));
    desktop.service().addStoredTranscript();
    // An earlier version left the caches beside the settings: another account's history there.
    const QString other = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    const QString otherKey = QStringLiteral("Vesko.transcriptCache.") + other;
    const QString ownKey = QStringLiteral("Vesko.transcriptCache.") + DictationDesktop::owner();
    {
        TypedSettings former(TypedSettings::formerCachesPath());
        former.setValue(otherKey, QStringLiteral(R"({"userID":"%1","items":[]})").arg(other).toUtf8());
    }
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();

    // Vesko moved the file to the cache folder and keeps the account's history there.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(TypedSettings::formerCachesPath()); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return TypedSettings(TypedSettings::cachesPath()).contains(ownKey); }, 40s))
        << TypedSettings(TypedSettings::cachesPath()).keys().join(u' ').toStdString() << "\n" << app->transcript().toStdString();
    EXPECT_TRUE(TypedSettings(TypedSettings::cachesPath()).contains(otherKey));
    EXPECT_FALSE(QFile::exists(TypedSettings::formerCachesPath()));

    // "Выйти" in the account settings takes the account's cached history along.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Настройки")); }, 10s)) << accountTexts(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Аккаунт")); }, 10s)) << accountTexts(pid);
    ASSERT_TRUE(waitUntil([&] {
        if (!TypedSettings(TypedSettings::cachesPath()).contains(ownKey))
            return true;
        clickOrScrollToward(pid, QStringLiteral("Выйти"), {QStringLiteral("Сессия аккаунта"), QStringLiteral("Устройства"), QStringLiteral("Имя")});
        return false;
    }, 60s)) << accountTexts(pid) << "\n" << app->transcript().toStdString();
    const TypedSettings after(TypedSettings::cachesPath());
    EXPECT_FALSE(after.contains(ownKey));
    EXPECT_TRUE(after.contains(otherKey));
    EXPECT_FALSE(QFile::exists(TypedSettings::formerCachesPath()));
    desktop.quit();
}

TEST(AccountScreens, HelpSaysEachHeadingOnceAndALinkNoBrowserTakesSaysWhereToOpenIt)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    // The desktop's opener finds no browser, as on a desktop without one.
    QTemporaryDir openerDir;
    {
        QFile opener(openerDir.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    desktop.setAppEnvironment(QStringLiteral("PATH"), openerDir.path() + u':' + qEnvironmentVariable("PATH"));
    const QString failure = QStringLiteral("Не удалось открыть браузер. Открой страницу вручную: ");
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        desktop.setAppearance(scheme);
        ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        AppProcess *app = desktop.app();
        const qint64 pid = app->processId();
        ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Настройки")); }, 15s)) << accountTexts(pid);
        ASSERT_TRUE(waitUntil([&] { return clickRightmost(pid, QStringLiteral("Справка")); }, 10s)) << accountTexts(pid);
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Решение проблем")); }, 15s)) << accountTexts(pid);
        ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Не начинается запись")); }, 10s)) << accountTexts(pid);
        // The paragraphs are read-only text, not named objects: the picture shows them, each
        // under its heading once.
        EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-help-troubleshooting-") + scheme));
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Готово")); }, 10s)) << accountTexts(pid);
        ASSERT_TRUE(waitUntil([&] { return !accessibleTextsContain(pid, QStringLiteral("Не начинается запись")); }, 10s));

        // "Инструкции Vesko" → "Открыть", the first of the section's two "Открыть".
        ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Открыть")); }, 10s)) << accountTexts(pid);
        const auto said = [&] {
            const QStringList now = accessibleTexts(pid);
            return std::any_of(now.begin(), now.end(), [&](const QString &t) { return t.startsWith(failure) && t.contains(QStringLiteral("/instructions")); });
        };
        EXPECT_TRUE(waitUntil(said, 15s)) << "no word that the page did not open\n" << accountTexts(pid);
        EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-help-link-failure-") + scheme));
        desktop.quit();
    }
}

TEST(AccountScreens, TheNotesStripWelcomesAnAccountThatDictatedSinceItsWelcomeMoment)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    {
        // The welcome moment was yesterday; the note at the service is today's.
        TypedSettings settings(TypedSettings::applicationSettingsPath());
        engagement::VeskoPromptPolicy::State prompts;
        prompts.welcomeBaseline = QDateTime::currentDateTimeUtc().addDays(-1);
        engagement::VeskoPromptPolicy::save(prompts, DictationDesktop::owner(), settings);
    }
    desktop.service().setTranscript(QStringLiteral("Первая диктовка после знакомства."));
    desktop.service().addStoredTranscript();
    answerReferrals(desktop);
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Заметки")); }, 15s)) << accountTexts(pid);
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Vesko только запускается")); }, 30s))
        << "requests for the referral state: " << desktop.service().http().count("GET", QStringLiteral("/v1/referrals/me")) << "\n"
        << accountTexts(pid) << "\n" << app->transcript(200).toStdString();
    EXPECT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    app->saveScreenshot(QStringLiteral("e2e-account-welcome"));
    desktop.quit();
}

// A sign-in link handed to the running Vesko while signed in, with no sign-in of this computer
// waiting for it: "Открыть" leaves the signed-in window and its banner says why, in the light
// and the dark scheme (e2e-link-not-for-this-sign-in-<scheme>.png).
TEST(AccountScreens, ASignInLinkForNoSignInHereIsSaidInTheBannerInBothSchemes)
{
    const QString question = QStringLiteral("Открыть ссылку входа?");
    const QString banner = QStringLiteral("Эта ссылка не для входа на этом компьютере: здесь вход не начинали. Ты остаёшься в своём аккаунте.");
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        DictationDesktop desktop;
        QString error;
        ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
        desktop.completeOnboarding();
        desktop.setAppearance(scheme);
        ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        AppProcess *app = desktop.app();
        const qint64 pid = app->processId();
        // A second start hands the link over, as the desktop's link handler does.
        QProcess second;
        second.setProcessEnvironment(desktop.appEnvironment());
        second.start(AppProcess::defaultProgram(), {QStringLiteral("vesko://auth/callback?code=from-the-browser")});
        ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, question); }, 30s)) << accountTexts(pid);
        const qsizetype before = app->lineCount();
        ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Открыть"))) << accountTexts(pid);
        EXPECT_TRUE(app->waitForLine(QRegularExpression(QStringLiteral("auth link left alone")), 10s, before))
            << app->transcript(40).toStdString();
        ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, banner); }, 10s)) << accountTexts(pid);
        EXPECT_FALSE(accessibleExtents(pid, QStringLiteral("Войти"))) << "a sign-in page came up: " << accountTexts(pid);
        ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
        // The pointer off the window: left on a tab, its tooltip would lie over the next one.
        Pointer::moveAway();
        EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-link-not-for-this-sign-in-") + scheme));
        // In the narrowest window the sentence wraps inside the bar, beside its button.
        ASSERT_TRUE(app->resizeWindow(QSize(960, 700)));
        const auto text = settledAccessibleExtents(pid, banner);
        const auto close = settledAccessibleExtents(pid, QStringLiteral("Закрыть"));
        ASSERT_TRUE(text && close) << accountTexts(pid);
        EXPECT_LT(text->right(), close->left()) << "the banner's text runs under its button";
        EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-link-not-for-this-sign-in-narrow-") + scheme));
        second.waitForFinished(20000);
        desktop.quit();
    }
}
