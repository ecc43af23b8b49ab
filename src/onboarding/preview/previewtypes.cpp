/*
 * Registers the module's QML types once per process, and adds qrc:/ to the import path of each
 * engine passed in.
 */
#include "previewtypes.h"

#include <QQmlEngine>

extern void qml_register_types_Vesko_Preview();

namespace vesko::preview {

void registerPreviewTypes(QQmlEngine &engine)
{
    static const bool registered = [] {
        qml_register_types_Vesko_Preview();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko::preview
