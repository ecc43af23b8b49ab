/*
 * Registers the QML types once per process behind a function-local static, while the controls
 * module and the import path are set up for the engine on each call.
 */
#include "conversationmotionmodule.h"

#include <controls/controlsmodule.h>

#include <QQmlEngine>

void qml_register_types_Vesko_ConversationMotion();

namespace vesko::motion {

void registerConversationMotion(QQmlEngine &engine)
{
    static const bool registered = [] {
        qml_register_types_Vesko_ConversationMotion();
        return true;
    }();
    Q_UNUSED(registered);
    controls::registerQmlModule(engine);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko::motion
