#pragma once
// @brief The permission to record what the computer plays. The sound server gives any of the
// user's programs the monitors of its outputs, so the answer is always yes; a request still
// answers later, on the main thread, never from inside the call.

#include <functional>

namespace vesko::CallAudioPermission {

enum class Status { granted, denied, unknown };

Status status();
/// Calls `completion(true)` on the main thread, on a later turn of its event loop.
void request(std::function<void(bool)> completion);
/// There are no system settings for it: nothing to open.
void openSystemSettings();

} // namespace vesko::CallAudioPermission
