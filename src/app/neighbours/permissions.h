#pragma once
// @brief The permission states the settings read: the onboarding area's permission layer.

#include <onboarding/permissionmanager.h>
#include <onboarding/permissionprobe.h>

namespace vesko::app {

using onboarding::PermissionManager;
using onboarding::PermissionProbe;

} // namespace vesko::app
