// Restyling and translating a saved dictation: the request id, the stored version, the second
// run without a request, the refusals.
#include "apptestsupport.h"

#include "cancellation.h"
#include "coroutinetest.h"
#include "testenvironment.h"

#include <shared/deviceonlypolicy.h>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;

namespace {

const QString kUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
const QString kNote = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

class TextJobTest : public vesko::test::IsolatedTest {
protected:
    ModelRig rig{env.root() + QStringLiteral("/diag")};
    FakeTextJobStore *store = nullptr;
    FakeTextStylizer *stylizer = nullptr;

    MacAppModel &signedIn()
    {
        rig.storeSignedInUser(ModelRig::user(kUser), QStringLiteral("t1"));
        auto previous = rig.configure;
        rig.configure = [this, previous](MacAppModel::Services &s) {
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
};

TEST_F(TextJobTest, RequestIDFollowsTheDigestAndASecondRunMakesNoRequest)
{
    auto &model = signedIn();
    const QString id = run(model.runTextJob(restyle(QStringLiteral("clean"))));
    // SHA-256 of "clean\nПривет, мир".
    const QString key = QStringLiteral("VeskoMac.%1.textJob.%2.d22d863a685092d8b4ffedb3ea628d9374d0a914c1b37c982956d089bbde729f").arg(kUser, kNote);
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
