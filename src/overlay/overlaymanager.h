#pragma once
// @brief The controller of the dictation capsule and the idle pill.
//
// The recording flow drives it once per dictation:
//
//   manager.setPosition(OverlayPosition::Bottom);
//   manager.beginPreparing();          // preparing capsule only if nothing happens in 0.25 s
//   manager.showRecording();           // once audio flows
//   manager.updateAudioLevel(level);   // every level reading
//   manager.showProcessing();          // at the stop
//   manager.hideAfterProcessing();     // at delivery (or post a notification instead)
//
// A hide fades the panel out over 0.16 s; a presentation during the fade bumps the
// presentation generation, so the old fade's end neither resets the new state nor offers the
// idle pill. Timers run on the injected clock and find out whether they are stale by a
// notification id or the generation. Main thread only.

#include "overlaystate.h"
#include "overlaywindowing.h"

#include <support/clockfwd.h>

#include <QObject>
#include <QUuid>

#include <memory>
#include <vector>

namespace vesko::overlay {

enum class OverlayPosition { None, Top, Bottom };

/// What the manager needs of the application model; held weakly.
class OverlayAppHooks {
public:
    virtual ~OverlayAppHooks() = default;
    /// Recording or transcribing: the idle pill stays away.
    virtual bool isDictationBusy() const = 0;
    /// The post-dictation panel is on screen: the idle pill stays away.
    virtual bool isMomentPanelVisible() const = 0;
    /// Re-place the post-dictation panel with its bottom edge at `bottom`.
    virtual void repositionMoment(const ScreenArea &screen, double bottom) = 0;
};

/// The calls the dictation flow makes; OverlayManager implements it, tests may fake it.
class OverlayControl {
public:
    virtual ~OverlayControl() = default;
    virtual OverlayState &state() = 0;
    virtual void setPosition(OverlayPosition position) = 0;
    virtual void beginPreparing() = 0;
    virtual void showPreparing(const QString &hint) = 0;
    virtual void showRecording() = 0;
    virtual void updateAudioLevel(float level) = 0;
    virtual void showProcessing() = 0;
    virtual void setProcessingHint(std::optional<QString> hint) = 0;
    virtual void hideAfterProcessing() = 0;
    virtual void hide() = 0;
    /// The whole posting sequence for a notification (replaces whatever is shown).
    virtual void postNotification(const OverlayState::NotificationPayload &payload) = 0;
    virtual void showIdlePanel() = 0;
    virtual void closeIdlePanel() = 0;
};

class OverlayManager : public QObject, public OverlayControl {
    Q_OBJECT
public:
    static constexpr double kPanelWidth = 460;
    static constexpr double kPanelHeight = 130;
    static constexpr double kMicrophoneIssueExpandedHeight = 230;
    static constexpr double kDictionaryExpandedHeight = 420;
    static constexpr double kTopMargin = 20;
    static constexpr double kIdleWidth = 560;
    static constexpr double kIdleHeight = 100;
    static constexpr double kMoveTolerance = 0.5;
    static constexpr double kPointerSlack = 6;
    static constexpr double kPreparationDelay = 0.25;
    static constexpr double kFadeSeconds = 0.16;
    static constexpr double kScreenDebounce = 0.18;
    static constexpr double kRecheckFirst = 0.65;
    static constexpr double kRecheckSecond = 0.85;

    OverlayManager(Clock &clock, std::shared_ptr<OverlayWindowing> windowing, QObject *parent = nullptr);
    ~OverlayManager() override;

    OverlayState &state() override { return *m_state; }
    OverlayState *statePointer() const { return m_state; }

    /// Once per sign-in: keeps the application model weakly and offers the idle pill.
    void setup(std::weak_ptr<OverlayAppHooks> app);
    void attach(std::weak_ptr<OverlayAppHooks> app) { setup(std::move(app)); }

    void setPosition(OverlayPosition position) override { m_position = position; }
    OverlayPosition position() const { return m_position; }

    void beginPreparing() override;
    void beginMicrophonePreparation() { beginPreparing(); }
    void showPreparing(const QString &hint) override;
    void showRecording() override;
    void updateAudioLevel(float level) override;
    void showProcessing() override;
    void setProcessingHint(std::optional<QString> hint) override;
    void hideAfterProcessing() override;
    void hideIfProcessing() { hideAfterProcessing(); }
    void hide() override;
    void postNotification(const OverlayState::NotificationPayload &payload) override;

    // The pieces of the posting sequence, for posters that perform it step by step.
    void cancelPreparation();
    void invalidateHideTimer();
    void presentPanel();
    void updatePointerFollow();
    void scheduleHide(const OverlayState::NotificationPayload &payload);

    void showIdlePanel() override;
    void closeIdlePanel() override;
    /// Orders every fading capsule out at once (the post-dictation panel takes the place).
    void closeFadingPanels();
    /// Re-places every visible panel now, after 0.65 s and after a further 0.85 s.
    void schedulePlacementRecheck();
    void repositionPanels();

    double panelHeight() const;
    bool hasPanel() const { return bool(m_panel); }
    bool hasIdlePanel() const { return bool(m_idlePanel); }
    bool preparationPending() const { return m_preparationTimer != 0; }
    bool hideTimerActive() const { return m_hideTimer != 0; }
    bool pointerFollowing() const { return m_pointerFollow; }
    bool heardVoice() const { return m_heardVoice; }
    int presentationGeneration() const { return m_presentationGeneration; }
    std::size_t fadingPanelCount() const { return m_fadingPanels.size(); }
    /// Where the idle pill goes on `screen`, and the capsule for the current state.
    QPointF idleOrigin(const ScreenArea &screen) const;
    QPointF capsuleOrigin(const ScreenArea &screen) const;

private:
    void placePanel(OverlayPanel &panel, bool onlyIfMoved);
    void refreshPointerPassThrough();
    void resetState();
    void onExpansionChanged(bool expanded);
    void onScreensChanged();
    std::shared_ptr<OverlayAppHooks> app() const { return m_app.lock(); }

    Clock &m_clock;
    std::shared_ptr<OverlayWindowing> m_windowing;
    OverlayState *m_state;
    std::unique_ptr<OverlayPanel> m_panel;
    ClockTimerId m_hideTimer = 0;
    QUuid m_hideTimerFor;
    bool m_pointerFollow = false;
    ClockTimerId m_preparationTimer = 0;
    std::unique_ptr<OverlayPanel> m_idlePanel;
    std::weak_ptr<OverlayAppHooks> m_app;
    ClockTimerId m_screenDebounce = 0;
    std::vector<ClockTimerId> m_placementRecheck;
    int m_presentationGeneration = 0;
    struct FadingPanel {
        std::uint64_t id; // not the address: a later panel may reuse it
        std::unique_ptr<OverlayPanel> panel;
    };
    std::vector<FadingPanel> m_fadingPanels;
    std::uint64_t m_nextFadingId = 1;
    bool m_heardVoice = false;
    OverlayPosition m_position = OverlayPosition::Bottom;
    Duration m_recordingStartedUptime{0};
};

} // namespace vesko::overlay
