/*
 * Checks how a stored name, a language, an account's preference or a saved draft is turned into
 * the engine that will run, and how error messages and recognized text are formed. Names go
 * through fromRawValue() and rawValue(), languages through supports(), engineForLanguage() and
 * resolved(). The answers for Russian depend on whether an installed GigaAM is found on disk, so
 * the tests that rest on this state share an isolated fixture. The remaining tests need no model
 * folder and work on plain values and settings objects of their own.
 */
#include "enginerecognizers.h"
#include "installationmanifest.h"
#include "localrecognitionengine.h"
#include "testenvironment.h"
#include "typedsettings.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vesko;
using E = LocalRecognitionEngine;
using Code = LocalRecognitionError::Code;

TEST(Engines, RawValuesFoldersAndKinds)
{
    // Raw values must match in full and in case: "whisper" is not a short form of "whisperKit",
    // and a capital P makes "Parakeet" unknown.
    EXPECT_EQ(localengine::fromRawValue(u"Parakeet"), std::nullopt);
    EXPECT_EQ(localengine::fromRawValue(u"whisper"), std::nullopt);
    EXPECT_EQ(localengine::fromRawValue(u"whisperKit"), E::whisperKit);
    EXPECT_EQ(localengine::fromRawValue(u"gigaamCoreML"), E::gigaamCoreML);
    // onDevice is the odd row: it counts as local but has no model, because it stands for
    // whichever engine resolved() picks.
    const struct {
        E engine;
        const char *folder;
        bool local;
        bool model;
    } rows[] = {
        {E::automatic, "", false, false},
        {E::cloud, "", false, false},
        {E::onDevice, "", true, false},
        {E::parakeet, "parakeet-ultra-coreml", true, true},
        {E::whisperKit, "openai_whisper-large-v3-v20240930_626MB", true, true},
        {E::gigaam, "gigaam-v3-mlx-fp16", true, true},
        {E::gigaamCoreML, "gigaam-v3-coreml-fp16-846833ef", true, true},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(localengine::modelFolderName(r.engine), QLatin1String(r.folder));
        EXPECT_EQ(localengine::isLocal(r.engine), r.local) << r.folder;
        EXPECT_EQ(localengine::hasModel(r.engine), r.model) << r.folder;
        // Each engine has to survive the way to its stored name and back, or a saved choice would
        // read back as another engine.
        EXPECT_EQ(localengine::fromRawValue(localengine::rawValue(r.engine)), r.engine);
    }
    // What this build can download and verify: the hub serves Parakeet and Whisper, not GigaAM.
    EXPECT_TRUE(localengine::canInstall(E::parakeet));
    EXPECT_TRUE(localengine::canInstall(E::whisperKit));
    EXPECT_FALSE(localengine::canInstall(E::gigaam));
    EXPECT_FALSE(localengine::canInstall(E::gigaamCoreML));
    EXPECT_FALSE(localengine::canInstall(E::onDevice));
}

// The choice for Russian looks at the default model root, so these tests must start from a root
// without GigaAM and must not leave one behind for others.
class EngineChoice : public vesko::test::IsolatedTest {};

TEST_F(EngineChoice, LanguageSupportAndResolution)
{
    EXPECT_TRUE(localengine::supports(E::parakeet, u"uk"));
    EXPECT_FALSE(localengine::supports(E::gigaam, u"uk"));
    EXPECT_FALSE(localengine::supports(E::gigaamCoreML, u"uk"));
    EXPECT_FALSE(localengine::supports(E::parakeet, u"ja"));
    // onDevice refuses Japanese although whisperKit accepts it: it does not fall back to Whisper.
    EXPECT_FALSE(localengine::supports(E::onDevice, u"ja"));
    EXPECT_TRUE(localengine::supports(E::whisperKit, u"ja"));
    EXPECT_TRUE(localengine::supports(E::automatic, u"ja"));
    EXPECT_TRUE(localengine::supports(E::cloud, u"ja"));
    EXPECT_TRUE(localengine::supports(E::onDevice, u"ru"));
    EXPECT_TRUE(localengine::supports(E::onDevice, u"auto"));
    EXPECT_FALSE(localengine::supports(E::parakeet, u"EN")) << "language codes are compared exactly";
    EXPECT_EQ(localengine::resolved(E::onDevice, u"auto"), E::parakeet);
    // engineForLanguage() has no answer for "RU", as the table below shows, but resolved() still
    // has to name an engine and falls back to Parakeet.
    EXPECT_EQ(localengine::resolved(E::onDevice, u"RU"), E::parakeet);
    // A concrete engine comes back unchanged; the language matters for onDevice.
    EXPECT_EQ(localengine::resolved(E::gigaam, u"en"), E::gigaam);

    // The engine for a language on this computer: Parakeet for its languages, Russian included,
    // while GigaAM can be neither downloaded nor found installed; GigaAM for Russian once it is.
    auto choices = [](std::optional<E> russian) {
        // Only the answer for "ru" is a parameter, so running the table before and after the
        // installation also shows that no other language changes. "RU" and "ru " get no engine:
        // codes are neither case-folded nor trimmed.
        return std::vector<std::pair<const char16_t *, std::optional<E>>>{
            {u"ru", russian},       {u"RU", std::nullopt}, {u"ru ", std::nullopt}, {u"en", E::parakeet},
            {u"uk", E::parakeet},   {u"auto", E::parakeet}, {u"ja", std::nullopt}, {u"", std::nullopt},
        };
    };
    for (const auto &[language, engine] : choices(E::parakeet))
        EXPECT_EQ(localengine::engineForLanguage(language), engine) << QString::fromUtf16(language).toStdString();
    EXPECT_EQ(localengine::resolved(E::onDevice, u"ru"), E::parakeet);
    EXPECT_EQ(localengine::conversationEngine(), E::parakeet);

    // From here on GigaAM is installed, so the checks above must stay ahead of this step. A
    // one-byte weights file and the manifest written for its folder are enough for
    // gigaamIsAvailable(); no real network is needed.
    const InstallationChecks checks(localengine::defaultModelRoot());
    ASSERT_TRUE(QDir().mkpath(checks.modelFolder(E::gigaamCoreML)));
    vesko::test::TestEnvironment::writeFile(checks.modelFolder(E::gigaamCoreML) + QStringLiteral("/weights.bin"), "w");
    checks.writeInstallationManifest(E::gigaamCoreML);
    ASSERT_TRUE(localengine::gigaamIsAvailable());
    // The same process got Parakeet for "ru" a moment ago, so the answer must follow the disk and
    // not be kept from the first call.
    for (const auto &[language, engine] : choices(E::gigaamCoreML))
        EXPECT_EQ(localengine::engineForLanguage(language), engine) << QString::fromUtf16(language).toStdString();
    EXPECT_EQ(localengine::resolved(E::onDevice, u"ru"), E::gigaamCoreML);
    EXPECT_EQ(localengine::conversationEngine(), E::gigaamCoreML);
}

TEST(Engines, PreferenceIsPerAccountAndAnnouncesChangesOnce)
{
    // preference() reads the first store; the second is an optional mirror that setPreference()
    // writes as well when given.
    TypedSettings defaults;
    TypedSettings group;
    int posted = 0;
    const QString upper = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    const QString lower = upper.toLower();
    localengine::setPreference(E::cloud, upper, defaults, &group, [&] { ++posted; });
    // Same account in lower case with the same value: nothing changes, so the callback stays
    // silent and the count remains 1.
    localengine::setPreference(E::cloud, lower, defaults, &group, [&] { ++posted; });
    EXPECT_EQ(posted, 1);
    // The key ends in the lower-case id, whichever case the caller used.
    EXPECT_EQ(defaults.stringValue(QStringLiteral("Vesko.localRecognition.v1.") + lower), u"cloud");
    EXPECT_EQ(group.stringValue(QStringLiteral("Vesko.localRecognition.v1.") + lower), u"cloud");
    EXPECT_EQ(localengine::preference(upper, defaults), E::cloud);
    localengine::setPreference(E::gigaamCoreML, lower, defaults, nullptr, [&] { ++posted; });
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(localengine::preference(lower, defaults), E::gigaamCoreML);
    // An id that is no UUID, or no id at all, reads as automatic instead of failing.
    EXPECT_EQ(localengine::preference(QStringLiteral("not-a-uuid"), defaults), E::automatic);
    EXPECT_EQ(localengine::preference(std::nullopt, defaults), E::automatic);
    // Such an id is refused on writing too: no change is announced, and the count stays at 2.
    localengine::setPreference(E::cloud, QStringLiteral("../x"), defaults, nullptr, [&] { ++posted; });
    EXPECT_EQ(posted, 2);
    // A stored name that fromRawValue() does not know reads as automatic.
    defaults.setValue(QStringLiteral("Vesko.localRecognition.v1.") + lower, QStringLiteral("whisper"));
    EXPECT_EQ(localengine::preference(lower, defaults), E::automatic);
}

TEST_F(EngineChoice, EngineForASavedDraft)
{
    // Arguments are the recorded engine, the recorded model folder and the language. A draft
    // without a recorded engine belongs to the cloud.
    EXPECT_EQ(localengine::forSavedDraft(std::nullopt, std::nullopt, u"ru"), E::cloud);
    // onDevice is resolved for the language at the time of the call: Parakeet here, since no
    // GigaAM is installed. A concrete engine, as in the next check, is kept even when it is not
    // installed.
    EXPECT_EQ(localengine::forSavedDraft(QStringLiteral("onDevice"), std::nullopt, u"ru"), E::parakeet);
    EXPECT_EQ(localengine::forSavedDraft(QStringLiteral("gigaamCoreML"), std::nullopt, u"ru"), E::gigaamCoreML);
    EXPECT_EQ(localengine::forSavedDraft(QStringLiteral("cloud"), QStringLiteral("anything"), u"ru"), E::cloud);
    // For an engine with a model, a recorded folder has to equal that engine's modelFolderName();
    // for the cloud it is ignored.
    EXPECT_EQ(localengine::forSavedDraft(QStringLiteral("gigaam"), QStringLiteral("gigaam-v3-mlx-fp16"), u"ru"), E::gigaam);
    // Two ways to be unknown: a valid engine with a folder that is not its own, and a name that is
    // no raw value. An empty second member is passed on as no model.
    for (const auto &[engine, model] : {std::pair{"parakeet", "other-folder"}, std::pair{"whisper", ""}}) {
        try {
            localengine::forSavedDraft(QString::fromLatin1(engine), *model ? std::optional(QString::fromLatin1(model)) : std::nullopt, u"ru");
            ADD_FAILURE() << engine;
        } catch (const LocalRecognitionError &e) {
            EXPECT_EQ(e.code(), Code::unknownEngine);
        }
    }
}

TEST(Engines, MessagesAreExact)
{
    EXPECT_EQ(LocalRecognitionError(Code::busy).message(), u"Модель занята. Дождись завершения текущей обработки.");
    EXPECT_EQ(LocalRecognitionError(Code::insufficientSpace).message(),
              u"Для загрузки и подготовки модели нужно не менее 2 ГБ свободного места.");
    // A damaged model can be replaced by downloading it again; a busy one just needs waiting.
    EXPECT_TRUE(LocalRecognitionError(Code::damagedModel).allowsDownloadRetry());
    EXPECT_FALSE(LocalRecognitionError(Code::busy).allowsDownloadRetry());
    EXPECT_EQ(TranscriberError(TranscriberError::Code::modelNotAvailable, QStringLiteral("X-1")).message(), u"Модель X-1 недоступна");
    EXPECT_EQ(TranscriberError(TranscriberError::Code::transcriptionFailed, QStringLiteral("Не авторизован")).message(),
              u"Ошибка транскрибации: Не авторизован");
    // Walks the codes by number up to notReady, so a code declared after it would not be reached.
    for (int c = 0; c <= static_cast<int>(Code::notReady); ++c)
        EXPECT_FALSE(LocalRecognitionError(static_cast<Code>(c)).message().isEmpty());
}

TEST(RecognizerTexts, PunctuationGetsItsSpaceAndSegmentsJoin)
{
    // A comma gets its space before a lower-case letter, but the full stop in "a.b" does not: a
    // sentence mark needs a capital followed by a lower-case letter.
    const std::pair<QString, QString> spacing[] = {
        {QStringLiteral("Привет.Как дела?Хорошо"), QStringLiteral("Привет. Как дела? Хорошо")},
        {QStringLiteral("Раз,два,три"), QStringLiteral("Раз, два, три")},
        {QStringLiteral("Итак…Ясно!Да"), QStringLiteral("Итак… Ясно! Да")},
        {QStringLiteral("v1.2 and 3,5"), QStringLiteral("v1.2 and 3,5")},     // no letter after: untouched
        {QStringLiteral("Это США.ООН"), QStringLiteral("Это США.ООН")},       // no lower-case after the capital
        {QStringLiteral("a.b"), QStringLiteral("a.b")},
        {QStringLiteral("Hello, world"), QStringLiteral("Hello, world")},
    };
    for (const auto &[in, out] : spacing)
        EXPECT_EQ(fixPunctuationSpacing(in), out) << in.toStdString();
    // Segments are trimmed, empty ones dropped and the rest joined by one space. "Привет" ends no
    // sentence, so the next segment's capital is lowered; after "Привет." it stays.
    EXPECT_EQ(joinRecognizerSegments({QStringLiteral(" Привет \n"), QString(), QStringLiteral("Как дела")}), QStringLiteral("Привет как дела"));
    EXPECT_EQ(joinRecognizerSegments({QStringLiteral("Привет."), QStringLiteral("Как дела")}), QStringLiteral("Привет. Как дела"));
    EXPECT_EQ(joinRecognizerSegments({}), QString());
}
