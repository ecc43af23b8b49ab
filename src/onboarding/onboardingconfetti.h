#pragma once
// @brief OnboardingConfetti: the burst that celebrates the first dictated words (onboarding
// practice) and the statistics' milestones. Every change of `trigger` launches 70 pieces from
// 70% of the height; they fly up, fall with gravity and fade out within 1.7 s.
//
//   OnboardingConfetti { anchors.fill: field; trigger: model.burst }
//
// The geometry is plain functions, so tests and the benchmark check it without a window.

#include <QColor>
#include <QElapsedTimer>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRandomGenerator>
#include <QSizeF>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QPainter;

namespace vesko::onboarding {

struct ConfettiPiece {
    double angle = 0; ///< radians, the direction of launch
    double speed = 0; ///< points per second
    double spin = 0;  ///< radians per second
    double size = 0;  ///< points
    QColor color;
};

inline constexpr double kConfettiDuration = 1.7;
inline constexpr int kConfettiPieces = 70;

/// The five confetti colours, in order.
const std::vector<QColor> &confettiColors();
/// `count` new pieces drawn from `random`.
std::vector<ConfettiPiece> makeConfettiPieces(int count, QRandomGenerator &random);
/// The opacity of every piece `t` seconds into a burst: 1 - (t / 1.7)^2, never below 0.
double confettiOpacity(double t);
/// Where a piece's centre is `t` seconds into a burst over an area of `size`.
QPointF confettiPosition(const ConfettiPiece &piece, double t, QSizeF size);
/// Draws one frame; nothing from 1.7 s on.
void paintConfetti(QPainter &painter, const std::vector<ConfettiPiece> &pieces, double t, QSizeF size);

class OnboardingConfetti : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int trigger READ trigger WRITE setTrigger NOTIFY triggerChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(int pieceCount READ pieceCount NOTIFY runningChanged)
public:
    explicit OnboardingConfetti(QQuickItem *parent = nullptr);

    int trigger() const { return m_trigger; }
    void setTrigger(int trigger);
    bool running() const { return m_running; }
    int pieceCount() const { return static_cast<int>(m_pieces.size()); }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void triggerChanged();
    void runningChanged();

private:
    void burst();
    void finish();

    int m_trigger = 0;
    bool m_initialised = false;
    bool m_running = false;
    std::vector<ConfettiPiece> m_pieces;
    QElapsedTimer m_start;
    QTimer m_frames;
};

} // namespace vesko::onboarding
