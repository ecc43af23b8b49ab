/*
 * Registers the views' QML types once per process, while the resource import path is added to each
 * engine passed in.
 */
#include "conversationediting.h"

#include <conversations/views/conversationviews.h>

#include <QQmlEngine>

// Declared outside the namespace, since the function it refers to is a global one.
void qml_register_types_Vesko_ConversationEditing();

namespace vesko {

void registerConversationEditingViews(QQmlEngine &engine)
{
    registerConversationViews(engine); // the engine's and the player's types
    static const bool registered = [] {
        qml_register_types_Vesko_ConversationEditing();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko
