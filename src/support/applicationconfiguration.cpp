/*
 * Looks up one value at a time and reads it as text, a switch or a page address. boolean() and
 * sitePage() both go through string(), which ends at builtInDefault() when neither the environment
 * nor the settings file answers. No state is kept between calls.
 */
#include "applicationconfiguration.h"

#include "applicationconfigurationdefaults.h"
#include "jsoncoding.h"
#include "typedsettings.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace vesko {

namespace {

QString fromSettingsFile(const QString &key)
{
    QFile file(TypedSettings::applicationSettingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto document = json::tryParse(file.readAll()).value_or(nlohmann::json());
    if (!document.is_object())
        return {};
    const auto it = document.find(key.toStdString());
    if (it == document.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString ApplicationConfiguration::builtInDefault(const QString &key)
{
    if (key == apiBaseURLKey)
        return QStringLiteral(VESKO_DEFAULT_API_BASE_URL).trimmed();
    if (key == insightsEnabledKey)
        return QStringLiteral(VESKO_DEFAULT_INSIGHTS_ENABLED).trimmed();
    if (key == hostedBackendURLKey)
        return QStringLiteral(VESKO_DEFAULT_HOSTED_BACKEND_URL).trimmed();
    if (key == hostedBackendKeyKey)
        return QStringLiteral(VESKO_DEFAULT_HOSTED_BACKEND_KEY).trimmed();
    if (key == siteURLKey)
        return QStringLiteral(VESKO_DEFAULT_SITE_URL).trimmed();
    // The model hub and Whisper variant keys end here too, as no default is built in for them.
    return {};
}

QUrl ApplicationConfiguration::sitePage(const QString &path)
{
    const auto usable = [](const QUrl &url) {
        if (!url.isValid() || url.host().isEmpty())
            return false;
        if (url.scheme() == QLatin1String("https"))
            return true;
        return url.scheme() == QLatin1String("http")
               && (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost"));
    };
    QUrl site(string(siteURLKey), QUrl::StrictMode);
    if (!usable(site))
        site = QUrl(builtInDefault(siteURLKey), QUrl::StrictMode);
    // Replaces whatever path, query and fragment the site address carried: "/docs" on an address
    // ending in "/en?x=1" leaves just "/docs" after the host.
    site.setPath(path);
    site.setQuery(QString());
    site.setFragment(QString());
    return site;
}

QString ApplicationConfiguration::string(const QString &key)
{
    const QByteArray name = key.toUtf8();
    // A variable that is set but blank still wins and yields the empty text, hiding the stored and
    // built-in values. A blank entry in the settings file falls through to the default instead.
    if (qEnvironmentVariableIsSet(name.constData()))
        return qEnvironmentVariable(name.constData()).trimmed();
    const QString stored = fromSettingsFile(key).trimmed();
    if (!stored.isEmpty())
        return stored;
    return builtInDefault(key);
}

bool ApplicationConfiguration::boolean(const QString &key, bool fallback)
{
    // Lowering makes "YES" and "Yes" match alike; "on" matches neither list and gives the
    // fallback.
    const QString value = string(key).toLower();
    if (value == QLatin1String("yes") || value == QLatin1String("true") || value == QLatin1String("1"))
        return true;
    if (value == QLatin1String("no") || value == QLatin1String("false") || value == QLatin1String("0"))
        return false;
    return fallback;
}

} // namespace vesko
