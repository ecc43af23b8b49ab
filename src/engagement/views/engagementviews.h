#pragma once
// @brief Makes the QML module Vesko.Engagement (the invitations pane and its card) importable
// in an engine; call once per engine.

class QQmlEngine;

namespace vesko::engagement {

void registerEngagementViews(QQmlEngine &engine);

} // namespace vesko::engagement
