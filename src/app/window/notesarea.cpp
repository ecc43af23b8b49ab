#include "notesarea.h"

#include <shell/appicon.h>

#include <conversations/views/workspacehelpers.h>
#include <dictation/pipeline/recordingstore.h>
#include <text/insertion/textinserter.h>

namespace vesko::app {

NotesArea::NotesArea(AppModel &model, TranscriptManager &manager, notes::ConversationTrash *conversations,
                           QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_manager(manager)
{
    notes::NotesWorkspaceOptions options;
    options.manager = &manager;
    options.actions = this;
    options.sounds = model.services().sounds.get();
    options.clock = &model.clock();
    options.defaults = &model.defaults();
    m_workspace = std::make_unique<notes::NotesWorkspaceModel>(options);
    m_workspace->setSearchQuery(model.searchQuery());
    connect(&model, &AppModel::searchQueryChanged, this, [this] { m_workspace->setSearchQuery(m_model.searchQuery()); });
    // The page's selection is the one: the pipeline and the panels show a note through it.
    model.setNoteSelection(m_workspace.get());
    connect(&model, &AppModel::changed, this, &NotesArea::followModel);
    followModel();

    notes::TrashOptions trash;
    trash.manager = &manager;
    trash.conversations = conversations;
    trash.sounds = options.sounds;
    trash.clock = options.clock;
    trash.defaults = options.defaults;
    m_trash = std::make_unique<notes::TrashModel>(trash);
    m_count = std::make_unique<notes::TrashCountModel>(manager, conversations);
}

NotesArea::~NotesArea()
{
    m_model.setNoteSelection(nullptr);
}

void NotesArea::followModel()
{
    m_workspace->setProcessingNoteID(m_model.features().processingNoteID);
}

QCoro::Task<> NotesArea::moveNoteToTrash(SharedTranscriptSnapshot note)
{
    return m_model.moveNoteToTrash(std::move(note));
}

void NotesArea::copyNoteText(const SharedTranscriptSnapshot &note)
{
    m_model.copyNoteText(note);
}

void NotesArea::copyText(const QString &text)
{
    // The workspace plays its own sound for these copies.
    m_model.copyToClipboard(text, std::nullopt, false);
}

void NotesArea::shareText(const QString &text)
{
    m_model.shareText(text);
}

QCoro::Task<> NotesArea::loadMoreNotes()
{
    return m_model.historyRefresh().loadMoreHistory();
}

std::optional<QString> NotesArea::audioPath(const QString &noteID) const
{
    return RecordingStore::audioURL(noteID);
}

bool NotesArea::soundEnabled() const
{
    return m_model.soundEnabled();
}

double NotesArea::soundVolume() const
{
    return m_model.soundVolume();
}

std::optional<notes::NoteInsertion> NotesArea::insertion(const QString &noteID) const
{
    const auto record = TextInserter::insertionRecord(m_model.defaults(), m_manager.activeAccountID(), noteID);
    const auto text = insertionBadgeText(record);
    if (!text)
        return std::nullopt;
    // Only an installed application's identity goes to the view, which draws an arrow otherwise.
    QString identity = record->value(QStringLiteral("bundleID"));
    if (const auto icon = identity.isEmpty() ? std::nullopt : shell::appIcon(identity); !icon || icon->isNull())
        identity.clear();
    const QString name = record->value(QStringLiteral("name"));
    const QString site = record->value(QStringLiteral("site"));
    // A page is named as the call badges name it: a known meeting site by its name.
    const QString siteName = site.isEmpty() ? QString() : conversationSourceName(ConversationSource{name, std::nullopt, site});
    return notes::NoteInsertion{*text, name, identity, site, siteName};
}

QCoro::Task<> NotesArea::reprocessNote(SharedTranscriptSnapshot note)
{
    return m_model.reprocessPrivateNote(std::move(note));
}

} // namespace vesko::app

#include "moc_notesarea.cpp"
