/*
 * Decides whether a quit happens now, after a question or after a recording has stopped.
 * requestQuit() looks at the running work, asks a user first, and passes a confirmed or unasked
 * quit to proceed(), which either terminates or schedules it. Both ways end in terminate(), which
 * runs the cleanup before the exit and does so once. Answers and timers may come long after the
 * call that caused them, so each is checked against the current state.
 */
#include "quitconfirmation.h"

#include "clock.h"

#include "async.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>
#include <utility>

namespace vesko::shell {

namespace {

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
        // Set before the call, so a send() made from inside m_proceed does nothing.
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
        break;
    }
    // Dictation leaves the switch to get here, so the function returns a text for every value.
    return {QStringLiteral("Идёт диктовка"),
            QStringLiteral("Если выйти, текст не вставится. Запись сохранится, и её можно будет распознать повторно после "
                           "следующего запуска."),
            QStringLiteral("Выйти"), QStringLiteral("Не выходить")};
}

// An empty ask or exitApplication is replaced here, so both are later called without a test; the
// members of work stay as given and are tested at each use.
QuitConfirmation::QuitConfirmation(Clock &clock, QuitWork work, Ask ask, std::function<void()> exitApplication,
                                   QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_work(std::move(work))
    , m_ask(ask ? std::move(ask) : Ask([](TerminationKind, std::function<void(bool)> answer) { answer(true); }))
    , m_exit(exitApplication ? std::move(exitApplication) : std::function<void()>([] { QCoreApplication::exit(0); }))
{
}

std::optional<TerminationKind> QuitConfirmation::workInProgress() const
{
    return m_work.inProgress ? m_work.inProgress() : std::nullopt;
}

QuitConfirmation::Reply QuitConfirmation::requestQuit(Source source)
{
    if (m_terminated)
        return Reply::Now;
    // The stop is already scheduled, so further requests, a signal's included, neither ask again
    // nor shorten the wait.
    if (m_pending)
        return Reply::Later;
    const auto kind = workInProgress();
    if (!kind) {
        terminate();
        return Reply::Now;
    }
    if (source != Source::User) {
        // A signal or the end of the session does not wait for a question still open.
        ++m_question;
        // The raised number makes the open question stale: its late answer is ignored, even a
        // refusal.
        m_asking = false;
        return proceed(*kind);
    }
    if (m_asking)
        return Reply::Later;
    m_asking = true;
    const int question = ++m_question;
    // An answer given before the question returns is this call's reply.
    struct AtOnce {
        bool asking = true;
        std::optional<Reply> reply;
    };
    // Shared because the answer may outlive this call. If m_ask answers inside the call, reply is
    // filled and returned below; if it answers later, the caller already has Later and a confirmed
    // quit acts through terminate() alone.
    auto atOnce = std::make_shared<AtOnce>();
    QPointer<QuitConfirmation> weak(this);
    m_ask(*kind, [weak, question, atOnce](bool confirmed) {
        // Drops an answer to an older question and a second answer to the same one, since the
        // first clears m_asking. With question 1 overtaken by a signal, m_question is 2 and the
        // answer to 1 ends here.
        if (!weak || weak->m_question != question || !weak->m_asking)
            return;
        weak->m_asking = false;
        Reply reply = Reply::Cancel;
        // What runs may have changed while the person read the question.
        if (confirmed) {
            // The work is read again: a recording that ended meanwhile quits at once, and one that
            // has moved on to processing is no longer stopped as a recording.
            const auto now = weak->workInProgress();
            if (!now) {
                weak->terminate();
                reply = Reply::Now;
            } else {
                reply = weak->proceed(*now);
            }
        }
        if (atOnce->asking)
            atOnce->reply = reply;
    });
    atOnce->asking = false;
    return atOnce->reply.value_or(Reply::Later);
}

QuitConfirmation::Reply QuitConfirmation::proceed(TerminationKind kind)
{
    if (kind != TerminationKind::ConversationRecording) {
        terminate();
        return Reply::Now;
    }
    // Stop the conversation cleanly: end 0.8 s after the recorder has stopped, 6 s at the latest.
    m_pending = true;
    QPointer<QuitConfirmation> weak(this);
    // Shared by both timers below, so whichever fires first quits and the other finds it sent. A
    // recorder that stops after 2 s gives a quit at 2.8 s; one that stops after 5.5 s is overtaken
    // by the 6 s limit.
    auto reply = std::make_shared<DeferredQuit>([weak] {
        if (weak)
            weak->terminate();
    });
    Clock &clock = m_clock;
    if (m_work.stopConversation)
        m_work.stopConversation(QString::fromUtf8(kConversationStopMessage), [reply, &clock, this] {
            clock.schedule(seconds(0.8), this, [reply] { reply->send(); });
        });
    clock.schedule(seconds(6.0), this, [reply] { reply->send(); });
    return Reply::Later;
}

void QuitConfirmation::terminate()
{
    if (m_terminated)
        return;
    // Set before the cleanup and the exit, so a quit requested from within either gets Now instead
    // of starting a second round.
    m_terminated = true;
    cleanup();
    m_exit();
}

void QuitConfirmation::cleanup()
{
    // cleanup() is public and may have run before the quit; terminate() then goes straight to the
    // exit.
    if (m_cleanupRuns > 0)
        return;
    ++m_cleanupRuns;
    if (m_work.cleanup)
        m_work.cleanup();
}

} // namespace vesko::shell

#include "moc_quitconfirmation.cpp"
