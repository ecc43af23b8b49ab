// The model's note text jobs: a job's failure and its refusal reach the notes page's state.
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

// Runs restyle and translation jobs on one seeded note through the model's text jobs, then checks
// the exception that comes out, the feature state afterwards and that the fake stylizer got no
// request. The fixture builds the signed-in model first, which also hands out the raw pointers to
// the fakes that the tests arrange and inspect.
const QString kTextJobsUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
const QString kNote = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

class TextJobTest : public vesko::test::IsolatedTest {
protected:
    ModelRig rig{env.root() + QStringLiteral("/diag")};
    FakeTextJobStore *store = nullptr;
    FakeTextStylizer *stylizer = nullptr;

    // Call this before touching store or stylizer: both are null until rig.build() has run the
    // configure step below.
    AppModel &signedIn()
    {
        rig.storeSignedInUser(ModelRig::user(kTextJobsUser), QStringLiteral("t1"));
        // The rig's own configure is kept by value and runs first, so its setup stays in force and
        // the casts read the services it leaves in s.
        auto previous = rig.configure;
        rig.configure = [this, previous](AppModel::Services &s) {
            previous(s);
            store = static_cast<FakeTextJobStore *>(s.textJobs.get());
            stylizer = static_cast<FakeTextStylizer *>(s.stylizer.get());
        };
        auto &model = rig.build();
        EXPECT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
        store->notes[kNote] = notes::StoredNote{QStringLiteral("active"), false, {}};
        return model;
    }
    static notes::TextJobRequest restyle(std::optional<QString> style) { return sampleRestyle(kNote, std::move(style)); }
    static notes::TextJobRequest translate(const QString &target) { return sampleTranslation(kNote, target); }
    template<typename T>
    static T run(QCoro::Task<T> task)
    {
        return vesko::test::runTask(std::move(task));
    }
};

TEST_F(TextJobTest, UnsupportedTargetFailsInsteadOfStoringTheSource)
{
    auto &model = signedIn();
    EXPECT_THROW(run(model.textJobs().run(translate(QStringLiteral("auto")))), notes::TextJobError);
    EXPECT_TRUE(store->inserted.empty());
    EXPECT_TRUE(stylizer->requests.empty());
    EXPECT_EQ(model.features().errorText, QStringLiteral("Перевод на этот язык недоступен."));
    EXPECT_FALSE(model.features().processingNoteID);
}

TEST_F(TextJobTest, DeletedOrBusyNotesAreCancelledWithoutChanges)
{
    auto &model = signedIn();
    store->notes[kNote].status = QStringLiteral("deleted");
    EXPECT_THROW(run(model.textJobs().run(restyle(QStringLiteral("clean")))), CancelledError);
    // Active again, so the second refusal can come only from the busy state and not from the
    // deleted note.
    store->notes[kNote].status = QStringLiteral("active");
    model.features().processingNoteID = QStringLiteral("other");
    EXPECT_THROW(run(model.textJobs().run(restyle(QStringLiteral("clean")))), CancelledError);
    // The refused job must leave the other note's marker in place and, unlike the unsupported
    // target, sets no error text.
    EXPECT_EQ(model.features().processingNoteID, QStringLiteral("other"));
    EXPECT_FALSE(model.features().errorText);
    EXPECT_TRUE(stylizer->requests.empty());
}

} // namespace
