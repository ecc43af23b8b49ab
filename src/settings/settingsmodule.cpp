/*
 * Registers the controls module on every call, but runs this module's own type registration once
 * per process, through a static initialiser.
 */
#include "settingsmodule.h"

#include <controls/controlsmodule.h>

#include <QQmlEngine>

void qml_register_types_Vesko_Settings();

namespace vesko::settings {

void registerQmlModule(QQmlEngine &engine)
{
    controls::registerQmlModule(engine);
    static const bool registered = [] {
        qml_register_types_Vesko_Settings();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace vesko::settings
