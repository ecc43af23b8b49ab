#pragma once
// @brief What a second launch hands to the running instance: its "vesko://auth" links (a
// deletion's confirmation goes back to the profile sheet that asked, a sign-in link asks first
// while someone is signed in) and then the request to bring the windows back.
//
//   LaunchHandoff handoff(model, {.showLogin = ..., .presentMainWindow = ..., .reopen = ...});
//   handoff.handleActivation(urls);

#include "appmodel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <utility>

namespace vesko::app {

class LaunchHandoff {
public:
    struct Actions {
        std::function<void()> showLogin;
        /// Brings the main window forward when it exists.
        std::function<void()> presentMainWindow;
        std::function<void()> reopen;
        /// Asks before an authentication link is opened while signed in (message, informative
        /// text); true when the user chose to open it. Without one a message box asks.
        std::function<bool(const QString &, const QString &)> confirmLink;
    };

    LaunchHandoff(AppModel &model, Actions actions);

    void handleActivation(const QStringList &urls);
    void openURLs(const QList<QUrl> &urls);
    /// Whether the user agrees to open an authentication link while signed in.
    bool confirmAuthLink(const QUrl &link);
    /// The texts of that question: message and informative text.
    static std::pair<QString, QString> authLinkQuestion(bool recovery, const QString &email);

private:
    AppModel &m_model;
    Actions m_actions;
};

} // namespace vesko::app
