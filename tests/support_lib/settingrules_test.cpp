// The rules of the stored settings several areas share: each stored value of another type, or
// missing, reads as the rule says.
#include "settingrules.h"
#include "typedsettings.h"

#include <gtest/gtest.h>

namespace vesko {
namespace {

TEST(SettingRulesTest, OnlyTheBooleanFalseSwitchesAutoLearningAndHapticsOff)
{
    // Pairs a key with the function that reads it, so that both settings run through the same
    // cases.
    struct Rule {
        const char *key;
        bool (*read)(const TypedSettings &);
    };
    for (const Rule &rule : {Rule{"VeskoMac.autoLearnCorrections", &autoLearnCorrections}, Rule{"VeskoMac.hapticsEnabled", &hapticsEnabled}}) {
        SCOPED_TRACE(rule.key);
        TypedSettings settings;
        // Must come before the loop, which stores a value under this key; missing counts as on.
        EXPECT_TRUE(rule.read(settings)) << "absent";
        // QVariant's own toBool() turns both the text "false" and the number 0 into false. Here
        // they must still read as on, so a reader that merely converts would fail.
        const std::pair<QVariant, bool> cases[] = {
            {QVariant(QStringLiteral("false")), true}, {QVariant(0), true}, {QVariant(false), false}, {QVariant(true), true},
        };
        for (const auto &[value, on] : cases) {
            settings.setValue(QString::fromLatin1(rule.key), value);
            EXPECT_EQ(rule.read(settings), on) << value.toString().toStdString();
        }
    }
}

TEST(SettingRulesTest, TheRetentionIsOneOfItsPeriodsOrAWeek)
{
    // 0, 2, -1 and 365 are whole numbers without a period of their own. They fall to a week and
    // not to the nearest period: 2 gives Seven, neither One nor Three.
    const std::pair<qint64, RetentionDays> cases[] = {
        {1, RetentionDays::One},       {3, RetentionDays::Three},  {7, RetentionDays::Seven}, {14, RetentionDays::Fourteen},
        {30, RetentionDays::Thirty},   {0, RetentionDays::Seven},  {2, RetentionDays::Seven}, {-1, RetentionDays::Seven},
        {365, RetentionDays::Seven},
    };
    TypedSettings settings;
    EXPECT_EQ(storedRetentionDays(settings), RetentionDays::Seven) << "absent";
    for (const auto &[raw, days] : cases) {
        EXPECT_EQ(retentionDaysOrWeek(raw), days) << raw;
        // The strict reader has a value exactly when the raw number is itself a period. For 365
        // the expected days are 7, 365 == 7 is false, and so no value may come back.
        EXPECT_EQ(retentionDaysFromRaw(raw).has_value(), raw == qint64(days)) << raw;
        settings.setValue(QStringLiteral("VeskoMac.audioRetentionDays"), raw);
        EXPECT_EQ(storedRetentionDays(settings), days) << raw;
    }
    // A text or a number that is not whole is not read as a period.
    for (const QVariant &other : {QVariant(QStringLiteral("30")), QVariant(14.5), QVariant(true)}) {
        // A plain integer conversion would make Thirty of the text "30" and One of true, so the
        // stored type has to be looked at before the number.
        settings.setValue(QStringLiteral("VeskoMac.audioRetentionDays"), other);
        EXPECT_EQ(storedRetentionDays(settings), RetentionDays::Seven) << other.toString().toStdString();
    }
    // A double that is whole counts as its integer, unlike 14.5 above.
    settings.setValue(QStringLiteral("VeskoMac.audioRetentionDays"), 30.0);
    EXPECT_EQ(storedRetentionDays(settings), RetentionDays::Thirty);
    EXPECT_EQ(retentionSeconds(RetentionDays::Three), 3 * 86'400);
}

TEST(SettingRulesTest, AnUnknownDictationLanguageIsAutomatic)
{
    for (const char *known : {"ru", "en", "uk", "be", "kk", "de", "fr", "es", "it", "pt", "pl", "tr"})
        EXPECT_EQ(knownDictationLanguage(QString::fromLatin1(known)), QString::fromLatin1(known));
    // The match is exact: "RU" and "en-US" are not reduced to the known "ru" and "en".
    for (const char *other : {"", "auto", "RU", "zh", "en-US"})
        EXPECT_EQ(knownDictationLanguage(QString::fromLatin1(other)), QStringLiteral("auto")) << other;
}

} // namespace
} // namespace vesko
