// The warning before a conversation recording stops at its cap, at each lead the engine warns.
#include <conversations/engine/recordinglimitnotice.h>

#include <conversations/records/conversationtexts.h>

#include <gtest/gtest.h>

namespace recording_limit_notice_test {

using namespace vesko;

TEST(RecordingLimitNotice, SaysHowLongIsLeftAtEachLeadForTenSeconds)
{
    // A fixed time is passed in, so createdAt can be compared exactly.
    const QDateTime now(QDate(2026, 12, 31), QTime(16, 40), Qt::UTC);
    const QString rest = QStringLiteral(" запись разговора остановится и сохранится. Чтобы продолжить, начни новую запись.");
    // Leads are in seconds. 300 becomes 5 minutes and is spelled with its number, while 60 becomes
    // 1 and has a phrase without one.
    const std::pair<double, QString> cases[] = {{300, QStringLiteral("Через 5 минут") + rest}, {60, QStringLiteral("Через минуту") + rest}};
    // The loop indexes the engine's leads by case, so the counts must match first. A lead added to
    // the engine without a text here stops the test at this line.
    ASSERT_EQ(std::size(cases), conversationLimitWarningLeads.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &[lead, text] = cases[i];
        ASSERT_EQ(conversationLimitWarningLeads[i], lead) << "the engine's leads";
        const overlay::LearningNotice notice = conversations::recordingLimitNotice(int(lead / 60), now);
        EXPECT_EQ(notice.text, text) << lead;
        EXPECT_EQ(notice.title, QStringLiteral("Предел записи — 2 часа"));
        EXPECT_EQ(notice.kind, overlay::LearningNoticeKind::Information);
        EXPECT_EQ(notice.actionTitle, QStringLiteral("Отменить"));
        EXPECT_EQ(notice.duration, 10.0);
        EXPECT_EQ(notice.createdAt, now);
        EXPECT_FALSE(notice.id.isNull());
    }
}

} // namespace recording_limit_notice_test
