#pragma once
// One entry per reader family of outside input. Each feeds one input to the readers exactly as
// the application meets it and catches only the errors those readers are meant to give; any
// other exception, a crash or a sanitizer report ends the process and is a finding.
//
// The same entry is libFuzzer's LLVMFuzzerTestOneInput (VESKO_FUZZ=ON, clang) or is run once
// per file by a plain program (every other build), so the suite replays the seed corpus and
// every input that once failed.

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QString>

#include <exception>

#include <cstddef>
#include <cstdint>

namespace vesko::fuzz {

/// Quiet logs, a private scratch home and a QCoreApplication; once per process.
void setUp();

/// The media module open, or the process ends saying why: without it every decoder refuses
/// every input as unavailable, which the readers take quietly, and a run would fuzz nothing.
/// Once per process; the entries that decode call it first.
void requireMediaModule();

/// A file inside the process's scratch folder, never the person's own files.
QString scratchPath(const QString &name);
/// Writes `bytes` to scratchPath(name) and returns that path.
QString writeScratch(const QString &name, const QByteArray &bytes);

/// The input split at its first NUL byte (the second part empty when there is none): one
/// input can carry two texts, a field before and after an edit, say.
std::pair<QByteArray, QByteArray> splitAtNul(const QByteArray &input);

namespace detail {
template<typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::exception_ptr &error, bool &done)
{
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
} // namespace detail

/// Runs the events until `task` ends and rethrows what it threw (QCoro's waitFor would keep
/// waiting on a task that throws).
template<typename T>
void finish(QCoro::Task<T> task)
{
    std::exception_ptr error;
    bool done = false;
    auto running = detail::settle(std::move(task), error, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
}

int serviceReply(const QByteArray &input);
int realtime(const QByteArray &input);
int hostedSession(const QByteArray &input);
int settings(const QByteArray &input);
int journal(const QByteArray &input);
int model(const QByteArray &input);
int authLinks(const QByteArray &input);
int text(const QByteArray &input);
int wav(const QByteArray &input);
int stores(const QByteArray &input);
int audio(const QByteArray &input);
int conversations(const QByteArray &input);
int conversationSync(const QByteArray &input);
int calls(const QByteArray &input);
int images(const QByteArray &input);
int engagement(const QByteArray &input);
int preview(const QByteArray &input);
int accountArchive(const QByteArray &input);
int insights(const QByteArray &input);
int statistics(const QByteArray &input);
int crashReports(const QByteArray &input);
int favicons(const QByteArray &input);
int localState(const QByteArray &input);
int windowNames(const QByteArray &input);
int windowFrames(const QByteArray &input);
int waylandGlobals(const QByteArray &input);
int atspiEvents(const QByteArray &input);
int desktopShortcuts(const QByteArray &input);
int parakeetFiles(const QByteArray &input);
int stylization(const QByteArray &input);
int deviceRegister(const QByteArray &input);
int hostedErrors(const QByteArray &input);
int pendingFlow(const QByteArray &input);
int conversationOutput(const QByteArray &input);
int whisperModel(const QByteArray &input);
int standin(const QByteArray &input);
int speechActivity(const QByteArray &input);
int speakerModel(const QByteArray &input);

} // namespace vesko::fuzz
