#pragma once
// @brief The one quit path: it asks first while a conversation records or processes or a
// dictation runs (unless the session is ending), stops a recording conversation cleanly, runs
// the cleanup once and ends the process.
//
// The question never holds its caller (the tray's menu is a D-Bus call): it is answered later,
// and a quit asked for meanwhile waits for that answer; a signal or the end of the session
// quits without it.
//
//   QuitConfirmation quit(clock, work, askToQuit, exitApplication);
//   quit.requestQuit(QuitConfirmation::Source::User);

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vesko {
class Clock;
}

namespace vesko::shell {

/// The work that makes a quit ask first.
enum class TerminationKind { ConversationRecording, ConversationProcessing, Dictation };

/// What a quit reads of the running work and how it ends it.
struct QuitWork {
    /// The work under way now that makes a quit ask first; none: nothing asks.
    std::function<std::optional<TerminationKind>()> inProgress;
    /// Stops the recording conversation, which keeps `message`; `stopped` runs once its
    /// recorder has stopped.
    std::function<void(const QString &message, std::function<void()> stopped)> stopConversation;
    /// Stops capture, pastes and music ducking and flushes what waits.
    std::function<void()> cleanup;
};

class QuitConfirmation : public QObject {
    Q_OBJECT
public:
    enum class Source { User, Signal, SessionEnd };
    enum class Reply { Now, Cancel, Later };
    /// Shows the confirmation of `kind`; the answer runs once, with true for its first button
    /// (now or later).
    using Ask = std::function<void(TerminationKind, std::function<void(bool)>)>;

    /// The confirmation texts: message, informative text, first and second button.
    struct Alert {
        QString message, informative, confirm, cancel;
    };
    static Alert alertFor(TerminationKind kind);
    static constexpr const char *kConversationStopMessage =
        "Запись остановлена при выходе из Vesko. Сохранённое аудио можно обработать повторно";

    /// Without `ask` nothing is asked and the quit waits for none; without `exitApplication`
    /// the event loop ends.
    QuitConfirmation(Clock &clock, QuitWork work, Ask ask, std::function<void()> exitApplication,
                     QObject *parent = nullptr);

    /// Now, Cancel (the person said no at once) or Later (the question or a conversation's stop
    /// is still under way).
    Reply requestQuit(Source source);
    /// The question waits for its answer.
    bool isAsking() const { return m_asking; }
    std::optional<TerminationKind> workInProgress() const;
    /// The work's cleanup; runs once.
    void cleanup();
    int cleanupRuns() const { return m_cleanupRuns; }

private:
    Reply proceed(TerminationKind kind);
    void terminate();

    Clock &m_clock;
    QuitWork m_work;
    Ask m_ask;
    std::function<void()> m_exit;
    bool m_pending = false;
    bool m_asking = false;
    // Each question's answer counts only while it is the current one.
    int m_question = 0;
    bool m_terminated = false;
    int m_cleanupRuns = 0;
};

} // namespace vesko::shell
