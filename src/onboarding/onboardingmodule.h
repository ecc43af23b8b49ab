#pragma once
// @brief Registers the QML module Vesko.Onboarding (and the UI kit it draws with) with an engine.

class QQmlEngine;

namespace vesko::onboarding {

void registerOnboardingViews(QQmlEngine &engine);

} // namespace vesko::onboarding
