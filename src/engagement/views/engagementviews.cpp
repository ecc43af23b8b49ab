/*
 * Registers the module's QML types once per process, and the settings module on every call, for
 * the engine it is given.
 */
#include "engagementviews.h"

#include <settings/settingsmodule.h>

#include <QQmlEngine>

void qml_register_types_Vesko_Engagement();

namespace vesko::engagement {

void registerEngagementViews(QQmlEngine &engine)
{
    settings::registerQmlModule(engine);
    static const bool registered = [] {
        qml_register_types_Vesko_Engagement();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace vesko::engagement
