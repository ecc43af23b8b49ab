// One body as the stylization endpoint's answer, under every status the service gives, with
// and without a retry left, and as an answer that was no HTTP at all.
#include "fuzzentry.h"

#include <text/processing/cloudstylization.h>

#include <cstdlib>

namespace vesko::fuzz {

int stylization(const QByteArray &input)
{
    for (const bool isHttp : {true, false}) {
        for (const int status : {200, 201, 204, 400, 401, 403, 409, 422, 429, 500, 502, 503, 504}) {
            for (const bool mayRetry : {true, false}) {
                try {
                    const auto text = readStylizationReply(ServiceReply{isHttp, status, input, {}}, mayRetry);
                    // A text is never empty; with no retry left every reply ends the request.
                    if (text ? text->isEmpty() : !mayRetry)
                        std::abort();
                    // An answer that is no HTTP never asks again.
                    if (!text && !isHttp)
                        std::abort();
                } catch (const StylizationError &error) {
                    if (error.description().isEmpty())
                        std::abort();
                }
            }
        }
    }
    return 0;
}

} // namespace vesko::fuzz
