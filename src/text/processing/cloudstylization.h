#pragma once
// @brief The one request to the service's stylization endpoint: a text restyled in one of the
// writing styles, or rewritten by a free instruction (style `custom`).
//
// POST <base>/v1/stylization with {"request_id","text","style","provider"[,"custom_prompt"]}.
// The call retries transient failures itself inside an overall deadline of 75 s: at most four
// attempts, three pauses of 2 s, each attempt's time-out the smaller of 70 s and the time
// left. It borrows the service client's session, client-context and device headers but not
// its token refresh.
//
//     CloudStylization stylization(client);   // client: VeskoAPIClient of the process
//     QString text = co_await stylization.stylize(raw, SharedTextStyle::clean, {}, baseURL,
//                                                 accessToken, requestID, {});
//
// @note The bearer token and the dictated text never travel in the clear: the base URL must
// be "https", and plain "http" is accepted only for a loopback host (local test servers).

#include "translationrecords.h"

#include <service/veskoapiclient.h>
#include <shared/textstyle.h>

#include <support/cancellation.h>

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace vesko {
class Clock;
class TypedSettings;

/// A failure of the stylization request; description() is shown to the user.
class StylizationError : public std::exception, public TranslationDiagnosticError {
public:
    enum class Case { invalidResponse, unauthorized, emptyResult, processing, unavailable };

    static StylizationError invalidResponse(int status) { return StylizationError(Case::invalidResponse, status); }
    static StylizationError unauthorized() { return StylizationError(Case::unauthorized); }
    static StylizationError emptyResult() { return StylizationError(Case::emptyResult); }
    static StylizationError processing() { return StylizationError(Case::processing); }
    static StylizationError unavailable() { return StylizationError(Case::unavailable); }

    Case errorCase() const { return m_case; }
    /// The HTTP status of `invalidResponse`, 0 otherwise.
    int status() const { return m_status; }
    /// "Сервис стилизации: HTTP 500", "Войди в Vesko заново.", ...
    QString errorDescription() const;
    /// What a person reads: errorDescription(), except that a refusal by status is told in
    /// words, never as its number.
    QString description() const;
    /// "cloud_http_500", "cloud_unauthorized", ...
    QString diagnosticCode() const override;
    const char *what() const noexcept override { return m_what.c_str(); }
    bool operator==(const StylizationError &o) const { return m_case == o.m_case && m_status == o.m_status; }

private:
    explicit StylizationError(Case c, int status = 0);
    Case m_case;
    int m_status;
    std::string m_what;
};

enum class StylizationProvider { anthropic, openai, novita, siliconflow, groq, shareai };

inline constexpr const char *stylizationProviderKey = "Vesko.stylizationProvider";

/// The provider named under "Vesko.stylizationProvider" (exact wire value), else openai.
StylizationProvider configuredStylizationProvider(const TypedSettings &defaults);

/// The text of one reply to the stylization request, never empty; nothing when the reply asks
/// for the request again (still processing, a gateway failure) and `mayRetry`. Throws
/// StylizationError.
std::optional<QString> readStylizationReply(const ServiceReply &reply, bool mayRetry);

class CloudStylization {
public:
    static constexpr double deadlineSeconds = 75;
    static constexpr double attemptTimeoutSeconds = 70;
    static constexpr double retryPauseSeconds = 2;
    static constexpr int maximumRetries = 3;

    /// `client` gives the session, the settings (provider, device-only policy), the device
    /// identity and the clock.
    explicit CloudStylization(VeskoAPIClient client);

    /// The rewritten text, never empty. Throws StylizationError, DictationPrivacyError,
    /// TransportError (the last attempt's), CancelledError.
    QCoro::Task<QString> stylize(QString text, SharedTextStyle style, std::optional<QString> customPrompt,
                                 QString baseURL, QString accessToken, QString requestID,
                                 std::optional<StylizationProvider> provider, CancellationToken token = {}) const;

    /// The endpoint URL for a base URL, or nothing when it is refused (see the note above).
    static std::optional<QUrl> endpointURL(const QString &baseURL);

private:
    VeskoAPIClient m_client;
};

} // namespace vesko

template<>
struct vesko::coding::EnumNames<vesko::StylizationProvider> {
    static constexpr std::array<std::u16string_view, 6> names = {u"anthropic", u"openai", u"novita",
                                                                 u"siliconflow", u"groq", u"shareai"};
};
