/*
 * Draws the animated ribbon beside the sign-in forms: login cards, an account card with or without
 * password strength, or an envelope. Setters store an input and report it through changed();
 * paintFrame then hands inputs and engine to renderRibbonAuthScene. That function advances the
 * engine by one step, fits a fixed design size into the item and calls the drawing routine of the
 * current kind. The engine carries what lasts between frames: energy, calm, phase and glints. The
 * password score and its verdict are plain functions without state.
 */
#include "ribbonauthscene.h"

#include <QFont>
#include <QPainter>
#include <QRadialGradient>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace vesko::artwork {

// Unknown names become the login scene. The sent flag is kept for mail only, so leaving mail
// through setKind() clears it.
RibbonAuthKind RibbonAuthKind::named(const QString &name, bool sent)
{
    if (name == u"mail")
        return {Mail, sent};
    if (name == u"identity")
        return {Identity, false};
    if (name == u"password")
        return {Password, false};
    return {Login, false};
}

// Advances the animation to the moment now, in seconds, and returns how long the current kind has
// been shown. The first call has no earlier moment and moves nothing.
double RibbonAuthEngine::step(double now, const RibbonAuthKind &kind, bool viewCalm, bool reduceMotion)
{
    double dt = last ? now - *last : 0.0;
    if (!(dt >= 0)) // negative or not a number
        dt = 0;
    // A pause does not make the scene jump: after 2 s without frames the motion advances by 0.05
    // s. The returned time is not limited this way.
    dt = std::min(dt, 0.05);
    last = now;
    if (!lastKind || !(*lastKind == kind)) {
        lastKind = kind;
        kindStart = now;
    }
    // Exponential decay depends on elapsed time, not on the number of frames: energy halves in
    // about 0.32 s at 30 or at 60 frames per second.
    energy *= std::exp(-2.2 * dt);
    const double target = kind.kase == RibbonAuthKind::Login && viewCalm ? 1.0 : 0.0;
    // Eases towards the target and covers about 86 % of the distance in half a second. Any kind
    // but login pulls calm back to 0.
    calm += (1 - std::exp(-4 * dt)) * (target - calm);
    t += dt;
    // The wave runs at 1.3 a second when idle and at 7.3 with full energy; with reduced motion it
    // stands still.
    if (!reduceMotion)
        phase += dt * (6 * energy + 1.3);
    for (RibbonGlint &glint : glints) {
        glint.s += 0.85 * dt;
        // Full strength until s reaches 0.2, then fading to 0.15 at 1.05, where the glint is
        // removed after about 1.2 s.
        glint.a = std::min(1.2 - glint.s, 1.0);
    }
    glints.erase(std::remove_if(glints.begin(), glints.end(), [](const RibbonGlint &g) { return g.s >= 1.05; }),
                 glints.end());
    // Reduced motion reports a time past the end of the envelope's closing (1.1 s), so its final
    // state appears at once.
    return reduceMotion ? 10.0 : now - kindStart;
}

void RibbonAuthEngine::kick(bool addGlint)
{
    // Kicks add up: from rest, five in quick succession reach the limit of 1.
    energy = std::min(energy + 0.22, 1.0);
    if (!addGlint)
        return;
    // New glints go to the back, so the front one is the oldest and makes room when the limit is
    // reached.
    const bool full = int(glints.size()) >= kMaxGlints;
    glints.push_back({0, 1});
    if (full)
        glints.erase(glints.begin());
}

// Scores a password from 0 (empty) to 1. "Password1!" has 10 characters (1), both cases (0.8), a
// digit (0.7) and a sign (0.7): 3.2 * 0.25 = 0.8. Only 12 characters or more with all of these
// reach 1.
double ribbonPasswordStrength(const QString &password)
{
    if (password.isEmpty())
        return 0;
    int count = 0;
    bool upper = false, lower = false, digit = false, other = false;
    // Length is counted in characters as the person sees them, so an emoji made of several code
    // points counts once.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, password);
    qsizetype start = 0;
    while (graphemes.toNextBoundary() != -1) {
        const qsizetype end = graphemes.position();
        const QList<uint> scalars = QStringView(password).mid(start, end - start).toUcs4();
        start = end;
        if (scalars.isEmpty())
            continue;
        ++count;
        // A character's properties are its first scalar's (a letter with marks is a letter).
        const char32_t c = scalars.front();
        upper = upper || QChar::isUpper(c);
        lower = lower || QChar::isLower(c);
        const bool letter = QChar::isLetter(c);
        const bool number = QChar::isNumber(c);
        digit = digit || number;
        // Whatever is neither letter nor number counts here, spaces and emoji included.
        other = other || (!letter && !number);
    }
    double score = count < 8 ? 0.4 : 1;
    if (upper && lower)
        score += 0.8;
    if (digit)
        score += 0.7;
    if (other)
        score += 0.7;
    if (count >= 12)
        score += 0.8;
    return std::min(score * 0.25, 1.0);
}

RibbonStrengthVerdict ribbonStrengthVerdict(double s)
{
    // Written as a negation so that NaN lands here too, before it could reach lround.
    if (!(s > 0))
        return {QStringLiteral("Придумай пароль"), 0, false};
    // Anything above 0 lights at least one bar: 0.1 rounds to 0 and is raised to 1. 0.8 gives 3.2
    // and lights 3.
    const int lit = std::clamp(int(std::lround(4 * s)), 1, 4);
    if (s < 0.3)
        return {QStringLiteral("Слабый пароль"), lit, true};
    if (s < 0.6)
        return {QStringLiteral("Неплохо"), lit, false};
    if (s < 0.85)
        return {QStringLiteral("Хороший пароль"), lit, false};
    return {QStringLiteral("Надёжный пароль"), lit, false};
}

// Drawing coordinates below are in these units; the scene is scaled as a whole to the item.
QSizeF ribbonAuthDesign(bool compact) { return compact ? QSizeF(390, 210) : QSizeF(384, 560); }

namespace {

void drawGroundShadow(QPainter &painter, const RibbonPalette &palette, const RibbonParams &ribbon)
{
    // The lower limit keeps the shadow's half width positive when the ribbon's ends meet or cross.
    const double half = std::max((ribbon.x1 - ribbon.x0) / 2, 1.0);
    drawRibbonGroundShadow(painter, palette, (ribbon.x0 + ribbon.x1) / 2, ribbon.cy + ribbon.amp + 40, half,
                           palette.dark ? 0.3 : 0.1);
}

void drawSceneRibbon(QPainter &painter, const RibbonPalette &palette, const RibbonParams &ribbon,
                     const RibbonAuthEngine &engine)
{
    // The shadow goes first so that the ribbon lies over it.
    drawGroundShadow(painter, palette, ribbon);
    // Kept between frames to reuse its memory; thread_local because painting may happen on more
    // than one thread.
    thread_local std::vector<RibbonPoint> points;
    ribbonPoints(ribbon, 160, engine.phase, points);
    drawRibbon(painter, points, palette, engine.glints, false, 1);
}

QString trimmed(const QString &text) { return text.trimmed(); }

void drawLogin(QPainter &painter, const RibbonPalette &palette, const RibbonAuthEngine &engine, bool compact)
{
    // The cards fade to a quarter of their opacity at full calm and never vanish.
    const double g = 1 - 0.75 * engine.calm;
    struct Card {
        double cx, cy, angle, w, h, font;
        const char *line1;
        double x1, y1;
        const char *line2;
        double x2, y2;
        const char *badge;
        double bx, by;
    };
    static const Card compactCards[] = {{150, 58, -0.05, 226, 70, 14, "Буду к шести, захвачу", -96, -12,
                                         "все документы.", -96, 6, "✓ Вставлено", -97, 13}};
    static const Card tallCards[] = {
        {150, 120, -0.05, 250, 82, 15, "Буду к шести, захвачу", -104, -16, "все документы.", -104, 4,
         "✓ Вставлено в Почту", -105, 15},
        {214, 420, 0.045, 236, 82, 14, "— Перенести созвон на 15:00", -100, -16, "— Прислать отчёт до вечера", -100,
         4, "Коротко", -101, 15},
    };
    const Card *begin = compact ? std::begin(compactCards) : std::begin(tallCards);
    const Card *end = compact ? std::end(compactCards) : std::end(tallCards);
    for (const Card *card = begin; card != end; ++card) {
        painter.save();
        painter.setOpacity(painter.opacity() * g);
        painter.translate(card->cx, card->cy);
        // Angles are kept in radians, while QPainter::rotate takes degrees.
        painter.rotate(card->angle * 180 / M_PI);
        drawRibbonCard(painter, palette.card, palette, card->w, card->h, 1);
        drawRibbonText(painter, QString::fromUtf8(card->line1), card->x1, card->y1, card->font, QFont::Medium,
                       palette.ink.color());
        drawRibbonText(painter, QString::fromUtf8(card->line2), card->x2, card->y2, card->font, QFont::Medium,
                       palette.ink.color());
        drawRibbonBadge(painter, palette, QString::fromUtf8(card->badge), card->bx, card->by);
        painter.restore();
    }
    const double calm = engine.calm, energy = engine.energy;
    // Calm flattens the wave and energy raises it: the tall one swings 46 at rest, 4 when calm and
    // 72 at full energy.
    const RibbonParams ribbon = compact ? RibbonParams{10, 338, 130.2, 28 - 24 * calm + 16 * energy, 2.1, 22}
                                        : RibbonParams{6, 334, 280, 46 - 42 * calm + 26 * energy, 2.3, 30};
    drawSceneRibbon(painter, palette, ribbon, engine);
    drawRibbonDot(painter, palette, compact ? 344 : 340, ribbon.cy, (compact ? 12 : 13) * (1 + 0.25 * energy));
}

void drawAccount(QPainter &painter, const RibbonPalette &palette, const RibbonAuthEngine &engine,
                 const RibbonAuthInputs &in, bool password)
{
    const bool compact = in.compact;
    const double cx = compact ? 222 : 240, cy = compact ? 108 : 262;
    const double w = compact ? 250 : 270, h = compact ? 150 : 176;
    // Centre of the avatar dot relative to the card's centre; name and email are placed from it.
    const double ax = 48 - w / 2, ay = 52 - h / 2;
    // Zero on the identity card, so a strength left over from the password step does not swell its
    // ribbon.
    const double s = password ? std::clamp(in.strength, 0.0, 1.0) : 0.0;
    const QString name = trimmed(in.name), email = trimmed(in.email);

    painter.save();
    painter.translate(cx, cy);
    painter.rotate(-0.035 * 180 / M_PI);
    drawRibbonCard(painter, palette.card, palette, w, h, 1);
    if (name.isEmpty())
        drawRibbonText(painter, QStringLiteral("Твоё имя"), ax + 44, ay - 8, compact ? 19 : 21, QFont::Bold,
                       palette.muted.color(0.6));
    else
        drawRibbonText(painter, name, ax + 44, ay - 8, compact ? 19 : 21, QFont::Bold, palette.ink.color());
    if (email.isEmpty())
        drawRibbonText(painter, QStringLiteral("почта появится здесь"), ax + 44, ay + 16, 13, QFont::Medium,
                       palette.muted.color(0.5));
    else
        drawRibbonText(painter, email, ax + 44, ay + 16, 13, QFont::Medium, palette.muted.color());
    painter.fillRect(QRectF(-w / 2 + 22, h / 2 - 54, w - 44, 1), palette.line.color(0.07));
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (password) {
        const RibbonStrengthVerdict verdict = ribbonStrengthVerdict(in.strength);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 4; ++i) {
            // Lit bars are coral below 0.3 and green above, the same limit at which the verdict
            // turns weak.
            const RibbonRGB &colour = i < verdict.lit ? (s < 0.3 ? palette.coral : palette.green) : palette.tray;
            painter.setBrush(colour.color());
            painter.drawRoundedRect(QRectF(-w / 2 + 22 + 30 * i, h / 2 - 32, 24, 6), 3, 3);
        }
        const RibbonRGB &ink = verdict.lit == 0 ? palette.muted : verdict.weak ? palette.coralDeep : palette.mintInk;
        drawRibbonText(painter, verdict.text, -w / 2 + 150, h / 2 - 29, 12, QFont::DemiBold, ink.color());
    } else {
        const QString label = QStringLiteral("Новый аккаунт Vesko");
        const QString code = trimmed(in.code).toUpper();
        QString badge;
        if (!code.isEmpty()) {
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, code);
            // The code is cut after 8 whole characters, so a combined one is never split. A
            // shorter code ends the loop early, with cut at its end.
            qsizetype cut = code.size();
            for (int i = 0; i < 8; ++i) {
                if (graphemes.toNextBoundary() == -1)
                    break;
                cut = graphemes.position();
            }
            badge = QStringLiteral("Код ") + code.left(cut);
        }
        // The badge ends 22 inside the card and the label stops 8 before it; when the desktop's
        // font sets them wider than the card, both shrink alike.
        const double labelWidth = ribbonTextWidth(label, 12, QFont::DemiBold);
        const double badgeWidth = badge.isEmpty() ? 0 : ribbonTextWidth(badge, 11, QFont::DemiBold);
        // Width left for both texts: the card less 22 on each side and, with a badge, less the gap
        // of 8 and the badge's padding of 18. On the compact card that is 250 - 44 - 26 = 180;
        // texts of 200 together give k = 0.9.
        const double fits = w - 44 - (badge.isEmpty() ? 0 : 8 + 18);
        const double k = std::min(1.0, fits / std::max(1.0, labelWidth + badgeWidth));
        const double badgeSize = ribbonFittedSize(badge, 11, QFont::DemiBold, badgeWidth * k);
        // The badge starts at least 105 before the card's right edge and moves further left when
        // its text needs more room.
        const double badgeX = badge.isEmpty() ? w / 2 - 22
                                              : std::min(w / 2 - 105, w / 2 - 22 - (ribbonTextWidth(badge, badgeSize, QFont::DemiBold) + 18));
        // Measured from the badge's final place, not from k, so the label always stops short of
        // it.
        const double room = badgeX - (badge.isEmpty() ? 0 : 8) - (-w / 2 + 22);
        drawRibbonTextIn(painter, label, QRectF(-w / 2 + 22, h / 2 - 28 - 10, room, 20),
                         ribbonFittedSize(label, 12, QFont::DemiBold, room), QFont::DemiBold, palette.muted.color());
        if (!badge.isEmpty())
            drawRibbonBadge(painter, palette, badge, badgeX, h / 2 - 39, 1, badgeSize);
    }
    painter.restore();

    // Cosine and sine of 0.035, the card's tilt; they must change together with the rotate call
    // above. They carry the dot's place from the tilted card to the scene, where the painter is
    // after restore(): on the compact card (-77, -23) becomes about (144.2, 87.7).
    constexpr double cosA = 0.9993875625234886, sinA = 0.034992854604336196;
    const double px = cx + ax * cosA + ay * sinA, py = cy - ax * sinA + ay * cosA;
    // A stronger password makes higher waves, from 0.6 to 1.4 times the base height; the identity
    // card stays at 1.
    const double k = password ? 0.6 + 0.8 * s : 1;
    const RibbonParams ribbon{compact ? -10.0 : 0.0, px - 6, py, k * (compact ? 16 : 26) + 18 * engine.energy, 1.15,
                              (compact ? 16 : 22) + 8 * s};
    drawSceneRibbon(painter, palette, ribbon, engine);
    // Drawn after the ribbon to cover its end, which lies 6 short of the dot's centre.
    drawRibbonDot(painter, palette, px, py, compact ? 22 : 26);
    if (!name.isEmpty()) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
        // The initial is the first whole character, so a letter with combining marks keeps them.
        const qsizetype first = graphemes.toNextBoundary();
        drawRibbonText(painter, name.left(first > 0 ? first : 1).toUpper(), px, py + 1, compact ? 19 : 22,
                       QFont::Bold, Qt::white, Qt::AlignHCenter | Qt::AlignVCenter);
    }
}

void drawMail(QPainter &painter, const RibbonPalette &palette, const RibbonAuthEngine &engine, bool compact,
              bool sent, bool reduceMotion, double elapsed)
{
    const double cx = compact ? 236 : 244, cy0 = compact ? 104 : 270;
    const double W = compact ? 190 : 230, H = compact ? 128 : 160;
    const double bob = reduceMotion ? 0 : 3 * std::sin(1.6 * engine.t);
    // Envelope, ribbon and dot follow the bobbing Y; the badge below is placed from cy0 and stays
    // still.
    const double Y = cy0 + bob;
    double p = 0;
    if (sent) {
        // Closing waits 0.3 s and takes 0.8 s, fast at first and then slowing: at 0.7 s u is 0.5
        // and p already 0.875.
        const double u = std::clamp((elapsed - 0.3) / 0.8, 0.0, 1.0);
        p = 1 - std::pow(1 - u, 3);
    }
    const double P0 = -0.95 * H;
    // The flap's tip moves from above the envelope to just below its centre; in the compact scene
    // from -121.6 to about 15.4.
    const double P = P0 + p * (0.12 * H - P0);
    const RibbonParams ribbon{compact ? -10.0 : 0.0, cx - W / 2 + 30, Y + 10, (compact ? 18 : 30) * (1 - 0.6 * p),
                              1.6, compact ? 16.0 : 22.0};
    drawSceneRibbon(painter, palette, ribbon, engine);

    painter.save();
    painter.translate(cx, Y);
    drawRibbonCard(painter, palette.card, palette, W, H, 1);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF fold[] = {{-W / 2 + 10, H / 2 - 8}, {0, 4}, {W / 2 - 10, H / 2 - 8}};
    painter.setPen(QPen(palette.line.color(0.08), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(fold, 3);
    const QPointF flap[] = {{-W / 2 + 2, -H / 2 + 2}, {0, P}, {W / 2 - 2, -H / 2 + 2}};
    painter.setPen(Qt::NoPen);
    painter.setBrush(ribbonMix(palette.tray, 0.55, palette.card).color());
    painter.drawPolygon(flap, 3);
    painter.restore();

    // The dot rides on the flap's tip and ends up as a seal on the closed envelope.
    drawRibbonDot(painter, palette, cx, Y + P, compact ? 13 : 16);
    // The badge for a sent letter comes in with p, so there is nothing to draw yet. Before
    // sending, the other badge shows in full.
    if (sent && p <= 0.01)
        return;
    const double bx = cx - (compact ? 50 : 56), by = cy0 + H / 2 + (compact ? 30 : 44);
    drawRibbonBadge(painter, palette, sent ? QStringLiteral("Письмо отправлено") : QStringLiteral("Пришлём ссылку"),
                    bx - 9, by - 11, sent ? p : 1);
}

} // namespace

void renderRibbonAuthScene(QPainter &painter, const QSizeF &size, const RibbonAuthInputs &in,
                           RibbonAuthEngine &engine, double now)
{
    // The clock advances even if the item has no size and nothing is drawn, so the animation does
    // not lag when it gets one.
    const double elapsed = engine.step(now, in.kind, in.calm, in.reduceMotion);
    const RibbonFit fit = ribbonFit(size, ribbonAuthDesign(in.compact));
    // The negated test also stops on a NaN scale.
    if (!(fit.scale > 0))
        return;
    static const RibbonPalette palette(false);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(fit.dx, fit.dy);
    painter.scale(fit.scale, fit.scale);
    switch (in.kind.kase) {
    case RibbonAuthKind::Login:
        drawLogin(painter, palette, engine, in.compact);
        break;
    case RibbonAuthKind::Identity:
        drawAccount(painter, palette, engine, in, false);
        break;
    case RibbonAuthKind::Password:
        drawAccount(painter, palette, engine, in, true);
        break;
    case RibbonAuthKind::Mail:
        drawMail(painter, palette, engine, in.compact, in.kind.sent, in.reduceMotion, elapsed);
        break;
    }
    painter.restore();
}

RibbonAuthScene::RibbonAuthScene(QQuickItem *parent)
    : RibbonCanvas(parent)
{
    // The tall design size, matching the default of ribbonAuthDesign(); setCompact() switches it
    // and has to agree with that function as well.
    setImplicitSize(384, 560);
    // Clicks pass through the picture to whatever lies below.
    setAcceptedMouseButtons(Qt::NoButton);
}

void RibbonAuthScene::changed()
{
    Q_EMIT inputsChanged();
    // The signal of this class hides the base's function of the same name, so the base has to be
    // named for the canvas to learn of the change.
    RibbonCanvas::inputsChanged();
}

void RibbonAuthScene::setKind(const QString &kind)
{
    if (kind == m_kindName)
        return;
    m_kindName = kind;
    // The current sent flag is handed on, so setting sent before switching to mail works too.
    m_inputs.kind = RibbonAuthKind::named(kind, m_inputs.kind.sent);
    changed();
}

void RibbonAuthScene::setSent(bool sent)
{
    if (sent == m_inputs.kind.sent)
        return;
    m_inputs.kind.sent = sent;
    changed();
}

void RibbonAuthScene::setCompact(bool compact)
{
    if (compact == m_inputs.compact)
        return;
    m_inputs.compact = compact;
    setImplicitSize(compact ? 390 : 384, compact ? 210 : 560);
    changed();
}

void RibbonAuthScene::setName(const QString &name)
{
    if (name == m_inputs.name)
        return;
    m_inputs.name = name;
    changed();
}

void RibbonAuthScene::setEmail(const QString &email)
{
    if (email == m_inputs.email)
        return;
    m_inputs.email = email;
    changed();
}

void RibbonAuthScene::setCode(const QString &code)
{
    if (code == m_inputs.code)
        return;
    m_inputs.code = code;
    changed();
}

void RibbonAuthScene::setPasswordStrength(double strength)
{
    // NaN must not be stored: it is unequal to itself, and each later call would then count as a
    // change.
    strength = std::isfinite(strength) ? std::clamp(strength, 0.0, 1.0) : 0.0;
    if (strength == m_inputs.strength)
        return;
    m_inputs.strength = strength;
    changed();
}

void RibbonAuthScene::setInputTick(int tick)
{
    // The first tick is merely recorded, since a binding's initial value is not a keystroke. Later
    // a tick of another value, larger or smaller, gives the ribbon a kick.
    const bool known = m_tickKnown;
    m_tickKnown = true;
    if (known && tick == m_inputTick)
        return;
    m_inputTick = tick;
    // In the calm state the kick adds energy but no glint.
    if (known)
        m_engine.kick(!m_inputs.calm);
    changed();
}

void RibbonAuthScene::setCalm(bool calm)
{
    if (calm == m_inputs.calm)
        return;
    m_inputs.calm = calm;
    changed();
}

void RibbonAuthScene::paintFrame(QPainter &painter, const QSizeF &size, double now)
{
    // Read anew for each frame, so a changed motion setting takes effect with the next one
    // painted.
    m_inputs.reduceMotion = reduceMotion();
    renderRibbonAuthScene(painter, size, m_inputs, m_engine, now);
}

} // namespace vesko::artwork

#include "moc_ribbonauthscene.cpp"
