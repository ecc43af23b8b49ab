#pragma once
// @brief The notes workspace without its window: the visible notes (the history, or the
// search's results while a query is set, without the deleted ones), the selection and the
// keys that move it, the list width, the search task, copying, the notices and the deletion
// with its 5-second undo window.
//
// A deleted note leaves the list at once ("Перенесено в корзину" with undo). It goes to the
// trash through NoteActions::moveNoteToTrash when the window ends, when another note is
// deleted or when the workspace is left; a deletion made under another account revision is
// dropped instead. Until the request has ended the note stays hidden; when it failed the
// note shows again (the application reports the failure).
//
//   NotesWorkspaceModel workspace({&manager, &actions, &sounds, &clock, &defaults});
//   workspace.appear();
//   workspace.deleteNote(id);        // hidden, undoable for 5 s
//   workspace.undoPendingDeletion(workspace.pendingToken());
//
// @note Main thread only.

#include "notedetailmodel.h"
#include "noteselection.h"
#include "noteslistmodel.h"

#include <controls/soundeffect.h>
#include <history/historysearch.h>
#include <history/transcriptmanager.h>

#include "clockfwd.h"

#include <QObject>
#include <QSet>
#include <QTimeZone>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vesko {
class TypedSettings;
}

namespace vesko::notes {

/// What the workspace asks of the application.
class NoteActions {
public:
    virtual ~NoteActions() = default;
    /// Sends the note to the trash; reports its own failure.
    virtual QCoro::Task<> moveNoteToTrash(SharedTranscriptSnapshot note) = 0;
    /// The menu's "Копировать": the recognised text, with the copy sound when sounds are on.
    virtual void copyNoteText(const SharedTranscriptSnapshot &note) = 0;
    /// Puts `text` on the clipboard as plain text.
    virtual void copyText(const QString &text) = 0;
    virtual void shareText(const QString &text) = 0;
    virtual QCoro::Task<> loadMoreNotes() = 0;
    /// The note's saved recording on this computer.
    virtual std::optional<QString> audioPath(const QString &noteID) const = 0;
    virtual bool soundEnabled() const = 0;
    virtual double soundVolume() const = 0;
    /// Where the note's text was inserted, for the signed-in account; none without a record.
    virtual std::optional<NoteInsertion> insertion(const QString &noteID) const = 0;
    /// Recognises a device-only note's saved audio again on this computer. The application
    /// refuses it while a dictation is busy or another note is being recognised again.
    virtual QCoro::Task<> reprocessNote(SharedTranscriptSnapshot note) = 0;
};

struct NotesWorkspaceOptions {
    TranscriptManager *manager = nullptr;
    NoteActions *actions = nullptr;
    controls::SoundEffectPlayer *sounds = nullptr;
    Clock *clock = &systemClock();
    TypedSettings *defaults = nullptr;
    QTimeZone zone = QTimeZone::systemTimeZone();
};

class NotesWorkspaceModel : public QObject, public NoteSelection {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(NotesListModel *notes READ notes CONSTANT)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(QString selectedNoteID READ selectedNoteIDText NOTIFY selectionChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedVersionID READ selectedVersionIDText WRITE setSelectedVersionIDText NOTIFY selectionChanged)
    Q_PROPERTY(double savedListWidth READ savedListWidth WRITE setSavedListWidth NOTIFY savedListWidthChanged)
    Q_PROPERTY(QString pendingToken READ pendingTokenText NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeMessage READ noticeMessage NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeSymbol READ noticeSymbol NOTIFY noticeChanged)
    Q_PROPERTY(bool noticeHasUndo READ noticeHasUndo NOTIFY noticeChanged)
    Q_PROPERTY(int playToggle READ playToggle NOTIFY playToggleChanged)
    Q_PROPERTY(bool searchLoading READ searchLoading NOTIFY footerChanged)
    Q_PROPERTY(QString searchError READ searchError NOTIFY footerChanged)
    Q_PROPERTY(bool showsMoreResults READ showsMoreResults NOTIFY footerChanged)
    Q_PROPERTY(bool showsEarlierNotes READ showsEarlierNotes NOTIFY footerChanged)
    Q_PROPERTY(bool loadingEarlierNotes READ loadingEarlierNotes NOTIFY footerChanged)
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY selectionChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY selectionChanged)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY selectionChanged)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY selectionChanged)
    Q_PROPERTY(QString detailIdentity READ detailIdentity NOTIFY selectionChanged)
    Q_PROPERTY(NoteDetailModel *detail READ detail CONSTANT)
    Q_PROPERTY(bool reprocessing READ reprocessing NOTIFY reprocessingChanged)
public:
    static constexpr Duration undoWindow = std::chrono::seconds(5);
    static constexpr Duration copiedNoticeTime = std::chrono::milliseconds(1600);
    static constexpr float trashSoundVolume = 0.6f;

    struct PendingNoteDeletion {
        SharedTranscriptSnapshot note;
        QUuid revision;
        QUuid token;
    };

    explicit NotesWorkspaceModel(NotesWorkspaceOptions options, QObject *parent = nullptr);
    ~NotesWorkspaceModel() override;

    NotesListModel *notes() { return &m_list; }
    /// The listed notes, copied (the list's noteAt reads one).
    std::vector<SharedTranscriptSnapshot> visibleNotes() const { return m_list.notes(); }
    std::optional<SharedTranscriptSnapshot> selectedNote() const;
    /// The selection as stored; the effective selection falls back without writing here.
    const std::optional<QString> &storedSelectionID() const { return m_selectedNoteID; }
    const std::optional<QString> &selectedVersionID() const { return m_selectedVersionID; }
    const std::optional<PendingNoteDeletion> &pendingDeletion() const { return m_pending; }
    const QSet<QString> &deletingIDs() const { return m_deletingIDs; }
    bool copiedNoticeShown() const { return m_copiedNotice.has_value(); }
    bool listFocusRequested() const { return m_focusRequests > 0; }
    TranscriptHistorySearch &search() { return m_search; }
    int detachedTasks() const { return *m_detached; }

    QString searchQuery() const { return m_query; }
    void setSearchQuery(const QString &query);
    QString selectedNoteIDText() const;
    int selectedRow() const;
    QString selectedVersionIDText() const { return m_selectedVersionID.value_or(QString()); }
    void setSelectedVersionIDText(const QString &id);
    double savedListWidth() const;
    void setSavedListWidth(double width);
    QString pendingTokenText() const { return m_pending ? m_pending->token.toString(QUuid::WithoutBraces) : QString(); }
    QString noticeMessage() const;
    QString noticeSymbol() const;
    bool noticeHasUndo() const { return m_pending.has_value(); }
    int playToggle() const { return m_playToggle; }
    bool searchLoading() const { return m_search.isLoading(); }
    QString searchError() const { return m_search.errorTextOrEmpty(); }
    bool showsMoreResults() const { return m_search.hasMore(); }
    bool showsEarlierNotes() const { return m_query.isEmpty() && m_manager.hasMoreTranscripts(); }
    bool loadingEarlierNotes() const { return m_manager.isLoadingMoreTranscripts(); }
    bool showsEmptyState() const;
    QString emptyTitle() const;
    QString emptySymbol() const;
    QString emptyDescription() const;
    QString detailIdentity() const;
    /// What the detail pane shows of the effective selection, kept in step with it.
    NoteDetailModel *detail() { return &m_detail; }
    const NoteDetailFacts &shownNote() const { return m_detail.facts(); }
    /// A note is being recognised again somewhere in the application (one at a time).
    bool reprocessing() const { return m_processingNoteID.has_value(); }
    const std::optional<QString> &processingNoteID() const { return m_processingNoteID; }
    /// The application's note being recognised again; the detail's button waits while one is.
    void setProcessingNoteID(std::optional<QString> id);

    /// The shown list width for a container of `width` points (the stored value stays).
    Q_INVOKABLE double displayedListWidth(double containerWidth) const;
    /// The same for a stored width of `stored` points.
    Q_INVOKABLE double shownListWidth(double stored, double containerWidth) const;
    /// The live width while the divider moves `translation` points from where it was at
    /// `startWidth`.
    Q_INVOKABLE double dragListWidth(double startWidth, double translation, double containerWidth) const;
    /// The divider's accessibility step: 20 points wider or narrower, stored.
    Q_INVOKABLE void stepListWidth(bool increment, double containerWidth);

    /// The workspace came on screen: the list takes the focus and the search runs.
    Q_INVOKABLE void appear();
    /// It went away: the pending deletion goes to the trash and the waits end.
    Q_INVOKABLE void disappear();

    Q_INVOKABLE void selectNote(const QString &id);
    /// The application's one way to show a note: it becomes the selection with `versionID`.
    void showNote(const QString &noteID, const std::optional<QString> &versionID) override;
    /// Up (-1) or down (+1) from the effective selection; nothing at either end.
    Q_INVOKABLE void moveSelection(int step);
    Q_INVOKABLE void deleteNote(const QString &id);
    Q_INVOKABLE void deleteSelectedNote();
    Q_INVOKABLE void commitPendingDeletion();
    Q_INVOKABLE void undoPendingDeletion(const QString &token);
    /// Ctrl+C in the list: the shown version of the selection, with the "Текст скопирован" notice.
    Q_INVOKABLE void copySelectedNote();
    /// The menu's "Копировать" and "Поделиться".
    Q_INVOKABLE void copyNote(const QString &id);
    /// The detail's copy button: the shown version, with the copy sound when sounds are on.
    Q_INVOKABLE void copyShownText();
    Q_INVOKABLE void shareText(const QString &text) { m_actions.shareText(text); }
    Q_INVOKABLE void shareNote(const QString &id);
    /// Space in the list: toggles the selection's audio; false when it has none (not handled).
    Q_INVOKABLE bool togglePlayback();
    /// "Распознать заново на этом компьютере": the selection, when it is a device-only note with
    /// its audio on this computer and no note is being recognised again.
    Q_INVOKABLE void reprocessSelectedNote();
    Q_INVOKABLE void retrySearch();
    Q_INVOKABLE void loadMoreResults();
    Q_INVOKABLE void loadEarlierNotes();

Q_SIGNALS:
    void searchQueryChanged();
    void selectionChanged();
    void savedListWidthChanged();
    void noticeChanged();
    void playToggleChanged();
    void footerChanged();
    void reprocessingChanged();
    /// The list should take the keyboard focus.
    void focusListRequested();

private:
    void rebuild();
    NoteDetailFacts detailFacts() const;
    void sourceChanged();
    void restartSearchIfKeyChanged();
    void setSelection(std::optional<QString> id);
    void armUndoWait();
    void undoWaitFired(QUuid token);
    void showCopiedNotice();
    std::optional<SharedTranscriptSnapshot> visibleNote(const QString &id) const;
    void playSound(controls::InterfaceSound effect, float volume);
    template<typename F>
    void spawn(F work);

    TranscriptManager &m_manager;
    NoteActions &m_actions;
    controls::SoundEffectPlayer *m_sounds;
    Clock &m_clock;
    TypedSettings *m_defaults;
    QTimeZone m_zone;
    TranscriptHistorySearch m_search;
    NotesListModel m_list;
    NoteDetailModel m_detail;

    QString m_query;
    std::optional<QString> m_selectedNoteID;
    std::optional<QString> m_selectedVersionID;
    std::optional<PendingNoteDeletion> m_pending;
    QSet<QString> m_deletingIDs;
    QUuid m_revision;
    ClockTimerId m_undoTimer = 0;
    std::optional<QUuid> m_copiedNotice;
    ClockTimerId m_copiedTimer = 0;
    std::optional<QString> m_processingNoteID;
    int m_playToggle = 0;
    int m_focusRequests = 0;
    bool m_shown = false;
    QString m_searchKey;
    std::shared_ptr<CancellationSource> m_searchCancel;
    std::shared_ptr<int> m_detached = std::make_shared<int>(0);
};

} // namespace vesko::notes
