#pragma once
// A real post-dictation moment without windows, opened on its preferences so it is expanded:
// the feature state and the model read and dismiss it as they do the running one.
#include "../overlay/momentfakes.h"

#include <overlay/dictationmoment.h>
#include <overlay/momentpanels.h>
#include <overlay/windowlessoverlay.h>

#include <memory>

namespace vesko::test {

struct TestMoment {
    explicit TestMoment(Clock &clock)
        : windowing(std::make_shared<overlay::WindowlessOverlayWindowing>())
        , host(std::make_shared<overlay::FakeHost>(clock))
        , moment(clock, windowing, overlay::momentPanelsFor(windowing))
    {
    }
    void expand() { moment.openPreferences(host); }

    std::shared_ptr<overlay::WindowlessOverlayWindowing> windowing;
    std::shared_ptr<overlay::FakeHost> host;
    overlay::DictationMoment moment;
};

} // namespace vesko::test
