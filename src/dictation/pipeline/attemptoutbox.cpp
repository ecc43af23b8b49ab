/*
 * Takes dictation events through a per-account ledger on disk and on to the service. record()
 * stores an event and arms a timer; the timer, flush(), setOnline(true) and updateSession() end in
 * send(), which posts the events at the front of the pending list, and handleResponse() removes
 * what was acknowledged and arms the next send. One upload at most is in flight, marked by
 * m_flight, and one timer at most is armed, held in m_retry. m_seen holds seen ids of the current
 * owner, so that repeats are dropped without opening the file.
 */
#include "attemptoutbox.h"

#include "clock.h"
#include "diagnosticlogger.h"
#include "filestoreerror.h"
#include "identifiers.h"
#include "iso8601.h"
#include "jsoncoding.h"
#include "ledgerfile.h"
#include "paths.h"
#include "typedsettings.h"

#include <shared/deviceonlypolicy.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>

namespace vesko {

namespace {

using Json = json::Json;

// These tables are indexed by the enum's integer value, so their order must follow the
// declarations in the header. The phase names also go into clientIdentifier(), so renaming one
// changes the ids made from it.
const char *const phaseNames[] = {"started", "succeeded", "failed", "cancelled"};
const char *const sourceNames[] = {"ios", "macos"};
const char *const codeNames[] = {"unknown", "network", "no_signal", "no_frames", "no_speech", "input_unavailable", "local_model", "storage"};

// The position of the matching name becomes the enum value: "failed" sits at index 2 and gives
// Phase::failed. An unknown name throws, which fails the decoding of the whole ledger instead of
// skipping one event.
template<typename E, std::size_t N>
E enumFrom(const Json &value, const char *const (&names)[N], const char *key)
{
    if (!value.is_string())
        throw json::DecodeError(key, "expected a string");
    const std::string text = value.get<std::string>();
    for (std::size_t i = 0; i < N; ++i)
        if (text == names[i])
            return E(i);
    throw json::DecodeError(key, "unknown value");
}

// Used for both the ledger and the upload, so a change here alters both formats. Absent optionals
// are left out, not written as null.
Json encodeEvent(const DictationAttemptAnalytics::Event &e)
{
    Json j = Json::object();
    if (e.appVersion)
        j["app_version"] = e.appVersion->toStdString();
    j["attempt_id"] = e.attemptId.toStdString();
    j["client_id"] = e.clientId.toStdString();
    if (e.code)
        j["code"] = codeNames[int(*e.code)];
    j["kind"] = phaseNames[int(e.kind)];
    j["occurred_at"] = e.occurredAt.toStdString();
    j["source"] = sourceNames[int(e.source)];
    return j;
}

DictationAttemptAnalytics::Event decodeEvent(const Json &j)
{
    using A = DictationAttemptAnalytics;
    A::Event e;
    e.clientId = json::required<QString>(j, "client_id");
    e.attemptId = json::required<QString>(j, "attempt_id");
    if (!j.contains("kind") || !j.contains("source"))
        throw json::DecodeError("kind", "missing");
    e.kind = enumFrom<A::Phase>(j.at("kind"), phaseNames, "kind");
    e.occurredAt = json::required<QString>(j, "occurred_at");
    e.source = enumFrom<A::Source>(j.at("source"), sourceNames, "source");
    // A null code counts as absent, but a code with an unknown name still throws.
    if (j.contains("code") && !j.at("code").is_null())
        e.code = enumFrom<A::Code>(j.at("code"), codeNames, "code");
    e.appVersion = json::optional<QString>(j, "app_version");
    return e;
}

} // namespace

// m_clock is initialised from m_options, not from the moved-from parameter, which works because
// m_options is declared first in the class. It is a reference, so an injected clock must outlive
// this object: the destructor may still cancel a timer on it.
DictationAttemptAnalytics::DictationAttemptAnalytics(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : Clock::system())
{
    if (m_options.root.isEmpty())
        m_options.root = QDir(paths::veskoData()).filePath(QStringLiteral("AttemptOutbox"));
    // The default for requests that set no timeout; send() gives its own of 15 s.
    m_network.setTransferTimeout(30'000);
}

DictationAttemptAnalytics::~DictationAttemptAnalytics() { cancelRetry(); }

void DictationAttemptAnalytics::warn(const QString &message)
{
    if (m_options.log)
        m_options.log(message);
    else
        DiagnosticLogger::shared().log(DiagnosticLogger::Level::Warn, QStringLiteral("Attempts"), message);
}

QString DictationAttemptAnalytics::stableIdentifier(const QString &text)
{
    return lowerUuid(nameBasedUuidSha256(text.toUtf8()));
}

// Derived from the inputs alone, so the same account and attempt give the same id after a restart;
// the account is lower-cased so that its spelling does not matter.
QString DictationAttemptAnalytics::attemptIdentifier(const QString &account, const QUuid &attempt)
{
    return stableIdentifier(QStringLiteral("vesko-attempt-v1:") + account.toLower() + u':' + lowerUuid(attempt));
}

// One id per attempt and phase: a second "failed" for the same attempt gets the id of the first,
// and appendEvent() drops it as already seen.
QString DictationAttemptAnalytics::clientIdentifier(const QString &attemptId, Phase kind)
{
    return stableIdentifier(attemptId + u':' + QString::fromLatin1(phaseNames[int(kind)]));
}

QByteArray DictationAttemptAnalytics::encodeLedger(const Ledger &ledger)
{
    Json pending = Json::array();
    for (const Event &e : ledger.pending)
        pending.push_back(encodeEvent(e));
    Json seen = Json::object();
    for (const auto &[id, at] : ledger.seen)
        seen[id.toStdString()] = json::toReferenceSeconds(at);
    Json root = Json::object();
    root["pending"] = pending;
    root["seen"] = seen;
    json::WriteOptions options;
    options.sortedKeys = true;
    return QByteArray::fromStdString(json::writeJson(root, options));
}

// All or nothing: a missing key, a wrong type or one bad event throws, and no partly filled ledger
// is returned.
DictationAttemptAnalytics::Ledger DictationAttemptAnalytics::decodeLedger(const QByteArray &bytes)
{
    const Json root = json::parse(bytes);
    if (!root.is_object() || !root.contains("pending") || !root.contains("seen") || !root.at("pending").is_array()
        || !root.at("seen").is_object())
        throw json::DecodeError("$", "not a ledger");
    Ledger ledger;
    for (const Json &e : root.at("pending"))
        ledger.pending.push_back(decodeEvent(e));
    for (auto it = root.at("seen").begin(); it != root.at("seen").end(); ++it) {
        ledger.seen[QString::fromStdString(it.key())] = json::decodeReferenceSeconds(it.value(), "seen");
    }
    return ledger;
}

QByteArray DictationAttemptAnalytics::encodeBatch(const std::vector<Event> &events)
{
    Json list = Json::array();
    for (const Event &e : events)
        list.push_back(encodeEvent(e));
    Json root = Json::object();
    root["events"] = list;
    json::WriteOptions options;
    options.sortedKeys = true;
    return QByteArray::fromStdString(json::writeJson(root, options));
}

// Malformed JSON and a body without the list both give nullopt, which handleResponse() treats as a
// failed upload.
std::optional<std::vector<QString>> DictationAttemptAnalytics::decodeAck(const QByteArray &body)
{
    try {
        const Json root = json::parse(body);
        return json::required<std::vector<QString>>(root, "acknowledged");
    } catch (...) {
        return std::nullopt;
    }
}

QString DictationAttemptAnalytics::ledgerFolder(const QString &owner) const
{
    return QDir(m_options.root).filePath(requireUuid(owner, "owner"));
}

void DictationAttemptAnalytics::withLedger(const QString &owner, const std::function<void(Ledger &)> &change)
{
    LedgerFile::Place place{ledgerFolder(owner), QStringLiteral("events.lock"), QStringLiteral("events.json"), false, {}};
    place.excludeFromBackup = true;
    // m_movedAside is never cleared, so a folder is reported once in this object's lifetime, even
    // if its ledger is damaged again later.
    place.movedAside = [this](const QString &folder) {
        if (!m_movedAside.contains(folder)) {
            m_movedAside.insert(folder);
            warn(QStringLiteral("local_outbox_ledger_moved_aside"));
        }
    };
    LedgerFile::edit<Ledger>(std::move(place), decodeLedger, encodeLedger, change);
}

std::vector<DictationAttemptAnalytics::Event> DictationAttemptAnalytics::readBatch(const QString &owner)
{
    std::vector<Event> out;
    withLedger(owner, [&out](Ledger &l) {
        // The minimum keeps the end iterator inside the vector: 3 pending events give 3, while 120
        // give the first 50 and leave 70 for later sends.
        out.assign(l.pending.begin(), l.pending.begin() + qsizetype(std::min<std::size_t>(50, l.pending.size())));
    });
    return out;
}

std::vector<QString> DictationAttemptAnalytics::readSeenIDs(const QString &owner)
{
    std::vector<QString> out;
    withLedger(owner, [&out](Ledger &l) {
        for (const auto &[id, at] : l.seen)
            out.push_back(id);
    });
    return out;
}

// Empties the seen ids as well as the pending events, so an id recorded before could be queued
// again afterwards.
void DictationAttemptAnalytics::clearLedger(const QString &owner)
{
    withLedger(owner, [](Ledger &l) { l = Ledger{}; });
}

// Leaves the ids in seen, which is what stops a delivered event from being queued again when it is
// recorded once more.
void DictationAttemptAnalytics::removeAcknowledged(const QString &owner, const QSet<QString> &ids)
{
    withLedger(owner, [&ids](Ledger &l) {
        std::erase_if(l.pending, [&ids](const Event &e) { return ids.contains(e.clientId); });
    });
}

void DictationAttemptAnalytics::appendEvent(Ledger &ledger, const Event &event, const QDateTime &at)
{
    if (ledger.seen.count(event.clientId))
        return;
    ledger.pending.push_back(event);
    ledger.seen[event.clientId] = at;
    // 2'592'000 s are 30 days, counted back from this event's own time and not from now. With an
    // event on day 40, ids seen on day 10 or before go and those of day 11 stay. An id that is
    // still pending is kept whatever its age, or the same event could be queued twice.
    const QDateTime cutoff = at.addSecs(-2'592'000);
    QSet<QString> pendingIDs;
    for (const Event &e : ledger.pending)
        pendingIDs.insert(e.clientId);
    std::erase_if(ledger.seen, [&](const auto &entry) { return !(entry.second > cutoff) && !pendingIDs.contains(entry.first); });
}

void DictationAttemptAnalytics::record(const QString &owner, const QString &clientId, const QString &attemptId, Phase kind,
                                       const QDateTime &at, Source source, std::optional<Code> code)
{
    const auto ownerID = canonicalUuid(owner);
    if (!ownerID) {
        warn(QStringLiteral("local_outbox_write_failed"));
        return;
    }
    // A shortcut for the current owner only. For another account the check is left to
    // appendEvent(), which looks in that account's ledger.
    if (ownerID == m_owner && m_seen.contains(clientId))
        return;
    Event event;
    event.clientId = clientId;
    event.attemptId = attemptId;
    event.kind = kind;
    event.occurredAt = iso8601::formatFractional(at);
    event.source = source;
    // A code is stored for failures only: one passed with another phase is dropped, and a failure
    // without one gets unknown.
    if (kind == Phase::failed)
        event.code = code.value_or(Code::unknown);
    event.appVersion = m_options.appVersion;
    try {
        withLedger(*ownerID, [&](Ledger &l) { appendEvent(l, event, at); });
    } catch (...) {
        warn(QStringLiteral("local_outbox_write_failed"));
        return;
    }
    // Done after the ledger write, so that an event whose write failed can be recorded again.
    if (ownerID == m_owner)
        m_seen.insert(clientId);
    scheduleSend(2);
}

void DictationAttemptAnalytics::cancelRetry()
{
    if (m_retry)
        m_clock.cancel(m_retry);
    m_retry = 0;
}

// The timer armed first wins: while a 120 s backoff is running, the 2 s asked for by record() is
// ignored. Whoever wants to send sooner must call cancelRetry() first, as flush() does.
void DictationAttemptAnalytics::scheduleSend(double seconds)
{
    if (m_retry)
        return;
    QPointer<DictationAttemptAnalytics> self(this);
    m_retry = m_clock.schedule(vesko::seconds(seconds), this, [self] {
        if (!self)
            return;
        // Cleared before send(), which may arm a timer itself; scheduleSend() would return at once
        // if the old id were still set.
        self->m_retry = 0;
        self->send();
    });
}

void DictationAttemptAnalytics::flush()
{
    cancelRetry();
    send();
}

// Coming online cuts a waiting backoff short but does not reset its length. Going offline leaves
// the timer armed; when it fires, send() returns without posting.
void DictationAttemptAnalytics::setOnline(bool online)
{
    m_online = online;
    if (online) {
        cancelRetry();
        send();
    }
}

void DictationAttemptAnalytics::updateSession(const QString &baseURL, const QString &token, const std::optional<QString> &account)
{
    const std::optional<QString> owner = account ? canonicalUuid(*account) : std::nullopt;
    if (owner != m_owner) {
        // With m_flight cleared, the reply to the previous account's upload no longer matches and
        // is ignored; its events stay in that account's ledger. A new token for the same owner
        // leaves both the upload and the timer alone.
        m_flight = QUuid();
        cancelRetry();
        m_seen.clear();
    }
    m_owner = owner;
    m_token = token;
    m_base = baseURL;
    if (m_owner) {
        // A failed read may be ignored because m_seen only saves work: appendEvent() checks the
        // ledger again.
        try {
            for (const QString &id : readSeenIDs(*m_owner))
                m_seen.insert(id);
        } catch (...) {
        }
    }
    send();
}

void DictationAttemptAnalytics::discardAccount(const QString &account)
{
    const auto id = canonicalUuid(account);
    if (!id)
        return;
    // The state in memory goes first, so a reply still under way finds no matching flight. For an
    // account that is not the current one only the ledger is emptied.
    if (id == m_owner) {
        m_owner.reset();
        m_token.clear();
        m_base.clear();
        m_flight = QUuid();
        m_seen.clear();
        cancelRetry();
    }
    try {
        clearLedger(*id);
    } catch (...) {
        warn(QStringLiteral("local_outbox_clear_failed"));
    }
}

void DictationAttemptAnalytics::send()
{
    if (!m_flight.isNull())
        return;
    // No timer is armed on these early returns: the events stay pending until something calls
    // send() again.
    if (!m_online || !m_owner || m_token.isEmpty() || m_base.isEmpty())
        return;
    if (m_options.privacyDefaults && isDeviceOnlyRecognitionEnabled(*m_owner, *m_options.privacyDefaults))
        return;
    std::vector<Event> batch;
    try {
        batch = readBatch(*m_owner);
    } catch (...) {
        warn(QStringLiteral("local_outbox_read_failed"));
        scheduleSend(60);
        return;
    }
    // Ends the chain of sends that follows a success. If everything is acknowledged, 120 events go
    // as 50, 50 and 20, and the fourth read finds nothing and stops.
    if (batch.empty()) {
        m_retryBackoff.reset();
        return;
    }
    const QUrl url(m_base + (m_base.endsWith(u'/') ? QString() : QStringLiteral("/")) + QStringLiteral("v1/analytics/attempts"));
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    QNetworkRequest request(url);
    request.setTransferTimeout(15'000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    if (m_options.decorate)
        m_options.decorate(request);
    const QUuid flight = QUuid::createUuid();
    m_flight = flight;
    const QString owner = *m_owner;
    QNetworkReply *reply = m_network.post(request, encodeBatch(batch));
    QPointer<DictationAttemptAnalytics> self(this);
    // Owner and batch are captured by value because m_owner may have changed by the time the reply
    // finishes.
    connect(reply, &QNetworkReply::finished, this, [self, reply, flight, owner, batch] {
        reply->deleteLater();
        if (!self)
            return;
        // Without a status attribute no HTTP answer arrived, which is passed on as a transport
        // error with status 0.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        self->handleResponse(flight, owner, batch, status.isValid() ? status.toInt() : 0, reply->readAll(),
                             !status.isValid());
    });
}

void DictationAttemptAnalytics::handleResponse(const QUuid &flight, const QString &owner, const std::vector<Event> &batch, int status,
                                               const QByteArray &body, bool transportError)
{
    if (m_flight != flight)
        return; // the account changed or was discarded meanwhile
    m_flight = QUuid();
    bool accepted = !transportError && status >= 200 && status <= 299 && !body.isEmpty();
    std::optional<std::vector<QString>> ack = accepted ? decodeAck(body) : std::nullopt;
    QSet<QString> ids;
    if (ack && !ack->empty()) {
        QSet<QString> sent;
        for (const Event &e : batch)
            sent.insert(e.clientId);
        // The list may be partial but must name only sent ids, each once. For a batch a, b, c the
        // answer a, b is accepted and c goes out with the next batch; a, a or a, x rejects the
        // whole answer, so nothing is removed and the backoff grows.
        for (const QString &id : *ack) {
            if (ids.contains(id) || !sent.contains(id)) {
                accepted = false;
                break;
            }
            ids.insert(id);
        }
    } else {
        accepted = false;
    }
    if (!accepted) {
        scheduleSend(m_retryBackoff.failed());
        return;
    }
    try {
        // If this fails, the events are still pending and go out again after 60 s under the same
        // client ids.
        removeAcknowledged(owner, ids);
    } catch (...) {
        scheduleSend(60);
        return;
    }
    m_retryBackoff.reset();
    scheduleSend(1);
}

} // namespace vesko

#include "moc_attemptoutbox.cpp"
