#pragma once
// @brief Authentication links: the letters' links back into the application.
//
// A link is "vesko://auth/<path>" with its parameters in the query, the fragment or both; an
// https link of the product site under "/auth/" is rewritten into that scheme. Both functions
// work on the raw text: QUrl lower-cases schemes and hosts, and the comparisons here are exact.
//
//   if (auto link = normalizeAuthLink(opened)) {
//       AuthCallbackPayload payload = AuthCallbackPayload::parse(*link, true);  // or throws
//       co_await client.completeAuthLink(payload.credential);
//   }

#include <service/hostedbackend.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace vesko::account {

/// The product site's three host names (its domain and the subdomains www and api).
struct ProductSiteHosts {
    QStringList hosts{QStringLiteral("vesko.app"), QStringLiteral("www.vesko.app"), QStringLiteral("api.vesko.app")};
    static const ProductSiteHosts &standard();
};

/// The link in the application's scheme, or nothing when `url` is no authentication link.
std::optional<QString> normalizeAuthLink(const QString &url, const ProductSiteHosts &site = ProductSiteHosts::standard());

/// An authentication link parsed into exactly one credential, with the link's "state" (its
/// first occurrence) that names the sign-in flow it completes.
struct AuthCallbackPayload {
    using Credential = AuthCallbackCredential;
    Credential credential;

    /// Throws AuthLinkFailure (invalidLink or expiredLink). `allowsRecoveryHash` only for
    /// password-recovery links.
    static AuthCallbackPayload parse(const QString &link, bool allowsRecoveryHash);
    bool operator==(const AuthCallbackPayload &) const = default;
};

/// The pieces of a URL's raw text, split without resolving or changing anything.
struct RawURL {
    QString scheme;
    bool hasAuthority = false;
    QString host; // the authority without user info and port
    QString authority;
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;
    static std::optional<RawURL> split(const QString &text);
    QString text() const;
};

/// The value of parameter `name` in the query or fragment of `link` (first occurrence).
std::optional<QString> authLinkParameter(const QString &link, const QString &name);

} // namespace vesko::account
