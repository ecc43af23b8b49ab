#pragma once
// @brief The rules of the sliding segmented control: the indicator moves to a tapped segment
// at once, and the choice is committed 0.09 s later on the clock; a newer tap, a change of
// the selection from outside, or the control going away drops a commit that has not run.
// Under reduce motion a tap commits at once.
//
//   SlidingSegmentsModel { selection: page.mode; onCommitted: (id) => page.mode = id }

#include <support/clockfwd.h>

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vesko::controls {

class SlidingSegmentsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The caller's committed choice.
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY selectionChanged)
    /// What the indicator shows: the tapped segment until its commit, else the selection.
    Q_PROPERTY(QVariant active READ active NOTIFY activeChanged)
    /// Whether the indicator's last move is animated (a tap, not under reduce motion).
    Q_PROPERTY(bool animated READ animated NOTIFY activeChanged)
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)

public:
    static constexpr Duration commitDelay = std::chrono::milliseconds(90);

    explicit SlidingSegmentsModel(QObject *parent = nullptr);
    SlidingSegmentsModel(Clock &clock, QObject *parent = nullptr);
    ~SlidingSegmentsModel() override;

    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant &selection);
    QVariant active() const { return m_hasShown ? m_shown : m_selection; }
    bool animated() const { return m_animated; }
    bool pending() const { return m_pending != 0; }

    /// A tap on the segment `id`.
    Q_INVOKABLE void select(const QVariant &id);
    /// The control leaves the screen.
    Q_INVOKABLE void disappear();
    Q_INVOKABLE bool isActive(const QVariant &id) const;

Q_SIGNALS:
    void selectionChanged();
    void activeChanged();
    void pendingChanged();
    /// The caller writes `id` to its selection.
    void committed(const QVariant &id);

private:
    void cancelPending();
    void show(const QVariant &id, bool animated);

    Clock &m_clock;
    QVariant m_selection;
    QVariant m_shown;
    bool m_hasShown = false;
    bool m_animated = false;
    ClockTimerId m_pending = 0;
};

} // namespace vesko::controls
