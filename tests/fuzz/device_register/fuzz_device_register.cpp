// One body as the answer to this computer's registration: the refusal that the account-scoped
// id may answer, and the offer to bind the push token.
#include "fuzzentry.h"

#include <service/veskoapiclient.h>
#include <service/veskoapierror.h>

#include <cstdlib>

namespace vesko::fuzz {

int deviceRegister(const QByteArray &input)
{
    (void)VeskoAPIClient::offersPushBinding(input);
    static const VeskoAPIClient client(nullptr, ServiceEnvironment{});
    for (const int status : {200, 201, 400, 401, 403, 404, 409, 422, 429, 500}) {
        try {
            client.validate(ServiceReply{true, status, input, {}});
            if (status >= 300)
                std::abort(); // a refusal that passed
        } catch (const VeskoAPIError &error) {
            // Only a 409 is a conflict the registration answers again.
            if (VeskoAPIClient::isDeviceConflict(error) && status != 409)
                std::abort();
        }
    }
    return 0;
}

} // namespace vesko::fuzz
