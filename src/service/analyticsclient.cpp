/*
 * Checks product events against fixed tables and posts them as JSON batches over HTTP. The check
 * runs on the caller's thread; the event then crosses by queued call to a worker thread, where the
 * buffer, the session and the one batch in flight are handled without locks. Queued calls run in
 * the order they were posted, so a session change separates the events before it from those after
 * it. The reply handler drops the batch or puts it back, and may start the next one.
 */
#include "analyticsclient.h"

#include "deviceidentity.h"

#include <shared/deviceonlypolicy.h>
#include <support/checkednumbers.h>
#include <support/diagnosticlogger.h>
#include <support/jsoncoding.h>
#include <support/networkaccess.h>
#include <support/typedsettings.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <set>

namespace vesko {

namespace {
std::atomic<AnalyticsClient *> g_shared{nullptr};

/// How long the client's end waits for a batch still on its way.
constexpr qint64 kDeliveryWaitMs = 2000;

// Maps an event to the property keys it may carry; an empty set lets the event through bare. A key
// added here also needs a rule for its value, in valueTable() or in sanitizedProperties(), or it
// is dropped: `success` has no value list and passes by the boolean rule.
const std::map<QString, std::set<QString>> &eventTable()
{
    static const std::map<QString, std::set<QString>> table = {
        {QStringLiteral("app_open"), {}},
        {QStringLiteral("preview_saved"), {}},
        {QStringLiteral("dictation_started"), {QStringLiteral("source"), QStringLiteral("mode")}},
        {QStringLiteral("dictation_completed"), {QStringLiteral("source"), QStringLiteral("success")}},
        {QStringLiteral("dictation_insertion"), {QStringLiteral("context_confirmed")}},
        {QStringLiteral("recognition_mode_selected"), {QStringLiteral("mode")}},
        {QStringLiteral("transcription_error"), {QStringLiteral("code")}},
        {QStringLiteral("upload_error"), {QStringLiteral("code"), QStringLiteral("status_code")}},
        {QStringLiteral("first_transcription"), {QStringLiteral("provider")}},
        {QStringLiteral("conversation_summary_feedback"), {QStringLiteral("reason"), QStringLiteral("platform")}},
        {QStringLiteral("conversation_summary_rated"),
         {QStringLiteral("rating"), QStringLiteral("platform"), QStringLiteral("reading_minutes"), QStringLiteral("recording_minutes")}},
        {QStringLiteral("cross_device_offer"), {QStringLiteral("platform"), QStringLiteral("place"), QStringLiteral("action")}},
    };
    return table;
}

const std::map<QString, std::set<QString>> &valueTable()
{
    static const std::map<QString, std::set<QString>> table = {
        {QStringLiteral("source"), {"app", "keyboard", "mac"}},
        {QStringLiteral("mode"), {"automatic", "cloud", "onDevice"}},
        {QStringLiteral("code"), {"unknown", "network", "cancelled", "no_signal", "no_frames", "input_unavailable", "local_model", "storage"}},
        {QStringLiteral("provider"), {"local", "cloud", "gigaamCoreML", "parakeet", "whisperKit", "mistral", "groq", "openai"}},
        {QStringLiteral("reason"), {"inaccurate", "general", "missing"}},
        {QStringLiteral("platform"), {"ios", "macos"}},
        {QStringLiteral("rating"), {"up", "down"}},
        {QStringLiteral("place"), {"notes", "settings", "sidebar"}},
        {QStringLiteral("action"), {"opened", "dismissed", "shared", "copied"}},
    };
    return table;
}

bool isHttpCode(const QString &text)
{
    if (!text.startsWith(QStringLiteral("http_")))
        return false;
    const QString rest = text.mid(5);
    bool ok = false;
    const int n = rest.toInt(&ok);
    // Writing the number back and comparing it with the whole text refuses spellings that toInt()
    // accepts: http_503 passes, while http_0503 and http_+503 parse as 503 but no longer match.
    return ok && n >= 100 && n <= 599 && QStringLiteral("http_") + QString::number(n) == text;
}

bool intInRange(const nlohmann::json &v, qint64 lo, qint64 hi)
{
    const auto n = v.is_number_integer() ? numbers::exactInteger<qint64>(v) : std::nullopt;
    return n && *n >= lo && *n <= hi;
}
} // namespace

// The worker object gives queued calls a target on the client's thread. It has no parent, since an
// object with a parent cannot be moved to another thread.
AnalyticsClient::AnalyticsClient(TypedSettings &defaults, DeviceIdentity *identity)
    : m_defaults(defaults)
    , m_identity(identity)
{
    m_thread.setObjectName(QStringLiteral("com.orvantelisoft.vesko.analytics"));
    m_worker = new QObject();
    m_worker->moveToThread(&m_thread);
    m_thread.start(QThread::LowPriority);
}

// Must not run on the client's own thread, where the blocking call would wait for itself. The
// thread's loop is stopped only after the network object is gone, and the worker is deleted once
// the thread has ended.
AnalyticsClient::~AnalyticsClient()
{
    // The network object (and the replies it owns) lives on the client's thread: delete it
    // there and wait, since a queued deletion may never run once the thread's loop has quit.
    // A batch started at termination gets a short while to reach the service.
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            QElapsedTimer waited;
            waited.start();
            // A loop, because the handler of a finished reply may start another batch, which then
            // gets what is left of the time: if the first takes 1500 ms, the next has 500 ms. Each
            // turn connects to the current reply.
            while (m_sending && m_reply && waited.elapsed() < kDeliveryWaitMs) {
                QEventLoop loop;
                QObject::connect(m_reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                QTimer::singleShot(std::max<qint64>(1, kDeliveryWaitMs - waited.elapsed()), &loop, &QEventLoop::quit);
                loop.exec();
            }
            delete m_network;
            m_network = nullptr;
            m_reply = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

AnalyticsClient *AnalyticsClient::shared() { return g_shared.load(); }
void AnalyticsClient::setShared(AnalyticsClient *client) { g_shared = client; }

void AnalyticsClient::setOutboxes(SessionOutbox *insights, SessionOutbox *attempts)
{
    m_insights = insights;
    m_attempts = attempts;
}

void AnalyticsClient::post(std::function<void()> work) { QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection); }

// The release is queued behind the work posted earlier, so acquiring it means that work has run; a
// batch's reply is not waited for. Called on the client's own thread it would block for ever.
void AnalyticsClient::drain()
{
    QSemaphore done;
    post([&done] { done.release(); });
    done.acquire();
}

std::vector<AnalyticsClient::Event> AnalyticsClient::buffered()
{
    std::vector<Event> copy;
    QSemaphore done;
    post([&] {
        copy = m_buffer;
        done.release();
    });
    done.acquire();
    return copy;
}

bool AnalyticsClient::isDeviceOnlySuppressed(const QString &name)
{
    static const std::set<QString> names = {QStringLiteral("dictation_started"), QStringLiteral("dictation_completed"),
                                            QStringLiteral("dictation_insertion"), QStringLiteral("transcription_error"),
                                            QStringLiteral("upload_error"), QStringLiteral("first_transcription")};
    return names.count(name) > 0;
}

// A refused property is left out and the event still goes; only an unknown event gives nothing.
// For transcription_error with code http_503 and provider groq, the code stays by isHttpCode() and
// the provider is dropped, because that event does not list it.
std::optional<AnalyticsProperties> AnalyticsClient::sanitizedProperties(const QString &name, const AnalyticsProperties &properties)
{
    const auto event = eventTable().find(name);
    if (event == eventTable().end())
        return std::nullopt;
    AnalyticsProperties kept;
    for (const auto &[key, value] : properties) {
        if (!event->second.count(key))
            continue;
        bool ok = false;
        if (value.is_string()) {
            const QString text = QString::fromStdString(value.get<std::string>());
            const auto list = valueTable().find(key);
            if (list != valueTable().end() && list->second.count(text))
                ok = true;
            if (key == u"code" && isHttpCode(text))
                ok = true;
        }
        if ((key == u"success" || key == u"context_confirmed") && value.is_boolean())
            ok = true;
        if (key == u"status_code" && intInRange(value, 100, 599))
            ok = true;
        if ((key == u"reading_minutes" || key == u"recording_minutes") && intInRange(value, 1, 1440))
            ok = true;
        if (ok)
            kept.emplace(key, value);
    }
    return kept;
}

void AnalyticsClient::track(const QString &name, const AnalyticsProperties &properties)
{
    // The policy is asked before the event is queued, so the setting at the time of the call
    // counts, not the one at sending.
    if (isDeviceOnlySuppressed(name) && isDeviceOnlyRecognitionEnabled(std::nullopt, m_defaults))
        return;
    auto filtered = sanitizedProperties(name, properties);
    if (!filtered)
        return;
    post([this, event = Event{name, std::move(*filtered)}]() mutable { append(std::move(event)); });
}

// The outboxes are told at once on the caller's thread, the client's own copy changes in queue
// order. A new token for the same account keeps the buffer; a different account empties it before
// later events arrive.
void AnalyticsClient::updateSession(const QString &baseURL, const QString &token, const std::optional<QString> &account)
{
    if (m_insights)
        m_insights->updateSession(baseURL, token, account);
    if (m_attempts)
        m_attempts->updateSession(baseURL, token, account);
    post([this, baseURL, token, account] {
        if (account != m_account)
            m_buffer.clear();
        m_account = account;
        m_baseURL = baseURL;
        m_token = token;
    });
}

// A batch already on its way is not aborted, but if it fails it is not put back either, since its
// account no longer equals the cleared m_account.
void AnalyticsClient::clearSession()
{
    if (m_insights)
        m_insights->clearSession();
    if (m_attempts)
        m_attempts->updateSession(QString(), QString(), std::nullopt);
    post([this] {
        m_buffer.clear();
        m_baseURL.clear();
        m_token.clear();
        m_account.reset();
    });
}

void AnalyticsClient::flushAll()
{
    if (m_insights)
        m_insights->flush();
    if (m_attempts)
        m_attempts->flush();
    post([this] { flush(); });
}

// Needs an account and a token, but not a base URL: without one the event stays in the buffer, and
// flush() returns before taking it out.
void AnalyticsClient::append(Event event)
{
    if (!m_account || m_token.isEmpty())
        return;
    m_buffer.push_back(std::move(event));
    if (int(m_buffer.size()) > maxBufferedEvents)
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + (int(m_buffer.size()) - maxBufferedEvents));
    if (int(m_buffer.size()) >= maxBatchSize)
        flush();
}

void AnalyticsClient::flush()
{
    // A flush asked for while a batch is on its way follows that batch.
    if (m_sending) {
        m_flushRequested = true;
        return;
    }
    m_flushRequested = false;
    if (m_buffer.empty() || m_baseURL.isEmpty() || m_token.isEmpty())
        return;
    std::vector<Event> batch;
    // The oldest events go first. With 45 buffered, 20 leave and 25 stay; after a success the
    // reply handler sends on, because 25 reaches maxBatchSize. From here on the batch is no longer
    // in the buffer.
    if (int(m_buffer.size()) > maxBatchSize) {
        batch.assign(m_buffer.begin(), m_buffer.begin() + maxBatchSize);
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + maxBatchSize);
    } else {
        batch.swap(m_buffer);
    }
    send(std::move(batch), m_baseURL, m_token, m_account);
}

void AnalyticsClient::send(std::vector<Event> batch, const QString &baseURL, const QString &token, const std::optional<QString> &account)
{
    QString urlText = baseURL;
    if (!urlText.endsWith(u'/'))
        urlText += u'/';
    const QUrl url(urlText + QStringLiteral("v1/analytics/events"), QUrl::StrictMode);
    // QUrl accepts a relative address as valid, so the scheme is checked too. m_sending is not yet
    // set here, so the next flush is not held up.
    if (!url.isValid() || url.scheme().isEmpty())
        return;

    json::OrderedJson events = json::OrderedJson::array();
    const QString appVersion = QCoreApplication::applicationVersion();
    const QString osVersion = m_identity ? m_identity->osVersionString() : VeskoClientContext::current().osVersion;
    for (const auto &e : batch) {
        json::OrderedJson item;
        item["event"] = e.name.toStdString();
        item["platform"] = "macos";
        if (!appVersion.isEmpty())
            item["app_version"] = appVersion.toStdString();
        item["os_version"] = osVersion.toStdString();
        json::OrderedJson props = json::OrderedJson::object();
        for (const auto &[k, v] : e.properties)
            props[k.toStdString()] = v;
        item["properties"] = props;
        events.push_back(item);
    }
    json::OrderedJson body;
    body["events"] = events;

    ServiceRequest headers;
    VeskoClientContext::current().apply(headers);
    if (m_identity) {
        if (const auto id = m_identity->cachedResolvedDeviceID())
            headers.setHeader("X-Vesko-Device-Id", id->toUtf8());
    }
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    for (const auto &h : headers.headers)
        request.setRawHeader(h.first, h.second);
    request.setTransferTimeout(10000);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    // Made on first use, because this code runs on the client's thread and the manager must live
    // there.
    if (!m_network)
        m_network = new VeskoNetworkAccessManager();
    m_sending = true;
    QNetworkReply *reply = m_network->post(request, QByteArray::fromStdString(json::writeJson(body)));
    m_reply = reply;
    // The batch moves into the handler, which can give it back to the buffer after a failure. With
    // m_worker as context the handler runs on the client's thread.
    QObject::connect(reply, &QNetworkReply::finished, m_worker, [this, reply, batch = std::move(batch), account]() mutable {
        reply->deleteLater();
        // Cleared before any flush() below, which would otherwise see a batch on its way and only
        // note the request.
        m_sending = false;
        m_reply = nullptr;
        // Without an HTTP answer the attribute is invalid and toInt() gives 0, which counts
        // neither as success nor as refusal, so the batch can be kept.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status <= 299) {
            if (m_flushRequested || int(m_buffer.size()) >= maxBatchSize)
                flush();
            return;
        }
        if (reply->error() != QNetworkReply::NoError && status == 0)
            DiagnosticLogger::shared().log(DiagnosticLogger::Level::Warn, QStringLiteral("Analytics"),
                                           QStringLiteral("flush failed: ") + reply->errorString());
        // A batch the service refused (4xx) would be refused again: it is dropped, and what
        // came after it goes out. An unanswered or failing service keeps the batch for the next
        // flush, unless the account changed meanwhile.
        const bool refused = status >= 400 && status <= 499;
        if (refused || account != m_account) {
            if (m_flushRequested || int(m_buffer.size()) >= maxBatchSize)
                flush();
            return;
        }
        // Goes in front to keep the order of events. If 190 were buffered meanwhile, 20 more make
        // 210, and the first 10 of the returned batch are erased. No flush starts here, so a
        // failing service is not called again at once.
        m_buffer.insert(m_buffer.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        if (int(m_buffer.size()) > maxBufferedEvents)
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + (int(m_buffer.size()) - maxBufferedEvents));
    });
}

} // namespace vesko

#include "moc_analyticsclient.cpp"
