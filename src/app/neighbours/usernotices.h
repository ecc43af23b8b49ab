#pragma once
// @brief What the model's notices and note actions need of the desktop and of other areas:
// system notifications and the share picker (shell), the in-app notification list
// (engagement) and interface sounds (the UI kit's). Each interface lives beside its area.

#include <controls/soundeffect.h>
#include <engagement/notificationlist.h>
#include <engagement/notificationrecords.h>
#include <shell/sharepicker.h>
#include <shell/usernotifications.h>

namespace vesko::app {

/// System notifications (freedesktop notifications on Linux).
using shell::UserNotifications;

/// The in-app notification list (engagement area).
using engagement::NotificationListService;
using engagement::VeskoNotificationItem;
using engagement::VeskoNotificationMetadata;
using engagement::VeskoNotificationType;
using engagement::notificationDateLabel;

/// Interface sounds (the UI kit's).
using controls::InterfaceSound;
using controls::SoundEffectPlayer;

/// The system's share picker over the application's main (or focused) window.
using shell::SharePicker;

} // namespace vesko::app
