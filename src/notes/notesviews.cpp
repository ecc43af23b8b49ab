/*
 * Makes the notes views importable in an engine: the controls and import path are set up per
 * engine, the notes types registered once per process.
 */
#include "notesviews.h"

#include <controls/controlsmodule.h>

#include <QQmlEngine>

extern void qml_register_types_Vesko_Notes();

namespace vesko::notes {

void registerNotesViews(QQmlEngine &engine)
{
    controls::registerQmlModule(engine);
    static const bool registered = [] {
        qml_register_types_Vesko_Notes();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko::notes
