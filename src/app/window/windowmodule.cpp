/*
 * Prepares a QML engine for the main window by registering the modules its views draw on, the
 * provider of application icons and the window's own types. The module registrations run on each
 * call, the icon provider is added once per engine and the type registration runs once per
 * process. The provider answers image requests by looking the icon up through the shell.
 */
#include "windowmodule.h"

#include <artwork/artworkmodule.h>
#include <account/archive/accountarchiveviews.h>
#include <controls/controlsmodule.h>
#include <conversations/people/peopleviews.h>
#include <conversations/detail/conversationdetailmodule.h>
#include <conversations/editing/conversationediting.h>
#include <conversations/views/conversationviews.h>
#include <dictionary/workspace/dictionarymodule.h>
#include <engagement/views/engagementviews.h>
#include <notes/notesviews.h>
#include <onboarding/onboardingmodule.h>
#include <onboarding/preview/previewtypes.h>
#include <statisticsviews.h>
#include <settings/settingsmodule.h>

#include <shell/appicon.h>

#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QUrl>

// Defined by the code Qt generates for the module Vesko.App. It has to be declared outside the
// namespace, or the linker would look for another function.
void qml_register_types_Vesko_App();

namespace vesko::app {

namespace {

/// "image://appicon/<identity>": an installed application's icon, or an error image the view
/// replaces by its symbol. Pixmaps are made on the main thread, where the icon lookup lives.
class AppIconImageProvider final : public QQuickImageProvider {
public:
    AppIconImageProvider()
        : QQuickImageProvider(QQuickImageProvider::Pixmap)
    {
    }

    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        // An unset source size arrives as an invalid QSize; the icon is then made for 28 by 28.
        const QSize wanted = requestedSize.isValid() ? requestedSize : QSize(28, 28);
        // The identity travels inside a URL, so it is decoded first: "a%20b" becomes "a b".
        const auto icon = shell::appIcon(QUrl::fromPercentEncoding(id.toUtf8()));
        QPixmap pixmap = icon && !icon->isNull() ? icon->pixmap(wanted) : QPixmap();
        if (size)
            *size = pixmap.size();
        return pixmap;
    }
};

} // namespace

void registerAppQmlModule(QQmlEngine &engine)
{
    controls::registerQmlModule(engine);
    artwork::registerArtworkModule(engine);
    notes::registerNotesViews(engine);
    statistics::registerStatisticsViews(engine);
    dictionary::registerQmlModule(engine);
    settings::registerQmlModule(engine);
    engagement::registerEngagementViews(engine);
    onboarding::registerOnboardingViews(engine);
    ::vesko::registerConversationViews(engine);
    ::vesko::registerConversationPeopleViews(engine);
    preview::registerPreviewTypes(engine);
    ::vesko::registerConversationDetailViews(engine);
    ::vesko::archive::registerAccountArchiveViews(engine);
    ::vesko::registerConversationEditingViews(engine);
    // The engine takes ownership of the provider. The test keeps a repeated call from replacing
    // one that is already in use.
    if (!engine.imageProvider(QStringLiteral("appicon")))
        engine.addImageProvider(QStringLiteral("appicon"), new AppIconImageProvider);
    // A function-local static is initialised once, however many engines are set up.
    static const bool registered = [] {
        qml_register_types_Vesko_App();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace vesko::app
