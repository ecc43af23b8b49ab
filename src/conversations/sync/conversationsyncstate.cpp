/*
 * Stores the sync engine's memory as JSON and reads it back, and supplies the date and build texts
 * used with it. Encoding leaves out absent optional members; decoding checks every known key's
 * type and reports the path of the first bad value. The file-local helpers carry the set and key
 * rules for both directions, so a change to one direction usually needs its counterpart in the
 * other.
 */
#include "conversationsyncstate.h"

#include <support/iso8601.h>

#include <QCoreApplication>

namespace vesko {

namespace {

json::Json encodeSet(const QSet<QString> &set)
{
    // QSet has no stable iteration order; sorting makes equal sets encode to equal text.
    QStringList sorted(set.begin(), set.end());
    sorted.sort();
    json::Json array = json::Json::array();
    for (const QString &id : std::as_const(sorted))
        array.push_back(id.toStdString());
    return array;
}

// Duplicate strings collapse into one. `path` only names the place in errors: a number as the
// third element of "dirty" is reported at "dirty[2]".
QSet<QString> decodeSet(const json::Json &value, const std::string &path)
{
    if (!value.is_array())
        throw json::DecodeError(path, "expected an array");
    QSet<QString> set;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string())
            throw json::DecodeError(path + "[" + std::to_string(i) + "]", "expected a string");
        set.insert(QString::fromStdString(value[i].get<std::string>()));
    }
    return set;
}

// A null value counts as absent. With `required` set the result is never nullptr, which is why
// decode dereferences it unchecked. The pointer refers into `object` and is valid only while that
// object lives unchanged.
const json::Json *member(const json::Json &object, const char *key, bool required)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        if (required)
            throw json::DecodeError(key, "missing");
        return nullptr;
    }
    return &*found;
}

} // namespace

json::Json ConversationSyncState::encode() const
{
    json::Json object = json::Json::object();
    if (token)
        object["token"] = token->toStdString();
    object["dirty"] = encodeSet(dirty);
    object["deleted"] = encodeSet(deleted);
    object["directoryDirty"] = directoryDirty;
    // A set that is present but empty is still written, as [], so decoding restores the same state
    // and operator== holds across the round trip.
    if (held)
        object["held"] = encodeSet(*held);
    if (unreadable) {
        json::Json map = json::Json::object();
        for (const auto &[id, build] : *unreadable)
            map[id.toStdString()] = build.toStdString();
        object["unreadable"] = std::move(map);
    }
    if (waiting)
        object["waiting"] = encodeSet(*waiting);
    return object;
}

ConversationSyncState ConversationSyncState::decode(const json::Json &value)
{
    if (!value.is_object())
        throw json::DecodeError("", "expected an object");
    // Values collect in a local, so a throw halfway hands the caller no partly read state.
    ConversationSyncState state;
    if (const json::Json *token = member(value, "token", false)) {
        if (!token->is_string())
            throw json::DecodeError("token", "expected a string");
        state.token = QString::fromStdString(token->get<std::string>());
    }
    state.dirty = decodeSet(*member(value, "dirty", true), "dirty");
    state.deleted = decodeSet(*member(value, "deleted", true), "deleted");
    const json::Json *directory = member(value, "directoryDirty", true);
    if (!directory->is_boolean())
        throw json::DecodeError("directoryDirty", "expected a Boolean");
    state.directoryDirty = directory->get<bool>();
    if (const json::Json *held = member(value, "held", false))
        state.held = decodeSet(*held, "held");
    if (const json::Json *unreadable = member(value, "unreadable", false)) {
        if (!unreadable->is_object())
            throw json::DecodeError("unreadable", "expected an object");
        std::map<QString, QString> map;
        for (auto it = unreadable->begin(); it != unreadable->end(); ++it) {
            if (!it->is_string())
                throw json::DecodeError("unreadable." + it.key(), "expected a string");
            map[QString::fromStdString(it.key())] = QString::fromStdString(it->get<std::string>());
        }
        state.unreadable = std::move(map);
    }
    if (const json::Json *waiting = member(value, "waiting", false))
        state.waiting = decodeSet(*waiting, "waiting");
    return state;
}

// A set that was already empty becomes absent too, even when `id` was not in it.
void ConversationSyncState::forgetWaiting(const QString &id)
{
    if (!waiting)
        return;
    waiting->remove(id);
    if (waiting->isEmpty())
        waiting.reset();
}

std::optional<QDateTime> parseConversationSyncDate(const std::optional<QString> &text)
{
    return parseServerDate(text);
}

QString formatConversationSyncDate(const QDateTime &date)
{
    return iso8601::formatFractional(date);
}

const QString &conversationSyncBuild()
{
    // The value is fixed by the first call; an application version set after that is not picked
    // up.
    static const QString build = [] {
        const QString version = QCoreApplication::applicationVersion();
        return version.isEmpty() ? QStringLiteral("0") : version;
    }();
    return build;
}

} // namespace vesko
