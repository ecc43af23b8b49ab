/*
 * Starts one detached upload run for the current account, or none when the uploader, account,
 * token or base URL is missing. The account is asked for at each call, so a changed sign-in counts
 * from the next upload. The throttle is asked inside the coroutine, after those checks.
 */
#include "crashreportuploads.h"

#include "clock.h"

#include "metrickitcollector.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vesko {

struct CrashReportUploads::Shared {
    std::shared_ptr<vesko::CrashReportService> uploader;
    Clock *clock;
    CurrentAccount account;
};

namespace {

/// The frame keeps its values alive; nobody awaits it.
QCoro::Task<> runCrashReportUpload(std::shared_ptr<vesko::CrashReportService> uploader, Clock *clock, bool force,
                                   CrashReportUploads::Account account)
{
    // The clock is read before the first co_await, so the bare pointer is not needed once the
    // network work begins.
    if (!force && !uploader->shouldScheduleRun(clock->wallNow()))
        co_return;
    co_await uploader->uploadPendingReports(account.baseURL, account.token);
}

} // namespace

CrashReportUploads::CrashReportUploads(std::shared_ptr<vesko::CrashReportService> uploader, Clock &clock, CurrentAccount account)
    : m_shared(std::make_shared<Shared>(Shared{std::move(uploader), &clock, std::move(account)}))
{
}

CrashReportUploads::~CrashReportUploads() = default;

void CrashReportUploads::upload(bool force) { upload(*m_shared, force); }

void CrashReportUploads::upload(const Shared &shared, bool force)
{
    if (!shared.uploader)
        return;
    const auto account = shared.account ? shared.account() : std::nullopt;
    if (!account || account->token.isEmpty() || account->baseURL.isEmpty())
        return;
    runCrashReportUpload(shared.uploader, shared.clock, force, *account);
}

} // namespace vesko
