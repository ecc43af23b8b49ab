// When stored crash reports go to the service: the account and service they need, the
// throttle an unforced upload respects, and the forced upload after new diagnostics.
#include "crashreportuploads.h"
#include "metrickitcollector.h"

#include "coroutinetest.h"
#include "virtualclock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vesko;
using namespace std::chrono_literals;

namespace {

/// Counts the uploads; the throttle allows one run per 600 s.
class CountingUploader final : public vesko::CrashReportService {
public:
    int uploads = 0;
    QString lastBaseURL;
    QString lastToken;
    // The first request is granted; after that the window runs from the last granted one. A
    // refusal leaves m_lastRun alone, and a time before it gives a negative difference, which is
    // refused too.
    bool shouldScheduleRun(const QDateTime &now) override
    {
        if (m_lastRun && m_lastRun->secsTo(now) < 600)
            return false;
        m_lastRun = now;
        return true;
    }
    // A QCoro task starts at the call and this body never suspends, so the counts and copies are
    // in place when the caller gets the task back. The tests can check them without an event loop.
    QCoro::Task<> uploadPendingReports(const QString &baseURL, const QString &token) override
    {
        ++uploads;
        lastBaseURL = baseURL;
        lastToken = token;
        co_return;
    }

private:
    std::optional<QDateTime> m_lastRun;
};

using Account = CrashReportUploads::Account;

} // namespace

TEST(CrashReportUploadsTest, OnlyASignedInAccountOnAConfiguredServiceUploads)
{
    struct Case {
        const char *name;
        std::optional<Account> account;
        bool uploads;
    };
    // Each refused case lacks one thing: the account, its token or its service address.
    const std::vector<Case> cases = {
        {"signed out", std::nullopt, false},
        {"no token", Account{QStringLiteral("http://127.0.0.1:1"), QString()}, false},
        {"no service", Account{QString(), QStringLiteral("token-7")}, false},
        {"signed in", Account{QStringLiteral("http://127.0.0.1:1"), QStringLiteral("token-7")}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        auto uploader = std::make_shared<CountingUploader>();
        CrashReportUploads uploads(uploader, clock, [&] { return c.account; });
        // Forced, so that a missing upload can only come from the account and not from the
        // throttle.
        uploads.upload(true);
        EXPECT_EQ(uploader->uploads, c.uploads ? 1 : 0);
        if (c.uploads) {
            EXPECT_EQ(uploader->lastBaseURL, QStringLiteral("http://127.0.0.1:1"));
            EXPECT_EQ(uploader->lastToken, QStringLiteral("token-7"));
        }
    }
    VirtualClock clock;
    CrashReportUploads noUploader(nullptr, clock, [] { return Account{QStringLiteral("http://127.0.0.1:1"), QStringLiteral("t")}; });
    noUploader.upload(true); // nothing to upload through, and no crash
}

TEST(CrashReportUploadsTest, AnUnforcedUploadWaitsOutTheThrottle)
{
    VirtualClock clock;
    auto uploader = std::make_shared<CountingUploader>();
    const Account account{QStringLiteral("http://127.0.0.1:1"), QStringLiteral("token-7")};
    // The callback refers to the local account, which is declared first and therefore outlives the
    // uploads object.
    auto uploads = std::make_unique<CrashReportUploads>(uploader, clock, [&] { return std::optional<Account>(account); });
    uploads->upload(false);
    // No virtual time has passed, so this one is refused and the count stays at 1.
    uploads->upload(false);
    EXPECT_EQ(uploader->uploads, 1);
    // Forced at the same instant, it goes through although the throttle would refuse it.
    uploads->upload(true);
    EXPECT_EQ(uploader->uploads, 2);
    // 601 s is past the 600 s window, and the virtual clock gets there without waiting.
    clock.advance(601s);
    uploads->upload(false);
    EXPECT_EQ(uploader->uploads, 3);
}
