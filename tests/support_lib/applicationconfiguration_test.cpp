// Where the application's configuration values come from, and in which order.
#include "applicationconfiguration.h"
#include "paths.h"
#include "testenvironment.h"
#include "typedsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vesko;

namespace {

// The base fixture restores only the XDG variables, so the application's own variables set by
// these tests have to be cleared here.
class ApplicationConfigurationTest : public vesko::test::IsolatedTest {
protected:
    void TearDown() override
    {
        // TearDown() also runs after a failed assertion has left the test early, so the values
        // cannot leak into the next test of the process.
        qunsetenv("VeskoAPIBaseURL");
        qunsetenv("VeskoInsightsEnabled");
        IsolatedTest::TearDown();
    }

    static void writeSettingsFile(const QByteArray &contents)
    {
        const QString path = TypedSettings::applicationSettingsPath();
        // The temporary home starts out empty, so the folder of the settings file may not exist
        // yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed ASSERT returns from this helper only: the test is marked as failed, but its
        // body goes on. Truncating lets a test call the helper repeatedly, each call replacing the
        // whole file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }
};

} // namespace

TEST_F(ApplicationConfigurationTest, EnvironmentThenSettingsFileThenBuiltInDefault)
{
    // The sources are added from the weakest to the strongest and the earlier ones stay in place,
    // so each check shows that the new source wins over those below it.
    const QString builtIn = ApplicationConfiguration::builtInDefault(ApplicationConfiguration::apiBaseURLKey);
    EXPECT_EQ(ApplicationConfiguration::string(ApplicationConfiguration::apiBaseURLKey), builtIn) << "nothing configured";

    // In the raw string, \n is a JSON escape that becomes a line break only when parsed. The
    // expected value has neither it nor the spaces, so values from the file are trimmed.
    writeSettingsFile(R"({"VeskoAPIBaseURL": "  https://file.example/api \n", "other": 1})");
    EXPECT_EQ(ApplicationConfiguration::string(ApplicationConfiguration::apiBaseURLKey), QStringLiteral("https://file.example/api"));

    qputenv("VeskoAPIBaseURL", "\thttp://127.0.0.1:4000\n");
    EXPECT_EQ(ApplicationConfiguration::string(ApplicationConfiguration::apiBaseURLKey), QStringLiteral("http://127.0.0.1:4000"));

    // The settings file still holds a usable address here; the empty result shows that a variable
    // which is set, even to nothing, ends the search.
    qputenv("VeskoAPIBaseURL", "");
    EXPECT_EQ(ApplicationConfiguration::string(ApplicationConfiguration::apiBaseURLKey), QString())
        << "an empty variable is a deliberate empty value";
}

TEST_F(ApplicationConfigurationTest, UnreadableOrMistypedSettingsFallBackToTheDefault)
{
    const QString builtIn = ApplicationConfiguration::builtInDefault(ApplicationConfiguration::apiBaseURLKey);
    // In order: text that is not JSON, a number where a string belongs, an array instead of an
    // object, and a string of blanks only. Unlike an empty environment variable, a blank value in
    // the file counts as not configured.
    for (const QByteArray &contents : {QByteArray("{not json"), QByteArray(R"({"VeskoAPIBaseURL": 42})"),
                                      QByteArray(R"(["VeskoAPIBaseURL"])"), QByteArray(R"({"VeskoAPIBaseURL": "   "})")}) {
        writeSettingsFile(contents);
        EXPECT_EQ(ApplicationConfiguration::string(ApplicationConfiguration::apiBaseURLKey), builtIn) << contents.constData();
    }
    // A key without a built-in default gives an empty string, not an error.
    EXPECT_EQ(ApplicationConfiguration::string(QStringLiteral("NoSuchKey")), QString());
}

TEST_F(ApplicationConfigurationTest, SwitchValues)
{
    // For the recognised words the fallback is the opposite of the expected value, so returning
    // the fallback by mistake would fail. "maybe" expects its fallback of true: an unknown word is
    // not read as off.
    const struct {
        const char *value;
        bool fallback;
        bool expected;
    } cases[] = {
        {"YES", false, true}, {"true", false, true}, {"1", false, true},   {"NO", true, false},
        {"False", true, false}, {"0", true, false},  {"maybe", true, true}, {"", false, false},
    };
    for (const auto &c : cases) {
        qputenv("VeskoInsightsEnabled", c.value);
        EXPECT_EQ(ApplicationConfiguration::boolean(ApplicationConfiguration::insightsEnabledKey, c.fallback), c.expected) << c.value;
    }
}

TEST_F(ApplicationConfigurationTest, TheSitesPagesLieOnTheConfiguredSiteWhenItIsSafe)
{
    const QString builtIn = ApplicationConfiguration::builtInDefault(ApplicationConfiguration::siteURLKey);
    // The rows below expect the built-in site for rejected addresses, so it has to be an https
    // address itself.
    ASSERT_TRUE(builtIn.startsWith(QStringLiteral("https://"))) << builtIn.toStdString();
    const struct {
        const char *configured;
        QString page;
    } cases[] = {
        {"https://site.example", QStringLiteral("https://site.example/preview-consent")},
        {"https://site.example/old/path?x=1#top", QStringLiteral("https://site.example/preview-consent")},
        {"http://127.0.0.1:8080", QStringLiteral("http://127.0.0.1:8080/preview-consent")},
        {"http://site.example", builtIn + QStringLiteral("/preview-consent")},    // no plain http off the loopback
        {"javascript:alert(1)", builtIn + QStringLiteral("/preview-consent")},
        {"file:///etc/passwd", builtIn + QStringLiteral("/preview-consent")},
        {"", builtIn + QStringLiteral("/preview-consent")},
    };
    for (const auto &c : cases) {
        qputenv("VeskoSiteURL", c.configured);
        EXPECT_EQ(ApplicationConfiguration::sitePage(QStringLiteral("/preview-consent")).toString(), c.page) << c.configured;
    }
    // TearDown() does not clear this variable, and the last check needs it unset to reach the
    // built-in site.
    qunsetenv("VeskoSiteURL");
    EXPECT_EQ(ApplicationConfiguration::sitePage(QStringLiteral("/privacy")).toString(), builtIn + QStringLiteral("/privacy"));
}
