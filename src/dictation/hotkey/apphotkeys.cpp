#include "apphotkeys.h"

#include "hotkeykeys.h"

namespace vesko::app {

QString AppHotkeys::rawValue(RecordingMode mode)
{
    return hotkey::rawValue(mode == RecordingMode::Toggle ? hotkey::RecordingMode::toggle : hotkey::RecordingMode::holdToTalk);
}

AppHotkeys::RecordingMode AppHotkeys::fromRaw(const QString &raw)
{
    return hotkey::recordingModeFromRaw(raw) == hotkey::RecordingMode::toggle ? RecordingMode::Toggle : RecordingMode::HoldToTalk;
}

} // namespace vesko::app
