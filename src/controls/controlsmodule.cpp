/*
 * Registers the kit's QML types once per process, through a static's initializer, and adds the
 * resource import path to each engine passed in.
 */
#include "controlsmodule.h"

#include "buttonkeys.h"
#include "contextmenukeys.h"

#include <QQmlEngine>

void qml_register_types_Vesko_Controls();

namespace vesko::controls {

void registerQmlModule(QQmlEngine &engine)
{
    static const bool registered = [] {
        qml_register_types_Vesko_Controls();
        return true;
    }();
    Q_UNUSED(registered);
    ButtonReturnKeys::install();
    ContextMenuKeys::install();
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko::controls
