#pragma once
// @brief The animated logo at the top of the sidebar: the brand symbol beside the word
// "Vesko". Each click plays one short effect chosen by the director (a shuffled deck, gentle
// ones under reduce motion, the salto after ten quick clicks); the logo redraws only while a
// run plays (SidebarLogo.qml drives advance() from a FrameAnimation) and ends every effect at
// rest.
//
//   SidebarLogo { floorDepth: Math.max(120, sidebar.height - 214) }

#include "logopainter.h"

#include <support/clockfwd.h>

#include <QDateTime>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesko::controls {

class SidebarLogoItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal floorDepth READ floorDepth WRITE setFloorDepth NOTIFY floorDepthChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY runChanged)
    /// The playing effect's name ("eyes", ...), empty at rest.
    Q_PROPERTY(QString effect READ effectName NOTIFY runChanged)

public:
    struct Run {
        quint64 id = 0;
        LogoEffect effect = LogoEffect::eyes;
        QDateTime start;
        std::uint64_t seed = 1;
    };

    explicit SidebarLogoItem(QQuickItem *parent = nullptr);
    ~SidebarLogoItem() override;

    qreal floorDepth() const { return m_floorDepth; }
    void setFloorDepth(qreal depth);
    bool playing() const { return m_run.has_value(); }
    QString effectName() const { return m_run ? LogoEffects::rawValue(m_run->effect) : QString(); }
    const std::optional<Run> &run() const { return m_run; }
    const LogoDirector &director() const { return m_director; }

    /// A click on the logo.
    Q_INVOKABLE void tap();
    /// A display frame while a run plays.
    Q_INVOKABLE void advance();
    /// Shows one still frame of an effect (the gallery's), or the resting logo for "".
    Q_INVOKABLE void showFrame(const QString &effect, double time, quint64 seed);

    void setClock(Clock &clock) { m_clock = &clock; }
    void setDirector(LogoDirector director) { m_director = std::move(director); }
    /// What the canvas is handed now.
    LogoFrame frame() const;
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void floorDepthChanged();
    void runChanged();

private:
    void finish(quint64 id);

    Clock *m_clock = &systemClock();
    LogoDirector m_director;
    std::optional<Run> m_run;
    quint64 m_nextId = 1;
    ClockTimerId m_endTimer = 0;
    double m_time = 0;
    qreal m_floorDepth = 120;
    std::optional<LogoFrame> m_still;
};

} // namespace vesko::controls
