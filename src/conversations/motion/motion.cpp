/*
 * Moves values over time and runs timed steps, with the caller passing in the time. stepSpring is
 * the base: KeyframeTrack::valueAt and the spring mode of Transition call it from the start state
 * of a segment at each evaluation, so a value depends on the time asked for and not on earlier
 * frames. KeyframePlayer and Transition add a start time and take a new motion over from the
 * current value. TimedSequence alone acts rather than computes: its actions run inside start(),
 * advance() or cancel(), on the caller's stack.
 */
#include "motion.h"

#include <algorithm>
#include <cmath>

namespace vesko::motion {

namespace {
// Durations are sums of decimal seconds: an end within a microsecond is the end.
constexpr double kEnd = 1e-6;
} // namespace

double Spring::omega() const { return 2 * M_PI / std::max(response, 1e-6); }

void stepSpring(const Spring &spring, double target, double &value, double &velocity, double dt)
{
    // Written as a negation so that a NaN step also leaves value and velocity untouched.
    if (!(dt > 0))
        return;
    const double w = spring.omega();
    const double z = std::max(spring.damping, 0.0);
    // The solution is worked out as the displacement from the target, which decays to 0; the
    // target is added back at the end.
    const double x0 = value - target, v0 = velocity;
    double x, v;
    // Damping within 1e-9 of 1 takes the critical form below, since wd here and root in the
    // overdamped case shrink to 0 there and both end up as divisors.
    if (z < 1 - 1e-9) {
        const double wd = w * std::sqrt(1 - z * z);
        const double decay = std::exp(-z * w * dt);
        const double c = std::cos(wd * dt), s = std::sin(wd * dt);
        // Chosen so that the speed at dt = 0 is v0: -z * w * x0 + b * wd = v0.
        const double b = (v0 + z * w * x0) / wd;
        x = decay * (x0 * c + b * s);
        v = decay * ((-z * w) * (x0 * c + b * s) + (-x0 * wd * s + b * wd * c));
    } else if (z <= 1 + 1e-9) {
        const double decay = std::exp(-w * dt);
        const double b = v0 + w * x0;
        x = (x0 + b * dt) * decay;
        v = (b - w * (x0 + b * dt)) * decay;
    } else {
        // Both rates are negative, as root is smaller than z * w, so both parts decay. c1 and c2
        // solve c1 + c2 = x0 and c1 * r1 + c2 * r2 = v0.
        const double root = w * std::sqrt(z * z - 1);
        const double r1 = -z * w + root, r2 = -z * w - root;
        const double c2 = (v0 - r1 * x0) / (r2 - r1);
        const double c1 = x0 - c2;
        x = c1 * std::exp(r1 * dt) + c2 * std::exp(r2 * dt);
        v = c1 * r1 * std::exp(r1 * dt) + c2 * r2 * std::exp(r2 * dt);
    }
    value = target + x;
    velocity = v;
}

namespace {

/// The x of a cubic Bézier from (0,0) to (1,1) with control points (x1, y1), (x2, y2), at y.
double bezier(double x1, double y1, double x2, double y2, double u)
{
    const auto at = [](double a, double b, double t) {
        const double s = 1 - t;
        return 3 * s * s * t * a + 3 * s * t * t * b + t * t * t;
    };
    // The curve gives x and y by its parameter t, so the t whose x is u has to be searched for
    // first. Halving works because x grows with t while the control x values lie in 0…1.
    double lo = 0, hi = 1, t = u;
    for (int i = 0; i < 40; ++i) { // bisection: robust and precise enough for a frame
        t = (lo + hi) / 2;
        if (at(x1, x2, t) < u)
            lo = t;
        else
            hi = t;
    }
    return at(y1, y2, t);
}

// The slopes m0 and m1 are per second, while u runs over 0…1; the factor d converts them. The
// result is p0 at u = 0 and p1 at u = 1.
double hermite(double p0, double m0, double p1, double m1, double d, double u)
{
    const double u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * d * m0 + (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * d * m1;
}

// The derivative by u, divided by d to give a speed per second again. d must be above 0.
double hermiteSlope(double p0, double m0, double p1, double m1, double d, double u)
{
    const double u2 = u * u;
    return ((6 * u2 - 6 * u) * p0 + (3 * u2 - 4 * u + 1) * d * m0 + (-6 * u2 + 6 * u) * p1 + (3 * u2 - 2 * u) * d * m1)
        / d;
}

} // namespace

double ease(Curve curve, double u)
{
    // A NaN or infinite u counts as the finished curve.
    u = std::isfinite(u) ? std::clamp(u, 0.0, 1.0) : 1.0;
    switch (curve) {
    case Curve::Linear:
        return u;
    case Curve::EaseIn:
        return bezier(0.42, 0, 1, 1, u);
    case Curve::EaseOut:
        return bezier(0, 0, 0.58, 1, u);
    case Curve::EaseInOut:
        return bezier(0.42, 0, 0.58, 1, u);
    }
    return u;
}

KeyframeTrack::KeyframeTrack(double initial, std::vector<Keyframe> keyframes)
    : m_initial(initial)
    , m_keyframes(std::move(keyframes))
{
    // Negative and non-finite durations become 0, so valueAt never walks backwards and the total
    // stays a plain sum.
    for (auto &k : m_keyframes) {
        k.duration = std::isfinite(k.duration) ? std::max(0.0, k.duration) : 0.0;
        m_duration += k.duration;
    }
}

double KeyframeTrack::rest() const { return m_keyframes.empty() ? m_initial : m_keyframes.back().target; }

double KeyframeTrack::valueAt(double t) const
{
    if (!(t > 0))
        return m_initial;
    // A spring is only near its target when its time is up, so the end is answered with the exact
    // target. The tolerance covers rounding: 0.18 + 0.4 need not equal 0.58 to the last bit.
    if (t >= m_duration - kEnd)
        return rest();
    double value = m_initial, velocity = 0, begin = 0;
    for (std::size_t i = 0; i < m_keyframes.size(); ++i) {
        const Keyframe &k = m_keyframes[i];
        // Keyframes already passed are evaluated at their full duration, only to hand their end
        // value and velocity to the next one.
        const bool inside = t < begin + k.duration;
        const double local = inside ? t - begin : k.duration;
        switch (k.kind) {
        case Keyframe::SpringTo: {
            double v = value, vel = velocity;
            stepSpring(k.spring, k.target, v, vel, local);
            value = v, velocity = vel;
            break;
        }
        case Keyframe::Linear:
            if (k.duration > 0) {
                const double u = local / k.duration;
                // Taken before value moves, as the slope needs the value the keyframe started
                // from.
                velocity = (k.target - value) / k.duration;
                value = value + (k.target - value) * u;
            } else {
                value = k.target;
            }
            break;
        case Keyframe::Cubic: {
            if (!(k.duration > 0)) {
                value = k.target, velocity = 0;
                break;
            }
            // The end slope through the next cubic keyframe's value, as a Catmull-Rom spline.
            double endSlope = 0;
            // From 0 to 1 in 0.2 s with a next cubic target of 3 in 0.4 s, the end slope is (3 -
            // 0) / 0.6 = 5 per second. Without a cubic keyframe after it the motion arrives with
            // slope 0.
            if (i + 1 < m_keyframes.size() && m_keyframes[i + 1].kind == Keyframe::Cubic)
                endSlope = (m_keyframes[i + 1].target - value) / (k.duration + m_keyframes[i + 1].duration);
            const double u = local / k.duration;
            // Kept aside because value is overwritten before the slope is computed from the same
            // start.
            const double p0 = value;
            value = hermite(p0, velocity, k.target, endSlope, k.duration, u);
            velocity = hermiteSlope(p0, velocity, k.target, endSlope, k.duration, u);
            break;
        }
        }
        if (inside)
            return value;
        begin += k.duration;
    }
    return rest();
}

KeyframePlayer::KeyframePlayer(KeyframeTrack track)
    : m_track(std::move(track))
    , m_playing(m_track)
{
}

void KeyframePlayer::trigger(double now)
{
    // A new play takes over from where the running one is and still ends at rest.
    const double current = m_plays > 0 ? valueAt(now) : m_track.initial();
    // Only the playing copy starts from the current value; m_track keeps its own initial.
    m_playing = m_track.from(current);
    m_start = now;
    ++m_plays;
}

double KeyframePlayer::valueAt(double now) const
{
    if (m_plays == 0)
        return m_track.initial();
    return m_playing.valueAt(now - m_start);
}

bool KeyframePlayer::runningAt(double now) const
{
    // Uses the tolerance of KeyframeTrack::valueAt, so the run ends at the moment the value is at
    // rest.
    return m_plays > 0 && now - m_start < m_playing.duration() - kEnd;
}

void Transition::ease(double now, double to, Curve curve, double duration, double delay)
{
    // Must come first: valueAt reads the old motion from the fields overwritten below.
    m_from = valueAt(now);
    m_to = to;
    m_mode = duration > 0 ? Ease : Jump;
    m_curve = curve;
    m_start = now;
    m_delay = std::max(0.0, delay);
    m_duration = duration;
    m_velocity = 0;
    if (m_mode == Jump && m_delay > 0) { // a delayed jump is an ease of no length
        m_mode = Ease;
        // Shorter than kEnd, so valueAt gives m_from until the delay is over and m_to right after
        // it, without dividing by this length.
        m_duration = 1e-9;
    }
}

void Transition::spring(double now, double to, Spring spring, double delay)
{
    double velocity = 0;
    // valueAt gives no speed, so the running spring is stepped here once more to get it. A new
    // spring that interrupts an ease, a jump or a delay starts with velocity 0.
    if (m_mode == SpringMode && now - m_start > m_delay) {
        double v = m_from;
        velocity = m_velocity;
        stepSpring(m_spring, m_to, v, velocity, now - m_start - m_delay);
    }
    m_from = valueAt(now);
    m_velocity = velocity;
    m_to = to;
    m_mode = SpringMode;
    m_spring = spring;
    m_start = now;
    m_delay = std::max(0.0, delay);
}

void Transition::jump(double to)
{
    m_mode = Jump;
    m_from = m_to = to;
    m_velocity = 0;
}

double Transition::valueAt(double now) const
{
    const double t = now - m_start - m_delay;
    switch (m_mode) {
    case Jump:
        return m_to;
    case Ease:
        if (!(t > 0))
            return m_from;
        if (t >= m_duration - kEnd)
            return m_to;
        return m_from + (m_to - m_from) * motion::ease(m_curve, t / m_duration);
    case SpringMode: {
        if (!(t > 0))
            return m_from;
        double v = m_from, velocity = m_velocity;
        stepSpring(m_spring, m_to, v, velocity, t);
        // The limits grow with the distance: a move from 0 to 100 is settled within 0.1 of the
        // target at a speed below 1 per second. The floor keeps them above 0 when both ends are
        // equal.
        const double scale = std::max(1e-9, std::abs(m_to - m_from));
        if (std::abs(v - m_to) < 1e-3 * scale && std::abs(velocity) < 1e-2 * scale)
            return m_to; // settled
        return v;
    }
    }
    return m_to;
}

// A pending delay counts as running even if the value already equals the target.
bool Transition::runningAt(double now) const { return valueAt(now) != m_to || now - m_start < m_delay; }

void TimedSequence::start(double now, std::vector<Step> steps)
{
    cancel(now); // the previous run hurries to its end first
    m_steps = std::move(steps);
    m_next = 0;
    m_due = now + (m_steps.empty() ? 0 : std::max(0.0, m_steps.front().wait));
    advance(now);
}

// A late call catches up in order: with waits of 0.1 and 0.2 started at 0, advance(0.5) runs both
// steps, with step times of about 0.1 and 0.3.
void TimedSequence::advance(double now)
{
    while (!finished() && now >= m_due) {
        // The step may start another sequence on this object: take it before running it.
        auto action = std::move(m_steps[m_next].action);
        // The next wait counts from the due time and not from now, so late frames do not add up.
        const double due = m_due;
        m_stepTime = due;
        // The index and the next due time move on before the action runs, so an action that calls
        // start() or cancel() does not meet its own step again.
        ++m_next;
        if (!finished())
            m_due = due + std::max(0.0, m_steps[m_next].wait);
        if (action)
            action();
    }
}

// The skipped waits change the timing only: the actions still run, in their order, each with now
// as its step time.
void TimedSequence::cancel(double now)
{
    while (!finished()) {
        auto action = std::move(m_steps[m_next].action);
        m_stepTime = now;
        ++m_next;
        if (action)
            action();
    }
}

} // namespace vesko::motion
