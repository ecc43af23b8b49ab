// The model's copy of the dictation flow's state: the real flow over fakes, mirrored into a
// model over fakes, as the live dictation joins them; and the hosts the live dictation gives
// the post-dictation panel and the recording pipeline.
#include "apptestsupport.h"
#include "flowtest.h"
#include "live/flowmirror.h"
#include "live/flowviews.h"
#include "live/momenthost.h"

#include <audio/microphoneissue.h>
#include <text/insertion/pasteoperation.h>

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

TEST_F(FlowMirrorTest, AfterARestyleInThePanelTheTrayCopiesTheRestyledTextOnceThePanelCloses)
{
    vesko::app::test::ModelRig rig;
    FakeClipboard *clipboard = nullptr;
    rig.configure = [&](vesko::app::AppModel::Services &s) {
        s.transcriptionCache = &cache;
        clipboard = static_cast<FakeClipboard *>(s.clipboard.get());
    };
    vesko::app::AppModel &model = rig.build();
    vesko::app::live::FlowMirror mirror(*flow);
    mirror.attach(model);
    auto host = std::make_shared<vesko::app::live::AppMomentHost>(model, flow.get());
    host->setDeliveryServices(&cache, nullptr);

    dictateAndReadRecord();
    ASSERT_EQ(model.lastTranscript(), std::optional<QString>(QStringLiteral("текст")));
    const int revision = flow->lastTranscriptRevision();

    // The panel opens for a choice, puts the restyled text into the field and closes.
    flow->setEscapeHandler([] {});
    const QByteArray rich = QByteArrayLiteral("{\\rtf1 Текст!}");
    host->replaceLastTranscript(QStringLiteral("Текст!"), rich, true);
    flow->setEscapeHandler({});
    EXPECT_EQ(flow->lastTranscript(), std::optional<QString>(QStringLiteral("Текст!")));
    EXPECT_GT(flow->lastTranscriptRevision(), revision);

    model.copyLastText();
    ASSERT_NE(clipboard, nullptr);
    ASSERT_EQ(clipboard->items().size(), 1);
    EXPECT_EQ(QString::fromUtf8(clipboard->items()[0].data(PasteOperation::plainTextType())), QStringLiteral("Текст!"));
    EXPECT_EQ(clipboard->items()[0].data(PasteOperation::richTextType()), rich) << "the panel's rich text was lost";
}

TEST(LivePipelineHostTest, AModelThePipelineRemovedIsPreparedAgainWithoutAnyWindow)
{
    vesko::app::test::ModelRig rig;
    vesko::app::AppModel &model = rig.buildSignedIn();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
    ASSERT_TRUE(model.canPrepareRecognitionAssets());
    vesko::app::live::AccountView account(model.auth(), model.transcripts());
    vesko::app::live::LivePipelineHost host(model.auth(), account, rig.settings, QString());
    host.model = &model;
    const QUuid before = model.features().assetPreparationRevision;

    // What the pipeline asks after it removed a damaged model; no main window is shown.
    host.requestAssetPreparation();
    EXPECT_NE(model.features().assetPreparationRevision, before);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig.recognition->installs.size() == 1; }))
        << "no preparation started without the main window";

    // A second request while that one runs leaves its download going.
    host.requestAssetPreparation();
    vesko::test::settle();
    EXPECT_EQ(rig.recognition->installs.size(), 1u);
    EXPECT_FALSE(rig.recognition->installs.front()->ended);
}

} // namespace
} // namespace vesko::flow::test
