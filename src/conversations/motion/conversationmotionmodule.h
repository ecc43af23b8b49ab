#pragma once
// @brief Makes the module Vesko.ConversationMotion known to a QML engine (linked statically,
// registered once per process, its files under "qrc:/").

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QQmlEngine;
QT_END_NAMESPACE

namespace vesko::motion {

void registerConversationMotion(QQmlEngine &engine);

} // namespace vesko::motion
