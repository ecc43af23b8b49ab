/*
 * Turns state changes, such as a new trigger or a view coming on screen, into timed values that
 * QML bindings read. A change that starts a motion sets up a track, transition or sequence at the
 * MotionClock time and calls kick(), which runs evaluate() at once. evaluate() publishes the
 * values and returns whether anything still moves, and advance() starts or stops the 16 ms frame
 * timer by that answer. Animations run on the monotonic clock; the wall clock serves to judge how
 * old the last tick is.
 */
#include "conversationmotionitems.h"

#include "conversationmotiontracks.h"

#include <controls/theme.h>

#include <QElapsedTimer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace vesko::motion {

namespace {

std::function<double()> &virtualClock()
{
    static std::function<double()> clock;
    return clock;
}

std::function<QDateTime()> &virtualWallClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

QDateTime MotionClock::wallNow()
{
    if (const auto &clock = virtualWallClock())
        return clock();
    return QDateTime::currentDateTimeUtc();
}

void MotionClock::setVirtualWall(std::function<QDateTime()> now) { virtualWallClock() = std::move(now); }

double MotionClock::now()
{
    if (const auto &clock = virtualClock())
        return clock();
    // Starts on the first call, so readings count from about 0 and are meaningful as differences.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

void MotionClock::setVirtual(std::function<double()> now) { virtualClock() = std::move(now); }

ConversationMotion::ConversationMotion(QObject *parent)
    : QObject(parent)
{
    m_frames.setInterval(16);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, &ConversationMotion::advance);
    connect(&controls::Theme::instance(), &controls::Theme::reduceMotionChanged, this, [this] {
        if (!m_reduceMotion)
            Q_EMIT reduceMotionChanged();
    });
}

bool ConversationMotion::reduceMotion() const
{
    return m_reduceMotion.value_or(controls::Theme::instance().reduceMotion());
}

void ConversationMotion::setReduceMotion(bool reduce)
{
    // An unset optional equals neither true nor false, so the first call stores an override even
    // when it matches the theme.
    if (m_reduceMotion == reduce)
        return;
    m_reduceMotion = reduce;
    Q_EMIT reduceMotionChanged();
}

void ConversationMotion::resetReduceMotion()
{
    m_reduceMotion.reset();
    Q_EMIT reduceMotionChanged();
}

// evaluate() runs before the timer is touched, so a change that leaves nothing moving publishes
// its values without starting a frame.
void ConversationMotion::advance()
{
    const bool more = evaluate(MotionClock::now());
    const bool was = m_frames.isActive();
    if (more && !was)
        m_frames.start();
    else if (!more && was)
        m_frames.stop();
    if (more != was)
        Q_EMIT movingChanged();
}

void ConversationMotion::kick() { advance(); }

// Pop.

ConversationPop::ConversationPop(QObject *parent)
    : ConversationMotion(parent)
    , m_player(namePopTrack())
{
}

void ConversationPop::setStyle(Style style)
{
    if (style == m_style)
        return;
    m_style = style;
    // The old player goes, and with it a running pop and the play count.
    m_player = KeyframePlayer(style == Check ? checkmarkPopTrack() : namePopTrack());
    Q_EMIT styleChanged();
    kick();
}

void ConversationPop::setTrigger(const QString &trigger)
{
    // The first call is just recorded, so a view created with a name already set does not pop.
    // After that, "a" to "" is silent and "" to "b" plays.
    const bool known = m_triggerKnown;
    m_triggerKnown = true;
    if (known && trigger == m_trigger)
        return;
    m_trigger = trigger;
    Q_EMIT triggerChanged();
    if (known && !trigger.isEmpty())
        play();
}

void ConversationPop::play()
{
    if (reduceMotion())
        return;
    m_player.trigger(MotionClock::now());
    kick();
}

bool ConversationPop::evaluate(double now)
{
    const double scale = m_player.valueAt(now);
    if (scale != m_scale) {
        m_scale = scale;
        Q_EMIT scaleChanged();
    }
    return m_player.runningAt(now);
}

// Verdict.

ConversationVerdictMotion::ConversationVerdictMotion(QObject *parent)
    : ConversationMotion(parent)
    , m_tracks(verdictTracks(true, 13))
    , m_throw(1)
{
}

void ConversationVerdictMotion::setLiked(bool liked)
{
    if (liked == m_liked)
        return;
    m_liked = liked;
    m_tracks = verdictTracks(m_liked, m_size);
    Q_EMIT changed();
}

void ConversationVerdictMotion::setSize(double size)
{
    if (size == m_size || !std::isfinite(size))
        return;
    m_size = size;
    m_tracks = verdictTracks(m_liked, m_size);
    Q_EMIT changed();
}

void ConversationVerdictMotion::setChosen(bool chosen)
{
    const bool known = m_chosenKnown;
    m_chosenKnown = true;
    if (known && chosen == m_chosen)
        return;
    m_chosen = chosen;
    Q_EMIT changed();
    if (!known || !chosen || reduceMotion())
        return;
    const double now = MotionClock::now();
    ++m_plays;
    m_start = now;
    // The pieces jump back to their place, then fly off.
    m_throw.jump(0);
    if (m_liked)
        m_throw.ease(now, 1, Curve::EaseOut, 0.75);
    else
        m_throw.ease(now, 1, Curve::EaseIn, 0.9, 0.35);
    kick();
}

bool ConversationVerdictMotion::evaluate(double now)
{
    // Before the first play the tracks are read at their end, which is the resting pose: scale 1,
    // angle 0, y 0.
    const double t = m_plays > 0 ? now - m_start : m_tracks.duration();
    m_scale = m_tracks.scale.valueAt(t);
    m_angle = m_tracks.angle.valueAt(t);
    m_y = m_tracks.y.valueAt(t);
    m_thrown = m_throw.valueAt(now);
    Q_EMIT poseChanged();
    // The small margin keeps rounding in now - m_start from holding the timer on at the very end.
    return t < m_tracks.duration() - 1e-6 || m_throw.runningAt(now);
}

// Name wave.

ConversationNameWaveMotion::ConversationNameWaveMotion(QObject *parent)
    : ConversationMotion(parent)
{
}

ConversationNameWaveMotion::~ConversationNameWaveMotion() = default;

// A wave starts here for the first non-empty value too, unlike in ConversationPop; a change to an
// empty one just cancels the running wave.
void ConversationNameWaveMotion::setTrigger(const QString &trigger)
{
    if (trigger == m_trigger)
        return;
    m_trigger = trigger;
    Q_EMIT triggerChanged();
    run();
}

void ConversationNameWaveMotion::setDelay(double delay)
{
    // Negative and non-finite delays become 0. The new delay takes effect at the next run(), not
    // in a wave already scheduled.
    delay = std::isfinite(delay) ? std::max(0.0, delay) : 0.0;
    if (delay == m_delay)
        return;
    m_delay = delay;
    Q_EMIT triggerChanged();
}

void ConversationNameWaveMotion::appear() { run(); }

void ConversationNameWaveMotion::disappear()
{
    m_sequence.cancel(MotionClock::now());
    kick();
}

void ConversationNameWaveMotion::run()
{
    const double now = MotionClock::now();
    m_sequence.cancel(now); // the running wave hurries to its end
    if (m_trigger.isEmpty() || reduceMotion()) {
        kick();
        return;
    }
    // The eases take their start from stepTime(), not from the time of the frame that runs them.
    // With a delay of 0.3 s the wave brightens at 0.3, starts to darken at 0.75 and is dark at
    // 1.35.
    auto lightUp = [this] { m_lit.ease(m_sequence.stepTime(), 1, Curve::EaseOut, 0.18); };
    auto darken = [this] { m_lit.ease(m_sequence.stepTime(), 0, Curve::EaseIn, 0.6); };
    m_sequence.start(now, {{m_delay, lightUp}, {0.45, darken}});
    kick();
}

bool ConversationNameWaveMotion::evaluate(double now)
{
    // Must come first: the steps that fall due retarget m_lit, which is read next.
    m_sequence.advance(now);
    const double level = m_lit.valueAt(now);
    if (level != m_level) {
        m_level = level;
        Q_EMIT levelChanged();
    }
    return !m_sequence.finished() || m_lit.runningAt(now);
}

// Typing.

ConversationTypingMotion::ConversationTypingMotion(QObject *parent)
    : ConversationMotion(parent)
{
}

ConversationTypingMotion::~ConversationTypingMotion() = default;

void ConversationTypingMotion::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    Q_EMIT typedChanged();
}

void ConversationTypingMotion::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    // Off screen the flag is just kept; appear() starts the typing later.
    if (m_shown)
        run();
}

int ConversationTypingMotion::typedUnits() const
{
    if (m_typed < 0)
        return int(m_text.size());
    // Walks grapheme boundaries so that a character of several UTF-16 units is not split: with a
    // letter, a two-unit emoji and another letter, m_typed 2 gives 3. A text with fewer characters
    // than m_typed gives its full length.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
    qsizetype at = 0;
    for (int i = 0; i < m_typed; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return int(m_text.size());
        at = next;
    }
    return int(at);
}

void ConversationTypingMotion::appear()
{
    m_shown = true;
    run();
}

void ConversationTypingMotion::disappear()
{
    m_shown = false;
    m_sequence.cancel(MotionClock::now());
    kick();
}

void ConversationTypingMotion::setTyped(int typed)
{
    if (typed == m_typed)
        return;
    m_typed = typed;
    Q_EMIT typedChanged();
}

void ConversationTypingMotion::run()
{
    m_sequence.cancel(MotionClock::now());
    if (!m_active || reduceMotion()) {
        setTyped(-1);
        kick();
        return;
    }
    // The steps are laid out for the text as it is now; setText() does not restart them. For 101
    // characters typingStep() gives 2 and typingSteps() 51, and the last step would show 102,
    // hence the cap at n. Typing then takes 0.25 + 51 × 0.02 = 1.27 s.
    const int n = graphemeCount(m_text);
    const int step = typingStep(n);
    const int count = typingSteps(n);
    std::vector<TimedSequence::Step> steps;
    steps.reserve(std::size_t(count) + 3);
    steps.push_back({0, [this] { setTyped(0); }});
    steps.push_back({0.25, nullptr});
    for (int i = 1; i <= count; ++i) {
        const int shown = std::min(i * step, n);
        steps.push_back({0.02, [this, shown] { setTyped(shown); }});
    }
    steps.push_back({0, [this] { setTyped(-1); }});
    m_sequence.start(MotionClock::now(), std::move(steps));
    kick();
}

bool ConversationTypingMotion::evaluate(double now)
{
    m_sequence.advance(now);
    return !m_sequence.finished();
}

// Shimmer.

ConversationShimmerMotion::ConversationShimmerMotion(QObject *parent)
    : ConversationMotion(parent)
{
    // bandVisible() depends on reduce motion too, so activeChanged() goes out to refresh it, and
    // the new start time brings the band in from −1.
    connect(this, &ConversationMotion::reduceMotionChanged, this, [this] {
        m_start = MotionClock::now();
        Q_EMIT activeChanged();
        kick();
    });
}

void ConversationShimmerMotion::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_start = MotionClock::now(); // a new sweep starts from −1
    Q_EMIT activeChanged();
    kick();
}

double ConversationShimmerMotion::bandX(double width) const { return shimmerBandX(m_phase, width); }

bool ConversationShimmerMotion::evaluate(double now)
{
    const double phase = bandVisible() ? shimmerPhase(now - m_start) : -1;
    if (phase != m_phase) {
        m_phase = phase;
        Q_EMIT phaseChanged();
    }
    // True for as long as the band shows, since the sweep has no end; once it is hidden, one
    // evaluation resets the phase to −1 and the timer stops.
    return bandVisible();
}

// All-done burst.

ConversationBurstMotion::ConversationBurstMotion(QObject *parent)
    : ConversationMotion(parent)
{
}

void ConversationBurstMotion::setLastChecked(const QDateTime &at)
{
    if (at == m_lastChecked)
        return;
    m_lastChecked = at;
    Q_EMIT changed();
}

void ConversationBurstMotion::arrive() { arriveAt(MotionClock::wallNow()); }

// lastChecked must be set before arriving, as its age is judged here once: a tick 0.4 s ago
// bursts, one 1 s ago does not.
void ConversationBurstMotion::arriveAt(const QDateTime &now)
{
    // No tick yet reads as the distant past.
    const double since = m_lastChecked.isValid() ? double(m_lastChecked.msecsTo(now)) / 1000.0 : 1e12;
    m_bursting = allDoneBursts(since, reduceMotion());
    if (m_bursting)
        m_burst.ease(MotionClock::now(), 1, Curve::EaseOut, 0.7);
    else
        m_burst.jump(1);
    if (reduceMotion())
        m_entrance.jump(1);
    else
        m_entrance.spring(MotionClock::now(), 1, {0.35, 0.7});
    // m_bursting is not compared in evaluate(), so its change is announced here.
    Q_EMIT changed();
    kick();
}

bool ConversationBurstMotion::evaluate(double now)
{
    const double progress = m_burst.valueAt(now);
    const double entrance = m_entrance.valueAt(now);
    if (progress != m_progress || entrance != m_entranceNow) {
        m_progress = progress;
        m_entranceNow = entrance;
        Q_EMIT changed();
    }
    return m_burst.runningAt(now) || m_entrance.runningAt(now);
}

} // namespace vesko::motion

#include "moc_conversationmotionitems.cpp"
