#pragma once
// @brief The application's own configuration values (service addresses, product switches).
//
// A value comes from, in this order: the environment variable named like the key, the key in
// the application's settings file, the default chosen when the application was built (CMake
// cache variables VESKO_API_BASE_URL, VESKO_HOSTED_BACKEND_URL, VESKO_HOSTED_BACKEND_KEY,
// VESKO_INSIGHTS_ENABLED). Values are trimmed of white space and line ends; a missing key, or
// one that does not hold a text, reads as the empty text. Reading never fails.
//
//   const QString base = ApplicationConfiguration::string(ApplicationConfiguration::apiBaseURLKey);
//
// @note Thread-safe: every call reads the sources anew.

#include <QString>
#include <QUrl>

namespace vesko {

class ApplicationConfiguration {
public:
    /// The service's base URL.
    static inline const QString apiBaseURLKey = QStringLiteral("VeskoAPIBaseURL");
    /// Product insights switch ("YES"/"NO", "true"/"false", "1"/"0").
    static inline const QString insightsEnabledKey = QStringLiteral("VeskoInsightsEnabled");
    /// The hosted backend's project address and its public client key.
    static inline const QString hostedBackendURLKey = QStringLiteral("VeskoHostedBackendURL");
    static inline const QString hostedBackendKeyKey = QStringLiteral("VeskoHostedBackendKey");
    /// Where the local models are downloaded from; empty: the hub's own address.
    static inline const QString modelHubURLKey = QStringLiteral("VeskoModelHubURL");
    /// The Whisper model of the asset table ("large-v3-turbo", "small", "tiny"); empty: large-v3-turbo.
    static inline const QString whisperVariantKey = QStringLiteral("VeskoWhisperVariant");
    /// The product site (the documents, the guest preview's consent page).
    static inline const QString siteURLKey = QStringLiteral("VeskoSiteURL");

    static QString string(const QString &key);
    /// The value read as a switch; `fallback` when it is empty or not one of the known words.
    static bool boolean(const QString &key, bool fallback = false);
    /// The default built into the application, trimmed; empty for an unknown key.
    static QString builtInDefault(const QString &key);
    /// A page of the product site: `path` on the configured site when that is an https
    /// address (http on the loopback), else on the built-in one.
    static QUrl sitePage(const QString &path);
};

} // namespace vesko
