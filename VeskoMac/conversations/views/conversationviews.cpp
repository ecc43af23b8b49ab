#include "conversationviews.h"

#include <conversations/motion/conversationmotionmodule.h>
#include <overlay/quickoverlaywindowing.h>

#include <QQmlEngine>

void qml_register_types_Vesko_Conversations();

namespace vesko {

void registerConversationViews(QQmlEngine &engine)
{
    static const bool registered = [] {
        qml_register_types_Vesko_Conversations();
        return true;
    }();
    Q_UNUSED(registered);
    motion::registerConversationMotion(engine);
    // The recording views draw with the capsule's palette and buttons.
    overlay::QuickOverlayWindowing::registerModule(engine);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace vesko
