// The prompt strip over a scripted host: which card it shows for the host's account, what it
// asks of the host (referrals once per account, the friends, the highlight), and what a change
// of account takes away.

#include <notes/notespromptstrip.h>

#include "coroutinetest.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <support/typedsettings.h>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::notes;

namespace {

class ScriptedPromptHost final : public PromptStripHost {
public:
    std::optional<QString> account = QStringLiteral("anna@example.com");
    std::optional<QString> firstName;
    bool recording = false;
    bool referralsSettled = false;
    // What the referral request answers with: settled or not.
    bool referralsAnswer = true;
    std::optional<QString> saveError;
    int referralRequests = 0;
    int friendsShown = 0;
    std::vector<bool> highlights;
    std::optional<QDateTime> latestDictation;
    QStringList savedNames;

    std::optional<QString> accountID() const override { return account; }
    PromptInputs promptInputs(NotesPromptRules &) const override
    {
        PromptInputs in;
        if (!account)
            return in;
        in.accountID = account;
        in.firstName = firstName;
        in.isRecording = recording;
        in.referralsSettled = referralsSettled;
        in.latestDictation = latestDictation;
        return in;
    }
    bool hasCompletedOnboarding() const override { return true; }
    bool isHistoryReady() const override { return true; }
    bool isBusy() const override { return recording; }
    QCoro::Task<> refreshReferrals() override
    {
        ++referralRequests;
        referralsSettled = referralsAnswer;
        co_return;
    }
    QCoro::Task<std::optional<QString>> saveFirstName(QString name) override
    {
        savedNames << name;
        if (!saveError)
            firstName = name;
        co_return saveError;
    }
    void setHighlightsFeedback(bool on) override { highlights.push_back(on); }
    void showFriends() override { ++friendsShown; }
    QUrl communityURL() const override { return QUrl(QStringLiteral("https://t.me/vesko")); }
    void recordAcquisition(const QString &, const QString &) override {}
};

class PromptStripTest : public test::IsolatedTest {
protected:
    TypedSettings settings;
    VirtualClock clock;
    ScriptedPromptHost host;
};

} // namespace

TEST_F(PromptStripTest, AnAccountWithoutANameGetsTheNameCardWhichTheSavedNameHoldsUntilTheAccountChanges)
{
    NotesPromptStrip strip(host, clock, settings);
    strip.reevaluate();
    EXPECT_EQ(strip.cardName(), QStringLiteral("name"));
    host.recording = true;
    strip.reevaluate();
    EXPECT_EQ(strip.cardName(), QString()) << "no card asks for a name in the middle of a dictation";
    host.recording = false;
    strip.reevaluate();
    ASSERT_EQ(strip.cardName(), QStringLiteral("name"));

    // A failed save keeps the card for another try.
    host.saveError = QStringLiteral("Не удалось сохранить имя");
    onboarding::NamePromptCardModel &name = *strip.nameCard();
    name.setName(QStringLiteral("Анна"));
    name.save();
    ASSERT_TRUE(test::spinUntil([&] { return !name.saving(); }));
    EXPECT_FALSE(name.saved());
    EXPECT_EQ(strip.cardName(), QStringLiteral("name"));

    // Saved, the greeting holds the card although the name is known now.
    host.saveError.reset();
    name.save();
    ASSERT_TRUE(test::spinUntil([&] { return name.saved(); }));
    EXPECT_EQ(host.savedNames, (QStringList{QStringLiteral("Анна"), QStringLiteral("Анна")}));
    strip.reevaluate();
    EXPECT_EQ(strip.cardName(), QStringLiteral("name"));

    // Another account signs in before the greeting closes: its own name is missing, and the
    // card it gets starts empty, without the previous account's greeting.
    host.account = QStringLiteral("boris@example.com");
    host.firstName.reset();
    strip.reevaluate();
    EXPECT_EQ(strip.cardName(), QStringLiteral("name"));
    EXPECT_FALSE(name.saved());
    EXPECT_TRUE(name.name().isEmpty());

    // Named and closed, no card is due; signed out, none either.
    host.firstName = QStringLiteral("Борис");
    strip.closeCard();
    EXPECT_EQ(strip.cardName(), QString());
    host.account.reset();
    strip.reevaluate();
    EXPECT_EQ(strip.card(), PromptCard::none);
}

TEST_F(PromptStripTest, TheReferralStateIsAskedForOncePerAccountAndAgainWhileItIsNotSettled)
{
    host.firstName = QStringLiteral("Анна");
    NotesPromptStrip strip(host, clock, settings);
    host.referralsAnswer = false; // no token yet: the answer settles nothing
    strip.reevaluate();
    ASSERT_TRUE(test::spinUntil([&] { return host.referralRequests == 1; }));
    host.referralsAnswer = true;
    strip.reevaluate();
    ASSERT_TRUE(test::spinUntil([&] { return host.referralRequests == 2; })) << "an unsettled state is asked for again";
    strip.reevaluate();
    strip.reevaluate();
    EXPECT_EQ(host.referralRequests, 2) << "settled, the strip asks no more";

    host.account = QStringLiteral("boris@example.com");
    host.referralsSettled = false;
    strip.reevaluate();
    EXPECT_TRUE(test::spinUntil([&] { return host.referralRequests == 3; })) << "another account's state is its own";
}

TEST_F(PromptStripTest, TheFriendsOpenOnlyFromTheInviteCardAndTheStripLeavingStopsTheHighlight)
{
    host.firstName = QStringLiteral("Анна");
    host.referralsSettled = true;
    NotesPromptStrip strip(host, clock, settings);
    strip.reevaluate();
    ASSERT_EQ(strip.card(), PromptCard::none);
    strip.openFriends();
    EXPECT_EQ(host.friendsShown, 0) << "no invite card shown: nothing happens";
    ASSERT_FALSE(host.highlights.empty());
    EXPECT_FALSE(host.highlights.back()) << "the feedback control draws attention only under the welcome card";

    QUrl opened;
    strip.openURL = [&](const QUrl &url) { opened = url; };
    strip.openCommunity();
    EXPECT_EQ(opened, host.communityURL());

    host.highlights.clear();
    strip.hidden();
    EXPECT_EQ(host.highlights, std::vector<bool>{false});
}

// The application has the strip decide at every change of its model, while the notes are on
// screen or not: the sidebar's feedback control draws attention only while the welcome card is
// on screen, never after the notes were left.
TEST_F(PromptStripTest, TheWelcomeCardLightsTheFeedbackControlOnlyWhileTheStripIsOnScreen)
{
    host.firstName = QStringLiteral("Анна");
    host.referralsSettled = true;
    host.latestDictation = clock.wallNow().addSecs(-60);
    NotesPromptStrip strip(host, clock, settings);
    strip.reevaluate(); // the welcome's baseline: the latest dictation so far
    host.latestDictation = clock.wallNow();
    strip.shown();
    ASSERT_EQ(strip.card(), PromptCard::welcome);
    ASSERT_FALSE(host.highlights.empty());
    EXPECT_TRUE(host.highlights.back()) << "the welcome card on screen lights the feedback control";

    strip.hidden();
    strip.reevaluate(); // the model changed while another page shows
    ASSERT_EQ(strip.card(), PromptCard::welcome);
    EXPECT_FALSE(host.highlights.back()) << "the feedback control lit up again with the notes off screen";

    strip.shown();
    EXPECT_TRUE(host.highlights.back()) << "back on screen, the welcome card lights it again";
}

TEST_F(PromptStripTest, MidnightDecidesAgain)
{
    host.firstName = QStringLiteral("Анна");
    host.referralsSettled = true;
    NotesPromptStrip strip(host, clock, settings);
    strip.reevaluate();
    ASSERT_EQ(strip.card(), PromptCard::none);
    host.firstName.reset(); // changed without a word to the strip
    clock.advance(std::chrono::hours(17));
    EXPECT_EQ(strip.cardName(), QStringLiteral("name")) << "the midnight timer read the host again";
}
