#pragma once
// @brief When stored crash reports go to the service: only for an account signed in with a
// token on a configured service; unforced, the uploader's 600 s throttle decides.
//
// Each upload runs detached with values only and may outlive this object.
//
//   CrashReportUploads uploads(uploader, clock, [&] { return currentAccount(); });
//   uploads.upload(false);

#include "appcrashreports.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {
class Clock;

class MetricKitCollector;

class CrashReportUploads {
public:
    struct Account {
        QString baseURL;
        QString token;
    };
    /// The signed-in account and its service, if both are there.
    using CurrentAccount = std::function<std::optional<Account>()>;

    /// A null uploader uploads nothing.
    CrashReportUploads(std::shared_ptr<vesko::CrashReportService> uploader, Clock &clock, CurrentAccount account);
    ~CrashReportUploads();
    CrashReportUploads(const CrashReportUploads &) = delete;
    CrashReportUploads &operator=(const CrashReportUploads &) = delete;

    void upload(bool force);

private:
    struct Shared;
    static void upload(const Shared &shared, bool force);
    std::shared_ptr<Shared> m_shared;
};

} // namespace vesko
