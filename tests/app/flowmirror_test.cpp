// The model's copy of the dictation flow's microphone issue: the real flow over fakes, mirrored
// into a model over fakes, as the live dictation joins them.
#include "apptestsupport.h"
#include "flowtest.h"
#include "live/flowmirror.h"

#include <audio/microphoneissue.h>

namespace vesko::flow::test {
namespace {

class FlowMirrorTest : public FlowTest {
protected:
    /// A manual retry of a saved dictation that holds no speech: the flow presents the issue.
    void retryWithoutSpeech()
    {
        addDraft(100, false);
        failNext(std::make_exception_ptr(MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::noSpeech)));
        EXPECT_TRUE(run(flow->retryDraft(std::nullopt, false)));
        vesko::test::settle();
    }
};

TEST_F(FlowMirrorTest, AfterADeviceChoiceTheSameIssueReachesTheModelAgainAndAnotherErrorStays)
{
    struct Case {
        const char *name;
        std::optional<QString> laterError; // set on the model after the issue, by other code
    };
    for (const Case &c : {Case{"the issue's own error", std::nullopt}, Case{"a later error", QStringLiteral("Сервис недоступен")}}) {
        SCOPED_TRACE(c.name);
        vesko::app::test::ModelRig rig;
        vesko::app::AppModel &model = rig.build();
        vesko::app::live::FlowMirror mirror(*flow);
        mirror.attach(model);

        retryWithoutSpeech();
        ASSERT_TRUE(model.lastMicrophoneIssue());
        const QString description = model.lastMicrophoneIssue()->description;
        EXPECT_EQ(model.lastError(), description);
        if (c.laterError)
            model.setLastError(c.laterError);

        // What the live dictation does on the model's device choice.
        model.selectInputDevice(QStringLiteral("usb-mic"));
        ASSERT_EQ(rig.flow->deviceChoiceCount, 1);
        mirror.clearMicrophoneIssueForDeviceChoice();
        EXPECT_FALSE(flow->lastMicrophoneIssue());
        EXPECT_EQ(model.lastError(), c.laterError) << "an error of another origin must stay";

        // The same issue once more: the person sees it again.
        model.setLastError(std::nullopt);
        retryWithoutSpeech();
        ASSERT_TRUE(model.lastMicrophoneIssue()) << "the issue shown again never reached the model";
        EXPECT_EQ(model.lastError(), description);
    }
}

} // namespace
} // namespace vesko::flow::test
