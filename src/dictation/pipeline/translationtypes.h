#pragma once
// @brief The translation records the pipeline exchanges with text processing, under the names
// the pipeline uses: how a translation was produced (stored in drafts), one attempt of the
// translation diagnostics, a routed translation with its evidence, and the failure of both
// the device and the cloud.
#include "recognitionroute.h"
#include "translationrecords.h"
#include "translationrouting.h"

namespace vesko::pipeline {

using vesko::RoutedTranslation;
using vesko::TranslationAttempt;
using vesko::TranslationEvidence;
using TranslationRoutingFailure = vesko::TranslationRouting::Failure;

} // namespace vesko::pipeline
