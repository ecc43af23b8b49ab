#include "peopleviews.h"

#include <controls/controlsmodule.h>
#include <conversations/editing/conversationediting.h>
#include <conversations/views/conversationviews.h>

#include <QQmlEngine>

void qml_register_types_Vesko_ConversationPeople();

namespace vesko {

void registerConversationPeopleViews(QQmlEngine &engine)
{
    controls::registerQmlModule(engine);
    registerConversationViews(engine); // the engine's type and the shared conversation views
    registerConversationEditingViews(engine); // the speaker-turns sheet of the who-spoke card
    static const bool registered = [] {
        qml_register_types_Vesko_ConversationPeople();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko

#include "moc_peopleviews.cpp"
