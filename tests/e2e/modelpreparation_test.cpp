// The on-device models' background preparation as the running application shows it: the
// dictation settings' "Обработка" group lists the models this build can install (Parakeet and
// Whisper, with their languages and sizes) and what the preparation does for each: here the hub
// has none of the files, so Parakeet's row says at once that the server does not give them out
// (a refusal, not a lost connection), and nobody is sent to Wi-Fi.
// Saved to <build>/screenshots/e2e-settings-model-preparation-*.png, light and dark, for a look.
#include "dictationdesktop.h"
#include "fakemodelhub.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vesko;
using namespace vesko::e2e;

namespace {

const QString kPreparationRowTitle = QStringLiteral("Parakeet");
const QString kParakeetDetail = QStringLiteral("Русский, английский и ещё 23 европейских языка · 2,5 ГБ");
const QString kWhisperDetail = QStringLiteral("Все языки · 1,6 ГБ");

std::string preparationShown(qint64 pid) { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); }

/// A row read as a whole says its detail in its description, with its state.
bool readWithin(qint64 pid, const QString &text)
{
    const QStringList texts = accessibleTexts(pid);
    return std::any_of(texts.begin(), texts.end(), [&](const QString &read) { return read.contains(text); });
}

} // namespace

TEST(ModelPreparation, TheDictationSettingsShowWhatThePreparationOfTheModelDoes)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    // Model downloads go to a hub that has none of the files: every attempt is refused at once
    // (a hub of its own process, which answers whatever the test waits for meanwhile).
    FakeModelHub hub;
    ASSERT_TRUE(hub.serve({}, &error)) << error.toStdString();
    desktop.setAppEnvironment(QStringLiteral("VeskoModelHubURL"), hub.baseUrl().toString());
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        desktop.setAppearance(scheme);
        ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        AppProcess *app = desktop.app();
        const qint64 pid = app->processId();
        ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
        ASSERT_TRUE(app->resizeWindow(QSize(1100, 980)));
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Настройки")); }, 15s)) << preparationShown(pid);
        ASSERT_TRUE(waitUntil([&] { return clickRightmost(pid, QStringLiteral("Диктовка")); }, 10s)) << preparationShown(pid);
        // The advanced block holds the row; it stays open once opened.
        if (!waitUntil([&] { return accessibleExtents(pid, kPreparationRowTitle).has_value(); }, 3s)) {
            ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Дополнительно")); }, 10s)) << preparationShown(pid);
        }
        EXPECT_TRUE(waitUntil([&] { return readWithin(pid, kParakeetDetail) && readWithin(pid, kWhisperDetail); }, 30s))
            << "the rows do not name the models and their sizes\n" << preparationShown(pid);
        // Every file is refused with a 404: told as it is, at once, not retried as a lost connection.
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Сервер не отдаёт файлы этой модели (ошибка 404). Обнови Vesko или выбери другую модель.")); }, 60s))
            << preparationShown(pid) << "\n" << app->transcript(200).toStdString();
        for (const QString &text : accessibleTexts(pid))
            EXPECT_FALSE(text.contains(QStringLiteral("Wi-Fi"))) << text.toStdString();
        const auto row = accessibleExtents(pid, kPreparationRowTitle);
        ASSERT_TRUE(row) << preparationShown(pid);
        EXPECT_TRUE(waitUntil([&] { return app->saveScreenshot(QStringLiteral("e2e-settings-model-preparation-") + scheme); }, 5s));
        desktop.quit();
    }
}
