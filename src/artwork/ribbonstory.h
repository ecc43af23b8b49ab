#pragma once
// @brief The self-playing introduction story of the computer: a ribbon that listens and fills
// a card with dictated text, the recording capsule inserting a letter, a sentence cleaned of
// its filler words, the dictionary learning a surname, and the notes. The introduction shows
// one beat per page; a swipe drags the story and turns the page; holding Ctrl or pressing the
// artwork makes the ribbon listen. Always the light palette. The engine also plays the phone's
// story (voice, a shortened transcript, the cleaned sentence and a reply dictated over the
// on-screen keyboard), which nothing here shows yet.
//
// RibbonStoryEngine keeps the animation state; renderRibbonStory() advances it by one frame
// and paints, so tests paint into a QImage on a virtual clock. RibbonStory shares one engine
// between the story view and the hotkey cap in QML.
//
//   RibbonStory { id: story }
//   RibbonStoryView { story: story; index: model.storyIndex; onSwiped: step => model.moveStory(step) }
//   RibbonHotkeyCap { holdVisual: story.holdVisual; holdIsDemo: story.holdIsDemo }

#include "ribboncanvas.h"
#include "ribbonkit.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace vesko::artwork {

class RibbonCtrlWatch;

enum class RibbonPlatform { Phone, Mac };
enum class RibbonBeat { Voice, Short, Fix, Keyboard, Capsule, Learn, Notes };
inline constexpr int kRibbonBeatKinds = 7;
/// The computer's beats: voice, capsule, fix, learn, notes.
inline constexpr int kRibbonBeatCount = 5;
/// The platform's beats in story order.
const std::vector<RibbonBeat> &ribbonBeats(RibbonPlatform platform);

/// The layout of the artwork at one beat, blended between beats.
struct RibbonPose {
    RibbonParams rb;
    struct Dot {
        double x = 0, y = 0, r = 0;
    } dot;
    struct Card {
        double cx = 0, cy = 0, w = 0, h = 0, rot = 0;
    } card;
    double field = 0;    ///< the messenger field shows (phone)
    double keyboard = 0; ///< the on-screen keyboard shows (phone)

    static RibbonPose mix(const RibbonPose &a, const RibbonPose &b, double t);
};

/// One word of the sentence the fix beat cleans.
struct RibbonToken {
    QString text;
    std::optional<double> junkAt; ///< loop time at which it is struck out; none for words that stay
    QString capitalized;          ///< the form shown once it starts the cleaned sentence
    bool end = false;             ///< the last word, followed by a period once cleaned
};

/// How one token of the fix beat looks at a loop time.
struct RibbonTokenLook {
    QString shown;
    double strike = 0;     ///< 0…1 of its strike line
    double visible = 1;    ///< 0 once collapsed
    double period = 0;     ///< the period's opacity after the last word
};
/// The looks of the seven tokens at loop time f.
std::vector<RibbonTokenLook> ribbonFixLooks(double f);

/// The swipe's end translation predicted from where it is and how fast it moves (points a
/// second), as a flick decelerates.
double ribbonSwipePrediction(double translation, double velocity);
/// +1 (next page), −1 (previous) or 0 for a swipe that ended at `translation` with `velocity`
/// (leftward negative); 0 too when no horizontal movement was seen.
int ribbonSwipeStep(double drag, double translation, double velocity);

class RibbonStoryEngine {
public:
    static constexpr int kNodes = 26;
    struct Node {
        double x = 0, y = 0, vx = 0, vy = 0;
    };

    explicit RibbonStoryEngine(RibbonPlatform platform = RibbonPlatform::Mac);
    RibbonPlatform platform() const { return m_platform; }
    const std::vector<RibbonBeat> &beats() const { return ribbonBeats(m_platform); }
    int beatCount() const { return int(beats().size()); }

    // Inputs, written by the view.
    double goal = 0;
    double drag = 0; ///< live swipe offset in beats, leftward positive
    bool reduceMotion = false;
    bool keyHeld = false;
    bool pointerHeld = false;
    double lastHoldInput = -1e9;
    // Device tilt of the phone; no source feeds it here, so the phone sways by itself.
    QPointF tiltTarget;
    bool hasMotion = false;
    double lastTiltInput = -1e9;

    // State.
    double pos = 0;
    bool holdVisual = false;
    bool holdIsDemo = false;
    std::optional<double> start, last;
    double clock = 0;
    QPointF tilt;
    /// Per beat of the platform, in story order: when it became the nearest one.
    std::array<std::optional<double>, kRibbonBeatKinds> arrived;
    double phase = 0;
    std::array<Node, kNodes> nodes{};
    double rot = 0, rotV = 0;
    double fill = 0, shown = 0, pulse = 0, flowPos = 0;
    std::optional<double> doneAt;
    double hint = 1; ///< the phone's tilt hint, fading while the user holds
    double energy = 0.12;
    std::array<std::optional<QPointF>, 7> tokenPos;
    double lastFixTime = 0;
    std::optional<QPointF> eraser;
    QHash<QString, double> widths;

    // Derived every frame.
    RibbonPose pose;
    /// By beat kind; 0 for a beat the platform lacks.
    std::array<double, kRibbonBeatKinds> weights{};
    std::array<double, kRibbonBeatKinds> ages{};

    /// The platform's poses, one per beat in story order.
    static const std::vector<RibbonPose> &poses(RibbonPlatform platform = RibbonPlatform::Mac);
    static const std::array<RibbonToken, 7> &tokens();
    /// The loop age each beat stands at under reduce motion.
    static double restingAge(RibbonBeat beat);

    /// The frame step at `now` (seconds on any monotonic clock).
    void step(double now);
    void stepNodes(bool holding, double dt, double tiltX, double tiltY, double time, double energy);
    QPointF nodeOffset(double s) const;
    std::vector<RibbonGlint> glints(int from, int to, double strength) const;
    double weight(RibbonBeat beat) const { return weights[std::size_t(beat)]; }
    double age(RibbonBeat beat) const { return ages[std::size_t(beat)]; }
    /// A press on the artwork, or Ctrl, changed.
    void setPointerHeld(bool held);
    void setKeyHeld(bool held);
    /// The cached width of a text in the system font.
    double textWidth(const QString &text, double size, int weight);

private:
    RibbonPlatform m_platform;
};

/// The design canvas, 390 × 420 (390 × 380 on the phone); its top and bottom 20 points may
/// fall outside the view.
QSizeF ribbonStoryDesign(RibbonPlatform platform = RibbonPlatform::Mac);
/// Advances the engine to `now` and paints one frame fitted into `size`.
void renderRibbonStory(QPainter &painter, const QSizeF &size, RibbonStoryEngine &engine, double now);

/// The engine the introduction shares between its story view and its hotkey cap.
class RibbonStory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool holdVisual READ holdVisual NOTIFY holdChanged)
    Q_PROPERTY(bool holdIsDemo READ holdIsDemo NOTIFY holdChanged)

public:
    explicit RibbonStory(QObject *parent = nullptr);
    RibbonStoryEngine &engine() { return m_engine; }
    bool holdVisual() const { return m_engine.holdVisual; }
    bool holdIsDemo() const { return m_engine.holdIsDemo; }
    /// After each frame step: tells the cap when the listening look changed.
    void framed();

Q_SIGNALS:
    void holdChanged();

private:
    RibbonStoryEngine m_engine;
    bool m_holdVisual = false, m_holdIsDemo = false;
};

class RibbonStoryView : public RibbonCanvas {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::artwork::RibbonStory *story READ story WRITE setStory NOTIFY storyChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)

public:
    explicit RibbonStoryView(QQuickItem *parent = nullptr);
    ~RibbonStoryView() override;
    RibbonStory *story() const { return m_story; }
    void setStory(RibbonStory *story);
    int index() const { return m_index; }
    void setIndex(int index);

Q_SIGNALS:
    void storyChanged();
    void indexChanged();
    /// +1 for the next page, −1 for the previous one.
    void swiped(int step);

protected:
    void paintFrame(QPainter &painter, const QSizeF &size, double now) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void endPress(bool decide);
    RibbonStoryEngine *engine() const { return m_story ? &m_story->engine() : nullptr; }
    QPointer<RibbonStory> m_story;
    int m_index = 0;
    RibbonCtrlWatch *m_ctrl = nullptr;
    QPointF m_pressAt;
    bool m_swiping = false;
    // Recent pointer samples for the release velocity: (ms, x).
    std::vector<std::pair<quint64, double>> m_samples;
};

} // namespace vesko::artwork
