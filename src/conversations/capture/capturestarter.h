#pragma once
// @brief The recorders the conversations model's capture control makes: a recorder over the
// machine's sound for a conversation folder, on the control queue it is given.
//
//   ConversationCaptureControl control(Clock::system(), makeConversationRecorders(pulseCaptureDevices(defaults)));
//   options.startCapture = control.starter();

#include "conversationrecorder.h"

#include "clockfwd.h"

#include <conversations/engine/conversationcapture.h>

namespace vesko {

class TypedSettings;

/// Builds the devices of one recording (read on the main thread when a recording starts).
using ConversationDeviceFactory = std::function<ConversationCaptureDevices()>;

/// The recorder over PulseAudio, with the preferences read from `defaults` at each start.
ConversationDeviceFactory pulseCaptureDevices(TypedSettings &defaults);

/// Makes (does not start) a recorder of `chunkSeconds` chunks over the devices of one start; the
/// recorder keeps `queue`, on which the caller starts and stops it.
using ConversationRecorderMaker = std::function<std::shared_ptr<ConversationCapturing>(
    const QString &folder, std::shared_ptr<ConversationCaptureLog> log, std::shared_ptr<CaptureQueue> queue, double chunkSeconds)>;
ConversationRecorderMaker makeConversationRecorders(ConversationDeviceFactory devices);

inline constexpr const char *kEchoCancellationKey = "VeskoMac.conversationEchoCancellation";

} // namespace vesko
