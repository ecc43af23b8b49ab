#pragma once
// @brief The tray icon's state: the badge beside the brand mark and the text assistive
// technologies and the tooltip give for it. Recording wins over processing, processing over an
// available update. The images are the UI kit's (TrayIcon).

#include <controls/trayicon.h>

#include <QIcon>
#include <QString>

#include <optional>

namespace vesko::shell {

using TrayBadge = controls::TrayIcon::Badge;

TrayBadge trayBadge(bool isRecording, bool isTranscribing, const std::optional<QString> &availableVersion);
QString trayAccessibilityLabel(bool isRecording, bool isTranscribing, const std::optional<QString> &availableVersion);
/// The tray's image for a badge in the current colour scheme; one icon per badge and scheme.
QIcon trayIcon(TrayBadge badge);

} // namespace vesko::shell
