/*
 * Cuts a link's raw text into pieces, rewrites product-site links into the application's scheme
 * and reduces a link's parameters to one credential. RawURL::split comes first in each of these
 * paths: normalizeAuthLink edits the pieces and joins them again with text(), while parse and
 * authLinkParameter read them through linkItems. linkItems lists the query before the fragment,
 * and that order decides which occurrence of a parameter is the first. A refused link comes back
 * as an empty optional, except from parse, which throws AuthLinkFailure.
 */
#include "authlinks.h"

#include <QByteArray>
#include <QUrl>

#include <map>
#include <utility>
#include <vector>

namespace vesko::account {

namespace {

bool isSchemeChar(QChar c, bool first)
{
    // Plain ASCII ranges, so letters of other scripts do not form a scheme.
    const ushort u = c.unicode();
    const bool alpha = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (first)
        return alpha;
    return alpha || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

QString percentDecoded(const QString &text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

using Item = std::pair<QString, std::optional<QString>>;

/// Query items as URL components give them: split at "&", then at the first "=".
std::vector<Item> queryItems(const QString &query, bool decode)
{
    std::vector<Item> items;
    for (const QString &piece : query.split(u'&')) {
        const qsizetype eq = piece.indexOf(u'=');
        QString name = eq < 0 ? piece : piece.left(eq);
        std::optional<QString> value;
        // "code" gives no value, "code=" an empty one, and "a=b=c" gives the name "a" with the
        // value "b=c".
        if (eq >= 0)
            value = piece.mid(eq + 1);
        // Decoding after the split keeps an encoded "%26" or "%3D" inside the value it belongs to.
        if (decode) {
            name = percentDecoded(name);
            if (value)
                value = percentDecoded(*value);
        }
        items.emplace_back(std::move(name), std::move(value));
    }
    return items;
}

/// Every parameter of the link: the query's items, then the fragment's read as a query.
std::vector<Item> linkItems(const RawURL &url)
{
    std::vector<Item> items;
    if (url.query)
        items = queryItems(*url.query, true);
    if (url.fragment) {
        // The fragment is decoded once and then read as a query (its own "&" and "=" split it).
        for (auto &item : queryItems(percentDecoded(*url.fragment), false))
            items.push_back(std::move(item));
    }
    return items;
}

// The names that parse collects and checks for repeats and empty values. "state" is not among
// them, so a repeated state does not refuse a link.
const QStringList &recognisedNames()
{
    static const QStringList names{QStringLiteral("code"),     QStringLiteral("access_token"), QStringLiteral("refresh_token"),
                                   QStringLiteral("token_hash"), QStringLiteral("token"),      QStringLiteral("type"),
                                   QStringLiteral("error"),    QStringLiteral("error_code"),   QStringLiteral("error_description")};
    return names;
}

} // namespace

const ProductSiteHosts &ProductSiteHosts::standard()
{
    static const ProductSiteHosts hosts;
    return hosts;
}

std::optional<RawURL> RawURL::split(const QString &text)
{
    for (QChar c : text) {
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    RawURL url;
    QString rest = text;
    const qsizetype colon = rest.indexOf(u':');
    // Text before the first colon that is no valid scheme stays in the path: "/a:b" has an empty
    // scheme.
    if (colon > 0) {
        bool scheme = true;
        for (qsizetype i = 0; i < colon; ++i)
            scheme = scheme && isSchemeChar(rest.at(i), i == 0);
        if (scheme) {
            url.scheme = rest.left(colon);
            rest = rest.mid(colon + 1);
        }
    }
    // The fragment is cut before the query because a "?" behind "#" belongs to the fragment:
    // "p#a?b" has no query.
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        url.fragment = rest.mid(hash + 1);
        rest.truncate(hash);
    }
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        url.query = rest.mid(q + 1);
        rest.truncate(q);
    }
    if (rest.startsWith(QLatin1String("//"))) {
        url.hasAuthority = true;
        const qsizetype slash = rest.indexOf(u'/', 2);
        url.authority = slash < 0 ? rest.mid(2) : rest.mid(2, slash - 2);
        rest = slash < 0 ? QString() : rest.mid(slash);
        // User info ends at the last "@"; without one, lastIndexOf gives -1 and the whole
        // authority is taken.
        QString host = url.authority.mid(url.authority.lastIndexOf(u'@') + 1);
        // A bracketed IPv6 address contains colons itself, so it is cut at the bracket and not at
        // the first colon.
        if (host.startsWith(u'[')) {
            const qsizetype close = host.indexOf(u']');
            if (close < 0)
                return std::nullopt;
            host = host.left(close + 1);
        } else if (const qsizetype port = host.indexOf(u':'); port >= 0) {
            host.truncate(port);
        }
        url.host = percentDecoded(host);
    }
    url.path = rest;
    return url;
}

QString RawURL::text() const
{
    QString out;
    if (!scheme.isEmpty())
        out += scheme + u':';
    if (hasAuthority)
        out += QStringLiteral("//") + authority;
    out += path;
    if (query)
        out += u'?' + *query;
    if (fragment)
        out += u'#' + *fragment;
    return out;
}

std::optional<QString> normalizeAuthLink(const QString &text, const ProductSiteHosts &site)
{
    auto url = RawURL::split(text);
    if (!url)
        return std::nullopt;
    if (!url->scheme.isEmpty() && url->scheme.toLower() == u"https") {
        if (!site.hosts.contains(url->host.toLower()))
            return std::nullopt;
        if (!url->path.startsWith(QLatin1String("/auth/")))
            return std::nullopt;
        url->scheme = QStringLiteral("vesko");
        url->authority = url->host = QStringLiteral("auth");
        url->path = url->path.mid(5);
    }
    if (url->scheme != u"vesko" || !url->hasAuthority || url->host != u"auth")
        return std::nullopt;
    return url->text();
}

AuthCallbackPayload AuthCallbackPayload::parse(const QString &link, bool allowsRecoveryHash)
{
    using F = AuthLinkFailure;
    const auto url = RawURL::split(link);
    if (!url || url->scheme != u"vesko" || !url->hasAuthority || url->host != u"auth")
        throw F(F::Kind::invalidLink);

    std::map<QString, QString> taken;
    for (const auto &[name, value] : linkItems(*url)) {
        if (!recognisedNames().contains(name))
            continue;
        // A name given twice refuses the link, even with one in the query and one in the fragment,
        // so no choice between two credentials arises.
        if (taken.count(name))
            throw F(F::Kind::invalidLink);
        if (!value || value->isEmpty())
            throw F(F::Kind::invalidLink);
        taken.emplace(name, *value);
    }
    auto has = [&](const char *name) { return taken.count(QString::fromLatin1(name)) > 0; };
    auto get = [&](const char *name) { return taken.at(QString::fromLatin1(name)); };

    // Checked before the credentials: a link with both "error" and "code" counts as expired.
    if (has("error") || has("error_code") || has("error_description"))
        throw F(F::Kind::expiredLink);
    if (has("token_hash") && has("token"))
        throw F(F::Kind::invalidLink);
    std::optional<QString> tokenHash;
    if (has("token_hash"))
        tokenHash = get("token_hash");
    else if (has("token") && url->path.endsWith(QLatin1String("/verify")))
        tokenHash = get("token");

    // Half a token pair counts as one kind here and is refused by the last branch below.
    // "?code=a#access_token=b" counts two and is refused at once.
    const int kinds = int(has("code")) + int(has("access_token") || has("refresh_token")) + int(tokenHash.has_value());
    if (kinds != 1)
        throw F(F::Kind::invalidLink);

    using Kind = Credential::Kind;
    AuthCallbackPayload payload;
    Credential &credential = payload.credential;
    if (has("code")) {
        credential.kind = Kind::code;
        credential.code = get("code");
    } else if (has("access_token") && has("refresh_token")) {
        credential.kind = Kind::session;
        credential.accessToken = get("access_token");
        credential.refreshToken = get("refresh_token");
    } else if (allowsRecoveryHash && tokenHash && has("type") && get("type") == u"recovery") {
        credential.kind = Kind::recoveryHash;
        credential.tokenHash = *tokenHash;
    } else {
        throw F(F::Kind::invalidLink);
    }
    // Read from the link again, because taken holds recognised names only; a link without a state
    // gives an empty string.
    credential.state = authLinkParameter(link, QStringLiteral("state")).value_or(QString());
    return payload;
}

std::optional<QString> authLinkParameter(const QString &link, const QString &name)
{
    const auto url = RawURL::split(link);
    if (!url)
        return std::nullopt;
    for (const auto &[n, value] : linkItems(*url)) {
        // An item without "=" is passed over: "?state&state=x" gives "x".
        if (n == name && value)
            return value;
    }
    return std::nullopt;
}

} // namespace vesko::account
