// Restyling and translating a saved dictation: the request id, the stored version, the second
// run without a request, the refusals.
#include "apptestsupport.h"

#include "cancellation.h"
#include "coroutinetest.h"
#include "testenvironment.h"

#include <shared/deviceonlypolicy.h>
#include <shared/recordcoding.h>
#include <text/processing/ondevicetranslation.h>
#include <text/processing/translationdiagnostics.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;

namespace {

const QString kTextJobsUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
const QString kNote = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

/// An on-device translation that fails with the scripted codes, one per attempt, then answers.
class ScriptedTranslator final : public OnDeviceTranslation {
public:
    QCoro::Task<RoutedTranslation> translate(QString, QString, QString target, bool, CancellationToken) override
    {
        ++calls;
        if (!codes.empty()) {
            const QString code = codes.front();
            codes.erase(codes.begin());
            throw LocalTranslationUnavailable(TranslationReason{code, QStringLiteral("device failed")});
        }
        TranslationEvidence evidence;
        evidence.provider = QStringLiteral("apple_translation");
        evidence.target = target;
        co_return RoutedTranslation{QStringLiteral("Hallo, Welt"), evidence};
    }
    QCoro::Task<QString> availability(QString, QString) override { co_return QStringLiteral("installed"); }
    std::vector<QString> codes;
    int calls = 0;
};

class TextJobTest : public vesko::test::IsolatedTest {
protected:
    ModelRig rig{env.root() + QStringLiteral("/diag")};
    FakeTextJobStore *store = nullptr;
    FakeTextStylizer *stylizer = nullptr;

    AppModel &signedIn()
    {
        rig.storeSignedInUser(ModelRig::user(kTextJobsUser), QStringLiteral("t1"));
        auto previous = rig.configure;
        rig.configure = [this, previous](AppModel::Services &s) {
            previous(s);
            store = static_cast<FakeTextJobStore *>(s.textJobs.get());
            stylizer = static_cast<FakeTextStylizer *>(s.stylizer.get());
        };
        auto &model = rig.build();
        EXPECT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
        store->notes[kNote] = StoredNote{QStringLiteral("active"), false, {}};
        return model;
    }
    static TextJobRequest restyle(std::optional<QString> style)
    {
        TextJobRequest r;
        r.note = TextJobNote{kNote, QStringLiteral("ru"), QStringLiteral("привет мир"), QStringLiteral("Привет, мир")};
        r.style = std::move(style);
        return r;
    }
    static TextJobRequest translate(const QString &target)
    {
        TextJobRequest r = restyle(std::nullopt);
        r.targetLanguage = target;
        r.sourceText = QStringLiteral("Привет, мир");
        r.sourceLanguage = QStringLiteral("ru");
        return r;
    }
    template<typename T>
    static T run(QCoro::Task<T> task)
    {
        return vesko::test::runTask(std::move(task));
    }
    /// The stage, provider, status and error code of each traced attempt of `requestID`.
    static QStringList trace(const QString &requestID)
    {
        TranslationDiagnostics::drain();
        QFile file(TranslationDiagnostics::traceFile(kTextJobsUser));
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("(no trace)")};
        const auto read = coding::decodeBytes<TranslationDiagnostics::Trace>(file.readAll(), coding::KeyStyle::plain);
        if (read.requestID != requestID)
            return {QStringLiteral("(another request)")};
        QStringList out;
        for (const auto &a : read.attempts)
            out << a.stage + u'/' + a.provider + u'/' + a.status + u'/' + a.errorCode.value_or(QStringLiteral("-")) + u'/'
                       + a.source.value_or(QStringLiteral("-")) + u'/' + a.target.value_or(QStringLiteral("-"));
        return out;
    }
};

TEST_F(TextJobTest, RequestIDFollowsTheDigestAndASecondRunMakesNoRequest)
{
    auto &model = signedIn();
    const QString id = run(model.runTextJob(restyle(QStringLiteral("clean"))));
    // SHA-256 of "clean\nПривет, мир".
    const QString key = QStringLiteral("VeskoMac.%1.textJob.%2.d22d863a685092d8b4ffedb3ea628d9374d0a914c1b37c982956d089bbde729f").arg(kTextJobsUser, kNote);
    EXPECT_EQ(rig.settings.stringValue(key), id);
    EXPECT_EQ(id, id.toLower());
    ASSERT_EQ(stylizer->requests.size(), 1u);
    EXPECT_EQ(stylizer->requests[0], (QStringList{id, QStringLiteral("Привет, мир"), QStringLiteral("clean"), QString()}));
    ASSERT_EQ(store->inserted.size(), 1u);
    EXPECT_EQ(store->inserted[0], (QStringList{id, kNote, QStringLiteral("clean"), QStringLiteral("Результат")}));
    EXPECT_EQ(model.features().selectedVersionID, id);
    EXPECT_FALSE(model.features().processingNoteID);

    model.features().selectedVersionID.reset();
    EXPECT_EQ(run(model.runTextJob(restyle(QStringLiteral("clean")))), id);
    EXPECT_EQ(stylizer->requests.size(), 1u);
    EXPECT_EQ(store->inserted.size(), 1u);
    EXPECT_EQ(model.features().selectedVersionID, id);
}

TEST_F(TextJobTest, JobKeysDifferWithPromptOrSourceLanguage)
{
    auto &model = signedIn();
    const QString a = model.textJobRequestID(kNote, QStringLiteral("custom"), QStringLiteral("x"));
    const QString b = model.textJobRequestID(kNote, QStringLiteral("customBe short"), QStringLiteral("x"));
    const QString c = model.textJobRequestID(kNote, QStringLiteral("custom|source:ru"), QStringLiteral("x"));
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(model.textJobRequestID(kNote, QStringLiteral("custom"), QStringLiteral("x")), a);
}

TEST_F(TextJobTest, RestyleWithoutAStyleStoresRawAndAsksForClean)
{
    auto &model = signedIn();
    run(model.runTextJob(restyle(std::nullopt)));
    EXPECT_EQ(stylizer->requests.at(0).at(2), QStringLiteral("clean"));
    EXPECT_EQ(store->inserted.at(0).at(2), QStringLiteral("raw"));
}

TEST_F(TextJobTest, RestylesAskForTheConfiguredProvider)
{
    // The setting's exact wire value is sent; a missing or unknown one means openai.
    const struct {
        std::optional<QString> setting;
        QString provider;
    } cases[] = {
        {QStringLiteral("groq"), QStringLiteral("groq")},
        {QStringLiteral("anthropic"), QStringLiteral("anthropic")},
        {QStringLiteral("Groq"), QStringLiteral("openai")},
        {std::nullopt, QStringLiteral("openai")},
    };
    auto &model = signedIn();
    int round = 0;
    for (const auto &c : cases) {
        if (c.setting)
            rig.settings.setValue(QStringLiteral("Vesko.stylizationProvider"), *c.setting);
        else
            rig.settings.remove(QStringLiteral("Vesko.stylizationProvider"));
        TextJobRequest request = restyle(QStringLiteral("clean"));
        request.sourceText = QStringLiteral("Текст %1").arg(++round);
        run(model.runTextJob(request));
        ASSERT_FALSE(stylizer->providers.empty());
        EXPECT_EQ(stylizer->providers.back(), c.provider) << c.setting.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST_F(TextJobTest, TranslationGoesToTheServiceWithTheInstruction)
{
    auto &model = signedIn();
    stylizer->answer = QStringLiteral("Hello, world");
    run(model.runTextJob(translate(QStringLiteral("en"))));
    ASSERT_EQ(stylizer->requests.size(), 1u);
    EXPECT_EQ(stylizer->requests[0][2], QStringLiteral("custom"));
    EXPECT_TRUE(stylizer->requests[0][3].startsWith(QStringLiteral("Translate the supplied text into English.")));
    EXPECT_EQ(store->inserted.at(0).at(2), QStringLiteral("translation:en"));
    EXPECT_EQ(store->inserted.at(0).at(3), QStringLiteral("Hello, world"));
}

TEST_F(TextJobTest, EveryAttemptOfATranslationIsTracedForTheSignedInUser)
{
    auto &model = signedIn();
    stylizer->answer = QStringLiteral("Hello, world");
    // Without an on-device translator (Linux) the first attempt fails and the service answers.
    const QString id = run(model.runTextJob(translate(QStringLiteral("en"))));
    EXPECT_EQ(trace(id), (QStringList{QStringLiteral("local_initial/apple_translation/failed/apple_background_api_unavailable/ru/en"),
                                      QStringLiteral("cloud_fallback/cloud/completed/-/ru/en")}));

    // "auto" is traced as no source language; an empty reply is the coder's missing value.
    stylizer->answer = QStringLiteral("  \n");
    TextJobRequest automatic = translate(QStringLiteral("en"));
    automatic.sourceLanguage = QStringLiteral("auto");
    const QString second = model.textJobRequestID(kNote, QStringLiteral("translation:en|source:auto"), QStringLiteral("Привет, мир"));
    EXPECT_THROW(run(model.runTextJob(automatic)), TextJobError);
    EXPECT_EQ(trace(second), (QStringList{QStringLiteral("local_initial/apple_translation/failed/apple_background_api_unavailable/-/en"),
                                          QStringLiteral("cloud_fallback/cloud/failed/NSCocoaErrorDomain:4865/-/en")}));
}

TEST_F(TextJobTest, RetryableOnDeviceFailuresAreRetriedAndRecoveredAfterTheCloudFails)
{
    VirtualClock clock;
    rig.clock = &clock;
    ScriptedTranslator translator;
    ScriptedTranslator *local = &translator;
    local->codes = {QStringLiteral("apple_translation_failed"), QStringLiteral("apple_empty_result")};
    auto previous = rig.configure;
    rig.configure = [&, previous](AppModel::Services &s) {
        previous(s);
        s.onDeviceTranslation = &translator;
    };
    auto &model = signedIn();
    stylizer->fail = true;
    std::optional<QString> result;
    auto job = [&]() -> QCoro::Task<> { result = co_await model.runTextJob(translate(QStringLiteral("de"))); };
    auto task = job();
    // Two pauses of 0.45 s: before the retry and before the recovery.
    for (int i = 0; i < 20 && !result; ++i) {
        clock.advance(std::chrono::milliseconds(100));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(local->calls, 3);
    EXPECT_EQ(store->inserted.at(0).at(3), QStringLiteral("Hallo, Welt"));
    const QStringList stages = trace(*result);
    ASSERT_EQ(stages.size(), 4) << stages.join(u'\n').toStdString();
    EXPECT_EQ(stages[0], QStringLiteral("local_initial/apple_translation/failed/apple_translation_failed/ru/de"));
    EXPECT_EQ(stages[1], QStringLiteral("local_retry/apple_translation/failed/apple_empty_result/ru/de"));
    EXPECT_TRUE(stages[2].startsWith(QStringLiteral("cloud_fallback/cloud/failed/"))) << stages[2].toStdString();
    EXPECT_FALSE(stages[2].startsWith(QStringLiteral("cloud_fallback/cloud/failed/-/")));
    EXPECT_EQ(stages[3], QStringLiteral("local_recovery/apple_translation/completed/-/ru/de"));
}

TEST_F(TextJobTest, OnlyTheRetryableOnDeviceCodesAreTriedAgain)
{
    VirtualClock clock;
    rig.clock = &clock;
    ScriptedTranslator translator;
    translator.codes = {QStringLiteral("apple_session_not_ready"), QStringLiteral("apple_translation_preparing")};
    auto previous = rig.configure;
    rig.configure = [&, previous](AppModel::Services &s) {
        previous(s);
        s.onDeviceTranslation = &translator;
    };
    auto &model = signedIn();
    stylizer->answer = QStringLiteral("Hallo");
    const QString id = run(model.runTextJob(translate(QStringLiteral("de"))));
    EXPECT_EQ(translator.calls, 1);
    EXPECT_EQ(trace(id), (QStringList{QStringLiteral("local_initial/apple_translation/failed/apple_session_not_ready/ru/de"),
                                      QStringLiteral("cloud_fallback/cloud/completed/-/ru/de")}));
}

TEST_F(TextJobTest, UnsupportedTargetFailsInsteadOfStoringTheSource)
{
    auto &model = signedIn();
    EXPECT_THROW(run(model.runTextJob(translate(QStringLiteral("auto")))), TextJobError);
    EXPECT_TRUE(store->inserted.empty());
    EXPECT_TRUE(stylizer->requests.empty());
    EXPECT_EQ(model.features().errorText, QStringLiteral("Перевод на этот язык недоступен."));
    EXPECT_FALSE(model.features().processingNoteID);
}

TEST_F(TextJobTest, DeviceOnlyRefusesTheCloud)
{
    auto &model = signedIn();
    store->notes[kNote].deviceOnly = true;
    EXPECT_THROW(run(model.runTextJob(restyle(QStringLiteral("formal")))), DictationPrivacyError);
    EXPECT_THROW(run(model.runTextJob(translate(QStringLiteral("en")))), DictationPrivacyError);
    EXPECT_TRUE(stylizer->requests.empty());
    EXPECT_TRUE(store->inserted.empty());
}

TEST_F(TextJobTest, ServiceFailureSetsTheErrorAndStoresNothing)
{
    auto &model = signedIn();
    stylizer->fail = true;
    EXPECT_THROW(run(model.runTextJob(translate(QStringLiteral("de")))), TextJobError);
    EXPECT_EQ(model.features().errorText, QStringLiteral("Не удалось перевести текст. Повтори попытку."));
    EXPECT_TRUE(store->inserted.empty());
}

TEST_F(TextJobTest, DeletedOrBusyNotesAreCancelledWithoutChanges)
{
    auto &model = signedIn();
    store->notes[kNote].status = QStringLiteral("deleted");
    EXPECT_THROW(run(model.runTextJob(restyle(QStringLiteral("clean")))), CancelledError);
    store->notes[kNote].status = QStringLiteral("active");
    model.features().processingNoteID = QStringLiteral("other");
    EXPECT_THROW(run(model.runTextJob(restyle(QStringLiteral("clean")))), CancelledError);
    EXPECT_EQ(model.features().processingNoteID, QStringLiteral("other"));
    EXPECT_FALSE(model.features().errorText);
    EXPECT_TRUE(stylizer->requests.empty());
}

} // namespace
