// Work that stays on this computer as the model drives it: when the preparation of the
// recognition models may start, and the device-only reprocessing of a saved note.
#include "apptestsupport.h"

#include "coroutinetest.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <recognition/downloaderrors.h>
#include <recognition/localrecognitionengine.h>

#include "recognitionfakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;
using namespace std::chrono_literals;

namespace {

// Runs the application model over fake services to check when preparation of the recognition
// assets is allowed and how the reprocessing of a device-only note starts, fails and ends. The
// fixture signs a user in, keeps a pointer to the fake reprocessor, and the tests then flip the
// fakes: the recording flag, the network path, a heat flag, a held or failing request. Results are
// read from the model's features and from the requests and calls that the fakes recorded.
// signedIn() comes first in a test, since the reprocessor pointer is null until then.
const QString kLocalWorkUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
using Kind = ModelPreparationState::Kind;
using RecognitionEngineChoice = vesko::RecognitionEngineChoice;
using vesko::LocalRecognitionError;
using vesko::WiFiRequired;

// The note is taken by value so that the coroutine's frame owns it while the reprocessing is
// suspended; a reference would end with the caller. The model is only pointed to and has to
// outlive the work.
QCoro::Task<> runReprocess(AppModel *model, SharedTranscriptSnapshot note)
{
    co_await model->reprocessPrivateNote(note);
}

class DeviceWorkTest : public vesko::test::IsolatedTest {
protected:
    // Declared before the rig, which gets a pointer to it: members are destroyed in reverse order,
    // so the clock outlasts the rig.
    VirtualClock clock;
    ModelRig rig{env.root() + QStringLiteral("/diag")};
    // Borrowed from the model's services, which own the object; it is filled in while signedIn()
    // configures them.
    FakeNoteReprocessor *reprocessor = nullptr;
    // Read by the isMachineHot callback at each call, so a test can flip it after the model is
    // built.
    bool hot = false;

    AppModel &signedIn()
    {
        rig.clock = &clock;
        rig.storeSignedInUser(ModelRig::user(kLocalWorkUser), QStringLiteral("t1"));
        // The earlier configure step is copied, not referred to: the new lambda takes its place in
        // the same variable, and a reference would make it call itself without end.
        auto previous = rig.configure;
        rig.configure = [this, previous](AppModel::Services &s) {
            previous(s);
            reprocessor = static_cast<FakeNoteReprocessor *>(s.noteReprocessor.get());
            s.isMachineHot = [this] { return hot; };
        };
        auto &model = rig.build();
        EXPECT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
        return model;
    }
    static SharedTranscriptSnapshot note(const QString &id = QStringLiteral("0b7e6a1c-2d3f-4a5b-8c9d-0e1f2a3b4c5d"))
    {
        SharedTranscriptSnapshot s;
        s.id = id;
        s.deviceOnly = true;
        s.language = QStringLiteral("ru");
        return s;
    }
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle.
    // The five passes of the event loop let posted continuations finish; with `hold` set, this
    // returns while the request is still open.
    void reprocess(AppModel &model, const SharedTranscriptSnapshot &n)
    {
        runReprocess(&model, n);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(DeviceWorkTest, PreparationWaitsForAnIdleSignedInMachine)
{
    auto &model = signedIn();
    EXPECT_FALSE(model.canPrepareRecognitionAssets()); // onboarding not completed
    model.setHasCompletedOnboarding(true);
    EXPECT_TRUE(model.canPrepareRecognitionAssets());
    const std::vector<std::pair<const char *, std::function<void(bool)>>> blockers{
        {"recording", [&](bool on) { fakeFlow(model).setRecording(on); }},
        {"transcribing", [&](bool on) { fakeFlow(model).setTranscribing(on); }},
        {"offline", [&](bool on) { model.handleNetworkPath(!on); }},
        {"hot", [&](bool on) { hot = on; }},
    };
    // One blocker is on at a time. The check after it is lifted shows that the refusal does not
    // stick and that the next blocker starts from an allowed state.
    for (const auto &[name, set] : blockers) {
        SCOPED_TRACE(name);
        set(true);
        EXPECT_FALSE(model.canPrepareRecognitionAssets());
        set(false);
        EXPECT_TRUE(model.canPrepareRecognitionAssets());
    }
}

TEST_F(DeviceWorkTest, ReprocessingReloadsTheHistoryAndFreesTheNote)
{
    auto &model = signedIn();
    RecordedNoteSelection shown;
    shown.version = QStringLiteral("v1");
    model.setNoteSelection(&shown);
    rig.transcripts->calls.clear();
    reprocess(model, note());
    ASSERT_EQ(reprocessor->requests.size(), 1u);
    EXPECT_EQ(reprocessor->requests[0].second.toLower(), kLocalWorkUser);
    EXPECT_TRUE(reprocessor->lastIsCurrent());
    EXPECT_EQ(shown.note, note().id) << "the note shows its new text";
    EXPECT_FALSE(shown.version);
    EXPECT_FALSE(model.features().processingNoteID);
    EXPECT_EQ(rig.transcripts->calls, (QStringList{QStringLiteral("localTranscripts(200)"), QStringLiteral("refreshTranscriptHistory"),
                                                   QStringLiteral("refreshTranscriptHistory")}));
}

TEST_F(DeviceWorkTest, NothingStartsWhileDictatingOrWhileANoteRuns)
{
    auto &model = signedIn();
    fakeFlow(model).setRecording(true);
    reprocess(model, note());
    EXPECT_TRUE(reprocessor->requests.empty());
    EXPECT_FALSE(model.features().processingNoteID);
    fakeFlow(model).setRecording(false);

    reprocessor->hold = true;
    reprocess(model, note());
    EXPECT_EQ(model.features().processingNoteID, note().id);
    // A second note with another id is refused while the first is held: the request count stays 1
    // and processingNoteID still names the first note.
    reprocess(model, note(QStringLiteral("1c8f7b2d-3e4f-4b6c-9d0e-1f2a3b4c5d6e")));
    EXPECT_EQ(reprocessor->requests.size(), 1u);
    EXPECT_EQ(model.features().processingNoteID, note().id);
    reprocessor->release();
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !model.features().processingNoteID; }));
}

TEST_F(DeviceWorkTest, AFailureIsShownAndFreesTheNote)
{
    auto &model = signedIn();
    reprocessor->failure = std::make_exception_ptr(LocalRecognitionError(LocalRecognitionError::Code::unsupportedLanguage));
    reprocess(model, note());
    EXPECT_EQ(model.features().errorText, LocalRecognitionError::message(LocalRecognitionError::Code::unsupportedLanguage));
    EXPECT_FALSE(model.features().processingNoteID);
}

TEST_F(DeviceWorkTest, SigningOutDuringReprocessingChangesNothing)
{
    auto &model = signedIn();
    reprocessor->hold = true;
    reprocessor->failure = std::make_exception_ptr(std::runtime_error("late"));
    reprocess(model, note());
    rig.auth->simulateSignOut();
    EXPECT_FALSE(reprocessor->lastIsCurrent());
    // Cleared after the sign-out, so that only calls made by the late failure would be counted.
    rig.transcripts->calls.clear();
    reprocessor->release();
    // The expected outcome is that nothing happens, so there is no condition to wait for, only a
    // fixed number of passes.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(model.features().errorText);
    EXPECT_FALSE(model.features().processingNoteID);
    EXPECT_TRUE(rig.transcripts->calls.isEmpty());
}

TEST_F(DeviceWorkTest, NoReprocessingWithoutARevisionOrAStore)
{
    auto &model = signedIn();
    rig.transcripts->localStore = false;
    reprocess(model, note());
    // The store is given back before the revision is withheld, so that each call has one cause of
    // refusal.
    rig.transcripts->localStore = true;
    rig.transcripts->revisionWithheld = true;
    reprocess(model, note());
    EXPECT_TRUE(reprocessor->requests.empty());
    EXPECT_FALSE(model.features().processingNoteID);
}

TEST_F(DeviceWorkTest, AutomaticEngineAndTheMissingSystemTranslation)
{
    auto &model = signedIn();
    // GigaAM cannot be had here: Parakeet takes Russian with its other languages; the cloud the rest.
    for (const char *language : {"ru", "en", "de", "auto"})
        EXPECT_EQ(AppModel::automaticLocalEngine(QString::fromLatin1(language)), RecognitionEngineChoice::Parakeet) << language;
    for (const char *language : {"RU", "ja"})
        EXPECT_EQ(AppModel::automaticLocalEngine(QString::fromLatin1(language)), std::nullopt) << language;
    installGigaAMInDefaultRoot();
    EXPECT_EQ(AppModel::automaticLocalEngine(QStringLiteral("ru")), RecognitionEngineChoice::GigaamCoreML);
    try {
        vesko::test::runTask(model.awaitSystemTranslation(QStringLiteral("привет"), QStringLiteral("ru"), QStringLiteral("en")));
        ADD_FAILURE() << "no translation expected";
    } catch (const LocalTranslationError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("apple_translation_unavailable"));
    }
}

} // namespace
