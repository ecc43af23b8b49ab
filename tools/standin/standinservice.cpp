/*
 * Runs two loopback HTTP servers around one account, whose id ties sign-in on the first to the
 * account requests on the second. open() has to come first: it restores the id and the backend's
 * state from one JSON file, or creates both. A sign-in request passes through answerBackend(),
 * which may adopt its password, lets the backend answer and saves the state. answerService() then
 * asks that same backend whose token a request carries before it answers.
 */
#include "standinservice.h"

#include "deviceonlypolicy.h"
#include "applicationconfiguration.h"
#include "paths.h"
#include "typedsettings.h"

#include <QFile>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace vesko::standin {

using test::FakeResponse;
using test::RecordedRequest;

namespace {
const QString kAccountFile = QStringLiteral("/account.json");
// open() accepts only a file with this number, so raising it makes existing files be set aside and
// a new account begin.
constexpr int kFormat = 1;
// Nothing the application sends it is large: no recordings come while the account is device-only.
constexpr qint64 kBodyLimit = 8 * 1024 * 1024;

FakeResponse unavailable()
{
    return FakeResponse::json(503, R"({"error":{"code":"service_unavailable",)"
                                   R"("message":"The local stand-in has no Vesko service behind it."}})");
}
} // namespace

QString StandinService::defaultFolder() { return paths::applicationSupport() + QStringLiteral("/vesko-standin"); }

// One value is enough: a person who has set only the key still counts as having a service.
bool StandinService::serviceConfigured()
{
    for (const QString &key : {ApplicationConfiguration::apiBaseURLKey, ApplicationConfiguration::hostedBackendURLKey,
                               ApplicationConfiguration::hostedBackendKeyKey})
        if (!ApplicationConfiguration::string(key).isEmpty())
            return true;
    return false;
}

StandinService::StandinService(QString folder, quint16 servicePort, quint16 backendPort, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_backend(backendPort)
    , m_service(servicePort)
{
    m_account.firstName = QStringLiteral("Локальный");
    m_account.lastName = QStringLiteral("аккаунт");
    m_account.email = email;
    m_backend.followWallClock();
    m_backend.setTokenLifetime(3600);
    // Both servers may run for days, so neither keeps its requests in memory, and a body over 8
    // MiB (8,388,608 bytes) refuses its connection.
    for (test::FakeHttpServer *server : {&m_backend.http(), &m_service}) {
        server->setKeepsRequests(false);
        server->setBodyLimit(kBodyLimit);
    }
    // Sign-in requests take the detour through answerBackend() so that work can be done before and
    // after the backend's own answer.
    m_backend.http().setHandler([this](const RecordedRequest &r) { return answerBackend(r); });
    m_service.setHandler([this](const RecordedRequest &r) { return answerService(r); });
}

bool StandinService::open(QString *error)
{
    if (!paths::ensurePrivateDir(m_folder, error))
        return false;
    const QString path = m_folder + kAccountFile;
    if (const auto bytes = paths::readFileNoFollow(path, 16 * 1024 * 1024)) {
        // With exceptions off, broken JSON gives a discarded value, which is no object; text()
        // then returns an empty string and the checks below fail without throwing.
        const auto state = nlohmann::json::parse(bytes->toStdString(), nullptr, false);
        const auto text = [&](const char *key) {
            const auto it = state.is_object() ? state.find(key) : state.end();
            return it != state.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        };
        const QString id = text("account");
        // The order matters: value() throws on a non-object, and restoreState() comes last so that
        // the backend is changed only for a file that passed the other checks. A missing format
        // reads as null, which is not 1.
        if (state.is_object() && state.value("format", nlohmann::json()) == kFormat && !QUuid::fromString(id).isNull()
            && state.contains("backend") && m_backend.restoreState(state["backend"])) {
            m_account.id = id;
            return true;
        }
        // Kept for the person to look at; the stand-in starts again with a new account.
        QFile::remove(path + QStringLiteral(".unreadable"));
        // QFile::rename() does not overwrite, so the earlier copy is removed first and just the
        // latest unreadable file is kept.
        QFile::rename(path, path + QStringLiteral(".unreadable"));
    }
    m_account.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The user starts without a password; the first sign-in supplies it in answerBackend().
    m_backend.addUser(email, QString(), m_account.id);
    // Saving at once shows whether the folder can hold the account, so the failure surfaces here
    // and not after the person has signed in.
    save();
    if (!m_saveError.isEmpty()) {
        if (error)
            *error = m_saveError;
        return false;
    }
    return true;
}

// Writes the whole state each time. The outcome goes to m_saveError, as a request being answered
// has no way to report it; a later success clears it.
void StandinService::save()
{
    const nlohmann::json state{{"format", kFormat}, {"account", m_account.id.toStdString()}, {"backend", m_backend.savedState()}};
    QString error;
    m_saveError = paths::writeFileAtomically(m_folder + kAccountFile, QByteArray::fromStdString(state.dump(2)), &error) ? QString() : error;
}

std::vector<std::pair<QString, QString>> StandinService::settings() const
{
    // The addresses come from the servers themselves, so they hold the real ports even when 47810
    // or 47811 was taken.
    return {{ApplicationConfiguration::apiBaseURLKey, m_service.baseUrl().toString()},
            {ApplicationConfiguration::hostedBackendURLKey, m_backend.projectUrl().toString()},
            {ApplicationConfiguration::hostedBackendKeyKey, m_backend.anonKey()}};
}

bool StandinService::chooseDeviceOnly(TypedSettings &applicationSettings) const
{
    // The key depends on the account's id, so a new account gets its own default while a mode
    // already chosen for this one is left alone.
    const QString key = recognitionPreferenceKey(m_account.id);
    if (applicationSettings.contains(key))
        return false;
    const QString onDevice = QStringLiteral("onDevice");
    applicationSettings.setValue(key, onDevice);
    mirrorRecognitionPreference(onDevice, m_account.id.toLower());
    return true;
}

FakeResponse StandinService::answerBackend(const RecordedRequest &r)
{
    const auto field = [&](const char *key) {
        const auto body = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
        return body.is_object() && body.contains(key) && body[key].is_string() ? QString::fromStdString(body[key].get<std::string>())
                                                                                : QString();
    };
    if (r.path == u"/auth/v1/signup" && r.method == "POST")
        return FakeResponse::json(422, R"({"error_code":"signup_disabled","msg":"Signups not allowed for this instance"})");
    // The first sign-in chooses the account's password.
    if (r.path == u"/auth/v1/token" && r.method == "POST" && r.query.queryItemValue(QStringLiteral("grant_type")) == u"password"
        && !hasPassword() && field("email") == email && !field("password").isEmpty() && r.header("apikey") == m_backend.anonKey().toUtf8())
        m_backend.setPassword(m_account.id, field("password"));
    // Runs after the password is set, so the first sign-in is checked against the password it has
    // just chosen. Later ones skip that step because hasPassword() is true.
    const FakeResponse answer = m_backend.answer(r);
    // Requests other than GET may change sessions or tables, so the state is saved even if the
    // answer is a refusal.
    if (r.method != "GET")
        save();
    return answer;
}

FakeResponse StandinService::answerService(const RecordedRequest &r)
{
    // Answered ahead of the session check, so it works before anyone has signed in.
    if (r.path == u"/v1/config" && r.method == "GET")
        return FakeResponse::json(200, "{}");
    // The account's requests carry its session, as the service asks.
    if (m_backend.userIdForToken(r.header("Authorization")) != m_account.id)
        return FakeResponse::json(401, R"({"error":{"code":"unauthorized","message":"Sign in first."}})");
    if (auto answer = test::accountAnswer(r, m_account))
        return *answer;
    if (r.path == u"/v1/referrals/me" && r.method == "GET")
        return test::noInvitations();
    // Reached only with a valid session: a signed-out client gets 401 for the same path, a
    // signed-in one 503.
    return unavailable();
}

} // namespace vesko::standin

#include "moc_standinservice.cpp"
