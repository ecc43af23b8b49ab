/*
 * Makes the onboarding QML types available to an engine: type registration happens once per
 * process, while the import path is added per engine.
 */
#include "onboardingmodule.h"

#include <controls/controlsmodule.h>

#include <QQmlEngine>

extern void qml_register_types_Vesko_Onboarding();

namespace vesko::onboarding {

void registerOnboardingViews(QQmlEngine &engine)
{
    controls::registerQmlModule(engine);
    static const bool registered = [] {
        qml_register_types_Vesko_Onboarding();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko::onboarding
