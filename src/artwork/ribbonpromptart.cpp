/*
 * Draws two animated scenes: a short chat in which the typed name appears as the answer, and a
 * waving ribbon that carries symbol chips towards a coin. The setters of the item store an input
 * and report it only when it differs, and each painted frame hands the whole set to
 * renderRibbonPromptArt. That advances the engine's clock first, then the scene's function
 * compares the inputs with the ones the engine remembers and stamps the clock where they changed.
 * Positions, sizes and opacities follow from the time since those stamps, so the inputs are plain
 * states and the engine must live from frame to frame.
 */
#include "ribbonpromptart.h"

#include "ribbonsprites.h"

#include <controls/theme.h>
#include <support/graphemes.h>

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesko::artwork {

namespace {

constexpr double kPi = std::numbers::pi;
const QString kGreeting = QStringLiteral("Привет! Как тебя зовут?");
const QString kHeart = QStringLiteral("heart.fill");

/// (1 − a)³ for a below 1 (a below 0 counting as 0), else 0: how far an entrance still has to go.
double entranceLeft(double a)
{
    // Written as a negated comparison so that NaN counts as a finished entrance. Halfway, at a =
    // 0.5, an eighth of the way is left: 0.5³ = 0.125.
    if (!(a < 1))
        return 0;
    const double rest = 1 - std::max(a, 0.0);
    return rest * rest * rest;
}

double bubbleShadowOpacity(const RibbonPalette &palette) { return palette.dark ? 0.45 : 0.1; }

} // namespace

// Only the fields of the scene in force are compared: two Name kinds are equal even when their
// symbols or selection differ.
bool RibbonPromptKind::operator==(const RibbonPromptKind &other) const
{
    if (kase != other.kase)
        return false;
    if (kase == Name)
        return name == other.name && saved == other.saved;
    return symbols == other.symbols && selected == other.selected && thanked == other.thanked;
}

// Advances the clock that all the stamps are measured on. The first call moves nothing, having no
// earlier time to subtract, and a long pause counts as kMaxStep at most. Reduced motion stops the
// wave's phase alone; time, energy and glints still run.
void RibbonPromptEngine::step(double now, bool reduceMotion)
{
    double dt = last && std::isfinite(now) ? now - *last : 0.0;
    dt = dt >= 0 ? std::min(dt, kMaxStep) : 0.0; // NaN and backward steps move nothing
    // A backward time is stored although it moves nothing, so the next step is measured from it; a
    // non-finite one is not, or it would spoil the next difference.
    if (std::isfinite(now))
        last = now;
    t += dt;
    // Exponential decay makes the result independent of how the time is cut into frames; energy
    // halves in about 0.32 s. It also drives the phase below, from 1.2 radians a second at rest to
    // 7.2 at full energy.
    energy *= std::exp(-2.2 * dt);
    if (!reduceMotion)
        phase += dt * (6 * energy + 1.2);
    for (RibbonGlint &glint : glints) {
        glint.s += 0.9 * dt;
        // A glint keeps full strength up to s = 0.2, then fades to 0.15 at s = 1.05, where it is
        // removed, about 1.17 s after its kick.
        glint.a = std::min(1.2 - glint.s, 1.0);
    }
    std::erase_if(glints, [](const RibbonGlint &glint) { return glint.s >= 1.05; });
}

// One impulse: more energy, capped at 1 (five quick kicks from rest reach it), and a new glint at
// the ribbon's start. New glints go to the back, so the one dropped at the limit is the oldest.
void RibbonPromptEngine::kick()
{
    energy = std::min(energy + 0.24, 1.0);
    if (glints.size() >= std::size_t(kMaxGlints))
        glints.erase(glints.begin());
    glints.push_back({0, 1});
}

void drawRibbonPromptName(QPainter &painter, const QString &name, bool saved, const RibbonPalette &palette,
                          bool reduceMotion, double width, RibbonPromptEngine &engine)
{
    const double W = width;
    const QString shown = graphemePrefix(name.trimmed(), 16).toString();
    std::optional<QString> first;
    if (!shown.isEmpty())
        first = graphemePrefix(shown, 1).toString();
    // Only the first grapheme is compared, so further letters do not restart the bump, while
    // clearing the name or changing its first letter does stamp a new time.
    if (first != engine.initial) {
        engine.initial = first;
        engine.initialAt = engine.t;
    }
    // Acts on the change of the flag, not on its value; otherwise each frame of a saved name would
    // kick again. The same done and doneAt serve thanks in the other scene.
    if (saved != engine.done) {
        engine.done = saved;
        engine.doneAt = engine.t;
        if (saved) {
            engine.kick();
            engine.kick();
        }
    }
    // The entrance counts from the first frame drawn, not from the creation of the engine.
    if (!engine.chatStart)
        engine.chatStart = engine.t;
    // Ten seconds lies past the end of both entrances, so reduced motion shows them finished at
    // once.
    const double elapsed = reduceMotion ? 10 : engine.t - *engine.chatStart;
    const double since = engine.t - engine.doneAt;

    constexpr double fontSize = 13;
    constexpr int weight = QFont::DemiBold;
    const QString answer = shown.isEmpty() ? QString() : QStringLiteral("Я — ") + shown;
    // The 26 added is the 13 of padding on either side of the text. The cap of W − 70 keeps the
    // bubble's left edge at 26 or more, as its right edge is fixed at W − 18.
    const double bw = answer.isEmpty() ? 58 : std::min(W - 70, ribbonTextWidth(answer, fontSize, weight)) + 26;
    const QRectF bubble(W - 18 - bw, 50, bw, 30);
    const QPointF anchor(bubble.left() - 20, bubble.center().y());
    const double shadow = bubbleShadowOpacity(palette);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    // Hearts float up and left from the answer after a save.
    if (saved && !reduceMotion) {
        static constexpr double drift[] = {-46, -78, -30, -96, -62, -112};
        for (int i = 0; i < 6; ++i) {
            // Each heart lives 1.4 s and starts 0.12 s after the one before: the first at 0.25 s,
            // the last at 0.85 s, gone by 2.25 s.
            const double p = (since - (0.25 + 0.12 * i)) / 1.4;
            if (!(p > 0 && p < 1))
                continue;
            const double e = 1 - std::pow(1 - p, 3);
            const QPointF centre(anchor.x() - 6 + drift[i] * e, anchor.y() - 4 - 14 * e + 4 * std::sin(1.7 * i + 9 * p));
            painter.save();
            // Multiplies the painter's own opacity instead of replacing it, so a fade set by the
            // caller still holds. The heart appears over the first sixth of its life and fades
            // throughout.
            painter.setOpacity(painter.opacity() * (1 - p) * std::min(6 * p, 1.0));
            drawRibbonSymbol(painter, kHeart, 7 + 2.5 * (i % 3), (i % 2 ? palette.green : palette.coral).color(), centre);
            painter.restore();
        }
    }

    // The avatar and its greeting slide in from the left.
    const double k = entranceLeft(elapsed / 0.45);
    // Until the entrance has begun k is 1 and the group would be fully transparent, so it is
    // skipped.
    if (1 - k > 0) {
        painter.save();
        painter.setOpacity(painter.opacity() * (1 - k));
        painter.translate(-14 * k, 0);
        drawRibbonDot(painter, palette, 26, 27, 13);
        drawRibbonText(painter, QStringLiteral("V"), 26, 27.5, 12, QFont::Black, Qt::white,
                       Qt::AlignHCenter | Qt::AlignVCenter);
        const QRectF greeting(47, 12, std::min(W - 96, ribbonTextWidth(kGreeting, fontSize, weight)) + 26, 30);
        drawRibbonBubble(painter, greeting, {15, 15, 15, 4}, palette.card.color(), palette.shadow, shadow, 6, {0, 3});
        drawRibbonTextIn(painter, kGreeting, greeting.adjusted(13, 7, -13, -7), fontSize, weight, palette.ink.color());
        painter.restore();
    }

    // The answer slides in from the right: typing dots, then the name as it is typed.
    const double k2 = entranceLeft((elapsed - 0.35) / 0.45);
    if (1 - k2 > 0) {
        painter.save();
        painter.setOpacity(painter.opacity() * (1 - k2));
        painter.translate(14 * k2, 0);
        if (answer.isEmpty()) {
            drawRibbonBubble(painter, bubble, {15, 15, 4, 15}, palette.mint.color(), palette.shadow, 0, 0, {});
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.mintInk.color(0.75));
            const double c = bubble.center().x();
            for (int j = 0; j < 3; ++j) {
                // Clamping at 0 leaves each dot resting on the line for half of its cycle of about
                // 1.05 s; the 0.9 per dot makes each follow its left neighbour by 0.15 s.
                const double hop = reduceMotion ? 0 : std::max(0.0, 3.5 * std::sin(6 * engine.t - 0.9 * j));
                painter.drawEllipse(QPointF(c - 11 + 11 * j, 65 - hop), 3, 3);
            }
        } else {
            // The first letter bumps the bubble, each keystroke swells it; both are pulses,
            // left out under reduce motion.
            const double q = (engine.t - engine.initialAt) / 0.4;
            const double bump = q >= 0 && q <= 1 ? 0.08 * std::sin(kPi * q) : 0;
            // At most 1.12: 0.08 from the bump at its middle and 0.04 from full energy.
            const double scale = reduceMotion ? 1 : 1 + bump + 0.04 * engine.energy;
            // Moving the origin to the bottom right corner and back makes the scaling grow from
            // there, so the bubble's right and bottom edges stay put.
            painter.translate(bubble.bottomRight());
            painter.scale(scale, scale);
            painter.translate(-bubble.bottomRight());
            drawRibbonBubble(painter, bubble, {15, 15, 4, 15}, palette.green.color(), palette.shadow, shadow, 6,
                             {0, 3});
            drawRibbonTextIn(painter, answer, bubble.adjusted(13, 7, -13, -7), fontSize, weight, Qt::white);
        }
        painter.restore();
    }

    // The heart badge springs up beside a saved answer.
    if (saved) {
        double f = 1;
        if (!reduceMotion) {
            const double g = std::min((since - 0.05) / 0.55, 1.0);
            // A damped spring: f passes 1, peaks near 1.15 about 0.2 s after the save and settles.
            // Capping g at 1 holds the end value, within 0.3 % of full size.
            f = g > 0 ? 1 - std::exp(-6 * g) * std::cos(9 * g) : 0;
        }
        if (f > 0.01) {
            painter.save();
            painter.translate(anchor);
            painter.scale(f, f);
            drawRibbonBubble(painter, QRectF(-14, -14, 28, 28), {14, 14, 14, 14}, palette.card.color(), palette.shadow,
                             palette.dark ? 0.5 : 0.18, 5, {0, 3});
            drawRibbonSymbol(painter, kHeart, 14, palette.coral.color(), {0, 0});
            painter.restore();
        }
    }
    painter.restore();
}

// The index of the ribbon sample under a chip, spread from 14 % to 76 % of the length; the first
// of several chips gets 22 and the last 121. The divisor stays at 1 for a single chip, avoiding a
// division by zero. The 160 must equal the count drawRibbonPromptChannels samples with, as the
// result indexes its points.
int ribbonPromptChipSample(int index, int count)
{
    const double d = count <= 2 ? 1 : count - 1;
    const double u = 0.14 + 0.62 * index / d;
    return std::clamp(int(u * 160), 0, 160);
}

void drawRibbonPromptChannels(QPainter &painter, const QStringList &symbols, std::optional<int> selected,
                              bool thanked, const RibbonPalette &palette, bool reduceMotion, const QSizeF &size,
                              RibbonPromptEngine &engine)
{
    const int n = int(symbols.size());
    // An index outside the symbols counts as no selection, before it can reach the engine or dim
    // the chips.
    if (selected && (*selected < 0 || *selected >= n))
        selected.reset();
    if (selected && engine.selected != selected) {
        engine.selected = selected;
        engine.selectedAt = engine.t;
        engine.kick();
    } else if (!selected && engine.selected) {
        // Dropping the selection is remembered without a kick, so picking the same chip again
        // counts as a new pick.
        engine.selected.reset();
        engine.selectedAt = engine.t;
    }
    if (thanked != engine.done) {
        engine.done = thanked;
        engine.doneAt = engine.t;
        if (thanked) {
            engine.kick();
            engine.kick();
        }
    }

    const double W = size.width(), H = size.height();
    const double t = engine.t;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    // Kept between frames for its storage only; the call below clears and refills it, so no points
    // carry over.
    thread_local std::vector<RibbonPoint> points;
    // Starts 8 left of the view and ends at W − 36 on the centre line, under the coin. Energy
    // raises the amplitude from 15 to 27.
    ribbonPoints({-8, W - 36, H / 2, 15 + 12 * engine.energy, 1.7, 12}, 160, engine.phase, points);
    drawRibbon(painter, points, palette, engine.glints, false, 1);

    for (int i = 0; i < n; ++i) {
        const RibbonPoint &at = points[std::size_t(ribbonPromptChipSample(i, n))];
        const QPointF p(at.x, at.y);
        const bool picked = selected == i;
        double r = 12.5, m = 1;
        if (picked) {
            // A half-second swell after each new pick; at rest at once under reduce motion.
            const double q = 2 * (t - engine.selectedAt);
            r = 15 * (!reduceMotion && q >= 0 && q <= 1 ? 1 + 0.25 * std::sin(kPi * q) : 1);
        } else if (selected) {
            // With a pick made, the other chips dim their symbol and shadow to 45 %; their discs
            // stay opaque, so the ribbon does not show through.
            m = 0.45;
        }
        const double sigma = m * (palette.dark ? 0.4 : 0.16);
        const double R = 1.1 * r;
        // The last argument works out as 0.3·r: a resting chip of radius 12.5 gets a shadow 13.75
        // by 3.75 in half axes, centred 16.25 below it.
        if (sigma > 0.01 && R > 1)
            drawRibbonGroundShadow(painter, palette, p.x(), p.y() + 1.3 * r, R, sigma, R * 0.3 / 1.1);
        painter.setBrush((picked ? palette.green : palette.card).color());
        painter.setPen(QPen(picked ? palette.green.color() : palette.line.color(0.08), 1));
        painter.drawEllipse(p, r, r);
        painter.save();
        painter.setOpacity(painter.opacity() * m);
        drawRibbonSymbol(painter, symbols[i], 0.82 * r, picked ? QColor(Qt::white) : palette.mintInk.color(), p);
        painter.restore();
    }

    // The coin at the ribbon's end swells on thanks, and its monogram gives way to a check mark.
    const double s = (t - engine.doneAt) / 0.55;
    const double h = !reduceMotion && s >= 0 && s <= 1 ? std::sin(kPi * s) : 0;
    const double bob = reduceMotion ? 0 : 1.5 * std::sin(1.6 * t);
    const QPointF c(W - 30, H / 2 + bob);
    drawRibbonDot(painter, palette, c.x(), c.y(), quantizeRibbonSize(14 * (1 + 0.25 * h)));
    if (!thanked) {
        drawRibbonText(painter, QStringLiteral("V"), c.x(), c.y() + 0.5, 13, QFont::Black, Qt::white,
                       Qt::AlignHCenter | Qt::AlignVCenter);
    } else {
        // The check mark fades in over 0.3 s, from 0.05 s after the thanks; under reduced motion
        // it is there at once.
        const double k = reduceMotion ? 0 : entranceLeft((t - engine.doneAt - 0.05) / 0.3);
        if (1 - k > 0.01) {
            painter.save();
            painter.setOpacity(painter.opacity() * (1 - k));
            QPainterPath check(QPointF(c.x() - 4.95, c.y()));
            check.lineTo(c.x() - 1.1, c.y() + 3.85);
            check.lineTo(c.x() + 5.5, c.y() - 3.85);
            QPen pen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            pen.setMiterLimit(10);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(check);
            painter.restore();
        }
    }
    painter.restore();
}

void renderRibbonPromptArt(QPainter &painter, const QSizeF &size, const RibbonPromptKind &kind, bool dark,
                           bool reduceMotion, RibbonPromptEngine &engine, double now)
{
    const RibbonPalette palette(dark);
    // Must come before the drawing, which reads the clock and phase, and before the size test, so
    // that time goes on while the view is empty.
    engine.step(now, reduceMotion);
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    if (kind.kase == RibbonPromptKind::Name)
        drawRibbonPromptName(painter, kind.name, kind.saved, palette, reduceMotion, size.width(), engine);
    else
        drawRibbonPromptChannels(painter, kind.symbols, kind.selected, kind.thanked, palette, reduceMotion, size,
                                 engine);
}

RibbonPromptArt::RibbonPromptArt(QQuickItem *parent)
    : RibbonCanvas(parent)
{
    setImplicitSize(420, 92);
    setAcceptedMouseButtons(Qt::NoButton);
    // The palette is chosen anew at each paint, so a change of scheme needs a repaint and nothing
    // else.
    connect(&controls::Theme::instance(), &controls::Theme::schemeChanged, this, [this] { update(); });
}

void RibbonPromptArt::changed()
{
    Q_EMIT inputsChanged();
    // Qualified to reach the base class's function; the bare name is looked up in this class
    // first.
    RibbonCanvas::inputsChanged();
}

QString RibbonPromptArt::kind() const
{
    return m_kind.kase == RibbonPromptKind::Channels ? QStringLiteral("channels") : QStringLiteral("name");
}

void RibbonPromptArt::setKind(const QString &kind)
{
    // Any string but "channels" selects the name scene.
    const auto kase = kind == QLatin1String("channels") ? RibbonPromptKind::Channels : RibbonPromptKind::Name;
    if (kase == m_kind.kase)
        return;
    m_kind.kase = kase;
    changed();
}

void RibbonPromptArt::setName(const QString &name)
{
    if (name == m_kind.name)
        return;
    m_kind.name = name;
    changed();
}

void RibbonPromptArt::setSaved(bool saved)
{
    if (saved == m_kind.saved)
        return;
    m_kind.saved = saved;
    changed();
}

void RibbonPromptArt::setSymbols(const QStringList &symbols)
{
    if (symbols == m_kind.symbols)
        return;
    m_kind.symbols = symbols;
    changed();
}

void RibbonPromptArt::setSelected(int selected)
{
    // All negative values mean no selection, so going from −1 to −2 is no change. The upper bound
    // is left to the drawing, which lets the selection be set before the symbols.
    const std::optional<int> value = selected >= 0 ? std::optional<int>(selected) : std::nullopt;
    if (value == m_kind.selected)
        return;
    m_kind.selected = value;
    changed();
}

void RibbonPromptArt::setThanked(bool thanked)
{
    if (thanked == m_kind.thanked)
        return;
    m_kind.thanked = thanked;
    changed();
}

void RibbonPromptArt::setTick(int tick)
{
    // The first value only sets the baseline, even when it equals the member's initial one: ticks
    // 5, 5, 6 give a single kick, at the 6.
    const bool known = m_tickKnown;
    m_tickKnown = true;
    if (known && tick == m_tick)
        return;
    m_tick = tick;
    if (known)
        m_engine.kick();
    changed();
}

void RibbonPromptArt::paintFrame(QPainter &painter, const QSizeF &size, double now)
{
    renderRibbonPromptArt(painter, size, m_kind, controls::Theme::instance().dark(), reduceMotion(), m_engine, now);
}

} // namespace vesko::artwork

#include "moc_ribbonpromptart.cpp"
