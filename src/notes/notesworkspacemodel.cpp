/*
 * Joins the note history, the search and the user's actions into one list, one selection and one
 * set of detail facts. Changes from the manager or the search end in rebuild(), which filters,
 * sorts and hands the notes to the list model; selectionChanged then recomputes the detail pane.
 * Deletion has two stages: a note first waits in m_pending, where it can be undone, then sits in
 * m_deletingIDs while the request runs, and rebuild() hides it in both. Account and history
 * revisions tell when a selection, a deletion or a search belongs to an earlier state.
 */
#include "notesworkspacemodel.h"

#include <controls/screenreadernotice.h>
#include <support/clock.h>
#include <support/typedsettings.h>

#include "notetexts.h"

#include "async.h"
#include "settingrules.h"

#include <QPointer>

namespace vesko::notes {

namespace {
const QString kListWidthKey = QStringLiteral("VeskoMac.noteListWidth");
// Any settings key that starts with this makes the list and the detail pane read their insertion
// records again.
const QString kInsertionPrefix = QStringLiteral("VeskoMac.insertion.");
constexpr double kDefaultListWidth = 280;
} // namespace

template<typename F>
void NotesWorkspaceModel::spawn(F work)
{
    spawnTask(m_detached, std::move(work));
}

NotesWorkspaceModel::NotesWorkspaceModel(NotesWorkspaceOptions options, QObject *parent)
    : QObject(parent)
    , m_manager(*options.manager)
    , m_actions(*options.actions)
    , m_sounds(options.sounds)
    , m_clock(*options.clock)
    , m_defaults(options.defaults)
    , m_zone(options.zone)
    , m_search(*options.clock)
    , m_revision(options.manager->accountRevision())
{
    connect(&m_manager, &TranscriptManager::historyChanged, this, &NotesWorkspaceModel::sourceChanged);
    connect(&m_manager, &TranscriptManager::flagsChanged, this, [this] {
        sourceChanged();
        Q_EMIT footerChanged();
    });
    connect(&m_search, &TranscriptHistorySearch::resultsChanged, this, &NotesWorkspaceModel::rebuild);
    // These also count as selection changes because showsEmptyState() depends on whether the
    // search is loading.
    for (auto signal : {&TranscriptHistorySearch::isLoadingChanged, &TranscriptHistorySearch::errorTextChanged,
                        &TranscriptHistorySearch::hasMoreChanged})
        connect(&m_search, signal, this, [this] {
            Q_EMIT footerChanged();
            Q_EMIT selectionChanged();
        });
    if (m_defaults)
        connect(m_defaults, &TypedSettings::changed, this, [this](const QString &key) {
            if (key == kListWidthKey)
                Q_EMIT savedListWidthChanged();
            else if (key.startsWith(kInsertionPrefix)) {
                // A delivery may record where the text went after its note is listed.
                m_list.refreshInsertions();
                Q_EMIT selectionChanged();
            }
        });
    // Every change of what the pane may show is announced as a selection change.
    connect(this, &NotesWorkspaceModel::selectionChanged, this, [this] { m_detail.set(detailFacts()); });
    NoteActions *actions = &m_actions;
    m_list.setInsertionLookup([actions](const QString &id) { return actions->insertion(id); });
    // Comes after the connections and the lookup, so the first selectionChanged already fills the
    // detail facts.
    rebuild();
}

// The timers are cancelled through the clock, so the clock must outlive this model.
NotesWorkspaceModel::~NotesWorkspaceModel()
{
    m_clock.cancel(m_undoTimer);
    m_clock.cancel(m_copiedTimer);
    if (m_searchCancel)
        m_searchCancel->cancel();
}

void NotesWorkspaceModel::sourceChanged()
{
    if (m_manager.accountRevision() != m_revision) {
        // Another account: its pending deletion is dropped, requests in flight end on their own.
        m_revision = m_manager.accountRevision();
        m_clock.cancel(m_undoTimer);
        m_undoTimer = 0;
        const bool hadPending = m_pending.has_value();
        m_pending.reset();
        m_deletingIDs.clear();
        // The selection was the previous account's note.
        m_selectedNoteID.reset();
        m_selectedVersionID.reset();
        if (hadPending)
            Q_EMIT noticeChanged();
    }
    // Runs after the account reset, so the list is not filtered or highlighted with the previous
    // account's ids.
    rebuild();
    restartSearchIfKeyChanged();
}

// Applies the current query, hides notes on their way to the trash and refreshes the selection.
// The history may still contain such a note, so the filter has to run on each rebuild.
void NotesWorkspaceModel::rebuild()
{
    std::vector<SharedTranscriptSnapshot> notes;
    if (!m_query.isEmpty())
        notes = m_search.visibleResults(m_query, m_manager);
    else
        notes = m_manager.transcriptHistory();
    if (m_pending || !m_deletingIDs.isEmpty()) {
        const QString pendingID = m_pending ? m_pending->note.id : QString();
        std::erase_if(notes, [&](const SharedTranscriptSnapshot &note) {
            return (m_pending && note.id == pendingID) || m_deletingIDs.contains(note.id);
        });
    }
    sortNotes(notes);
    m_list.setNotes(std::move(notes), m_clock.wallNow(), m_zone);
    // Must follow setNotes(): the effective selection falls back to the first row, which is known
    // only once the new rows are in place.
    m_list.setSelectedID(selectedNoteIDText());
    // Sent even when the same note stays selected, since its text, versions or flags may have
    // changed and the detail facts are recomputed from this signal.
    Q_EMIT selectionChanged();
}

void NotesWorkspaceModel::restartSearchIfKeyChanged()
{
    // A search is repeated when the query, the account or the history changes, and skipped when
    // all three are as they were. While the page is hidden the key is not stored, so appear()
    // still sees a difference.
    const QString key = m_query + QLatin1Char('|') + m_manager.accountRevision().toString(QUuid::WithoutBraces)
        + QLatin1Char('|') + m_manager.historyRevision().toString(QUuid::WithoutBraces);
    if (!m_shown || key == m_searchKey)
        return;
    m_searchKey = key;
    retrySearch();
}

// Starts a search whatever the stored key says. The earlier request is cancelled first, and the
// new one gets its own token, so a later cancel reaches only the latest search.
void NotesWorkspaceModel::retrySearch()
{
    if (m_searchCancel)
        m_searchCancel->cancel();
    m_searchCancel = std::make_shared<CancellationSource>();
    const CancellationToken token = m_searchCancel->token();
    QPointer<NotesWorkspaceModel> weak(this);
    const QString query = m_query;
    spawn([weak, query, token]() -> QCoro::Task<> {
        if (!weak)
            co_return;
        co_await weak->m_search.scheduleSearch(query, weak->m_manager, token);
    });
}

void NotesWorkspaceModel::loadMoreResults()
{
    QPointer<NotesWorkspaceModel> weak(this);
    spawn([weak]() -> QCoro::Task<> {
        if (!weak)
            co_return;
        co_await weak->m_search.loadMore(weak->m_manager);
    });
}

void NotesWorkspaceModel::setProcessingNoteID(std::optional<QString> id)
{
    if (id == m_processingNoteID)
        return;
    m_processingNoteID = std::move(id);
    Q_EMIT reprocessingChanged();
}

void NotesWorkspaceModel::reprocessSelectedNote()
{
    const auto note = selectedNote();
    // One note is reprocessed at a time, and it needs local audio. An unset deviceOnly counts as
    // false here.
    if (m_processingNoteID || !note || note->deviceOnly != true || !m_actions.audioPath(note->id))
        return;
    NoteActions *actions = &m_actions;
    // A copy, so a selection or list change during the request does not switch it to another note.
    SharedTranscriptSnapshot chosen = *note;
    spawn([actions, chosen]() -> QCoro::Task<> { co_await actions->reprocessNote(chosen); });
}

void NotesWorkspaceModel::loadEarlierNotes()
{
    NoteActions *actions = &m_actions;
    spawn([actions]() -> QCoro::Task<> { co_await actions->loadMoreNotes(); });
}

void NotesWorkspaceModel::setSearchQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT searchQueryChanged();
    Q_EMIT footerChanged();
    // The list follows the new query at once with what visibleResults() can give; results that
    // arrive later rebuild it again through resultsChanged.
    rebuild();
    restartSearchIfKeyChanged();
}

// Looks only among the listed rows, so a note hidden by the query or by a deletion gives none.
std::optional<SharedTranscriptSnapshot> NotesWorkspaceModel::visibleNote(const QString &id) const
{
    const int row = m_list.indexOf(id);
    return row >= 0 ? std::optional(m_list.noteAt(row)) : std::nullopt;
}

// The chosen note if it is listed, else the first row, else none. The stored id is left alone on
// fallback: with A and B listed and B chosen, a query that hides B shows A, and clearing the query
// brings B back.
std::optional<SharedTranscriptSnapshot> NotesWorkspaceModel::selectedNote() const
{
    if (m_list.count() == 0)
        return std::nullopt;
    if (m_selectedNoteID) {
        if (auto note = visibleNote(*m_selectedNoteID))
            return note;
    }
    return m_list.noteAt(0);
}

QString NotesWorkspaceModel::selectedNoteIDText() const
{
    const auto note = selectedNote();
    return note ? note->id : QString();
}

int NotesWorkspaceModel::selectedRow() const
{
    const auto note = selectedNote();
    return note ? m_list.indexOf(note->id) : -1;
}

void NotesWorkspaceModel::setSelection(std::optional<QString> id)
{
    m_selectedNoteID = std::move(id);
    // A version id belongs to one note, so it can't be carried over to another.
    m_selectedVersionID.reset();
    m_list.setSelectedID(selectedNoteIDText());
    Q_EMIT selectionChanged();
}

void NotesWorkspaceModel::selectNote(const QString &id)
{
    // Compares with the stored id, not with the first-row fallback, so choosing the first row
    // explicitly still pins it. Choosing the same note again keeps its version.
    if (m_selectedNoteID == id)
        return;
    setSelection(id);
}

// The note may not be listed yet: the id is kept, the first row shows meanwhile, and the rebuild
// that brings the note in selects it.
void NotesWorkspaceModel::showNote(const QString &noteID, const std::optional<QString> &versionID)
{
    if (m_selectedNoteID == noteID && m_selectedVersionID == versionID)
        return;
    m_selectedNoteID = noteID;
    m_selectedVersionID = versionID;
    m_list.setSelectedID(selectedNoteIDText());
    Q_EMIT selectionChanged();
}

void NotesWorkspaceModel::setSelectedVersionIDText(const QString &id)
{
    // QML passes an empty string for the recognised text, which is stored as no version.
    std::optional<QString> version = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (version == m_selectedVersionID)
        return;
    m_selectedVersionID = std::move(version);
    Q_EMIT selectionChanged();
}

void NotesWorkspaceModel::moveSelection(int step)
{
    const int row = selectedRow();
    if (row < 0 || step == 0)
        return;
    // Only the sign of the step counts: -3 moves up one row. At either end the selection stays
    // where it is.
    const int next = row + (step < 0 ? -1 : 1);
    if (next < 0 || next >= m_list.count())
        return;
    selectNote(m_list.noteAt(next).id);
}

double NotesWorkspaceModel::savedListWidth() const
{
    return m_defaults ? m_defaults->doubleValue(kListWidthKey, kDefaultListWidth) : kDefaultListWidth;
}

// savedListWidthChanged is not sent from here; it follows from the settings' change signal
// connected in the constructor.
void NotesWorkspaceModel::setSavedListWidth(double width)
{
    if (!m_defaults || width == savedListWidth())
        return;
    m_defaults->setValue(kListWidthKey, width);
}

double NotesWorkspaceModel::displayedListWidth(double containerWidth) const
{
    return shownListWidth(savedListWidth(), containerWidth);
}

double NotesWorkspaceModel::shownListWidth(double stored, double containerWidth) const
{
    return listWidth(stored, std::nullopt, containerWidth);
}

double NotesWorkspaceModel::dragListWidth(double startWidth, double translation, double containerWidth) const
{
    return draggedListWidth(startWidth, translation, containerWidth);
}

void NotesWorkspaceModel::stepListWidth(bool increment, double containerWidth)
{
    // Steps from the width on screen, which may differ from the stored one in this container.
    setSavedListWidth(steppedListWidth(displayedListWidth(containerWidth), increment, containerWidth));
}

void NotesWorkspaceModel::appear()
{
    // Set before the search restarts, because restartSearchIfKeyChanged() does nothing while the
    // page is hidden.
    m_shown = true;
    ++m_focusRequests;
    Q_EMIT focusListRequested();
    restartSearchIfKeyChanged();
}

void NotesWorkspaceModel::disappear()
{
    m_shown = false;
    // Forgetting the key lets the same query search again when the page returns, since the running
    // search is cancelled here.
    m_searchKey.clear();
    if (m_searchCancel)
        m_searchCancel->cancel();
    m_clock.cancel(m_copiedTimer);
    m_copiedTimer = 0;
    // Leaving the page ends the undo window early and sends the deletion now.
    commitPendingDeletion();
}

void NotesWorkspaceModel::playSound(controls::InterfaceSound effect, float volume)
{
    if (m_sounds)
        m_sounds->play(effect, volume);
}

void NotesWorkspaceModel::deleteNote(const QString &id)
{
    // The list and the selection are copied first, because commitPendingDeletion() rebuilds the
    // rows that the neighbour is chosen from.
    const std::vector<SharedTranscriptSnapshot> before = visibleNotes();
    const auto selected = selectedNote();
    std::optional<SharedTranscriptSnapshot> note;
    std::size_t index = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i].id == id) {
            note = before[i];
            index = i;
        }
    if (!note)
        return;
    // Only one deletion can wait for undo, so a second one sends the first right away.
    commitPendingDeletion();
    // The selection moves to the note below, else to the one above. With A, B, C listed, deleting
    // B selects C, deleting C selects B, and deleting a lone note leaves none. Deleting a note
    // that isn't selected leaves the selection alone.
    if (selected && selected->id == id) {
        std::optional<QString> next;
        if (index + 1 < before.size())
            next = before[index + 1].id;
        else if (index > 0)
            next = before[index - 1].id;
        m_selectedNoteID = next;
        m_selectedVersionID.reset();
    }
    playSound(controls::InterfaceSound::trash, trashSoundVolume);
    // The revision ties the deletion to the account it was made under; the fresh token lets a late
    // timer or undo for another deletion be told apart.
    m_pending = PendingNoteDeletion{*note, m_manager.accountRevision(), QUuid::createUuid()};
    // The trash notice hides the copied one, which would otherwise show up again after an undo.
    m_copiedNotice.reset();
    m_clock.cancel(m_copiedTimer);
    m_copiedTimer = 0;
    armUndoWait();
    rebuild();
    Q_EMIT noticeChanged();
    // The toast shows away from the focus: a screen reader hears it, with its key.
    controls::ScreenReaderNotice::say(noticeMessage() + QStringLiteral(". Отменить: Ctrl+Z"));
}

void NotesWorkspaceModel::deleteSelectedNote()
{
    if (const auto note = selectedNote())
        deleteNote(note->id);
}

void NotesWorkspaceModel::armUndoWait()
{
    m_clock.cancel(m_undoTimer);
    m_undoTimer = 0;
    if (!m_pending)
        return;
    // On the continuous clock: time asleep counts towards the window.
    const QUuid token = m_pending->token;
    const Duration deadline = m_clock.continuousNow() + undoWindow;
    // The callback has to schedule itself again, so it lives behind a shared pointer held by the
    // scheduled timer. Inside itself it keeps only a weak pointer, as a strong one would make it
    // own itself and never be freed.
    auto fire = std::make_shared<std::function<void()>>();
    *fire = [this, token, deadline, weakFire = std::weak_ptr<std::function<void()>>(fire)] {
        // If the timer fires while the continuous clock still shows time left, say 2 seconds, it
        // is armed again for just those 2 seconds. Once the deadline has passed, the deletion goes
        // ahead.
        const Duration left = deadline - m_clock.continuousNow();
        if (left > Duration(0)) {
            if (auto again = weakFire.lock())
                m_undoTimer = m_clock.schedule(left, this, [again] { (*again)(); });
            return;
        }
        // The timer has already fired, so its id is forgotten before the commit, which cancels
        // whatever m_undoTimer holds.
        m_undoTimer = 0;
        undoWaitFired(token);
    };
    m_undoTimer = m_clock.schedule(undoWindow, this, [fire] { (*fire)(); });
}

void NotesWorkspaceModel::undoWaitFired(QUuid token)
{
    if (m_pending && m_pending->token == token)
        commitPendingDeletion();
}

// Ends the undo window and sends the request. Without a pending deletion it does nothing, so
// callers need not check first.
void NotesWorkspaceModel::commitPendingDeletion()
{
    if (!m_pending)
        return;
    // Copied out and cleared before anything else, so undo is no longer possible once the request
    // is under way.
    const PendingNoteDeletion deletion = *m_pending;
    m_pending.reset();
    m_clock.cancel(m_undoTimer);
    m_undoTimer = 0;
    // A deletion made under another account is dropped without a request.
    if (deletion.revision == m_manager.accountRevision()) {
        const QString id = deletion.note.id;
        // Takes over from m_pending in hiding the note; without it the rebuild below would bring
        // the row back while the request is running.
        m_deletingIDs.insert(id);
        QPointer<NotesWorkspaceModel> weak(this);
        NoteActions *actions = &m_actions;
        // Not tied to the workspace: the request ends even when the view has gone.
        spawn([weak, actions, deletion]() -> QCoro::Task<> {
            try {
                co_await actions->moveNoteToTrash(deletion.note);
            } catch (...) {
            }
            if (!weak)
                co_return;
            // Reached after success and failure alike: the note is no longer hidden, so it returns
            // if the history still has it. After an account change the set has been emptied, so
            // there is nothing to rebuild.
            if (weak->m_deletingIDs.remove(deletion.note.id))
                weak->rebuild();
        });
    }
    rebuild();
    Q_EMIT noticeChanged();
}

void NotesWorkspaceModel::undoPendingDeletion(const QString &token)
{
    // An undo from an outdated notice carries another token and is ignored. Text that isn't a UUID
    // parses to the null one, which createUuid() does not produce.
    if (!m_pending || m_pending->token != QUuid::fromString(token))
        return;
    playSound(controls::InterfaceSound::restore, trashSoundVolume);
    const QString id = m_pending->note.id;
    m_pending.reset();
    m_clock.cancel(m_undoTimer);
    m_undoTimer = 0;
    // Set before the rebuild, so the restored row comes back already selected.
    m_selectedNoteID = id;
    m_selectedVersionID.reset();
    rebuild();
    // Counted before the signal, so a handler that reads the counter sees the new value.
    ++m_focusRequests;
    Q_EMIT focusListRequested();
    Q_EMIT noticeChanged();
}

void NotesWorkspaceModel::showCopiedNotice()
{
    // Each copy gets a new id and a full display time; the timer clears the notice only if it is
    // still the one it was started for.
    m_copiedNotice = QUuid::createUuid();
    m_clock.cancel(m_copiedTimer);
    const QUuid notice = *m_copiedNotice;
    m_copiedTimer = m_clock.schedule(copiedNoticeTime, this, [this, notice] {
        m_copiedTimer = 0;
        if (m_copiedNotice == notice) {
            m_copiedNotice.reset();
            Q_EMIT noticeChanged();
        }
    });
    Q_EMIT noticeChanged();
    controls::ScreenReaderNotice::say(noticeMessage());
}

// Copies the version on screen and shows the notice, unlike copyShownText(), which only plays the
// sound.
void NotesWorkspaceModel::copySelectedNote()
{
    const auto note = selectedNote();
    if (!note)
        return;
    if (m_actions.soundEnabled())
        playSound(controls::InterfaceSound::copy, controls::copySoundVolume(m_actions.soundVolume()));
    showCopiedNotice();
    m_actions.copyText(noteShownText(*note, m_selectedVersionID));
}

void NotesWorkspaceModel::copyNote(const QString &id)
{
    if (const auto note = visibleNote(id))
        m_actions.copyNoteText(*note);
}

void NotesWorkspaceModel::copyShownText()
{
    const auto note = selectedNote();
    if (!note)
        return;
    m_actions.copyText(noteShownText(*note, m_selectedVersionID));
    if (m_actions.soundEnabled())
        playSound(controls::InterfaceSound::copy, controls::copySoundVolume(m_actions.soundVolume()));
}

void NotesWorkspaceModel::shareNote(const QString &id)
{
    const auto note = visibleNote(id);
    if (!note)
        return;
    // After the menu has closed.
    QPointer<NotesWorkspaceModel> weak(this);
    // Read now, because the row may be gone or changed by the time the queued call runs.
    const QString text = notePreviewText(*note);
    QMetaObject::invokeMethod(
        this,
        [weak, text] {
            if (weak)
                weak->m_actions.shareText(text);
        },
        Qt::QueuedConnection);
}

// Playback itself happens elsewhere: the counter only changes to signal a toggle. False means
// there was no audio to play and nothing was announced.
bool NotesWorkspaceModel::togglePlayback()
{
    const auto note = selectedNote();
    if (!note || !m_actions.audioPath(note->id))
        return false;
    ++m_playToggle;
    Q_EMIT playToggleChanged();
    return true;
}

// A waiting deletion wins over the copied notice. noticeSymbol() tests in the same order, so text
// and symbol must be changed together.
QString NotesWorkspaceModel::noticeMessage() const
{
    if (m_pending)
        return QStringLiteral("Перенесено в корзину");
    if (m_copiedNotice)
        return QStringLiteral("Текст скопирован");
    return {};
}

QString NotesWorkspaceModel::noticeSymbol() const
{
    if (m_pending)
        return QStringLiteral("trash");
    if (m_copiedNotice)
        return QStringLiteral("doc.on.doc");
    return {};
}

// selectedNote() falls back to the first row, so it is empty only when the list is. While a search
// loads, the empty state is held back.
bool NotesWorkspaceModel::showsEmptyState() const
{
    return !selectedNote() && !m_search.isLoading();
}

QString NotesWorkspaceModel::emptyTitle() const
{
    return m_query.isEmpty() ? QStringLiteral("Говори — Vesko запишет") : QStringLiteral("Ничего не найдено");
}

QString NotesWorkspaceModel::emptySymbol() const
{
    return m_query.isEmpty() ? QStringLiteral("waveform") : QStringLiteral("magnifyingglass");
}

QString NotesWorkspaceModel::emptyDescription() const
{
    return m_query.isEmpty() ? QStringLiteral("Начни диктовку — текст, оригинал и обработанные версии появятся здесь")
                             : QStringLiteral("Попробуй изменить запрос");
}

QString NotesWorkspaceModel::detailIdentity() const
{
    // The revision makes the identity change with the account even for an equal note id. Switching
    // versions leaves it the same.
    return selectedNoteIDText() + m_manager.accountRevision().toString(QUuid::WithoutBraces);
}

} // namespace vesko::notes

namespace vesko::notes {

// Gathers what the detail pane shows for the effective selection; without a note the facts stay at
// their defaults. Text and word count follow the chosen version, while dates, source and audio
// belong to the note.
NoteDetailFacts NotesWorkspaceModel::detailFacts() const
{
    const auto note = selectedNote();
    if (!note)
        return {};
    const QString text = noteShownText(*note, m_selectedVersionID);
    const auto audio = m_actions.audioPath(note->id);
    QVariantList versions;
    if (note->stylizations)
        for (const auto &version : *note->stylizations)
            versions.append(QVariantMap{{QStringLiteral("id"), version.id}, {QStringLiteral("style"), version.style}});
    // An unset setting counts as on, but without a settings object saving counts as off.
    const bool save = m_defaults && m_defaults->boolValue(QStringLiteral("VeskoMac.saveAudioLocally"), true);
    const qint64 days = qint64(m_defaults ? storedRetentionDays(*m_defaults) : RetentionDays::Seven);
    NoteDetailFacts facts;
    facts.noteID = note->id;
    facts.text = text;
    facts.dateText = noteDateText(note->createdAt, false, m_zone);
    facts.timeText = noteDateText(note->createdAt, true, m_zone);
    facts.source = note->source ? QVariant(*note->source) : QVariant();
    facts.deviceOnly = note->deviceOnly.value_or(false);
    facts.wordCount = noteWordCountText(text);
    facts.audioPath = audio.value_or(QString());
    facts.audioMilliseconds = note->audioDurationMs.value_or(0);
    // The retention text is given only when there is no audio path.
    facts.retention = audio ? QString() : audioRetentionText(noteDeviceKind(note->source), save, days);
    facts.versions = versions;
    facts.insertion = noteInsertionData(m_actions.insertion(note->id));
    // Matches the note checks in reprocessSelectedNote(), so a change to one needs the other.
    // Whether a note is already being processed is tested only there.
    facts.reprocessable = audio.has_value() && note->deviceOnly == true;
    return facts;
}

} // namespace vesko::notes

#include "moc_notesworkspacemodel.cpp"
