#include "conversationviews.h"

#include <conversations/motion/conversationmotionmodule.h>
#include <overlay/quickoverlaywindowing.h>

#include "favicons.h"

#include <QPixmap>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QUrl>

void qml_register_types_Vesko_Conversations();

namespace vesko {

namespace {

/// "image://favicon/<host>": a meeting site's icon that the application's site icons already
/// hold, else an error image the view replaces by its globe. Made on the main thread, where the
/// icons live.
class FaviconImageProvider final : public QQuickImageProvider {
public:
    FaviconImageProvider()
        : QQuickImageProvider(QQuickImageProvider::Pixmap)
    {
    }

    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        const auto icon = Favicons::shared().cached(QUrl::fromPercentEncoding(id.toUtf8()));
        QPixmap pixmap;
        if (icon) {
            const QSize wanted = requestedSize.isValid() ? requestedSize : QSize(28, 28);
            pixmap = QPixmap::fromImage(icon->scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        if (size)
            *size = pixmap.size();
        return pixmap;
    }
};

} // namespace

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
    if (!engine.imageProvider(QStringLiteral("favicon")))
        engine.addImageProvider(QStringLiteral("favicon"), new FaviconImageProvider);
}

} // namespace vesko

#include "moc_conversationsengineqml.cpp"
