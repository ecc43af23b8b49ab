#pragma once
// @brief The one quit path: it asks first while a conversation records or processes or a
// dictation runs (unless the session is ending), stops a recording conversation cleanly, runs
// the cleanup once and ends the process.
//
//   QuitConfirmation quit(model, askToQuit, exitApplication);
//   quit.requestQuit(QuitConfirmation::Source::User);

#include "appmodel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vesko::app {

/// The work that makes a quit ask first.
enum class TerminationKind { ConversationRecording, ConversationProcessing, Dictation };

class QuitConfirmation : public QObject {
    Q_OBJECT
public:
    enum class Source { User, Signal, SessionEnd };
    enum class Reply { Now, Cancel, Later };
    /// Shows the confirmation and answers the button chosen (1000 for the first).
    using Ask = std::function<int(TerminationKind)>;

    /// The confirmation texts: message, informative text, first and second button.
    struct Alert {
        QString message, informative, confirm, cancel;
    };
    static Alert alertFor(TerminationKind kind);
    static constexpr const char *kConversationStopMessage =
        "Запись остановлена при выходе из Vesko. Сохранённое аудио можно обработать повторно";

    /// Without `ask` a message box asks; without `exitApplication` the event loop ends.
    QuitConfirmation(AppModel &model, Ask ask, std::function<void()> exitApplication, QObject *parent = nullptr);

    Reply requestQuit(Source source);
    std::optional<TerminationKind> workInProgress() const;
    /// Stops capture, pastes and music ducking and flushes what waits; runs once.
    void cleanup();
    int cleanupRuns() const { return m_cleanupRuns; }

private:
    void terminate();

    AppModel &m_model;
    Ask m_ask;
    std::function<void()> m_exit;
    bool m_pending = false;
    bool m_terminated = false;
    int m_cleanupRuns = 0;
};

} // namespace vesko::app
