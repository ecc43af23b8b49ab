// One reprocessing run of a saved device-only note: what the notes page shows before, during
// and after it, and what a run whose account went meanwhile leaves alone.
#include <notes/notereprocessing.h>

#include "async.h"
#include "coroutinetest.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vesko;

namespace {

// Stands in for the recognition. It notes the call, runs `during` while the run is still open, and
// only then ends it by throwing `failure` or finishing. Because the hook comes before the outcome,
// a test can change the page in mid-run and still choose either ending.
class ScriptedNoteReprocessor final : public notes::NoteReprocessor {
public:
    QCoro::Task<> reprocess(SharedTranscriptSnapshot note, QString ownerID, std::function<bool()> isCurrent) override
    {
        calls.push_back(note.id + QLatin1Char('/') + ownerID);
        if (during)
            during();
        // Thrown inside the coroutine body, so the exception is kept in the task and comes out
        // where the run awaits it.
        if (failure)
            std::rethrow_exception(failure);
        // Nothing is awaited here; this statement is what makes the function a coroutine.
        co_return;
    }
    QStringList calls;
    std::function<void()> during;
    std::exception_ptr failure;
};

// Plays the notes page: each step leaves one line in `events`, so a test can compare the whole
// order of a run at once. The steps capture `this`, so the page must stay in place until the run
// has ended.
struct NotesPage {
    bool current = true;
    std::optional<QString> processing;
    QStringList events;
    std::function<void()> duringReload;

    notes::NoteReprocessingSteps steps()
    {
        notes::NoteReprocessingSteps s;
        s.isCurrent = [this] { return current; };
        // An id marks the note as busy, logged as "busy n1"; an empty optional releases it and
        // logs "free".
        s.setProcessingNote = [this](std::optional<QString> id) {
            processing = id;
            events << (id ? QStringLiteral("busy ") + *id : QStringLiteral("free"));
        };
        s.showFailure = [this](std::exception_ptr failure) {
            // The message of an exception pointer can be read only by throwing it again.
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &e) {
                events << QStringLiteral("error ") + QString::fromUtf8(e.what());
            }
        };
        s.clearSelectedVersion = [this] { events << QStringLiteral("recognised text"); };
        s.reloadHistory = [this]() -> QCoro::Task<> {
            events << QStringLiteral("reload");
            // Runs after "reload" is logged, so an account lost here still leaves the reload in
            // the log.
            if (duringReload)
                duringReload();
            co_return;
        };
        return s;
    }
};

SharedTranscriptSnapshot savedNote()
{
    SharedTranscriptSnapshot note;
    note.id = QStringLiteral("n1");
    note.deviceOnly = true;
    return note;
}

TEST(NoteReprocessing, TheNoteIsBusyWhileItRunsAndFreedOnceTheHistoryIsLoadedAgain)
{
    ScriptedNoteReprocessor reprocessor;
    NotesPage page;
    // Checks the page from inside the run, which the event log alone could not show.
    reprocessor.during = [&] { EXPECT_EQ(page.processing, QStringLiteral("n1")); };
    test::runTask(notes::reprocessNote(reprocessor, savedNote(), QStringLiteral("owner"), page.steps()));
    EXPECT_EQ(reprocessor.calls, QStringList{QStringLiteral("n1/owner")});
    EXPECT_EQ(page.events, (QStringList{QStringLiteral("busy n1"), QStringLiteral("recognised text"), QStringLiteral("reload"),
                                        QStringLiteral("free")}));
    EXPECT_FALSE(page.processing);
}

TEST(NoteReprocessing, AFailureIsShownAndFreesTheNoteWithoutAReload)
{
    ScriptedNoteReprocessor reprocessor;
    reprocessor.failure = std::make_exception_ptr(std::runtime_error("no model"));
    NotesPage page;
    test::runTask(notes::reprocessNote(reprocessor, savedNote(), QStringLiteral("owner"), page.steps()));
    // The selected version is left alone too: "recognised text" is logged only after a success.
    EXPECT_EQ(page.events, (QStringList{QStringLiteral("busy n1"), QStringLiteral("error no model"), QStringLiteral("free")}));
}

TEST(NoteReprocessing, ARunWhoseAccountWentChangesNothingMore)
{
    // The account goes during the recognition, with either outcome, or during the reload.
    for (const bool fails : {false, true}) {
        ScriptedNoteReprocessor reprocessor;
        if (fails)
            reprocessor.failure = std::make_exception_ptr(std::runtime_error("no model"));
        NotesPage page;
        reprocessor.during = [&] { page.current = false; };
        test::runTask(notes::reprocessNote(reprocessor, savedNote(), QStringLiteral("owner"), page.steps()));
        // Both outcomes leave the same log: neither the error nor the release reaches the page, so
        // "busy n1" stays its only entry.
        EXPECT_EQ(page.events, QStringList{QStringLiteral("busy n1")}) << fails;
    }
    ScriptedNoteReprocessor reprocessor;
    NotesPage page;
    page.duringReload = [&] { page.current = false; };
    test::runTask(notes::reprocessNote(reprocessor, savedNote(), QStringLiteral("owner"), page.steps()));
    // The steps before the reload had already run; only the closing "free" is held back.
    EXPECT_EQ(page.events, (QStringList{QStringLiteral("busy n1"), QStringLiteral("recognised text"), QStringLiteral("reload")}));
}

} // namespace
