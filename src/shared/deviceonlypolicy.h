#pragma once
// @brief Device-only (confidential) recognition: the account rule, the recording rule and the
// request guard that the service client applies before anything leaves the machine.
//
// An account's recognition preference is one string stored under
// "Vesko.localRecognition.v1.<account in lower case>" in the application's settings, with a
// mirror in the App Group suite (appgroupsuite.h) for the keyboard application. A stored value
// means device-only when it is non-empty and neither "cloud" nor "automatic" (exact match).
// Nothing is cached: every call reads the settings afresh, so a change applies to the next
// check. All functions are thread-safe.
//
// The guard, before a request is authorised and sent:
//
//     try {
//         vesko::assertCloudRequestAllowed(request, baseURLText, privacyDefaults);
//     } catch (const vesko::DictationPrivacyError &error) {
//         // nothing is sent; error.description() is the user-facing text
//     }
//
// The guarded path families ("/v1/transcription", "/v1/transcript", "/v1/stylization",
// "/v1/dictionary", "/v1/analytics", "/v1/summaries", "/v1/achievements", "/v1/export",
// "/v1/conversations", "/v1/diagnostics"; plain prefixes, case-sensitive) are matched against
// the endpoint path, i.e. the request path with the base URL's own path taken off, and also
// against the whole request path. "/v1/analytics/events" and "/v1/summaries/conversation..."
// always pass. A path with "." or ".." segments (also percent-encoded) is treated as guarded,
// since the server resolves it to some other endpoint; runs of "/" count as one.
// For a guarded request the account is the signed-in one ("Vesko.sessionAccountID"); with no
// one signed in it is the "sub" of the request's bearer token, and a guarded request that names
// no account at all is refused.

#include "jsonwebtoken.h"

#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace vesko {
class TypedSettings;

/// The refusal of a cloud action for a device-only account.
class DictationPrivacyError : public std::exception {
public:
    enum class Case { cloudActionUnavailable };

    explicit DictationPrivacyError(Case c = Case::cloudActionUnavailable) : m_case(c) {}
    static DictationPrivacyError cloudActionUnavailable() { return DictationPrivacyError(Case::cloudActionUnavailable); }

    Case errorCase() const { return m_case; }
    /// "Для конфиденциальной записи облачная обработка недоступна. Исходный текст остаётся на устройстве."
    QString description() const;
    const char *what() const noexcept override;

    bool operator==(const DictationPrivacyError &other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

inline constexpr const char *sessionAccountIDKey = "Vesko.sessionAccountID";
inline constexpr const char *recognitionPreferencePrefix = "Vesko.localRecognition.v1.";

/// "Vesko.localRecognition.v1." + the account in lower case.
QString recognitionPreferenceKey(QStringView account);

/// Whether a stored preference value means device-only: non-empty, not "cloud", not "automatic".
bool isDeviceOnlyValue(QStringView value);

/// Whether `account` (the signed-in account of `defaults` when none is given) has chosen
/// device-only recognition. The App Group suite is consulted only when `defaults` has no
/// string under the key.
bool isDeviceOnlyRecognitionEnabled(const std::optional<QString> &account, const TypedSettings &defaults);

/// The rule for one recording from the engine and policy it carries: false when the policy is
/// "automatic", or the engine is absent, empty, "cloud" or "automatic"; true otherwise.
bool isDeviceOnlyRecognition(const std::optional<QString> &engine, const std::optional<QString> &policy);

/// The same rule under the names other components use for it.
inline bool isDeviceOnlyRecognitionPreference(const std::optional<QString> &engine, const std::optional<QString> &policy)
{
    return isDeviceOnlyRecognition(engine, policy);
}
inline bool isDeviceOnlyRecognitionChoice(const std::optional<QString> &engine, const std::optional<QString> &policy)
{
    return isDeviceOnlyRecognition(engine, policy);
}

/// Stores `value` under the preference key of `account` in the App Group suite; does nothing
/// when the suite cannot be opened.
void mirrorRecognitionPreference(const QString &value, const QString &account);
inline void deviceOnlyPreferenceKey(const QString &value, const QString &account)
{
    mirrorRecognitionPreference(value, account);
}

/// The subject of the request's "Authorization: Bearer <token>", or nothing.
std::optional<QString> bearerTokenSubject(const QNetworkRequest &request);

/// Whether `path` (an endpoint path, percent-decoded) belongs to a guarded family.
bool isGuardedEndpointPath(const QString &path);

/// The guard. `baseURL` is the service base URL text the request was built from (may be
/// empty). Throws DictationPrivacyError::cloudActionUnavailable when the request is refused;
/// reads `defaults` only for guarded paths.
void assertCloudRequestAllowed(const QNetworkRequest &request, const QString &baseURL, const TypedSettings &defaults);
void assertCloudRequestAllowed(const QNetworkRequest &request, const TypedSettings &defaults);

/// @brief In-process notifications of the policy: "Vesko.dictationPrivacyChanged".
class DictationPrivacyNotifier : public QObject {
    Q_OBJECT
public:
    static DictationPrivacyNotifier *shared();
    /// Posted by the preference setter when an account's stored value changed.
    void post() { Q_EMIT dictationPrivacyChanged(); }

Q_SIGNALS:
    void dictationPrivacyChanged();
};

} // namespace vesko
