#pragma once
// @brief Makes the QML module Vesko.App (the main window's views and their models) importable
// in an engine; call once per engine, after the kit's registration.

class QQmlEngine;

namespace vesko::app {

void registerAppQmlModule(QQmlEngine &engine);

} // namespace vesko::app
