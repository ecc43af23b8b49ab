#pragma once
// @brief The built-in community channel and iPhone page links, and the channel override the
// service configuration may name.
//
// The override lives under "Vesko.community.telegramURL" and is used only when it is an https
// link on the messenger's link host, without a user part or port, whose path names a channel:
//
//   setCommunityChannelURL(config.telegramUrl, defaults);   // stores or removes the override
//   communityChannelURL(defaults);                          // the override, else the built-in link
//
// CommunityLinkRefresh reads the override from the service configuration at launch.

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {
class TypedSettings;
}

namespace vesko::engagement {

inline constexpr const char *communityChannelKey = "Vesko.community.telegramURL";

/// The product channel on the messenger.
const QUrl &defaultCommunityChannelURL();
/// The product site's page of the companion iPhone application.
const QUrl &iPhonePageURL();

/// The trimmed text as a URL when it is a channel link the application may open, else nothing.
std::optional<QUrl> validCommunityChannelURL(const QString &text);
/// The stored override when it is valid, else the built-in link. Changes nothing.
QUrl communityChannelURL(const TypedSettings &defaults);
/// Stores a valid link as the override; any other text, or none, removes it.
void setCommunityChannelURL(const std::optional<QString> &text, TypedSettings &defaults);

/// Loads the override from the service configuration and stores what it names. Once one load
/// has answered, later refreshes do nothing for the life of the object; after a failed one the
/// next refresh asks again. A refresh while one runs does nothing.
class CommunityLinkRefresh {
public:
    /// The configured link of the service at `baseURL`, if any; throws when the request fails.
    using Fetch = std::function<QCoro::Task<std::optional<QString>>(QString baseURL)>;

    CommunityLinkRefresh(TypedSettings &defaults, Fetch fetch);
    /// An answer that arrives later is dropped.
    ~CommunityLinkRefresh();
    CommunityLinkRefresh(const CommunityLinkRefresh &) = delete;
    CommunityLinkRefresh &operator=(const CommunityLinkRefresh &) = delete;

    /// Nothing without a service (an empty `baseURL`).
    QCoro::Task<> refresh(QString baseURL);

private:
    struct State {
        bool started = false;
        bool alive = true;
    };
    TypedSettings &m_defaults;
    Fetch m_fetch;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace vesko::engagement
