// What an account's recognition preference is published as: the older single flag handed to the
// first account once, stored engines read back, and the specific engines shown as "on device".
#include "legacypreference.h"

#include "identifiers.h"
#include "typedsettings.h"

#include <gtest/gtest.h>

namespace legacy_preference_test {

using namespace vesko;

// Both ids are in the lower-case form that lowerUuid produces. The table passes the first one
// upper-cased once and expects it back in this form.
const QString kFirstAccount = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
const QString kSecondAccount = QStringLiteral("9b2c1d4e-0000-4000-8000-00000000beef");

// The id is appended as it comes, so a caller has to pass the lower-case form or it reaches a
// different key.
QString engineKey(const QString &account) { return QStringLiteral("Vesko.localRecognition.v1.") + account; }

/// Keeps each account's engine under its key, as the service does, and counts the writes.
class StoredPreferences final : public OnDeviceRecognitionService {
public:
    bool isInstalled(RecognitionEngineChoice) const override { return false; }
    // A missing account, a missing key and a text that engineFromRaw can't read all give
    // Automatic, so the result alone doesn't tell an unset preference from a stored automatic one.
    RecognitionEngineChoice storedPreference(std::optional<QString> account, TypedSettings &defaults) const override
    {
        const auto raw = account ? defaults.optionalString(engineKey(*account)) : std::nullopt;
        return raw ? engineFromRaw(*raw).value_or(RecognitionEngineChoice::Automatic) : RecognitionEngineChoice::Automatic;
    }
    // A call without an account raises the count too, but stores nothing.
    void savePreference(RecognitionEngineChoice engine, std::optional<QString> account, TypedSettings &defaults) override
    {
        ++saves;
        if (account)
            defaults.setValue(engineKey(*account), rawValue(engine));
    }
    bool isBusy() const override { return false; }
    QCoro::Task<> install(RecognitionEngineChoice, std::function<void(std::optional<double>, const QString &)>, CancellationToken) override
    {
        co_return;
    }
    QCoro::Task<> removeModel(RecognitionEngineChoice) override { co_return; }
    int saves = 0;
};

// The upper-cased first id with the flag set gives OnDevice, the owner in lower case and
// "onDevice" under the account's key. The second id, against a flag already owned by the first,
// gives Automatic and no stored value.
TEST(LegacyRecognitionPreference, TheOlderFlagGoesToTheFirstAccountOnly)
{
    const struct {
        const char *name;
        // The id as a caller might hand it over: absent, upper-cased or no uuid at all. Without a
        // usable id no owner is recorded, which leaves the flag for a later account.
        std::optional<QString> owner;
        LegacyRecognitionPreference before;
        std::optional<QString> stored; // the owner's own engine, raw
        RecognitionEngineChoice engine;
        std::optional<QString> legacyOwnerAfter;
        std::optional<QString> storedAfter;
    } cases[] = {
        {"first account with the flag", kFirstAccount.toUpper(), {true, std::nullopt}, std::nullopt, RecognitionEngineChoice::OnDevice,
         kFirstAccount, QStringLiteral("onDevice")},
        {"first account without it", kFirstAccount, {false, std::nullopt}, std::nullopt, RecognitionEngineChoice::Automatic,
         kFirstAccount, std::nullopt},
        {"the flag's account again", kFirstAccount, {true, kFirstAccount}, std::nullopt, RecognitionEngineChoice::OnDevice, kFirstAccount,
         QStringLiteral("onDevice")},
        {"another account later", kSecondAccount, {true, kFirstAccount}, std::nullopt, RecognitionEngineChoice::Automatic, kFirstAccount,
         std::nullopt},
        {"own choice beats the flag", kFirstAccount, {true, std::nullopt}, QStringLiteral("whisperKit"),
         RecognitionEngineChoice::WhisperKit, kFirstAccount, QStringLiteral("whisperKit")},
        {"stored cloud reads as automatic", kSecondAccount, {true, kFirstAccount}, QStringLiteral("cloud"),
         RecognitionEngineChoice::Automatic, kFirstAccount, QStringLiteral("cloud")},
        {"signed out", std::nullopt, {true, std::nullopt}, std::nullopt, RecognitionEngineChoice::Automatic, std::nullopt, std::nullopt},
        {"no uuid", QStringLiteral("not-a-uuid"), {true, std::nullopt}, std::nullopt, RecognitionEngineChoice::Automatic, std::nullopt,
         std::nullopt},
    };
    for (const auto &c : cases) {
        // The second row expects no value under the key where the first row had "onDevice"
        // written, so the rows depend on new settings starting empty.
        TypedSettings settings;
        StoredPreferences service;
        const QString account = c.owner ? lowerUuid(parseUuid(*c.owner).value_or(QUuid())) : QString();
        if (c.stored)
            settings.setValue(engineKey(account), *c.stored);
        // The migration changes its argument in place. Working on a copy keeps c.before intact for
        // the comparison of the flag.
        LegacyRecognitionPreference legacy = c.before;
        EXPECT_EQ(migrateLegacyRecognitionPreference(c.owner, legacy, settings, service), c.engine) << c.name;
        EXPECT_EQ(legacy.owner, c.legacyOwnerAfter) << c.name;
        EXPECT_EQ(legacy.preferOffline, c.before.preferOffline) << c.name << ": the flag itself is never cleared";
        // The raw text is compared, not the engine: a stored "cloud" comes back as Automatic but
        // stays "cloud" in the settings.
        EXPECT_EQ(settings.optionalString(engineKey(account)), c.storedAfter) << c.name;
    }
}

TEST(LegacyRecognitionPreference, SpecificOnDeviceEnginesArePublishedAsOnDevice)
{
    // Parakeet and both Gigaam variants fold into OnDevice. WhisperKit keeps its own value, as do
    // the three general choices.
    const std::pair<RecognitionEngineChoice, RecognitionEngineChoice> cases[] = {
        {RecognitionEngineChoice::Parakeet, RecognitionEngineChoice::OnDevice},
        {RecognitionEngineChoice::Gigaam, RecognitionEngineChoice::OnDevice},
        {RecognitionEngineChoice::GigaamCoreML, RecognitionEngineChoice::OnDevice},
        {RecognitionEngineChoice::WhisperKit, RecognitionEngineChoice::WhisperKit},
        {RecognitionEngineChoice::OnDevice, RecognitionEngineChoice::OnDevice},
        {RecognitionEngineChoice::Automatic, RecognitionEngineChoice::Automatic},
        {RecognitionEngineChoice::Cloud, RecognitionEngineChoice::Cloud},
    };
    for (const auto &[stored, published] : cases)
        EXPECT_EQ(publishedRecognitionEngine(stored), published) << rawValue(stored).toStdString();
}

} // namespace legacy_preference_test
