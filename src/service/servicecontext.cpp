/*
 * Sets up the shared service state and gives each client a pooled session plus an environment
 * whose pointers lead into this context, which must outlive them.
 */
#include "servicecontext.h"

#include <support/typedsettings.h>

namespace vesko {

ServiceContext::ServiceContext(TypedSettings &defaults, TypedSettings *appGroup, APISessionPool &pool, Clock &clock)
    : m_defaults(defaults)
    , m_pool(pool)
    , m_clock(clock)
    , m_identity(defaults, appGroup)
    , m_guard(defaults)
{
}

VeskoAPIClient ServiceContext::client(double requestTimeout, double resourceTimeout)
{
    return VeskoAPIClient(m_pool.session(requestTimeout, resourceTimeout), environment());
}

} // namespace vesko
