#pragma once
// @brief The application's local recognition: every engine on this machine's conditions, with
// model installs downloaded from the hub (the configured one, else the built-in) by the
// built-in asset tables, on an unmetered path.
//
//   StandardLocalRecognition local(clock);
//   co_await local.service().prepare(LocalRecognitionEngine::gigaam);

#include "gigaamdownload.h"
#include "localrecognitionservice.h"

#include <memory>

class QNetworkAccessManager;

namespace vesko {

class EngineRecognizerFactory;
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
    /// The Whisper variant of the asset table: the setting, or large-v3-turbo.
    static QString configuredWhisperVariant();

private:
    std::unique_ptr<SystemMachineConditions> m_machine;
    std::unique_ptr<EngineRecognizerFactory> m_recognizers;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<SystemNetworkPathMonitor> m_path;
    std::unique_ptr<LocalRecognitionService> m_service;
};

} // namespace vesko
