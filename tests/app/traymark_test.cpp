// The tray icon's badge and the label given to assistive technologies; the desktop entry that
// registers the "vesko" link scheme.
#include "traymark.h"

#include "testenvironment.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vesko::app;

namespace {

// Checks the tray's badge and its spoken label against one table of states, and the desktop entry
// template as plain text read from the source tree. The table's rows overlap: recording with
// version 2.4 waiting still gives the recording badge, and recording beats transcribing when both
// are set, which pins the order recording, transcribing, update.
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

TEST(DesktopEntryTest, RegistersTheLinkSchemeAndPassesTheLink)
{
    // VESKO_SOURCE_DIR must name the source root; when it is unset the path starts at /src.
    QFile file(qEnvironmentVariable("VESKO_SOURCE_DIR") + QStringLiteral("/src/app/com.orvantelisoft.Vesko.desktop.in"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The newlines on both sides make this a whole-line match, and %u is the field code that
    // receives the link.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=@VESKO_EXEC@ %u\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/vesko;\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=@VESKO_APP_ID@\n")));
}

} // namespace
