/*
 * Listens to Qt's messages for the two that announce a lost display and then ends the process
 * itself. Each message first goes to the handler installed before, so it is still reported.
 */
#include "displayloss.h"

#include <support/diagnosticlogger.h>

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace vesko::shell {

namespace {

QtMessageHandler g_previousHandler = nullptr;
std::function<void()> g_displayLossCleanup;
std::atomic<bool> g_displayLost{false};

void handleQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    const QByteArray text = message.toUtf8();
    const DisplayLoss loss = displayLossOf(type == QtFatalMsg, text.constData());
    // Only the first loss gets past this point; a message logged during the cleanup, or by another
    // thread, returns here instead of starting a second exit.
    if (loss == DisplayLoss::none || g_displayLost.exchange(true))
        return;
    const QCoreApplication *application = QCoreApplication::instance();
    const bool mainThread = application && QThread::currentThread() == application->thread();
    if (loss == DisplayLoss::broken && mainThread && g_displayLossCleanup) {
        try {
            g_displayLossCleanup();
        } catch (...) {
        }
    } else if (loss == DisplayLoss::neverReached) {
        std::fputs("Vesko не запущен: графический сеанс закрылся во время запуска.\n", stderr);
    }
    DiagnosticLogger::shared().flush();
    std::fflush(stdout);
    // _exit does not flush the stdio buffers, so it is done by hand.
    std::fflush(stderr);
    _exit(1);
}

} // namespace

DisplayLoss displayLossOf(bool fatal, const char *message)
{
    if (!message)
        return DisplayLoss::none;
    // Compares the 24 characters of the phrase only, so details after it do not matter.
    if (!fatal && std::strncmp(message, "The X11 connection broke", 24) == 0)
        return DisplayLoss::broken;
    if (fatal && std::strstr(message, "no Qt platform plugin could be initialized"))
        return DisplayLoss::neverReached;
    return DisplayLoss::none;
}

void installDisplayLossHandler()
{
    // Installing twice would make the handler its own predecessor and recurse without end.
    if (!g_previousHandler)
        g_previousHandler = qInstallMessageHandler(handleQtMessage);
}

// The handler reads the function on the main thread only, without a lock, so set it there.
void setDisplayLossCleanup(std::function<void()> cleanup) { g_displayLossCleanup = std::move(cleanup); }

} // namespace vesko::shell
