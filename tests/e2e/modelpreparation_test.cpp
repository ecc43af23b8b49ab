// The on-device model's background preparation as the running application shows it: the
// dictation settings' "Обработка" group names the model and what its preparation does. This
// build's asset table has no sizes or digests, so the model cannot be fetched at all: the row
// says so, promises no retry and sends nobody to Wi-Fi. Saved to
// <build>/screenshots/e2e-settings-model-preparation-*.png, light and dark, for a look.
#include "dictationdesktop.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vesko;
using namespace vesko::e2e;

namespace {

const QString kPreparationRowTitle = QStringLiteral("Модель распознавания");
const QString kNotDownloadable =
    QStringLiteral("Эта сборка Vesko не скачивает модель распознавания. Когда папка модели установлена, Vesko работает с ней.");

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
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, kNotDownloadable); }, 30s))
            << "the row does not say that this build cannot download the model\n" << preparationShown(pid);
        for (const QString &text : accessibleTexts(pid)) {
            EXPECT_FALSE(text.contains(QStringLiteral("попробует снова"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Wi-Fi"))) << text.toStdString();
        }
        const auto row = accessibleExtents(pid, kPreparationRowTitle);
        ASSERT_TRUE(row) << preparationShown(pid);
        EXPECT_TRUE(waitUntil([&] { return app->saveScreenshot(QStringLiteral("e2e-settings-model-preparation-") + scheme); }, 5s));
        desktop.quit();
    }
}
