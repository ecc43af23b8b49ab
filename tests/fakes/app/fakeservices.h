#pragma once
// @brief The model's services made of fakes, for the tests of the application core.
//
//   auto log = std::make_shared<CallLog>();
//   AppModel model(settings, fakeServices(settings, log));

#include "appmodel.h"

#include "neighbours/fakes.h"

namespace vesko::app {

/// Every neighbour a fake, each appending to `log`.
AppModel::Services fakeServices(TypedSettings &defaults, std::shared_ptr<CallLog> log = {});

} // namespace vesko::app
