/*
 * Decides whether a quit request may go ahead and takes the process down in order. A request is
 * first matched against the work in progress: with none it ends at once, otherwise a user's
 * request needs a confirmation, while the other sources go on without one. A conversation being
 * recorded is stopped first and the quit is deferred; other work is ended directly. Both ways lead
 * to terminate, which runs the cleanup before the exit function. Two flags, pending and
 * terminated, keep repeated requests from starting any of this twice.
 */
#include "quitconfirmation.h"

#include "async.h"

#include <service/sessionstorage.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <memory>
#include <utility>

namespace vesko::app {

namespace {

// Returns 1000 to quit, the value requestQuit looks for, and 1001 for any other way out of the
// box. The confirm button is the default, so Enter quits.
int askWithMessageBox(TerminationKind kind)
{
    const auto alert = QuitConfirmation::alertFor(kind);
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Vesko"));
    box.setText(alert.message);
    box.setInformativeText(alert.informative);
    QPushButton *confirm = box.addButton(alert.confirm, QMessageBox::AcceptRole);
    box.addButton(alert.cancel, QMessageBox::RejectRole);
    box.setDefaultButton(confirm);
    box.exec();
    return box.clickedButton() == static_cast<QAbstractButton *>(confirm) ? 1000 : 1001;
}

/// Answers one deferred quit: the first of its callers wins.
class DeferredQuit {
public:
    explicit DeferredQuit(std::function<void()> proceed)
        : m_proceed(std::move(proceed))
    {
    }
    void send()
    {
        if (m_sent)
            return;
        // Set before the call, so a send made from within it does nothing.
        m_sent = true;
        m_proceed();
    }

private:
    std::function<void()> m_proceed;
    bool m_sent = false;
};

} // namespace

QuitConfirmation::Alert QuitConfirmation::alertFor(TerminationKind kind)
{
    switch (kind) {
    case TerminationKind::ConversationRecording:
        return {QStringLiteral("Идёт запись разговора"),
                QStringLiteral("Если выйти, запись остановится и сохранится. Обработать её можно будет после следующего запуска."),
                QStringLiteral("Остановить и выйти"), QStringLiteral("Продолжить запись")};
    case TerminationKind::ConversationProcessing:
        return {QStringLiteral("Vesko ещё обрабатывает разговор"),
                QStringLiteral("Если выйти, обработка прервётся. Сохранённую запись можно будет обработать повторно."),
                QStringLiteral("Выйти"), QStringLiteral("Не выходить")};
    case TerminationKind::Dictation:
        // The dictation alert stands after the switch, so the function returns a value on every
        // path.
        break;
    }
    return {QStringLiteral("Идёт диктовка"),
            QStringLiteral("Если выйти, текст не вставится. Запись сохранится, и её можно будет распознать повторно после "
                           "следующего запуска."),
            QStringLiteral("Выйти"), QStringLiteral("Не выходить")};
}

// An empty function is replaced by its default here, so m_ask and m_exit can be called later
// without a check.
QuitConfirmation::QuitConfirmation(AppModel &model, Ask ask, std::function<void()> exitApplication, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_ask(ask ? std::move(ask) : Ask(askWithMessageBox))
    , m_exit(exitApplication ? std::move(exitApplication) : std::function<void()>([] { QCoreApplication::exit(0); }))
{
}

std::optional<TerminationKind> QuitConfirmation::workInProgress() const
{
    auto &conversations = m_model.services().conversations;
    // Tested first because requestQuit gives only this kind the clean stop; a dictation running at
    // the same time must not hide it.
    if (conversations->isRecording())
        return TerminationKind::ConversationRecording;
    const bool hasRun = conversations->runID().has_value();
    if ((conversations->ownsAudio() && hasRun) || (conversations->isPreparingAssets() && hasRun))
        return TerminationKind::ConversationProcessing;
    // A transcription of the automatic retry alone does not hold the quit.
    if (m_model.isRecording() || m_model.isPreparingMicrophone() || m_model.isDelivering()
        || (m_model.isTranscribing() && !m_model.automaticRetryRunning()))
        return TerminationKind::Dictation;
    return std::nullopt;
}

QuitConfirmation::Reply QuitConfirmation::requestQuit(Source source)
{
    if (m_terminated)
        return Reply::Now;
    // A deferred quit is not withdrawn: m_pending stays set, and further requests neither ask
    // again nor stop the recorder again.
    if (m_pending)
        return Reply::Later;
    const auto kind = workInProgress();
    if (!kind) {
        terminate();
        return Reply::Now;
    }
    if (source == Source::User) {
        if (m_ask(*kind) != 1000)
            return Reply::Cancel;
    }
    if (*kind != TerminationKind::ConversationRecording) {
        terminate();
        return Reply::Now;
    }
    // Stop the conversation cleanly: end 0.8 s after the recorder has stopped, 6 s at the latest.
    m_pending = true;
    QPointer<QuitConfirmation> weak(this);
    auto reply = std::make_shared<DeferredQuit>([weak] {
        if (weak)
            weak->terminate();
    });
    Clock &clock = m_model.clock();
    m_model.services().conversations->stopRecording(QString::fromUtf8(kConversationStopMessage), [reply, &clock, this] {
        clock.schedule(seconds(0.8), this, [reply] { reply->send(); });
    });
    // If the recorder stops after 1 s, the quit ends at about 1.8 s and this later call finds it
    // already sent. If it stops after 5.5 s, its own call would come at 6.3 s, so this one ends
    // the quit at 6 s.
    clock.schedule(seconds(6.0), this, [reply] { reply->send(); });
    return Reply::Later;
}

void QuitConfirmation::terminate()
{
    if (m_terminated)
        return;
    // Set before the cleanup and the exit, so a request arriving during either is answered without
    // running them again.
    m_terminated = true;
    cleanup();
    m_exit();
}

void QuitConfirmation::cleanup()
{
    // This method is public and may run ahead of terminate, so it keeps its own guard; the counter
    // never passes 1.
    if (m_cleanupRuns > 0)
        return;
    ++m_cleanupRuns;
    auto &services = m_model.services();
    services.audioCapture->stop(std::nullopt);
    // The flow is optional and may have no running journal; the services used without a check here
    // must exist.
    if (auto journal = services.flow ? services.flow->runningJournal() : nullptr)
        journal->finish(true, false);
    services.textInserter->cancelActivePaste();
    services.music->restoreNow();
    services.analytics->flushAll();
    // A session stored a moment ago is still on its way to the keyring.
    SecretSessionStorage::finishWrites(std::chrono::seconds(2));
}

} // namespace vesko::app

#include "moc_quitconfirmation.cpp"
