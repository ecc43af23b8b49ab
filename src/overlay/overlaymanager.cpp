/*
 * Drives one shared OverlayState and at most one live capsule panel through preparing, recording,
 * processing and notification. The methods that show a capsule first cancel the timers left by the
 * previous mode, then write the state, then call presentPanel and updatePointerFollow, in that
 * order, because the height is read from the state and the input shape needs a panel. hide() moves
 * the panel to a fading list and leaves the state untouched until the fade ends; resetState then
 * clears it and offers the idle pill. Capsule and pill exclude each other: presenters close the
 * pill, and showIdlePanel returns while a capsule exists.
 */
#include "overlaymanager.h"

#include "clock.h"

#include <controls/screenreadernotice.h>

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace vesko::overlay {

namespace {
bool differs(const QPointF &a, const QPointF &b, double tolerance)
{
    return std::abs(a.x() - b.x()) > tolerance || std::abs(a.y() - b.y()) > tolerance;
}
} // namespace

// The state is a QObject child of the manager, so it is deleted after the member panels, which
// were created with a reference to it.
OverlayManager::OverlayManager(Clock &clock, std::shared_ptr<OverlayWindowing> windowing, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_windowing(std::move(windowing))
    , m_state(new OverlayState(this))
{
    // Changes of the expansion are handled after the poster's sequence has finished, as the
    // view's writes are: the current notification decides, not the one of the moment of the write.
    connect(m_state, &OverlayState::notificationExpandedChanged, this, [this](bool expanded) {
        // If true and then false are written before the event loop runs, both calls arrive, and
        // onExpansionChanged drops the first because it no longer matches the state.
        QMetaObject::invokeMethod(
            this, [this, expanded] { onExpansionChanged(expanded); }, Qt::QueuedConnection);
    });
    // The input shape follows the capsule's frame while the pointer is tracked.
    connect(m_state, &OverlayState::interactiveFrameChanged, this, [this] {
        if (m_pointerFollow)
            refreshPointerPassThrough();
    });
    // The windowing is shared and may outlive the manager, so the handler holds a guarded pointer
    // instead of a bare this.
    QPointer<OverlayManager> self(this);
    m_windowing->setScreenChangeHandler([self] {
        if (self)
            self->onScreensChanged();
    });
}

OverlayManager::~OverlayManager()
{
    m_windowing->setScreenChangeHandler({});
    cancelPreparation();
    invalidateHideTimer();
    m_clock.cancel(m_screenDebounce);
    for (auto id : m_placementRecheck)
        m_clock.cancel(id);
}

void OverlayManager::setup(std::weak_ptr<OverlayAppHooks> app)
{
    // The hooks must be stored first: showIdlePanel locks them and returns when there are none.
    m_app = std::move(app);
    showIdlePanel();
}

void OverlayManager::cancelPreparation()
{
    if (m_preparationTimer) {
        m_clock.cancel(m_preparationTimer);
        // Zero means "no timer pending"; preparationPending() relies on it.
        m_preparationTimer = 0;
    }
}

void OverlayManager::invalidateHideTimer()
{
    if (m_hideTimer) {
        m_clock.cancel(m_hideTimer);
        m_hideTimer = 0;
        m_hideTimerFor = QUuid();
    }
}

void OverlayManager::beginPreparing()
{
    // Must precede the scheduling below: hide() cancels any pending preparation and would cancel
    // the new timer too.
    hide();
    m_preparationTimer = m_clock.schedule(seconds(kPreparationDelay), this, [this] {
        // This timer has already fired, so its id is cleared before showPreparing would try to
        // cancel it.
        m_preparationTimer = 0;
        showPreparing(QString::fromUtf8(OverlayState::kDefaultPreparationHint));
    });
}

void OverlayManager::showPreparing(const QString &hint)
{
    cancelPreparation();
    invalidateHideTimer();
    m_state->setNotification(std::nullopt);
    m_state->setProcessingHint(std::nullopt);
    closeIdlePanel();
    m_state->setPreparationHint(hint);
    m_state->setAudioLevel(0);
    m_state->setMode(OverlayState::Mode::Preparing);
    presentPanel();
    updatePointerFollow();
}

void OverlayManager::showRecording()
{
    cancelPreparation();
    closeIdlePanel();
    invalidateHideTimer();
    m_state->setNotification(std::nullopt);
    m_state->setProcessingHint(std::nullopt);
    // A switch of microphone keeps the running timer and what was heard so far.
    if (!m_state->recordingStartedAt()) {
        // The wall time goes to the state; the uptime is kept separately to measure how long the
        // silence has lasted.
        m_state->setRecordingStartedAt(m_clock.wallNow());
        m_recordingStartedUptime = m_clock.uptimeNow();
        m_heardVoice = false;
        controls::ScreenReaderNotice::say(QStringLiteral("Идёт запись"));
    }
    m_state->setMode(OverlayState::Mode::Recording);
    presentPanel();
    updatePointerFollow();
}

void OverlayManager::updateAudioLevel(float level)
{
    if (m_state->mode() != OverlayState::Mode::Recording)
        return;
    // Smooths the meter: a steady level of 1 starting from 0 shows 0.28, then 0.48. The thresholds
    // below test the raw level, not this one.
    m_state->setAudioLevel(level * 0.28f + m_state->audioLevel() * 0.72f);

    const QString silence = QString::fromUtf8(OverlayState::kSilenceHint);
    if (level > 0.3f) {
        m_heardVoice = true;
        // Only the silence hint is withdrawn by speech; any other input hint stays.
        if (m_state->inputHint() == silence)
            m_state->setInputHint(std::nullopt);
        return;
    }
    // Once voice was heard, a later pause in the same recording does not raise the hint, and a
    // hint already shown is not overwritten.
    if (m_heardVoice || m_state->inputHint())
        return;
    // Levels from 0.15 to 0.3 are neutral: they neither count as voice nor raise the hint, even
    // after four seconds.
    if (m_state->recordingStartedAt() && m_clock.uptimeNow() - m_recordingStartedUptime > seconds(4.0)
        && level < 0.15f)
        m_state->setInputHint(silence);
}

void OverlayManager::showProcessing()
{
    cancelPreparation();
    invalidateHideTimer();
    m_state->setNotification(std::nullopt);
    // A repeated call while already processing keeps the first start time and is not announced
    // again.
    if (m_state->mode() != OverlayState::Mode::Processing) {
        m_state->setProcessingStartedAt(m_clock.wallNow());
        controls::ScreenReaderNotice::say(QStringLiteral("Запись закончена, распознаю"));
    }
    m_state->setMode(OverlayState::Mode::Processing);
    closeIdlePanel();
    presentPanel();
    updatePointerFollow();
}

void OverlayManager::setProcessingHint(std::optional<QString> hint)
{
    // A hint that arrives after the mode has changed is dropped.
    if (m_state->mode() == OverlayState::Mode::Processing)
        m_state->setProcessingHint(std::move(hint));
}

void OverlayManager::hideAfterProcessing()
{
    // If a notification has replaced the processing capsule meanwhile, it stays for its own
    // duration.
    if (m_state->mode() == OverlayState::Mode::Processing)
        hide();
}

void OverlayManager::hide()
{
    cancelPreparation();
    invalidateHideTimer();
    // With nothing to fade, the state is reset and the pill offered at once.
    if (!m_panel) {
        resetState();
        return;
    }
    const int generation = m_presentationGeneration;
    // From here m_panel is null, so a presentation during the fade creates a fresh panel instead
    // of reviving this one.
    std::unique_ptr<OverlayPanel> panel = std::move(m_panel);
    m_pointerFollow = false;
    panel->setInputShape(InputShape::nothing());
    panel->freeze();
    panel->fadeOut(kFadeSeconds);
    const std::uint64_t fading = m_nextFadingId++;
    m_fadingPanels.push_back({fading, std::move(panel)});
    m_clock.schedule(seconds(kFadeSeconds), this, [this, fading, generation] {
        // closeFadingPanels may have removed the entry already; the reset check below runs
        // regardless.
        auto it = std::find_if(m_fadingPanels.begin(), m_fadingPanels.end(),
                               [fading](const auto &p) { return p.id == fading; });
        if (it != m_fadingPanels.end()) {
            it->panel->orderOut();
            m_fadingPanels.erase(it);
        }
        // Hidden at generation 5, then presented again as 6: the old panel goes, but the new state
        // is left alone.
        if (generation == m_presentationGeneration && !m_panel)
            resetState();
    });
}

void OverlayManager::resetState()
{
    m_state->setNotification(std::nullopt);
    m_state->setProcessingHint(std::nullopt);
    m_state->setInputHint(std::nullopt);
    m_state->setRecordingStartedAt(std::nullopt);
    m_state->setProcessingStartedAt(std::nullopt);
    m_state->setRecordingDeadline(std::nullopt);
    m_state->setAudioLevel(0);
    // Recording doubles as the resting mode, so mode() alone does not prove that a capsule is
    // shown; hasPanel() does.
    m_state->setMode(OverlayState::Mode::Recording);
    showIdlePanel();
}

void OverlayManager::postNotification(const OverlayState::NotificationPayload &payload)
{
    cancelPreparation();
    invalidateHideTimer();
    // Collapsed before the payload changes, so that panelHeight() does not size the new
    // notification for the previous one's expansion.
    m_state->setNotificationExpanded(false);
    m_state->setNotification(payload);
    closeIdlePanel();
    m_state->setProcessingHint(std::nullopt);
    m_state->setMode(OverlayState::Mode::Notification);
    presentPanel();
    updatePointerFollow();
    scheduleHide(payload);
    QStringList said{m_state->notificationTitle(), m_state->notificationText()};
    // Drops an empty title or text, so the announcement has no stray ". ".
    said.removeAll(QString());
    controls::ScreenReaderNotice::say(said.join(QStringLiteral(". ")));
}

void OverlayManager::scheduleHide(const OverlayState::NotificationPayload &payload)
{
    invalidateHideTimer();
    const QUuid id = payload.id;
    m_hideTimerFor = id;
    // A negative duration is treated as zero.
    m_hideTimer = m_clock.schedule(seconds(std::max(0.0, payload.duration)), this, [this, id] {
        m_hideTimer = 0;
        m_hideTimerFor = QUuid();
        const auto &current = m_state->notification();
        if (m_state->mode() != OverlayState::Mode::Notification || !current || current->id != id)
            return; // an older notification's timer
        // Tested here as well because the timer can fire before the queued onExpansionChanged has
        // cancelled it.
        if (current->dictionary && m_state->notificationExpanded())
            return; // an open dictionary card stays until it is closed
        hide();
    });
}

void OverlayManager::onExpansionChanged(bool expanded)
{
    const auto &current = m_state->notification();
    if (m_state->mode() != OverlayState::Mode::Notification || !current
        || expanded != m_state->notificationExpanded())
        return;
    if (current->kind != OverlayState::NotificationKind::MicrophoneIssue && !current->dictionary)
        return;
    // A microphone issue skips this block: it only changes height, and its hide timer keeps
    // running while expanded.
    if (current->dictionary) {
        invalidateHideTimer();
        if (!expanded) {
            // The card was closed: the full duration starts again.
            auto copy = *current;
            // The creation time and the hide timer restart together; the id stays the same, so it
            // still counts as the same notification.
            copy.createdAt = m_clock.wallNow();
            m_state->setNotification(copy);
            scheduleHide(copy);
        }
    }
    presentPanel();
}

double OverlayManager::panelHeight() const
{
    const auto &current = m_state->notification();
    if (m_state->mode() == OverlayState::Mode::Notification && current && m_state->notificationExpanded()) {
        // Checked before the kind, so a notification with dictionary details gets the dictionary
        // height whatever its kind.
        if (current->dictionary)
            return kDictionaryExpandedHeight;
        if (current->kind == OverlayState::NotificationKind::MicrophoneIssue)
            return kMicrophoneIssueExpandedHeight;
    }
    return kPanelHeight;
}

void OverlayManager::presentPanel()
{
    ++m_presentationGeneration;
    const QSizeF size(kPanelWidth, panelHeight());
    if (m_panel) {
        if (m_panel->frame().size() != size)
            m_panel->setSize(size);
        // Needed after a resize too: at the bottom position, growing from 130 to 420 moves the top
        // edge up by 290.
        placePanel(*m_panel, false);
        m_panel->orderFront();
        return;
    }
    auto panel = m_windowing->createCapsulePanel(*m_state, size);
    placePanel(*panel, false);
    panel->orderFront();
    m_panel = std::move(panel);
}

QPointF OverlayManager::capsuleOrigin(const ScreenArea &screen) const
{
    // Centred on the whole screen; the bottom edge on the work area's.
    const double x = screen.full.center().x() - kPanelWidth / 2;
    // With the work area's bottom at 1040 and the normal height of 130, the top edge lands at 910.
    const double y = m_position == OverlayPosition::Bottom
        ? screen.available.bottom() - panelHeight()
        : screen.available.top() + kTopMargin;
    return {x, y};
}

QPointF OverlayManager::idleOrigin(const ScreenArea &screen) const
{
    return {screen.full.center().x() - kIdleWidth / 2, screen.available.bottom() - kIdleHeight};
}

void OverlayManager::placePanel(OverlayPanel &panel, bool onlyIfMoved)
{
    const auto screen = m_windowing->mainScreen();
    if (!screen)
        return;
    const QPointF origin = capsuleOrigin(*screen);
    // Recheck passes ignore offsets within the tolerance, so a panel that is already in place is
    // not moved again.
    if (!onlyIfMoved || differs(panel.frame().topLeft(), origin, kMoveTolerance))
        panel.setOrigin(origin);
}

void OverlayManager::updatePointerFollow()
{
    if (!m_panel) {
        m_pointerFollow = false;
        return;
    }
    const auto mode = m_state->mode();
    const auto &current = m_state->notification();
    // Preparing, and a notification without an undo action, have nothing to click and get an empty
    // input shape.
    const bool interactive = mode == OverlayState::Mode::Recording || mode == OverlayState::Mode::Processing
        || (mode == OverlayState::Mode::Notification && current && current->onUndo);
    if (interactive) {
        m_pointerFollow = true;
        refreshPointerPassThrough();
    } else {
        m_pointerFollow = false;
        m_panel->setInputShape(InputShape::nothing());
    }
}

void OverlayManager::refreshPointerPassThrough()
{
    if (!m_panel) {
        m_pointerFollow = false;
        return;
    }
    // The window system tests the pointer against the shape on every event, so the shape is
    // the capsule's frame with its slack instead of a pointer poll.
    const auto frame = m_state->interactiveFrame();
    // Until a usable frame is known, the whole panel takes input; interactiveFrameChanged narrows
    // it later.
    if (!frame || frame->width() <= 0 || frame->height() <= 0) {
        m_panel->setInputShape(InputShape::everything());
        return;
    }
    // A 200 by 40 frame accepts input over 212 by 52.
    m_panel->setInputShape(
        InputShape::only(frame->adjusted(-kPointerSlack, -kPointerSlack, kPointerSlack, kPointerSlack)));
}

void OverlayManager::showIdlePanel()
{
    const auto hooks = app();
    if (!hooks || m_panel)
        return;
    if (hooks->isDictationBusy() || hooks->isMomentPanelVisible())
        return;
    if (!m_idlePanel)
        m_idlePanel = m_windowing->createIdlePanel(QSizeF(kIdleWidth, kIdleHeight));
    if (const auto screen = m_windowing->mainScreen()) {
        m_idlePanel->setOrigin(idleOrigin(*screen));
        m_idlePanel->orderFront();
    }
}

void OverlayManager::closeIdlePanel()
{
    if (!m_idlePanel)
        return;
    m_idlePanel->orderOut();
    m_idlePanel.reset();
}

void OverlayManager::closeFadingPanels()
{
    for (auto &fading : m_fadingPanels)
        fading.panel->orderOut();
    m_fadingPanels.clear();
}

void OverlayManager::repositionPanels()
{
    // Without a main screen everything stays where it is. Fading panels are not moved in any case.
    const auto screen = m_windowing->mainScreen();
    if (!screen)
        return;
    if (m_idlePanel && m_idlePanel->isVisible()) {
        const QPointF origin = idleOrigin(*screen);
        if (differs(m_idlePanel->frame().topLeft(), origin, kMoveTolerance))
            m_idlePanel->setOrigin(origin);
    }
    if (m_panel && m_panel->isVisible())
        placePanel(*m_panel, true);
    if (const auto hooks = app())
        hooks->repositionMoment(*screen, screen->available.bottom());
}

void OverlayManager::schedulePlacementRecheck()
{
    repositionPanels();
    // Drops the passes of an earlier call, so repeated screen changes do not pile up rechecks.
    for (auto id : m_placementRecheck)
        m_clock.cancel(id);
    m_placementRecheck.clear();
    // Later passes catch panels and docks that were still sliding in.
    m_placementRecheck.push_back(m_clock.schedule(seconds(kRecheckFirst), this, [this] { repositionPanels(); }));
    // Both passes are scheduled now, so this one runs 1.5 s from here, not 0.85 s.
    m_placementRecheck.push_back(m_clock.schedule(seconds(kRecheckFirst + kRecheckSecond), this, [this] {
        m_placementRecheck.clear();
        repositionPanels();
    }));
}

void OverlayManager::onScreensChanged()
{
    // Each further change restarts the wait, so a burst leads to one re-placement, 0.18 s after
    // the last change.
    m_clock.cancel(m_screenDebounce);
    m_screenDebounce = m_clock.schedule(seconds(kScreenDebounce), this, [this] {
        m_screenDebounce = 0;
        schedulePlacementRecheck();
    });
}

} // namespace vesko::overlay

#include "moc_overlaymanager.cpp"
