#pragma once
// @brief What the user is told when the history file did not read: the store kept the damaged
// file aside and started a new one; dictations go on being saved and the synchronized ones come
// back from the service.
//
//   manager.onStoreMovedAside = [&](const QString &) { showDamagedHistoryNotice(notices, clock.wallNow()); };

#include <overlay/learningnotices.h>

#include <QDateTime>

namespace vesko {

/// The overlay's notice of a damaged history, shown for 15 s from `now`.
overlay::LearningNotice damagedHistoryNotice(const QDateTime &now);
/// Shows it on `notices`; nothing without an overlay.
void showDamagedHistoryNotice(overlay::LearningNotices *notices, const QDateTime &now);

} // namespace vesko
