/*
 * Reduces the recording, transcribing and update flags to a single badge, from which the label and
 * the icon follow. trayAccessibilityLabel goes through trayBadge, so text and image rank competing
 * states alike.
 */
#include "traymark.h"

#include <controls/theme.h>

namespace vesko::shell {

TrayBadge trayBadge(bool isRecording, bool isTranscribing, const std::optional<QString> &availableVersion)
{
    if (isRecording)
        return TrayBadge::recording;
    if (isTranscribing)
        return TrayBadge::transcribing;
    if (availableVersion)
        return TrayBadge::update;
    return TrayBadge::none;
}

QString trayAccessibilityLabel(bool isRecording, bool isTranscribing, const std::optional<QString> &availableVersion)
{
    switch (trayBadge(isRecording, isTranscribing, availableVersion)) {
    case TrayBadge::recording:
        return QStringLiteral("Vesko · идёт запись");
    case TrayBadge::transcribing:
        return QStringLiteral("Vesko · обработка записи");
    case TrayBadge::update:
        // The dereference relies on trayBadge returning update only when availableVersion holds a
        // value.
        return QStringLiteral("Vesko · доступна версия ") + *availableVersion;
    case TrayBadge::none:
        break;
    }
    return QStringLiteral("Vesko");
}

// The scheme is read at the time of the call, so a theme change needs a new call.
QIcon trayIcon(TrayBadge badge)
{
    return controls::TrayIcon::icon(badge, controls::Theme::instance().dark());
}

} // namespace vesko::shell
