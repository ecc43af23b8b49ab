/*
 * Chooses the engine an account gets, in a fixed order: a valid account, then its own stored
 * choice, then the older flag. A second function maps specific engines to the published choice.
 */
#include "legacypreference.h"

#include "identifiers.h"
#include "typedsettings.h"

namespace vesko {

RecognitionEngineChoice migrateLegacyRecognitionPreference(const std::optional<QString> &owner, LegacyRecognitionPreference &legacy,
                                                          TypedSettings &defaults, OnDeviceRecognitionService &recognition)
{
    if (!owner)
        return RecognitionEngineChoice::Automatic;
    const auto uuid = parseUuid(*owner);
    if (!uuid)
        return RecognitionEngineChoice::Automatic;
    const QString account = lowerUuid(*uuid);

    // Copied before the claim, so that the first account can still be told from later ones. The
    // claim stands even when the flag is off.
    const std::optional<QString> previousOwner = legacy.owner;
    if (!previousOwner)
        legacy.owner = account;

    if (defaults.contains(QStringLiteral("Vesko.localRecognition.v1.") + account)) {
        const auto engine = recognition.storedPreference(account, defaults);
        return engine == RecognitionEngineChoice::Cloud ? RecognitionEngineChoice::Automatic : engine;
    }
    // The comparison is by text, so `legacy.owner` has to be in the form lowerUuid gives.
    if (previousOwner && *previousOwner != account)
        return RecognitionEngineChoice::Automatic;
    if (!legacy.preferOffline)
        return RecognitionEngineChoice::Automatic;
    recognition.savePreference(RecognitionEngineChoice::OnDevice, account, defaults);
    return RecognitionEngineChoice::OnDevice;
}

RecognitionEngineChoice publishedRecognitionEngine(RecognitionEngineChoice stored)
{
    switch (stored) {
    case RecognitionEngineChoice::Parakeet:
    case RecognitionEngineChoice::Gigaam:
    case RecognitionEngineChoice::GigaamCoreML:
        return RecognitionEngineChoice::OnDevice;
    default:
        return stored;
    }
}

} // namespace vesko
