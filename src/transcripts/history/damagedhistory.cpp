/*
 * Builds the overlay notice about an unreadable history and hands it over when there is an
 * overlay; the caller passes the time in, so no clock is read here.
 */
#include "damagedhistory.h"

namespace vesko {

overlay::LearningNotice damagedHistoryNotice(const QDateTime &now)
{
    overlay::LearningNotice notice;
    // A fresh id on each call, so two damaged files give two distinct notices.
    notice.id = QUuid::createUuid();
    notice.kind = overlay::LearningNoticeKind::Information;
    notice.title = QStringLiteral("История повреждена"); // short enough for the capsule beside its buttons
    notice.text = QStringLiteral("Повреждённый файл сохранён отдельно. Новые диктовки сохраняются, "
                                 "синхронизированные вернутся с сервера.");
    notice.duration = 15;
    notice.createdAt = now;
    return notice;
}

void showDamagedHistoryNotice(overlay::LearningNotices *notices, const QDateTime &now)
{
    if (notices)
        notices->show(damagedHistoryNotice(now));
}

} // namespace vesko
