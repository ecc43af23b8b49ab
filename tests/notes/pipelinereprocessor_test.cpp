// The words a failed recognition of a saved note shows: the recogniser's and the route's own
// texts come first, anything else gets the note page's.
#include "pipelinenotereprocessor.h"

#include "notetextjobs.h"

#include <dictation/pipeline/recognitionroute.h>
#include <recognition/localrecognitionengine.h>

#include "cancellation.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vesko;
using namespace vesko::notes;

// Each row pairs a stored exception with the text expected for it. The last two rows take their
// expectation from noteErrorDescription, so they check that errorText hands over to it, not what
// the words are.
TEST(PipelineNoteReprocessorText, EachFailureGetsItsOwnWords)
{
    // One object supplies both the thrown copy and the expected description, so the two sides of
    // the comparison cannot come from different reasons.
    const OfflineRecognitionError offline(RecognitionRouteReason::modelNotReady());
    const struct {
        const char *name;
        std::exception_ptr failure;
        QString shown;
    } cases[] = {
        {"the local engine", std::make_exception_ptr(LocalRecognitionError(LocalRecognitionError::Code::busy)),
         LocalRecognitionError::message(LocalRecognitionError::Code::busy)},
        {"the recogniser", std::make_exception_ptr(TranscriberError(TranscriberError::Code::audioTooShort)),
         TranscriberError(TranscriberError::Code::audioTooShort).message()},
        {"the route", std::make_exception_ptr(offline), offline.errorDescription()},
        {"a cancelled run", std::make_exception_ptr(CancelledError()), noteErrorDescription(std::make_exception_ptr(CancelledError()))},
        {"anything else", std::make_exception_ptr(std::runtime_error("disk")),
         noteErrorDescription(std::make_exception_ptr(std::runtime_error("disk")))},
    };
    // The second check is needed because two empty strings would compare equal: a failure without
    // words would otherwise pass the first. The name tells which row failed.
    for (const auto &c : cases) {
        EXPECT_EQ(PipelineNoteReprocessor::errorText(c.failure), c.shown) << c.name;
        EXPECT_FALSE(c.shown.isEmpty()) << c.name;
    }
}
