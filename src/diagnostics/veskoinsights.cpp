/*
 * Queues insight records in a ledger per account and sends them one by one with PUT. Public calls
 * check and shape their arguments on the caller's thread, then post the work to one worker thread,
 * which alone touches the session, the request in flight and the retry timer. There a record goes
 * through submit() to store(), which writes it to disk before deliver() reads the first pending
 * entry back and sends it. The reply ends in finishDelivery(), which removes the entry or keeps it
 * and sets the timer for the next deliver(). Without a valid account nothing is stored, and
 * without a token or an accepted base URL entries wait on disk.
 */
#include "veskoinsights.h"

#include <service/deviceidentity.h>
#include <support/applicationconfiguration.h>
#include <support/clock.h>
#include <support/diagnosticlogger.h>
#include <support/filestoreerror.h>
#include <support/graphemes.h>
#include <support/identifiers.h>
#include <support/jsoncoding.h>
#include <support/ledgerfile.h>
#include <support/networkaccess.h>
#include <support/paths.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSemaphore>

namespace vesko {

namespace {

using Json = nlohmann::json;

const QString kLockName = QStringLiteral("queue.lock");
const QString kLedgerName = QStringLiteral("queue.json");

bool isSourceKind(const QString &kind)
{
    static const QStringList kinds = {QStringLiteral("website"), QStringLiteral("search"), QStringLiteral("referral"),
                                      QStringLiteral("own_telegram"), QStringLiteral("telegram")};
    return kinds.contains(kind);
}

// Gates only the optional reason: recordFeedback() leaves an unknown one out and still records the
// rating.
bool isReason(const QString &reason)
{
    return reason == u"inaccurate" || reason == u"general" || reason == u"missing";
}

// The parser yields an unsigned number for non-negative integers and a signed one for negatives,
// so both are handled. Values above INT64_MAX are clamped to it instead of wrapping to a negative
// revision: 18446744073709551615 reads as 9223372036854775807. A float such as 1.0 is refused.
std::int64_t integerOf(const Json &value, const char *key)
{
    if (!value.is_number_integer())
        throw json::DecodeError(key, "expected an integer");
    return value.is_number_unsigned() ? std::int64_t(std::min<std::uint64_t>(value.get<std::uint64_t>(), INT64_MAX))
                                      : value.get<std::int64_t>();
}

QString stringOf(const Json &object, const char *key)
{
    if (!object.contains(key) || !object.at(key).is_string())
        throw json::DecodeError(key, "expected a string");
    return QString::fromStdString(object.at(key).get<std::string>());
}

// Holds no ownership, and destroying the outbox does not reset it. Atomic because shared() may be
// read from one thread while another sets it.
std::atomic<VeskoInsights *> g_shared{nullptr};

} // namespace

VeskoInsights *VeskoInsights::shared() { return g_shared.load(); }
void VeskoInsights::setShared(VeskoInsights *outbox) { g_shared = outbox; }

// m_clock reads m_options rather than the moved-from `options`; this relies on m_options being
// declared before m_clock.
VeskoInsights::VeskoInsights(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : Clock::system())
{
    if (m_options.root.isEmpty())
        m_options.root = QDir(paths::appGroupContainer()).filePath(QStringLiteral("VeskoProductInsights"));
    m_thread.setObjectName(QStringLiteral("com.orvantelisoft.vesko.product-insights"));
    // Has no parent because Qt refuses to move an object with a parent to another thread. Work
    // invoked on it runs on m_thread.
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

VeskoInsights::~VeskoInsights()
{
    // The timer and the network manager belong to the worker thread, so they are torn down there
    // while its event loop still runs. The call queues behind work already posted and blocks until
    // it is done, so the outbox must not be destroyed on its own thread: that would deadlock.
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            cancelRetry();
            m_flight = QUuid();
            delete m_network;
            m_network = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // Deleted only after wait(): with the thread finished, no event can still be running on the
    // worker.
    delete m_worker;
}

bool VeskoInsights::isEnabled() const
{
    if (m_options.enabled)
        return *m_options.enabled;
    return ApplicationConfiguration::boolean(ApplicationConfiguration::insightsEnabledKey, true);
}

// Queued calls run in posting order on one thread, which is why the session and delivery state
// needs no mutex.
void VeskoInsights::post(std::function<void()> work) { QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection); }

// The semaphore is released by a call queued behind the earlier ones. It waits neither for a reply
// nor for a retry timer, and on the outbox's own thread it would block for good.
void VeskoInsights::drain()
{
    QSemaphore done;
    post([&done] { done.release(); });
    done.acquire();
}

// Asks on the worker thread, as m_flight is not atomic; the answer can be outdated once it
// returns. Not callable from the worker thread itself, where the blocking call deadlocks.
bool VeskoInsights::hasDeliveryInFlight()
{
    bool result = false;
    QMetaObject::invokeMethod(m_worker, [&] { result = !m_flight.isNull(); }, Qt::BlockingQueuedConnection);
    return result;
}

bool VeskoInsights::hasScheduledDelivery()
{
    bool result = false;
    QMetaObject::invokeMethod(m_worker, [&] { result = m_retry != 0; }, Qt::BlockingQueuedConnection);
    return result;
}

void VeskoInsights::warn(const QString &message)
{
    if (m_options.log)
        m_options.log(message);
    else
        DiagnosticLogger::shared().log(DiagnosticLogger::Level::Warn, QStringLiteral("Insights"), message);
}

// Failure gives an empty object instead of an exception, so a record is still stored when the
// context can't be built.
Json VeskoInsights::clientContext() const
{
    if (m_options.clientContext)
        return m_options.clientContext();
    try {
        const Json context = Json::parse(VeskoClientContext::current().toJson());
        return context.is_object() ? context : Json::object();
    } catch (...) {
        return Json::object();
    }
}

// --- coding ---------------------------------------------------------------------------------------

VeskoInsights::Ledger VeskoInsights::decodeLedger(const QByteArray &bytes)
{
    Json root;
    try {
        root = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception &) {
        throw json::DecodeError("$", "not JSON");
    }
    if (!root.is_object() || !root.contains("pending") || !root.at("pending").is_array() || !root.contains("revision"))
        throw json::DecodeError("$", "not a ledger");
    Ledger ledger;
    ledger.revision = integerOf(root.at("revision"), "revision");
    // One bad entry rejects the whole ledger; entries before it are not returned on their own.
    for (const Json &e : root.at("pending")) {
        if (!e.is_object() || !e.contains("revision"))
            throw json::DecodeError("pending", "not an entry");
        Entry entry;
        entry.key = stringOf(e, "key");
        entry.kind = stringOf(e, "kind");
        entry.revision = integerOf(e.at("revision"), "revision");
        // Strict decoding: the default mode skips invalid characters and would yield a changed
        // body without an error.
        const auto decoded = QByteArray::fromBase64Encoding(stringOf(e, "body").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw json::DecodeError("body", "not Base64");
        entry.body = *decoded;
        ledger.pending.push_back(std::move(entry));
    }
    return ledger;
}

// Bodies are kept as Base64 of their serialized bytes, so a resend after a restart carries exactly
// the bytes first stored.
QByteArray VeskoInsights::encodeLedger(const Ledger &ledger)
{
    Json pending = Json::array();
    for (const Entry &e : ledger.pending)
        pending.push_back({{"key", e.key.toStdString()},
                           {"kind", e.kind.toStdString()},
                           {"revision", e.revision},
                           {"body", e.body.toBase64().toStdString()}});
    const Json root = {{"pending", pending}, {"revision", ledger.revision}};
    return QByteArray::fromStdString(root.dump());
}

QString VeskoInsights::recordIdentifier(const QString &account, const QString &key)
{
    return lowerUuid(nameBasedUuidSha256((account + u'|' + key).toUtf8()));
}

// Works on the ledger in memory only; store() runs it inside withLedger(), so that reading,
// changing and writing happen under one lock.
bool VeskoInsights::appendEntry(Ledger &ledger, const QString &account, const QString &kind, const QString &key, Json body,
                                std::int64_t nowMs, const Json &clientContext)
{
    const auto sameKey = [&key](const Entry &e) { return e.key == key; };
    const bool hasKey = std::any_of(ledger.pending.begin(), ledger.pending.end(), sameKey);
    // A full ledger still takes a new value for a key it holds, as that does not add an entry.
    // With 1000 pending, a changed rating passes and a new subject is refused.
    if (ledger.pending.size() >= std::size_t(capacity) && !hasKey)
        return false;
    // Revisions rise even when the wall clock stands still or goes back. With a ledger at 1000, a
    // clock at 900 gives 1001 and a clock at 5000 gives 5000. At INT64_MAX the value stays there,
    // since adding one would overflow.
    const std::int64_t revision = std::max(nowMs, ledger.revision == INT64_MAX ? INT64_MAX : ledger.revision + 1);
    // A "client" entry is the context itself, so it isn't nested into its own body.
    if (kind != u"client") {
        const Json context = clientContext.is_object() ? clientContext : Json::object();
        body["client"] = context;
        if (kind == u"feedback") {
            body["platform"] = context.value("platform", std::string());
            body["appVersion"] = context.value("appVersion", std::string());
            // The revision travels in the body so that the service can return the one it holds;
            // deliver() compares it with the entry's.
            body["revision"] = revision;
            // Derived from account and key alone, so a changed rating keeps its id and only its
            // revision moves.
            body["id"] = recordIdentifier(account, key).toStdString();
        }
    }
    ledger.revision = revision;
    std::erase_if(ledger.pending, sameKey);
    ledger.pending.push_back({key, kind, revision, QByteArray::fromStdString(body.dump())});
    return true;
}

std::optional<QUrl> VeskoInsights::validatedBaseURL(const QString &text) const
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (url.scheme() == u"https")
        return url;
    if (m_options.allowLoopbackHttp && url.scheme() == u"http" && url.host() == u"127.0.0.1")
        return url;
    return std::nullopt;
}

QUrl VeskoInsights::deliveryURL(const QUrl &base, const QString &key)
{
    QString path = base.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    // Encoding the key first keeps a slash or bar inside one segment: "a/b" becomes "a%2Fb". With
    // a base path of "/api" the key "client" gives "/api/v1/audience/client"; an empty base path
    // gets its leading slash above.
    path += QStringLiteral("v1/audience/") + QString::fromLatin1(QUrl::toPercentEncoding(key));
    QUrl url = base;
    // Tolerant mode keeps the percent sequences made above; decoded mode would encode their
    // percent signs again.
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

// --- the ledger -----------------------------------------------------------------------------------

QString VeskoInsights::ledgerFolder(const QString &owner) const
{
    return QDir(m_options.root).filePath(requireUuid(owner, "owner"));
}

// Every ledger access goes through here, reads included. It throws when `owner` is not a UUID or
// the edit fails, so callers on the worker thread catch.
void VeskoInsights::withLedger(const QString &owner, const std::function<void(Ledger &)> &change)
{
    LedgerFile::Place place{ledgerFolder(owner), kLockName, kLedgerName, false, {}};
    // Kept aside for a look rather than blocking this account's outbox for good.
    place.movedAside = [this](const QString &) { warn(QStringLiteral("local_outbox_ledger_moved_aside")); };
    LedgerFile::edit<Ledger>(std::move(place), decodeLedger, encodeLedger, change);
}

// Any failure gives an empty ledger, the same result as an empty outbox.
VeskoInsights::Ledger VeskoInsights::readLedger(const QString &owner)
{
    Ledger out;
    QMetaObject::invokeMethod(
        m_worker,
        [&] {
            try {
                withLedger(owner, [&out](Ledger &l) { out = l; });
            } catch (...) {
            }
        },
        Qt::BlockingQueuedConnection);
    return out;
}

// --- the outbox -----------------------------------------------------------------------------------

void VeskoInsights::updateSession(const QString &baseURL, const QString &token, const std::optional<QString> &account)
{
    if (!isEnabled())
        return;
    post([this, baseURL, token, account] {
        m_baseURL = baseURL;
        // Text that is no UUID counts as no account, so the session then stores and sends nothing.
        const std::optional<QString> owner = account ? canonicalUuid(*account) : std::nullopt;
        if (owner != m_owner) {
            // Clearing the flight disowns the old account's request without aborting it:
            // finishDelivery() ignores its reply, and the entry stays in that account's ledger.
            m_flight = QUuid();
            cancelRetry();
        }
        m_owner = owner;
        m_token = token;
        if (m_owner && !m_token.isEmpty()) {
            // Stored under the fixed key "client", so repeated session updates leave one entry
            // with the latest context.
            store(QStringLiteral("client"), QStringLiteral("client"), clientContext());
            deliver();
        }
    });
}

void VeskoInsights::clearSession()
{
    post([this] {
        m_owner.reset();
        m_token.clear();
        m_baseURL.clear();
        m_flight = QUuid();
        cancelRetry();
    });
}

void VeskoInsights::flush()
{
    post([this] {
        // Ends a 30 s pause early. deliver() still does nothing while a request is in flight.
        cancelRetry();
        deliver();
    });
}

void VeskoInsights::forgetAccount(const QString &account)
{
    const auto id = canonicalUuid(account);
    if (!id)
        return;
    post([this, id = *id] {
        // The account need not be the current one; the session ends only if it is, while the
        // ledger is emptied either way. Dropping the flight keeps a late reply from being handled.
        if (m_owner == id) {
            m_owner.reset();
            m_token.clear();
            m_flight = QUuid();
        }
        try {
            withLedger(id, [](Ledger &l) { l = Ledger{}; });
        } catch (...) {
        }
    });
}

void VeskoInsights::recordAcquisition(const QString &sourceKind, const QString &sourceName)
{
    if (!isSourceKind(sourceKind))
        return;
    Json body = {{"sourceKind", sourceKind.toStdString()}};
    const QString name = sourceName.trimmed();
    // Cut at whole graphemes, so an emoji or a letter with combining marks is not split at the
    // limit of 80.
    if (!name.isEmpty())
        body["sourceName"] = graphemePrefix(name, 80).toString().toStdString();
    if (!isEnabled())
        return;
    post([this, body] { submit(QStringLiteral("acquisition"), QStringLiteral("acquisition"), body); });
}

void VeskoInsights::recordFeedback(const QString &subjectId, const QString &subjectVersion, bool liked,
                                   const std::optional<QString> &reason)
{
    if (!isEnabled() || !parseUuid(subjectId))
        return;
    // Lower case makes two spellings of one UUID share a key, so a second rating replaces the
    // first instead of queueing beside it.
    const QString subject = subjectId.toLower();
    Json body = {{"kind", "summary"},
                 {"subjectId", subject.toStdString()},
                 {"subjectVersion", subjectVersion.toStdString()},
                 {"rating", liked ? "up" : "down"}};
    if (!liked && reason && isReason(*reason))
        body["reason"] = reason->toStdString();
    const QString key = QStringLiteral("summary|") + subject + u'|' + subjectVersion;
    post([this, body, key] { submit(QStringLiteral("feedback"), key, body); });
}

void VeskoInsights::submit(const QString &kind, const QString &key, const Json &body)
{
    if (!m_owner || !body.is_object())
        return; // records made without a session are dropped
    store(kind, key, body);
    deliver();
}

void VeskoInsights::store(const QString &kind, const QString &key, const Json &body)
{
    if (!m_owner)
        return;
    const QString owner = *m_owner;
    // Built before the ledger is opened, so its cost does not lengthen the time the lock is held.
    const Json context = kind == u"client" ? Json::object() : clientContext();
    bool appended = false;
    try {
        const std::int64_t now = m_clock.wallNow().toMSecsSinceEpoch();
        withLedger(owner, [&](Ledger &l) { appended = appendEntry(l, owner, kind, key, body, now, context); });
    } catch (...) {
        appended = false;
    }
    // Covers both a full ledger and a failed write. The record is lost then, but submit() still
    // goes on to deliver older entries.
    if (!appended)
        warn(QStringLiteral("local_outbox_write_failed"));
}

void VeskoInsights::cancelRetry()
{
    if (m_retry)
        m_clock.cancel(m_retry);
    m_retry = 0;
}

void VeskoInsights::scheduleDelivery(double seconds)
{
    // The timer already set keeps its time; a later request neither shortens nor extends it.
    if (m_retry)
        return;
    // A clock may call back on any thread: the delivery itself always runs on the outbox's.
    const std::uint64_t generation = ++m_retryGeneration;
    QPointer<QObject> worker(m_worker);
    // The callback only posts back to the worker. As this method runs there too, m_retry is
    // assigned before the posted part can look at it, even if the clock fires at once.
    m_retry = m_clock.schedule(vesko::seconds(seconds), m_worker, [this, worker, generation] {
        if (!worker)
            return;
        QMetaObject::invokeMethod(
            worker,
            [this, generation] {
                // Cancelling can come too late for a callback already queued. If timer 4 is
                // cancelled and 5 set, m_retry is non-zero again, and only the generation tells
                // that 4 is stale.
                if (m_retry == 0 || generation != m_retryGeneration)
                    return; // cancelled meanwhile
                m_retry = 0;
                deliver();
            },
            Qt::QueuedConnection);
    });
}

void VeskoInsights::deliver()
{
    // One request at a time keeps the ledger's order. Calls made meanwhile may be dropped, because
    // finishDelivery() schedules the next round.
    if (!m_flight.isNull() || !m_owner || m_token.isEmpty())
        return;
    const auto base = validatedBaseURL(m_baseURL);
    if (!base)
        return;
    std::optional<Entry> entry;
    try {
        withLedger(*m_owner, [&entry](Ledger &l) {
            if (!l.pending.empty())
                entry = l.pending.front();
        });
    } catch (...) {
        return;
    }
    if (!entry)
        return;
    // Created on first use so that it belongs to the worker thread, as its requests do.
    if (!m_network)
        m_network = new VeskoNetworkAccessManager(m_worker);
    QNetworkRequest request(deliveryURL(*base, entry->key));
    request.setTransferTimeout(60'000);
    // A redirect ends as a plain 3xx reply, which counts as not accepted, and the bearer token is
    // not passed on to the redirect's target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    const QUuid flight = QUuid::createUuid();
    m_flight = flight;
    const QString owner = *m_owner;
    QNetworkReply *reply = m_network->put(request, entry->body);
    // The entry is copied because the ledger may change during the request; the owner and flight
    // captured here let finishDelivery() recognize an outdated reply.
    connect(reply, &QNetworkReply::finished, m_worker, [this, reply, owner, flight, entry = *entry] {
        reply->deleteLater();
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Zero means no HTTP answer, such as a timeout or a failed connection; it leads to the 30
        // s pause.
        const int status = code.isValid() ? code.toInt() : 0;
        const QByteArray data = reply->readAll();
        bool accepted = false;
        if (status >= 200 && status <= 299) {
            // With exceptions off, a malformed body gives a discarded value, which fails
            // is_object() below.
            const Json object = Json::parse(data.constBegin(), data.constEnd(), nullptr, false);
            if (object.is_object() && object.contains("saved") && object.at("saved").is_boolean() && object.at("saved").get<bool>()) {
                accepted = true;
                if (entry.kind == u"feedback") {
                    const double revision =
                        object.contains("revision") && object.at("revision").is_number() ? object.at("revision").get<double>() : -1;
                    // A 2xx reply with an older revision does not settle the rating: sent as 1005,
                    // it is accepted for 1005 or 2000 but not for 1004. A missing number counts as
                    // -1. Millisecond timestamps are far below 2^53, so double holds them exactly.
                    accepted = revision >= double(entry.revision);
                }
            }
        }
        finishDelivery(owner, flight, status, accepted, entry);
    });
}

void VeskoInsights::finishDelivery(const QString &owner, const QUuid &flight, int status, bool accepted, const Entry &entry)
{
    if (!m_owner || *m_owner != owner || m_flight != flight)
        return; // the account changed, the session went or a newer request started
    m_flight = QUuid();
    const auto remove = [&]() {
        try {
            withLedger(owner, [&entry](Ledger &l) {
                // Matching the revision too protects a record replaced during the request. If 1000
                // was sent and 1001 now holds the key, nothing is erased and 1001 goes out in its
                // turn.
                std::erase_if(l.pending, [&entry](const Entry &e) { return e.key == entry.key && e.revision == entry.revision; });
            });
            return true;
        } catch (...) {
            return false;
        }
    };
    // The same bytes would be refused again and block every entry behind them, so the entry is
    // given up. If it can't be removed it is still first in line, hence the long pause.
    if (status == 400 || status == 409) {
        if (!remove()) {
            scheduleDelivery(30);
            return;
        }
        warn(QStringLiteral("rejected_") + QString::number(status));
        scheduleDelivery(0.1);
        return;
    }
    if (!accepted) {
        scheduleDelivery(30);
        return;
    }
    // The short delay applies even after the last entry; deliver() then finds an empty ledger and
    // the chain stops. A failed removal means the saved entry will be sent again after 30 s.
    scheduleDelivery(remove() ? 0.1 : 30);
}

} // namespace vesko

#include "moc_veskoinsights.cpp"
