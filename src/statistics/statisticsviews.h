#pragma once
// @brief Makes the QML module Vesko.Statistics (with Vesko.Controls and Vesko.Settings) known
// to an engine.

class QQmlEngine;

namespace vesko::statistics {

void registerStatisticsViews(QQmlEngine &engine);

} // namespace vesko::statistics
