/*
 * Registers the editing module's QML types once per process and adds the resource root to the
 * given engine's import path.
 */
#include "conversationediting.h"

#include <QQmlEngine>

void qml_register_types_Vesko_ConversationEditing();

namespace vesko {

void registerConversationEditingViews(QQmlEngine &engine)
{
    static const bool registered = [] {
        qml_register_types_Vesko_ConversationEditing();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko
