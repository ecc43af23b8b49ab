#pragma once
// @brief The on-device translation layer and its refusals.
//
// Linux has no system translation service, so the layer of this platform reports every pair
// "unavailable" and every translation as "apple_background_api_unavailable"; the routing then
// goes to the cloud. The codes keep the names the diagnostics and the service know; the
// messages name no other platform. Source languages of "auto" are recognised with libcld2.
//
// Availability texts: "installed", "missing", "unsupported", "unavailable".

#include "translationrecords.h"

#include <support/cancellation.h>

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vesko {

namespace LocalTranslationCodes {
inline constexpr const char *backgroundAPIUnavailable = "apple_background_api_unavailable";
inline constexpr const char *sourceUndetermined = "apple_source_undetermined";
inline constexpr const char *languagesNotInstalled = "apple_languages_not_installed";
inline constexpr const char *languagesUnavailable = "apple_languages_unavailable";
inline constexpr const char *thermalPressure = "apple_thermal_pressure";
inline constexpr const char *preparationTimeout = "apple_preparation_timeout";
inline constexpr const char *translationTimeout = "apple_translation_timeout";
inline constexpr const char *emptyResult = "apple_empty_result";
inline constexpr const char *translationFailed = "apple_translation_failed";
} // namespace LocalTranslationCodes

/// The reason for one of the codes above, with its Russian message.
TranslationReason localTranslationReason(const char *code);

/// The on-device translation as the routing and the preparation see it.
class OnDeviceTranslation {
public:
    virtual ~OnDeviceTranslation() = default;
    /// Throws LocalTranslationUnavailable, the backend's own errors or CancelledError.
    virtual QCoro::Task<RoutedTranslation> translate(QString text, QString source, QString target,
                                                     bool longPreparation, CancellationToken token) = 0;
    /// One of the four availability texts; never throws.
    virtual QCoro::Task<QString> availability(QString source, QString target) = 0;
};

/// The requested source unless it is "auto"; for "auto" the dominant language of the text
/// when its probability is at least 0.6, else nothing.
std::optional<QString> resolvedTranslationSource(const QString &text, const QString &source);

/// The layer of this platform: never available.
class UnavailableOnDeviceTranslation final : public OnDeviceTranslation {
public:
    QCoro::Task<RoutedTranslation> translate(QString text, QString source, QString target, bool longPreparation,
                                             CancellationToken token) override;
    QCoro::Task<QString> availability(QString source, QString target) override;
    static UnavailableOnDeviceTranslation &shared();
};

} // namespace vesko
