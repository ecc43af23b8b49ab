/*
 * Passes a tempo history request on to the service client, naming the reply type it wants, and
 * returns that reply once the client's coroutine finishes.
 */
#include "speechspeedservice.h"

#include <service/veskoapifetch.h>

namespace vesko::statistics {

QCoro::Task<SpeechSpeedHistoryResponse> APISpeechSpeedService::fetchSpeechSpeedHistory(QString baseURL, QString token,
                                                                                       std::optional<QString> before)
{
    SpeechSpeedHistoryResponse reply = co_await m_client.fetchSpeechSpeedHistory<SpeechSpeedHistoryResponse>(baseURL, token, before);
    co_return reply;
}

} // namespace vesko::statistics
