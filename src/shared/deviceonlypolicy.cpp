/*
 * Decides whether a request may go to the cloud for an account that has chosen device-only
 * recognition, and refuses it by throwing. The guard first classifies the request path; only for a
 * guarded path does it look up the account, from the settings or else from the bearer token, and
 * then that account's stored preference. The preference comes from the application's settings,
 * with the App Group suite as the fallback. Apart from constants, the one object kept between
 * calls is the shared notifier.
 */
#include "deviceonlypolicy.h"

#include "appgroupsuite.h"
#include "typedsettings.h"

#include <QCoreApplication>

#include <array>

namespace vesko {

namespace {

constexpr std::array<const char16_t *, 10> guardedPrefixes = {
    u"/v1/transcription", u"/v1/transcript", u"/v1/stylization", u"/v1/dictionary", u"/v1/analytics",
    u"/v1/summaries",     u"/v1/achievements", u"/v1/export",    u"/v1/conversations", u"/v1/diagnostics",
};

// Lives as long as the process, because what() is noexcept and hands out a pointer into these
// bytes that stays valid after the exception object is gone.
const QByteArray descriptionUtf8 =
    QStringLiteral("Для конфиденциальной записи облачная обработка недоступна. Исходный текст остаётся на устройстве.")
        .toUtf8();

// "//" reaches most servers as "/", so it must not hide a guarded prefix.
QString collapseSlashes(const QString &path)
{
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        if (c == u'/' && out.endsWith(u'/'))
            continue;
        out.append(c);
    }
    return out;
}

bool hasDotSegment(const QString &path)
{
    const auto segments = QStringView(path).split(u'/');
    for (QStringView s : segments) {
        // Whole segments are compared, so "/v1/../x" matches and "/v1/..x" does not. The guard
        // passes a decoded path, so "%2e%2e" arrives here as "..".
        if (s == u"." || s == u"..")
            return true;
    }
    return false;
}

std::optional<QString> nonEmpty(std::optional<QString> s)
{
    if (s && s->isEmpty())
        return std::nullopt;
    return s;
}

} // namespace

QString DictationPrivacyError::description() const
{
    return QString::fromUtf8(descriptionUtf8);
}

const char *DictationPrivacyError::what() const noexcept
{
    return descriptionUtf8.constData();
}

QString recognitionPreferenceKey(QStringView account)
{
    return QLatin1String(recognitionPreferencePrefix) + account.toString().toLower();
}

bool isDeviceOnlyValue(QStringView value)
{
    // The comparison is exact: "Cloud" with a capital letter counts as device-only.
    return !value.isEmpty() && value != u"cloud" && value != u"automatic";
}

bool isDeviceOnlyRecognitionEnabled(const std::optional<QString> &account, const TypedSettings &defaults)
{
    std::optional<QString> who = account;
    if (!who)
        who = defaults.optionalString(QLatin1String(sessionAccountIDKey));
    if (!who)
        return false;
    const QString key = recognitionPreferenceKey(*who);
    // A string found here settles the answer, even "cloud", and the suite is then not asked.
    std::optional<QString> value = defaults.optionalString(key);
    if (!value) {
        const auto suite = openAppGroupSuite();
        if (!suite)
            return false;
        value = suite->optionalString(key);
        if (!value)
            return false;
    }
    return isDeviceOnlyValue(*value);
}

bool isDeviceOnlyRecognition(const std::optional<QString> &engine, const std::optional<QString> &policy)
{
    if (policy && *policy == u"automatic")
        return false;
    if (!engine || engine->isEmpty() || *engine == u"cloud" || *engine == u"automatic")
        return false;
    return true;
}

void mirrorRecognitionPreference(const QString &value, const QString &account)
{
    if (const auto suite = openAppGroupSuite())
        suite->setValue(recognitionPreferenceKey(account), value);
}

std::optional<QString> bearerTokenSubject(const QNetworkRequest &request)
{
    const QByteArray header = request.rawHeader("Authorization");
    if (!header.startsWith("Bearer "))
        return std::nullopt;
    return jwtSubject(QString::fromLatin1(header.mid(7)));
}

bool isGuardedEndpointPath(const QString &path)
{
    // Both exceptions must come before the loop, since "/v1/analytics" and "/v1/summaries" would
    // otherwise catch them.
    if (path == u"/v1/analytics/events")
        return false;
    if (path.startsWith(u"/v1/summaries/conversation"))
        return false;
    for (const char16_t *prefix : guardedPrefixes) {
        if (path.startsWith(QStringView(prefix)))
            return true;
    }
    return false;
}

void assertCloudRequestAllowed(const QNetworkRequest &request, const QString &baseURL, const TypedSettings &defaults)
{
    const QUrl url = request.url();
    const QString path = url.isEmpty() ? QString() : url.path(QUrl::FullyDecoded);

    bool guarded = hasDotSegment(path);
    if (!guarded) {
        const QString whole = collapseSlashes(path);
        guarded = isGuardedEndpointPath(whole);
        QString basePath = collapseSlashes(QUrl(baseURL.trimmed()).path(QUrl::FullyDecoded));
        while (basePath.endsWith(u'/'))
            basePath.chop(1);
        // Taking the base path off can only add a match. With a base path of "/api/", basePath is
        // "/api" and "/api/v1/export" is tested again as "/v1/export"; the added "/" keeps
        // "/apiv2/x" from being cut.
        if (!guarded && !basePath.isEmpty() && whole.startsWith(basePath + u'/'))
            guarded = isGuardedEndpointPath(whole.mid(basePath.size()));
    }
    if (!guarded)
        return;

    // An empty stored account counts as none, so the lookup goes on to the token's subject.
    std::optional<QString> account = nonEmpty(defaults.optionalString(QLatin1String(sessionAccountIDKey)));
    if (!account)
        account = nonEmpty(bearerTokenSubject(request));
    if (!account || isDeviceOnlyRecognitionEnabled(account, defaults))
        throw DictationPrivacyError::cloudActionUnavailable();
}

void assertCloudRequestAllowed(const QNetworkRequest &request, const TypedSettings &defaults)
{
    assertCloudRequestAllowed(request, QString(), defaults);
}

DictationPrivacyNotifier *DictationPrivacyNotifier::shared()
{
    // The static initialiser runs once even when several threads call first. The object is never
    // deleted, so the pointer stays usable during shutdown.
    static DictationPrivacyNotifier *instance = [] {
        auto *notifier = new DictationPrivacyNotifier;
        // Receivers connect from the main thread; keep the sender there too.
        if (auto *app = QCoreApplication::instance())
            notifier->moveToThread(app->thread());
        return notifier;
    }();
    return instance;
}

} // namespace vesko

#include "moc_deviceonlypolicy.cpp"
