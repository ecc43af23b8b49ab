#pragma once
// @brief The notes and the trash of the main window over the application core: the notes
// workspace, the trash and the sidebar's counter, with the core's note actions behind them.
// The search text comes from AppModel.searchQuery and the selection is mirrored into the
// feature state; the note being recognised again and a version cleared there come back.
//
//   NotesArea area(model, manager, model.conversations().trash());
//   area.workspace()->appear();

#include "appmodel.h"

#include <notes/notesworkspacemodel.h>
#include <notes/trashmodel.h>

#include <memory>

namespace vesko::app {

class NotesArea final : public QObject, private notes::NoteActions {
    Q_OBJECT
public:
    NotesArea(AppModel &model, TranscriptManager &manager, notes::ConversationTrash *conversations,
                 QObject *parent = nullptr);
    ~NotesArea() override;

    notes::NotesWorkspaceModel *workspace() const { return m_workspace.get(); }
    notes::TrashModel *trash() const { return m_trash.get(); }
    notes::TrashCountModel *trashCount() const { return m_count.get(); }

private:
    QCoro::Task<> moveNoteToTrash(SharedTranscriptSnapshot note) override;
    void copyNoteText(const SharedTranscriptSnapshot &note) override;
    void copyText(const QString &text) override;
    void shareText(const QString &text) override;
    QCoro::Task<> loadMoreNotes() override;
    std::optional<QString> audioPath(const QString &noteID) const override;
    bool soundEnabled() const override;
    double soundVolume() const override;
    std::optional<notes::NoteInsertion> insertion(const QString &noteID) const override;
    QCoro::Task<> reprocessNote(SharedTranscriptSnapshot note) override;
    void followModel();

    AppModel &m_model;
    TranscriptManager &m_manager;
    std::unique_ptr<notes::NotesWorkspaceModel> m_workspace;
    std::unique_ptr<notes::TrashModel> m_trash;
    std::unique_ptr<notes::TrashCountModel> m_count;
};

} // namespace vesko::app
