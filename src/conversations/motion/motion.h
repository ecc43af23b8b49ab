#pragma once
// @brief The motion library of the conversation screens: springs given by response and
// damping, ease curves, keyframe tracks that end at rest, and timed sequences whose cancelled
// waits finish at once.
//
// Everything is a pure function of time, so tests evaluate it on a virtual clock:
//   KeyframeTrack pop(1.0, {Keyframe::springTo(1.16, 0.18, Spring::withDuration(0.5, 0.15)),
//                           Keyframe::springTo(1.0, 0.4, Spring::withDuration(0.5, 0.3))});
//   pop.valueAt(0.1);      // swelling
//   pop.valueAt(0.58);     // 1.0 exactly: a track ends at rest on its last target

#include <functional>
#include <vector>

namespace vesko::motion {

/// A damped harmonic motion whose undamped period is `response` seconds and whose damping
/// ratio is `damping` (1 critically damped, below 1 overshooting): ω = 2π / response, ζ = damping.
struct Spring {
    double response = 0.5;
    double damping = 1;

    /// The spring of duration d and bounce b: response d, damping 1 − b.
    static Spring withDuration(double duration, double bounce) { return {duration, 1 - bounce}; }
    double omega() const;
};

/// Advances `value` and `velocity` towards `target` by `dt` seconds, exactly (no integration
/// error, so any frame rate gives the same path).
void stepSpring(const Spring &spring, double target, double &value, double &velocity, double dt);

enum class Curve { Linear, EaseIn, EaseOut, EaseInOut };
/// The curve's progress at u in 0…1 (clamped).
double ease(Curve curve, double u);

struct Keyframe {
    enum Kind { Cubic, SpringTo, Linear };
    Kind kind = Cubic;
    double target = 0;
    double duration = 0;
    Spring spring;

    static Keyframe cubic(double target, double duration) { return {Cubic, target, duration, {}}; }
    static Keyframe linear(double target, double duration) { return {Linear, target, duration, {}}; }
    static Keyframe springTo(double target, double duration, Spring spring) { return {SpringTo, target, duration, spring}; }
};

/// One value moved through keyframes from `initial`: a spring keyframe moves along its spring
/// for its duration and hands position and velocity to the next; a cubic one follows a smooth
/// curve through the keyframe values. At and after its duration the value is the last target.
class KeyframeTrack {
public:
    KeyframeTrack() = default;
    KeyframeTrack(double initial, std::vector<Keyframe> keyframes);

    double duration() const { return m_duration; }
    double initial() const { return m_initial; }
    double rest() const;
    double valueAt(double t) const;
    /// The same keyframes from another start value (a retrigger takes over from where it is).
    KeyframeTrack from(double initial) const { return KeyframeTrack(initial, m_keyframes); }

private:
    double m_initial = 0;
    std::vector<Keyframe> m_keyframes;
    double m_duration = 0;
};

/// A track played from its start on every trigger; at rest between plays.
class KeyframePlayer {
public:
    explicit KeyframePlayer(KeyframeTrack track = {});

    void trigger(double now);
    double valueAt(double now) const;
    bool runningAt(double now) const;
    int plays() const { return m_plays; }

private:
    KeyframeTrack m_track;
    KeyframeTrack m_playing;
    double m_start = 0;
    int m_plays = 0;
};

/// A value animated from one state to another: a delayed ease over a duration, or a spring.
class Transition {
public:
    explicit Transition(double value = 0) : m_from(value), m_to(value) {}

    void ease(double now, double to, Curve curve, double duration, double delay = 0);
    void spring(double now, double to, Spring spring, double delay = 0);
    /// Straight to `to`, no motion.
    void jump(double to);
    double valueAt(double now) const;
    bool runningAt(double now) const;
    double target() const { return m_to; }

private:
    enum Mode { Jump, Ease, SpringMode };
    Mode m_mode = Jump;
    double m_from, m_to;
    double m_velocity = 0;
    double m_start = 0, m_delay = 0, m_duration = 0;
    Curve m_curve = Curve::Linear;
    Spring m_spring;
};

/// Steps that wait and then act. advance() runs the steps whose time has come; cancel() runs
/// every remaining step at once, so a sequence always ends at rest.
class TimedSequence {
public:
    struct Step {
        double wait; ///< seconds after the previous step
        std::function<void()> action;
    };

    void start(double now, std::vector<Step> steps);
    void advance(double now);
    /// Runs the remaining steps as if their waits ended at `now`.
    void cancel(double now);
    /// While a step runs: the time it was due (or the time of the cancel that hurried it), so
    /// what it starts keeps to the schedule whatever the frame that ran it.
    double stepTime() const { return m_stepTime; }
    bool finished() const { return m_next >= m_steps.size(); }
    /// When the next step is due; 0 when finished.
    double nextAt() const { return finished() ? 0 : m_due; }

private:
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    double m_due = 0;
    double m_stepTime = 0;
};

} // namespace vesko::motion
