// The tray icon's badge and the label given to assistive technologies; the desktop entry that
// registers the "vesko" link scheme.
#include "traymark.h"

#include "testenvironment.h"

#include <support/desktopentry.h>
#include <support/paths.h>

#include <QProcess>

#include <gtest/gtest.h>

using namespace vesko::shell;

namespace {

TEST(TrayMarkTest, FirstMatchingRuleWins)
{
    struct Case {
        bool recording, transcribing;
        std::optional<QString> version;
        TrayBadge badge;
        QString label;
    };
    const std::vector<Case> cases = {
        {false, false, std::nullopt, TrayBadge::none, QStringLiteral("Vesko")},
        {true, false, QStringLiteral("2.4"), TrayBadge::recording, QStringLiteral("Vesko · идёт запись")},
        {true, true, std::nullopt, TrayBadge::recording, QStringLiteral("Vesko · идёт запись")},
        {false, true, QStringLiteral("2.4"), TrayBadge::transcribing, QStringLiteral("Vesko · обработка записи")},
        {false, false, QStringLiteral("2.4"), TrayBadge::update, QStringLiteral("Vesko · доступна версия 2.4")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(trayBadge(c.recording, c.transcribing, c.version), c.badge);
        EXPECT_EQ(trayAccessibilityLabel(c.recording, c.transcribing, c.version), c.label);
    }
}

TEST(DesktopEntryTest, TheInstalledEntryIsValidAndHandsVeskoLinksToTheApplication)
{
    // The entry as the build configures it for installing, not the template.
    const QString path = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/src/app/") + QLatin1String(vesko::paths::applicationId)
        + QStringLiteral(".desktop");
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();

    const auto entry = vesko::readDesktopEntry(path);
    ASSERT_TRUE(entry);
    // Found by the id the application announces, under the icon it installs.
    EXPECT_EQ(entry->id, QLatin1String(vesko::paths::applicationId));
    EXPECT_EQ(entry->value(QStringLiteral("Icon")), QLatin1String(vesko::paths::applicationId));
    EXPECT_EQ(entry->execProgram(), QStringLiteral("vesko"));
    // A handler of vesko links, which the desktop passes as the one argument.
    EXPECT_TRUE(entry->value(QStringLiteral("MimeType")).split(u';').contains(QStringLiteral("x-scheme-handler/vesko")));
    EXPECT_TRUE(entry->value(QStringLiteral("Exec")).split(u' ').contains(QStringLiteral("%u")));
    EXPECT_FALSE(entry->isHidden());
}

} // namespace
