#pragma once
// @brief Makes the module Vesko.Artwork known to a QML engine.
//
// The module is linked in statically, without a plugin: its types are registered once per
// process and its files are found under "qrc:/".

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QQmlEngine;
QT_END_NAMESPACE

namespace vesko::artwork {

void registerArtworkModule(QQmlEngine &engine);

} // namespace vesko::artwork
