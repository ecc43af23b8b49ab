#pragma once
// @brief The wait a refusing server announces in "Retry-After": a number of seconds, or an
// HTTP date (the preferred fixed form, the obsolete RFC 850 form and the asctime form).

#include "servicerequest.h"
#include "veskoapierror.h"

#include <QByteArrayView>
#include <QDateTime>

#include <chrono>
#include <optional>

namespace vesko {

/// The announced wait counted from `now`; none when the value is neither form. A date that
/// has passed asks for no wait.
std::optional<std::chrono::seconds> parseRetryAfter(QByteArrayView value, const QDateTime &now);

/// The wait of the reply's first "Retry-After" header (its name in any case); none without one.
std::optional<std::chrono::seconds> retryAfterOf(const ServiceReply &reply, const QDateTime &now);

/// A refusal after which the service asked for a new attempt: the service client's error,
/// carrying the wait it named (0 s when it named none) to whoever retries later.
class AnnouncedRefusal : public VeskoAPIError {
public:
    AnnouncedRefusal(const VeskoAPIError &error, std::chrono::seconds wait)
        : VeskoAPIError(error)
        , m_wait(wait)
    {
    }
    std::chrono::seconds wait() const { return m_wait; }

private:
    std::chrono::seconds m_wait;
};

/// The wait before another attempt that a failure announced: an AnnouncedRefusal's, or none
/// (0 s) for a refusal that says it passes by itself without naming a wait (HTTP 429, too
/// many requests); nothing for any other failure.
std::optional<std::chrono::seconds> announcedWaitOf(const std::exception_ptr &error);

} // namespace vesko
