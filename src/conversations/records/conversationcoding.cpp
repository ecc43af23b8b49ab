/*
 * Converts conversation records, summaries, questions and directories to JSON and back, and reads
 * and writes whole record files. Decoding goes through small readers that carry a path for error
 * messages; the helper chosen for a member decides whether a bad value fails the file, gives a
 * default or drops one list element. In record files the words, voices and turns can bypass the
 * JSON document: recordFileBytes merges them as text among the other members, and decodeRecordFile
 * tries faster readers before the full document. Both routes share encodeWithoutLists and
 * decodeRecord, and their member names, order and defaults must agree.
 */
#include "conversationcoding.h"

#include "conversationrecordtext.h"
#include "textrules.h"

#include <support/boundary.h>
#include <support/identifiers.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace vesko::conversationcoding {

using json::DecodeError;
using json::Json;

namespace {

// --- reading --------------------------------------------------------------------------------

std::string at(const std::string &path, const char *key) { return path + "." + key; }

/// The member, or null when it is absent or JSON null.
const Json *present(const Json &object, const char *key)
{
    // A null member counts as absent, so required() reports it as "missing" and not as a wrong
    // type.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

void requireObject(const Json &value, const std::string &path)
{
    if (!value.is_object())
        throw DecodeError(path, "expected an object");
}

// These five give the json::Reader specialisations plain names, so they can be passed as the
// `read` or `element` argument of the helpers below.
QString readString(const Json &v, const std::string &path) { return json::Reader<QString>::read(v, path); }
double readNumber(const Json &v, const std::string &path) { return json::Reader<double>::read(v, path); }
int readInt(const Json &v, const std::string &path) { return json::Reader<int>::read(v, path); }
qint64 readInt64(const Json &v, const std::string &path) { return json::Reader<qint64>::read(v, path); }
bool readBool(const Json &v, const std::string &path) { return json::Reader<bool>::read(v, path); }

// The strictest of the member helpers: an absent, null or undecodable member throws. Swapping one
// helper for another changes which files load, because a DecodeError that no lenient or lossy
// caller stops fails the whole file.
template<typename F>
auto required(const Json &object, const char *key, const std::string &path, F read)
{
    const Json *member = present(object, key);
    if (!member)
        throw DecodeError(at(path, key), "missing");
    return read(*member, at(path, key));
}

/// Absent or null gives nothing; a present value must decode.
template<typename F>
auto strictOptional(const Json &object, const char *key, const std::string &path, F read)
    -> std::optional<decltype(read(object, path))>
{
    // The decltype in the return type only names what read gives; read itself runs solely when the
    // member is present.
    const Json *member = present(object, key);
    if (!member)
        return std::nullopt;
    return read(*member, at(path, key));
}

/// Any failure gives nothing.
template<typename F>
auto lenient(const Json &object, const char *key, const std::string &path, F read)
    -> std::optional<decltype(read(object, path))>
{
    const Json *member = present(object, key);
    if (!member)
        return std::nullopt;
    // Only DecodeError is swallowed. For a member with structure this covers everything inside it,
    // so one bad entry deep in a map discards the whole map.
    try {
        return read(*member, at(path, key));
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

// One bad element fails the whole list, and the error path names it by index, as in
// "$.words[3].start". Use lossy() where the remaining elements are worth keeping.
template<typename T, typename F>
QList<T> strictList(const Json &v, const std::string &path, F element)
{
    if (!v.is_array())
        throw DecodeError(path, "expected an array");
    QList<T> list;
    list.reserve(qsizetype(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i)
        list.append(element(v[i], path + "[" + std::to_string(i) + "]"));
    return list;
}

/// A lossy list under `key`; absent or not an array gives the empty list.
template<typename T, typename F>
QList<T> lossy(const Json &object, const char *key, const std::string &path, F element)
{
    const Json *member = present(object, key);
    if (!member || !member->is_array())
        return {};
    // The elements that decode are kept, so the result may be shorter than the stored array and
    // positions in it need not match the file.
    return ConversationLossyList<T>::decode(*member, at(path, key), element).values;
}

QStringList stringList(const Json &v, const std::string &path)
{
    const QList<QString> list = strictList<QString>(v, path, readString);
    return QStringList(list);
}

/// A decimal integer member name: an optional sign and digits, within int range.
int speakerKey(const std::string &key, const std::string &path)
{
    std::size_t from = 0;
    if (!key.empty() && (key[0] == '+' || key[0] == '-'))
        from = 1;
    // Refuses the empty name and a sign with no digits after it.
    if (key.size() == from)
        throw DecodeError(path, "not a speaker number: " + key);
    for (std::size_t i = from; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9')
            throw DecodeError(path, "not a speaker number: " + key);
    }
    // from_chars accepts a minus but no plus, so a leading plus is stepped over. Parsing into 64
    // bits lets "3000000000" be read first and then refused by the int range test; a name too long
    // even for 64 bits comes back as an error code.
    long long value = 0;
    const char *begin = key.data() + (key[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, key.data() + key.size(), value);
    if (error != std::errc() || end != key.data() + key.size() || value < INT32_MIN || value > INT32_MAX)
        throw DecodeError(path, "speaker number out of range: " + key);
    return int(value);
}

std::map<int, QString> speakerMap(const Json &v, const std::string &path)
{
    requireObject(v, path);
    std::map<int, QString> map;
    // Different spellings of one number land on the same speaker and the last one visited wins.
    // Names are visited in sorted order, so with "+1" and "1" both present the text under "1" is
    // kept.
    for (auto it = v.begin(); it != v.end(); ++it)
        map[speakerKey(it.key(), path)] = readString(it.value(), path + "." + it.key());
    return map;
}

float readFloat(const Json &v, const std::string &path)
{
    const double d = readNumber(v, path);
    // A double such as 1e39 is finite but becomes infinity as a float, so the test has to follow
    // the narrowing.
    const float f = float(d);
    if (!std::isfinite(f))
        throw DecodeError(path, "outside the range of a 32-bit float");
    return f;
}

// Strict in itself: one bad speaker number or value fails the whole map. decodeRecord reads it
// leniently, so such a record still loads, but without any voice prints.
std::map<int, QList<float>> printMap(const Json &v, const std::string &path)
{
    requireObject(v, path);
    std::map<int, QList<float>> map;
    for (auto it = v.begin(); it != v.end(); ++it)
        map[speakerKey(it.key(), path)] = strictList<float>(it.value(), path + "." + it.key(), readFloat);
    return map;
}

ConversationWord readWord(const Json &v, const std::string &path)
{
    requireObject(v, path);
    // Braced initialisers are evaluated left to right, so when several members are missing the
    // error names text first, then start, then end.
    return {required(v, "text", path, readString), required(v, "start", path, readNumber), required(v, "end", path, readNumber)};
}

// Used by the document route only. RecordScan::finishElement builds the same values from the text,
// and a member added here has to be added there too.
ConversationVoice readVoice(const Json &v, const std::string &path)
{
    requireObject(v, path);
    return {required(v, "start", path, readNumber), required(v, "end", path, readNumber), required(v, "speaker", path, readInt)};
}

// The document route's reader for a turn. id, wordCount and uid may be missing or wrong, while
// start, end, speakers and text must decode. RecordScan applies the same defaults to missing
// members and gives up on wrong ones, which brings them back here.
ConversationTurn readTurn(const Json &v, const std::string &path)
{
    requireObject(v, path);
    ConversationTurn turn;
    turn.id = lenient(v, "id", path, readInt).value_or(0);
    turn.start = required(v, "start", path, readNumber);
    turn.end = required(v, "end", path, readNumber);
    turn.speakers = required(v, "speakers", path, [](const Json &a, const std::string &p) { return strictList<int>(a, p, readInt); });
    turn.text = required(v, "text", path, readString);
    const auto count = lenient(v, "wordCount", path, readInt);
    // A stored count is taken as it is, without comparing it with the text. Only a missing or
    // unreadable one is counted afresh.
    turn.wordCount = count ? *count : int(textrules::words(turn.text).size());
    turn.uid = lenient(v, "uid", path, readString);
    return turn;
}

// A present bundleID or site of the wrong type fails the source. decodeRecord reads the source
// leniently, so the record then loads with no source at all.
ConversationSource readSource(const Json &v, const std::string &path)
{
    requireObject(v, path);
    return {required(v, "name", path, readString), strictOptional(v, "bundleID", path, readString),
            strictOptional(v, "site", path, readString)};
}

// Only points can fail a section. Since sections are a strict list inside a strict summary, a
// section without readable points fails the record that holds it.
ConversationSummary::Section readSection(const Json &v, const std::string &path)
{
    requireObject(v, path);
    ConversationSummary::Section section;
    section.title = lenient(v, "title", path, readString).value_or(QString());
    section.points = required(v, "points", path, stringList);
    // May hold fewer IDs than there are points, or none at all; decodeSummary calls
    // normalizeLineIDs once everything is read.
    section.pointIDs = QStringList(lossy<QString>(v, "pointIDs", path, readString));
    return section;
}

// All three members are required, but the list of mentions is lossy, so an incomplete mention is
// dropped without harming the summary.
ConversationSummary::Mention readMention(const Json &v, const std::string &path)
{
    requireObject(v, path);
    return {required(v, "label", path, readString), required(v, "name", path, readString), required(v, "why", path, readString)};
}

ConversationSummary::Highlight readHighlight(const Json &v, const std::string &path)
{
    requireObject(v, path);
    ConversationSummary::Highlight h;
    h.text = required(v, "text", path, readString);
    h.turn = required(v, "turn", path, readInt);
    h.start = required(v, "start", path, readNumber);
    // A missing speaker is fine, but one of the wrong type fails this highlight, which the lossy
    // list in decodeSummary then leaves out.
    h.speaker = strictOptional(v, "speaker", path, readInt);
    return h;
}

// The labels are the member names, and each value must be an int. One bad value fails the map, and
// decodeSummary then goes on with no voices.
std::map<QString, int> voiceLabels(const Json &v, const std::string &path)
{
    requireObject(v, path);
    std::map<QString, int> map;
    for (auto it = v.begin(); it != v.end(); ++it)
        map[QString::fromStdString(it.key())] = readInt(it.value(), path + "." + it.key());
    return map;
}

// Strict throughout: even an unreadable contactID or updated throws, and because the directory
// reads its people as a strict list, that fails the whole directory.
ConversationPerson readPerson(const Json &v, const std::string &path)
{
    requireObject(v, path);
    ConversationPerson p;
    p.id = required(v, "id", path, readString);
    p.name = required(v, "name", path, readString);
    p.isMe = required(v, "isMe", path, readBool);
    p.contactID = strictOptional(v, "contactID", path, readString);
    p.updated = strictOptional(v, "updated", path, decodeDate);
    return p;
}

// As strict as readPerson. An absent or null optional member is accepted, but one of the wrong
// type fails the directory.
ConversationFolder readFolder(const Json &v, const std::string &path)
{
    requireObject(v, path);
    ConversationFolder f;
    f.id = required(v, "id", path, readString);
    f.name = required(v, "name", path, readString);
    f.note = strictOptional(v, "note", path, readString);
    f.symbol = strictOptional(v, "symbol", path, readString);
    f.color = strictOptional(v, "color", path, readInt);
    f.updated = strictOptional(v, "updated", path, decodeDate);
    return f;
}

// --- writing --------------------------------------------------------------------------------

Json strings(const QStringList &list)
{
    Json array = Json::array();
    for (const QString &s : list)
        array.push_back(s.toStdString());
    return array;
}

// The element type decides the JSON type: ints become JSON integers and doubles become floats,
// which walkFinite later checks.
template<typename T>
Json numbers(const QList<T> &list)
{
    Json array = Json::array();
    for (const T &n : list)
        array.push_back(n);
    return array;
}

/// A float in its own shortest decimal form, so 0.1f is written as 0.1.
double shortFloat(float f)
{
    // A NaN or infinity is passed on unchanged, so that the finite check before writing can refuse
    // it by its path.
    if (!std::isfinite(f))
        return double(f);
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, f);
    if (error != std::errc())
        return double(f);
    *end = '\0';
    return std::strtod(buffer, nullptr);
}

// The inverse of speakerMap. JSON members are ordered as text and not as numbers, so speaker 10 is
// written before speaker 2.
Json speakerObject(const std::map<int, QString> &map)
{
    Json object = Json::object();
    for (const auto &[speaker, text] : map)
        object[std::to_string(speaker)] = text.toStdString();
    return object;
}

// writeWords and writeVoices write these same members straight to text. A change here needs the
// same change there, and in the readers of both routes.
Json encodeWord(const ConversationWord &w) { return {{"text", w.text.toStdString()}, {"start", w.start}, {"end", w.end}}; }
Json encodeVoice(const ConversationVoice &v) { return {{"start", v.start}, {"end", v.end}, {"speaker", v.speaker}}; }

Json encodeTurn(const ConversationTurn &t)
{
    Json j = {{"id", t.id}, {"start", t.start}, {"end", t.end}, {"speakers", numbers(t.speakers)},
              {"text", t.text.toStdString()}, {"wordCount", t.wordCount}};
    // Goes with the "uid" branch in writeTurns, which writes the member only when the turn has
    // one.
    json::putOptional(j, "uid", t.uid);
    return j;
}

Json encodeSource(const ConversationSource &s)
{
    Json j = {{"name", s.name.toStdString()}};
    json::putOptional(j, "bundleID", s.bundleID);
    json::putOptional(j, "site", s.site);
    return j;
}

// Looks depth first for a NaN or infinity and throws with the path of the first one found. `path`
// is a single shared buffer, extended before each descent and cut back after it, so no string is
// built per value. When an error is thrown it still holds the full path of the offending number.
void walkFinite(const Json &value, std::string &path)
{
    switch (value.type()) {
    case Json::value_t::number_float:
        if (!std::isfinite(value.get<double>()))
            throw ConversationEncodingError(path.empty() ? "$" : path);
        return;
    case Json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::size_t mark = path.size();
            path += '.';
            path += it.key();
            walkFinite(it.value(), path);
            // Cuts the path back to the parent, ready for the next member; without this the names
            // of siblings would pile up in it.
            path.resize(mark);
        }
        return;
    case Json::value_t::array:
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::size_t mark = path.size();
            // Piece by piece: GCC 12 at -O3 takes a joined temporary for an overlapping copy.
            path += '[';
            path += std::to_string(i);
            path += ']';
            walkFinite(value[i], path);
            path.resize(mark);
        }
        return;
    // Integers, strings, booleans and null cannot be non-finite.
    default:
        return;
    }
}

} // namespace

// --- dates ----------------------------------------------------------------------------------

Json encodeDate(const QDateTime &date) { return json::toReferenceSeconds(date); }

// Dates are seconds from the reference date, and negative ones lie before it. The bound of 1e12
// seconds is about 31,700 years either way, which keeps absurd numbers away from the conversion to
// QDateTime. Whether a refused date fails the record depends on the caller: created is required,
// while updatedAt and archivedAt are lenient.
QDateTime decodeDate(const Json &value, const std::string &path)
{
    const double seconds = readNumber(value, path);
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12)
        throw DecodeError(path, "date out of range");
    return json::fromReferenceSeconds(seconds);
}

// --- records --------------------------------------------------------------------------------

namespace {

/// Every member of a record but its three long lists (words, voices, turns).
Json encodeWithoutLists(const ConversationRecord &r)
{
    // Goes through shortFloat, because a float widened to double would be written with the digits
    // of its rounding error: 0.1f would come out as 0.10000000149011612.
    Json prints = Json::object();
    for (const auto &[speaker, print] : r.voicePrints) {
        Json values = Json::array();
        for (float f : print)
            values.push_back(shortFloat(f));
        prints[std::to_string(speaker)] = std::move(values);
    }
    Json questions = Json::array();
    for (const ConversationQuestion &q : r.questions)
        questions.push_back(encode(q));

    // Shared by encode() and recordFileBytes(), so a member added here reaches both. It must also
    // be read in decodeRecord, or it is lost the next time a loaded record is saved.
    Json j = Json::object();
    j["id"] = r.id.toStdString();
    j["ownerID"] = r.ownerID.toStdString();
    j["title"] = r.title.toStdString();
    j["created"] = encodeDate(r.created);
    j["duration"] = r.duration;
    j["state"] = ConversationRecord::rawValue(r.state).toStdString();
    j["speakerOrder"] = numbers(r.speakerOrder);
    j["speakerNames"] = speakerObject(r.speakerNames);
    json::putOptional(j, "message", r.message);
    j["revision"] = r.revision;
    j["speakerPeople"] = speakerObject(r.speakerPeople);
    json::putOptional(j, "folderID", r.folderID);
    json::putOptional(j, "speakerHint", r.speakerHint);
    j["corrected"] = r.corrected;
    j["marks"] = numbers(r.marks);
    j["voicePrints"] = std::move(prints);
    // Left out when absent, which decodeRecord reads back as no summary.
    if (r.summary)
        j["summary"] = encode(*r.summary);
    j["titled"] = r.titled;
    j["questions"] = std::move(questions);
    j["callTitles"] = strings(r.callTitles);
    j["callTexts"] = strings(r.callTexts);
    j["summaryOutdated"] = r.summaryOutdated;
    if (r.source)
        j["source"] = encodeSource(*r.source);
    json::putOptional(j, "device", r.device);
    j["liveNames"] = r.liveNames;
    j["deviceOnly"] = r.deviceOnly;
    j["updatedAt"] = encodeDate(r.updatedAt);
    if (r.archivedAt)
        j["archivedAt"] = encodeDate(*r.archivedAt);
    return j;
}

// Builds a record from the document `v`, taking each long list from `lists` when it is set there
// and from `v` otherwise. Lists are moved out, so `lists` is used up by the call. With a null
// `lists`, everything comes from the document.
ConversationRecord decodeRecord(const Json &v, LongLists *lists)
{
    const std::string path = "$";
    requireObject(v, path);
    ConversationRecord r;
    r.id = required(v, "id", path, readString);
    r.ownerID = required(v, "ownerID", path, readString);
    r.title = required(v, "title", path, readString);
    r.created = required(v, "created", path, decodeDate);
    // Lenient members with a default let a record load when they are missing or damaged. The
    // defaults for duration, state and revision are repeated in decodeRecordIdentity and must stay
    // equal there.
    r.duration = lenient(v, "duration", path, readNumber).value_or(0.0);
    // Falls back to ready whenever stateFromRaw gives nothing, for example for a state name it
    // does not know.
    r.state = ConversationRecord::stateFromRaw(lenient(v, "state", path, readString).value_or(QString()))
                  .value_or(ConversationRecord::State::ready);
    // An engaged but empty list counts as read. An unset one means the fast reader met no such
    // member, and required() then reports it as missing, with the same error as the document
    // route.
    if (lists && lists->words)
        r.words = std::move(*lists->words);
    else
        r.words = required(v, "words", path, [](const Json &a, const std::string &p) { return strictList<ConversationWord>(a, p, readWord); });
    if (lists && lists->voices)
        r.voices = std::move(*lists->voices);
    else
        r.voices = required(v, "voices", path, [](const Json &a, const std::string &p) { return strictList<ConversationVoice>(a, p, readVoice); });
    if (lists && lists->turns)
        r.turns = std::move(*lists->turns);
    else
        r.turns = required(v, "turns", path, [](const Json &a, const std::string &p) { return strictList<ConversationTurn>(a, p, readTurn); });
    r.speakerOrder = required(v, "speakerOrder", path, [](const Json &a, const std::string &p) { return strictList<int>(a, p, readInt); });
    r.speakerNames = required(v, "speakerNames", path, speakerMap);
    r.message = lenient(v, "message", path, readString);
    r.revision = lenient(v, "revision", path, readInt64).value_or(0);
    r.speakerPeople = lenient(v, "speakerPeople", path, speakerMap).value_or(std::map<int, QString>());
    r.folderID = lenient(v, "folderID", path, readString);
    r.speakerHint = lenient(v, "speakerHint", path, readInt);
    r.corrected = lenient(v, "corrected", path, readBool).value_or(false);
    // Marks that are not numbers are dropped and the others kept.
    r.marks = lossy<double>(v, "marks", path, readNumber);
    r.voicePrints = lenient(v, "voicePrints", path, printMap).value_or(std::map<int, QList<float>>());
    // Strict when present: an unreadable summary fails the record instead of being quietly lost
    // and then missing from the next save. decodeSummary supplies its own path, so the one passed
    // in is ignored.
    r.summary = strictOptional(v, "summary", path, [](const Json &s, const std::string &) { return decodeSummary(s); });
    r.titled = lenient(v, "titled", path, readBool).value_or(false);
    r.questions = lossy<ConversationQuestion>(v, "questions", path, [](const Json &q, const std::string &) { return decodeQuestion(q); });
    r.callTitles = QStringList(lossy<QString>(v, "callTitles", path, readString));
    r.callTexts = QStringList(lossy<QString>(v, "callTexts", path, readString));
    r.summaryOutdated = lenient(v, "summaryOutdated", path, readBool).value_or(false);
    r.source = lenient(v, "source", path, readSource);
    r.device = lenient(v, "device", path, readString);
    r.liveNames = lenient(v, "liveNames", path, readBool).value_or(false);
    // Unlike the flags around it, this one is strict when present: a value that is not a boolean
    // fails the record and does not quietly turn into false.
    r.deviceOnly = strictOptional(v, "deviceOnly", path, readBool).value_or(false);
    // Needs r.created, which is why created is decoded earlier in this function.
    r.updatedAt = lenient(v, "updatedAt", path, decodeDate).value_or(r.created);
    r.archivedAt = lenient(v, "archivedAt", path, decodeDate);
    // Done here, where every decoding route passes, so turns come out the same whichever reader
    // supplied them. The numbers and IDs in the result may therefore differ from those stored in
    // the file.
    r.turns = ConversationTurn::withStableUIDs(ConversationTurn::renumbered(std::move(r.turns)));
    return r;
}

} // namespace

// The document form of a record, with the long lists as ordinary arrays. recordFileBytes is the
// direct way to the text of the same record, and both must describe the same members.
Json encode(const ConversationRecord &r)
{
    Json j = encodeWithoutLists(r);
    Json words = Json::array();
    for (const ConversationWord &w : r.words)
        words.push_back(encodeWord(w));
    Json voices = Json::array();
    for (const ConversationVoice &v : r.voices)
        voices.push_back(encodeVoice(v));
    Json turns = Json::array();
    for (const ConversationTurn &t : r.turns)
        turns.push_back(encodeTurn(t));
    j["words"] = std::move(words);
    j["voices"] = std::move(voices);
    j["turns"] = std::move(turns);
    return j;
}

// The public form, for a document that holds the long lists itself.
ConversationRecord decodeRecord(const Json &v) { return decodeRecord(v, nullptr); }

// --- summaries and questions ----------------------------------------------------------------

Json encode(const ConversationSummary &s)
{
    // The ID lists of decisions and items are written only when they hold something, whereas each
    // section's pointIDs is written even when empty. All of these are read back as lossy lists,
    // where absent and empty come to the same.
    Json j = Json::object();
    json::putOptional(j, "title", s.title);
    Json voices = Json::object();
    for (const auto &[label, speaker] : s.voices)
        voices[label.toStdString()] = speaker;
    j["voices"] = std::move(voices);
    j["overview"] = s.overview.toStdString();
    Json sections = Json::array();
    for (const ConversationSummary::Section &section : s.sections)
        sections.push_back({{"title", section.title.toStdString()}, {"points", strings(section.points)}, {"pointIDs", strings(section.pointIDs)}});
    j["sections"] = std::move(sections);
    j["decisions"] = strings(s.decisions);
    j["items"] = strings(s.items);
    j["done"] = numbers(s.done);
    j["created"] = encodeDate(s.created);
    Json mentioned = Json::array();
    for (const ConversationSummary::Mention &m : s.mentioned)
        mentioned.push_back({{"label", m.label.toStdString()}, {"name", m.name.toStdString()}, {"why", m.why.toStdString()}});
    j["mentioned"] = std::move(mentioned);
    json::putOptional(j, "liked", s.liked);
    json::putOptional(j, "feedbackReason", s.feedbackReason);
    Json highlights = Json::array();
    for (const ConversationSummary::Highlight &h : s.highlights) {
        Json item = {{"text", h.text.toStdString()}, {"turn", h.turn}, {"start", h.start}};
        // A highlight without a speaker is still a full highlight; readHighlight accepts it
        // without the member.
        json::putOptional(item, "speaker", h.speaker);
        highlights.push_back(std::move(item));
    }
    j["highlights"] = std::move(highlights);
    if (!s.decisionIDs.isEmpty())
        j["decisionIDs"] = strings(s.decisionIDs);
    if (!s.itemIDs.isEmpty())
        j["itemIDs"] = strings(s.itemIDs);
    return j;
}

// Reads the current form and two older ones. title, overview, voices, liked and the like are
// lenient, while sections, decisions and items throw when present but wrong. The path is fixed, so
// errors say "$.summary" whether the summary stands alone or inside a record.
ConversationSummary decodeSummary(const Json &v)
{
    const std::string path = "$.summary";
    requireObject(v, path);
    ConversationSummary s;
    s.created = QDateTime::currentDateTimeUtc();
    s.title = lenient(v, "title", path, readString);
    s.voices = lenient(v, "voices", path, voiceLabels).value_or(std::map<QString, int>());
    s.overview = lenient(v, "overview", path, readString).value_or(QString());
    // The older forms are looked at only when sections is absent or null; a present sections of
    // the wrong type throws. For example {"text": "Agreed"} becomes one section titled
    // legacySectionTitle() with the single point "Agreed". A points list is preferred to text.
    if (const Json *sections = present(v, "sections")) {
        s.sections = strictList<ConversationSummary::Section>(*sections, at(path, "sections"), readSection);
    } else {
        QStringList points;
        if (const Json *older = present(v, "points"))
            points = stringList(*older, at(path, "points"));
        else if (const Json *text = present(v, "text"))
            points = QStringList{readString(*text, at(path, "text"))};
        // An older summary with an empty points list gets no section, not an empty one.
        if (!points.isEmpty())
            s.sections.append({ConversationSummary::legacySectionTitle(), points, {}});
    }
    s.decisions = strictOptional(v, "decisions", path, stringList).value_or(QStringList());
    s.items = strictOptional(v, "items", path, stringList).value_or(QStringList());
    s.done = lossy<int>(v, "done", path, readInt);
    if (const auto created = lenient(v, "created", path, decodeDate))
        s.created = *created;
    s.mentioned = lossy<ConversationSummary::Mention>(v, "mentioned", path, readMention);
    s.liked = lenient(v, "liked", path, readBool);
    s.feedbackReason = lenient(v, "feedbackReason", path, readString);
    s.highlights = lossy<ConversationSummary::Highlight>(v, "highlights", path, readHighlight);
    s.decisionIDs = QStringList(lossy<QString>(v, "decisionIDs", path, readString));
    s.itemIDs = QStringList(lossy<QString>(v, "itemIDs", path, readString));
    // Comes last, when all lines and IDs are in place: the ID lists are lossy, so they may be
    // shorter than the lines they belong to, or empty.
    s.normalizeLineIDs();
    return s;
}

Json encode(const ConversationQuestion &q)
{
    // The id is written in the form upperUuid gives, while decodeQuestion leaves the reading of it
    // to parseUuid.
    Json j = {{"id", upperUuid(q.id).toStdString()},
              {"question", q.question.toStdString()},
              {"answer", q.answer.toStdString()},
              {"found", ConversationQuestion::rawValue(q.found).toStdString()},
              {"moments", numbers(q.moments)},
              {"created", encodeDate(q.created)}};
    json::putOptional(j, "outdated", q.outdated);
    return j;
}

// Only question and answer are required. decodeRecord keeps its questions as a lossy list, so one
// lacking either is dropped from the record, whereas a direct caller gets the DecodeError.
ConversationQuestion decodeQuestion(const Json &v)
{
    const std::string path = "$.question";
    requireObject(v, path);
    ConversationQuestion q;
    q.question = required(v, "question", path, readString);
    q.answer = required(v, "answer", path, readString);
    // A missing or malformed id leaves the one that a new ConversationQuestion starts with.
    if (const auto id = lenient(v, "id", path, readString)) {
        if (const auto uuid = parseUuid(*id))
            q.id = *uuid;
    }
    // Falls back to partly whenever foundFromRaw gives nothing.
    q.found = ConversationQuestion::foundFromRaw(lenient(v, "found", path, readString).value_or(QString()))
                  .value_or(ConversationQuestion::Found::partly);
    q.moments = lossy<double>(v, "moments", path, readNumber);
    if (const auto created = lenient(v, "created", path, decodeDate))
        q.created = *created;
    q.outdated = lenient(v, "outdated", path, readBool);
    return q;
}

// --- directory ------------------------------------------------------------------------------

Json encode(const ConversationPerson &p)
{
    Json j = {{"id", p.id.toStdString()}, {"name", p.name.toStdString()}, {"isMe", p.isMe}};
    json::putOptional(j, "contactID", p.contactID);
    if (p.updated)
        j["updated"] = encodeDate(*p.updated);
    return j;
}

Json encode(const ConversationFolder &f)
{
    Json j = {{"id", f.id.toStdString()}, {"name", f.name.toStdString()}};
    json::putOptional(j, "note", f.note);
    json::putOptional(j, "symbol", f.symbol);
    json::putOptional(j, "color", f.color);
    if (f.updated)
        j["updated"] = encodeDate(*f.updated);
    return j;
}

Json encode(const ConversationDirectory &d)
{
    Json people = Json::array();
    for (const ConversationPerson &p : d.people)
        people.push_back(encode(p));
    Json folders = Json::array();
    for (const ConversationFolder &f : d.folders)
        folders.push_back(encode(f));
    // Maps each removed id to its date. The dates use the same reference seconds as the dates in
    // records.
    Json removed = Json::object();
    for (const auto &[id, date] : d.removed)
        removed[id.toStdString()] = encodeDate(date);
    return {{"people", std::move(people)}, {"folders", std::move(folders)}, {"removed", std::move(removed)}};
}

// Each of the three members may be absent, which gives an empty collection, but what is present
// must decode in full. A single bad person, folder or date throws, so a caller never receives a
// directory with entries silently left out.
ConversationDirectory decodeDirectory(const Json &v)
{
    const std::string path = "$";
    requireObject(v, path);
    ConversationDirectory d;
    if (const Json *people = present(v, "people"))
        d.people = strictList<ConversationPerson>(*people, at(path, "people"), readPerson);
    if (const Json *folders = present(v, "folders"))
        d.folders = strictList<ConversationFolder>(*folders, at(path, "folders"), readFolder);
    if (const Json *removed = present(v, "removed")) {
        requireObject(*removed, at(path, "removed"));
        for (auto it = removed->begin(); it != removed->end(); ++it)
            d.removed[QString::fromStdString(it.key())] = decodeDate(it.value(), at(path, "removed") + "." + it.key());
    }
    return d;
}

// --- files ----------------------------------------------------------------------------------

void requireFinite(const Json &value)
{
    // Paths start at the root sign, so an error reads like "$.marks[2]".
    std::string path = "$";
    walkFinite(value, path);
}

QByteArray fileBytes(const Json &value)
{
    // Must come before the writing, because nlohmann writes a NaN or infinity as null, which would
    // lose the number without any error.
    requireFinite(value);
    const std::string text = json::writeJson(value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

Json parseFile(const QByteArray &bytes) { return json::parse(bytes); }

namespace {

/// Collects the scalar members of the top-level object named in `wanted` and stops the parse
/// once all are there. nlohmann's event parser keeps its own stack, so depth costs no recursion.
class IdentityScan : public nlohmann::json_sax<Json> {
public:
    // The names must be distinct: complete compares the number of different members seen with the
    // size of this list.
    explicit IdentityScan(std::initializer_list<const char *> wanted)
        : m_wanted(wanted.begin(), wanted.end())
    {
    }

    Json members = Json::object();
    bool rootIsObject = false;
    // Once this is set, take() and open() return false, which makes the parser stop without
    // calling parse_error.
    bool complete = false;
    bool failed = false;
    std::size_t failedAt = 0;

    // A null counts as seen, so it can complete the scan; present() later treats it as missing.
    bool null() override { return take(Json()); }
    bool boolean(bool v) override { return take(v); }
    bool number_integer(number_integer_t v) override { return take(v); }
    bool number_unsigned(number_unsigned_t v) override { return take(v); }
    bool number_float(number_float_t v, const string_t &) override { return take(v); }
    bool string(string_t &v) override { return take(v); }
    bool binary(binary_t &) override { return take(Json()); }
    bool start_object(std::size_t) override
    {
        if (m_depth == 0)
            rootIsObject = true;
        return open();
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool key(string_t &name) override
    {
        // Only names directly in the root object are kept. Those of nested objects pass by, so an
        // "id" inside a question or a person is not mistaken for the record's own.
        if (m_depth == 1)
            m_key = name;
        return true;
    }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &) override
    {
        failed = true;
        failedAt = position;
        return false;
    }

private:
    bool open()
    {
        // A container as a wanted member keeps its wrong type visible to the reader.
        if (m_depth == 1 && isWanted())
            record(Json::array());
        ++m_depth;
        // Stops here as well, in case the container was the last wanted member.
        return !complete;
    }
    bool close()
    {
        --m_depth;
        return true;
    }
    bool take(Json value)
    {
        if (m_depth == 1 && isWanted())
            record(std::move(value));
        return !complete;
    }
    bool isWanted() const { return std::find(m_wanted.begin(), m_wanted.end(), m_key) != m_wanted.end(); }
    void record(Json value)
    {
        // A repeated name replaces the earlier value but is not counted again. Otherwise two "id"
        // members could make the scan look complete with another member still unseen.
        if (!members.contains(m_key))
            ++m_seen;
        members[m_key] = std::move(value);
        complete = m_seen == m_wanted.size();
    }

    std::vector<std::string> m_wanted;
    std::string m_key;
    int m_depth = 0;
    std::size_t m_seen = 0;
};

} // namespace

// Reads only the members that identify a record, without building its document. Files from
// recordFileBytes have sorted names, so "state", the last of the six, comes before "turns",
// "voices" and "words", and the scan ends before the long lists. What follows is not parsed, so
// success here does not mean that the whole record decodes.
ConversationRecordIdentity decodeRecordIdentity(const QByteArray &bytes)
{
    IdentityScan scan({"id", "ownerID", "created", "duration", "revision", "state"});
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    try {
        Json::sax_parse(text.begin(), text.end(), &scan);
    } catch (const nlohmann::json::exception &e) {
        throw DecodeError("$", boundary::reasonWithoutInput(e));
    }
    // The result of sax_parse is not used, because it is false both for an early stop and for a
    // syntax error; only parse_error sets failed.
    if (scan.failed)
        throw DecodeError("$", "malformed JSON at byte " + std::to_string(scan.failedAt));
    // Catches texts such as a bare array or number, which are valid JSON but hold no members.
    if (!scan.rootIsObject)
        throw DecodeError("$", "expected an object");
    // From here on the same readers and defaults as in decodeRecord are used, so that the identity
    // matches what a full load would give.
    const Json &v = scan.members;
    const std::string path = "$";
    ConversationRecordIdentity identity;
    identity.id = required(v, "id", path, readString);
    identity.ownerID = required(v, "ownerID", path, readString);
    identity.created = required(v, "created", path, decodeDate);
    identity.duration = lenient(v, "duration", path, readNumber).value_or(0.0);
    identity.revision = lenient(v, "revision", path, readInt64).value_or(0);
    identity.state = ConversationRecord::stateFromRaw(lenient(v, "state", path, readString).value_or(QString()))
                         .value_or(ConversationRecord::State::ready);
    return identity;
}

// --- record files without a document for the long lists --------------------------------------
//
// A two-hour record holds some 18,000 words; as a document each word is a map of three
// members, and building, walking and freeing those maps was most of the cost of saving,
// loading and syncing a record. The lists are written and read straight from the text here;
// the result is byte for byte what the document gives, and anything the fast reader does not
// expect (an unknown member, another type, a null, a duplicate) goes the document's way, so
// the errors stay the same.

namespace {

// Gives for instance "$.words[17].end", the form walkFinite builds for the same value.
std::string listPath(const char *list, std::size_t index, const char *member)
{
    return std::string("$.") + list + "[" + std::to_string(index) + "]." + member;
}

/// The path is spelled out only for the error: building it for every word cost more than
/// writing the word.
void finiteOrThrow(double value, const char *list, std::size_t index, const char *member)
{
    if (!std::isfinite(value))
        throw ConversationEncodingError(listPath(list, index, member));
}

void writeMember(std::string &out, const char *key)
{
    json::appendString(out, key);
    out.push_back(':');
}

void writeWords(std::string &out, const QList<ConversationWord> &words)
{
    out.push_back('[');
    for (qsizetype i = 0; i < words.size(); ++i) {
        const ConversationWord &w = words.at(i);
        // Checks end before start because the document walk visits members in sorted order. With
        // both non-finite, the error names the same member either way.
        finiteOrThrow(w.end, "words", std::size_t(i), "end");
        finiteOrThrow(w.start, "words", std::size_t(i), "start");
        if (i > 0)
            out.push_back(',');
        // Members are written in sorted order (end, start, text), as the document would write
        // them. Changing the order would make the two routes produce different bytes for the same
        // record.
        out += "{\"end\":";
        json::appendDouble(out, w.end);
        out += ",\"start\":";
        json::appendDouble(out, w.start);
        out += ",\"text\":";
        json::appendString(out, w.text.toStdString());
        out.push_back('}');
    }
    out.push_back(']');
}

void writeVoices(std::string &out, const QList<ConversationVoice> &voices)
{
    out.push_back('[');
    for (qsizetype i = 0; i < voices.size(); ++i) {
        const ConversationVoice &v = voices.at(i);
        finiteOrThrow(v.end, "voices", std::size_t(i), "end");
        finiteOrThrow(v.start, "voices", std::size_t(i), "start");
        if (i > 0)
            out.push_back(',');
        // Sorted order again: "speaker" comes before "start", as p precedes t.
        out += "{\"end\":";
        json::appendDouble(out, v.end);
        out += ",\"speaker\":";
        out += std::to_string(v.speaker);
        out += ",\"start\":";
        json::appendDouble(out, v.start);
        out.push_back('}');
    }
    out.push_back(']');
}

// The text counterpart of encodeTurn, with members in sorted order: end, id, speakers, start,
// text, uid, wordCount. The names and braces are fixed text, so only values from the turn that are
// strings go through appendString.
void writeTurns(std::string &out, const QList<ConversationTurn> &turns)
{
    out.push_back('[');
    for (qsizetype i = 0; i < turns.size(); ++i) {
        const ConversationTurn &t = turns.at(i);
        finiteOrThrow(t.end, "turns", std::size_t(i), "end");
        finiteOrThrow(t.start, "turns", std::size_t(i), "start");
        if (i > 0)
            out.push_back(',');
        out += "{\"end\":";
        json::appendDouble(out, t.end);
        out += ",\"id\":";
        out += std::to_string(t.id);
        out += ",\"speakers\":[";
        for (qsizetype k = 0; k < t.speakers.size(); ++k) {
            if (k > 0)
                out.push_back(',');
            out += std::to_string(t.speakers.at(k));
        }
        out += "],\"start\":";
        json::appendDouble(out, t.start);
        out += ",\"text\":";
        json::appendString(out, t.text.toStdString());
        // Left out when absent and not written as null; RecordScan gives up on a null inside a
        // long list and would send the file down the slower route.
        if (t.uid) {
            out += ",\"uid\":";
            json::appendString(out, t.uid->toStdString());
        }
        out += ",\"wordCount\":";
        out += std::to_string(t.wordCount);
        out.push_back('}');
    }
    out.push_back(']');
}

// The lists read without a document. `none` also serves RecordScan as its "not in a list" state.
enum class LongList { none, words, voices, turns };

LongList longListNamed(const std::string &key)
{
    if (key == "words")
        return LongList::words;
    if (key == "voices")
        return LongList::voices;
    if (key == "turns")
        return LongList::turns;
    return LongList::none;
}

/// Builds the document of a record's file but for its long lists, which it reads into
/// `lists`. Gives up (and stops the parse) on anything but the plain form they are written in.
class RecordScan final : public nlohmann::json_sax<Json> {
public:
    // The inner parser builds `root` from every event passed on to it, so `root` must outlive the
    // scan. It is allowed to throw, which decodeRecordFile catches.
    explicit RecordScan(Json &root)
        : m_dom(root, true)
    {
    }

    LongLists lists;
    // After giving up, both the document and the lists are incomplete, and neither may be used.
    bool usable() const { return !m_abandoned; }

    // With no list open or expected, events go on to the document. In a list, or where a list's
    // array should begin, a null, boolean or binary value is not the plain form and ends the scan.
    bool null() override { return m_list == LongList::none && m_pending == LongList::none ? m_dom.null() : abandon(); }
    bool boolean(bool v) override { return m_list == LongList::none && m_pending == LongList::none ? m_dom.boolean(v) : abandon(); }
    bool binary(binary_t &v) override { return m_list == LongList::none && m_pending == LongList::none ? m_dom.binary(v) : abandon(); }
    bool number_integer(number_integer_t v) override
    {
        if (m_list == LongList::none && m_pending == LongList::none)
            return m_dom.number_integer(v);
        // Passes on the value in both forms with a flag for whether it fits an int. As "start",
        // 3000000000 is accepted as a double; as "speaker" it ends the scan, leaving the error to
        // the document route. The int form is ignored when the flag is false.
        return number(double(v), v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(), int(v));
    }
    bool number_unsigned(number_unsigned_t v) override
    {
        if (m_list == LongList::none && m_pending == LongList::none)
            return m_dom.number_unsigned(v);
        return number(double(v), v <= number_unsigned_t(std::numeric_limits<int>::max()), int(v));
    }
    bool number_float(number_float_t v, const string_t &text) override
    {
        if (m_list == LongList::none && m_pending == LongList::none)
            return m_dom.number_float(v, text);
        // Never counts as an int, even when it is whole: a speaker written as 3.0 is left for the
        // document route to judge.
        return number(v, false, 0);
    }
    bool string(string_t &v) override
    {
        if (m_list == LongList::none && m_pending == LongList::none)
            return m_dom.string(v);
        // A string is valid only as text or uid directly in an element, not loose in the list or
        // among the speakers. take() also refuses it where the list has no such member, such as
        // text in a voice.
        if (!m_inElement || m_inSpeakers || !take(Field::text, Field::uid))
            return abandon();
        (m_field == Field::text ? m_text : m_uid) = QString::fromStdString(v);
        return true;
    }
    bool start_object(std::size_t n) override
    {
        ++m_depth;
        // The list's name was followed by an object where an array is expected.
        if (m_pending != LongList::none)
            return abandon();
        if (m_list != LongList::none) {
            // Elements hold no objects of their own, so a second level means an unexpected form.
            if (m_inElement)
                return abandon();
            m_inElement = true;
            // Forgets the members of the previous element; otherwise its start would excuse a
            // missing one here, or make a present one look repeated.
            m_seen = 0;
            return true;
        }
        return m_dom.start_object(n);
    }
    bool end_object() override
    {
        --m_depth;
        if (m_list == LongList::none)
            return m_dom.end_object();
        m_inElement = false;
        return finishElement();
    }
    bool start_array(std::size_t n) override
    {
        ++m_depth;
        // The array expected after a list's name has begun. From here until its end nothing
        // reaches the document.
        if (m_pending != LongList::none) {
            m_list = m_pending;
            m_pending = LongList::none;
            return true;
        }
        if (m_list != LongList::none) {
            // The one array allowed inside a list is a turn's speakers, and only once per turn.
            if (m_list != LongList::turns || !m_inElement || m_inSpeakers || !take(Field::speakers, Field::speakers))
                return abandon();
            m_inSpeakers = true;
            m_speakers.clear();
            return true;
        }
        return m_dom.start_array(n);
    }
    bool end_array() override
    {
        --m_depth;
        if (m_list == LongList::none)
            return m_dom.end_array();
        // The end of a speakers array leaves the element open; any other array that ends inside a
        // list is the list itself.
        if (m_inSpeakers) {
            m_inSpeakers = false;
            return true;
        }
        m_list = LongList::none;
        return true;
    }
    bool key(string_t &name) override
    {
        // An unknown member gives up the scan, not just that member, so the document route decides
        // what to do with it.
        if (m_list != LongList::none) {
            m_field = fieldNamed(name);
            return m_field != Field::none || abandon();
        }
        // Only a member of the root object can be a long list; at depth 2 or more, the same name
        // is ordinary data. The name is held back from the document too, which would otherwise
        // expect a value for it.
        if (m_depth == 1 && longListNamed(name) != LongList::none) {
            const LongList list = longListNamed(name);
            // A second list of the same name is left to the document route, so that its rule for
            // duplicates applies.
            if ((list == LongList::words && lists.words) || (list == LongList::voices && lists.voices) ||
                (list == LongList::turns && lists.turns))
                return abandon();
            m_pending = list;
            prepare(list);
            return true;
        }
        return m_dom.key(name);
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return abandon(); }

private:
    // Single bits, so that the members seen and the members allowed are plain masks. A complete
    // word, with text, start and end, is 1 + 2 + 4 = 7.
    enum class Field : unsigned { none = 0, text = 1, start = 2, end = 4, speaker = 8, id = 16, speakers = 32, wordCount = 64, uid = 128 };

    static Field fieldNamed(const std::string &name)
    {
        static const std::pair<const char *, Field> names[] = {
            {"text", Field::text}, {"start", Field::start}, {"end", Field::end}, {"speaker", Field::speaker},
            {"id", Field::id}, {"speakers", Field::speakers}, {"wordCount", Field::wordCount}, {"uid", Field::uid}};
        for (const auto &[text, field] : names) {
            if (name == text)
                return field;
        }
        return Field::none;
    }

    static unsigned bit(Field f) { return unsigned(f); }

    // fieldNamed knows the members of all three lists together; this narrows them to the current
    // one, so a "speaker" inside a word is refused.
    unsigned allowed() const
    {
        switch (m_list) {
        case LongList::words:
            return bit(Field::text) | bit(Field::start) | bit(Field::end);
        case LongList::voices:
            return bit(Field::start) | bit(Field::end) | bit(Field::speaker);
        case LongList::turns:
            return bit(Field::id) | bit(Field::start) | bit(Field::end) | bit(Field::speakers) | bit(Field::text) |
                   bit(Field::wordCount) | bit(Field::uid);
        case LongList::none:
            break;
        }
        return 0;
    }

    /// Marks the current member as read when it is one of the two given and allowed here.
    bool take(Field a, Field b)
    {
        // Refuses the wrong kind of member, one foreign to this list, and one already seen in this
        // element. A repeated member thus goes to the document route and does not overwrite the
        // first value here.
        if ((m_field != a && m_field != b) || !(allowed() & bit(m_field)) || (m_seen & bit(m_field)))
            return false;
        m_seen |= bit(m_field);
        return true;
    }

    bool number(double value, bool isInt, int integer)
    {
        // Speakers come before the element check, because m_field still says speakers and the
        // values belong to the open array, not to a member.
        if (m_inSpeakers) {
            if (!isInt)
                return abandon();
            m_speakers.append(integer);
            return true;
        }
        // A bare number between the elements of a list.
        if (!m_inElement)
            return abandon();
        // The two times accept any number, whole or not; every other numeric member needs an int.
        if (m_field == Field::start || m_field == Field::end) {
            if (!take(Field::start, Field::end))
                return abandon();
            (m_field == Field::start ? m_start : m_end) = value;
            return true;
        }
        // A number given for text, uid or speakers ends the scan. What remains is speaker, id or
        // wordCount, told apart below.
        if (!isInt || !take(m_field, m_field) || m_field == Field::text || m_field == Field::uid || m_field == Field::speakers)
            return abandon();
        if (m_field == Field::speaker)
            m_speaker = integer;
        else if (m_field == Field::id)
            m_id = integer;
        else
            m_wordCount = integer;
        return true;
    }

    // Creates the list as soon as its name is read, so that "words": [] gives an empty list and is
    // not taken for a missing one. It also marks the name as used for the duplicate test in key().
    void prepare(LongList list)
    {
        if (list == LongList::words)
            lists.words.emplace();
        else if (list == LongList::voices)
            lists.voices.emplace();
        else
            lists.turns.emplace();
    }

    // Turns the collected members into an element when its object closes, or gives up when a
    // required one is missing. A turn needs text, start, end and speakers, which is 1 + 2 + 4 + 32
    // = 39 in m_seen; id, wordCount and uid may be absent. These rules must match readWord,
    // readVoice and readTurn.
    bool finishElement()
    {
        const auto has = [this](Field f) { return (m_seen & bit(f)) != 0; };
        if (!has(Field::start) || !has(Field::end))
            return abandon();
        switch (m_list) {
        case LongList::words:
            if (!has(Field::text))
                return abandon();
            lists.words->append({std::move(m_text), m_start, m_end});
            break;
        case LongList::voices:
            if (!has(Field::speaker))
                return abandon();
            lists.voices->append({m_start, m_end, m_speaker});
            break;
        case LongList::turns: {
            if (!has(Field::text) || !has(Field::speakers))
                return abandon();
            ConversationTurn turn;
            turn.id = has(Field::id) ? m_id : 0;
            turn.start = m_start;
            turn.end = m_end;
            turn.speakers = std::move(m_speakers);
            // Must come before the text is moved into the turn on the next line, as it counts the
            // words in m_text.
            turn.wordCount = has(Field::wordCount) ? m_wordCount : int(textrules::words(m_text).size());
            turn.text = std::move(m_text);
            if (has(Field::uid))
                turn.uid = std::move(m_uid);
            lists.turns->append(std::move(turn));
            break;
        }
        case LongList::none:
            return abandon();
        }
        // The moved-from members are put back into a known empty state before the next element.
        m_text.clear();
        m_uid.clear();
        m_speakers.clear();
        return true;
    }

    // Returning false makes the parser stop at once, so no time is spent on a text that is going
    // to be read again.
    bool abandon()
    {
        m_abandoned = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    LongList m_list = LongList::none;
    // The list whose name was just read and whose array must come next; none at other times.
    LongList m_pending = LongList::none;
    int m_depth = 0; // containers open around the next event
    bool m_inElement = false;
    bool m_inSpeakers = false;
    bool m_abandoned = false;
    Field m_field = Field::none;
    // Bits of the members read so far in the open element.
    unsigned m_seen = 0;
    QString m_text;
    QString m_uid;
    QList<int> m_speakers;
    double m_start = 0;
    double m_end = 0;
    int m_speaker = 0;
    int m_id = 0;
    int m_wordCount = 0;
};

} // namespace

// Writes a record file without a document for the long lists. The other members come from
// encodeWithoutLists, whose object iterates in name order, and the three lists are slotted in
// where their names belong. A non-finite number throws ConversationEncodingError before anything
// is returned, so a caller gets no partial bytes.
QByteArray recordFileBytes(const ConversationRecord &record)
{
    const Json rest = encodeWithoutLists(record);
    std::string out;
    // An estimate to avoid repeated growth, not a limit: 18,000 words and no turns reserve 864,000
    // + 4,096 = 868,096 bytes, and longer texts simply grow the string.
    out.reserve(std::size_t(record.words.size()) * 48 + std::size_t(record.turns.size()) * 160 + 4096);
    out.push_back('{');
    bool first = true;
    auto next = [&] {
        if (!first)
            out.push_back(',');
        first = false;
    };
    // Members in key order, the lists among them, as the document would be written.
    const std::pair<const char *, void (*)(std::string &, const ConversationRecord &)> lists[] = {
        {"turns", [](std::string &o, const ConversationRecord &r) { writeTurns(o, r.turns); }},
        {"voices", [](std::string &o, const ConversationRecord &r) { writeVoices(o, r.voices); }},
        {"words", [](std::string &o, const ConversationRecord &r) { writeWords(o, r.words); }},
    };
    std::size_t list = 0;
    // Writes the lists that sort before the coming name, or all remaining ones when it is null.
    // Before "updatedAt" this writes turns; "voicePrints" sorts before "voices" because a capital
    // P precedes s, so voices and words follow at the end. The loop stops at the first list that
    // is not due, so the table above must itself be sorted.
    const auto writeListsBefore = [&](const std::string *key) {
        while (list < std::size(lists) && (!key || std::string(lists[list].first) < *key)) {
            next();
            writeMember(out, lists[list].first);
            lists[list].second(out, record);
            ++list;
        }
    };
    for (auto it = rest.begin(); it != rest.end(); ++it) {
        writeListsBefore(&it.key());
        // Starts the walk with the member's name, so that errors carry the same path as a check of
        // the whole document.
        std::string path = "$." + it.key();
        walkFinite(it.value(), path);
        next();
        json::appendString(out, it.key());
        out.push_back(':');
        out += json::writeJson(it.value());
    }
    // Writes the lists that sort after the last ordinary member.
    writeListsBefore(nullptr);
    out.push_back('}');
    return QByteArray(out.data(), qsizetype(out.size()));
}

// Tries three ways in turn: readRecordText, then RecordScan, then the full document. The first two
// may decline a text without saying why, and only the last explains what is wrong with its form.
// Once a reader has accepted the text, an error from decodeRecord goes straight to the caller
// without trying the next way.
ConversationRecord decodeRecordFile(const QByteArray &bytes)
{
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    {
        // Scoped so that whatever a declined attempt has built is freed before the next one
        // starts.
        Json rest;
        LongLists lists;
        if (readRecordText(text, rest, lists))
            return decodeRecord(rest, &lists);
    }
    // A text nested deeper than the limit skips the scan and is left to parseFile.
    if (!json::nestsDeeperThan(text, json::maxDepth)) {
        Json root;
        RecordScan scan(root);
        bool parsed = false;
        try {
            parsed = Json::sax_parse(text.begin(), text.end(), &scan);
        } catch (const nlohmann::json::exception &) {
            // The document builder inside the scan may throw; that too only means that this way is
            // not usable.
            parsed = false;
        }
        // Stopping early leaves `root` half built, so it is used only after a parse that ran to
        // the end.
        if (parsed && scan.usable())
            return decodeRecord(root, &scan.lists);
    }
    // Anything out of the ordinary: the document's way, with its exact errors.
    return decodeRecord(parseFile(bytes));
}

} // namespace vesko::conversationcoding
