#pragma once
// @brief What the setup window shows: the sign-in stage's introduction, sign-in pages and guest
// preview, and the onboarding stage's model, each owned by the window it is given to.
//
//   auto content = SetupWindowContent::forLogin(model);
//   auto *window = create(kSetupWindow, content.properties);
//   content.attach(window);

#include "appmodel.h"

#include <QObject>
#include <QVariantMap>

#include <memory>
#include <vector>

class QQuickWindow;

namespace vesko::app {

struct SetupWindowContent {
    /// The sign-in stage: the introduction first, its sign-in button opening the pages of the
    /// real sign-in manager (none without one), and the profile whose deletion outcome stays
    /// on the window until the next sign-in.
    static SetupWindowContent forLogin(AppModel &model);
    /// Hands the objects to the window and gives its welcome view a guest preview.
    void attach(QQuickWindow *window, AppModel &model);

    QVariantMap properties;
    std::vector<std::unique_ptr<QObject>> owned;
};

/// Gives a setup window the onboarding model over the application model.
void attachOnboarding(QQuickWindow *window, AppModel &model);

/// A guest preview lives at most a day and never past its session, also when no login window
/// opens to notice: a stored one that is over is written fresh and its phrase removed.
void expireGuestPreview(Clock &clock);

} // namespace vesko::app
