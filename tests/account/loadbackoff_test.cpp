// The wait after failed loads of an account: 5 s doubling up to 300 s, for that account only,
// started afresh by a success or by another account's failure.
#include <account/loadbackoff.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using vesko::Duration;
using vesko::account::AccountLoadBackoff;
using namespace std::chrono_literals;

TEST(AccountLoadBackoff, EachFailureWaitsTwiceAsLongUpToFiveMinutes)
{
    const QString anna = QStringLiteral("anna");
    AccountLoadBackoff backoff;
    const Duration start = 1000s;
    EXPECT_FALSE(backoff.waits(anna, start));
    // The failure at `start` after `count` failures in a row waits this long.
    const struct {
        int count;
        Duration wait;
    } cases[] = {{1, 5s}, {2, 10s}, {3, 20s}, {4, 40s}, {5, 80s}, {6, 160s}, {7, 300s}, {8, 300s}, {12, 300s}};
    int failures = 0;
    for (const auto &c : cases) {
        while (failures < c.count) {
            backoff.failed(anna, start);
            ++failures;
        }
        EXPECT_TRUE(backoff.waits(anna, start + c.wait - 1ms)) << c.count;
        EXPECT_FALSE(backoff.waits(anna, start + c.wait)) << c.count;
    }
}

TEST(AccountLoadBackoff, OnlyTheLastFailedAccountWaitsAndASuccessEndsIt)
{
    const QString anna = QStringLiteral("anna");
    const QString boris = QStringLiteral("boris");
    AccountLoadBackoff backoff;
    backoff.failed(anna, 0s);
    backoff.failed(anna, 0s);
    EXPECT_TRUE(backoff.waits(anna, 9s));
    EXPECT_FALSE(backoff.waits(boris, 0s));

    // Another account's failure starts its own count and frees the first.
    backoff.failed(boris, 0s);
    EXPECT_FALSE(backoff.waits(anna, 0s));
    EXPECT_TRUE(backoff.waits(boris, 4s));
    EXPECT_FALSE(backoff.waits(boris, 5s));
    backoff.failed(anna, 100s);
    EXPECT_FALSE(backoff.waits(anna, 105s)) << "the count started again";

    backoff.failed(anna, 200s);
    backoff.succeeded();
    EXPECT_FALSE(backoff.waits(anna, 200s));
    backoff.failed(anna, 300s);
    EXPECT_FALSE(backoff.waits(anna, 305s)) << "a success starts the count again";
}

} // namespace
