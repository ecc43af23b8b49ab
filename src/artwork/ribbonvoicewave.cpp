/*
 * Draws a ribbon that waves with a sound level and runs into a dot, and shrinks it towards that
 * dot while work is in progress. Each painted frame first moves RibbonVoiceState on and then draws
 * from the result, so a picture depends on earlier frames as well as on the current inputs. The
 * setters store an input, signal it and may ask for a repaint; the smoothing happens during
 * painting.
 */
#include "ribbonvoicewave.h"

#include "ribbonsprites.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vesko::artwork {

double RibbonVoiceState::advance(double level, bool busy, bool reduceMotion, double now)
{
    double dt = last ? now - *last : 0.0;
    last = now;
    dt = dt >= 0 ? std::min(dt, 1.0 / 30) : 0.0; // NaN and negative steps move nothing
    level = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    // Rises fast and falls slowly, by a share of the gap per call: from 0 towards 1 it goes to
    // 0.45, then 0.6975, while from 1 towards 0 the first step only reaches 0.92.
    smoothed += (level - smoothed) * (smoothed < level ? 0.45 : 0.08);
    fold += ((busy ? 1.0 : 0.0) - fold) * (1 - std::exp(-3 * dt));
    // Smoothing and folding have already moved on, but the phase stays put, so the wave stands
    // still.
    if (reduceMotion)
        return 0.15;
    phase += dt * (1.6 + 9 * smoothed);
    return smoothed;
}

void renderRibbonVoiceWave(QPainter &painter, const QSizeF &size, double level, bool recording, bool busy,
                           bool reduceMotion, RibbonVoiceState &state, double now)
{
    const double m = state.advance(recording ? level : 0.0, busy, reduceMotion, now);
    const RibbonFit fit = ribbonFit(size, QSizeF(340, 150));
    // Written as a negation so that a NaN scale returns too.
    if (!(fit.scale > 0))
        return;
    static const RibbonPalette palette(false);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(fit.dx, fit.dy);
    painter.scale(fit.scale, fit.scale);
    const double f = state.fold;
    // Cubic ease in and out: a fold of 0.25 gives 0.0625, which puts the left end at about 33.6.
    const double eased = f < 0.5 ? 4 * f * f * f : 1 - std::pow(2 - 2 * f, 3) / 2;
    const double x0 = 16 + 282 * eased;
    const double shadow = 0.1 * (1 - f);
    if (shadow > 0.01)
        drawRibbonGroundShadow(painter, palette, (x0 + 300) / 2, 136, std::max((300 - x0) / 2, 1.0), shadow);
    thread_local std::vector<RibbonPoint> points;
    ribbonPoints({x0, 296, 72, (8 + 58 * m) * (1 - 0.7 * f), 2.6, 24 + 14 * m}, 160, state.phase, points);
    drawRibbon(painter, points, palette);
    if (m > 0) {
        // Keeps the halo's opacity and brush from reaching the dot drawn next.
        painter.save();
        painter.setOpacity(painter.opacity() * 0.5 * m);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.coral.color());
        painter.drawEllipse(QPointF(300, 72), 14 + 16 * m, 14 + 16 * m);
        painter.restore();
    }
    const double pulse = busy && !reduceMotion ? 1 + 0.12 * std::sin(5 * now) : 1;
    drawRibbonDot(painter, palette, 300, 72, quantizeRibbonSize((11 + 5 * m) * pulse));
    painter.restore();
}

RibbonVoiceWave::RibbonVoiceWave(QQuickItem *parent)
    : RibbonCanvas(parent)
{
    setImplicitSize(340, 150);
    setAcceptedMouseButtons(Qt::NoButton);
    setPausedWhileInactive(true);
}

void RibbonVoiceWave::setLevel(double level)
{
    if (level == m_level)
        return;
    m_level = level;
    Q_EMIT inputsChanged();
    if (reduceMotion())
        update();
}

void RibbonVoiceWave::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    Q_EMIT inputsChanged();
    update();
}

void RibbonVoiceWave::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT inputsChanged();
    update();
}

void RibbonVoiceWave::paintFrame(QPainter &painter, const QSizeF &size, double now)
{
    renderRibbonVoiceWave(painter, size, m_level, m_recording, m_busy, reduceMotion(), m_state, now);
}

} // namespace vesko::artwork

#include "moc_ribbonvoicewave.cpp"
