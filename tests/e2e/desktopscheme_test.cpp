// The application at the "system" appearance takes its colours from the desktop's settings
// portal: dark when the portal says dark, light when it says light, and light on a desktop
// without a portal. The portal is the test desktop's own fake; the machine's portals never
// answer there. Saved to <build>/screenshots/e2e-desktop-scheme-*.png for a look.
#include "dictationdesktop.h"
#include "fakedesktopportal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace vesko;
using namespace vesko::e2e;
using vesko::test::FakeDesktopPortal;

namespace {

// The mean lightness of a window's pixels, 0 (black) to 1 (white); -1 for no window or one not
// drawn yet (of one colour: an X window is black until its first frame).
double windowLightness(const QImage &image)
{
    if (image.isNull())
        return -1;
    double sum = 0;
    int count = 0;
    int darkest = 255;
    int lightest = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const int gray = qGray(image.pixel(x, y));
            darkest = std::min(darkest, gray);
            lightest = std::max(lightest, gray);
            sum += gray / 255.0;
            ++count;
        }
    }
    return count && lightest - darkest > 64 ? sum / count : -1;
}

} // namespace

TEST(DesktopScheme, TheSystemAppearanceFollowsTheDesktopsSettingsPortal)
{
    struct Row {
        const char *name;
        std::optional<FakeDesktopPortal::ColorScheme> portal;
        bool dark;
    };
    const Row rows[] = {
        {"dark", FakeDesktopPortal::ColorScheme::dark, true},
        {"light", FakeDesktopPortal::ColorScheme::light, false},
        {"none", std::nullopt, false},
    };
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    desktop.setAppearance(QStringLiteral("system"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<FakeDesktopPortal> portal;
        if (row.portal) {
            portal.emplace(*row.portal);
            ASSERT_EQ(portal->error().toStdString(), "");
        }
        ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        AppProcess *app = desktop.app();
        ASSERT_TRUE(activateWindowOf(app->processId(), QStringLiteral("Vesko")));
        // The application asks the portal as it starts; the answer is in once the bus has
        // started the portal and a still window shows it.
        if (row.portal)
            ASSERT_TRUE(waitUntil([] { return FakeDesktopPortal::running(); }, 20s)) << "the application never asked the portal";
        else
            EXPECT_FALSE(FakeDesktopPortal::activatable());
        double lightness = -1;
        EXPECT_TRUE(waitUntil(
            [&] {
                lightness = windowLightness(app->grabWindow());
                return lightness >= 0 && (row.dark ? lightness < 0.4 : lightness > 0.6);
            },
            20s))
            << "the window's mean lightness is " << lightness;
        EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-desktop-scheme-") + QLatin1String(row.name)));
        std::printf("%s: the window's mean lightness %.2f\n", row.name, lightness);
        desktop.quit();
    }
}
