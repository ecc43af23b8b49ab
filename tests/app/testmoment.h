#pragma once
// A real post-dictation moment without windows, opened on its preferences so it is expanded:
// the feature state and the model read and dismiss it as they do the running one.
#include "../overlay/momentfakes.h"

#include <overlay/dictationmoment.h>
#include <overlay/windowlessoverlay.h>

#include <memory>

namespace vesko::test {

struct TestMoment {
    class Panel final : public overlay::MomentPanel {
    public:
        explicit Panel(std::unique_ptr<overlay::OverlayPanel> panel) : m_panel(std::move(panel)) {}
        QRectF frame() const override { return m_panel->frame(); }
        void setSize(const QSizeF &size) override { m_panel->setSize(size); }
        void setOrigin(const QPointF &origin) override { m_panel->setOrigin(origin); }
        void orderFront() override { m_panel->orderFront(); }
        void orderOut() override { m_panel->orderOut(); }
        bool isVisible() const override { return m_panel->isVisible(); }
        void setInputShape(const overlay::InputShape &shape) override { m_panel->setInputShape(shape); }
        void freeze() override { m_panel->freeze(); }
        void fadeOut(double seconds) override { m_panel->fadeOut(seconds); }
        void makeKey() override {}
        void resetView() override {}

    private:
        std::unique_ptr<overlay::OverlayPanel> m_panel;
    };

    explicit TestMoment(Clock &clock)
        : windowing(std::make_shared<overlay::WindowlessOverlayWindowing>())
        , host(std::make_shared<overlay::FakeHost>(clock))
        , moment(clock, windowing, [this](overlay::MacDictationMoment &, const QSizeF &size) {
            return std::make_unique<Panel>(windowing->createIdlePanel(size));
        })
    {
    }
    void expand() { moment.openPreferences(host); }

    std::shared_ptr<overlay::WindowlessOverlayWindowing> windowing;
    std::shared_ptr<overlay::FakeHost> host;
    overlay::MacDictationMoment moment;
};

} // namespace vesko::test
