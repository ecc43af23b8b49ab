/*
 * Creates the parts local recognition runs on and wires them into one service. The service
 * receives raw pointers to the parts owned here and to the caller's clock, so the clock must
 * outlive this object. The hub and variant settings are read during construction; a later change
 * does not reach an existing object.
 */
#include "standardlocalrecognition.h"

#include "downloadconnection.h"
#include "enginerecognizers.h"
#include "machineconditions.h"

#include "applicationconfiguration.h"
#include "networkaccess.h"

#include <QNetworkAccessManager>

namespace vesko {

ModelHub StandardLocalRecognition::configuredHub()
{
    ModelHub hub;
    // The hub's address is a setting, so that tests point the downloads at a server of theirs.
    if (const auto base = ModelHub::configuredBase(ApplicationConfiguration::string(ApplicationConfiguration::modelHubURLKey)))
        hub.baseUrl = *base;
    // When the setting yields no base, the hub keeps its default address.
    return hub;
}

QString StandardLocalRecognition::configuredWhisperVariant()
{
    // Tests on two cores take a smaller variant of the same model.
    const QString configured = ApplicationConfiguration::string(ApplicationConfiguration::whisperVariantKey).trimmed();
    // Trimming comes first, so a setting of blanks counts as unset.
    return configured.isEmpty() ? defaultWhisperVariant() : configured;
}

StandardLocalRecognition::StandardLocalRecognition(Clock &clock)
    : m_machine(std::make_unique<SystemMachineConditions>())
    , m_recognizers(std::make_unique<EngineRecognizerFactory>())
    , m_network(std::make_unique<VeskoNetworkAccessManager>())
    , m_path(std::make_unique<SystemNetworkPathMonitor>())
{
    LocalRecognitionService::Dependencies recognition;
    recognition.clock = &clock;
    recognition.recognizers = m_recognizers.get();
    recognition.machine = m_machine.get();
    recognition.downloads.network = m_network.get();
    recognition.downloads.clock = &clock;
    recognition.downloads.pathMonitor = m_path.get();
    recognition.downloads.hub = configuredHub();
    // The lambda holds its own copy of the hub, and parsing waits until the table is asked for.
    recognition.downloads.table = [hub = recognition.downloads.hub] {
        return GigaAMAssetTable::parse(GigaAMAssetTable::builtinDocument(), hub);
    };
    recognition.downloads.parakeet = [] { return PinnedModel::parse(PinnedModel::builtinParakeet()); };
    recognition.downloads.whisper = [variant = configuredWhisperVariant()] { return PinnedModel::parse(PinnedModel::builtinWhisper(), variant); };
    // Built last because it uses the members above; declared last too, so it is destroyed first,
    // while they still exist.
    m_service = std::make_unique<LocalRecognitionService>(std::move(recognition));
}

// Defined here because unique_ptr needs complete types to delete, and the header only
// forward-declares several of them.
StandardLocalRecognition::~StandardLocalRecognition() = default;

MachineConditions &StandardLocalRecognition::machine() { return *m_machine; }

} // namespace vesko
