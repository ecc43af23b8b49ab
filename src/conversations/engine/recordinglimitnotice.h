#pragma once
// @brief The overlay's warning before a conversation recording stops at its cap: how long is
// left, that the recording is saved, and that a new one continues it.
//
//   hooks.recordingLimitApproaching = [&](int minutesLeft) { notices.show(recordingLimitNotice(minutesLeft, clock.wallNow())); };

#include <overlay/learningnotices.h>

#include <QDateTime>

namespace vesko::conversations {

/// "Предел записи — 2 часа" with "Через минуту …" or "Через N минут …", shown for 10 s from
/// `now`; the engine warns 5 minutes and 1 minute before the cap.
overlay::LearningNotice recordingLimitNotice(int minutesLeft, const QDateTime &now);

} // namespace vesko::conversations
