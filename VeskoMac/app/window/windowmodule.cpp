/*
 * Registers the QML types the window needs: the shared controls and each feature's views for the
 * given engine, then the application's own module.
 */
#include "windowmodule.h"

#include <controls/controlsmodule.h>
#include <conversations/views/conversationviews.h>
#include <dictionary/workspace/dictionarymodule.h>
#include <notes/notesviews.h>
#include <statisticsviews.h>
#include <settings/settingsmodule.h>

#include <QQmlEngine>

// Declared outside the namespace, because the generated function is global.
void qml_register_types_Vesko_App();

namespace vesko::app {

void registerAppQmlModule(QQmlEngine &engine)
{
    controls::registerQmlModule(engine);
    notes::registerNotesViews(engine);
    statistics::registerStatisticsViews(engine);
    dictionary::registerQmlModule(engine);
    settings::registerQmlModule(engine);
    ::vesko::registerConversationViews(engine);
    // The static's initialiser runs once per process, so a second engine repeats only the calls
    // above.
    static const bool registered = [] {
        qml_register_types_Vesko_App();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace vesko::app
