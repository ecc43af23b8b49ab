#pragma once
// @brief The dictation flow's overlay (FlowOverlay) over the overlay manager.
//
// The flow speaks in its own notice record; this turns it into an overlay notification and
// posts it through the manager's posting sequence. The capsule's cancel and finish controls
// call what setControls() installs (the flow's cancel and stop-and-deliver).

#include "overlaymanager.h"

#include "flowservices.h"

namespace vesko::overlay {

class FlowOverlayAdapter final : public flow::FlowOverlay {
public:
    explicit FlowOverlayAdapter(OverlayManager &manager);

    void setControls(std::function<void()> onCancel, std::function<void()> onFinish);

    void hide() override { m_manager.hide(); }
    void hideIfProcessing() override { m_manager.hideIfProcessing(); }
    void beginMicrophonePreparation() override { m_manager.beginMicrophonePreparation(); }
    void showPreparing(const QString &hint) override { m_manager.showPreparing(hint); }
    void showRecording() override { m_manager.showRecording(); }
    void showProcessing() override { m_manager.showProcessing(); }
    void showNotice(const flow::OverlayNotice &notice) override;
    void setInputHint(std::optional<QString> hint) override { m_manager.state().setInputHint(std::move(hint)); }
    void setRecordingDeadline(std::optional<QDateTime> deadline) override
    {
        m_manager.state().setRecordingDeadline(std::move(deadline));
    }
    void setPositionBottom() override { m_manager.setPosition(OverlayPosition::Bottom); }
    void updateAudioLevel(float level) override { m_manager.updateAudioLevel(level); }
    bool showsDictionarySuggestion() const override;
    void clearProcessingHint() override { m_manager.state().setProcessingHint(std::nullopt); }
    void showStillProcessing(const QString &text) override;

    /// The notification a flow notice becomes.
    static OverlayState::NotificationPayload payloadFor(const flow::OverlayNotice &notice);

private:
    OverlayManager &m_manager;
};

} // namespace vesko::overlay
