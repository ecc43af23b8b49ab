// An account's recognition mode kept with its session: what each start finds in the settings
// and the keyring, and what it leaves in both.
#include <account/recognitionmode.h>

#include <service/sessionstorage.h>
#include <shared/deviceonlypolicy.h>
#include <support/typedsettings.h>

#include "testenvironment.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::account;

namespace {
// Checks how keepRecognitionMode settles an account's mode from two stores, the settings and the
// keyring, and that both agree afterwards. A table runs each combination with fresh stores; the
// second test covers the names under which the mode is kept.
const QString kModeAccount = QStringLiteral("7d2a0c4e-1b3f-4a5d-9e8c-2f1b0a3c4d5e");
} // namespace

class RecognitionModeTest : public vesko::test::IsolatedTest {};

TEST_F(RecognitionModeTest, EachStartLeavesTheModeInTheSettingsAndBesideTheSession)
{
    struct Case {
        const char *what;
        // An empty optional means that the store has no entry at all, which differs from holding
        // an empty string.
        std::optional<QString> settings;
        std::optional<QString> keyring;
        bool restored;
        RecognitionModeSource source;
        std::optional<QString> mode; ///< what both hold afterwards (none: nothing written)
        bool deviceOnly;
    };
    // The settings come first, then the keyring. With neither, a restored session falls back to
    // onDevice, the strict choice, while a fresh sign-in gets nothing written.
    const std::vector<Case> cases{
        {"the settings hold it", QStringLiteral("onDevice"), std::nullopt, true, RecognitionModeSource::settings,
         QStringLiteral("onDevice"), true},
        {"the settings win over an older copy", QStringLiteral("automatic"), QStringLiteral("onDevice"), true,
         RecognitionModeSource::settings, QStringLiteral("automatic"), false},
        {"the settings are gone, the keyring keeps it", std::nullopt, QStringLiteral("parakeet"), true,
         RecognitionModeSource::keyring, QStringLiteral("parakeet"), true},
        {"gone everywhere, a restored session", std::nullopt, std::nullopt, true, RecognitionModeSource::unknown,
         QStringLiteral("onDevice"), true},
        {"gone everywhere, a fresh sign-in", std::nullopt, std::nullopt, false, RecognitionModeSource::fresh, std::nullopt,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An account of its own each: the keyboard's mirror of the mode outlives the case.
        const QString who = QUuid::createUuid().toString(QUuid::WithoutBraces);
        TypedSettings defaults;
        MemorySessionStorage keyring;
        if (c.settings)
            defaults.setValue(recognitionPreferenceKey(who), *c.settings);
        if (c.keyring)
            keyring.store(recognitionModeItem(who), c.keyring->toUtf8());
        // The entries were stored under the lower-case id, so the upper-case one has to lead to
        // the same keys.
        EXPECT_EQ(keepRecognitionMode(who.toUpper(), defaults, &keyring, c.restored), c.source);
        EXPECT_EQ(defaults.optionalString(recognitionPreferenceKey(who)), c.mode);
        const auto kept = keyring.retrieve(recognitionModeItem(who));
        // Where no mode is expected, the keyring must hold just what the case put there.
        EXPECT_EQ(kept ? std::optional<QString>(QString::fromUtf8(*kept)) : std::nullopt, c.mode ? c.mode : c.keyring);
        EXPECT_EQ(isDeviceOnlyRecognitionEnabled(who, defaults), c.deviceOnly);
    }
    // Without a keyring the settings are all there is: nothing is decided for them.
    TypedSettings defaults;
    // The session counts as restored here too, yet without a keyring the missing mode is not taken
    // as lost: the result is fresh, not unknown, and no onDevice is written.
    EXPECT_EQ(keepRecognitionMode(kModeAccount, defaults, nullptr, true), RecognitionModeSource::fresh);
    EXPECT_FALSE(defaults.optionalString(recognitionPreferenceKey(kModeAccount)));
}

TEST_F(RecognitionModeTest, TheAccountOfASettingsKey)
{
    EXPECT_EQ(recognitionModeAccount(recognitionPreferenceKey(kModeAccount)), kModeAccount);
    // The bare prefix names no account, so it gives no value rather than an empty id.
    EXPECT_FALSE(recognitionModeAccount(QStringLiteral("Vesko.localRecognition.v1.")));
    EXPECT_FALSE(recognitionModeAccount(QStringLiteral("VeskoMac.soundEnabled")));
    EXPECT_EQ(recognitionModeItem(kModeAccount.toUpper()), QStringLiteral("recognition-mode.") + kModeAccount);
}
