/*
 * Makes the conversation detail page's QML types and the views it builds on available to an
 * engine.
 */
#include "conversationdetailmodule.h"

#include <conversations/editing/conversationediting.h>
#include <conversations/people/peopleviews.h>
#include <conversations/views/conversationviews.h>

#include <QQmlEngine>

void qml_register_types_Vesko_ConversationDetail();

namespace vesko {

void registerConversationDetailViews(QQmlEngine &engine)
{
    registerConversationViews(engine); // the engine's type and the shared conversation views
    registerConversationEditingViews(engine);
    registerConversationPeopleViews(engine);
    // The static guard registers this module's types once per process, while the calls around it
    // run for each engine passed in.
    static const bool registered = [] {
        qml_register_types_Vesko_ConversationDetail();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko
