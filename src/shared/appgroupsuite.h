#pragma once
// @brief The App Group user-defaults suite shared with the keyboard application.
//
// The suite "group.com.orvantelisoft.vesko.dev" is a typed settings file inside the App Group
// container: <XDG_DATA_HOME>/group.com.orvantelisoft.vesko.dev/settings.json (0600, folder
// 0700). Another process may write it at any time, so every reader opens it afresh; an open
// costs one small file read.

#include "typedsettings.h"

#include <QString>

#include <memory>

namespace vesko {

/// Path of the suite's file (the container need not exist).
QString appGroupSuitePath();

/// Opens the suite, creating the container folder when needed. Nothing when the container
/// cannot be used (it cannot be created, or it or the file is a symbolic link).
std::unique_ptr<TypedSettings> openAppGroupSuite();

} // namespace vesko
