#pragma once
// @brief Change notices of the shared App Group files.
//
// Every change of a shared keyboard dictionary file is announced on the D-Bus session bus as
// the payload-free signal
//     interface "com.orvantelisoft.vesko.dev", member "flowStateChanged"
// which every process of the user's session can observe (a keyboard reads the files again when
// it arrives). Without a session bus nothing is posted.

namespace vesko {

inline constexpr const char *bridgeChangeInterface = "com.orvantelisoft.vesko.dev";
inline constexpr const char *bridgeChangeMember = "flowStateChanged";
inline constexpr const char *bridgeChangePath = "/com/orvantelisoft/vesko/dev";

/// Posts one change notice on the session bus; any thread.
void postBridgeChange();

} // namespace vesko
