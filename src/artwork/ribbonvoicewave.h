#pragma once
// @brief The voice-level ribbon of the onboarding recording step: a ribbon that waves with the
// loudness of the voice into the coral dot, folding into the pulsing dot while the recording
// is processed. Always the light palette; paused while hidden.
//
//   RibbonVoiceWave { level: recorder.level; recording: recorder.recording; busy: recorder.busy }

#include "ribboncanvas.h"
#include "ribbonkit.h"

#include <optional>

namespace vesko::artwork {

struct RibbonVoiceState {
    double smoothed = 0;
    double phase = 0;
    double fold = 0;
    std::optional<double> last;

    /// One frame at `now`; returns the level to draw with (0.15 under reduce motion).
    double advance(double level, bool busy, bool reduceMotion, double now);
};

/// Advances the state and paints one frame (340 × 150 design points, fitted and centred).
void renderRibbonVoiceWave(QPainter &painter, const QSizeF &size, double level, bool recording, bool busy,
                           bool reduceMotion, RibbonVoiceState &state, double now);

class RibbonVoiceWave : public RibbonCanvas {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY inputsChanged)
    Q_PROPERTY(bool recording READ recording WRITE setRecording NOTIFY inputsChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY inputsChanged)

public:
    explicit RibbonVoiceWave(QQuickItem *parent = nullptr);
    double level() const { return m_level; }
    void setLevel(double level);
    bool recording() const { return m_recording; }
    void setRecording(bool recording);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    const RibbonVoiceState &state() const { return m_state; }

Q_SIGNALS:
    void inputsChanged();

protected:
    void paintFrame(QPainter &painter, const QSizeF &size, double now) override;

private:
    double m_level = 0;
    bool m_recording = false;
    bool m_busy = false;
    RibbonVoiceState m_state;
};

} // namespace vesko::artwork
