#pragma once
// @brief The build number this executable was made with, beside its version: set once at
// start-up from the build's own number (the VESKO_BUILD_NUMBER option of CMake) and read by
// whatever reports the build (the diagnostics bundle, the service's client context).
//
//   setApplicationBuild(QStringLiteral("412"));
//   applicationBuild();   // "412"; none for a build made without a number

#include <QString>

#include <optional>

namespace vesko {

/// The build number, none when the executable was made without one (or in a test).
std::optional<QString> applicationBuild();
/// Sets it on the application object; an empty number sets nothing.
void setApplicationBuild(const QString &build);

} // namespace vesko
