/*
 * Drives StandardRecordingPipeline from a stored draft to a published note, with fakes for the
 * host, the recognisers, the history and the text services, but a real CloudRetryStore whose
 * drafts and recordings are files on disk. A test sets up the fakes, creates a draft with add()
 * and runs it through run() or failure(). It then checks the result, the calls the fakes counted
 * and what the store still holds. Whether a draft ends up resolved matters as much as the text,
 * because an unresolved draft is one that can be run again. The remaining tests call translation,
 * launch settlement and the time limit directly.
 */
#include "cloudretrystore.h"
#include "recognitionfakes.h"
#include "filestoreerror.h"
#include "identifiers.h"
#include "pipelinefakes.h"
#include "recordingpipeline.h"
#include "recordingstore.h"
#include "wavfixtures.h"
#include "virtualclock.h"

#include <audio/microphoneissue.h>
#include <service/veskoapierror.h>
#include <shared/deviceonlypolicy.h>
#include <shared/recordcoding.h>
#include <text/processing/translationdiagnostics.h>

#include "coroutinetest.h"
#include "testenvironment.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;
using Draft = CloudRetryStore::Draft;
using Engine = LocalRecognitionEngine;

namespace {

const QString kPipelineOwner = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

class PipelineTest : public IsolatedTest {
protected:
    // The host reports the user id in upper case while the drafts and the store use the lower-case
    // form, so a run that succeeds also shows that owners are compared without regard to letter
    // case. The ticket is the one run() hands to process(); tests on stale sessions replace it.
    PipelineTest()
    {
        // Where GigaAM can be had, Russian is its; Parakeet's turn is the engine rule's own test.
        installGigaAMInDefaultRoot();
        host.user = kPipelineOwner.toUpper();
        ticket = *host.session.begin(*host.revision, PipelineDictationSession::Phase::processing);
    }
    StandardRecordingPipeline::Dependencies dependencies()
    {
        // These are raw pointers into the fixture, so a pipeline built from them must not outlive
        // it. Tests that need other wiring take this set and change single fields before building
        // a pipeline of their own.
        StandardRecordingPipeline::Dependencies d;
        d.host = &host;
        d.transcripts = &db;
        d.local = &local;
        d.cloud = &cloud;
        d.dictionary = &dictionary;
        d.corrections = &corrections;
        d.stylizer = &stylizer;
        d.onDeviceTranslation = &routing;
        d.recordTranslation = routing.recorder();
        d.machine = &machine;
        d.clock = &clock;
        return d;
    }
    StandardRecordingPipeline &pipeline()
    {
        // Built on first use and then kept, so several runs in one test go through the same
        // pipeline. Since it points at the fakes, changes made to them between runs still take
        // effect.
        if (!m_pipeline)
            m_pipeline.emplace(dependencies());
        return *m_pipeline;
    }
    // The two optionals select the route. The defaults give an automatic draft, an engine with a
    // null policy gives a draft bound to that engine on the device, and two nulls give a draft
    // that is sent to the cloud. deviceOnly is derived from the same pair, so the stored draft
    // stays consistent.
    Draft add(std::optional<QString> engine = QStringLiteral("automatic"), std::optional<QString> policy = QStringLiteral("automatic"),
              QString language = QStringLiteral("ru"))
    {
        Draft d;
        d.requestID = newLowerUuid();
        d.ownerID = kPipelineOwner;
        d.language = language;
        d.createdAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        d.durationMs = 4000;
        d.recognitionEngine = engine;
        d.recognitionPolicy = policy;
        d.deviceOnly = isDeviceOnlyRecognition(engine, policy);
        store.writeNewDraft(d, test::toneWav(16000));
        // Returns the draft as read back from the store and not the local value, so that tests can
        // pass it to compareAndSet as the expected stored state.
        return store.draft(d.requestID);
    }
    std::optional<PipelineDictationResult> run(const Draft &d)
    {
        // Reads the ticket member at the time of the call, so a test changes the session a run
        // belongs to by assigning that member first.
        return runTask(pipeline().process(d, store, ticket));
    }
    /// Runs and returns a short name of what was thrown ("" for none).
    QString failure(const Draft &d)
    {
        // Handlers are tried in order, so std::exception has to stay last or it would take the
        // types derived from it before they get their own name. An empty string also covers a run
        // that returned no result without throwing, which the engine choice test relies on.
        try {
            run(d);
        } catch (const OfflineRecognitionError &e) {
            return e.reason().code;
        } catch (const MicrophoneIssuePresenter &) {
            return QStringLiteral("no_speech");
        } catch (const DictationPrivacyError &) {
            return QStringLiteral("privacy");
        } catch (const CancelledError &) {
            return QStringLiteral("cancelled");
        } catch (const LocalRecognitionError &e) {
            return QString::fromLatin1(LocalRecognitionError::name(e.code()));
        } catch (const CloudResultError &e) {
            return QString::fromLatin1(e.what());
        } catch (const FileStoreError &e) {
            return QString::fromLatin1(FileStoreError::name(e.code()));
        } catch (const VeskoAPIError &) {
            return QStringLiteral("network");
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
    // Renders each attempt on the stored draft as engine/outcome, with /reason added when a cloud
    // reason is recorded. An attempt without an engine is shown as cloud, as in
    // "cloud/running/model_not_ready". The draft is read afresh, so this also works from inside a
    // fake while a run is in progress.
    QStringList attempts(const QString &id)
    {
        QStringList out;
        const Draft d = store.draft(id);
        for (const auto &a : d.recognitionAttempts.value_or(std::vector<CloudRetryStore::RecognitionAttempt>{}))
            out << (a.engine.value_or(QStringLiteral("cloud")) + QLatin1Char('/') + a.outcome
                    + (a.cloudReason ? QLatin1Char('/') + a.cloudReason->code : QString()));
        return out;
    }

    VirtualClock clock;
    FakeHost host;
    FakeTranscripts db;
    FakeLocal local;
    FakeCloud cloud;
    FakeDictionary dictionary;
    FakeCorrections corrections;
    FakeStylizer stylizer;
    FakeRouting routing;
    FixedMachineConditions machine;
    CloudRetryStore store{kPipelineOwner};
    PipelineDictationSession::Ticket ticket;
    // Declared last because members are destroyed in reverse order: the pipeline goes first, while
    // the clock and the fakes it points at still exist.
    std::optional<StandardRecordingPipeline> m_pipeline;
};

} // namespace

TEST_F(PipelineTest, EngineChoiceScenarios)
{
    struct Case {
        const char *name;
        QString language;
        bool installed;
        qint64 memory;
        ThermalState thermal;
        bool online;
        QString error;              // empty: success
        QStringList attempts;       // after the run
        int cloudCalls;
        int localCalls;
    };
    const QString g = QStringLiteral("gigaamCoreML");
    // The first two rows sit on either side of the memory bound: 7'000'000'000 still runs locally,
    // one less goes to the cloud. Low memory or critical heat moves a run to the cloud when it is
    // online, while the hot offline row still uses the installed engine. With neither a usable
    // engine nor a network, the run fails before anything is recognised.
    const std::vector<Case> cases = {
        {"installed, enough", "ru", true, 7'000'000'000, ThermalState::fair, true, "", {g + "/running"}, 0, 1},
        {"installed, little memory, online", "ru", true, 6'999'999'999, ThermalState::nominal, true, "", {"cloud/running/model_not_ready"}, 1, 0},
        {"installed, hot, offline", "ru", true, 16'000'000'000, ThermalState::serious, false, "", {g + "/running"}, 0, 1},
        {"installed, critical, online", "ru", true, 16'000'000'000, ThermalState::critical, true, "", {"cloud/running/model_not_ready"}, 1, 0},
        {"not installed, online", "ru", false, 16'000'000'000, ThermalState::nominal, true, "", {"cloud/running/model_not_ready"}, 1, 0},
        {"not installed, offline", "ru", false, 16'000'000'000, ThermalState::nominal, false, "offline_model_missing", {}, 0, 0},
        {"no candidate, online", "ja", true, 16'000'000'000, ThermalState::nominal, true, "", {"cloud/running/model_not_ready"}, 1, 0},
        {"no candidate, offline", "ja", true, 16'000'000'000, ThermalState::nominal, false, "offline_model_missing", {}, 0, 0},
    };
    for (const auto &c : cases) {
        // The fakes are shared by all rows, so the installed set, the conditions and the call
        // counts are set anew on each pass.
        local.installed.clear();
        if (c.installed)
            local.installed.insert(int(Engine::gigaamCoreML));
        machine.memory = c.memory;
        machine.thermal = c.thermal;
        host.online = c.online;
        cloud.calls = 0;
        local.calls.clear();
        // The request counter is not reset between rows, so each row compares the difference.
        const int assetsBefore = host.assetRequests;
        // Keep the draft around after a success to read its attempts: use the JSON written by
        // beginRecognitionAttempt, read before the final resolution through a failing read-back.
        const Draft d = add(QStringLiteral("automatic"), QStringLiteral("automatic"), c.language);
        db.vanish = true; // the run ends after recognition with "none" and resolves; attempts are read from the copy
        const QString error = failure(d);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(cloud.calls, c.cloudCalls) << c.name;
        EXPECT_EQ(int(local.calls.size()), c.localCalls) << c.name;
        // A missing Russian model is asked for once, both online, where the run itself goes on in
        // the cloud, and offline, where it fails. Japanese has no candidate engine, so nothing is
        // requested for it.
        EXPECT_EQ(host.assetRequests - assetsBefore, (!c.installed && c.language == u"ru") ? 1 : 0) << c.name;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(attempts(d.requestID), c.attempts) << c.name; // nothing written
        } else {
            // A successful row ends with its draft resolved even though the saved transcript could
            // not be read back.
            EXPECT_TRUE(store.isResolved(d.requestID)) << c.name;
        }
    }
    db.vanish = false;
}

TEST_F(PipelineTest, AttemptsWrittenBeforeRecognition)
{
    // Seen from inside the recognition: the attempt is on disk first.
    local.installed.insert(int(Engine::gigaamCoreML));
    const Draft d = add();
    QStringList seen;
    local.result = [&] {
        seen = attempts(d.requestID);
        return QStringLiteral("привет мир");
    };
    const auto result = run(d);
    ASSERT_TRUE(result);
    EXPECT_EQ(seen, QStringList{QStringLiteral("gigaamCoreML/running")});
    EXPECT_EQ(result->text, QStringLiteral("привет Мир")); // dictionary corrections
    EXPECT_EQ(result->note.rawText, QStringLiteral("привет мир"));
    EXPECT_EQ(result->note.mode, QStringLiteral("local"));
    EXPECT_EQ(result->note.provider, QStringLiteral("gigaamCoreML"));
    // The note carries the draft's creation time in UTC and not the time of the run, so a
    // dictation processed late keeps its place in the history.
    EXPECT_EQ(result->note.createdAt, QStringLiteral("2026-01-02T03:04:05Z"));
    EXPECT_EQ(result->note.wordCount, 2);
    EXPECT_EQ(local.calls.at(0).second, 1.5); // 4 s: 0.6 s raised to 1.5 s
    EXPECT_FALSE(QFile::exists(local.lastPath)); // the temporary copy is gone
    EXPECT_TRUE(store.isResolved(d.requestID));
    // A run publishes its note once. The size is asserted first because the next line indexes the
    // list.
    ASSERT_EQ(host.published.size(), 1u);
    EXPECT_EQ(std::get<1>(host.published[0]), d.requestID);
    EXPECT_TRUE(RecordingStore::recordingsDirectory(kPipelineOwner));
    // The kept recording is filed under the draft's request id here. The settlement test covers a
    // note whose id differs from it.
    EXPECT_TRUE(QFile::exists(*RecordingStore::recordingsDirectory(kPipelineOwner) + QLatin1Char('/') + d.requestID + QStringLiteral(".wav")));
}

TEST_F(PipelineTest, LocalFailureOnlineFallsBackToTheCloud)
{
    local.installed.insert(int(Engine::gigaamCoreML));
    const Draft d = add();
    // The explicit return type is needed: a lambda that only throws would be deduced to return
    // void and would not fit a callback returning QString.
    local.result = []() -> QString { throw LocalRecognitionError(LocalRecognitionError::Code::busy); };
    QStringList seenByCloud;
    // The init capture copies the default answer before the assignment replaces it. Calling
    // cloud.answer from inside the lambda instead would call the lambda itself without end.
    cloud.answer = [this, &seenByCloud, inner = cloud.answer](const QString &id) {
        seenByCloud = attempts(id);
        return inner(id);
    };
    const auto result = run(d);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, QStringLiteral("Облачный текст."));
    // The failed local attempt is kept and the cloud attempt is added after it, both on disk
    // before the service answers. An interruption at this point would therefore leave the full
    // path taken so far.
    EXPECT_EQ(seenByCloud, (QStringList{QStringLiteral("gigaamCoreML/failed"), QStringLiteral("cloud/running/local_inference_failed")}));
    EXPECT_EQ(cloud.calls, 1);
}

TEST_F(PipelineTest, LocalFailureOfflineThenRouteC)
{
    local.installed.insert(int(Engine::gigaamCoreML));
    host.online = false;
    const Draft d = add();
    local.result = []() -> QString { throw LocalRecognitionError(LocalRecognitionError::Code::busy); };
    // Without a network there is nothing to fall back to, so the engine's own error reaches the
    // caller and the draft stays, with its failed attempt recorded.
    EXPECT_EQ(failure(d), QStringLiteral("busy"));
    EXPECT_EQ(attempts(d.requestID), QStringList{QStringLiteral("gigaamCoreML/failed")});
    // The second offline run does not try the failed engine again: that would give "busy" once
    // more and add an attempt. It reports that it cannot go on and leaves the list as it was.
    EXPECT_EQ(failure(store.draft(d.requestID)), QStringLiteral("offline_preparation_failed"));
    EXPECT_EQ(attempts(d.requestID), QStringList{QStringLiteral("gigaamCoreML/failed")});
    // The local fake still throws, so the success that follows can only come from the cloud.
    host.online = true;
    const auto result = run(store.draft(d.requestID));
    ASSERT_TRUE(result);
    EXPECT_EQ(cloud.calls, 1);
}

TEST_F(PipelineTest, RunningAttemptIsRunAgainWithItsEngine)
{
    local.installed.insert(int(Engine::gigaamCoreML));
    const Draft d = add();
    // Writes by hand what an interrupted run leaves behind: an attempt still marked as running.
    // The next run must repeat it with the recorded engine and not count it as a failure, which
    // would send the draft to the cloud.
    store.beginRecognitionAttempt(d.requestID, QStringLiteral("gigaamCoreML"), localengine::modelFolderName(Engine::gigaamCoreML), std::nullopt);
    ASSERT_TRUE(run(store.draft(d.requestID)));
    EXPECT_EQ(local.calls.size(), 1u);
    EXPECT_EQ(cloud.calls, 0);
}

TEST_F(PipelineTest, LocalNoSpeechResolvesWithoutFallback)
{
    local.installed.insert(int(Engine::gigaamCoreML));
    const Draft d = add();
    // Text of nothing but spaces counts as silence. Unlike an engine error, that is a final
    // answer, so the draft is resolved and the cloud is not asked for a second opinion.
    local.result = [] { return QStringLiteral("   "); };
    EXPECT_EQ(failure(d), QStringLiteral("no_speech"));
    EXPECT_TRUE(store.isResolved(d.requestID));
    EXPECT_EQ(cloud.calls, 0);
}

TEST_F(PipelineTest, DeviceOnlyDraftsNeverReachTheService)
{
    // Chosen engine not installed: offline_model_missing even while online.
    const Draft missing = add(QStringLiteral("gigaamCoreML"), std::nullopt);
    EXPECT_EQ(failure(missing), QStringLiteral("offline_model_missing"));
    EXPECT_EQ(host.assetRequests, 1);

    // A reused cloud transcript on a confidential draft is refused.
    const Draft reused = add(QStringLiteral("gigaamCoreML"), std::nullopt);
    Draft withCloud = reused;
    // A transcript already recognised and held in the draft is reused in place of a new
    // recognition, which is why the local engine has no calls at the end of this part. The change
    // is made to the copy passed to the run, not to the stored draft.
    SharedTranscriptSnapshot cloudNote;
    cloudNote.id = reused.requestID;
    cloudNote.mode = QStringLiteral("cloud");
    cloudNote.rawText = QStringLiteral("x");
    withCloud.recognizedTranscript = cloudNote;
    EXPECT_EQ(failure(withCloud), QStringLiteral("privacy"));
    // Only the mode differs from the refused note, so the mode is what decides whether a reused
    // text may be used for a device-only draft.
    withCloud.recognizedTranscript->mode = QStringLiteral("offline");
    const auto reusedResult = run(withCloud);
    ASSERT_TRUE(reusedResult);
    EXPECT_TRUE(local.calls.empty());

    // The account policy blocks the cloud path too.
    host.deviceOnlyPolicy = true;
    // With neither engine nor policy this draft would normally go to the cloud. The account's
    // policy alone turns it into a privacy error, before the service or the stylizer is called.
    const Draft cloudDraft = add(std::nullopt, std::nullopt);
    EXPECT_EQ(failure(cloudDraft), QStringLiteral("privacy"));
    EXPECT_EQ(cloud.calls, 0);
    EXPECT_TRUE(stylizer.calls.empty());
}

TEST_F(PipelineTest, ConfidentialDraftWithStyleIsFinishedWithANotice)
{
    // A draft written before styles were refused for confidential dictations.
    local.installed.insert(int(Engine::gigaamCoreML));
    Draft d = add(QStringLiteral("gigaamCoreML"), std::nullopt);
    Draft styled = d;
    styled.outputStyle = QStringLiteral("formal");
    styled.outputStyleRequestID = newLowerUuid();
    styled.macOutputStyleConfigured = true;
    styled.outputLanguage = QStringLiteral("en");
    // Writes the combination straight into the store with a compare-and-set against the state
    // add() returned, so the run meets it as a draft found on disk.
    ASSERT_TRUE(store.compareAndSet(d.requestID, d, styled));
    const auto result = run(store.draft(d.requestID));
    ASSERT_TRUE(result);
    // This is the recognised text with dictionary corrections only: neither the formal style nor
    // the English output was applied. What had to be left out is reported through the notice and
    // not as an error, since an error would leave the draft unresolved.
    EXPECT_EQ(result->text, QStringLiteral("привет Мир"));
    ASSERT_TRUE(result->notice);
    EXPECT_TRUE(store.isResolved(d.requestID)); // never retried for ever
    EXPECT_TRUE(stylizer.calls.empty());
    EXPECT_EQ(cloud.calls, 0);
}

TEST_F(PipelineTest, ManualEngineDamagedModel)
{
    local.installed.insert(int(Engine::gigaamCoreML));
    const Draft d = add(QStringLiteral("gigaamCoreML"), std::nullopt);
    local.result = []() -> QString { throw LocalRecognitionError(LocalRecognitionError::Code::damagedModel); };
    // The caller sees "not ready" and not "damaged", because by then the model has been removed
    // and a new one requested. The draft stays unresolved, so it can be run again once the model
    // is there.
    EXPECT_EQ(failure(d), QString::fromLatin1(LocalRecognitionError::name(LocalRecognitionError::Code::notReady)));
    EXPECT_EQ(local.removed, std::vector<Engine>{Engine::gigaamCoreML});
    EXPECT_EQ(host.assetRequests, 1);
    EXPECT_FALSE(local.calls.at(0).second); // no time limit without the automatic policy
    EXPECT_FALSE(store.isResolved(d.requestID));
}

TEST_F(PipelineTest, StaleTicketsAndOwners)
{
    const Draft d = add(std::nullopt, std::nullopt);
    host.session.close();
    ticket = *host.session.begin(*host.revision, PipelineDictationSession::Phase::processing);
    const PipelineDictationSession::Ticket current = ticket;
    // Keeps the current account revision and changes only the session id, so the mismatch of the
    // id alone has to end the run.
    ticket = PipelineDictationSession::Ticket{QUuid::createUuid(), current.accountRevision};
    // With the recording gone, the kind of error shows the order of the checks: a stale ticket
    // gives "cancelled", and only a current one gets as far as the missing file.
    QFile::remove(store.fileURL(d.requestID, QStringLiteral("wav")));
    EXPECT_EQ(failure(d), QStringLiteral("cancelled")); // before reading the (missing) recording
    ticket = current;
    EXPECT_EQ(failure(d), QStringLiteral("fileNoSuchFile"));

    Draft foreign = add(std::nullopt, std::nullopt);
    // The owner is changed in the passed copy only. A draft whose owner is not the store's is
    // refused as a permission error, whereas a change of the signed-in user, tested next, counts
    // as a cancelled run.
    foreign.ownerID = newLowerUuid();
    EXPECT_EQ(failure(foreign), QStringLiteral("fileReadNoPermission"));
    host.user = newLowerUuid();
    EXPECT_EQ(failure(add(std::nullopt, std::nullopt)), QStringLiteral("cancelled"));
}

TEST_F(PipelineTest, UnknownRecordedModel)
{
    Draft d = add(QStringLiteral("gigaamCoreML"), std::nullopt);
    Draft stale = d;
    // The engine is not installed either, yet the result is "unknownEngine" and not
    // "offline_model_missing": the recorded model name is checked before the engine's
    // availability.
    stale.transcriptionModel = QStringLiteral("other");
    ASSERT_TRUE(store.compareAndSet(d.requestID, d, stale));
    EXPECT_EQ(failure(store.draft(d.requestID)), QStringLiteral("unknownEngine"));
}

TEST_F(PipelineTest, CloudVerdicts)
{
    const Draft empty = add(std::nullopt, std::nullopt);
    // An empty verdict is final, like local silence, and resolves the draft. An uncertain one says
    // nothing definite about the recording, so the draft below is kept for another run.
    cloud.answer = [](const QString &) -> TranscriptEnvelope { throw CloudResultError(CloudResultError::Case::empty); };
    EXPECT_EQ(failure(empty), QStringLiteral("no_speech"));
    EXPECT_TRUE(store.isResolved(empty.requestID));
    const Draft uncertain = add(std::nullopt, std::nullopt);
    cloud.answer = [](const QString &) -> TranscriptEnvelope { throw CloudResultError(CloudResultError::Case::uncertain); };
    EXPECT_EQ(failure(uncertain), QStringLiteral("CloudResultError.uncertain"));
    EXPECT_FALSE(store.isResolved(uncertain.requestID));
    // The fake would still answer "uncertain", so the network error shows that an offline run
    // stops before the service's answer is asked for.
    host.online = false;
    EXPECT_EQ(failure(uncertain), QStringLiteral("network"));
}

TEST_F(PipelineTest, TranscriptGoneAfterSavingResolves)
{
    const Draft d = add(std::nullopt, std::nullopt);
    db.vanish = true;
    // No result and no exception is a regular ending: the note was saved but could not be read
    // back, so there is nothing to deliver and nothing left to retry.
    EXPECT_FALSE(run(d));
    EXPECT_TRUE(store.isResolved(d.requestID));
}

namespace {
/// A store that its account lets go of while a run awaits it (a sign-in reopens the history).
class ReopenedTranscripts : public FakeTranscripts {
public:
    // Called at the start of a save, before the first suspension, so a test can swap the store or
    // destroy the pipeline at the very moment a run depends on them.
    std::function<void()> onRecord;
    QCoro::Task<> recordLocalDictation(SharedTranscriptSnapshot s) override
    {
        if (onRecord)
            onRecord();
        // The pause forces a real suspension, so the caller resumes after the hook has done its
        // work. The object is used again on the next line, so whoever awaits this call must keep
        // it alive until then.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await FakeTranscripts::recordLocalDictation(std::move(s));
    }
};
} // namespace

TEST_F(PipelineTest, ARunFinishesInTheStoreItBeganWithWhenTheAccountReopensItsStore)
{
    auto first = std::make_shared<ReopenedTranscripts>();
    std::weak_ptr<ReopenedTranscripts> watched = first;
    std::shared_ptr<PipelineTranscripts> current = first;
    first->onRecord = [&current] { current = std::make_shared<FakeTranscripts>(); };
    // From here on "current" is the only owner in the test, and the hook overwrites it during the
    // save. The store then lives only if the run holds its own shared pointer.
    first.reset();
    StandardRecordingPipeline::Dependencies d = dependencies();
    // The fixed pointer is cleared so that the pipeline gets its store from the currentTranscripts
    // callback.
    d.transcripts = nullptr;
    d.currentTranscripts = [&current] { return current; };
    StandardRecordingPipeline reopening(d);
    local.installed.insert(int(Engine::parakeet));
    local.result = [] { return QStringLiteral("Проверка связи"); };
    const Draft draft = add(QStringLiteral("parakeet"), std::nullopt);
    const auto result = runTask(reopening.process(draft, store, ticket));
    // A result also shows that saving and reading back used the same store: a read from the newly
    // created one would not find the note and would end without a result.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, QStringLiteral("Проверка связи"));
    EXPECT_TRUE(store.isResolved(draft.requestID));
    // The run held the store it began with to its end, and then let it go.
    EXPECT_TRUE(watched.expired());
}

TEST_F(PipelineTest, ARunWhosePipelineIsGoneEndsAsCancelledWhenItResumes)
{
    // At quit the pipeline goes while a run still awaits the history: the run resumes into
    // nothing of it.
    auto slow = std::make_shared<ReopenedTranscripts>();
    // Held by a unique_ptr so that the hook can destroy the pipeline in the middle of its own run.
    // The callback shares ownership of the store, which the suspended save still needs afterwards.
    auto gone = std::make_unique<StandardRecordingPipeline>([&] {
        StandardRecordingPipeline::Dependencies d = dependencies();
        d.transcripts = nullptr;
        d.currentTranscripts = [slow] { return std::shared_ptr<PipelineTranscripts>(slow); };
        return d;
    }());
    slow->onRecord = [&gone] { gone.reset(); };
    local.installed.insert(int(Engine::parakeet));
    local.result = [] { return QStringLiteral("Проверка связи"); };
    const Draft draft = add(QStringLiteral("parakeet"), std::nullopt);
    QCoro::Task<std::optional<PipelineDictationResult>> task = gone->process(draft, store, ticket);
    // After the save resumes, the run must notice that its pipeline is gone before it touches any
    // member. It ends as cancelled, and the next check confirms that the hook really ran.
    EXPECT_THROW(runTask(std::move(task)), CancelledError);
    EXPECT_FALSE(gone);
    EXPECT_FALSE(store.isResolved(draft.requestID)) << "the draft stays for the next launch";
}

TEST_F(PipelineTest, ADraftIsSettledAtLaunchOnlyWhenItsRecognisedNoteWasSaved)
{
    struct Case {
        const char *name;
        bool recognised;
        bool saved;
        bool settled;
    };
    const Case cases[] = {
        {"ended after saving the note", true, true, true},
        {"ended before saving the note", true, false, false},
        {"ended before the answer", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Draft d = add(std::nullopt, std::nullopt);
        const QString noteID = newLowerUuid();
        if (c.recognised) {
            SharedTranscriptSnapshot note =
                StandardRecordingPipeline::localNote(d, LocalRecognitionEngine::gigaamCoreML, QStringLiteral("Привет"), QStringLiteral("Привет"));
            // The note gets an id of its own and cloud mode, so it is found and filed by the
            // note's id and not by the draft's request id.
            note.id = noteID;
            note.mode = QStringLiteral("cloud");
            // Puts the recognised note into the draft, while db.rows stands for the history. Only
            // when both hold it was the dictation delivered; a note in the draft alone must still
            // go through a run.
            store.storeRecognizedTranscript(d.requestID, note);
            if (c.saved)
                db.rows[noteID] = note;
        }
        EXPECT_EQ(runTask(pipeline().settleDelivered(store.draft(d.requestID), store)), c.settled);
        EXPECT_EQ(store.isResolved(d.requestID), c.settled);
        // The note keeps its audio though the run ended before it was written.
        const QString audio = *RecordingStore::recordingsDirectory(kPipelineOwner) + QLatin1Char('/') + noteID + QStringLiteral(".wav");
        // Settling also files the recording under the note's id, completing a run that stopped
        // between saving the note and writing its audio. An unsettled draft must leave no such
        // file.
        EXPECT_EQ(QFile::exists(audio), c.settled);
    }
}

TEST_F(PipelineTest, ServiceIdThatIsNoUuidWritesNoFile)
{
    const Draft d = add(std::nullopt, std::nullopt);
    cloud.answer = [inner = cloud.answer](const QString &id) {
        TranscriptEnvelope e = inner(id);
        e.transcript.id = QStringLiteral("../x");
        return e;
    };
    const auto result = run(d);
    ASSERT_TRUE(result);
    // The note keeps the id as the service sent it, but the recording is written only under a
    // valid UUID. Joined to the folder, "../x" would name a file one level above it, so both
    // places are checked, and the run still succeeds without audio.
    EXPECT_EQ(result->note.id, QStringLiteral("../x"));
    const QString folder = *RecordingStore::recordingsDirectory(kPipelineOwner);
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files).isEmpty());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/../x.wav")));
}

TEST_F(PipelineTest, KeepAudioOffWritesNoRecording)
{
    host.keepAudio = false;
    const Draft d = add(std::nullopt, std::nullopt);
    ASSERT_TRUE(run(d));
    EXPECT_FALSE(RecordingStore::audioURL(d.requestID));
}

TEST_F(PipelineTest, TranslationThenStyleAndRetryReuse)
{
    Draft d = add(std::nullopt, std::nullopt, QStringLiteral("auto"));
    Draft configured = d;
    configured.outputLanguage = QStringLiteral("de");
    // The language has to be written before the style is configured: compareAndSet expects the
    // stored draft to equal d, which it no longer would afterwards. The draft is then read again
    // to pick up the style's request id.
    ASSERT_TRUE(store.compareAndSet(d.requestID, d, configured));
    store.configureOutputStyle(QStringLiteral("formal"), d.requestID);
    const Draft ready = store.draft(d.requestID);
    const auto result = run(ready);
    ASSERT_TRUE(result);
    // The nested prefixes show the order: the cloud text is translated first, and the style is
    // applied to the translation.
    EXPECT_EQ(result->text, QStringLiteral("styled: translated: Облачный текст."));
    ASSERT_EQ(stylizer.calls.size(), 2u);
    // Translation goes through the stylizer too, as a custom style with a translation prompt. That
    // is why there are two calls and two stylization entries for one configured style.
    EXPECT_EQ(stylizer.calls[0].style, SharedTextStyle::custom);
    EXPECT_EQ(stylizer.calls[0].provider, QStringLiteral("openai"));
    EXPECT_TRUE(stylizer.calls[0].prompt->startsWith(QStringLiteral("Translate the supplied text into German.")));
    // The style call uses the request id stored in the draft and not a new one, so a repeated run
    // sends the same id again.
    EXPECT_EQ(stylizer.calls[1].requestID, *ready.outputStyleRequestID);
    ASSERT_TRUE(result->note.stylizations);
    EXPECT_EQ(result->note.stylizations->size(), 2u);
    EXPECT_EQ(result->note.stylizations->at(0).style, QStringLiteral("translation:de"));
    EXPECT_EQ(std::get<2>(host.published.back()), ready.outputStyleRequestID);
    // The device was asked once (it is unavailable here), the cloud attempt recorded without a source.
    EXPECT_EQ(routing.calls, 1);
    EXPECT_EQ(routing.stages(), (std::vector<QString>{QStringLiteral("local_initial/failed/apple_background_api_unavailable"),
                                                      QStringLiteral("cloud_fallback/completed/-")}));
    ASSERT_EQ(routing.recorded.size(), 2u);
    // The draft's language is "auto", which names no source language. The next test passes "ru"
    // and expects it in the record.
    EXPECT_FALSE(routing.recorded[1].source);
}

TEST_F(PipelineTest, TranslatorRetriesOnlyTheRetryableDeviceFailures)
{
    // Only "apple_translation_failed" and "apple_empty_result" are tried again on the device.
    const struct {
        // Device failures in the order they occur, the last one repeating when the list runs out.
        // The first case has two codes but three device stages, so its recovery fails with
        // "apple_empty_result" again.
        std::vector<QString> codes;
        // A retryable failure gives a second device attempt, then the cloud, and one more device
        // attempt if the cloud fails as well. The last case stops after the cloud because its
        // second device failure is not retryable.
        std::vector<QString> stages;
    } cases[] = {
        {{QStringLiteral("apple_translation_failed"), QStringLiteral("apple_empty_result")},
         {QStringLiteral("local_initial/failed/apple_translation_failed"), QStringLiteral("local_retry/failed/apple_empty_result"),
          QStringLiteral("cloud_fallback/failed/VeskoMac.Error:0"), QStringLiteral("local_recovery/failed/apple_empty_result")}},
        {{QStringLiteral("apple_session_not_ready")},
         {QStringLiteral("local_initial/failed/apple_session_not_ready"), QStringLiteral("cloud_fallback/failed/VeskoMac.Error:0")}},
        {{QStringLiteral("apple_preparation_timeout")},
         {QStringLiteral("local_initial/failed/apple_preparation_timeout"), QStringLiteral("cloud_fallback/failed/VeskoMac.Error:0")}},
        {{QStringLiteral("apple_translation_failed"), QStringLiteral("apple_languages_not_installed")},
         {QStringLiteral("local_initial/failed/apple_translation_failed"),
          QStringLiteral("local_retry/failed/apple_languages_not_installed"), QStringLiteral("cloud_fallback/failed/VeskoMac.Error:0")}},
    };
    // The cloud has to fail in every case, otherwise the route would end there and the recovery
    // stage would not be seen.
    stylizer.answer = [](const FakeStylizer::Call &) -> QString { throw std::runtime_error("cloud down"); };
    for (const auto &c : cases) {
        routing.recorded.clear();
        routing.calls = 0;
        routing.failureCodes = c.codes;
        const QString text = QStringLiteral("привет"), target = QStringLiteral("en"), id = newLowerUuid();
        auto call = pipeline().translate(text, target, id, QStringLiteral("ru"), kPipelineOwner, false, QStringLiteral("https://x"),
                                         QStringLiteral("t"), {});
        bool done = false;
        std::exception_ptr error;
        // The lambda's captures live in the lambda object and not in the coroutine, so it is a
        // named local that outlives the task. The exception is stored so that the loop below can
        // go on driving the clock until the call has ended.
        auto runner = [&]() -> QCoro::Task<> {
            try {
                co_await std::move(call);
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        };
        auto task = runner();
        // Each pause is 0.45 s on the virtual clock.
        for (int i = 0; i < 400 && !done; ++i) {
            // Virtual time moves only when the test advances it, so a pause between attempts would
            // otherwise last for ever. The number of pauses differs by case, hence the loop, and
            // each short spin lets the coroutine reach its next pause or its end.
            clock.advance(std::chrono::milliseconds(450));
            spinUntil([&] { return done; }, std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(spinUntil([&] { return done; })) << c.codes.front().toStdString();
        EXPECT_EQ(routing.stages(), c.stages) << c.codes.front().toStdString();
        ASSERT_TRUE(error);
        // Whichever stage failed last, the caller gets one exception type; the individual causes
        // are found in the recorded stages.
        EXPECT_THROW(std::rethrow_exception(error), pipeline::TranslationRoutingFailure);
        ASSERT_FALSE(routing.recorded.empty());
        EXPECT_EQ(routing.recorded.back().source, QStringLiteral("ru"));
    }
}

TEST_F(PipelineTest, ADictationsTranslationWritesItsTrace)
{
    // The pipeline's default recorder is the account's translation trace.
    StandardRecordingPipeline::Dependencies d;
    // Leaves out recordTranslation, so the default recorder is used, and onDeviceTranslation, so
    // the first stage is recorded as unavailable and the cloud completes the translation.
    d.host = &host;
    d.stylizer = &stylizer;
    d.clock = &clock;
    StandardRecordingPipeline traced(d);
    const QString id = newLowerUuid();
    const auto result = runTask(traced.translate(QStringLiteral("привет"), QStringLiteral("en"), id, QStringLiteral("ru"),
                                                 kPipelineOwner, false, QStringLiteral("https://x"), QStringLiteral("t"), {}));
    EXPECT_EQ(result.evidence.provider, QStringLiteral("cloud"));
    // Stands between the call and the read so that the recorded attempts are in the file by the
    // time it is opened.
    TranslationDiagnostics::drain();
    QFile file(TranslationDiagnostics::traceFile(kPipelineOwner));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto trace = coding::decodeBytes<TranslationDiagnostics::Trace>(file.readAll(), coding::KeyStyle::plain);
    EXPECT_EQ(trace.requestID, id);
    ASSERT_EQ(trace.attempts.size(), 2u);
    EXPECT_EQ(trace.attempts[0].stage, QStringLiteral("local_initial"));
    EXPECT_EQ(trace.attempts[0].errorCode, QStringLiteral("apple_background_api_unavailable"));
    EXPECT_EQ(trace.attempts[1].stage, QStringLiteral("cloud_fallback"));
    EXPECT_EQ(trace.attempts[1].status, QStringLiteral("completed"));
}

TEST(PipelineTimeLimit, FifteenPercentWithinBounds)
{
    Draft d;
    d.recognitionPolicy = QStringLiteral("automatic");
    // 60000 ms gives 9 s, exactly 15 percent. 200000 ms would give 30 s and is cut to 15 s, while
    // 4000 ms would give 0.6 s and is raised to 1.5 s. An unknown duration gets the lower bound
    // and not an unlimited run.
    for (auto [ms, limit] : std::vector<std::pair<std::optional<qint64>, double>>{{4000, 1.5}, {60000, 9}, {200000, 15}, {std::nullopt, 1.5}}) {
        d.durationMs = ms;
        EXPECT_DOUBLE_EQ(*StandardRecordingPipeline::timeLimit(d), limit);
    }
    d.recognitionPolicy.reset();
    EXPECT_FALSE(StandardRecordingPipeline::timeLimit(d));
    // Words are separated by whitespace of any kind and length: the double space adds no empty
    // word, and the line break separates like a space.
    EXPECT_EQ(StandardRecordingPipeline::wordCount(QStringLiteral("раз  два\nтри")), 3);
}
