// One body as the hosted backend's answer to a call, under every status its auth, table and
// storage paths give: a refusal keeps its status with the body's code and message.
#include "fuzzentry.h"

#include <service/hostedbackend.h>

#include <cstdlib>

namespace vesko::fuzz {

int hostedErrors(const QByteArray &input)
{
    for (const int status : {200, 201, 204, 299, 300, 400, 401, 403, 404, 409, 422, 429, 500, 503, 199, -1}) {
        try {
            const nlohmann::json answer = hostedAnswer(status, input);
            if (status < 200 || status > 299 || answer.is_discarded())
                std::abort();
        } catch (const HostedBackendError &error) {
            if (error.status() != status)
                std::abort();
            // What a 2xx refuses is the body itself, never a code the body chose.
            if (status >= 200 && status <= 299 && error.code() != u"invalid_json")
                std::abort();
        }
    }
    return 0;
}

} // namespace vesko::fuzz
