#pragma once
// @brief The device-only policy as the sender's request guard.
//
// Refuses the cloud path families for an account that chose device-only recognition, with
// DictationPrivacyError::cloudActionUnavailable, before anything is authorised or sent. The
// policy is read afresh from `privacyDefaults` at every request.

#include "requestguard.h"

namespace vesko {
class TypedSettings;

class DeviceOnlyRequestGuard : public RequestGuard {
public:
    explicit DeviceOnlyRequestGuard(const TypedSettings &privacyDefaults) : m_defaults(privacyDefaults) {}
    void check(const ServiceRequest &request) const override;

private:
    const TypedSettings &m_defaults;
};

} // namespace vesko
