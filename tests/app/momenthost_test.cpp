// The post-dictation moment over the application model: the owner's real dictation tips reach
// it through the app's host, so after sign-in the third dictation of 20 words brings the
// styles tip, and the tip memory is the owner's.
#include "apptestsupport.h"
#include "testmoment.h"

#include "live/momenthost.h"

#include "cancellation.h"
#include "coroutinetest.h"

#include <support/shownerror.h>
#include <text/processing/cloudstylization.h>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;

namespace {

// Runs the post-dictation moment against a host built over the real application model, with fake
// services and no windows. In the fixture tests, deliver() presents notes to the moment, which
// takes its tips from the host, and the host hands out those of the model's current owner. An
// owner must therefore be signed in before deliveries count. The text job test leaves the moment
// out: it calls the host's tasks directly and follows one note through the stylizer, the store and
// the model's selection.
class MomentHostTest : public ::testing::Test {
protected:
    MomentHostTest()
        : windowing(std::make_shared<overlay::WindowlessOverlayWindowing>())
        , moment(*rig.clock, windowing, overlay::momentPanelsFor(windowing))
    {
    }

    /// A delivered dictation of `words` words, inserted into the field.
    void deliver(const std::shared_ptr<live::AppMomentHost> &host, int words, bool deviceOnly = false)
    {
        // One word repeated and joined with single spaces, so the text has exactly the number of
        // words asked for.
        QStringList pieces;
        for (int i = 0; i < words; ++i)
            pieces << QStringLiteral("слово");
        overlay::MomentNote note;
        // A new id each time, so that every delivery is a dictation of its own.
        note.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        note.language = QStringLiteral("ru");
        note.rawText = note.cleanText = pieces.join(QLatin1Char(' '));
        note.deviceOnly = deviceOnly;
        moment.present(host, note, note.cleanText, nullptr, true, true, std::nullopt, false, std::nullopt);
    }

    // The order of these members matters: the moment is built from the rig's clock and from the
    // windowing, so it comes last and is destroyed first.
    app::test::ModelRig rig;
    std::shared_ptr<overlay::WindowlessOverlayWindowing> windowing;
    overlay::DictationMoment moment;
};

TEST_F(MomentHostTest, AfterSignInTheThirdDictationOfTwentyWordsBringsTheStylesTip)
{
    auto &model = rig.buildSignedIn();
    // Tips are counted for an owner, and the id is dereferenced below to build the key.
    ASSERT_TRUE(model.features().ownerID());
    auto host = std::make_shared<live::AppMomentHost>(model);
    // The same object, not a copy: what the moment counts or declines lands in the model's own
    // tips.
    EXPECT_EQ(host->tips(), &model.features().dictationTips);

    deliver(host, 20);
    EXPECT_FALSE(moment.tip());
    deliver(host, 20);
    EXPECT_FALSE(moment.tip());
    deliver(host, 20);
    ASSERT_EQ(moment.tip(), overlay::MomentTip::Styles);
    EXPECT_EQ(moment.panelSize(), QSizeF(446, 260)); // the tip card

    // "Нет, спасибо" is remembered for the owner, under the owner's key.
    moment.declineTip(false);
    // For an owner "abc" the key would be "VeskoMac.abc.dictationTips.v1", so another account on
    // this computer has its own memory.
    const QString key = QStringLiteral("VeskoMac.") + *model.features().ownerID() + QStringLiteral(".dictationTips.v1");
    EXPECT_TRUE(rig.settings.contains(key)) << key.toStdString();
    // A fourth dictation of the same length must not bring the declined tip back; another tip may
    // show.
    deliver(host, 20);
    EXPECT_NE(moment.tip(), overlay::MomentTip::Styles);
}

TEST_F(MomentHostTest, PrivateNotesAndSignedOutDictationsBringNoTip)
{
    auto &model = rig.buildSignedIn();
    auto host = std::make_shared<live::AppMomentHost>(model);
    // Four deliveries, one more than ordinary notes need for the styles tip.
    for (int i = 0; i < 4; ++i)
        deliver(host, 20, /*deviceOnly=*/true);
    EXPECT_FALSE(moment.tip()) << "a private note never offers the service's styles";

    // Takes the owner away while the host stays. The notes below are ordinary ones, so the missing
    // owner is all that holds the tip back.
    model.accountOwner().publish(account::OwnerChange::Kind::switched, std::nullopt, false);
    for (int i = 0; i < 4; ++i)
        deliver(host, 20);
    EXPECT_FALSE(moment.tip()) << "without an owner the tips keep no count";
}

TEST(AppMomentHostTextJobs, RestylingFromThePanelStoresAVersionOfTheNote)
{
    app::test::ModelRig rig;
    rig.storeSignedInUser(app::test::ModelRig::user(), QStringLiteral("t1"));
    FakeTextJobStore *store = nullptr;
    FakeTextStylizer *stylizer = nullptr;
    // Assigning a hook replaces the one the rig came with, so that one is kept and called first.
    // The pointers are then taken from the services as it leaves them.
    auto previous = rig.configure;
    rig.configure = [&](AppModel::Services &s) {
        previous(s);
        store = static_cast<FakeTextJobStore *>(s.textJobs.get());
        stylizer = static_cast<FakeTextStylizer *>(s.stylizer.get());
    };
    auto &model = rig.build();
    // The restored session settles only after the build, so wait until the user is signed in and
    // nothing is still being resolved.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
    overlay::MomentNote note;
    note.id = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    note.language = QStringLiteral("ru");
    note.rawText = QStringLiteral("привет мир");
    note.cleanText = QStringLiteral("Привет, мир");
    // The store has to know the note under this id before a version of it is asked for.
    store->notes[note.id] = notes::StoredNote{QStringLiteral("active"), false, {}};
    live::AppMomentHost host(model);
    RecordedNoteSelection shown;
    model.setNoteSelection(&shown);

    CancellationSource source;
    // One id ties the steps together: what the task returns is also the selected version, the id
    // sent to the stylizer and the id of the row inserted.
    const QString version = vesko::test::runTask(
        host.transform(note, QStringLiteral("clean"), std::nullopt, note.cleanText, std::nullopt, source.token()));
    EXPECT_FALSE(version.isEmpty());
    EXPECT_EQ(shown.note, note.id);
    EXPECT_EQ(shown.version, version);
    ASSERT_EQ(stylizer->requests.size(), 1u);
    EXPECT_EQ(stylizer->requests[0], (QStringList{version, note.cleanText, QStringLiteral("clean"), QString()}));
    ASSERT_EQ(store->inserted.size(), 1u);
    // Only the first three fields are compared; the rest of the row is left open.
    EXPECT_EQ(store->inserted[0].mid(0, 3), (QStringList{version, note.id, QStringLiteral("clean")}));

    // A request cancelled before it starts asks the service nothing.
    source.cancel();
    EXPECT_THROW(vesko::test::runTask(host.transform(note, QStringLiteral("formal"), std::nullopt, note.cleanText,
                                                     std::nullopt, source.token())),
                 CancelledError);
    // Still the one request from the first restyle.
    EXPECT_EQ(stylizer->requests.size(), 1u);
    // Without the account's transcript database the stored note cannot be read: a failure, not nothing.
    EXPECT_THROW(vesko::test::runTask(host.readTranscript(note.id)), std::exception);

    // A restyle the service refuses reaches the panel in words, not as "cloud_http_503".
    CancellationSource fresh;
    // The stylizer fails with this on the next request. That call takes its token from the new
    // source, since the first one stays cancelled and would end it before the service was asked.
    stylizer->failWith = std::make_exception_ptr(StylizationError::invalidResponse(503));
    try {
        vesko::test::runTask(host.transform(note, QStringLiteral("brief"), std::nullopt, note.cleanText, std::nullopt, fresh.token()));
        // A task that returned normally would skip the handler, and the test would pass without
        // having checked the text.
        ADD_FAILURE() << "the refused restyle went through";
    } catch (const ShownError &shown) {
        EXPECT_EQ(shown.text(), QStringLiteral("Сервис стилизации временно недоступен. Попробуй ещё раз."));
    }
}

} // namespace
