// The trash over the transcript manager on a temporary store and a conversations stand-in.
#include "notestesthelpers.h"

#include "trashmodel.h"
#include "typedsettings.h"

#include <QAbstractItemModelTester>

using namespace vesko;
using namespace vesko::test;
using namespace vesko::notes;
using controls::InterfaceSound;

namespace {

// An in-memory conversation trash whose list the tests read and edit directly. Its methods change
// `records` first and emit `archivedRecordsChanged` second, so a listener that reads the list on
// the signal sees the new state. A test that edits `records` by hand has to emit the signal
// itself.
class FakeConversationTrash : public ConversationTrash {
public:
    QList<ConversationRecord> records;
    std::vector<QString> deleted;
    bool refuseRestore = false;
    const QList<ConversationRecord> &archivedRecords() const override { return records; }
    void restoreRecord(const QString &id) override
    {
        // Leaves before the removal and the signal: the record stays listed and listeners hear
        // nothing, which is how a restore that was not carried out looks from outside.
        if (refuseRestore)
            return;
        records.removeIf([&](const ConversationRecord &r) { return r.id == id; });
        Q_EMIT archivedRecordsChanged();
    }
    // The id is taken by value, so the coroutine frame owns its copy. Nothing is awaited inside,
    // so the body runs through without suspending. The id is logged in `deleted` even when no
    // record matches it.
    QCoro::Task<> deleteForever(QString id) override
    {
        deleted.push_back(id);
        records.removeIf([&](const ConversationRecord &r) { return r.id == id; });
        Q_EMIT archivedRecordsChanged();
        co_return;
    }
    // Puts the record at the front, so the latest addition is `records[0]`; the tests rely on this
    // to get the id of what they just added.
    void add(const QString &title, const QDateTime &now)
    {
        ConversationRecord record(QStringLiteral("owner"), title, now);
        record.archivedAt = now;
        records.prepend(record);
        Q_EMIT archivedRecordsChanged();
    }
};

// Models are built as locals of each test and hold plain pointers into this fixture, so they are
// destroyed before the manager, clock, sounds and conversations they point to.
class Trash : public NotesFixture {
protected:
    /// Notes in the store, moved to the trash.
    void trash(std::initializer_list<std::pair<QString, QString>> rows)
    {
        seed(rows);
        for (const auto &row : rows)
            await(manager->archiveTranscript(row.first));
        // Lets pending deliveries through before the test builds its model, so the model starts
        // from a trash that already holds these notes.
        drain();
    }
    std::unique_ptr<TrashModel> makeTrash()
    {
        TrashOptions options;
        options.manager = manager.get();
        options.conversations = &conversations;
        options.sounds = &sounds;
        options.clock = &clock;
        options.defaults = &defaults;
        // A fixed zone keeps date results independent of the machine's own.
        options.zone = QTimeZone::utc();
        return std::make_unique<TrashModel>(options);
    }
    // Waits for work the model started without handing back a task, such as a restore. The second
    // drain delivers what those tasks posted as they ended. A failed ASSERT leaves only this
    // helper; the calling test runs on.
    void settle(TrashModel &model)
    {
        drain();
        ASSERT_TRUE(spinUntil([&] { return model.detachedTasks() == 0; }));
        drain();
    }
    // Looks at the manager's history in memory, not at the store; tests that care about the stored
    // row query `transcriptDB()` as well.
    bool inHistory(const QString &id) const
    {
        const auto &h = manager->transcriptHistory();
        return std::any_of(h.begin(), h.end(), [&](const SharedTranscriptSnapshot &s) { return s.id == id; });
    }
    FakeConversationTrash conversations;
};

TEST_F(Trash, RestoringANoteBringsItBackWithANotice)
{
    trash({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}});
    auto model = makeTrash();
    // Checks the row model's signals and indexes through every later change and aborts on the
    // first inconsistency.
    QAbstractItemModelTester tester(model->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model->total(), 2);
    EXPECT_EQ(model->bannerTitle(), QStringLiteral("2 записи можно вернуть"));
    EXPECT_EQ(model->pillText(), QString());
    EXPECT_EQ(model->rows()->rowCount(), 2);
    // The clock has not moved since the trashing, so the full 30 days remain.
    EXPECT_EQ(model->rows()->index(0).data(TrashRowsModel::timeLeftRole).toString(), QStringLiteral("Удалится через 30 дн."));

    model->restore(uuidN(1));
    settle(*model);
    EXPECT_EQ(sounds.played.back(), std::make_pair(InterfaceSound::restore, 0.6f));
    EXPECT_EQ(model->noticeMessage(), QStringLiteral("Заметка восстановлена"));
    EXPECT_EQ(model->noticeSymbol(), QStringLiteral("arrow.uturn.backward.circle.fill"));
    EXPECT_EQ(model->rows()->rowCount(), 1);
    EXPECT_TRUE(inHistory(uuidN(1)));

    // A conversation restored within 2 s replaces the notice and gets its own 2 s.
    clock.advance(std::chrono::milliseconds(1500));
    conversations.add(QStringLiteral("Созвон"), clock.wallNow());
    model->restore(conversations.records[0].id);
    EXPECT_EQ(model->noticeMessage(), QStringLiteral("Разговор восстановлен"));
    // 1.5 s + 1.9 s = 3.4 s after the first notice: had its 2 s limit still applied, the text
    // would have vanished at 2.0 s.
    clock.advance(std::chrono::milliseconds(1900));
    EXPECT_EQ(model->noticeMessage(), QStringLiteral("Разговор восстановлен"));
    // Exactly 2 s after the second notice: at the limit it is already gone.
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(model->noticeMessage(), QString());

    // A restore the conversations model did not carry out announces nothing.
    conversations.add(QStringLiteral("Планёрка"), clock.wallNow());
    // The notice was empty just before, so an empty one after this restore means that nothing was
    // announced.
    conversations.refuseRestore = true;
    model->restore(conversations.records[0].id);
    EXPECT_EQ(model->noticeMessage(), QString());
}

// The account changes while a note is being restored: the old account's restore ends without a
// word, and the new account's trash shows no notice of it.
TEST_F(Trash, ARestoreCutShortByAnAccountChangeShowsNothing)
{
    trash({{uuidN(1), "2026-03-01T07:00:00Z"}});
    auto model = makeTrash();
    model->restore(uuidN(1));
    // Signing in before anything is settled catches the restore while it is still under way.
    signIn(kAccountB);
    settle(*model);
    EXPECT_EQ(model->noticeMessage(), QString());
    // Being cut short does not count as a failure either.
    EXPECT_FALSE(model->noticeFailed());
    EXPECT_EQ(sounds.played.back(), std::make_pair(InterfaceSound::restore, 0.6f)) << "the press itself is heard";
}

// Restored while the trashing is still on its way from the store (the trash has not heard of
// it yet): one press brings the note back, with its notice.
TEST_F(Trash, ANoteRestoredBeforeItsTrashingWasDeliveredComesBack)
{
    trash({{uuidN(2), "2026-03-01T07:10:00Z"}});
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}});
    auto model = makeTrash();
    // The task is kept rather than awaited, so the restore below overlaps the trashing.
    auto trashing = manager->archiveTranscript(uuidN(1));
    model->restore(uuidN(1));
    await(std::move(trashing));
    settle(*model);
    EXPECT_EQ(model->noticeMessage(), QStringLiteral("Заметка восстановлена"));
    EXPECT_TRUE(inHistory(uuidN(1)));
    // Guards the dereference on the next line, and checks the store itself: the history alone
    // would not show a leftover `archivedAt`.
    ASSERT_TRUE(await(manager->transcriptDB()->transcript(uuidN(1))));
    EXPECT_FALSE(await(manager->transcriptDB()->transcript(uuidN(1)))->archivedAt);
    ASSERT_EQ(model->rows()->rowCount(), 1);
    EXPECT_EQ(model->rows()->index(0).data(TrashRowsModel::itemIDRole).toString(), uuidN(2));
}

TEST_F(Trash, ANoteRestoredDuringTheConfirmationIsNotErased)
{
    trash({{uuidN(1), "2026-03-01T07:00:00Z"}});
    auto model = makeTrash();
    model->askToDelete(uuidN(1));
    EXPECT_EQ(model->confirmationTitle(), QStringLiteral("Удалить заметку навсегда?"));
    // Another device restores it meanwhile.
    await(manager->restoreTranscript(uuidN(1)));
    // The answer applies to the note's state now, not to its state when the question was asked.
    model->confirm();
    settle(*model);
    EXPECT_EQ(sounds.count(InterfaceSound::tear), 0);
    ASSERT_TRUE(await(manager->transcriptDB()->transcript(uuidN(1))));
    EXPECT_TRUE(inHistory(uuidN(1)));

    // Still in the trash: erased, with the tear sound and no notice.
    await(manager->archiveTranscript(uuidN(1)));
    model->askToDelete(uuidN(1));
    model->confirm();
    settle(*model);
    EXPECT_EQ(sounds.played.back(), std::make_pair(InterfaceSound::tear, 0.6f));
    EXPECT_TRUE(manager->archivedTranscripts().empty());
    EXPECT_EQ(model->noticeMessage(), QString());
    EXPECT_EQ(model->total(), 0);
}

TEST_F(Trash, EmptyingDeletesOnlyWhatWasCounted)
{
    trash({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}});
    conversations.add(QStringLiteral("Созвон"), clock.wallNow());
    auto model = makeTrash();
    model->askToEmpty();
    // Two notes and one conversation: the count covers both kinds.
    EXPECT_EQ(model->confirmationTitle(), QStringLiteral("Удалить 3 записи навсегда?"));
    // Trashed after the sheet was drawn: stays.
    seed({{uuidN(3), "2026-03-01T07:20:00Z"}});
    await(manager->archiveTranscript(uuidN(3)));
    conversations.add(QStringLiteral("Позже"), clock.wallNow());
    // The late note and conversation are already in the trash here, so only the set fixed by
    // `askToEmpty` can spare them.
    model->confirm();
    settle(*model);
    ASSERT_EQ(manager->archivedTranscripts().size(), 1u);
    EXPECT_EQ(manager->archivedTranscripts()[0].id, uuidN(3));
    ASSERT_EQ(conversations.records.size(), 1);
    EXPECT_EQ(conversations.records[0].title, QStringLiteral("Позже"));
    EXPECT_EQ(conversations.deleted.size(), 1u);
    EXPECT_EQ(model->noticeMessage(), QString());
}

TEST_F(Trash, KindsLabelsAndEmptyStates)
{
    conversations.add(QStringLiteral("Созвон"), clock.wallNow());
    // Stored before the model is built, an unknown kind falls back to notes.
    defaults.setValue(QStringLiteral("VeskoMac.trashKind"), QStringLiteral("что-то"));
    auto model = makeTrash();
    EXPECT_EQ(model->kind(), QStringLiteral("Заметки"));
    EXPECT_EQ(model->notesLabel(), QStringLiteral("Заметки"));
    // The count is added only when there is something to count: the empty notes label above has
    // none.
    EXPECT_EQ(model->conversationsLabel(), QStringLiteral("Разговоры · 1"));
    EXPECT_EQ(model->rows()->rowCount(), 0);
    EXPECT_EQ(model->kindEmptyTitle(), QStringLiteral("Удалённых заметок нет"));
    EXPECT_EQ(model->kindEmptyDetail(), QStringLiteral("В корзине сейчас только разговоры."));
    EXPECT_EQ(model->kindEmptyAction(), QStringLiteral("Показать разговоры"));
    model->setKind(QStringLiteral("Разговоры"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("VeskoMac.trashKind")), QStringLiteral("Разговоры"));
    ASSERT_EQ(model->rows()->rowCount(), 1);
    EXPECT_EQ(model->rows()->index(0).data(TrashRowsModel::symbolRole).toString(), QStringLiteral("bubble.left.and.bubble.right"));
    EXPECT_EQ(model->rows()->index(0).data(TrashRowsModel::linesRole).toInt(), 1);

    // The counter of the sidebar and the warning pill.
    TrashCountModel count(*manager, &conversations);
    EXPECT_EQ(count.text(), QStringLiteral("1"));
    // 28 of the 30 days have passed, leaving two, which is close enough for the warning.
    clock.advance(std::chrono::hours(24 * 28));
    model->refresh();
    EXPECT_EQ(model->pillText(), QStringLiteral("Скоро удалится: 1"));
    EXPECT_TRUE(model->rows()->index(0).data(TrashRowsModel::warningRole).toBool());
    conversations.records.clear();
    // The list was cleared directly, so the signal has to be sent by hand for the counter to
    // update.
    Q_EMIT conversations.archivedRecordsChanged();
    // Zero shows as an empty text, not as "0".
    EXPECT_EQ(count.text(), QString());
}

} // namespace
