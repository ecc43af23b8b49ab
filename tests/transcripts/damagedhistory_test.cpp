// The notice of a history file that did not read: what it says, for how long, and that it needs
// an overlay to be shown on.
#include <transcripts/history/damagedhistory.h>

#include <gtest/gtest.h>

#include <vector>

namespace damaged_history_test {

using namespace vesko;

class RecordedNotices final : public overlay::LearningNotices {
public:
    void show(const overlay::LearningNotice &notice) override { shown.push_back(notice); }
    void hide() override {}
    void setPositionBottom() override {}
    bool showsDictionaryNotice() const override { return false; }
    std::vector<overlay::LearningNotice> shown;
};

TEST(DamagedHistoryNotice, TellsThatTheFileWasKeptAndSyncedDictationsComeBack)
{
    const QDateTime now(QDate(2026, 12, 31), QTime(16, 20), Qt::UTC);
    RecordedNotices notices;
    showDamagedHistoryNotice(&notices, now);
    showDamagedHistoryNotice(&notices, now.addSecs(1));
    ASSERT_EQ(notices.shown.size(), 2u);
    const overlay::LearningNotice &notice = notices.shown[0];
    EXPECT_EQ(notice.kind, overlay::LearningNoticeKind::Information);
    EXPECT_FALSE(notice.carriesDictionaryDetails());
    EXPECT_EQ(notice.title, QStringLiteral("История повреждена"));
    EXPECT_EQ(notice.text, QStringLiteral("Повреждённый файл сохранён отдельно. Новые диктовки сохраняются, "
                                          "синхронизированные вернутся с сервера."));
    EXPECT_EQ(notice.duration, 15);
    EXPECT_EQ(notice.createdAt, now);
    EXPECT_TRUE(notice.actionTitle.isEmpty()) << "a notice, no question";
    EXPECT_NE(notices.shown[0].id, notices.shown[1].id) << "each one its own notice";

    showDamagedHistoryNotice(nullptr, now); // no overlay: nothing to show on
}

} // namespace damaged_history_test
