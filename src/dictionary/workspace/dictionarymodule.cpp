/*
 * Registers the shared controls for every engine, but the dictionary's own QML types only once per
 * process, through a function-local static.
 */
#include "dictionarymodule.h"

#include <controls/controlsmodule.h>

#include <QQmlEngine>

void qml_register_types_Vesko_Dictionary();

namespace vesko::dictionary {

void registerQmlModule(QQmlEngine &engine)
{
    controls::registerQmlModule(engine);
    static const bool registered = [] {
        qml_register_types_Vesko_Dictionary();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace vesko::dictionary
