// The plain build's one replay program: `fuzz_replay NAME PATH...` runs the entry of fuzz target
// NAME once on every file named (folders: every file in them), and exits 0 when none ended the
// process. Without libFuzzer this is how the suite replays the seed corpus and the regressions;
// one program for every target spares the build a link per target.
#include "fuzzentry.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

using Entry = int (*)(const QByteArray &);

// Pairs the name typed on the command line with the function it runs. The names are string
// literals, so the bare pointers stay valid for the whole run.
struct NamedEntry {
    const char *name; // the target's folder under tests/fuzz
    Entry entry;
};

// Names must be unique, since findEntry returns the first match and a second row of the same name
// would never run. The usage message lists them in this order.
constexpr NamedEntry kEntries[] = {
    {"service_reply", vesko::fuzz::serviceReply},
    {"realtime", vesko::fuzz::realtime},
    {"hosted_session", vesko::fuzz::hostedSession},
    {"settings", vesko::fuzz::settings},
    {"journal", vesko::fuzz::journal},
    {"model", vesko::fuzz::model},
    {"auth_links", vesko::fuzz::authLinks},
    {"text", vesko::fuzz::text},
    {"wav", vesko::fuzz::wav},
    {"stores", vesko::fuzz::stores},
    {"audio", vesko::fuzz::audio},
    {"conversations", vesko::fuzz::conversations},
    {"conversation_sync", vesko::fuzz::conversationSync},
    {"calls", vesko::fuzz::calls},
    {"images", vesko::fuzz::images},
    {"engagement", vesko::fuzz::engagement},
    {"preview", vesko::fuzz::preview},
    {"account_archive", vesko::fuzz::accountArchive},
    {"insights", vesko::fuzz::insights},
    {"statistics", vesko::fuzz::statistics},
    {"crash_reports", vesko::fuzz::crashReports},
    {"favicons", vesko::fuzz::favicons},
    {"local_state", vesko::fuzz::localState},
    {"window_names", vesko::fuzz::windowNames},
    {"window_frames", vesko::fuzz::windowFrames},
    {"wayland_globals", vesko::fuzz::waylandGlobals},
    {"atspi_events", vesko::fuzz::atspiEvents},
    {"desktop_shortcuts", vesko::fuzz::desktopShortcuts},
    {"stylization", vesko::fuzz::stylization},
    {"device_register", vesko::fuzz::deviceRegister},
    {"standin", vesko::fuzz::standin},
    {"hosted_errors", vesko::fuzz::hostedErrors},
    {"pending_flow", vesko::fuzz::pendingFlow},
    {"conversation_output", vesko::fuzz::conversationOutput},
    {"parakeet_files", vesko::fuzz::parakeetFiles},
    {"whisper_model", vesko::fuzz::whisperModel},
    {"speech_activity", vesko::fuzz::speechActivity},
    {"speaker_model", vesko::fuzz::speakerModel},
};

// Compares whole names, case included: "wav" finds its row, "Wav" or "wav/" gives null, which main
// answers with the usage text.
Entry findEntry(const char *name)
{
    for (const NamedEntry &e : kEntries)
        if (std::strcmp(e.name, name) == 0)
            return e.entry;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    // The argc test comes first because without a target argv[1] is null, which strcmp must not be
    // given.
    const Entry entry = argc > 1 ? findEntry(argv[1]) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "usage: %s TARGET PATH...; TARGET is one of:", argv[0]);
        for (const NamedEntry &e : kEntries)
            std::fprintf(stderr, " %s", e.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    // Runs once and before any entry, as LLVMFuzzerInitialize does for the fuzz programs.
    vesko::fuzz::setUp();
    QStringList files;
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        // A path that is no folder is kept unchecked; if it doesn't exist, the open below reports
        // it.
        if (QFileInfo(path).isDir()) {
            QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
            QStringList inFolder;
            while (it.hasNext())
                inFolder.append(it.next());
            // QDirIterator promises no order. Sorting makes runs repeatable, which matters because
            // some entries keep static objects from one input to the next. Only this folder's
            // files are sorted, so the arguments keep their order.
            inFolder.sort();
            files += inFolder;
        } else {
            files.append(path);
        }
    }
    for (const QString &path : files) {
        QFile file(path);
        // One unreadable file ends the run with 2, and the files after it are not replayed.
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 2;
        }
        const QByteArray bytes = file.readAll();
        // Printed before the entry runs, so when an input aborts the process the last path on
        // stderr names it.
        std::fprintf(stderr, "%s\n", qPrintable(path));
        entry(bytes);
    }
    // Reached also with no files at all, which prints 0 inputs and exits 0.
    std::printf("%lld inputs, none ended the process\n", static_cast<long long>(files.size()));
    return 0;
}
