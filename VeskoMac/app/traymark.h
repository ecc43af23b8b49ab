#pragma once
// @brief The tray icon's state: the badge over the brand mark and the text assistive
// technologies and the tooltip give for it. Recording wins over processing, processing over an
// available update.

#include <QIcon>
#include <QString>

#include <optional>

namespace vesko::app {

enum class TrayBadge { None, Recording, Transcribing, Update };

TrayBadge trayBadge(bool isRecording, bool isTranscribing, const std::optional<QString> &availableVersion);
QString trayAccessibilityLabel(bool isRecording, bool isTranscribing, const std::optional<QString> &availableVersion);
/// The brand icon with the badge drawn over it; one image per badge, made once.
QIcon trayIcon(TrayBadge badge);

} // namespace vesko::app
