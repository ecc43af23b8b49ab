#pragma once
// @brief The model's overlay notices (dictionary learning, the conversation recording limit)
// posted to the dictation capsule.
//
// Each notice replaces whatever the capsule shows, with the overlay's whole posting sequence;
// its action becomes the capsule's button, and a learning notice carries its dictionary card.
// The manager is held weakly: once it is gone the notices are dropped.

#include <overlay/learningnotices.h>
#include <overlay/overlaymanager.h>

#include <QPointer>

namespace vesko::overlay {

class OverlayNotices final : public overlay::LearningNotices {
public:
    explicit OverlayNotices(overlay::OverlayManager &manager) : m_manager(&manager) {}

    void show(const overlay::LearningNotice &notice) override;
    void hide() override;
    void setPositionBottom() override;
    bool showsDictionaryNotice() const override;

    static overlay::OverlayState::NotificationPayload payload(const overlay::LearningNotice &notice);

private:
    QPointer<overlay::OverlayManager> m_manager;
};

} // namespace vesko::overlay
