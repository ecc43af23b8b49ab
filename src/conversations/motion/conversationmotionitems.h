#pragma once
// @brief The motion engines behind the conversation views of Vesko.ConversationMotion.
//
// Each engine holds the animation state of one view and publishes the values the QML view
// draws with (a scale, a light level, a typed count). Time comes from MotionClock, which
// tests replace with a virtual clock and then call advance(); in the application a frame
// timer advances an engine only while it moves. Reduce motion comes from the UI kit's Theme
// unless a view sets it.
//
//   ConversationPop { id: pop; trigger: wave ? wave.id : "" }
//   Item { scale: pop.scale }

#include "conversationmotiontracks.h"
#include "motion.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesko::motion {

/// Seconds on a monotonic clock, and the wall time; tests put virtual clocks in their place.
class MotionClock {
public:
    static double now();
    static void setVirtual(std::function<double()> now);
    static QDateTime wallNow();
    static void setVirtualWall(std::function<QDateTime()> now);
};

class ConversationMotion : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion RESET resetReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)

public:
    explicit ConversationMotion(QObject *parent = nullptr);

    bool reduceMotion() const;
    void setReduceMotion(bool reduce);
    void resetReduceMotion();
    bool moving() const { return m_frames.isActive(); }
    /// Evaluates the motion at the clock's time.
    Q_INVOKABLE void advance();

Q_SIGNALS:
    void reduceMotionChanged();
    void movingChanged();

protected:
    /// Publishes the values at `now`; returns whether anything still moves.
    virtual bool evaluate(double now) = 0;
    /// Starts the frame timer (after a state change) and evaluates at once.
    void kick();

private:
    std::optional<bool> m_reduceMotion;
    QTimer m_frames;
};

/// The pop of a named speaker's row or share segment, and of a check mark.
class ConversationPop : public ConversationMotion {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Style style READ style WRITE setStyle NOTIFY styleChanged)
    /// Each change to a new non-empty value plays one pop; the first value does not.
    Q_PROPERTY(QString trigger READ trigger WRITE setTrigger NOTIFY triggerChanged)
    Q_PROPERTY(double scale READ scale NOTIFY scaleChanged)
    Q_PROPERTY(int pops READ pops NOTIFY scaleChanged)

public:
    enum Style { Name, Check };
    Q_ENUM(Style)
    explicit ConversationPop(QObject *parent = nullptr);

    Style style() const { return m_style; }
    void setStyle(Style style);
    QString trigger() const { return m_trigger; }
    void setTrigger(const QString &trigger);
    double scale() const { return m_scale; }
    int pops() const { return m_player.plays(); }
    /// One pop now (not under reduce motion).
    Q_INVOKABLE void play();

Q_SIGNALS:
    void styleChanged();
    void triggerChanged();
    void scaleChanged();

protected:
    bool evaluate(double now) override;

private:
    Style m_style = Name;
    QString m_trigger;
    bool m_triggerKnown = false;
    KeyframePlayer m_player;
    double m_scale = 1;
};

/// The thumbs-up or thumbs-down gesture of a summary verdict.
class ConversationVerdictMotion : public ConversationMotion {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool liked READ liked WRITE setLiked NOTIFY changed)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY changed)
    /// Becoming chosen plays the gesture; the first value does not.
    Q_PROPERTY(bool chosen READ chosen WRITE setChosen NOTIFY changed)
    Q_PROPERTY(double scale READ scale NOTIFY poseChanged)
    Q_PROPERTY(double angle READ angle NOTIFY poseChanged)
    Q_PROPERTY(double y READ y NOTIFY poseChanged)
    /// 0 at the start of a throw, 1 once the hearts or the drop are gone.
    Q_PROPERTY(double thrown READ thrown NOTIFY poseChanged)
    Q_PROPERTY(int plays READ plays NOTIFY poseChanged)

public:
    explicit ConversationVerdictMotion(QObject *parent = nullptr);

    bool liked() const { return m_liked; }
    void setLiked(bool liked);
    double size() const { return m_size; }
    void setSize(double size);
    bool chosen() const { return m_chosen; }
    void setChosen(bool chosen);
    double scale() const { return m_scale; }
    double angle() const { return m_angle; }
    double y() const { return m_y; }
    double thrown() const { return m_thrown; }
    int plays() const { return m_plays; }

Q_SIGNALS:
    void changed();
    void poseChanged();

protected:
    bool evaluate(double now) override;

private:
    bool m_liked = true;
    double m_size = 13;
    bool m_chosen = false;
    bool m_chosenKnown = false;
    int m_plays = 0;
    double m_start = 0;
    VerdictTracks m_tracks;
    Transition m_throw;
    double m_scale = 1, m_angle = 0, m_y = 0, m_thrown = 1;
};

/// The wave of light over a newly named speaker's turns.
class ConversationNameWaveMotion : public ConversationMotion {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString trigger READ trigger WRITE setTrigger NOTIFY triggerChanged)
    Q_PROPERTY(double delay READ delay WRITE setDelay NOTIFY triggerChanged)
    /// 0 … 1; the tint is drawn at 0.2 of it.
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(bool lit READ lit NOTIFY levelChanged)

public:
    explicit ConversationNameWaveMotion(QObject *parent = nullptr);
    ~ConversationNameWaveMotion() override;

    QString trigger() const { return m_trigger; }
    void setTrigger(const QString &trigger);
    double delay() const { return m_delay; }
    void setDelay(double delay);
    double level() const { return m_level; }
    bool lit() const { return m_lit.target() > 0.5; }
    /// The view came on screen: a non-empty trigger sends a wave.
    Q_INVOKABLE void appear();
    /// The view left the screen: a running wave finishes at once.
    Q_INVOKABLE void disappear();

Q_SIGNALS:
    void triggerChanged();
    void levelChanged();

protected:
    bool evaluate(double now) override;

private:
    void run();
    QString m_trigger;
    double m_delay = 0;
    TimedSequence m_sequence;
    Transition m_lit;
    double m_level = 0;
};

/// How much of a text shows while it types.
class ConversationTypingMotion : public ConversationMotion {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    /// Characters shown; −1: the whole text.
    Q_PROPERTY(int typed READ typed NOTIFY typedChanged)
    /// The shown prefix's length in UTF-16 units, for the view's text ranges.
    Q_PROPERTY(int typedUnits READ typedUnits NOTIFY typedChanged)

public:
    explicit ConversationTypingMotion(QObject *parent = nullptr);
    ~ConversationTypingMotion() override;

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool active() const { return m_active; }
    void setActive(bool active);
    int typed() const { return m_typed; }
    int typedUnits() const;
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

Q_SIGNALS:
    void textChanged();
    void activeChanged();
    void typedChanged();

protected:
    bool evaluate(double now) override;

private:
    void run();
    void setTyped(int typed);
    QString m_text;
    bool m_active = false;
    bool m_shown = false;
    int m_typed = -1;
    TimedSequence m_sequence;
};

/// The band of light of a shimmer, repeating while active.
class ConversationShimmerMotion : public ConversationMotion {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    /// Whether the band is drawn at all (active and motion allowed).
    Q_PROPERTY(bool visible READ bandVisible NOTIFY activeChanged)
    Q_PROPERTY(double phase READ phase NOTIFY phaseChanged)

public:
    explicit ConversationShimmerMotion(QObject *parent = nullptr);

    bool active() const { return m_active; }
    void setActive(bool active);
    bool bandVisible() const { return m_active && !reduceMotion(); }
    double phase() const { return m_phase; }
    Q_INVOKABLE double bandX(double width) const;

Q_SIGNALS:
    void activeChanged();
    void phaseChanged();

protected:
    bool evaluate(double now) override;

private:
    bool m_active = false;
    double m_start = 0;
    double m_phase = -1;
};

/// The dots of the all-done badge: burst when the last step was ticked just now.
class ConversationBurstMotion : public ConversationMotion {
    Q_OBJECT
    QML_ELEMENT
    /// The latest tick of any check mark.
    Q_PROPERTY(QDateTime lastChecked READ lastChecked WRITE setLastChecked NOTIFY changed)
    /// 0 with the dots at the centre, 1 flown out and faded.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool bursting READ bursting NOTIFY changed)
    /// The badge's insertion: 0 small (0.6) and transparent, 1 in place; a spring of response
    /// 0.35 s and damping 0.7, or at once under reduce motion.
    Q_PROPERTY(double entrance READ entrance NOTIFY changed)

public:
    explicit ConversationBurstMotion(QObject *parent = nullptr);

    QDateTime lastChecked() const { return m_lastChecked; }
    void setLastChecked(const QDateTime &at);
    double progress() const { return m_progress; }
    bool bursting() const { return m_bursting; }
    double entrance() const { return m_entranceNow; }
    /// The badge came on screen at wall time `now` (the application's wall clock by default).
    Q_INVOKABLE void arrive();
    void arriveAt(const QDateTime &now);

Q_SIGNALS:
    void changed();

protected:
    bool evaluate(double now) override;

private:
    QDateTime m_lastChecked;
    Transition m_burst{0};
    Transition m_entrance{0};
    double m_progress = 0;
    double m_entranceNow = 0;
    bool m_bursting = false;
};

} // namespace vesko::motion
