#pragma once
// @brief The built-in community channel and iPhone page links, and the channel override the
// service configuration may name.
//
// The override lives under "Vesko.community.telegramURL" and is used only when it is an https
// link on the messenger's link host, without a user part or port, whose path names a channel:
//
//   setCommunityChannelURL(config.telegramUrl, defaults);   // stores or removes the override
//   communityChannelURL(defaults);                          // the override, else the built-in link

#include <support/typedsettings.h>

#include <QString>
#include <QUrl>

#include <optional>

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

} // namespace vesko::engagement
