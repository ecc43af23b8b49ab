#pragma once
// @brief A window layer without windows: the overlay manager runs all its states while
// nothing reaches the screen (a headless session, or a run with the overlay switched off).

#include "overlaywindowing.h"

namespace vesko::overlay {

class WindowlessOverlayWindowing final : public OverlayWindowing {
public:
    /// The screen the manager places its panels on; none: panels keep their origin.
    explicit WindowlessOverlayWindowing(std::optional<ScreenArea> screen = std::nullopt) : m_screen(screen) {}

    std::optional<ScreenArea> mainScreen() const override { return m_screen; }
    std::unique_ptr<OverlayPanel> createCapsulePanel(OverlayState &state, const QSizeF &size) override;
    std::unique_ptr<OverlayPanel> createIdlePanel(const QSizeF &size) override;
    // No screen ever changes.
    void setScreenChangeHandler(std::function<void()>) override {}

private:
    std::optional<ScreenArea> m_screen;
};

} // namespace vesko::overlay
