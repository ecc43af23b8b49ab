// Key release to text in the field, through the real application on the test desktop: the
// cloud path (the service answers at once) and the local path (a full-size random-weight
// GigaAM model), each split from the application's own log lines into the capture's tail
// (the flow keeps recording 0.2 s after the key goes up, on purpose), the capture stop, the
// recognition, the processing around it and the paste. Target: everything but recognition
// under 150 ms; printed with and without the deliberate tail. Built a second time as the cold
// start: the first local dictation after launch (the engine loads while the user speaks) against
// the warm one after it; target: the cold one within 120 % of the warm one. With --whisper, a
// phrase dictated to Whisper instead (an installed model folder, linked into the application's
// models), heard as the application does and, in the launch after it, with every window whole
// (VESKO_WHISPER_WINDOW=whole), in turn.
//
//   scripts/test-desktop build/bench/e2e_dictation_latency [runs]
//   scripts/test-desktop build/bench/e2e_dictation_latency [runs] --whisper INSTALLED_FOLDER PHRASE.wav
//   scripts/test-desktop build/bench/e2e_dictation_cold_start [launches]
#include "dictationdesktop.h"
#include "dictationsplit.h"

#include "typedsettings.h"

#include <recognition/localrecognitionengine.h>

#include <QApplication>
#include <QTemporaryDir>

#include <filesystem>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace vesko;
using namespace vesko::e2e;

namespace {

// Low enough that the random network emits a few words on speech; at the default it is silent
// and the application rightly delivers nothing.
constexpr float kBlankHeadStart = 1.25f;

using namespace latency;

/// A launched application with a field to dictate into; nothing when the desktop could not be set up.
struct Session {
    std::unique_ptr<DictationDesktop> desktop = std::make_unique<DictationDesktop>();
    std::unique_ptr<TextFieldWindow> field;
};

/// An installed Whisper folder linked (its files hard-linked, else copied) into the models and
/// chosen as the engine.
bool installWhisper(const QString &recognitionRoot, const QString &installed, QString *error)
{
    namespace fs = std::filesystem;
    const fs::path from = installed.toStdString();
    const fs::path to = fs::path(recognitionRoot.toStdString()) / from.filename();
    std::error_code ec;
    fs::create_directories(to, ec);
    for (const fs::directory_entry &file : fs::directory_iterator(from, ec)) {
        fs::create_hard_link(file.path(), to / file.path().filename(), ec);
        if (ec)
            fs::copy_file(file.path(), to / file.path().filename(), fs::copy_options::overwrite_existing, ec);
        if (ec)
            break;
    }
    if (ec) {
        *error = QString::fromStdString(ec.message());
        return false;
    }
    TypedSettings settings(TypedSettings::applicationSettingsPath());
    localengine::setPreference(LocalRecognitionEngine::whisperKit, DictationDesktop::owner(), settings, nullptr, {});
    return true;
}

std::optional<Session> launch(bool local, const QString &whisper = {})
{
    Session s;
    QString error;
    if (!s.desktop->signIn(&error)) {
        std::fprintf(stderr, "sign-in: %s\n", qPrintable(error));
        return std::nullopt;
    }
    s.desktop->completeOnboarding();
    if (!whisper.isEmpty() && !installWhisper(s.desktop->recognitionRoot(), whisper, &error)) {
        std::fprintf(stderr, "model: %s\n", qPrintable(error));
        return std::nullopt;
    }
    if (local && whisper.isEmpty() && !installRandomLocalModel(s.desktop->recognitionRoot(), &error, kBlankHeadStart)) {
        std::fprintf(stderr, "model: %s\n", qPrintable(error));
        return std::nullopt;
    }
    if (!s.desktop->launch(&error) || !s.desktop->waitUntilReady(&error)) {
        std::fprintf(stderr, "launch: %s\n", qPrintable(error));
        return std::nullopt;
    }
    auto field = s.desktop->openTextField(&error);
    if (!field) {
        std::fprintf(stderr, "field: %s\n", qPrintable(error));
        return std::nullopt;
    }
    s.field = std::move(field);
    return s;
}

/// One dictation of `wav` into the session's field, split; nothing when it delivered no text.
std::optional<Split> dictateOnce(Session &s, bool local, int i, const QString &wav)
{
    DictationDesktop &desktop = *s.desktop;
    TextFieldWindow &field = *s.field;
    field.send(QStringLiteral("set "));
    waitUntil([&] { return field.value().isEmpty(); }, 5s);
    std::optional<QString> expected;
    if (!local) {
        const QString reply = QStringLiteral("Замер номер %1").arg(i);
        desktop.service().setTranscript(reply);
        expected = reply; // a one-line field keeps no space after it
    }
    const qsizetype seen = field.lines().size();
    auto run = desktop.dictate(field, wav, expected, 60s);
    if (local) {
        // The engine's text is whatever the random weights say: wait for the first change.
        run.delivered = waitUntil([&] { return field.lines().size() > seen && !field.value().isEmpty(); }, 60s);
        run.textAt = field.valueChangedAtMs().value_or(0);
        if (!run.delivered)
            run.failure = QStringLiteral("the field holds \"%1\"\n").arg(field.value()) + desktop.app()->transcript(400);
    }
    if (!run.delivered) {
        std::fprintf(stderr, "run %d: %s\n", i, qPrintable(run.failure));
        return std::nullopt;
    }
    // Let the clipboard restore and the session release finish before the next one.
    waitUntil([] { return false; }, 1500ms);
    return split(*desktop.app(), run);
}

/// Runs `count` dictations on a fresh desktop; nothing when the desktop could not be set up.
std::optional<std::vector<Split>> measure(bool local, int count, const QString &wav, const QString &whisper = {})
{
    auto session = launch(local, whisper);
    if (!session)
        return std::nullopt;
    std::vector<Split> runs;
    // The first dictation warms up the connection, the model and the caches; it is not counted.
    for (int i = 0; i <= count; ++i) {
        const auto one = dictateOnce(*session, local, i, wav);
        if (!one)
            return std::nullopt;
        if (i > 0)
            runs.push_back(*one);
    }
    return runs;
}

#ifdef VESKO_COLD_START
/// The local engine cold: `count` launches, each with its first dictation (the engine is loaded by
/// the preload at the start of recording, as after an idle unload) and then a warm one.
int measureColdStart(int count, const QString &wav)
{
    std::vector<Split> cold, warm;
    for (int i = 0; i < count; ++i) {
        auto session = launch(true);
        if (!session)
            return 1;
        const auto first = dictateOnce(*session, true, 0, wav);
        const auto second = first ? dictateOnce(*session, true, 1, wav) : std::nullopt;
        if (!second)
            return 1;
        cold.push_back(*first);
        warm.push_back(*second);
    }
    print("cold", cold);
    print("warm", warm);
    auto totals = [](const std::vector<Split> &runs) {
        std::vector<qint64> v;
        for (const auto &r : runs)
            v.push_back(r.total);
        return median(v);
    };
    const qint64 c = totals(cold), w = totals(warm);
    std::printf("first dictation after launch: %lld ms against %lld ms warm, %.0f %% (target <= 120 %%)\n", (long long)c,
                (long long)w, w > 0 ? 100.0 * static_cast<double>(c) / static_cast<double>(w) : 0.0);
    return 0;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
#ifdef VESKO_COLD_START
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
#else
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
#endif
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("phrase.wav"));
    if (!Speaker::synthesize(QStringLiteral("Проверка связи"), wav)) {
        std::fprintf(stderr, "espeak-ng failed\n");
        return 1;
    }
#ifdef VESKO_COLD_START
    std::printf("key release to text in the field, local engine, first dictation after launch and the one after it, "
                "median of %d launches, %lld ms speech (ms)\n",
                count, (long long)Speaker::durationMs(wav));
    return measureColdStart(count, wav);
#endif
    const QStringList arguments = app.arguments();
    const qsizetype whisperAt = arguments.indexOf(QStringLiteral("--whisper"));
    if (whisperAt > 0 && whisperAt + 2 < arguments.size()) {
        const QString folder = arguments[whisperAt + 1], phrase = arguments[whisperAt + 2];
        std::printf("key release to text in the field, Whisper, median of %d dictations of %lld ms speech (ms)\n", count,
                    (long long)Speaker::durationMs(phrase));
        for (int round = 0; round < 2; ++round)
            for (const bool whole : {false, true}) {
                if (whole)
                    qputenv("VESKO_WHISPER_WINDOW", "whole");
                else
                    qunsetenv("VESKO_WHISPER_WINDOW");
                const auto runs = measure(true, count, phrase, folder);
                if (!runs)
                    return 1;
                print(whole ? "whisper, every window whole" : "whisper", *runs);
            }
        return 0;
    }
    std::printf("key release to text in the field, median of %d dictations of %lld ms speech (ms)\n", count,
                (long long)Speaker::durationMs(wav));
    int status = 0;
    for (const bool local : {false, true}) {
        const auto runs = measure(local, count, wav);
        if (!runs) {
            status = 1;
            continue;
        }
        print(local ? "local" : "cloud", *runs);
    }
    return status;
}
