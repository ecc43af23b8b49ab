// The flow over the recording pipeline's real draft store and its scripted pipeline.
#include "flowtest.h"

#include "deviceonlypolicy.h"
#include "pipelineadapter.h"
#include "fakerecordingpipeline.h"
#include "veskoapierror.h"

using namespace vesko;
using namespace vesko::flow;
using namespace vesko::flow::test;

namespace {
// Keeps the base fixture's desktop, capture and clock, but replaces the store and the pipeline
// once the flow is built.
class PipelineAdapterTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        opener = &CloudRetryDraftStore::open;
        // The base SetUp() already installed the recovery store with the file store's opener, so
        // it is installed again with the new one. The flow needs no such step, as it reads opener
        // on each call.
        installRecoveryStore(opener);
        flow->services().pipeline = &adapter;
    }
    FakeRecordingPipeline recording;
    // Built from recording, so declared after it. Both are destroyed before the base's members,
    // which is why the flow has to be reset in TearDown() while they still exist.
    PipelineAdapter adapter{recording};
};
} // namespace

TEST_F(PipelineAdapterTest, ADictationGoesThroughTheStoreAndThePipeline)
{
    recording.succeedWith(QStringLiteral("готово."));
    startDictation();
    releaseAndFinish();
    // The new words go in at the caret after "Слово ", and the result's final full stop gives way
    // to a trailing space.
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово готово "));
    ASSERT_EQ(recording.calls.size(), 1u);
    const auto &draft = recording.calls[0].draft;
    EXPECT_EQ(draft.requestID, recording.calls[0].ticket.id.toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(draft.ownerID, owner());
    EXPECT_EQ(draft.recognitionEngine, QStringLiteral("automatic"));
    EXPECT_EQ(draft.recognitionPolicy, QStringLiteral("automatic"));
    EXPECT_EQ(draft.macOutputStyleConfigured, true);
    EXPECT_TRUE(draft.macWritingSnapshot);
    EXPECT_TRUE(drafts().empty());
}

TEST_F(PipelineAdapterTest, AFailureLeavesTheDraftMarkedForTheAutomaticRetry)
{
    recording.failWith(std::make_exception_ptr(TransportError(TransportError::Code::cannotFindHost)));
    startDictation();
    releaseAndFinish();
    const auto saved = drafts();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].macAutomaticRetryPending, true);
    EXPECT_EQ(flow->pendingCloudRetryCount(), 1);
    EXPECT_TRUE(flow->automaticRetryWaiting());

    // The retry hands the stored record on unchanged and the pipeline resolves it.
    flow->resetRecordingState();
    recording.succeedWith(QStringLiteral("потом"));
    EXPECT_TRUE(run(flow->retryDraft(saved[0].requestID, false)));
    // saved was read before the retry, so the draft given to the pipeline is compared with what
    // was stored then, not with anything written since.
    EXPECT_EQ(recording.calls.back().draft, CloudRetryStore::Draft::decodeJSON(saved[0].stored));
    EXPECT_EQ(flow->lastTranscript(), QStringLiteral("потом"));
}

TEST_F(PipelineAdapterTest, PipelineErrorsShowTheirOwnText)
{
    recording.failWith(std::make_exception_ptr(DictationPrivacyError::cloudActionUnavailable()));
    startDictation();
    releaseAndFinish();
    // The expected text comes from the same error factory, so rewording the message does not break
    // this test.
    EXPECT_EQ(flow->lastError(), DictationPrivacyError::cloudActionUnavailable().description());
}
