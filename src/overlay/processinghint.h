#pragma once
// @brief The line under the processing capsule when processing takes long: refreshed every
// 0.5 s on the given clock while the dictation of its ticket is still being processed.
//
//   hint.setStartedAt(clock.wallNow());
//   hint.start(ticket);   // 5 s later: "Обработка занимает чуть больше времени…"
//   hint.clear();

#include "clockfwd.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesko::overlay {

/// The dictation a processing hint belongs to: its identifier and account revision.
struct ProcessingTicket {
    QUuid id;
    std::optional<QUuid> accountRevision;
};

class ProcessingHint : public QObject {
    Q_OBJECT
public:
    struct Sources {
        Clock *clock = nullptr;
        /// Whether the ticket's dictation is still the one processed; nothing: it is.
        std::function<bool(const ProcessingTicket &)> isCurrentTicket;
        std::function<std::optional<QUuid>()> accountRevision;
        /// Transcribing and not yet delivering.
        std::function<bool()> isProcessing;
        /// Hands the text to the overlay; nothing: not shown there.
        std::function<void(std::optional<QString>)> show;
    };

    explicit ProcessingHint(Sources sources, QObject *parent = nullptr);
    ~ProcessingHint() override;

    /// The text after `elapsedMs` of processing; nothing below 5 s.
    static std::optional<QString> textFor(qint64 elapsedMs);
    void setStartedAt(std::optional<QDateTime> at);
    const std::optional<QString> &text() const { return m_text; }
    /// Ticks until clear(); a tick of another ticket, account revision or state changes nothing.
    void start(const ProcessingTicket &ticket);
    /// Recomputes the text now: none unless processing.
    void update();
    void clear();

Q_SIGNALS:
    void changed();

private:
    Sources m_sources;
    std::optional<QDateTime> m_startedAt;
    std::optional<QString> m_text;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace vesko::overlay
