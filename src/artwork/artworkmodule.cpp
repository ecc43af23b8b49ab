/*
 * Registers the artwork types once per process, then gives each engine passed in the controls it
 * needs and the resource import path.
 */
#include "artworkmodule.h"

#include <controls/controlsmodule.h>

#include <QQmlEngine>

void qml_register_types_Vesko_Artwork();

namespace vesko::artwork {

void registerArtworkModule(QQmlEngine &engine)
{
    static const bool registered = [] {
        qml_register_types_Vesko_Artwork();
        return true;
    }();
    Q_UNUSED(registered);
    controls::registerQmlModule(engine);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko::artwork
