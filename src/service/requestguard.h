#pragma once
// @brief The check every service request passes before it may leave the machine.
//
// The sender calls check() after the client-context and device headers are set and before the
// token is looked at; a throw stops the request, and nothing is sent.

#include "servicerequest.h"

namespace vesko {

class RequestGuard {
public:
    virtual ~RequestGuard() = default;
    /// Throws the policy's own error when `request` may not be sent.
    virtual void check(const ServiceRequest &request) const = 0;
};

} // namespace vesko
