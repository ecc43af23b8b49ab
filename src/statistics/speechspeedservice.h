#pragma once
// @brief The tempo history's request over the service client: GET
// "/v1/transcripts/speech-speed" with the device's time zone, checked by the reply's own rules.

#include "speechspeedhistory.h"

#include <service/veskoapiclient.h>

namespace vesko::statistics {

class APISpeechSpeedService final : public SpeechSpeedHistoryService {
public:
    explicit APISpeechSpeedService(VeskoAPIClient client) : m_client(std::move(client)) {}
    QCoro::Task<SpeechSpeedHistoryResponse> fetchSpeechSpeedHistory(QString baseURL, QString token,
                                                                    std::optional<QString> before) override;

private:
    VeskoAPIClient m_client;
};

} // namespace vesko::statistics
