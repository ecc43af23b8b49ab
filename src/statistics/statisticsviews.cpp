/*
 * Prepares an engine for the statistics page by registering the QML modules it draws on before its
 * own types.
 */
#include "statisticsviews.h"

#include <controls/controlsmodule.h>
#include <onboarding/onboardingmodule.h>
#include <settings/settingsmodule.h>

#include <QQmlEngine>

extern void qml_register_types_Vesko_Statistics();

namespace vesko::statistics {

void registerStatisticsViews(QQmlEngine &engine)
{
    controls::registerQmlModule(engine);
    settings::registerQmlModule(engine);
    // The celebration's confetti.
    onboarding::registerOnboardingViews(engine);
    // The static's initialiser runs once per process, while the import path must be added to each
    // engine.
    static const bool registered = [] {
        qml_register_types_Vesko_Statistics();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko::statistics
