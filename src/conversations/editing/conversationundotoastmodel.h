#pragma once
// @brief The life of the conversation undo toast: 6 s per undo entry on the continuous clock.
//
// While the toast is on screen (`active`), each undo entry of the engine gets its own 6 s; a
// new entry restarts the count, and at its end the entry is dismissed unless it was replaced.
// When the toast leaves the screen, the entry it showed is dismissed at once: an edit can be
// undone only while its toast is visible.
//
//   ConversationUndoToastModel toast;  toast.setEngine(&engine);  toast.setActive(true);
//   toast.undo();   // the engine restores the record and clears the entry

#include <conversations/engine/enginefollower.h>

#include <support/clockfwd.h>

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesko {

class ConversationUndoToastModel : public QObject, public EngineFollower {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::ConversationsModel *engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY entryChanged)
    Q_PROPERTY(QString label READ label NOTIFY entryChanged)
public:
    static constexpr double lifetime = 6;

    explicit ConversationUndoToastModel(QObject *parent = nullptr);
    ~ConversationUndoToastModel() override;

    void setEngine(ConversationsModel *engine);
    bool active() const { return m_active; }
    void setActive(bool active);
    bool shown() const { return m_entry.has_value(); }
    QString label() const { return m_entry ? m_entry->label : QString(); }
    /// The clock of the countdown; the system clock by default.
    void setClock(Clock *clock) { m_clock = clock; }

    Q_INVOKABLE void undo();

Q_SIGNALS:
    void engineChanged();
    void activeChanged();
    void entryChanged();

private:
    void follow();
    void stopCountdown();
    /// Ends the countdown now: the entry it was started for is dismissed.
    void finishCountdown();

    Clock *m_clock = &systemClock();
    bool m_active = false;
    std::optional<ConversationUndo> m_entry;
    std::optional<ClockTimerId> m_timer;
};

} // namespace vesko
