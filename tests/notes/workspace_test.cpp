// The notes workspace over the transcript manager on a temporary store and a virtual clock:
// selection, copying, searching and the deletion with its undo window.
#include "notestesthelpers.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace vesko;
using namespace vesko::test;
using controls::MacSoundEffect;

namespace {

class NotesWorkspace : public NotesFixture {};

TEST_F(NotesWorkspace, UndoWithinFiveSecondsRestoresSelectsAndFocuses)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}, {uuidN(3), "2026-03-01T07:20:00Z"}});
    auto workspace = makeWorkspace();
    QAbstractItemModelTester tester(workspace->notes(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(workspace->notes(), &QAbstractItemModel::modelReset);
    workspace->appear();
    EXPECT_EQ(visibleIDs(*workspace), (QStringList{uuidN(3), uuidN(2), uuidN(1)}));
    workspace->selectNote(uuidN(2));

    workspace->deleteNote(uuidN(2));
    EXPECT_EQ(visibleIDs(*workspace), (QStringList{uuidN(3), uuidN(1)}));
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(1)); // the note below
    EXPECT_EQ(workspace->noticeMessage(), QStringLiteral("Перенесено в корзину"));
    ASSERT_TRUE(workspace->pendingDeletion());
    const QString token = workspace->pendingTokenText();

    clock.advance(std::chrono::milliseconds(4900));
    const int focusBefore = workspace->listFocusRequested();
    workspace->undoPendingDeletion(token);
    EXPECT_EQ(visibleIDs(*workspace), (QStringList{uuidN(3), uuidN(2), uuidN(1)}));
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(2));
    EXPECT_TRUE(workspace->listFocusRequested() && focusBefore);
    EXPECT_EQ(workspace->noticeMessage(), QString());
    EXPECT_EQ(sounds.played.back(), std::make_pair(MacSoundEffect::restore, 0.6f));
    EXPECT_EQ(sounds.played.front(), std::make_pair(MacSoundEffect::trash, 0.6f)); // sounds are off in the settings

    clock.advance(std::chrono::seconds(10));
    settle(*workspace);
    EXPECT_TRUE(actions.moved.empty());
    EXPECT_TRUE(manager->archivedTranscripts().empty());
    EXPECT_EQ(resets.size(), 0);
}

TEST_F(NotesWorkspace, AfterFiveSecondsTheNoteReachesTheTrash)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}});
    auto workspace = makeWorkspace();
    workspace->appear();
    workspace->deleteNote(uuidN(2));
    clock.advance(std::chrono::milliseconds(4999));
    EXPECT_TRUE(actions.moved.empty());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(actions.moved, std::vector<QString>{uuidN(2)});
    EXPECT_EQ(workspace->noticeMessage(), QString());
    // Hidden while in flight, then gone from the history.
    EXPECT_EQ(visibleIDs(*workspace), QStringList{uuidN(1)});
    settle(*workspace);
    EXPECT_TRUE(workspace->deletingIDs().isEmpty());
    EXPECT_EQ(visibleIDs(*workspace), QStringList{uuidN(1)});
    ASSERT_EQ(manager->archivedTranscripts().size(), 1u);
    EXPECT_EQ(manager->archivedTranscripts()[0].id, uuidN(2));
}

TEST_F(NotesWorkspace, ASecondDeletionCommitsTheFirstAndOnlyItCanBeUndone)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}, {uuidN(3), "2026-03-01T07:20:00Z"}});
    auto workspace = makeWorkspace();
    workspace->appear();
    workspace->deleteNote(uuidN(3));
    const QString first = workspace->pendingTokenText();
    clock.advance(std::chrono::seconds(2));
    workspace->deleteNote(uuidN(1));
    EXPECT_EQ(actions.moved, std::vector<QString>{uuidN(3)});
    workspace->undoPendingDeletion(first);
    EXPECT_EQ(workspace->pendingDeletion()->note.id, uuidN(1));
    // The second gets its own full five seconds.
    clock.advance(std::chrono::seconds(4));
    EXPECT_EQ(actions.moved.size(), 1u);
    workspace->undoPendingDeletion(workspace->pendingTokenText());
    settle(*workspace);
    EXPECT_EQ(visibleIDs(*workspace), (QStringList{uuidN(2), uuidN(1)}));
    ASSERT_EQ(manager->archivedTranscripts().size(), 1u);
}

TEST_F(NotesWorkspace, AnAccountChangeDropsThePendingNote)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}});
    auto workspace = makeWorkspace();
    workspace->appear();
    workspace->deleteNote(uuidN(1));
    signIn(kAccountB);
    EXPECT_FALSE(workspace->pendingDeletion());
    EXPECT_EQ(workspace->noticeMessage(), QString());
    clock.advance(std::chrono::seconds(10));
    workspace->disappear();
    settle(*workspace);
    EXPECT_TRUE(actions.moved.empty());
    signIn(kAccountA);
    await(manager->reloadArchivedTranscripts());
    EXPECT_TRUE(manager->archivedTranscripts().empty());
}

TEST_F(NotesWorkspace, LeavingCommitsAtOnce)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}});
    auto workspace = makeWorkspace();
    workspace->appear();
    workspace->deleteNote(uuidN(1));
    workspace->disappear();
    EXPECT_EQ(actions.moved, std::vector<QString>{uuidN(1)});
    workspace.reset(); // the request outlives the view
    drain();
    ASSERT_TRUE(spinUntil([&] { return manager->archivedTranscripts().size() == 1; }));
}

TEST_F(NotesWorkspace, AFailedMoveShowsTheNoteAgainWithTheError)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}});
    actions.failMoves = true;
    auto workspace = makeWorkspace();
    workspace->appear();
    workspace->deleteNote(uuidN(1));
    clock.advance(std::chrono::seconds(5));
    settle(*workspace);
    EXPECT_EQ(visibleIDs(*workspace), QStringList{uuidN(1)});
    EXPECT_EQ(actions.lastError, QStringLiteral("Не удалось перенести заметку в корзину. Повтори попытку."));
}

TEST_F(NotesWorkspace, SelectionAfterDeletionAndItsFallback)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}, {uuidN(3), "2026-03-01T07:20:00Z"}});
    auto workspace = makeWorkspace();
    workspace->appear();
    // Nothing stored: the first note shows, and nothing is written back.
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(3));
    EXPECT_FALSE(workspace->storedSelectionID());
    workspace->moveSelection(-1);
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(3));
    workspace->moveSelection(1);
    workspace->moveSelection(1);
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(1));
    workspace->moveSelection(1);
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(1));
    // The last note: the one above.
    workspace->deleteSelectedNote();
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(2));
    // Not the selected one: the selection stays.
    workspace->deleteNote(uuidN(3));
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(2));
    // The only one: nothing, and the empty state.
    workspace->deleteNote(uuidN(2));
    EXPECT_EQ(workspace->selectedNoteIDText(), QString());
    EXPECT_TRUE(workspace->showsEmptyState());
    EXPECT_EQ(workspace->emptyTitle(), QStringLiteral("Говори — Vesko запишет"));
    // A stored selection outside the list highlights the first without being replaced.
    workspace->undoPendingDeletion(workspace->pendingTokenText());
    settle(*workspace);
    workspace->selectNote(QStringLiteral("elsewhere"));
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(2));
    EXPECT_EQ(workspace->storedSelectionID(), QStringLiteral("elsewhere"));
}

TEST_F(NotesWorkspace, CopyShowsTheShownVersionAndTheNotice)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}});
    auto workspace = makeWorkspace();
    workspace->appear();

    SharedTranscriptSnapshot styled = manager->transcriptHistory()[0];
    styled.stylizations = std::vector<SharedTranscriptStylization>{{"v1", "formal", "деловой текст", ""}};
    manager->publishHistoryPage({styled});
    workspace->setSelectedVersionIDText(QStringLiteral("v1"));
    workspace->copySelectedNote();
    EXPECT_EQ(actions.clipboard.back(), QStringLiteral("деловой текст"));
    EXPECT_EQ(workspace->noticeMessage(), QStringLiteral("Текст скопирован"));
    workspace->copyNote(uuidN(1)); // the menu's copy: the recognised text, no notice of its own
    EXPECT_EQ(actions.clipboard.back(), QStringLiteral("заметка ") + uuidN(1));

    clock.advance(std::chrono::milliseconds(1000));
    workspace->copySelectedNote();
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(workspace->copiedNoticeShown());
    clock.advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(workspace->copiedNoticeShown());

    // A deletion replaces the copy notice.
    workspace->copySelectedNote();
    workspace->deleteNote(uuidN(1));
    EXPECT_EQ(workspace->noticeMessage(), QStringLiteral("Перенесено в корзину"));
    EXPECT_FALSE(workspace->copiedNoticeShown());
    // With nothing listed, Ctrl+C does nothing.
    const auto copies = actions.clipboard.size();
    workspace->copySelectedNote();
    EXPECT_EQ(actions.clipboard.size(), copies);
}

TEST_F(NotesWorkspace, SpaceTogglesOnlyNotesWithAudio)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}});
    actions.withAudio = {uuidN(1)};
    auto workspace = makeWorkspace();
    workspace->appear();
    EXPECT_FALSE(workspace->togglePlayback());
    workspace->selectNote(uuidN(1));
    EXPECT_TRUE(workspace->togglePlayback());
    EXPECT_EQ(workspace->playToggle(), 1);
}

TEST_F(NotesWorkspace, SearchShowsResultsAndRestartsOnHistoryChanges)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}});
    auto workspace = makeWorkspace();
    workspace->appear();
    workspace->setSearchQuery(QStringLiteral("заметка ") + uuidN(1));
    EXPECT_TRUE(visibleIDs(*workspace).isEmpty());
    EXPECT_TRUE(workspace->searchLoading());
    EXPECT_FALSE(workspace->showsEmptyState()); // blank while loading
    clock.advance(std::chrono::milliseconds(200));
    settle(*workspace);
    EXPECT_EQ(visibleIDs(*workspace), QStringList{uuidN(1)});
    EXPECT_FALSE(workspace->showsEarlierNotes());

    // A change of the history restarts the search.
    workspace->deleteNote(uuidN(1));
    EXPECT_TRUE(visibleIDs(*workspace).isEmpty());
    clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(spinUntil([&] { return workspace->deletingIDs().isEmpty() && manager->detachedTasks() == 0; }));
    EXPECT_TRUE(workspace->searchLoading());
    clock.advance(std::chrono::milliseconds(200));
    settle(*workspace);
    EXPECT_TRUE(visibleIDs(*workspace).isEmpty());
    EXPECT_EQ(workspace->emptyTitle(), QStringLiteral("Ничего не найдено"));

    workspace->setSearchQuery(QStringLiteral("   "));
    clock.advance(std::chrono::milliseconds(200));
    settle(*workspace);
    EXPECT_TRUE(visibleIDs(*workspace).isEmpty());
    EXPECT_TRUE(workspace->showsEmptyState());
    EXPECT_EQ(workspace->emptySymbol(), QStringLiteral("magnifyingglass"));
    workspace->setSearchQuery(QString());
    EXPECT_EQ(visibleIDs(*workspace), QStringList{uuidN(2)});
}

TEST_F(NotesWorkspace, ListWidthIsStoredOnlyByTheUser)
{
    auto workspace = makeWorkspace();
    EXPECT_EQ(workspace->savedListWidth(), 280);
    workspace->setSavedListWidth(600);
    EXPECT_EQ(workspace->displayedListWidth(900), 472);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("VeskoMac.noteListWidth")), 600);
    EXPECT_EQ(workspace->displayedListWidth(1400), 600);
}

} // namespace
