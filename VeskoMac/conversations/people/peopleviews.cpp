/*
 * Registers the Vesko.ConversationPeople QML types once per process, while the controls module and
 * the "qrc:/" import path are set up for each engine passed in.
 */
#include "peopleviews.h"

#include <controls/controlsmodule.h>

#include <QQmlEngine>

void qml_register_types_Vesko_ConversationPeople();

namespace vesko {

void registerConversationPeopleViews(QQmlEngine &engine)
{
    controls::registerQmlModule(engine);
    static const bool registered = [] {
        qml_register_types_Vesko_ConversationPeople();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko

#include "moc_peopleviews.cpp"
