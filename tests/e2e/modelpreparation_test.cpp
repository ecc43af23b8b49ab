// The on-device model's background preparation as the running application shows it: the
// dictation settings' "Обработка" group names the model and what its preparation does. Here
// the model cannot be fetched (the hub answers nothing), so the row says the preparation broke
// off and will be tried again. Saved to <build>/screenshots/e2e-settings-model-preparation-*.png,
// light and dark, for a look.
#include "dictationdesktop.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vesko;
using namespace vesko::e2e;

namespace {

const QString kPreparationRowTitle = QStringLiteral("Модель распознавания");
const QString kPreparationBrokenOff = QStringLiteral("Подготовка прервалась. Vesko попробует снова автоматически.");

std::string preparationShown(qint64 pid) { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); }

} // namespace

TEST(ModelPreparation, TheDictationSettingsShowWhatThePreparationOfTheModelDoes)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    // Model downloads go to the fake service, which has none: every preparation fails.
    desktop.setAppEnvironment(QStringLiteral("VeskoModelHubURL"), desktop.service().baseUrl().toString());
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
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, kPreparationBrokenOff); }, 30s))
            << "the row does not say that the preparation broke off\n" << preparationShown(pid);
        const auto row = accessibleExtents(pid, kPreparationRowTitle);
        ASSERT_TRUE(row) << preparationShown(pid);
        EXPECT_TRUE(waitUntil([&] { return app->saveScreenshot(QStringLiteral("e2e-settings-model-preparation-") + scheme); }, 5s));
        desktop.quit();
    }
}
