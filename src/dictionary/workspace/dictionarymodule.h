#pragma once
// @brief Makes the QML module Vesko.Dictionary (the dictionary page's model, word card, word
// editor, welcome panel and notice) importable in an engine; call once per engine.

class QQmlEngine;

namespace vesko::dictionary {

void registerQmlModule(QQmlEngine &engine);

} // namespace vesko::dictionary
