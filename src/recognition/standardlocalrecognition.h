#pragma once
// @brief The application's local recognition: the GigaAM engines on this machine's conditions,
// with model installs downloaded from the hub (the configured one, else the built-in) by the
// built-in asset table, on an unmetered path.
//
//   StandardLocalRecognition local(clock);
//   co_await local.service().prepare(LocalRecognitionEngine::gigaam);

#include "gigaamdownload.h"
#include "localrecognitionservice.h"

#include <memory>

class QNetworkAccessManager;

namespace vesko {

class GigaAMRecognizerFactory;
class SystemMachineConditions;
class SystemNetworkPathMonitor;

class StandardLocalRecognition {
public:
    explicit StandardLocalRecognition(Clock &clock);
    ~StandardLocalRecognition();

    LocalRecognitionService &service() { return *m_service; }
    MachineConditions &machine();
    /// Where the models come from: the hub's address setting, or the built-in hub.
    static ModelHub configuredHub();

private:
    std::unique_ptr<SystemMachineConditions> m_machine;
    std::unique_ptr<GigaAMRecognizerFactory> m_recognizers;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<SystemNetworkPathMonitor> m_path;
    std::unique_ptr<LocalRecognitionService> m_service;
};

} // namespace vesko
