/*
 * Registers the module's QML types once per process, then adds the resource root as an import path
 * to the engine passed in.
 */
#include "accountarchiveviews.h"

#include <QQmlEngine>

void qml_register_types_Vesko_AccountArchive();

namespace vesko::archive {

void registerAccountArchiveViews(QQmlEngine &engine)
{
    static const bool registered = [] {
        qml_register_types_Vesko_AccountArchive();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko::archive
