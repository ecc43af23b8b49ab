#pragma once
// @brief Free space on the volume of a folder, as the recording checks it.
//
// The space an unprivileged process may still use (statvfs: available blocks times the
// fragment size). Absent when the file system reports no block counts; an unreadable folder
// throws ConversationError with the system's text.
//
//   const std::optional<qint64> bytes = volumeAvailableCapacity(folder);

#include <QString>

#include <functional>
#include <optional>

namespace vesko {

std::optional<qint64> volumeAvailableCapacity(const QString &folder);

/// What the model reads the capacity with (tests give their own figures).
using VolumeCapacityReader = std::function<std::optional<qint64>(const QString &folder)>;

} // namespace vesko
