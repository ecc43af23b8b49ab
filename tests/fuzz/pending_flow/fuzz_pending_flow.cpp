// A sign-in or recovery flow as the keyring keeps it under "pending-flow": what reads is what
// was written.
#include "fuzzentry.h"

#include <service/hostedbackend.h>

#include <cstdlib>

namespace vesko::fuzz {

int pendingFlow(const QByteArray &input)
{
    const auto flow = PendingAuthFlow::decode(input);
    if (!flow)
        return 0;
    if (flow->verifier.isEmpty() || flow->state.isEmpty())
        std::abort();
    const auto again = PendingAuthFlow::decode(flow->encode());
    if (!again || *again != *flow)
        std::abort();
    return 0;
}

} // namespace vesko::fuzz
