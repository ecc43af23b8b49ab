#pragma once
// @brief The motion of a summary being rebuilt and of the waiting screens: the progress line's
// phrases and clock, the light band that sweeps over the dimmed old summary, and the eyes that
// glance about and blink beside a status text. Painted with QPainter on the software renderer.
//
//   ConversationSummaryProgressClock { id: clock; started: detail.summaryStarted }
//   Text { text: clock.phrase }        // "Читаем разговор", then a new phrase every 6 s
//   Text { text: clock.clock }         // "01:05" after 65 s

#include "conversationmotionitems.h"
#include "motion.h"

#include <QColor>
#include <QDateTime>
#include <QQuickPaintedItem>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

QT_BEGIN_NAMESPACE
class QPainter;
QT_END_NAMESPACE

namespace vesko::motion {

/// The four stages of summarising, in the order they are shown.
const QStringList &summaryProgressPhrases();
/// Whole seconds from `started` to `now`, truncated; 0 when negative or unknown.
qint64 summaryProgressElapsed(const QDateTime &started, const QDateTime &now);
/// The phrase shown after `elapsed` seconds: a new one every 6 s, the cycle every 24 s.
int summaryProgressIndex(qint64 elapsed);

/// The progress line's own clock: `now` follows a one-second timer, and a new `started` sets it
/// at once.
class ConversationSummaryProgressClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QDateTime started READ started WRITE setStarted NOTIFY startedChanged)
    Q_PROPERTY(QStringList phrases READ phrases CONSTANT)
    Q_PROPERTY(QString phrase READ phrase NOTIFY nowChanged)
    Q_PROPERTY(QString clock READ clock NOTIFY nowChanged)
    Q_PROPERTY(int elapsed READ elapsedSeconds NOTIFY nowChanged)

public:
    explicit ConversationSummaryProgressClock(QObject *parent = nullptr);

    QDateTime started() const { return m_started; }
    void setStarted(const QDateTime &started);
    QStringList phrases() const { return summaryProgressPhrases(); }
    QString phrase() const;
    QString clock() const;
    int elapsedSeconds() const { return int(summaryProgressElapsed(m_started, m_now)); }
    /// What the timer does every second: `now` becomes the wall time.
    Q_INVOKABLE void tick();

Q_SIGNALS:
    void startedChanged();
    void nowChanged();

private:
    QDateTime m_started;
    bool m_startedKnown = false;
    QDateTime m_now;
    QTimer m_tick;
};

/// Seconds into the refreshing band's 3.2 s sweep at wall time `at` (counted from 1 January
/// 2001 UTC, so every refreshing area on screen sweeps at the same phase).
double refreshSweepTime(const QDateTime &at);
/// The band's leading edge over a width `width`: −0.6 W at the start of a sweep, +1.0 W at its end.
double refreshBandOffset(double t, double width);
/// The band: clear, tint, white, tint, clear across 0.6 of the width, clipped to the area's
/// rounded rectangle (radius 12).
void paintRefreshBand(QPainter &painter, const QSizeF &size, double t, const QColor &tint, bool dark);

/// The light band over a summary being rebuilt, redrawn at most 30 times a second while shown.
class ConversationRefreshBand : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY changed)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    /// Seconds into the sweep at the latest frame.
    Q_PROPERTY(double sweep READ sweep NOTIFY sweepChanged)

public:
    explicit ConversationRefreshBand(QQuickItem *parent = nullptr);
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    double sweep() const { return m_sweep; }
    void paint(QPainter *painter) override;
    /// Takes the wall time and redraws.
    Q_INVOKABLE void advance();

Q_SIGNALS:
    void changed();
    void sweepChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void follow();
    QColor m_tint = QColor(61, 138, 90);
    bool m_dark = false;
    double m_sweep = 0;
    QTimer m_frames;
};

/// The wandering gaze of beat n (from 1): +1, 0, +1, −1, 0, −1, then again.
double eyesGazeOfBeat(int beat);
/// Seconds from the eyes coming on screen to beat n (from 1): 1.3 s apart, every third beat
/// blinks and its 0.11 s pause delays the beats after it.
double eyesBeatTime(int beat);
/// One pair of eyes `size` high at the top-left of the painter: white eyeballs with their
/// pupils moved sideways by `gaze` × 0.2 × size, squeezed vertically to `open`, outlined in `ink`.
void paintEyes(QPainter &painter, double size, double gaze, double open, const QColor &ink);

/// The gaze and the blinking of a pair of eyes. With `look` set the pupils keep to it; without,
/// they glance right, ahead and left. The eyes blink every third beat. Under reduce motion they
/// stay open and still.
class ConversationEyesMotion : public ConversationMotion {
    Q_OBJECT
    QML_ELEMENT
    /// A fixed gaze (−1 … 1), or undefined to wander.
    Q_PROPERTY(QVariant look READ look WRITE setLook NOTIFY lookChanged)
    /// The pupils' gaze as drawn now.
    Q_PROPERTY(double gaze READ gaze NOTIFY poseChanged)
    /// 1 open, 0.1 at the bottom of a blink.
    Q_PROPERTY(double open READ openness NOTIFY poseChanged)
    Q_PROPERTY(int beats READ beats NOTIFY poseChanged)

public:
    explicit ConversationEyesMotion(QObject *parent = nullptr);
    ~ConversationEyesMotion() override;

    QVariant look() const { return m_look ? QVariant(*m_look) : QVariant(); }
    void setLook(const QVariant &look);
    double gaze() const { return m_gazeNow; }
    double openness() const { return m_openNow; }
    int beats() const { return m_beat; }
    /// The eyes came on screen: a new idle loop from beat 0.
    Q_INVOKABLE void appear();
    /// They left it: the current beat finishes at once (a blink reopens) and the loop ends.
    Q_INVOKABLE void disappear();

Q_SIGNALS:
    void lookChanged();
    void poseChanged();

protected:
    bool evaluate(double now) override;

private:
    void beatAt(double at);
    void reopenAt(double at);
    double effectiveGazeTarget() const;
    std::optional<double> m_look;
    bool m_running = false;
    bool m_wanders = true;
    int m_beat = 0;
    double m_loopStart = 0;
    double m_reopenAt = -1; // a blink's reopening still due
    double m_wanderGaze = 0;
    Transition m_gaze{0};
    Transition m_open{1};
    double m_gazeNow = 0, m_openNow = 1;
    QTimer m_nextBeat;
};

/// The eyes, painted from a motion's gaze and openness.
class ConversationEyesItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(double gaze READ gaze WRITE setGaze NOTIFY changed)
    Q_PROPERTY(double open READ openness WRITE setOpen NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink WRITE setInk NOTIFY changed)

public:
    explicit ConversationEyesItem(QQuickItem *parent = nullptr);
    double size() const { return m_size; }
    void setSize(double size);
    double gaze() const { return m_gaze; }
    void setGaze(double gaze);
    double openness() const { return m_open; }
    void setOpen(double open);
    QColor ink() const { return m_ink; }
    void setInk(const QColor &ink);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    double m_size = 16;
    double m_gaze = 0;
    double m_open = 1;
    QColor m_ink = Qt::black;
};

} // namespace vesko::motion
