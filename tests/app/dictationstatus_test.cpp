// The status the dictation flow publishes, as the model reads it: the real flow over fakes
// under a model over fakes; and the hosts the live dictation gives the post-dictation panel
// and the recording pipeline.
#include "apptestsupport.h"
#include "flowtest.h"
#include "live/flowviews.h"
#include "live/momenthost.h"

#include <audio/microphoneissue.h>
#include <text/insertion/pasteoperation.h>

namespace vesko::flow::test {
namespace {

/// The real flow as the model's RecordingFlow, as the live dictation hands it over.
class SeatedFlow final : public RecordingFlow {
public:
    // The flow is both sender and context object here, so Qt would drop the connection by itself
    // only when the flow dies. The lambda captures this seat, which can die earlier, so the
    // destructor has to disconnect through the stored handle.
    explicit SeatedFlow(DictationFlow &flow) : m_flow(flow)
    {
        m_connection = QObject::connect(&m_flow, &DictationFlow::statusChanged, &m_flow, [this](const DictationStatus &previous) {
            // The follower is looked up at each announcement, so it may be set after construction.
            // A change announced before followStatus is called is dropped and not replayed.
            if (m_changed)
                m_changed(previous);
        });
    }
    ~SeatedFlow() override { QObject::disconnect(m_connection); }
    const DictationStatus &status() const override { return m_flow.status(); }
    // There is room for one follower: a second call replaces the first, and an empty function
    // silences the seat.
    void followStatus(std::function<void(const DictationStatus &)> changed) override { m_changed = std::move(changed); }
    void dismissError() override { m_flow.dismissError(); }
    void setErrorShownInOverlay(std::optional<QString> text) override { m_flow.setErrorShownInOverlay(std::move(text)); }
    void setupRecordingFlow() override { m_flow.setupRecordingFlow(); }
    void startRecording() override { m_flow.startRecording(); }
    QCoro::Task<> processRecording() override { return m_flow.processRecording(); }
    void finishCurrentDictation() override { m_flow.finishCurrentDictation(); }
    void cancelRecording() override { m_flow.stopRecording(true, false); }
    void prepareLocalRecognition() override { m_flow.prepareLocalRecognition(); }
    void scheduleAutomaticRetry() override { m_flow.scheduleAutomaticRetry(); }
    void refreshPendingCloudRetryCount(std::optional<QString> ownerID) override { m_flow.refreshPendingCloudRetryCount(ownerID); }
    std::vector<RetryDraft> pendingRetryDrafts(const QString &ownerID) override { return m_flow.pendingCloudRetryDrafts(ownerID); }
    QCoro::Task<bool> retryDraft(std::optional<QString> requestID, bool automatic) override
    {
        return m_flow.retryDraft(std::move(requestID), automatic);
    }
    QCoro::Task<> retryPendingRecordings() override { return m_flow.retryPendingRecordings(); }
    QCoro::Task<> deletePendingRecordings() override { return m_flow.deletePendingRecordings(); }
    void resetRecordingState() override { m_flow.resetRecordingState(); }
    void clearMicrophoneIssueForDeviceChoice() override
    {
        // Counted before forwarding, so a test can tell that the model's device choice really came
        // through this interface.
        ++deviceChoices;
        m_flow.clearMicrophoneIssueForDeviceChoice();
    }
    int deviceChoices = 0;

private:
    DictationFlow &m_flow;
    QMetaObject::Connection m_connection;
    std::function<void(const DictationStatus &)> m_changed;
};

// Puts an AppModel over the fixture's real flow, with SeatedFlow carrying calls down and status
// changes up. Tests keep the rig as a local variable, so the model and its seat are gone before
// the fixture takes the flow down.
class DictationStatusTest : public FlowTest {
protected:
    /// A model over fakes that reads the real flow's status.
    vesko::app::AppModel &buildModel(vesko::app::test::ModelRig &rig,
                                     std::function<void(vesko::app::AppModel::Services &)> configure = {})
    {
        // The closure copies configure, because the rig still holds the closure after buildModel
        // has returned and its parameter is gone.
        rig.configure = [this, configure](vesko::app::AppModel::Services &s) {
            auto seated = std::make_unique<SeatedFlow>(*flow);
            seat = seated.get();
            s.flow = std::move(seated);
            // Runs last, so the caller sees the services with the seated flow already in place and
            // can still replace any of them.
            if (configure)
                configure(s);
        };
        return rig.build();
    }
    // Not owned: the services hold the seat. Null until buildModel has run, and aimed at the
    // newest seat each time another model is built.
    SeatedFlow *seat = nullptr;

    /// A manual retry of a saved dictation that holds no speech: the flow presents the issue.
    void retryWithoutSpeech()
    {
        addDraft(100, false);
        failNext(std::make_exception_ptr(MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::noSpeech)));
        // The result is true although processing fails with the no-speech issue, so true does not
        // mean that a text came out.
        EXPECT_TRUE(run(flow->retryDraft(std::nullopt, false)));
        vesko::test::settle();
    }
};

TEST_F(DictationStatusTest, AfterADeviceChoiceTheSameIssueReachesTheModelAgainAndAnotherErrorStays)
{
    struct Case {
        const char *name;
        // Doubles as the expected error after the device choice: nullopt means the issue's own
        // text is cleared, a text means it stays.
        std::optional<QString> laterError; // set on the model after the issue, by other code
    };
    for (const Case &c : {Case{"the issue's own error", std::nullopt}, Case{"a later error", QStringLiteral("Сервис недоступен")}}) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh rig and model, while the flow belongs to the fixture and carries
        // its state from the first case into the second.
        vesko::app::test::ModelRig rig;
        vesko::app::AppModel &model = buildModel(rig);

        retryWithoutSpeech();
        ASSERT_TRUE(model.lastMicrophoneIssue());
        // Copied now, because the issue it comes from is cleared by the device choice below.
        const QString description = model.lastMicrophoneIssue()->description;
        EXPECT_EQ(model.lastError(), description);
        if (c.laterError)
            model.setLastError(c.laterError);

        model.selectInputDevice(QStringLiteral("usb-mic"));
        ASSERT_EQ(seat->deviceChoices, 1);
        // Flow and model are asked separately: an issue cleared in the model alone would leave the
        // flow holding a value equal to the next one.
        EXPECT_FALSE(flow->lastMicrophoneIssue());
        EXPECT_FALSE(model.lastMicrophoneIssue());
        EXPECT_EQ(model.lastError(), c.laterError) << "an error of another origin must stay";

        // The same issue once more: the person sees it again.
        model.setLastError(std::nullopt);
        // The model's error was blanked just before, so finding the description again below proves
        // that this second issue brought it.
        retryWithoutSpeech();
        ASSERT_TRUE(model.lastMicrophoneIssue()) << "the issue shown again never reached the model";
        EXPECT_EQ(model.lastError(), description);
    }
}

TEST_F(DictationStatusTest, TheModelReadsTheRunningDictationFromTheFlowsStatus)
{
    vesko::app::test::ModelRig rig;
    vesko::app::AppModel &model = buildModel(rig);
    QList<bool> recording;
    // The value is read inside the signal handler, so the list also shows that the model has
    // already switched by the time it emits.
    QObject::connect(&model, &vesko::app::AppModel::isRecordingChanged, &model, [&] { recording << model.isRecording(); });
    inputs.value.outputStyle = QStringLiteral("formal");

    startDictation();
    EXPECT_TRUE(model.isRecording());
    EXPECT_EQ(model.dictation().style, std::optional<QString>(QStringLiteral("formal")));
    EXPECT_EQ(model.dictation().language, QStringLiteral("ru"));
    EXPECT_FALSE(model.dictation().deviceOnly);
    // The outcome has to be queued before the release, when the recording goes on to processing.
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("текст"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    releaseAndFinish();
    EXPECT_FALSE(model.recordingActivity());
    EXPECT_EQ(model.lastTranscript(), std::optional<QString>(QStringLiteral("текст")));
    // A repeated signal without a real change would give a list such as true, true, false and fail
    // here.
    EXPECT_EQ(recording, (QList<bool>{true, false})) << "each change once";
}

TEST_F(DictationStatusTest, AfterARestyleInThePanelTheTrayCopiesTheRestyledTextOnceThePanelCloses)
{
    vesko::app::test::ModelRig rig;
    FakeClipboard *clipboard = nullptr;
    vesko::app::AppModel &model = buildModel(rig, [&](vesko::app::AppModel::Services &s) {
        // The model and the panel's host below share the fixture's one cache, so what the host
        // stores for the last transcript is there for the model to copy.
        s.transcriptionCache = &cache;
        // The services keep ownership; the pointer is for reading the items later. The cast is
        // unchecked and relies on the rig supplying a FakeClipboard.
        clipboard = static_cast<FakeClipboard *>(s.clipboard.get());
    });
    auto host = std::make_shared<vesko::app::live::AppMomentHost>(model, flow.get());
    host->setDeliveryServices(&cache, nullptr);

    dictateAndReadRecord();
    ASSERT_EQ(model.lastTranscript(), std::optional<QString>(QStringLiteral("текст")));

    // The panel opens for a choice, puts the restyled text into the field and closes.
    flow->setEscapeHandler([] {});
    const QByteArray rich = QByteArrayLiteral("{\\rtf1 Текст!}");
    // Replaced while an escape handler is installed, which is how the panel's being open shows in
    // the flow; the empty handler set next marks its closing.
    host->replaceLastTranscript(QStringLiteral("Текст!"), rich, true);
    flow->setEscapeHandler({});
    EXPECT_EQ(model.lastTranscript(), std::optional<QString>(QStringLiteral("Текст!")));

    model.copyLastText();
    ASSERT_NE(clipboard, nullptr);
    // Both formats must sit in one item, and the count is asserted first because the lines below
    // index into the list.
    ASSERT_EQ(clipboard->items().size(), 1);
    EXPECT_EQ(QString::fromUtf8(clipboard->items()[0].data(PasteOperation::plainTextType())), QStringLiteral("Текст!"));
    EXPECT_EQ(clipboard->items()[0].data(PasteOperation::richTextType()), rich) << "the panel's rich text was lost";
}

TEST_F(DictationStatusTest, EveryChangeOfTheFlowReachesTheFollowersWithTheValueBeforeIt)
{
    // Each act drives the flow through one scenario from idle, without building a model.
    struct Case {
        const char *name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a delivered dictation",
         [this] {
             pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("текст"), lowerUuid(QUuid::createUuid())}, nullptr, false});
             startDictation();
             releaseAndFinish();
         }},
        {"a cancelled dictation",
         [this] {
             startDictation();
             flow->stopRecording(true, false);
             // The cancel is waited out, so its last changes are still observed and the next case
             // starts from an idle flow.
             until([this] { return idle(); });
         }},
        {"the fallback microphone, then a cancel",
         [this] {
             startDictation();
             // The fallback is reported by the id of the current session, so a dictation must
             // already be running.
             flow->handleInputFallback(flow->session().current()->id);
             EXPECT_TRUE(flow->status().captureUsingFallback);
             flow->stopRecording(true, false);
             until([this] { return idle(); });
         }},
        // The issue's presenter sets it without announcing anything itself.
        {"a microphone issue, then a device choice",
         [this] {
             retryWithoutSpeech();
             EXPECT_TRUE(flow->status().microphoneIssue);
             // Called on the flow directly, since no model is built in this test and seat is still
             // null.
             flow->clearMicrophoneIssueForDeviceChoice();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flow is shared by the cases. What the last one left is dismissed and settled before
        // the snapshot, so that it is not counted as a change of this case.
        flow->dismissError();
        vesko::test::settle();
        DictationStatus seen = flow->status();
        int announcements = 0;
        // The handler refers to locals of this iteration while the flow outlives them, so it must
        // be disconnected before the iteration ends.
        const auto connection = QObject::connect(flow.get(), &DictationFlow::statusChanged, flow.get(),
                                                 [&](const DictationStatus &previous) {
                                                     // Compared before seen is overwritten. If the status
                                                     // went from A to B silently and then to C with an
                                                     // announcement, previous would be B while seen is
                                                     // still A.
                                                     EXPECT_EQ(previous, seen) << "a change went unannounced";
                                                     seen = flow->status();
                                                     ++announcements;
                                                 });
        c.act();
        vesko::test::settle();
        QObject::disconnect(connection);
        // Without this, a case that changed nothing would pass both comparisons.
        EXPECT_GT(announcements, 0);
        // Catches a silent change at the very end, which no later announcement would reveal.
        EXPECT_EQ(seen, flow->status()) << "the followers were left with a stale status";
        EXPECT_EQ(flow->isRecording(), flow->status().recording);
        EXPECT_EQ(flow->lastError(), flow->status().lastError);
    }
}

TEST(LivePipelineHostTest, AModelThePipelineRemovedIsPreparedAgainWithoutAnyWindow)
{
    vesko::app::test::ModelRig rig;
    vesko::app::AppModel &model = rig.buildSignedIn();
    // Sign-in completes asynchronously, so both conditions are awaited: a signed-in state and an
    // initial session that is no longer being resolved.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
    ASSERT_TRUE(model.canPrepareRecognitionAssets());
    vesko::app::live::AccountView account(model.auth(), model.transcripts());
    vesko::app::live::LivePipelineHost host(model.auth(), account, rig.settings, QString());
    host.model = &model;
    // The revision is a UUID, so it can be compared for equality but says nothing about order.
    const QUuid before = model.features().assetPreparationRevision;

    // What the pipeline asks after it removed a damaged model; no main window is shown.
    host.requestAssetPreparation();
    EXPECT_NE(model.features().assetPreparationRevision, before);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig.recognition->installs.size() == 1; }))
        << "no preparation started without the main window";

    // A second request while that one runs leaves its download going, and asks nothing new of
    // a shown main window, which would start its run over.
    const QUuid asked = model.features().assetPreparationRevision;
    host.requestAssetPreparation();
    // Gives a wrongly started second installation time to appear before the counts are checked.
    vesko::test::settle();
    EXPECT_EQ(model.features().assetPreparationRevision, asked);
    EXPECT_EQ(rig.recognition->installs.size(), 1u);
    // Shows that the first installation was still running, neither finished nor cancelled, when
    // the second request came.
    EXPECT_FALSE(rig.recognition->installs.front()->ended);
}

} // namespace
} // namespace vesko::flow::test
