#include "onboardingmodule.h"

#include <artwork/artworkmodule.h>
#include <controls/controlsmodule.h>
#include <onboarding/preview/previewtypes.h>

#include <QQmlEngine>

extern void qml_register_types_Vesko_Onboarding();

namespace vesko::onboarding {

void registerOnboardingViews(QQmlEngine &engine)
{
    controls::registerQmlModule(engine);
    // The introduction's scenes and the try-it steps' model.
    artwork::registerArtworkModule(engine);
    preview::registerPreviewTypes(engine);
    static const bool registered = [] {
        qml_register_types_Vesko_Onboarding();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko::onboarding
