// The account owner's announcement: its five stages in order, the signed-in flag between
// them, and the stored owner as it is restored.

#include <account/accountowner.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

using namespace vesko::account;

namespace {

// Follows an AccountOwner through publish() and checks when its id and its signed-in flag change
// relative to the five stages. The first two tests subscribe before publishing, one through the
// signals and one through follow(), then compare what was recorded with an ordered list. Nothing
// runs an event loop in between, so the followers have to be called before publish() returns. The
// last test checks the state straight after restore().
const QString kOwnerAccount = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

/// What a follower sees: each stage with the owner and the flag at that moment.
struct StageRecorder {
    // Both lambdas capture this while the owner is their context, so the recorder has to stay
    // alive and in place during every publish.
    explicit StageRecorder(AccountOwner &owner)
    {
        QObject::connect(&owner, &AccountOwner::changed, &owner, [this, &owner](const OwnerChange &, OwnerStage stage) {
            // The stage's integer value is the index here, so the enumerators must count from 0 in
            // this order.
            static const char *const names[] = {"leaving", "clearing", "arriving", "arrived", "settled"};
            seen.append(QStringLiteral("%1 %2 %3")
                            .arg(QString::fromLatin1(names[int(stage)]), owner.ownerID().value_or(QStringLiteral("none")),
                                 owner.isSignedIn() ? QStringLiteral("in") : QStringLiteral("out")));
        });
        // A bare entry without stage or owner: its place among the stage entries shows when the
        // flag moved.
        QObject::connect(&owner, &AccountOwner::signedInChanged, &owner, [this] { seen.append(QStringLiteral("flag")); });
    }
    QStringList seen;
};

TEST(AccountOwnerTest, TheStoresMoveBeforeTheFlagRisesAndAfterItFalls)
{
    struct Case {
        const char *name;
        bool signedInBefore;
        OwnerChange::Kind kind;
        std::optional<QString> owner;
        bool signedIn;
        QStringList seen;
    };
    const QString lower = kOwnerAccount;
    // The id appears between clearing and arriving. The flag falls in that same gap but rises only
    // between arrived and settled. A renewal from true to true adds no flag entry.
    const std::vector<Case> cases = {
        {"sign-in", false, OwnerChange::Kind::signedIn, kOwnerAccount.toUpper(), true,
         {QStringLiteral("leaving none out"), QStringLiteral("clearing none out"), QStringLiteral("arriving %1 out").arg(lower),
          QStringLiteral("arrived %1 out").arg(lower), QStringLiteral("flag"), QStringLiteral("settled %1 in").arg(lower)}},
        {"switch", true, OwnerChange::Kind::switched, kOwnerAccount, false,
         {QStringLiteral("leaving none in"), QStringLiteral("clearing none in"), QStringLiteral("flag"),
          QStringLiteral("arriving %1 out").arg(lower),
          QStringLiteral("arrived %1 out").arg(lower), QStringLiteral("settled %1 out").arg(lower)}},
        {"renewal", true, OwnerChange::Kind::renewed, std::nullopt, true,
         {QStringLiteral("leaving none in"), QStringLiteral("clearing none in"), QStringLiteral("arriving none in"),
          QStringLiteral("arrived none in"),
          QStringLiteral("settled none in")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountOwner owner;
        owner.restore(std::nullopt, c.signedInBefore);
        // Attached after restore(), so a signal sent while restoring would not land in the
        // expected list.
        StageRecorder recorder(owner);
        owner.publish(c.kind, c.owner, c.signedIn);
        EXPECT_EQ(recorder.seen, c.seen);
        EXPECT_EQ(owner.isSignedIn(), c.signedIn);
    }
}

TEST(AccountOwnerTest, AFollowerRunsAtItsOwnStageWhileItsContextLives)
{
    AccountOwner owner;
    QStringList seen;
    auto context = std::make_unique<QObject>();
    // Subscribed as 4, 0, 3, 1, 2, so an outcome of 0 to 4 cannot come from the subscription
    // order.
    for (const OwnerStage stage :
         {OwnerStage::settled, OwnerStage::leaving, OwnerStage::arrived, OwnerStage::clearing, OwnerStage::arriving})
        owner.follow(stage, context.get(), [&seen, &owner, stage](const OwnerChange &c) {
            seen.append(QStringLiteral("%1 %2").arg(int(stage)).arg(owner.ownerID().value_or(QStringLiteral("none"))));
            EXPECT_EQ(c.owner, kOwnerAccount);
        });
    owner.publish(OwnerChange::Kind::switched, kOwnerAccount, false);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("0 none"), QStringLiteral("1 none"), QStringLiteral("2 %1").arg(kOwnerAccount),
                                 QStringLiteral("3 %1").arg(kOwnerAccount), QStringLiteral("4 %1").arg(kOwnerAccount)}))
        << "each follower once, at its stage, whatever order they subscribed in";

    context.reset();
    seen.clear();
    owner.publish(OwnerChange::Kind::switched, kOwnerAccount, false);
    EXPECT_TRUE(seen.isEmpty()) << "a follower outlived its context";
}

TEST(AccountOwnerTest, TheStoredOwnerIsRestoredLowerCase)
{
    AccountOwner owner;
    owner.restore(kOwnerAccount.toUpper(), true);
    EXPECT_EQ(owner.ownerID(), kOwnerAccount);
    EXPECT_TRUE(owner.isSignedIn());
}

} // namespace
