/*
 * Joins the notes workspace and the trash to the application model. The search text flows from the
 * model into the workspace, and the selection flows back from the workspace into the feature
 * state. The workspace's actions (moving to trash, copying, sharing, loading more) return to this
 * object, which hands most of them on to the model.
 */
#include "notesarea.h"

#include <dictation/pipeline/recordingstore.h>
#include <text/insertion/insertionplatform.h>
#include <text/insertion/pasteoperation.h>

namespace vesko::app {

MacNotesArea::MacNotesArea(MacAppModel &model, TranscriptManager &manager, notes::ConversationTrash *conversations,
                           QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    notes::NotesWorkspaceOptions options;
    options.manager = &manager;
    // The workspace calls back into this object, and the options below carry plain pointers to
    // things the model owns, so the model must outlive this area.
    options.actions = this;
    options.sounds = model.services().sounds.get();
    options.clock = &model.clock();
    options.defaults = &model.defaults();
    m_workspace = std::make_unique<notes::NotesWorkspaceModel>(options);
    // The connection below reports only later changes, so the present query is copied by hand.
    m_workspace->setSearchQuery(model.searchQuery());
    connect(&model, &MacAppModel::searchQueryChanged, this, [this] { m_workspace->setSearchQuery(m_model.searchQuery()); });
    connect(m_workspace.get(), &notes::NotesWorkspaceModel::selectionChanged, this, &MacNotesArea::mirrorSelection);
    // Run once now for the same reason: the feature state must match the workspace before the
    // first change of selection.
    mirrorSelection();

    notes::TrashOptions trash;
    trash.manager = &manager;
    trash.conversations = conversations;
    // The trash shares the workspace's sounds, clock and defaults.
    trash.sounds = options.sounds;
    trash.clock = options.clock;
    trash.defaults = options.defaults;
    m_trash = std::make_unique<notes::TrashModel>(trash);
    m_count = std::make_unique<notes::MacTrashCountModel>(manager, conversations);
}

MacNotesArea::~MacNotesArea() = default;

void MacNotesArea::mirrorSelection()
{
    MacFeatureState &features = m_model.features();
    const QString note = m_workspace->selectedNoteIDText();
    // The workspace says "no note" with an empty text, the feature state with an empty optional.
    features.selectedNoteID = note.isEmpty() ? std::nullopt : std::optional<QString>(note);
    features.selectedVersionID = m_workspace->selectedVersionID();
}

QCoro::Task<> MacNotesArea::moveNoteToTrash(SharedTranscriptSnapshot note)
{
    return m_model.moveNoteToTrash(std::move(note));
}

void MacNotesArea::copyNoteText(const SharedTranscriptSnapshot &note)
{
    m_model.copyNoteText(note);
}

void MacNotesArea::copyText(const QString &text)
{
    // The workspace plays its own sound for these copies.
    const auto &clipboard = m_model.services().clipboard;
    // Without a clipboard service the copy does nothing.
    if (!clipboard)
        return;
    clipboard->clear();
    ClipboardItem item;
    // The text is offered in a single format, plain text as UTF-8.
    item.formats.append({MacPasteOperation::plainTextType(), text.toUtf8()});
    clipboard->writeItems({item});
}

void MacNotesArea::shareText(const QString &text)
{
    m_model.shareText(text);
}

QCoro::Task<> MacNotesArea::loadMoreNotes()
{
    return m_model.loadMoreHistory();
}

std::optional<QString> MacNotesArea::audioPath(const QString &noteID) const
{
    return RecordingStore::audioURL(noteID);
}

bool MacNotesArea::soundEnabled() const
{
    return m_model.soundEnabled();
}

double MacNotesArea::soundVolume() const
{
    return m_model.soundVolume();
}

} // namespace vesko::app

#include "moc_notesarea.cpp"
