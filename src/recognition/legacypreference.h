#pragma once
// @brief What an account's recognition preference is published as: the one-time hand-over of
// the single "prefer offline transcription" flag of earlier versions to the first account seen,
// and the specific engines that read as "on device".
//
//   LegacyRecognitionPreference legacy{preferOffline, storedLegacyOwner};
//   auto engine = publishedRecognitionEngine(migrateLegacyRecognitionPreference(owner, legacy, settings, service));
//   if (legacy.owner != storedLegacyOwner) store(*legacy.owner);

#include "applocalrecognition.h"

#include <QString>

#include <optional>

namespace vesko {

class TypedSettings;

/// The single recognition preference of earlier versions, and the account it went to.
struct LegacyRecognitionPreference {
    bool preferOffline = false;
    std::optional<QString> owner; // lower-cased UUID
};

/// The engine stored for `owner`, the older flag migrated to it once: the first UUID account
/// seen becomes `legacy.owner` and, with the flag on and nothing of its own stored, has "on
/// device" stored for it. A stored "cloud" reads as automatic; no owner, or one that is no
/// UUID, is automatic.
RecognitionEngineChoice migrateLegacyRecognitionPreference(const std::optional<QString> &owner, LegacyRecognitionPreference &legacy,
                                                          TypedSettings &defaults, OnDeviceRecognitionService &recognition);

/// A specific on-device engine is published, and stored back, as "on device"; Whisper, which
/// the settings offer for every language, stays the account's choice.
RecognitionEngineChoice publishedRecognitionEngine(RecognitionEngineChoice stored);

} // namespace vesko
