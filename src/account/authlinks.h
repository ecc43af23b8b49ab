#pragma once
// @brief Authentication links: the letters' links back into the application.
//
// A link is "vesko://auth/<path>" with its parameters in the query, the fragment or both; an
// https link of the product site under "/auth/" is rewritten into that scheme. Both functions
// work on the raw text: QUrl lower-cases schemes and hosts, and the comparisons here are exact.
//
//   if (auto link = normalizeAuthLink(opened)) {
//       AuthCallbackPayload payload = AuthCallbackPayload::parse(*link, true);  // or throws
//   }

#include <service/hostedbackend.h>

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <string>

namespace vesko::account {

/// The product site's three host names (its domain and the subdomains www and api).
struct ProductSiteHosts {
    QStringList hosts{QStringLiteral("vesko.app"), QStringLiteral("www.vesko.app"), QStringLiteral("api.vesko.app")};
    static const ProductSiteHosts &standard();
};

/// The link in the application's scheme, or nothing when `url` is no authentication link.
std::optional<QString> normalizeAuthLink(const QString &url, const ProductSiteHosts &site = ProductSiteHosts::standard());

/// A link that cannot be used, with the sentence the user sees.
class AuthLinkFailure : public std::exception {
public:
    enum class Kind { invalidLink, expiredLink };
    explicit AuthLinkFailure(Kind kind);
    Kind kind() const { return m_kind; }
    QString description() const;
    static QString description(Kind kind);
    const char *what() const noexcept override { return m_what.c_str(); }
    bool operator==(const AuthLinkFailure &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
    std::string m_what;
};

/// An authentication link parsed into exactly one credential.
struct AuthCallbackPayload {
    enum class Kind { code, session, recoveryHash };
    Kind kind = Kind::code;
    QString code;
    QString accessToken;
    QString refreshToken;
    QString tokenHash;

    /// Throws AuthLinkFailure. `allowsRecoveryHash` only for password-recovery links.
    static AuthCallbackPayload parse(const QString &link, bool allowsRecoveryHash);
    /// The credential that completes the sign-in flow waiting under `state`.
    AuthCallbackCredential credential(const QString &state) const;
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
