#pragma once
// @brief The service client's error and its Russian texts.
//
// Every failure of a service request that is not the device-only refusal, a decoding error or
// a cancellation reaches callers as a VeskoAPIError. Components switch on kind(),
// statusCode() and backendCode(); users see description().
//
//   try { ... } catch (const VeskoAPIError &e) {
//       if (e.kind() == VeskoAPIError::Kind::api && e.statusCode() == 409) ...
//       showError(e.description());
//   }

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace vesko {

class VeskoAPIError : public std::exception {
public:
    enum class Kind { network, api, invalidBaseURL, invalidResponse, offline };

    static VeskoAPIError network(QString message);
    static VeskoAPIError api(int statusCode, std::optional<QString> backendCode, QString message);
    static VeskoAPIError invalidBaseURL();
    static VeskoAPIError invalidResponse();
    static VeskoAPIError offline();

    Kind kind() const { return m_kind; }
    /// The HTTP status of an `api` error, 0 otherwise.
    int statusCode() const { return m_status; }
    const std::optional<QString> &backendCode() const { return m_code; }
    /// The message payload of `network` and `api`.
    const QString &message() const { return m_message; }
    /// The user-facing text of every case.
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const VeskoAPIError &other) const
    {
        return m_kind == other.m_kind && m_status == other.m_status && m_code == other.m_code && m_message == other.m_message;
    }

private:
    VeskoAPIError(Kind kind, int status, std::optional<QString> code, QString message);
    Kind m_kind;
    int m_status = 0;
    std::optional<QString> m_code;
    QString m_message;
    std::string m_what;
};

/// The text a person sees for a failure thrown by a request: a VeskoAPIError's description or
/// a transport failure's; nothing for anything else (logged), where the caller says its own.
QString userFacingDescription(const std::exception_ptr &error);

/// The user text of an error reply, chosen by the service's code first, then by the status.
/// `serverMessage` counts only when it reads as a Russian sentence.
QString errorMessage(int status, const std::optional<QString> &code, const std::optional<QString> &serverMessage);

/// Whether a message of the service is written for people: more Cyrillic letters than Latin ones.
bool readsAsRussianSentence(const QString &text);

/// The support address named in the "support_rate_limited" text (a setting of the
/// application; set once at start-up).
void setSupportContactAddress(const QString &address);
QString supportContactAddress();

/// A transport failure of one HTTP exchange, before it is mapped to a VeskoAPIError.
struct TransportError : std::exception {
    enum class Code { timedOut, notConnected, connectionLost, cannotFindHost, cannotConnect, other };
    Code code = Code::other;
    QString detail;
    TransportError(Code c, QString d = {}) : code(c), detail(std::move(d)) {}
    const char *what() const noexcept override { return "transport error"; }
};

/// The VeskoAPIError for a transport failure.
VeskoAPIError mapURLError(const TransportError &error);

} // namespace vesko
