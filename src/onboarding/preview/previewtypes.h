#pragma once
// @brief Makes the QML module Vesko.Preview (BetaPreviewModel) known to an engine.

class QQmlEngine;

namespace vesko::preview {

void registerPreviewTypes(QQmlEngine &engine);

} // namespace vesko::preview
