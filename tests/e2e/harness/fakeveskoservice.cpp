/*
 * Plays the account's web service for the application under test: each HTTP request goes through
 * handle(), which tries a chain of answerers in a fixed order and ends in a recorded 404. An
 * accepted upload creates a transcript id, fixes its texts and appends a numbered entry to m_feed;
 * the status, sync, statistics and export replies are then built from that shared state.
 * Transcript JSON is made anew for each reply, so later dictionary changes show in it. Tests set
 * up replies through the setters and read back what was received from the HTTP server's request
 * log.
 */
#include "fakeveskoservice.h"

#include "accountanswers.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace vesko::e2e {

using test::FakeResponse;
using test::RecordedRequest;

// Milliseconds on the monotonic clock, which a change of the system time does not move. The value
// has meaning only in comparison with others from this function or the same clock.
qint64 monotonicMs() { return QDeadlineTimer::current().deadline(); }

namespace {
FakeResponse ok(const nlohmann::json &j) { return FakeResponse::json(200, QByteArray::fromStdString(j.dump())); }
std::string utf8(const QString &s) { return s.toStdString(); }
} // namespace

FakeVeskoService::FakeVeskoService(Account account, QObject *parent)
    : QObject(parent)
    , m_account(std::move(account))
{
    // The handler captures this object; every request the HTTP server receives is answered through
    // it.
    m_http.setHandler([this](const RecordedRequest &r) { return handle(r); });
}

void FakeVeskoService::setTranscript(const QString &cleanText, const QString &rawText)
{
    m_clean = cleanText;
    // Without a raw text the clean one serves as both. Uploads already accepted keep the texts
    // they were given, so this affects only those that follow.
    m_raw = rawText.isEmpty() ? cleanText : rawText;
}

std::vector<RecordedRequest> FakeVeskoService::uploads() const { return m_http.requests("POST", QStringLiteral("/v1/transcriptions")); }

QString FakeVeskoService::addRemoteTranscript(const QString &cleanText, const QString &status)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const nlohmann::json transcript{
        {"id", utf8(id)},
        {"status", utf8(status)},
        {"language", "ru"},
        {"mode", "cloud"},
        {"raw_text", utf8(cleanText)},
        {"clean_text", utf8(cleanText)},
        {"created_at", utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))},
        {"word_count", cleanText.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()},
        {"audio_duration_ms", 2000},
        {"saved_time_seconds", 2},
        {"source", "macos_app"},
    };
    // The empty request id marks an entry that came from no upload; its JSON is stored here and
    // sent as it is. Because it is not entered in m_transcriptIds, it reaches the client through
    // the sync endpoints but counts neither in the statistics nor in the export.
    m_feed.push_back(FeedEntry{++m_sequence, {}, QByteArray::fromStdString(transcript.dump())});
    return id;
}

std::vector<RecordedRequest> FakeVeskoService::historySyncRequests() const
{
    std::vector<RecordedRequest> out;
    for (const auto &r : m_http.requests())
        if (r.method == "GET" && (r.path == u"/v1/transcripts/sync/snapshot" || r.path == u"/v1/transcripts/sync/changes"))
            out.push_back(r);
    return out;
}

std::vector<RecordedRequest> FakeVeskoService::previewUploads() const
{
    return m_http.requests("POST", QStringLiteral("/v1/preview/transcriptions"));
}

// Replaces whole words in any letter case, with \w covering Unicode letters, so a pair "веско" to
// "Vesko" turns "Веско, привет" into "Vesko, привет" but leaves "вескость" alone. Pairs are
// applied one after another, so a later pair also sees what an earlier one put in.
QString FakeVeskoService::corrected(const QString &text) const
{
    if (!m_appliesDictionary)
        return text;
    QString out = text;
    for (const auto &[wrong, right] : m_pairs) {
        const QRegularExpression word(QStringLiteral("(?<!\\w)%1(?!\\w)").arg(QRegularExpression::escape(wrong)),
                                      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        QString replacement = right;
        // In a regular-expression replacement a backslash followed by a digit refers to a capture
        // group; doubling the backslashes keeps the user's text literal.
        out.replace(word, replacement.replace(QLatin1Char('\\'), QStringLiteral("\\\\")));
    }
    return out;
}

std::optional<FakeResponse> FakeVeskoService::previewAnswer(const RecordedRequest &r) const
{
    // Without a preview text none of these endpoints is answered here, and requests go on to the
    // account's answers. With one, this configuration takes the place of the empty one in
    // handle(), because handle() asks here first.
    if (!m_previewText)
        return std::nullopt;
    const QString &path = r.path;
    if (path == u"/v1/config" && r.method == "GET") {
        nlohmann::json provider{{"id", "groq"}, {"title", "Groq"}, {"default_model", "whisper"}};
        provider["models"] = nlohmann::json::array({"whisper"});
        nlohmann::json transcription{{"availability_verified", true}, {"default_provider", "groq"}};
        transcription["providers"] = nlohmann::json::array({provider});
        nlohmann::json config = nlohmann::json::object();
        config["features"] = nlohmann::json{{"preview_enabled", true}};
        config["transcription"] = transcription;
        return ok(config);
    }
    if (r.method != "POST")
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Starting and refreshing a guest session give the same reply. The two expiry fields differ in
    // form and length: an ISO date one day ahead, and seconds since the epoch one hour ahead.
    if (path == u"/v1/preview/session" || path == u"/v1/preview/session/refresh")
        return ok({{"access_token", "guest-access"},
                   {"refresh_token", "guest-refresh"},
                   {"expires_at", utf8(now.addDays(1).toString(Qt::ISODate))},
                   {"token_expires_at", double(now.toSecsSinceEpoch() + 3600)}});
    if (path == u"/v1/preview/session/consent")
        return ok({{"consent_version", "2026-10-16"}});
    // The client's own request_id is returned, or an empty string if the form had none.
    if (path == u"/v1/preview/transcriptions")
        return ok({{"request_id", utf8(formField(r, QStringLiteral("request_id")).value_or(QString()))},
                   {"text", utf8(*m_previewText)},
                   {"language", "ru"},
                   {"duration_ms", 2000},
                   {"created_at", utf8(now.toString(Qt::ISODate))}});
    return std::nullopt;
}

// Reads one plain field of a multipart form by splitting the body at the boundary. Returns nothing
// when the request has no boundary or no such field, while a field that is present but empty gives
// an empty string.
std::optional<QString> FakeVeskoService::formField(const RecordedRequest &request, const QString &name)
{
    const QByteArray type = request.header("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0)
        return std::nullopt;
    // The boundary is taken from behind "boundary=" (9 characters) to the end of the header, so it
    // has to be the last parameter there.
    const QByteArray delimiter = "--" + type.mid(at + 9);
    // The name must be the last thing before the blank line. A file part, which has a filename or
    // a content type after its name, therefore does not match.
    const QByteArray marker = "name=\"" + name.toUtf8() + "\"\r\n\r\n";
    qsizetype from = 0;
    while ((from = request.body.indexOf(delimiter, from)) >= 0) {
        from += delimiter.size();
        const qsizetype next = request.body.indexOf(delimiter, from);
        // After the last delimiter there is no next one, and a length of -1 takes the rest of the
        // body.
        const QByteArray part = request.body.mid(from, next < 0 ? -1 : next - from);
        const qsizetype m = part.indexOf(marker);
        if (m >= 0) {
            QByteArray value = part.mid(m + marker.size());
            // The line break before the next delimiter belongs to the delimiter. Exactly one is
            // cut, so a value that itself ends in a line break keeps it.
            if (value.endsWith("\r\n"))
                value.chop(2);
            return QString::fromUtf8(value);
        }
    }
    return std::nullopt;
}

// The transcript's id doubles as its request id, since no upload made it. It gets no feed entry,
// so the client finds it in the snapshot and not among the changes, and its text is whatever
// setTranscript() last gave.
void FakeVeskoService::addStoredTranscript()
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_transcriptIds[id] = id;
}

QByteArray FakeVeskoService::transcriptJson(const QString &requestId) const
{
    auto it = m_transcriptIds.find(requestId);
    // A request id that is not known gets a new random transcript id at each call, so callers that
    // need a stable one must have it in m_transcriptIds first.
    const QString id = it != m_transcriptIds.end() ? it->second : QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A transcript keeps the text it was made with.
    const auto texts = m_uploadTexts.find(requestId);
    const QString &clean = texts != m_uploadTexts.end() ? texts->second.first : m_clean;
    const QString &raw = texts != m_uploadTexts.end() ? texts->second.second : m_raw;
    const nlohmann::json transcript{
        {"id", utf8(id)},
        {"status", "completed"},
        {"language", "ru"},
        {"mode", "cloud"},
        {"provider", "openai"},
        {"raw_text", utf8(raw)},
        {"clean_text", utf8(corrected(clean))},
        {"created_at", utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))},
        {"word_count", clean.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()},
        {"audio_duration_ms", 2000},
        {"saved_time_seconds", 2},
        {"source", "macos_app"},
    };
    return QByteArray::fromStdString(transcript.dump());
}

// Both containers start as explicit JSON types, so an empty dictionary is sent as {} and [] and
// not as null. updated_at is left out until the first change has been made.
QByteArray FakeVeskoService::dictionaryJson() const
{
    nlohmann::json pairs = nlohmann::json::object();
    for (const auto &[wrong, right] : m_pairs)
        pairs[utf8(wrong)] = utf8(right);
    nlohmann::json words = nlohmann::json::array();
    for (const QString &w : m_words)
        words.push_back(utf8(w));
    nlohmann::json dictionary{{"correction_pairs", pairs}, {"custom_words", words}};
    if (!m_dictionaryUpdatedAt.isEmpty())
        dictionary["updated_at"] = utf8(m_dictionaryUpdatedAt);
    return QByteArray::fromStdString(dictionary.dump());
}

FakeResponse FakeVeskoService::changeDictionary(const RecordedRequest &r)
{
    // Broken JSON yields a value that is not an object instead of throwing, and so gets the 422 as
    // well.
    const auto body = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("operations") || !body["operations"].is_array())
        return FakeResponse::json(422, R"({"error":{"code":"validation_error","message":"operations missing"}})");
    nlohmann::json acknowledged = nlohmann::json::array();
    // Operations are applied in order, and each stands alone: a malformed one is skipped without
    // an acknowledgement and the rest still count.
    for (const auto &op : body["operations"]) {
        if (!op.is_object() || !op.contains("id") || !op.contains("kind") || !op.contains("key") || !op["key"].is_string())
            continue;
        const std::string kind = op["kind"].is_string() ? op["kind"].get<std::string>() : std::string();
        const QString key = QString::fromStdString(op["key"].get<std::string>());
        bool applied = true;
        // A word's key is its lower-cased form; the value is the word as entered.
        const QString value = op.contains("value") && op["value"].is_string() ? QString::fromStdString(op["value"].get<std::string>()) : key;
        if (kind == "add_word") {
            // Removing any spelling of the word first makes a repeated addition a replacement:
            // adding "vesko" and later "Vesko" leaves only "Vesko".
            m_words.removeIf([&](const QString &w) { return w.toLower() == key.toLower(); });
            m_words << value;
        } else if (kind == "delete_word") {
            m_words.removeIf([&](const QString &w) { return w.toLower() == key.toLower(); });
        } else if (kind == "set_pair" && op.contains("value") && op["value"].is_string()) {
            m_pairs[key] = value;
        } else if (kind == "delete_pair") {
            // Deleting a pair that is not there is acknowledged too, so a repeated deletion does
            // not stay in the client's queue.
            m_pairs.erase(key);
        } else {
            applied = false; // unknown kind: not acknowledged, so the client keeps it
        }
        if (!applied)
            continue;
        acknowledged.push_back(op["id"]);
    }
    // Set before the reply is built, because dictionaryJson() puts this time into it.
    m_dictionaryUpdatedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    return FakeResponse::json(200, "{\"dictionary\":" + dictionaryJson() + ",\"acknowledged_ids\":"
                                       + QByteArray::fromStdString(acknowledged.dump()) + "}");
}

// The order is the rule here: a test's own first handler can override anything, then come the
// preview, the account and the built-in endpoints, and only then the added routes. An added route
// can therefore not replace a built-in endpoint.
FakeResponse FakeVeskoService::handle(const RecordedRequest &r)
{
    const QString &path = r.path;
    if (m_first)
        if (auto answer = m_first(r))
            return *answer;
    if (auto answer = previewAnswer(r))
        return *answer;
    if (auto answer = test::accountAnswer(r, {m_account.id, m_account.email, QStringLiteral("Тест"), QStringLiteral("Проверка")}))
        return *answer;
    if (path == u"/v1/dictionary" && r.method == "GET")
        return FakeResponse::json(200, "{\"dictionary\":" + dictionaryJson() + "}");
    if (path == u"/v1/dictionary/changes" && r.method == "PATCH")
        return changeDictionary(r);
    if (path == u"/v1/config" && r.method == "GET")
        return ok(nlohmann::json::object());
    if (path == u"/v1/transcriptions" && r.method == "POST") {
        // Lower-cased because it is the key of all the upload maps, and the status endpoint below
        // accepts only lower-case ids.
        const QString requestId = formField(r, QStringLiteral("client_request_id")).value_or(QString()).toLower();
        if (m_uploadStatus != 200) {
            // Remembered so that the status endpoint can tell an upload that was refused from one
            // that never arrived.
            m_refused.insert(requestId);
            FakeResponse refused = FakeResponse::json(m_uploadStatus, m_refusalCode ? R"({"error":{"code":")" + *m_refusalCode + R"(","message":"internal"}})"
                                                                                   : QByteArray(R"({"error":{"message":"internal"}})"));
            if (m_retryAfter)
                refused.headers.append({"Retry-After", QByteArray::number(*m_retryAfter)});
            return refused;
        }
        // An accepted retry clears the earlier refusal.
        m_refused.erase(requestId);
        // Sending the same request id again keeps the first transcript id and texts, adds no
        // second feed entry and counts no words twice, so a client's retry does not create a
        // duplicate.
        if (!m_transcriptIds.count(requestId)) {
            m_transcriptIds[requestId] = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // Queued texts are used up one per new upload, with the lower-cased text as the raw
            // one. Once the queue is empty, the texts from setTranscript() apply again.
            if (!m_sequenceTexts.isEmpty()) {
                const QString next = m_sequenceTexts.takeFirst();
                m_uploadTexts[requestId] = {next, next.toLower()};
            } else {
                m_uploadTexts[requestId] = {m_clean, m_raw};
            }
            m_feed.push_back(FeedEntry{++m_sequence, requestId, {}});
            m_uploadedWords += m_uploadTexts[requestId].first.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
        }
        // The time is taken and the signal sent before the reply is even built, so neither
        // includes the configured delay. Both happen for a repeated upload as well.
        m_lastUploadAt = monotonicMs();
        Q_EMIT uploadReceived(requestId);
        FakeResponse reply = FakeResponse::json(200, "{\"transcript\":" + transcriptJson(requestId) + "}");
        reply.delay = m_uploadDelay;
        return reply;
    }
    static const QRegularExpression status(QStringLiteral("^/v1/transcriptions/requests/([0-9a-f-]{36})$"));
    if (const auto m = status.match(path); m.hasMatch() && r.method == "GET") {
        const QString requestId = m.captured(1);
        // The service knows that it refused the upload: the client may send it again.
        if (m_refused.count(requestId) && !m_transcriptIds.count(requestId))
            return ok({{"state", "retryable"}});
        if (!m_transcriptIds.count(requestId))
            return ok({{"state", "not_found"}});
        // "complete" is the state the client tells apart; the transcript's own status is "completed".
        return FakeResponse::json(200, "{\"state\":\"complete\",\"transcript\":" + transcriptJson(requestId) + "}");
    }
    if (path == u"/v1/transcripts/sync/snapshot" && r.method == "GET") {
        nlohmann::json items = nlohmann::json::array();
        for (const auto &[requestId, id] : m_transcriptIds)
            items.push_back(nlohmann::json::parse(transcriptJson(requestId).toStdString()));
        // Uploads were already added from m_transcriptIds; taking their feed entries as well would
        // list them twice.
        for (const auto &entry : m_feed)
            if (entry.requestId.isEmpty())
                items.push_back(nlohmann::json::parse(entry.json.toStdString()));
        // With the change feed off, the snapshot carries no checkpoint, so the client gets no
        // cursor to ask for changes with.
        if (!m_changeFeed)
            return ok({{"items", items}, {"authoritative", false}});
        return ok({{"items", items}, {"authoritative", true}, {"protocol_version", 8}, {"sync_checkpoint", "s8:" + std::to_string(m_sequence)}});
    }
    if (path == u"/v1/transcripts/sync/changes" && r.method == "GET") {
        if (!m_changeFeed)
            return ok({{"items", nlohmann::json::array()}, {"has_more", false}});
        const QString cursor = r.query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded);
        bool read = false;
        // "s8:5" gives 5. `read` stays false for a missing cursor, another prefix or a bad number,
        // and each of these gets a 400 instead of being read as a start from zero.
        const qint64 since = cursor.startsWith(QStringLiteral("s8:")) ? cursor.mid(3).toLongLong(&read) : 0;
        if (!read)
            return FakeResponse::json(400, R"({"error":{"message":"bad cursor"}})");
        nlohmann::json items = nlohmann::json::array();
        for (const auto &entry : m_feed) {
            if (entry.sequence <= since)
                continue;
            // Uploads are rendered at this moment, with the present dictionary; entries from
            // elsewhere are sent as they were stored.
            const QByteArray item = entry.requestId.isEmpty() ? entry.json : transcriptJson(entry.requestId);
            items.push_back(nlohmann::json::parse(item.toStdString()));
        }
        // The token does not fall behind the client's cursor: a cursor "s8:7" against a feed that
        // has reached 5 returns "s8:7".
        return ok({{"items", items},
                   {"authoritative", true},
                   {"protocol_version", 8},
                   {"sync_token", "s8:" + std::to_string(std::max(since, m_sequence))},
                   {"has_more", false}});
    }
    // Stands before the normal statistics replies, since the first match answers; a status of 0
    // turns the failure off.
    if ((path == u"/v1/transcripts/stats" || path == u"/v1/analytics/words") && r.method == "GET" && m_statsFailure != 0)
        return FakeResponse::json(m_statsFailure, R"({"error":{"code":"stats_unavailable","message":"statistics are down"}})");
    if (path == u"/v1/transcripts/stats" && r.method == "GET") {
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // The configured base counts only in the total. With a base of 100 and two uploads of 3
        // and 4 words, the total is 107 and today's count 7; at 2 seconds a transcript, as in the
        // transcript JSON, 4 seconds are saved.
        const qint64 words = m_statsWords + m_uploadedWords;
        const qint64 transcripts = qint64(m_transcriptIds.size());
        return ok({{"total_words", words},
                   {"total_saved_seconds", transcripts * 2},
                   {"total_transcripts", transcripts},
                   {"today_words", m_uploadedWords},
                   {"today_saved_seconds", transcripts * 2},
                   {"today_transcripts", transcripts},
                   {"today_date", utf8(today)},
                   {"week_words", m_uploadedWords},
                   {"week_start", utf8(today)},
                   {"current_streak", m_statsStreak},
                   {"longest_streak", m_statsStreak},
                   {"language_stats", {{"ru", {{"words", words}, {"count", transcripts}}}}}});
    }
    if (path == u"/v1/transcripts/speech-speed" && r.method == "GET") {
        // This week only: no words yet, so no tempo.
        const QDate today = QDate::currentDate();
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so a Wednesday (3) goes back two
        // days and a Monday none.
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        QString zone = r.query.queryItemValue(QStringLiteral("timezone"), QUrl::FullyDecoded);
        if (zone.isEmpty())
            zone = QStringLiteral("UTC");
        return ok({{"weeks",
                    {{{"week_start", utf8(monday.toString(Qt::ISODate))},
                      {"week_end", utf8(monday.addDays(6).toString(Qt::ISODate))},
                      {"through_date", utf8(today.toString(Qt::ISODate))},
                      {"word_count", 0},
                      {"audio_duration_ms", 0},
                      {"transcript_count", 0}}}},
                   {"timezone", utf8(zone)},
                   {"generated_at", utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODate))}});
    }
    if (path == u"/v1/analytics/words" && r.method == "GET")
        return ok({{"today_words", 0}, {"lifetime_words", 0}, {"today_saved_seconds", 0}, {"lifetime_saved_seconds", 0}});
    if (std::optional<FakeResponse> answer = answerAccountArchive(r))
        return *answer;
    // Routes are asked in turn, and the first that returns an answer wins; an empty result passes
    // the request on.
    for (const Route &route : m_routes)
        if (std::optional<FakeResponse> answer = route(r))
            return *answer;
    // The notes strip asks for the account's invitations; unless a test scripted them, the
    // account takes part in none.
    if (path == u"/v1/referrals/me" && r.method == "GET")
        return test::noInvitations();
    // Kept for tests to look at and also printed, so a request that nothing answers shows up in
    // the test's output.
    m_unknown << QString::fromLatin1(r.method) + QLatin1Char(' ') + path;
    std::fprintf(stderr, "fake service: no answer for %s %s\n", r.method.constData(), qPrintable(path));
    return FakeResponse::json(404, R"({"error":{"code":"not_found","message":"no route"}})");
}

// --- the notes' trash and the account archive ---------------------------------------------

std::optional<QString> FakeVeskoService::transcriptId(const QString &requestId) const
{
    const auto it = m_transcriptIds.find(requestId.toLower());
    if (it == m_transcriptIds.end())
        return std::nullopt;
    return it->second;
}

// The two levels of optional tell three cases apart: no outer value means the trash state was
// never changed, an empty inner one that the transcript was restored, and an inner value is the
// time it went into the trash.
std::optional<std::optional<QString>> FakeVeskoService::trashState(const QString &transcriptId) const
{
    const auto it = m_trash.find(transcriptId.toLower());
    if (it == m_trash.end())
        return std::nullopt;
    return it->second;
}

std::vector<RecordedRequest> FakeVeskoService::trashChanges() const
{
    static const QRegularExpression archive(QStringLiteral("^/v1/transcripts/sync/[^/]+/archive$"));
    std::vector<RecordedRequest> found;
    // Changes that were answered with an error are included, as this reads the request log and not
    // m_trash.
    for (const RecordedRequest &r : m_http.requests())
        if (r.method == "PUT" && archive.match(r.path).hasMatch())
            found.push_back(r);
    return found;
}

std::vector<RecordedRequest> FakeVeskoService::exportSnapshotRequests() const
{
    return m_http.requests("GET", QStringLiteral("/v1/export/snapshot"));
}

std::optional<FakeResponse> FakeVeskoService::answerAccountArchive(const RecordedRequest &r)
{
    static const QRegularExpression trash(QStringLiteral("^/v1/transcripts/sync/([0-9A-Fa-f-]{36})/archive$"));
    static const QRegularExpression one(QStringLiteral("^/v1/transcripts/sync/([0-9A-Fa-f-]{36})$"));
    if (const auto m = trash.match(r.path); m.hasMatch() && r.method == "PUT")
        return changeTrash(m.captured(1).toLower(), r);
    if (const auto m = one.match(r.path); m.hasMatch() && r.method == "DELETE") {
        const QString id = m.captured(1).toLower();
        // The id is remembered after its transcript is gone, so that a later trash change gets a
        // conflict. Deleting an id that was never known succeeds in the same way.
        m_deleted.insert(id);
        m_trash.erase(id);
        // The map is keyed by request id, so the transcript id has to be looked for among the
        // values; erase() returns the next iterator, which keeps the loop valid.
        for (auto it = m_transcriptIds.begin(); it != m_transcriptIds.end();)
            it = it->second.toLower() == id ? m_transcriptIds.erase(it) : std::next(it);
        return ok({{"id", utf8(id)}, {"deleted", true}});
    }
    if (r.path == u"/v1/export/snapshot" && r.method == "GET")
        return exportSnapshot();
    return std::nullopt;
}

FakeResponse FakeVeskoService::changeTrash(const QString &id, const RecordedRequest &r)
{
    const auto body = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("archived") || !body["archived"].is_boolean())
        return FakeResponse::json(422, R"({"error":{"code":"validation_error","message":"archived missing"}})");
    // A transcript deleted for good is gone: the client makes its record final.
    if (m_deleted.count(id))
        return FakeResponse::json(409, R"({"error":{"code":"conflict","message":"transcript deleted"}})");
    const bool archived = body["archived"].get<bool>();
    nlohmann::json ack{{"id", utf8(id)}, {"archived", archived}};
    if (archived) {
        // A transcript already in the trash keeps the time it went there.
        const auto it = m_trash.find(id);
        // Trashing at 10:00 and again at 10:05 therefore acknowledges 10:00 both times. After a
        // restore the inner value is empty, and the next trashing takes a new time.
        const QString at = it != m_trash.end() && it->second ? *it->second
                                                             : QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        m_trash[id] = at;
        ack["archived_at"] = utf8(at);
    } else {
        // The entry is emptied and not erased, so that trashState() can still report that the
        // transcript was restored.
        m_trash[id] = std::nullopt;
    }
    return ok(ack);
}

FakeResponse FakeVeskoService::exportSnapshot() const
{
    // The account's notes in their shared form (keys as they are, not snake_case), with the
    // trash time of a trashed one; no conversations or people are kept here.
    nlohmann::json notes = nlohmann::json::array();
    for (const auto &[requestId, id] : m_transcriptIds) {
        // `t` is const, and operator[] on a const JSON object requires the key to exist: every key
        // read below has to stay in transcriptJson().
        const auto t = nlohmann::json::parse(transcriptJson(requestId).toStdString());
        nlohmann::json note{{"id", t["id"]},
                            {"createdAt", t["created_at"]},
                            {"language", t["language"]},
                            {"mode", t["mode"]},
                            {"provider", t["provider"]},
                            {"rawText", t["raw_text"]},
                            {"cleanText", t["clean_text"]},
                            {"status", t["status"]},
                            {"wordCount", t["word_count"]},
                            {"audioDurationMs", t["audio_duration_ms"]},
                            {"savedTimeSeconds", t["saved_time_seconds"]},
                            {"source", t["source"]}};
        // The first test asks whether the trash state was ever changed, the second whether the
        // transcript is in the trash now; a restored note gets no archivedAt.
        if (const auto state = trashState(id); state && *state)
            note["archivedAt"] = utf8(**state);
        notes.push_back(std::move(note));
    }
    return ok({{"createdAt", utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))},
               {"notes", notes},
               {"conversations", nlohmann::json::array()},
               {"directory", {{"people", nlohmann::json::array()}, {"folders", nlohmann::json::array()}, {"removed", nlohmann::json::object()}}}});
}

} // namespace vesko::e2e

#include "moc_fakeveskoservice.cpp"
