/*
 * Decides which link the application opens for the community channel: an override kept in the
 * settings, or the built-in link. Text is checked before it is stored and again when it is read,
 * so a stored value that does not pass gives way to the built-in link without being erased. The
 * refresh hands the service's answer to the same setter.
 */
#include "communitylinks.h"

#include "typedsettings.h"

namespace vesko::engagement {

const QUrl &defaultCommunityChannelURL()
{
    static const QUrl url(QStringLiteral("https://t.me/vesko_app"));
    return url;
}

const QUrl &iPhonePageURL()
{
    static const QUrl url(QStringLiteral("https://vesko.app/iphone"));
    return url;
}

std::optional<QUrl> validCommunityChannelURL(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    // QUrl lower-cases the scheme and host itself; compare without case all the same.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // The host must equal the built-in link's host; a subdomain is refused. Changing the built-in
    // link therefore also changes which overrides pass, stored ones included.
    if (url.host().isEmpty() || url.host().compare(defaultCommunityChannelURL().host(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (!url.userInfo().isEmpty() || url.authority().contains(u'@'))
        return std::nullopt;
    // Any port, even the default one, is refused: the authority must be the bare host.
    if (url.port() != -1 || url.authority().contains(u':'))
        return std::nullopt;
    // An empty path and a bare "/" (size 1) name no channel; "/a" (size 2) is the shortest that
    // passes.
    if (url.path().size() <= 1)
        return std::nullopt;
    return url;
}

QUrl communityChannelURL(const TypedSettings &defaults)
{
    const QVariant stored = defaults.value(QLatin1String(communityChannelKey));
    if (stored.typeId() == QMetaType::QString) {
        if (const auto url = validCommunityChannelURL(stored.toString()))
            return *url;
    }
    return defaultCommunityChannelURL();
}

void setCommunityChannelURL(const std::optional<QString> &text, TypedSettings &defaults)
{
    if (text) {
        if (const auto url = validCommunityChannelURL(*text)) {
            defaults.setValue(QLatin1String(communityChannelKey), url->toString(QUrl::FullyEncoded));
            return;
        }
    }
    defaults.remove(QLatin1String(communityChannelKey));
}

CommunityLinkRefresh::CommunityLinkRefresh(TypedSettings &defaults, Fetch fetch)
    : m_defaults(defaults)
    , m_fetch(std::move(fetch))
{
}

// A running refresh shares the state, so the flag can still be read after the object is gone.
CommunityLinkRefresh::~CommunityLinkRefresh() { m_state->alive = false; }

QCoro::Task<> CommunityLinkRefresh::refresh(QString baseURL)
{
    // An empty base URL returns before `started` is set, so it does not use up the one load.
    if (baseURL.isEmpty() || m_state->started)
        co_return;
    m_state->started = true;
    // Only values past the first wait: the refresh may be gone when the answer comes.
    const std::shared_ptr<State> state = m_state;
    TypedSettings &defaults = m_defaults;
    try {
        const auto link = co_await m_fetch(std::move(baseURL));
        if (state->alive)
            setCommunityChannelURL(link, defaults);
    } catch (...) {
        state->started = false;
    }
}

} // namespace vesko::engagement
