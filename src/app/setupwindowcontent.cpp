/*
 * Builds the objects behind the setup window's two stages and hands their ownership to the window.
 * For sign-in, the models are made before the window exists: raw pointers go into its initial
 * properties while unique pointers keep them alive until attach() reparents them. The guest
 * preview and the onboarding model need the window as an ancestor, so they are created afterwards
 * and set as properties.
 */
#include "setupwindowcontent.h"

#include "apponboardinghost.h"
#include <service/servicecontext.h>

#include <account/authenticationcontent.h>
#include <account/profilemanager.h>
#include <onboarding/betaintroduction.h>
#include <onboarding/onboardingmodel.h>
#include <onboarding/preview/betapreviewmodel.h>
#include <service/sessionstorage.h>

#include <QPointer>
#include <QQuickWindow>

namespace vesko::app {

void expireGuestPreview(Clock &clock)
{
    SecretSessionStorage storage(QString::fromLatin1(preview::snapshotService));
    BetaPreviewModel::expireStoredPreview(storage, clock);
}

SetupWindowContent SetupWindowContent::forLogin(AppModel &model)
{
    SetupWindowContent content;
    content.properties.insert(QStringLiteral("stage"), QStringLiteral("login"));
    if (account::ProfileManager *profile = model.profileManager())
        content.properties.insert(QStringLiteral("profile"), QVariant::fromValue<QObject *>(profile));
    auto introduction = std::make_unique<onboarding::BetaIntroductionModel>();
    content.properties.insert(QStringLiteral("introduction"), QVariant::fromValue<QObject *>(introduction.get()));
    if (account::AuthManager *manager = model.auth().authManager()) {
        account::AuthenticationContent::Options options;
        // The sign-in pages call back into the introduction, which is a separate object with its
        // own lifetime. The guarded pointer turns a late call into a no-op once the introduction
        // is destroyed.
        QPointer<onboarding::BetaIntroductionModel> story(introduction.get());
        options.onBack = [story] {
            if (story)
                story->closeSignIn();
        };
        options.onLinkArrived = [story] {
            if (story)
                story->openSignIn();
        };
        auto pages = std::make_unique<account::AuthenticationContent>(*manager, model.clock(), std::move(options));
        content.properties.insert(QStringLiteral("authContent"), QVariant::fromValue<QObject *>(pages.get()));
        content.owned.push_back(std::move(pages));
    }
    // Moved only now, because the code above still reads the pointer through `introduction`;
    // inserting at the front keeps it ahead of the pages.
    content.owned.insert(content.owned.begin(), std::move(introduction));
    return content;
}

void SetupWindowContent::attach(QQuickWindow *window, AppModel &model)
{
    // From here the window deletes the objects. Until this runs they belong to `content`, so the
    // window's properties would dangle if `content` were destroyed first.
    for (auto &object : owned)
        object.release()->setParent(window);
    owned.clear();
    // The welcome view owns one guest preview while it is shown; a window whose view does not
    // offer the try-it steps gets none.
    if (window->metaObject()->indexOfProperty("previewModel") < 0)
        return;
    BetaPreviewEnvironment environment;
    environment.baseURL = model.apiBaseURL();
    environment.clock = &model.clock();
    if (auto context = model.services().serviceContext) {
        // The device ID is looked up when the preview asks for it, through the captured context
        // and not through the model.
        environment.deviceID = [context] { return context->identity().cachedResolvedDeviceID(); };
    }
    auto *preview = new BetaPreviewModel(std::move(environment), window);
    window->setProperty("previewModel", QVariant::fromValue<QObject *>(preview));
}

void attachOnboarding(QQuickWindow *window, AppModel &model)
{
    // The window owns the host and the host owns the onboarding model, so closing down the
    // window's object tree takes both.
    auto *host = new AppOnboardingHost(model, window);
    std::shared_ptr<onboarding::PermissionProbe> probe = makePermissionProbe(model);
    auto *onboarding = new onboarding::OnboardingModel(*host, std::move(probe), model.clock(), host);
    window->setProperty("onboarding", QVariant::fromValue<QObject *>(onboarding));
}

} // namespace vesko::app
