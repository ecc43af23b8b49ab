#pragma once
// @brief Makes the QML module Vesko.Notes (with Vesko.Controls) known to an engine.

class QQmlEngine;

namespace vesko::notes {

void registerNotesViews(QQmlEngine &engine);

} // namespace vesko::notes
