/*
 * Turns the preview's records into JSON and back, and answers a few questions about their values.
 * Fields are read through helpers that throw json::DecodeError, so a record comes out whole or not
 * at all. encodeSnapshot and decodeSnapshot have to agree key by key, because the stored text is
 * read back under the same names. Configuration differs in key style: its document is rewritten to
 * camel case before a field is looked up.
 */
#include "betapreviewrecords.h"

#include <shared/recordcoding.h>

#include <QUuid>

namespace vesko {

using json::Json;
using json::OrderedJson;
using json::optional;
using json::required;

namespace {
// toStdString gives UTF-8, so Cyrillic text survives the trip; the map keys come back through
// QString::fromStdString, its counterpart.
std::string s(const QString &text) { return text.toStdString(); }

// Without braces the text has 36 characters, hyphens included.
QString newRecordUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// Puts the key in front of the path of an inner error: a failure at "text" while reading "brief"
// is reported as "brief.text". The key has to exist; optionalNested checks that first.
template<typename T>
T decodeNested(const Json &object, const char *key, T (*decode)(const Json &))
{
    try {
        return decode(object.at(key));
    } catch (const json::DecodeError &error) {
        throw json::DecodeError(std::string(key) + "." + error.path(), error.what());
    }
}

template<typename T>
std::optional<T> optionalNested(const Json &object, const char *key, T (*decode)(const Json &))
{
    auto it = object.find(key);
    // Only a missing or null value counts as absent. A present value of the wrong type still
    // reaches decode and throws.
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return decodeNested(object, key, decode);
}

void requireObject(const Json &value, const char *what)
{
    if (!value.is_object())
        throw json::DecodeError(what, "expected an object");
}

/// A copy of `value` with every object key converted from snake_case, nested ones included.
Json camelKeys(const Json &value)
{
    // Only keys are converted; string values pass through as they are. If two keys convert to the
    // same name, the one visited later wins.
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[json::fromSnakeCase(it.key())] = camelKeys(it.value());
        return out;
    }
    if (value.is_array()) {
        // An explicit array keeps an empty list a list; a default-constructed value would be null
        // and would later read as absent.
        Json out = Json::array();
        for (const auto &item : value)
            out.push_back(camelKeys(item));
        return out;
    }
    return value;
}
} // namespace

BetaPreviewResult BetaPreviewResult::decode(const Json &object)
{
    requireObject(object, "result");
    BetaPreviewResult r;
    r.requestID = required<QString>(object, "request_id");
    r.text = required<QString>(object, "text");
    r.language = required<QString>(object, "language");
    r.durationMS = required<qint64>(object, "duration_ms");
    r.createdAt = required<QString>(object, "created_at");
    return r;
}

OrderedJson BetaPreviewResult::encode() const
{
    OrderedJson out = OrderedJson::object();
    out["request_id"] = s(requestID);
    out["text"] = s(text);
    out["language"] = s(language);
    out["duration_ms"] = durationMS;
    out["created_at"] = s(createdAt);
    return out;
}

namespace preview {

QString stageText(Stage stage)
{
    switch (stage) {
    case Stage::welcome:
        return QStringLiteral("welcome");
    case Stage::record:
        return QStringLiteral("record");
    case Stage::result:
        return QStringLiteral("result");
    case Stage::account:
        return QStringLiteral("account");
    }
    // Reached only by a value outside the enum, since the switch covers the four stages and has no
    // default.
    return QStringLiteral("welcome");
}

std::optional<Stage> stageFromText(QStringView text)
{
    // Compares against stageText, so both directions share one spelling, case included. A new
    // stage must join this list too, or decodeSnapshot rejects snapshots stored with it.
    for (Stage stage : {Stage::welcome, Stage::record, Stage::result, Stage::account}) {
        if (text == stageText(stage))
            return stage;
    }
    return std::nullopt;
}

// Whatever is not clean is written as "raw", so a further output would need its own branch here
// and in outputFromText.
QString outputText(PreviewOutput output) { return output == PreviewOutput::clean ? QStringLiteral("clean") : QStringLiteral("raw"); }

std::optional<PreviewOutput> outputFromText(QStringView text)
{
    if (text == u"raw")
        return PreviewOutput::raw;
    if (text == u"clean")
        return PreviewOutput::clean;
    return std::nullopt;
}

Session Session::decode(const Json &object)
{
    requireObject(object, "session");
    Session session;
    session.accessToken = required<QString>(object, "access_token");
    session.refreshToken = required<QString>(object, "refresh_token");
    session.tokenExpiresAt = optional<double>(object, "token_expires_at");
    session.expiresAt = required<QString>(object, "expires_at");
    return session;
}

OrderedJson Session::encode() const
{
    OrderedJson out = OrderedJson::object();
    out["access_token"] = s(accessToken);
    out["refresh_token"] = s(refreshToken);
    if (tokenExpiresAt)
        out["token_expires_at"] = *tokenExpiresAt;
    out["expires_at"] = s(expiresAt);
    return out;
}

Snapshot Snapshot::fresh(const QDateTime &now)
{
    Snapshot snapshot;
    snapshot.createdAt = now;
    snapshot.saveID = newRecordUuid();
    return snapshot;
}

// stage, audioPrepared, createdAt, saveID and baseURL are written unconditionally because
// decodeSnapshot requires them. A new Snapshot field needs a line in both functions, otherwise its
// value is lost at the next restore.
QByteArray encodeSnapshot(const Snapshot &snap)
{
    OrderedJson out = OrderedJson::object();
    out["stage"] = s(stageText(snap.stage));
    if (snap.session)
        out["session"] = snap.session->encode();
    if (snap.result)
        out["result"] = snap.result->encode();
    if (snap.brief)
        out["brief"] = snap.brief->encode();
    json::putOptional(out, "pendingID", snap.pendingID);
    json::putOptional(out, "briefID", snap.briefID);
    json::putOptional(out, "audioName", snap.audioName);
    out["audioPrepared"] = snap.audioPrepared;
    if (snap.pendingOutput)
        out["pendingOutput"] = s(outputText(*snap.pendingOutput));
    // Counted from 2001, while the session's token_expires_at counts from 1970. The two numbers
    // differ by 978307200 for the same moment and can't be compared directly.
    out["createdAt"] = json::toReferenceSeconds(snap.createdAt);
    json::putOptional(out, "owner", snap.owner);
    out["saveID"] = s(snap.saveID);
    json::putOptional(out, "saveUsesBrief", snap.saveUsesBrief);
    json::putOptional(out, "usesBrief", snap.usesBrief);
    out["baseURL"] = s(snap.baseURL);
    // A present but empty map is written as {} and comes back as an empty map, distinct from no
    // map.
    if (snap.styleResults) {
        OrderedJson map = OrderedJson::object();
        for (const auto &[key, value] : *snap.styleResults)
            map[s(key)] = value.encode();
        out["styleResults"] = map;
    }
    if (snap.styleIDs) {
        OrderedJson map = OrderedJson::object();
        for (const auto &[key, value] : *snap.styleIDs)
            map[s(key)] = s(value);
        out["styleIDs"] = map;
    }
    if (snap.styledSelection)
        out["styledSelection"] = snap.styledSelection->encode();
    json::putOptional(out, "saveText", snap.saveText);
    json::putOptional(out, "consentVersion", snap.consentVersion);
    return QByteArray::fromStdString(json::writeJson(out));
}

// Keys added later should be read as optional: a required one would make snapshots stored before
// it fail as a whole, and SnapshotStore::restore would then return nothing.
Snapshot decodeSnapshot(const QByteArray &bytes)
{
    const Json object = json::parse(bytes);
    requireObject(object, "$");
    Snapshot snap;
    const auto stage = stageFromText(required<QString>(object, "stage"));
    // An unknown stage rejects the snapshot instead of falling back to welcome.
    if (!stage)
        throw json::DecodeError("stage", "unknown stage");
    snap.stage = *stage;
    snap.session = optionalNested<Session>(object, "session", &Session::decode);
    snap.result = optionalNested<BetaPreviewResult>(object, "result", &BetaPreviewResult::decode);
    snap.brief = optionalNested<BetaPreviewResult>(object, "brief", &BetaPreviewResult::decode);
    snap.pendingID = optional<QString>(object, "pendingID");
    snap.briefID = optional<QString>(object, "briefID");
    snap.audioName = optional<QString>(object, "audioName");
    snap.audioPrepared = required<bool>(object, "audioPrepared");
    if (const auto output = optional<QString>(object, "pendingOutput")) {
        snap.pendingOutput = outputFromText(*output);
        // outputFromText returns nothing for unknown text, which would look the same as no pending
        // output, so that case has to throw.
        if (!snap.pendingOutput)
            throw json::DecodeError("pendingOutput", "unknown output");
    }
    snap.createdAt = json::decodeReferenceSeconds(required<Json>(object, "createdAt"), "createdAt");
    snap.owner = optional<QString>(object, "owner");
    snap.saveID = required<QString>(object, "saveID");
    snap.saveUsesBrief = optional<bool>(object, "saveUsesBrief");
    snap.usesBrief = optional<bool>(object, "usesBrief");
    snap.baseURL = required<QString>(object, "baseURL");
    if (auto it = object.find("styleResults"); it != object.end() && !it->is_null()) {
        requireObject(*it, "styleResults");
        std::map<QString, BetaPreviewResult> map;
        for (auto entry = it->begin(); entry != it->end(); ++entry)
            map[QString::fromStdString(entry.key())] = BetaPreviewResult::decode(entry.value());
        snap.styleResults = std::move(map);
    }
    if (auto it = object.find("styleIDs"); it != object.end() && !it->is_null()) {
        requireObject(*it, "styleIDs");
        std::map<QString, QString> map;
        for (auto entry = it->begin(); entry != it->end(); ++entry)
            map[QString::fromStdString(entry.key())] = json::Reader<QString>::read(entry.value(), "styleIDs." + entry.key());
        snap.styleIDs = std::move(map);
    }
    snap.styledSelection = optionalNested<BetaPreviewResult>(object, "styledSelection", &BetaPreviewResult::decode);
    snap.saveText = optional<QString>(object, "saveText");
    snap.consentVersion = optional<QString>(object, "consentVersion");
    return snap;
}

bool isKeptRecordingName(const QString &audioName, const std::optional<QString> &pendingID)
{
    if (!pendingID || !audioName.endsWith(QLatin1String(".wav")))
        return false;
    const QString id = audioName.chopped(4);
    // Matching pendingID isn't enough, as any text could stand in both places; the shape is
    // checked as well. A 40-character name leaves 36 after ".wav" is cut, which rules out the
    // braced form (38) and the one without hyphens (32).
    if (id != *pendingID || id.size() != 36 || id != id.toLower())
        return false;
    // Null means the text did not parse, and the all-zero UUID is refused along with it.
    return !QUuid::fromString(id).isNull();
}

Consent Consent::decode(const Json &object)
{
    requireObject(object, "$");
    return Consent{required<QString>(object, "consent_version")};
}

Failure Failure::decode(const Json &object)
{
    requireObject(object, "$");
    // The message is mandatory and the code is not, so an answer without a usable "error" object
    // throws instead of giving a Failure with empty text.
    const Json &detail = required<Json>(object, "error");
    requireObject(detail, "error");
    Failure failure;
    failure.error.message = required<QString>(detail, "message");
    failure.error.code = optional<QString>(detail, "code");
    return failure;
}

Configuration Configuration::decode(const Json &document)
{
    // Converting first is harmless for a document that isn't an object: camelKeys returns it as
    // some non-object, and the next check throws.
    const Json object = camelKeys(document);
    requireObject(object, "$");
    Configuration config;
    // Missing features are no error; previewEnabled() then answers false.
    if (auto it = object.find("features"); it != object.end() && !it->is_null()) {
        requireObject(*it, "features");
        config.features = Features{optional<bool>(*it, "previewEnabled")};
    }
    if (auto it = object.find("transcription"); it != object.end() && !it->is_null())
        config.transcription = coding::decode<ServerSTTConfiguration::Transcription>(*it, coding::KeyStyle::plain);
    return config;
}

bool Configuration::allowsGuestTranscription() const
{
    if (!previewEnabled())
        return false;
    // A missing availability flag counts as not verified.
    if (!transcription || !transcription->availabilityVerified.value_or(false))
        return false;
    if (!transcription->providers || transcription->providers->empty())
        return false;
    const QString wanted = transcription->defaultProvider.value_or(QStringLiteral("groq"));
    // The first provider with the wanted id decides, and others are not tried. If its default
    // model is "m2" and its models are only "m1", the answer is false even when another provider
    // is complete.
    for (const auto &provider : *transcription->providers) {
        if (provider.id != wanted)
            continue;
        // An empty default model is refused before the search, so an empty entry in the list
        // cannot match it.
        return !provider.defaultModel.isEmpty()
            && std::find(provider.models.begin(), provider.models.end(), provider.defaultModel) != provider.models.end();
    }
    return false;
}

PreviewError::PreviewError(Kind kind, QString text)
    : std::runtime_error("preview error")
    , m_kind(kind)
    , m_text(std::move(text))
{
}

QString PreviewError::errorDescription() const
{
    // retryExhausted() passes no text, so its sentence is supplied here.
    if (m_kind == Kind::retryExhausted)
        return QStringLiteral("Не удалось обработать эту запись после нескольких попыток. Запиши новую фразу.");
    return m_text;
}

} // namespace preview
} // namespace vesko
