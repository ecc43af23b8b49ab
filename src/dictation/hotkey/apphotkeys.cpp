/*
 * Converts the service's recording modes to their stored spelling and back through the hotkey
 * area's own functions, so the spellings are defined in one place.
 */
#include "apphotkeys.h"

#include "hotkeykeys.h"

namespace vesko::hotkey {

QString HotkeyService::rawValue(RecordingMode mode)
{
    return hotkey::rawValue(mode == RecordingMode::Toggle ? hotkey::RecordingMode::toggle : hotkey::RecordingMode::holdToTalk);
}

HotkeyService::RecordingMode HotkeyService::fromRaw(const QString &raw)
{
    return hotkey::recordingModeFromRaw(raw) == hotkey::RecordingMode::toggle ? RecordingMode::Toggle : RecordingMode::HoldToTalk;
}

} // namespace vesko::hotkey
