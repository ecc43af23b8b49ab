// The notes workspace over the transcript manager on a temporary store and a virtual clock:
// selection, copying, searching and the deletion with its undo window.
#include "notestesthelpers.h"
#include "typedsettings.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace vesko;
using namespace vesko::test;
using controls::InterfaceSound;

namespace {

// Drives a notes workspace through its public calls and checks what a page would show (the listed
// notes, the selection, the notice) together with the requests recorded by a fake set of actions.
// Most tests seed notes, build the workspace, call appear and then act. Delays such as the
// five-second undo window run out when the test advances the clock, and settle then lets the work
// that was started finish. The usual order is therefore advance, settle, read. actions.moved shows
// that a move was requested; the manager's archive shows that it went through.
class NotesWorkspace : public NotesFixture {};

TEST_F(NotesWorkspace, UndoWithinFiveSecondsRestoresSelectsAndFocuses)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}, {uuidN(3), "2026-03-01T07:20:00Z"}});
    auto workspace = makeWorkspace();
    // In Fatal mode the tester aborts the run as soon as the list model breaks the item model
    // contract, so the row changes of deletion and undo are checked without further assertions.
    QAbstractItemModelTester tester(workspace->notes(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Attached before appear, so the count read at the end of the test covers the first load as
    // well as the deletion and the undo. All of them must arrive as row changes, because a reset
    // would make a view drop its state.
    QSignalSpy resets(workspace->notes(), &QAbstractItemModel::modelReset);
    workspace->appear();
    // The seeds run from oldest to newest and the list shows the newest first, so note 3 is at the
    // top and "below" means older.
    EXPECT_EQ(visibleIDs(*workspace), (QStringList{uuidN(3), uuidN(2), uuidN(1)}));
    workspace->selectNote(uuidN(2));

    workspace->deleteNote(uuidN(2));
    EXPECT_EQ(visibleIDs(*workspace), (QStringList{uuidN(3), uuidN(1)}));
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(1)); // the note below
    EXPECT_EQ(workspace->noticeMessage(), QStringLiteral("Перенесено в корзину"));
    ASSERT_TRUE(workspace->pendingDeletion());
    // The undo needs the token of the deletion it belongs to, so the token is read while that
    // deletion is still pending.
    const QString token = workspace->pendingTokenText();

    // 100 ms before the window closes, the last stretch in which an undo must still work.
    clock.advance(std::chrono::milliseconds(4900));
    const int focusBefore = workspace->listFocusRequested();
    workspace->undoPendingDeletion(token);
    EXPECT_EQ(visibleIDs(*workspace), (QStringList{uuidN(3), uuidN(2), uuidN(1)}));
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(2));
    EXPECT_TRUE(workspace->listFocusRequested() && focusBefore);
    EXPECT_EQ(workspace->noticeMessage(), QString());
    EXPECT_EQ(sounds.played.back(), std::make_pair(InterfaceSound::restore, 0.6f));
    EXPECT_EQ(sounds.played.front(), std::make_pair(InterfaceSound::trash, 0.6f)); // sounds are off in the settings

    // Well past the original deadline of five seconds. A timer that survived the undo would fire
    // here and fill actions.moved.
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
    // 4999 ms and then 1 ms more pin the deadline: nothing is requested before 5000 ms, and the
    // request goes out at exactly 5000 ms.
    clock.advance(std::chrono::milliseconds(4999));
    EXPECT_TRUE(actions.moved.empty());
    clock.advance(std::chrono::milliseconds(1));
    // Read before settle: the request is made while the clock advances, and only its completion is
    // asynchronous.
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

// There is one pending deletion at a time, and each has its own token. The test overlaps two
// deletions, tries the outdated token, then undoes with the current one.
TEST_F(NotesWorkspace, ASecondDeletionCommitsTheFirstAndOnlyItCanBeUndone)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}, {uuidN(3), "2026-03-01T07:20:00Z"}});
    auto workspace = makeWorkspace();
    workspace->appear();
    workspace->deleteNote(uuidN(3));
    const QString first = workspace->pendingTokenText();
    clock.advance(std::chrono::seconds(2));
    workspace->deleteNote(uuidN(1));
    // Only two seconds have passed, so this move comes from the second deletion and not from a
    // timer.
    EXPECT_EQ(actions.moved, std::vector<QString>{uuidN(3)});
    // The first token no longer matches the pending deletion, so the call must leave note 1
    // pending and must not bring note 3 back.
    workspace->undoPendingDeletion(first);
    EXPECT_EQ(workspace->pendingDeletion()->note.id, uuidN(1));
    // The second gets its own full five seconds.
    clock.advance(std::chrono::seconds(4));
    // Six seconds after the first deletion but four after the second. A deadline carried over from
    // the first would have moved note 1 by now, making the size 2.
    EXPECT_EQ(actions.moved.size(), 1u);
    workspace->undoPendingDeletion(workspace->pendingTokenText());
    settle(*workspace);
    EXPECT_EQ(visibleIDs(*workspace), (QStringList{uuidN(2), uuidN(1)}));
    ASSERT_EQ(manager->archivedTranscripts().size(), 1u);
}

// A pending deletion belongs to the account it was made in. The change of account must discard it
// without moving the note, since a later commit would run under another account.
TEST_F(NotesWorkspace, AnAccountChangeDropsThePendingNote)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}});
    auto workspace = makeWorkspace();
    workspace->appear();
    workspace->deleteNote(uuidN(1));
    signIn(kAccountB);
    EXPECT_FALSE(workspace->pendingDeletion());
    EXPECT_EQ(workspace->noticeMessage(), QString());
    // Both ways a deletion normally commits are tried after the switch, first the expired window
    // and then leaving the page. Neither may send a request.
    clock.advance(std::chrono::seconds(10));
    workspace->disappear();
    settle(*workspace);
    EXPECT_TRUE(actions.moved.empty());
    signIn(kAccountA);
    // The archive is reloaded for the first account, so the empty result is that account's own and
    // not what was left from the other.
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
    // The clock has not moved since the deletion, so the request can only come from disappear.
    EXPECT_EQ(actions.moved, std::vector<QString>{uuidN(1)});
    workspace.reset(); // the request outlives the view
    drain();
    // With the workspace destroyed there is nothing to settle, so the wait watches the manager,
    // which has to finish the archiving by itself.
    ASSERT_TRUE(spinUntil([&] { return manager->archivedTranscripts().size() == 1; }));
}

// The note is hidden from the moment of deletion, before the move is known to work. When the move
// fails, hiding has to be taken back and the error reported through the actions.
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
    // The highlighted note is a fallback worked out from the list. Keeping it out of the stored
    // selection leaves "nothing chosen" distinct from "note 3 chosen".
    EXPECT_FALSE(workspace->storedSelectionID());
    // Steps are clamped, not wrapped: going up from the first note stays on note 3, and going down
    // from the last stays on note 1.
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
    // Only note 2 comes back. The deletions of notes 1 and 3 were each committed by the deletion
    // that followed, so the current token covers the last one alone.
    settle(*workspace);
    workspace->selectNote(QStringLiteral("elsewhere"));
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(2));
    EXPECT_EQ(workspace->storedSelectionID(), QStringLiteral("elsewhere"));
}

TEST_F(NotesWorkspace, ShowingANoteSelectsItWithItsVersionAndTheDetailFollows)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}});
    auto workspace = makeWorkspace();
    workspace->appear();
    workspace->selectNote(uuidN(1));
    // Created after the first selectNote, so the counts below cover the showNote calls alone.
    QSignalSpy changes(workspace.get(), &notes::NotesWorkspaceModel::selectionChanged);
    // A finished dictation (or a version picked in its panel) is the note the page shows.
    notes::NoteSelection &selection = *workspace;
    selection.showNote(uuidN(2), QStringLiteral("v2"));
    EXPECT_EQ(workspace->selectedNoteIDText(), uuidN(2));
    EXPECT_EQ(workspace->selectedVersionIDText(), QStringLiteral("v2"));
    EXPECT_EQ(workspace->shownNote().noteID, uuidN(2));
    EXPECT_EQ(changes.count(), 1);
    selection.showNote(uuidN(2), QStringLiteral("v2"));
    EXPECT_EQ(changes.count(), 1) << "the same selection announces nothing";
    // The same note without a version is still a different selection, so the version is cleared
    // and a second signal is sent.
    selection.showNote(uuidN(2), std::nullopt);
    EXPECT_EQ(workspace->selectedVersionIDText(), QString());
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(NotesWorkspace, CopyShowsTheShownVersionAndTheNotice)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}});
    auto workspace = makeWorkspace();
    workspace->appear();

    SharedTranscriptSnapshot styled = manager->transcriptHistory()[0];
    styled.stylizations = std::vector<SharedTranscriptStylization>{{"v1", "formal", "деловой текст", ""}};
    // The version has to be in the published history before it is selected by its id, or there
    // would be no styled text to copy.
    manager->publishHistoryPage({styled});
    workspace->setSelectedVersionIDText(QStringLiteral("v1"));
    workspace->copySelectedNote();
    EXPECT_EQ(actions.clipboard.back(), QStringLiteral("деловой текст"));
    EXPECT_EQ(workspace->noticeMessage(), QStringLiteral("Текст скопирован"));
    workspace->copyNote(uuidN(1)); // the menu's copy: the recognised text, no notice of its own
    EXPECT_EQ(actions.clipboard.back(), QStringLiteral("заметка ") + uuidN(1));

    clock.advance(std::chrono::milliseconds(1000));
    // The second copy restarts the notice. At the next check 2000 ms have passed since the first
    // copy but 1000 ms since the second, and the notice still shows; 600 ms later, 1600 ms after
    // the second copy, it is gone.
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
    // With nothing selected the newest note, 2, is shown. It has no audio, so the press is
    // refused, and the toggle count of 1 at the end shows that it was not counted.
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
    // Each seeded text is "заметка " followed by the note's id, so this query matches note 1
    // alone.
    workspace->setSearchQuery(QStringLiteral("заметка ") + uuidN(1));
    EXPECT_TRUE(visibleIDs(*workspace).isEmpty());
    EXPECT_TRUE(workspace->searchLoading());
    EXPECT_FALSE(workspace->showsEmptyState()); // blank while loading
    // The search starts its work after a delay on the virtual clock, so the clock is advanced
    // before settling.
    clock.advance(std::chrono::milliseconds(200));
    settle(*workspace);
    EXPECT_EQ(visibleIDs(*workspace), QStringList{uuidN(1)});
    EXPECT_FALSE(workspace->showsEarlierNotes());

    // A change of the history restarts the search.
    workspace->deleteNote(uuidN(1));
    EXPECT_TRUE(visibleIDs(*workspace).isEmpty());
    clock.advance(std::chrono::seconds(5));
    // This waits for the move and the manager's detached tasks, not for the search. The restarted
    // search still needs the clock to advance, which is why it is seen loading on the next line.
    ASSERT_TRUE(spinUntil([&] { return workspace->deletingIDs().isEmpty() && manager->detachedTasks() == 0; }));
    EXPECT_TRUE(workspace->searchLoading());
    clock.advance(std::chrono::milliseconds(200));
    settle(*workspace);
    EXPECT_TRUE(visibleIDs(*workspace).isEmpty());
    EXPECT_EQ(workspace->emptyTitle(), QStringLiteral("Ничего не найдено"));

    // A query of spaces counts as a search that finds nothing, not as no search: the empty state
    // carries the search symbol. Clearing the query below brings the list back without any delay.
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
    // The chosen width is stored as given and bounded only for display. 600 shows as 472 in a
    // container of 900 and returns to 600 once the container is 1400 wide.
    workspace->setSavedListWidth(600);
    EXPECT_EQ(workspace->displayedListWidth(900), 472);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("VeskoMac.noteListWidth")), 600);
    EXPECT_EQ(workspace->displayedListWidth(1400), 600);

    // The divider: a drag follows the pointer between the bounds; a step stores 20 points more
    // or less of what is shown.
    EXPECT_EQ(workspace->dragListWidth(300, 40, 1400), 340);
    EXPECT_EQ(workspace->dragListWidth(300, -200, 1400), 240);
    EXPECT_EQ(workspace->dragListWidth(300, 900, 900), 472);
    const struct {
        double stored;
        bool increment;
        double container;
        double result;
    } steps[] = {{300, true, 1400, 320}, {300, false, 1400, 280}, {250, false, 1400, 240}, {600, true, 900, 472}, {600, false, 900, 452}};
    for (const auto &step : steps) {
        workspace->setSavedListWidth(step.stored);
        // A step starts from the displayed width. With 600 stored in a container of 900 the list
        // shows 472, so a step down stores 452, not 580, and a step up stays at the bound of 472.
        workspace->stepListWidth(step.increment, step.container);
        EXPECT_EQ(workspace->savedListWidth(), step.result) << step.stored << " " << step.increment;
    }
}

TEST_F(NotesWorkspace, ReRecognitionIsOfferedForPrivateNotesWithAudioOneAtATime)
{
    // The second list names the private notes. With audio on notes 1 and 3, only note 1 meets both
    // conditions.
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}, {uuidN(3), "2026-03-01T07:20:00Z"}},
         {uuidN(1), uuidN(2)});
    actions.withAudio = {uuidN(1), uuidN(3)};
    auto workspace = makeWorkspace();
    workspace->appear();
    QSignalSpy reprocessing(workspace.get(), &notes::NotesWorkspaceModel::reprocessingChanged);

    // Not private (3), private without audio (2): no button, a press does nothing.
    for (const QString &id : {uuidN(3), uuidN(2)}) {
        workspace->selectNote(id);
        EXPECT_FALSE(workspace->shownNote().reprocessable) << id.toStdString();
        // Pressed although no button is offered: the model has to refuse by itself and not rely on
        // the view hiding the button.
        workspace->reprocessSelectedNote();
    }
    settle(*workspace);
    EXPECT_TRUE(actions.reprocessed.empty());
    EXPECT_FALSE(workspace->shownNote().retention.isEmpty());

    workspace->selectNote(uuidN(1));
    EXPECT_TRUE(workspace->shownNote().reprocessable);
    EXPECT_TRUE(workspace->shownNote().retention.isEmpty());
    // Another note being recognised again holds the button back.
    workspace->setProcessingNoteID(uuidN(9));
    // Note 9 is not in the list, so it is any recognition in progress that blocks, not just one of
    // the shown note.
    EXPECT_TRUE(workspace->reprocessing());
    workspace->reprocessSelectedNote();
    settle(*workspace);
    EXPECT_TRUE(actions.reprocessed.empty());
    workspace->setProcessingNoteID(std::nullopt);
    // Clearing twice changes nothing the second time. The two signals counted are the one for
    // setting the note and the one for the first clearing.
    workspace->setProcessingNoteID(std::nullopt);
    EXPECT_EQ(reprocessing.count(), 2);
    workspace->reprocessSelectedNote();
    settle(*workspace);
    // A single entry also shows that the press made while busy was dropped, not queued until the
    // other recognition ended.
    EXPECT_EQ(actions.reprocessed, std::vector<QString>{uuidN(1)});
}

TEST_F(NotesWorkspace, AMoveOfTheSelectionAnnouncesOnlyWhatTheDetailChanges)
{
    // The dates are picked so that each move changes one of the two time fields: notes 2 and 1
    // share the day, notes 1 and 3 share the hour of 07:00.
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}, {uuidN(3), "2026-02-27T07:00:00Z"}});
    auto workspace = makeWorkspace();
    workspace->appear();
    // The detail is one object whose fields change with the selection, so spies connected once
    // keep counting over all the moves.
    notes::NoteDetailModel &detail = *workspace->detail();
    workspace->selectNote(uuidN(2));
    EXPECT_EQ(detail.noteID(), uuidN(2));
    EXPECT_EQ(detail.text(), QStringLiteral("заметка ") + uuidN(2));
    EXPECT_EQ(detail.timeText(), QStringLiteral("07:10"));

    QSignalSpy id(&detail, &notes::NoteDetailModel::noteIDChanged), text(&detail, &notes::NoteDetailModel::textChanged),
        date(&detail, &notes::NoteDetailModel::dateTextChanged), time(&detail, &notes::NoteDetailModel::timeTextChanged),
        retention(&detail, &notes::NoteDetailModel::retentionChanged);
    workspace->moveSelection(1); // same day, another time
    EXPECT_EQ(detail.noteID(), uuidN(1));
    EXPECT_EQ(std::tuple(id.count(), text.count(), date.count(), time.count(), retention.count()), std::tuple(1, 1, 0, 1, 0));
    workspace->moveSelection(1); // another day, the same time
    EXPECT_EQ(std::tuple(id.count(), date.count(), time.count()), std::tuple(2, 1, 1));
    // A change elsewhere that leaves the shown note as it was announces nothing.
    workspace->setSearchQuery(QString());
    workspace->notes()->refreshInsertions();
    // The text has changed twice, once for each move. Setting an already empty query and
    // refreshing the insertions add nothing to any count.
    EXPECT_EQ(std::tuple(id.count(), text.count(), date.count(), time.count()), std::tuple(2, 2, 1, 1));

    // No selection left: every field empties.
    workspace->setSearchQuery(QStringLiteral("   "));
    EXPECT_EQ(detail.facts(), notes::NoteDetailFacts{});
}

TEST_F(NotesWorkspace, TheInsertionBadgeFollowsTheRecords)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}});
    actions.insertions[uuidN(1)] = {QStringLiteral("Вставлено на meet.google.com в Firefox"), QStringLiteral("Firefox"),
                                    QStringLiteral("org.mozilla.firefox"), QStringLiteral("meet.google.com"),
                                    QStringLiteral("Google Meet")};
    auto workspace = makeWorkspace();
    workspace->appear();
    auto &rows = *workspace->notes();
    // Reads the badge through the model's role, the way a delegate does, so the mapping from
    // record to row is tested too.
    const auto badge = [&](int row) { return rows.data(rows.index(row), notes::NotesListModel::insertionRole).toMap(); };
    ASSERT_EQ(workspace->visibleNotes().front().id, uuidN(2));
    EXPECT_TRUE(badge(0).isEmpty());
    EXPECT_EQ(badge(1).value(QStringLiteral("text")).toString(), QStringLiteral("Вставлено на meet.google.com в Firefox"));
    // The icon address is built from the application's id, the third field of the record, and not
    // from its name.
    EXPECT_EQ(badge(1).value(QStringLiteral("icon")).toString(), QStringLiteral("image://appicon/org.mozilla.firefox"));
    EXPECT_EQ(badge(1).value(QStringLiteral("site")).toString(), QStringLiteral("meet.google.com"));
    EXPECT_EQ(badge(1).value(QStringLiteral("siteName")).toString(), QStringLiteral("Google Meet"));
    EXPECT_TRUE(workspace->shownNote().insertion.isEmpty());

    // A record written after the note is listed reaches the drawn rows and the detail.
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    actions.insertions[uuidN(2)] = {QStringLiteral("Текст передан в Telegram"), QStringLiteral("Telegram"), QString(), QString(), QString()};
    // Changing the fake's record announces nothing. Writing a key that ends in the note's id is
    // what makes the workspace read the record again, and the text shown still comes from the
    // fake.
    defaults.setValue(QStringLiteral("VeskoMac.insertion.") + uuidN(7) + QLatin1Char('.') + uuidN(2), QStringLiteral("{}"));
    ASSERT_EQ(changed.count(), 1);
    // Naming just the insertion role keeps views from refreshing the rest of the row.
    EXPECT_EQ(changed.front().at(2).value<QList<int>>(), QList<int>{notes::NotesListModel::insertionRole});
    const QVariantMap shown = workspace->shownNote().insertion;
    EXPECT_EQ(shown.value(QStringLiteral("text")).toString(), QStringLiteral("Текст передан в Telegram"));
    // The record has no application id, so the icon stays empty instead of becoming an address
    // with no id in it.
    EXPECT_TRUE(shown.value(QStringLiteral("icon")).toString().isEmpty());
}

} // namespace
