#pragma once
// @brief The recorder's devices over PulseAudio (and PipeWire's Pulse server): the microphone
// as a record stream on a named source with its own rate and channel map, the call audio as
// a record stream on the default sink's monitor (the server converts it to 16 kHz mono), and
// the facts about sinks, sources and other applications' recording streams.

#include "callaudiotap.h"
#include "capturedevices.h"

#include <chrono>
#include <memory>

namespace vesko {

/// The microphone's record stream. Moves, suspension and failures of the stream are reported.
std::unique_ptr<ConversationMicrophone> makePulseConversationMicrophone();
/// The monitor of the default sink.
std::unique_ptr<CallMonitorStream> makePulseCallMonitor();
std::shared_ptr<ConversationAudioSystem> makePulseConversationAudioSystem();

/// One recording stream of another application, as the sound server lists it.
struct PulseRecordingStream {
    std::uint32_t source = 0;
    bool corked = false;
    qint64 pid = 0;
    QString appID;    ///< "application.id" or a Flatpak "pipewire.access.portal.app_id"
    QString binary;   ///< "application.process.binary"
    QString name;     ///< "application.name"
    QString portalID; ///< the Flatpak app id alone
};

/// The server's recording streams; nothing when the server cannot be asked (false).
bool pulseRecordingStreams(std::vector<PulseRecordingStream> &streams);
/// The same, false when the server has not answered within `limit`.
bool pulseRecordingStreams(std::vector<PulseRecordingStream> &streams, std::chrono::milliseconds limit);

/// From the listed streams, those of other processes that record a microphone (not corked,
/// not a monitor), by application id, else binary, else "pid N"; this application's own left out.
QStringList microphoneUsersOf(const std::vector<PulseRecordingStream> &streams, const std::vector<std::uint32_t> &monitors,
                              qint64 ownPid);

/// A sink's output class: Bluetooth, or a headphones or headset port or form factor, is
/// headphones; everything else speakers.
bool sinkIsSpeakers(const QString &bus, const QString &formFactor, const QString &activePortName, bool portIsHeadphones);

} // namespace vesko
