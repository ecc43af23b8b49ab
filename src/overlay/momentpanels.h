#pragma once
// @brief The panels the post-dictation moment shows on a window layer: Quick panels on the
// desktop, and windowless ones elsewhere, on which the moment keeps all its states.
//
//   DictationMoment moment(clock, windowing, momentPanelsFor(windowing));

#include "dictationmoment.h"
#include "overlaywindowing.h"

#include <memory>

namespace vesko::overlay {

MomentPanelFactory momentPanelsFor(const std::shared_ptr<OverlayWindowing> &windowing);

} // namespace vesko::overlay
