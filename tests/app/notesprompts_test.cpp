// The strip of prompt cards above the notes over the application model: the signed-in
// account's inputs, the name card's slot while no first name is known, nothing while
// dictating or signed out, and a closed card staying closed.
#include "apptestsupport.h"

#include <service/servicecontext.h>
#include "window/notesprompts.h"

#include <account/profilemanager.h>
#include <engagement/promptmemory.h>
#include <coroutinetest.h>
#include <fakehttpserver.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vesko;
using namespace vesko::app;
using vesko::app::test::fakeFlow;

namespace {

using vesko::app::test::fakeFlow;

QCoro::Task<ReferralSnapshot> snapshotReply(ReferralSnapshot snapshot)
{
    co_return snapshot;
}

QCoro::Task<ReferralSnapshot> failedReply()
{
    throw std::runtime_error("offline");
    co_return ReferralSnapshot{};
}

TEST(NotesPromptStripTest, TheModelsAccountDecidesTheCardAndAClosedCardStaysClosed)
{
    app::test::ModelRig rig;
    auto &model = rig.buildSignedIn(); // the stored account has no first name
    AppNotesPrompts prompts(model);
    notes::NotesPromptStrip &strip = prompts.strip();
    const auto in = strip.inputs();
    ASSERT_TRUE(in.accountID);
    EXPECT_EQ(in.accountID, model.features().ownerID());
    EXPECT_FALSE(in.firstName);
    EXPECT_EQ(strip.cardName(), QStringLiteral("name"));

    fakeFlow(model).setRecording(true);
    strip.reevaluate();
    EXPECT_EQ(strip.cardName(), QString()) << "no card asks for a name in the middle of a dictation";
    fakeFlow(model).setRecording(false);
    strip.reevaluate();
    EXPECT_EQ(strip.cardName(), QStringLiteral("name"));
}

TEST(NotesPromptStripTest, InputsReadTheSearchTheDictationAndThisAccountsReferrals)
{
    app::test::ModelRig rig;
    auto &model = rig.buildSignedIn();
    AppNotesPrompts prompts(model);
    notes::NotesPromptStrip &strip = prompts.strip();
    model.setSearchQuery(QStringLiteral("  "));
    fakeFlow(model).setTranscribing(true);
    auto in = strip.inputs();
    EXPECT_EQ(in.searchQuery, QStringLiteral("  ")); // spaces count as a search
    EXPECT_FALSE(in.isRecording) << "processing a dictation hides no card";
    EXPECT_TRUE(in.referralsSettled) << "the strip asked for them itself, and a failed answer settles them too";

    // Referrals of another account do not count; this account's do, whatever the case of its id.
    ReferralsStore &referrals = model.features().referralStore;
    ReferralSnapshot snapshot;
    snapshot.usedInvites = 3;
    snapshot.inviteLimit = 10;
    snapshot.canInvite = true;
    const auto answer = [snapshot] { return snapshotReply(snapshot); };
    vesko::test::runTask(referrals.refresh(QStringLiteral("someone-else"), QStringLiteral("https://api.example"), true, answer));
    ASSERT_TRUE(referrals.snapshot());
    in = strip.inputs();
    EXPECT_FALSE(in.referralsSettled);
    EXPECT_FALSE(in.hasReferrals);
    vesko::test::runTask(referrals.refresh(model.features().ownerID()->toUpper(), QStringLiteral("https://api.example"), true, answer));
    in = strip.inputs();
    EXPECT_TRUE(in.referralsSettled);
    EXPECT_TRUE(in.hasReferrals);
    EXPECT_EQ(std::tuple(in.usedInvites, in.inviteLimit, in.canInvite), std::tuple(qint64(3), qint64(10), true));
    // A failed load settles them too, so the welcome card is not held back for ever (another
    // service address, so no cached copy stands in).
    vesko::test::runTask(referrals.refresh(model.features().ownerID(), QStringLiteral("https://other.example"), true, [] { return failedReply(); }));
    EXPECT_FALSE(referrals.snapshot());
    EXPECT_TRUE(strip.inputs().referralsSettled);
}

TEST(NotesPromptStripTest, TheInviteAnswerOpensTheFriendsOnlyForTheInviteCard)
{
    app::test::ModelRig rig;
    auto &model = rig.buildSignedIn();
    AppNotesPrompts prompts(model);
    notes::NotesPromptStrip &strip = prompts.strip();
    ASSERT_EQ(strip.cardName(), QStringLiteral("name"));
    const auto tab = model.selectedTab();
    strip.openFriends(); // no invite card shown: nothing happens
    EXPECT_EQ(model.selectedTab(), tab);
    EXPECT_NE(model.features().settingsSection(), QStringLiteral("Друзья и бонусы"));

    QUrl opened;
    strip.openURL = [&](const QUrl &url) { opened = url; };
    strip.openCommunity();
    EXPECT_EQ(opened.scheme(), QStringLiteral("https"));
    model.features().setHighlightsFeedback(true);
    strip.hidden();
    EXPECT_FALSE(model.features().highlightsFeedback());
}

TEST(NotesPromptStripTest, TheWelcomeCardComesWithTheHistoryThatArrivesAfterTheStrip)
{
    app::test::ModelRig rig;
    rig.configure = [&](AppModel::Services &s) {
        rig.holdHostedSession(s);
        static_cast<FakeAPIClient *>(s.api.get())->currentUser = app::test::ModelRig::user();
    };
    // The welcome moment was yesterday.
    engagement::VeskoPromptPolicy::State prompts;
    prompts.welcomeBaseline = QDateTime::currentDateTimeUtc().addDays(-1);
    engagement::VeskoPromptPolicy::save(prompts, app::test::ModelRig::user().id, rig.settings);
    auto &model = rig.buildSignedIn();
    AppNotesPrompts appPrompts(model);
    notes::NotesPromptStrip &strip = appPrompts.strip();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return strip.inputs().firstName && strip.inputs().referralsSettled; }));
    EXPECT_EQ(strip.cardName(), QString()) << "nothing dictated since";

    // Today's dictation arrives with the history, which changes nothing else of the model.
    SharedTranscriptSnapshot note;
    note.id = QStringLiteral("0d9c8b7a-6f5e-4d3c-2b1a-0f9e8d7c6b5a");
    note.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    note.cleanText = QStringLiteral("Первая диктовка после знакомства.");
    rig.transcripts->loadedHistory = true;
    rig.transcripts->history = {note};
    rig.transcripts->setHistoryRevision(QUuid::createUuid());
    EXPECT_TRUE(vesko::test::spinUntil([&] { return strip.cardName() == QLatin1String("welcome"); }))
        << "card " << strip.cardName().toStdString();
}

TEST(NotesPromptStripTest, SignedOutThereIsNoCard)
{
    app::test::ModelRig rig;
    auto &model = rig.build();
    AppNotesPrompts prompts(model);
    notes::NotesPromptStrip &strip = prompts.strip();
    EXPECT_FALSE(strip.inputs().accountID);
    EXPECT_EQ(strip.card(), notes::PromptCard::none);
    strip.closeCard(); // nothing to close
    EXPECT_EQ(strip.card(), notes::PromptCard::none);
}

} // namespace

TEST(NotesPromptStripTest, TheSurveyAndTheNameCardAnswerThroughTheStrip)
{
    app::test::ModelRig rig;
    auto &model = rig.buildSignedIn();
    AppNotesPrompts prompts(model);
    notes::NotesPromptStrip &strip = prompts.strip();
    ASSERT_EQ(strip.cardName(), QStringLiteral("name"));

    // Without the profile manager the name card says it could not save and stays.
    onboarding::NamePromptCardModel &name = *strip.nameCard();
    name.setName(QStringLiteral("Анна"));
    name.save();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !name.saving(); }));
    EXPECT_FALSE(name.errorText().isEmpty());
    EXPECT_FALSE(name.saved());
    EXPECT_EQ(strip.cardName(), QStringLiteral("name"));

    // The survey's close after its thanks is recorded, even with another card on screen.
    ASSERT_FALSE(strip.cards().state().acquisitionClosed);
    strip.acquisitionCard()->choose(4);
    ASSERT_TRUE(strip.acquisitionCard()->thanked());
    ASSERT_TRUE(vesko::test::spinUntil([&] { return strip.cards().state().acquisitionClosed; }, std::chrono::seconds(10)));
    EXPECT_EQ(strip.cardName(), QStringLiteral("name"));
}

TEST(NotesPromptStripTest, ANameSavedByOneAccountIsNotGreetedForTheNextAccount)
{
    vesko::test::FakeHttpServer service;
    service.enqueue("PATCH", QStringLiteral("/v1/auth/me"),
                    vesko::test::FakeResponse::json(200, QByteArray(R"({"user":{"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301",)"
                                                                    R"("email":"anna@example.com","locale":"ru","first_name":"Анна"}})")));
    app::test::ModelRig rig;
    rig.baseURL = service.baseUrl().toString();
    rig.configure = [&](AppModel::Services &s) {
        rig.holdHostedSession(s);
        s.profile = std::make_unique<account::ProfileManager>(s.serviceContext->client(), rig.settings);
    };
    auto &model = rig.buildSignedIn();
    AppNotesPrompts prompts(model);
    notes::NotesPromptStrip &strip = prompts.strip();
    ASSERT_EQ(strip.cardName(), QStringLiteral("name"));
    onboarding::NamePromptCardModel &name = *strip.nameCard();
    name.setName(QStringLiteral("Анна"));
    name.save();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return name.saved(); })) << name.errorText().toStdString();
    // The greeting holds the card although the name is known now.
    EXPECT_EQ(strip.cardName(), QStringLiteral("name"));

    // Another account without a first name signs in before the greeting closes.
    const QString other = QStringLiteral("9b2e5f10-3c4d-4e5f-8a6b-7c8d9e0f1a2b");
    rig.api->currentUser = SessionUser{other, QStringLiteral("boris@example.com"), QString(), QString()};
    rig.hostedAuth->send(AuthEvent::signedIn, makeHostedSession(QStringLiteral("token-2"), other));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && model.features().ownerID() == other; }));
    strip.reevaluate();
    EXPECT_EQ(strip.cardName(), QStringLiteral("name")) << "the new account has no first name either";
    EXPECT_FALSE(name.saved()) << "the new account sees the previous name's greeting";
    EXPECT_TRUE(name.greeting().isEmpty());
    EXPECT_TRUE(name.name().isEmpty());
}
