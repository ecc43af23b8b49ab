// Where the application's configuration values come from, and in which order.
#include "applicationinfo.h"
#include "paths.h"
#include "testenvironment.h"
#include "typedsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vesko;

namespace {

// Each test gets a fresh home from the base fixture; the variables outside the XDG set are this
// class's to clear.
class ApplicationInfoTest : public vesko::test::IsolatedTest {
protected:
    void TearDown() override
    {
        // Done here and not at the end of a test, because a failed ASSERT skips the rest of the
        // test's body but not TearDown().
        qunsetenv("VeskoAPIBaseURL");
        qunsetenv("VeskoInsightsEnabled");
        IsolatedTest::TearDown();
    }

    static void writeSettingsFile(const QByteArray &contents)
    {
        const QString path = TypedSettings::applicationSettingsPath();
        // Nothing has created the settings folder in the new home before the first write.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // ASSERT needs a function returning void, and on failure it leaves only this helper, not
        // the calling test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }
};

} // namespace

TEST_F(ApplicationInfoTest, EnvironmentThenSettingsFileThenBuiltInDefault)
{
    // Taken from the code under test and not written out, so a changed default does not break the
    // test.
    const QString builtIn = ApplicationInfo::builtInDefault(ApplicationInfo::apiBaseURLKey);
    EXPECT_EQ(ApplicationInfo::string(ApplicationInfo::apiBaseURLKey), builtIn) << "nothing configured";

    writeSettingsFile(R"({"VeskoAPIBaseURL": "  https://file.example/api \n", "other": 1})");
    EXPECT_EQ(ApplicationInfo::string(ApplicationInfo::apiBaseURLKey), QStringLiteral("https://file.example/api"));

    // The file written above stays in place, so this shows the variable overriding it, and being
    // trimmed of its tab and line break.
    qputenv("VeskoAPIBaseURL", "\thttp://127.0.0.1:4000\n");
    EXPECT_EQ(ApplicationInfo::string(ApplicationInfo::apiBaseURLKey), QStringLiteral("http://127.0.0.1:4000"));

    // Set but empty differs from unset: neither the file's address nor the default is used.
    qputenv("VeskoAPIBaseURL", "");
    EXPECT_EQ(ApplicationInfo::string(ApplicationInfo::apiBaseURLKey), QString())
        << "an empty variable is a deliberate empty value";
}

TEST_F(ApplicationInfoTest, UnreadableOrMistypedSettingsFallBackToTheDefault)
{
    const QString builtIn = ApplicationInfo::builtInDefault(ApplicationInfo::apiBaseURLKey);
    // The first text fails to parse; the others are valid JSON with the wrong type, the wrong root
    // or only blanks as the value. All must give the default.
    for (const QByteArray &contents : {QByteArray("{not json"), QByteArray(R"({"VeskoAPIBaseURL": 42})"),
                                      QByteArray(R"(["VeskoAPIBaseURL"])"), QByteArray(R"({"VeskoAPIBaseURL": "   "})")}) {
        writeSettingsFile(contents);
        EXPECT_EQ(ApplicationInfo::string(ApplicationInfo::apiBaseURLKey), builtIn) << contents.constData();
    }
    // With no default for the key, the result is an empty string.
    EXPECT_EQ(ApplicationInfo::string(QStringLiteral("NoSuchKey")), QString());
}

TEST_F(ApplicationInfoTest, SwitchValues)
{
    // Recognised words are paired with the opposite fallback, so each of those rows proves that
    // the word was read. Case does not matter ("YES", "true", "False"), and "maybe" yields its
    // fallback.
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
        EXPECT_EQ(ApplicationInfo::boolean(ApplicationInfo::insightsEnabledKey, c.fallback), c.expected) << c.value;
    }
}
