/*
 * Computes and draws a short burst of falling pieces. Each piece gets its random launch values
 * once; position, rotation and opacity then follow directly from the elapsed time, so a dropped
 * frame does not slow the motion. A trigger change starts the time measurement, a frame timer that
 * only requests repaints, and a one-shot timer that ends the drawing.
 */
#include "onboardingconfetti.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesko::onboarding {

namespace {

constexpr double kGravity = 560;

double uniform(QRandomGenerator &random, double low, double high) { return low + (high - low) * random.generateDouble(); }

} // namespace

const std::vector<QColor> &confettiColors()
{
    static const std::vector<QColor> colors{QColor(61, 138, 90), QColor::fromRgbF(0.62f, 0.85f, 0.68f),
                                            QColor::fromRgbF(0.85f, 0.45f, 0.33f), QColor::fromRgbF(0.98f, 0.78f, 0.35f),
                                            QColor::fromRgbF(0.36f, 0.58f, 0.45f)};
    return colors;
}

std::vector<ConfettiPiece> makeConfettiPieces(int count, QRandomGenerator &random)
{
    const auto &colors = confettiColors();
    std::vector<ConfettiPiece> pieces;
    // A negative count would become a huge size in the cast and make reserve throw; clamped, it
    // gives an empty result.
    pieces.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        ConfettiPiece piece;
        // This is 36 to 144 degrees, so every launch points upward. All draws share one generator:
        // reordering these lines changes the pieces a given seed yields.
        piece.angle = uniform(random, 0.2 * std::numbers::pi, 0.8 * std::numbers::pi);
        piece.speed = uniform(random, 220, 430);
        piece.spin = uniform(random, -9, 9);
        piece.size = uniform(random, 6, 10);
        piece.color = colors[random.bounded(static_cast<quint32>(colors.size()))];
        pieces.push_back(piece);
    }
    return pieces;
}

double confettiOpacity(double t)
{
    const double ratio = t / kConfettiDuration;
    return std::max(0.0, 1.0 - ratio * ratio);
}

QPointF confettiPosition(const ConfettiPiece &piece, double t, QSizeF size)
{
    // Item y grows downward, so the launch is subtracted and gravity added. In a 300 by 200 area,
    // a piece launched straight up at 400 is at (150, 140 - 200 + 70) = (150, 10) after 0.5 s.
    return {size.width() * 0.5 + std::cos(piece.angle) * piece.speed * t,
            size.height() * 0.7 - std::sin(piece.angle) * piece.speed * t + 0.5 * kGravity * t * t};
}

void paintConfetti(QPainter &painter, const std::vector<ConfettiPiece> &pieces, double t, QSizeF size)
{
    if (t < 0 || t >= kConfettiDuration)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(confettiOpacity(t));
    for (const ConfettiPiece &piece : pieces) {
        painter.save();
        // Moving the origin to the piece first makes it turn about its own centre, as the
        // rectangle is drawn around (0, 0).
        painter.translate(confettiPosition(piece, t, size));
        painter.rotate(piece.spin * t * 180.0 / std::numbers::pi);
        painter.setBrush(piece.color);
        painter.drawRoundedRect(QRectF(-piece.size / 2, -piece.size / 4, piece.size, piece.size / 2), 1, 1);
        painter.restore();
    }
}

OnboardingConfetti::OnboardingConfetti(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAntialiasing(true);
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, [this] { update(); });
}

void OnboardingConfetti::setTrigger(int trigger)
{
    if (trigger == m_trigger && m_initialised)
        return;
    const bool first = !m_initialised;
    m_initialised = true;
    m_trigger = trigger;
    Q_EMIT triggerChanged();
    // The value the item starts with is no burst: only a change of it is.
    if (!first)
        burst();
}

void OnboardingConfetti::burst()
{
    m_pieces = makeConfettiPieces(kConfettiPieces, *QRandomGenerator::global());
    m_start.start();
    // Every burst ends its drawing 1.7 s after it began; a later burst does not extend the
    // first one's end.
    QTimer::singleShot(static_cast<int>(kConfettiDuration * 1000), this, &OnboardingConfetti::finish);
    if (!m_running) {
        m_running = true;
        m_frames.start();
    }
    // Emitted even while a burst is running, because the pieces were replaced and pieceCount uses
    // this signal too.
    Q_EMIT runningChanged();
    update();
}

void OnboardingConfetti::finish()
{
    if (!m_running)
        return;
    m_running = false;
    m_frames.stop();
    Q_EMIT runningChanged();
    // One more repaint is needed: paint() now draws nothing, which clears the last frame.
    update();
}

void OnboardingConfetti::paint(QPainter *painter)
{
    if (!m_running)
        return;
    paintConfetti(*painter, m_pieces, static_cast<double>(m_start.elapsed()) / 1000.0, size());
}

} // namespace vesko::onboarding

#include "moc_onboardingconfetti.cpp"
