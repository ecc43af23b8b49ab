/*
 * Connects a notes workspace model to a real transcript manager and to doubles that record what
 * the model asks for. The fixture signs in first and then stores the manager's address in a
 * pointer that the note actions hold by reference, so no action may run before set-up has
 * finished. A test fills the store and the published history, builds a workspace over them, lets
 * its background work settle and reads the recorded calls.
 */
#pragma once
// Fixtures of the notes tests: the application's note actions over the real transcript
// manager, a sound recorder, and a fixture with a signed-in manager on a temporary store.

#include "managertesthelpers.h"

#include "notesworkspacemodel.h"
#include "notetexts.h"

#include <service/veskoapierror.h>

namespace vesko::test {

class RecordingSounds : public controls::SoundEffectPlayer {
public:
    std::vector<std::pair<controls::InterfaceSound, float>> played;
    void play(controls::InterfaceSound effect, float volume) override { played.emplace_back(effect, volume); }
    int count(controls::InterfaceSound effect) const
    {
        return int(std::count_if(played.begin(), played.end(), [&](const auto &p) { return p.first == effect; }));
    }
};

/// The application's note actions as the application does them, over the manager.
class ManagerNoteActions : public notes::NoteActions {
public:
    // Takes the pointer by reference because the fixture builds this object while the pointer is
    // still null. A copy would stay null after SetUp fills it in.
    explicit ManagerNoteActions(TranscriptManager *&manager)
        : m_manager(manager)
    {
    }
    std::vector<QString> moved;
    std::optional<QString> lastError;
    // Makes a move fail with a network error before the manager is asked, so the note is not
    // archived.
    bool failMoves = false;
    std::vector<QString> clipboard;
    std::vector<QString> shared;
    std::set<QString> withAudio;
    bool sounds = false;
    double volume = 0.8;
    std::map<QString, notes::NoteInsertion> insertions;
    std::vector<QString> reprocessed;

    QCoro::Task<> moveNoteToTrash(SharedTranscriptSnapshot note) override
    {
        TranscriptManager *manager = m_manager;
        // Taken before the wait and compared after it, so a failure that arrives once the account
        // has changed sets no error for the new one.
        const auto revision = manager->currentAccountRevision();
        if (!revision)
            co_return;
        // Recorded before the attempt, so a failed move is listed as well; a call without an
        // account revision is not.
        moved.push_back(note.id);
        bool failed = false;
        try {
            if (failMoves)
                throw VeskoAPIError::network(QStringLiteral("нет сети"));
            co_await manager->archiveTranscript(note.id);
        } catch (...) {
            failed = true;
        }
        if (failed && manager->isCurrentAccountRevision(*revision))
            lastError = QStringLiteral("Не удалось перенести заметку в корзину. Повтори попытку.");
    }
    void copyNoteText(const SharedTranscriptSnapshot &note) override { clipboard.push_back(notes::notePreviewText(note)); }
    void copyText(const QString &text) override { clipboard.push_back(text); }
    void shareText(const QString &text) override { shared.push_back(text); }
    QCoro::Task<> loadMoreNotes() override { co_await m_manager->loadMoreTranscripts(); }
    std::optional<QString> audioPath(const QString &id) const override
    {
        // Only a path is made up; no file is created for it.
        return withAudio.count(id) ? std::optional<QString>(QStringLiteral("/tmp/") + id + QStringLiteral(".wav")) : std::nullopt;
    }
    bool soundEnabled() const override { return sounds; }
    double soundVolume() const override { return volume; }
    std::optional<notes::NoteInsertion> insertion(const QString &id) const override
    {
        const auto it = insertions.find(id);
        return it == insertions.end() ? std::nullopt : std::optional<notes::NoteInsertion>(it->second);
    }
    QCoro::Task<> reprocessNote(SharedTranscriptSnapshot note) override
    {
        reprocessed.push_back(note.id);
        co_return;
    }

private:
    TranscriptManager *&m_manager;
};

class NotesFixture : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        signIn();
        // From here on `actions` reaches the manager, since it reads this pointer at each call.
        managerPtr = manager.get();
    }

    /// Notes in the store and in the published history, as a loaded history page.
    void seed(std::initializer_list<std::pair<QString, QString>> rows, const std::set<QString> &deviceOnly = {})
    {
        std::vector<SharedTranscriptSnapshot> page;
        for (const auto &[id, createdAt] : rows) {
            await(recordLocal(id, createdAt, deviceOnly.count(id) > 0, QStringLiteral("заметка ") + id));
            // The result is dereferenced unchecked, which relies on the note having been recorded
            // just above.
            page.push_back(*await(manager->transcriptDB()->transcript(id)));
        }
        // Rows may be given in any order; the published page has to be in the order the list
        // shows.
        std::sort(page.begin(), page.end(), notes::noteComesBefore);
        manager->publishHistoryPage(page);
        manager->setHasMoreTranscripts(false);
    }

    std::unique_ptr<notes::NotesWorkspaceModel> makeWorkspace()
    {
        // The options hold raw pointers to the fixture's members, so the workspace must be gone
        // before the fixture is.
        notes::NotesWorkspaceOptions options;
        options.manager = manager.get();
        options.actions = &actions;
        options.sounds = &sounds;
        options.clock = &clock;
        options.defaults = &defaults;
        // A fixed zone keeps the day labels independent of the machine.
        options.zone = QTimeZone::utc();
        return std::make_unique<notes::NotesWorkspaceModel>(options);
    }

    QStringList visibleIDs(const notes::NotesWorkspaceModel &workspace) const
    {
        QStringList out;
        for (const auto &note : workspace.visibleNotes())
            out << note.id;
        return out;
    }

    // Drains first so that queued work can start, waits until no detached task is left, then
    // drains again for what those tasks queued in turn. If the wait fails, the assertion leaves
    // only this method: the last drain is skipped and the calling test continues.
    void settle(notes::NotesWorkspaceModel &workspace)
    {
        drain();
        ASSERT_TRUE(spinUntil([&] { return workspace.detachedTasks() == 0; }));
        drain();
    }

    TranscriptManager *managerPtr = nullptr;
    ManagerNoteActions actions{managerPtr};
    RecordingSounds sounds;
};

} // namespace vesko::test
