// Per-owner feature state: owner keys, the preference clean-ups and the legacy recognition
// migration, and what an owner change drops.
#include "featurestate.h"

#include <account/accountowner.h>

#include <support/clock.h>
#include <support/typedsettings.h>
#include "neighbours/fakes.h"

#include "testenvironment.h"
#include "testmoment.h"
#include "typedsettings.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;

namespace {

// Both IDs are lower-case UUIDs. The tests compare them directly with ownerID() and with stored
// values, which are lower-cased, so a capital letter here would make those comparisons fail.
const QString kOwner = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
const QString kOther = QStringLiteral("9b2c1d4e-0000-4000-8000-00000000beef");

// Each test builds its own FeatureState over these members, after storing whatever it should find.
// The state is a local of the test body, so it is gone before the settings, the recognition
// service and the account owner it was given.
class FeatureStateTest : public vesko::test::IsolatedTest {
protected:
    // Both parts are filled in one pass: the owner "signed-out" and the name "outputLanguage" give
    // "VeskoMac.signed-out.outputLanguage".
    QString key(const QString &owner, const QString &name) { return QStringLiteral("VeskoMac.%1.%2").arg(owner, name); }
    // The recognition preference lives under its own prefix, with the owner at the end, so key()
    // cannot build it.
    QString recognitionKey(const QString &owner) { return QStringLiteral("Vesko.localRecognition.v1.") + owner; }

    /// The account owner becomes `id` and the feature state follows it, as the model's does.
    void setOwner(FeatureState &features, std::optional<QString> id)
    {
        // The order matters: loadOwner() takes no ID and reads the account owner as it stands, so
        // the new owner has to be in place first. With nullopt the second argument is false, which
        // is how the tests sign out.
        owner.restore(id, id.has_value());
        features.loadOwner();
    }

    TypedSettings settings;
    FakeLocalRecognitionService recognition;
    account::AccountOwner owner;
};

// Without an owner the getters still have a source, the "signed-out" keys, but the setters must
// leave no new key behind.
TEST_F(FeatureStateTest, SignedOutReadsTheSignedOutKeysAndWritesNothing)
{
    settings.setValue(key(QStringLiteral("signed-out"), QStringLiteral("outputLanguage")), QStringLiteral("de"));
    FeatureState features(settings, recognition, owner);
    setOwner(features, std::nullopt);
    EXPECT_FALSE(features.ownerID());
    // Only the language was stored, so "de" comes from the signed-out key while the style, context
    // awareness and recognition below show their defaults.
    EXPECT_EQ(features.outputLanguage(), QStringLiteral("de"));
    EXPECT_EQ(features.outputStyle(), QStringLiteral("none"));
    EXPECT_FALSE(features.contextAwareness());
    EXPECT_EQ(features.recognition(), RecognitionEngineChoice::Automatic);

    // The snapshot is taken after loading, so the comparison below is about the four setters alone
    // and not about anything loading did.
    const QStringList before = settings.keys();
    features.setOutputLanguage(QStringLiteral("en"));
    features.setOutputStyle(QStringLiteral("brief"));
    features.setContextAwareness(true);
    features.setRecognition(RecognitionEngineChoice::OnDevice);
    EXPECT_EQ(settings.keys(), before);
}

// The stored values are QVariants so that a case can leave one out or store the wrong type. The
// expected language and style are checked twice: as the getters report them and as the store holds
// them afterwards.
struct StyleCase {
    const char *name;
    QVariant storedLanguage;
    QVariant storedStyle;
    QString language;
    QString style;
};

// Loading does the clean-up: no setter is called here, yet the store must end up with the
// corrected values. A language and a style exclude each other, and the language wins: "en" with
// "formal" becomes "en" with "none".
TEST_F(FeatureStateTest, StoredPreferencesAreCleanedUpAndWrittenBack)
{
    const std::vector<StyleCase> cases = {
        {"nothing stored", {}, {}, QString(), QStringLiteral("none")},
        {"a tip style stays", {}, QStringLiteral("formal"), QString(), QStringLiteral("formal")},
        {"yoda stays", {}, QStringLiteral("yoda"), QString(), QStringLiteral("yoda")},
        {"clean is not offered", {}, QStringLiteral("clean"), QString(), QStringLiteral("none")},
        {"unknown style", {}, QStringLiteral("shakespeare"), QString(), QStringLiteral("none")},
        {"style stored as a number", {}, qint64(3), QString(), QStringLiteral("none")},
        {"language wins over a style", QStringLiteral("en"), QStringLiteral("formal"), QStringLiteral("en"),
         QStringLiteral("none")},
        {"language alone", QStringLiteral("uk"), {}, QStringLiteral("uk"), QStringLiteral("none")},
    };
    for (const auto &c : cases) {
        // A new store for each case keeps one case's written-back values from becoming the next
        // one's input.
        TypedSettings store;
        store.setValue(key(kOwner, QStringLiteral("outputLanguage")), c.storedLanguage);
        store.setValue(key(kOwner, QStringLiteral("outputStyle")), c.storedStyle);
        FeatureState features(store, recognition, owner);
        setOwner(features, kOwner);
        EXPECT_EQ(features.outputLanguage(), c.language) << c.name;
        EXPECT_EQ(features.outputStyle(), c.style) << c.name;
        // The stored value itself is compared, not a string reading of it, so the number 3 must
        // really have been replaced by the text "none".
        EXPECT_EQ(store.value(key(kOwner, QStringLiteral("outputStyle"))), QVariant(c.style)) << c.name;
        EXPECT_EQ(store.value(key(kOwner, QStringLiteral("outputLanguage"))), QVariant(c.language)) << c.name;
        // No case stores this key, so the false found here was written by loading.
        EXPECT_EQ(store.value(key(kOwner, QStringLiteral("contextAwareness"))), QVariant(false)) << c.name;
    }
}

// An ID that is no UUID still works as an owner for the ordinary preferences; only the recognition
// preference insists on a UUID.
TEST_F(FeatureStateTest, OwnerKeysUseTheAccountOwnersLowerCasedID)
{
    FeatureState features(settings, recognition, owner);
    setOwner(features, QStringLiteral("Mixed-Case-Owner"));
    EXPECT_EQ(features.ownerID(), QStringLiteral("mixed-case-owner"));
    features.setOutputStyle(QStringLiteral("emoji"));
    // The key is spelled out in lower case, so the test fails if the setter writes under the ID as
    // it was given.
    EXPECT_EQ(settings.stringValue(QStringLiteral("VeskoMac.mixed-case-owner.outputStyle")), QStringLiteral("emoji"));
    // Not a UUID: the recognition preference stays automatic and nothing is stored for it.
    EXPECT_EQ(features.recognition(), RecognitionEngineChoice::Automatic);
    for (const QString &k : settings.keys())
        EXPECT_FALSE(k.startsWith(QStringLiteral("Vesko.localRecognition.v1."))) << k.toStdString();
}

// The published choice and the text left in the store are kept apart because the old value is
// rewritten: "parakeet" is published as OnDevice and stored as "onDevice".
struct RecognitionCase {
    const char *name;
    QVariant stored;
    RecognitionEngineChoice published;
    QString storedAfter;
};

// Old values collapse into two: a named engine becomes on-device, while the cloud, an unknown
// value or no value becomes automatic.
TEST_F(FeatureStateTest, RecognitionPreferenceMigration)
{
    const std::vector<RecognitionCase> cases = {
        {"a specific engine is published as on-device", QStringLiteral("parakeet"), RecognitionEngineChoice::OnDevice,
         QStringLiteral("onDevice")},
        {"gigaam core ml", QStringLiteral("gigaamCoreML"), RecognitionEngineChoice::OnDevice, QStringLiteral("onDevice")},
        {"cloud reads as automatic", QStringLiteral("cloud"), RecognitionEngineChoice::Automatic, QStringLiteral("automatic")},
        {"on-device stays", QStringLiteral("onDevice"), RecognitionEngineChoice::OnDevice, QStringLiteral("onDevice")},
        {"unknown raw value", QStringLiteral("siri"), RecognitionEngineChoice::Automatic, QStringLiteral("automatic")},
        {"nothing stored", {}, RecognitionEngineChoice::Automatic, QStringLiteral("automatic")},
    };
    for (const auto &c : cases) {
        TypedSettings store;
        store.setValue(recognitionKey(kOwner), c.stored);
        FeatureState features(store, recognition, owner);
        setOwner(features, kOwner);
        EXPECT_EQ(features.recognition(), c.published) << c.name;
        EXPECT_EQ(store.stringValue(recognitionKey(kOwner)), c.storedAfter) << c.name;
        // The marker is expected in every case, even where nothing was stored: the first account
        // to load claims the legacy preference whether or not there was one.
        EXPECT_EQ(store.stringValue(QStringLiteral("VeskoMac.legacyRecognitionPreferenceOwner")), kOwner) << c.name;
    }
}

// The old flag belongs to no account, so the marker decides who inherits it. Without the marker,
// each later account on this machine would be switched to on-device too.
TEST_F(FeatureStateTest, LegacyOfflineFlagGoesToTheFirstAccountOnly)
{
    settings.setValue(QStringLiteral("VeskoMac.preferOfflineTranscription"), true);
    FeatureState features(settings, recognition, owner);
    setOwner(features, kOwner.toUpper()); // the UUID is lower-cased for the recognition key
    EXPECT_EQ(features.recognition(), RecognitionEngineChoice::OnDevice);
    // The marker holds the lower-cased ID although the owner was set in capitals, so the same
    // account is recognised in either spelling.
    EXPECT_EQ(settings.stringValue(QStringLiteral("VeskoMac.legacyRecognitionPreferenceOwner")), kOwner);
    EXPECT_EQ(settings.stringValue(recognitionKey(kOwner)), QStringLiteral("onDevice"));

    // The flag is still true at this point, but the marker names the first account, so the second
    // one gets automatic.
    setOwner(features, kOther);
    EXPECT_EQ(features.recognition(), RecognitionEngineChoice::Automatic);
    // Coming back, the first account still has on-device: the visit of the other account changed
    // neither its key nor the marker.
    setOwner(features, kOwner);
    EXPECT_EQ(features.recognition(), RecognitionEngineChoice::OnDevice);
    EXPECT_TRUE(settings.contains(QStringLiteral("VeskoMac.preferOfflineTranscription"))); // never removed here
}

// No owner is ever set here: these two preferences belong to the application, so their setters
// store even while signed out, unlike the owner's preferences.
TEST_F(FeatureStateTest, SidebarAndAppearanceAreReadAtConstruction)
{
    {
        // A text where a boolean belongs must not be read as false: the sidebar stays visible.
        settings.setValue(QStringLiteral("VeskoMac.sidebarVisible"), QStringLiteral("no"));
        FeatureState features(settings, recognition, owner);
        EXPECT_TRUE(features.sidebarVisible());
        EXPECT_EQ(features.appearance(), QStringLiteral("system"));
        features.setSidebarVisible(false);
        features.setAppearance(QStringLiteral("dark"));
    }
    // The first state ended with its block, so this one can know the new values only from the
    // settings.
    FeatureState again(settings, recognition, owner);
    EXPECT_FALSE(again.sidebarVisible());
    EXPECT_EQ(again.appearance(), QStringLiteral("dark"));
    EXPECT_EQ(again.settingsSection(), QStringLiteral("Диктовка"));
}

// Everything the old owner had open is set up first and asserted to be open. Otherwise the checks
// after the change would pass on panels that had never appeared.
TEST_F(FeatureStateTest, OwnerChangeDropsThePanelsAndSelections)
{
    FeatureState features(settings, recognition, owner);
    setOwner(features, kOwner);
    vesko::test::TestMoment moment(Clock::system());
    features.moment = &moment.moment;
    moment.expand();
    ASSERT_TRUE(moment.moment.expanded());
    features.dictionaryPage.pendingWord = QStringLiteral("слово");
    // The draft carries the owner it was begun for, so keeping it after the change would leave one
    // account's word in another's dictionary page.
    features.dictionaryPage.draft = FeatureState::DictionaryDraft{kOwner, std::nullopt, QStringLiteral("w"), {}};
    // An open voice edit with its panel on screen.
    struct Host final : VoiceEditingHost {
        // The scope stays the same throughout the test, so a changed scope cannot be what ends the
        // edit below; the owner change has to do it.
        QString signInScope() override { return QStringLiteral("user::revision"); }
        void replaceLastTranscript(const QString &) override {}
        void copyToClipboard(const QString &) override {}
    };
    auto host = std::make_shared<Host>();
    // begin() supplies the text and the host, and apply() then edits that text. The result is
    // ready on return, so the panel is asserted without any waiting.
    features.voiceEditing.begin(QStringLiteral("завтра"), nullptr, host);
    features.voiceEditing.apply(QStringLiteral("всё заглавными"));
    ASSERT_TRUE(features.voiceEditing.panelVisible());

    setOwner(features, kOther);
    EXPECT_FALSE(moment.moment.expanded());
    EXPECT_FALSE(moment.moment.preferencesOnly()); // dismissed, not only hidden
    EXPECT_FALSE(features.voiceEditing.panelVisible());
    // Hiding the panel is not enough: the edit must also stop being current and forget both texts,
    // which belong to the previous owner.
    EXPECT_FALSE(features.voiceEditing.isCurrent());
    EXPECT_TRUE(features.voiceEditing.original().isEmpty());
    EXPECT_TRUE(features.voiceEditing.result().isEmpty());
    EXPECT_FALSE(features.dictionaryPage.pendingWord);
    EXPECT_FALSE(features.dictionaryPage.draft);
    EXPECT_EQ(features.ownerID(), kOther);
    EXPECT_EQ(features.writing.owner(), kOther) << "the writing preferences are the new owner's";
    EXPECT_FALSE(features.referralStore.ownerID());
}

// Tips are marked on two paths: loading marks the one for a stored style, and the setter marks the
// one for a language chosen later.
TEST_F(FeatureStateTest, TipsAreMarkedForStoredStyleAndLanguage)
{
    settings.setValue(key(kOwner, QStringLiteral("outputStyle")), QStringLiteral("brief"));
    FeatureState features(settings, recognition, owner);
    setOwner(features, kOwner);
    EXPECT_TRUE(features.dictationTips.isUsed(overlay::DictationTip::styles));
    EXPECT_FALSE(features.dictationTips.isUsed(overlay::DictationTip::translation));
    features.setOutputLanguage(QStringLiteral("fr"));
    EXPECT_TRUE(features.dictationTips.isUsed(overlay::DictationTip::translation));
}

TEST_F(FeatureStateTest, InstalledEnginesSkipTheVirtualOnes)
{
    // Automatic is a choice, not an engine that can be installed, so it must drop out of the set
    // although the service lists it.
    recognition.installed = {int(RecognitionEngineChoice::Automatic), int(RecognitionEngineChoice::Gigaam)};
    FeatureState features(settings, recognition, owner);
    features.refreshInstalledEngines();
    EXPECT_EQ(features.installedEngines(), QSet<int>{int(RecognitionEngineChoice::Gigaam)});
}

TEST_F(FeatureStateTest, AnOwnerChangeResetsTheTranslationPreparation)
{
    // The feature state holds the shared state; an owner change resets it to idle.
    FeatureState features(settings, recognition, owner);
    features.translationPreparation.request(QStringLiteral("ru"), QStringLiteral("en"));
    // Without a pair in place first, the idle state expected below would prove nothing.
    ASSERT_TRUE(features.translationPreparation.pair());
    // This is a change from no owner to a first one, and that alone is enough for the reset.
    setOwner(features, QStringLiteral("owner-2"));
    EXPECT_FALSE(features.translationPreparation.pair());
    EXPECT_EQ(features.translationPreparation.phase(), TranslationPreparationState::Phase::idle);
}

} // namespace
