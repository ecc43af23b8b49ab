// The account owner's announcement: its three stages in order, the signed-in flag between
// them, and the stored owner as it is restored.

#include <account/accountowner.h>

#include <gtest/gtest.h>

#include <QStringList>

using namespace vesko::account;

namespace {

const QString kOwnerAccount = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

/// What a follower sees: each stage with the owner and the flag at that moment.
struct StageRecorder {
    explicit StageRecorder(AccountOwner &owner)
    {
        QObject::connect(&owner, &AccountOwner::changed, &owner, [this, &owner](const OwnerChange &, OwnerStage stage) {
            static const char *const names[] = {"leaving", "arriving", "settled"};
            seen.append(QStringLiteral("%1 %2 %3")
                            .arg(QString::fromLatin1(names[int(stage)]), owner.ownerID().value_or(QStringLiteral("none")),
                                 owner.isSignedIn() ? QStringLiteral("in") : QStringLiteral("out")));
        });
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
    const std::vector<Case> cases = {
        {"sign-in", false, OwnerChange::Kind::signedIn, kOwnerAccount.toUpper(), true,
         {QStringLiteral("leaving none out"), QStringLiteral("arriving %1 out").arg(lower), QStringLiteral("flag"),
          QStringLiteral("settled %1 in").arg(lower)}},
        {"switch", true, OwnerChange::Kind::switched, kOwnerAccount, false,
         {QStringLiteral("leaving none in"), QStringLiteral("flag"), QStringLiteral("arriving %1 out").arg(lower),
          QStringLiteral("settled %1 out").arg(lower)}},
        {"renewal", true, OwnerChange::Kind::renewed, std::nullopt, true,
         {QStringLiteral("leaving none in"), QStringLiteral("arriving none in"), QStringLiteral("settled none in")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountOwner owner;
        owner.restore(std::nullopt, c.signedInBefore);
        StageRecorder recorder(owner);
        owner.publish(c.kind, c.owner, c.signedIn);
        EXPECT_EQ(recorder.seen, c.seen);
        EXPECT_EQ(owner.isSignedIn(), c.signedIn);
    }
}

TEST(AccountOwnerTest, TheStoredOwnerIsRestoredLowerCase)
{
    AccountOwner owner;
    owner.restore(kOwnerAccount.toUpper(), true);
    EXPECT_EQ(owner.ownerID(), kOwnerAccount);
    EXPECT_TRUE(owner.isSignedIn());
}

} // namespace
