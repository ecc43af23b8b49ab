/*
 * Builds the notice as a plain value with a new identifier on every call; showing it is left to
 * the caller.
 */
#include "recordinglimitnotice.h"

#include "conversationsmodeltypes.h"

#include <conversations/records/conversationtexts.h>

namespace vesko::conversations {

overlay::LearningNotice recordingLimitNotice(int minutesLeft, const QDateTime &now)
{
    // One minute is worded without a number, "Через минуту"; other values go in as digits, so 5
    // gives "Через 5 минут".
    const QString lead = minutesLeft == 1 ? QStringLiteral("Через минуту")
                                          : QStringLiteral("Через ") + QString::number(minutesLeft) + QStringLiteral(" минут");
    overlay::LearningNotice notice;
    notice.id = QUuid::createUuid();
    notice.kind = overlay::LearningNoticeKind::Information;
    notice.text = lead + QStringLiteral(" запись разговора остановится и сохранится. Чтобы продолжить, начни новую запись.");
    // The limit is formatted from the recordingCap constant, so the title follows a change of the
    // cap.
    notice.title = QStringLiteral("Предел записи — ") + conversationLimitText(::vesko::ConversationsModelTexts::recordingCap);
    notice.actionTitle = QStringLiteral("Отменить");
    notice.duration = 10;
    notice.createdAt = now;
    return notice;
}

} // namespace vesko::conversations
