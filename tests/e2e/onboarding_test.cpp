// A new account's first run of the real application: the introduction before sign-in, the
// sign-in pages typed into, the onboarding window's setup, the practice dictation spoken through
// the real hotkey into the window's own field (a first try with the cursor in another window
// gives the missed-insertion warning), the tour, and "Перейти в Vesko" into the main window,
// whose hotkey then dictates once per press; a relaunch goes straight to the main window.
// The windows are saved to <build>/screenshots/e2e-onboarding-*.png for a look, in the light
// scheme along the run and in the dark one for the screens before the practice.
#include "e2esupport.h"

#include <support/typedsettings.h>

using namespace vesko;
using namespace vesko::e2e;

namespace {

const QString kPracticeField = QStringLiteral("Поле для пробной диктовки");
const QString kOnboardingMissed = QStringLiteral("Текст не вставился: курсора не было в поле. Нажми на поле и попробуй ещё раз.");
const QString kOnboardingFirstWords = QStringLiteral("Первые слова! Так же работает в любом приложении.");
const QRegularExpression kOnboardingRecording(QStringLiteral("Audio capture started"));
const QRegularExpression kOnboardingBurst(QStringLiteral("Practice confetti burst"));

std::string onboardingShown(qint64 pid)
{
    return ("headings: " + accessibleHeadings(pid).join(QStringLiteral(" | ")) + "\ntexts: " + accessibleTexts(pid).join(QStringLiteral(" | ")))
        .toStdString();
}

bool onboardingShows(qint64 pid, const QString &text, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return accessibleTextsContain(pid, text); }, timeout);
}

/// Every line of the application's output from `from` on that matches.
qsizetype onboardingLineCount(const AppProcess &app, const QRegularExpression &pattern, qsizetype from = 0)
{
    qsizetype count = 0;
    for (qsizetype i = from; i < app.lineCount(); ++i)
        count += pattern.match(app.lines()[size_t(i)].text).hasMatch() ? 1 : 0;
    return count;
}

/// From the introduction to the sign-in page, its fields typed into as a person types; empty
/// when both hold their text, else what failed.
std::string typeSignIn(qint64 pid)
{
    if (!pressAccessible(pid, QStringLiteral("Уже есть аккаунт? Войти")))
        return "no sign-in button\n" + onboardingShown(pid);
    if (!typeSignInCredentials(pid))
        return "the address or the password was not typed\n" + onboardingShown(pid);
    return {};
}

/// The onboarding window's setup after a sign-in; the test desktop's assistive technologies may
/// be off, and the setup's button turns them on.
bool awaitSetup(qint64 pid)
{
    return waitUntil(
        [&] {
            const QStringList texts = accessibleTexts(pid);
            return texts.contains(QStringLiteral("Попробовать диктовку")) || texts.contains(QStringLiteral("Включить специальные возможности"));
        },
        30s);
}

/// Holds the hotkey over the window that has the focus now, speaks `wav` and lets go; empty
/// when the recording ran, or why not.
QString speakIntoOnboarding(AppProcess &app, const QString &wav)
{
    Keyboard keys;
    if (!keys.isAvailable())
        return QStringLiteral("no X display for XTest");
    const qsizetype from = app.lineCount();
    keys.press(Keyboard::rightControl);
    if (!app.waitForLine(kOnboardingRecording, 10s, from)) {
        keys.release(Keyboard::rightControl);
        return QStringLiteral("the hotkey did not start a recording\n") + app.transcript();
    }
    const bool played = Speaker::play(wav);
    keys.release(Keyboard::rightControl);
    return played ? QString() : QStringLiteral("paplay failed");
}

} // namespace

TEST(OnboardingRun, ANewAccountSignsInPracticesInItsOwnFieldAndLandsInTheMainWindow)
{
    ASSERT_FALSE(speechWav().isEmpty()) << "espeak-ng did not write the phrase";
    DictationDesktop desktop;
    desktop.leaveSignInToTheApplication();
    desktop.setAppearance(QStringLiteral("light"));
    QString error;
    ASSERT_TRUE(desktop.launchSignedOut(&error)) << error.toStdString();
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();

    // The introduction before sign-in, wide from 700 points and compact below.
    ASSERT_TRUE(onboardingShows(pid, QStringLiteral("Уже есть аккаунт? Войти"), 20s)) << onboardingShown(pid);
    // The hidden fallback for a missing sign-in service stays out of the accessibility tree.
    EXPECT_FALSE(accessibleTextsContain(pid, QStringLiteral("Вход появится здесь"))) << onboardingShown(pid);
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-onboarding-introduction")));
    // Wide, the story's button stands in the right column; compact, it spans the window.
    for (const auto &[width, wide] : {std::pair(700, true), std::pair(699, false)}) {
        ASSERT_TRUE(app.resizeWindow(QSize(width, 690))) << width;
        const auto buttonIsWide = [&, width = width] {
            const auto extents = accessibleExtents(pid, QStringLiteral("Далее"));
            return extents && extents->width() > width / 2;
        };
        EXPECT_TRUE(waitUntil([&, wide = wide] { return buttonIsWide() != wide; }, 10s))
            << width << (wide ? " is not wide" : " is not compact");
        EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-onboarding-introduction-%1").arg(width)));
    }
    ASSERT_TRUE(app.resizeWindow(QSize(780, 690)));

    // Sign-in from the introduction, typed as a person types.
    const std::string typed = typeSignIn(pid);
    ASSERT_TRUE(typed.empty()) << typed;
    EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-onboarding-sign-in")));
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Войти"))) << onboardingShown(pid);

    // The window turns into the onboarding window.
    ASSERT_TRUE(awaitSetup(pid)) << "no onboarding after the sign-in\n" << onboardingShown(pid) << "\n" << app.transcript().toStdString();
    EXPECT_GT(desktop.service().http().count("GET", QStringLiteral("/v1/auth/me")), 0) << "the account was never loaded";
    if (accessibleTextsContain(pid, QStringLiteral("Включить специальные возможности"))) {
        ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Включить специальные возможности")));
    }
    ASSERT_TRUE(onboardingShows(pid, QStringLiteral("Попробовать диктовку"), 10s)) << onboardingShown(pid);
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Настройка Vesko")));
    EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-onboarding-setup")));

    // The practice arms the real hotkey.
    const qsizetype armedFrom = app.lineCount();
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Попробовать диктовку")));
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("Hotkey event tap started")), 20s, armedFrom)) << app.transcript().toStdString();
    ASSERT_TRUE(onboardingShows(pid, kPracticeField, 10s)) << onboardingShown(pid);

    // With the cursor in another application's field the words go there, and the practice
    // says its own field missed them.
    auto other = desktop.openTextField(&error);
    ASSERT_TRUE(other) << error.toStdString();
    const QString elsewhere = QStringLiteral("Курсор стоял в другом окне");
    desktop.service().setTranscript(elsewhere);
    const auto missed = desktop.dictate(*other, speechWav(), elsewhere);
    ASSERT_TRUE(missed.delivered) << missed.failure.toStdString();
    EXPECT_TRUE(onboardingShows(pid, kOnboardingMissed, 15s)) << onboardingShown(pid);
    EXPECT_EQ(onboardingLineCount(app, kOnboardingBurst), 0) << "confetti for words that went elsewhere";

    // Back in the onboarding window with a click into the field, the phrase lands there.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Настройка Vesko")));
    EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-onboarding-practice-missed")));
    ASSERT_TRUE(clickAccessibleField(pid, kPracticeField));
    ASSERT_TRUE(waitUntil([&] { return accessibleFocused(pid, kPracticeField); }, 10s)) << onboardingShown(pid);
    const QString phrase = QStringLiteral("Проверка связи, как слышно меня?");
    desktop.service().setTranscript(phrase);
    const qsizetype practiceFrom = app.lineCount();
    const QString spoken = speakIntoOnboarding(app, speechWav());
    ASSERT_TRUE(spoken.isEmpty()) << spoken.toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList texts = accessibleTexts(pid);
            return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.trimmed() == phrase; });
        },
        25s))
        << "the phrase never reached the practice field\n" << onboardingShown(pid) << "\n" << app.transcript().toStdString();
    EXPECT_TRUE(onboardingShows(pid, kOnboardingFirstWords, 10s)) << onboardingShown(pid);
    EXPECT_TRUE(waitUntil([&] { return !accessibleTextsContain(pid, kOnboardingMissed); }, 10s)) << onboardingShown(pid);
    EXPECT_EQ(other->value(), elsewhere) << "the practice phrase went to the other window too";
    ASSERT_TRUE(app.waitForLine(kOnboardingBurst, 5s, practiceFrom));
    EXPECT_TRUE(app.findLine(QRegularExpression(QStringLiteral("Practice confetti burst 1$")), practiceFrom))
        << app.transcript().toStdString();
    EXPECT_EQ(onboardingLineCount(app, QRegularExpression(QStringLiteral("Audio capture started")), practiceFrom), 1)
        << "one press, one recording";
    EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-onboarding-practice-done")));

    // The tour, then the main window.
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Дальше")));
    ASSERT_TRUE(onboardingShows(pid, QStringLiteral("Перейти в Vesko"), 10s)) << onboardingShown(pid);
    EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-onboarding-tour")));
    const qsizetype mainFrom = app.lineCount();
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Перейти в Vesko")));
    ASSERT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Заметки")); }, 20s)) << onboardingShown(pid);
    EXPECT_TRUE(waitUntil([&] { return !accessibleTextsContain(pid, kPracticeField); }, 10s)) << "the onboarding window stayed";
    EXPECT_EQ(onboardingLineCount(app, kOnboardingBurst), 1) << "a second burst";
    EXPECT_TRUE(TypedSettings(TypedSettings::applicationSettingsPath()).value(QStringLiteral("VeskoMac.hasCompletedOnboarding")).toBool());
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("Recording flow initialized")), 10s, mainFrom));
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-onboarding-main-window")));

    // The recording flow set up a second time replaced its key grabs: one press, one dictation.
    other->send(QStringLiteral("set "));
    ASSERT_TRUE(other->waitForValue(QString(), 5s));
    const QString later = QStringLiteral("Теперь в любом приложении");
    desktop.service().setTranscript(later);
    const auto uploadsBefore = desktop.service().uploads().size();
    const auto run = desktop.dictate(*other, speechWav(), later);
    ASSERT_TRUE(run.delivered) << run.failure.toStdString();
    EXPECT_EQ(onboardingLineCount(app, kOnboardingRecording, run.firstLine), 1) << app.transcript().toStdString();
    EXPECT_TRUE(waitUntil([&] { return desktop.service().uploads().size() == uploadsBefore + 1; }, 5s));
    EXPECT_FALSE(waitUntil([&] { return other->value() != later; }, 2s)) << "a second paste: " << other->value().toStdString();
    EXPECT_EQ(desktop.service().uploads().size(), uploadsBefore + 1);

    // A relaunch goes straight to the main window, with its hotkey armed.
    desktop.quit();
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    const qint64 again = desktop.app()->processId();
    EXPECT_TRUE(waitUntil([&] { return accessibleHeadings(again).contains(QStringLiteral("Заметки")); }, 15s)) << onboardingShown(again);
    EXPECT_FALSE(accessibleTextsContain(again, QStringLiteral("Уже есть аккаунт? Войти"))) << onboardingShown(again);
    EXPECT_FALSE(accessibleTextsContain(again, QStringLiteral("Попробовать диктовку"))) << onboardingShown(again);
}

TEST(OnboardingRun, TheWelcomeControlsKeepTheirPlaceOnEveryPageOfTheStory)
{
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        DictationDesktop desktop;
        desktop.leaveSignInToTheApplication();
        // The service offers the try-it, so the last page shows no unavailability note.
        desktop.service().offerGuestPreview(QStringLiteral("Давай перенесём встречу на завтра."));
        desktop.setAppearance(scheme);
        QString error;
        ASSERT_TRUE(desktop.launchSignedOut(&error)) << error.toStdString();
        AppProcess &app = *desktop.app();
        const qint64 pid = app.processId();
        const QString signIn = QStringLiteral("Уже есть аккаунт? Войти");
        ASSERT_TRUE(onboardingShows(pid, signIn, 20s)) << onboardingShown(pid);
        ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
        ASSERT_TRUE(app.resizeWindow(QSize(780, 690)));
        std::optional<QRect> firstPrimary, firstSignIn;
        for (int page = 1; page <= 5; ++page) {
            SCOPED_TRACE(page);
            const QString label = QStringLiteral("Знакомство, экран %1 из 5").arg(page);
            ASSERT_TRUE(onboardingShows(pid, label, 10s)) << onboardingShown(pid);
            const QString primary = page < 5 ? QStringLiteral("Далее") : QStringLiteral("Попробовать свой голос");
            std::optional<QRect> primaryAt, signInAt;
            ASSERT_TRUE(waitUntil([&] {
                primaryAt = accessibleExtents(pid, primary);
                signInAt = accessibleExtents(pid, signIn);
                return primaryAt && signInAt;
            }, 10s)) << onboardingShown(pid);
            if (!firstPrimary) {
                firstPrimary = primaryAt;
                firstSignIn = signInAt;
                // The story is read as its headline and its body, one full stop between them.
                EXPECT_TRUE(accessibleTextsContain(pid, 
                    QStringLiteral("Твой голос. Готовый текст. Для писем, сообщений и заметок на компьютере.")))
                    << onboardingShown(pid);
            }
            EXPECT_EQ(primaryAt->y(), firstPrimary->y()) << primary.toStdString() << " moved";
            EXPECT_EQ(signInAt->y(), firstSignIn->y()) << "the sign-in button moved";
            for (const QString &text : accessibleTexts(pid))
                EXPECT_FALSE(text.contains(QStringLiteral(".."))) << text.toStdString();
            EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-onboarding-story-%1-%2").arg(page).arg(scheme)));
            if (page < 5) {
                ASSERT_TRUE(pressAccessible(pid, primary)) << onboardingShown(pid);
            }
        }
        desktop.quit();
    }
}

TEST(OnboardingRun, TheIntroductionSignInAndSetupInTheDarkScheme)
{
    DictationDesktop desktop;
    desktop.leaveSignInToTheApplication();
    desktop.setAppearance(QStringLiteral("dark"));
    QString error;
    ASSERT_TRUE(desktop.launchSignedOut(&error)) << error.toStdString();
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();
    ASSERT_TRUE(onboardingShows(pid, QStringLiteral("Уже есть аккаунт? Войти"), 20s)) << onboardingShown(pid);
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-onboarding-introduction-dark")));

    const std::string typed = typeSignIn(pid);
    ASSERT_TRUE(typed.empty()) << typed;
    EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-onboarding-sign-in-dark")));
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Войти"))) << onboardingShown(pid);

    ASSERT_TRUE(awaitSetup(pid)) << "no onboarding after the sign-in\n" << onboardingShown(pid) << "\n" << app.transcript().toStdString();
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Настройка Vesko")));
    EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-onboarding-setup-dark")));
    if (accessibleTextsContain(pid, QStringLiteral("Включить специальные возможности"))) {
        ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Включить специальные возможности")));
    }
    ASSERT_TRUE(onboardingShows(pid, QStringLiteral("Попробовать диктовку"), 10s)) << onboardingShown(pid);
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Попробовать диктовку")));
    ASSERT_TRUE(onboardingShows(pid, kPracticeField, 10s)) << onboardingShown(pid);
    EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-onboarding-practice-dark")));
    desktop.quit();
}
