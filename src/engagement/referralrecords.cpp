/*
 * Turns the invitation snapshot into JSON and back, and composes the text that shares it. Both
 * public decoders run through decodeSnapshot and decodeFriend; a flag held by the field reader is
 * the one difference in how keys are looked up, so the wire and cache forms demand the same
 * fields. The reader also carries a path that grows on the way down to a friend, which lets a
 * decoding error name the exact spot. Decoding checks presence and type but not ranges, which are
 * left to isValid.
 */
#include "referralrecords.h"

#include <support/jsoncoding.h>

namespace vesko::engagement {
namespace {

using json::DecodeError;
using json::Json;

#ifndef VESKO_SITE_URL
// A build may define this beforehand. It has to be a string literal, because
// referralDesktopPageURL joins it to "/mac" by literal concatenation.
#define VESKO_SITE_URL "https://vesko.app"
#endif

/// Finds a field by its name: exactly in the cache form, through the snake_case conversion in
/// the wire form.
class Fields {
public:
    Fields(const Json &object, std::string path, bool wire)
        : m_object(object)
        , m_path(std::move(path))
        , m_wire(wire)
    {
        if (!object.is_object())
            throw DecodeError(m_path, "expected an object");
    }

    // An absent key gives a null pointer, while a JSON null gives a pointer to that null value, so
    // callers have to test for both.
    const Json *find(std::string_view field) const
    {
        if (m_wire)
            return json::findServiceKey(m_object, field);
        const auto it = m_object.find(field);
        return it == m_object.end() ? nullptr : &*it;
    }

    template<typename T>
    T required(std::string_view field) const
    {
        const Json *value = find(field);
        if (!value)
            throw DecodeError(at(field), "missing");
        if (value->is_null())
            throw DecodeError(at(field), "null");
        return json::Reader<T>::read(*value, at(field));
    }

    template<typename T>
    std::optional<T> optional(std::string_view field) const
    {
        const Json *value = find(field);
        if (!value || value->is_null())
            return std::nullopt;
        return json::Reader<T>::read(*value, at(field));
    }

    std::string at(std::string_view field) const { return m_path + "." + std::string(field); }
    bool wire() const { return m_wire; }

private:
    // Held by reference: the JSON object must outlive the reader, which is why readers exist only
    // as locals of a decode function.
    const Json &m_object;
    std::string m_path;
    bool m_wire;
};

ReferralFriend decodeFriend(const Json &object, const std::string &path, bool wire)
{
    const Fields f(object, path, wire);
    ReferralFriend out;
    out.id = f.required<QString>("id");
    out.name = f.required<QString>("name");
    out.acceptedAt = f.required<QString>("acceptedAt");
    out.words = f.required<qint64>("words");
    out.status = f.required<QString>("status");
    return out;
}

ReferralSnapshot decodeSnapshot(const Json &object, const std::string &path, bool wire)
{
    const Fields f(object, path, wire);
    ReferralSnapshot out;
    out.enabled = f.required<bool>("enabled");
    out.code = f.required<QString>("code");
    out.inviteLimit = f.required<qint64>("inviteLimit");
    out.usedInvites = f.required<qint64>("usedInvites");
    out.canInvite = f.required<bool>("canInvite");
    out.thresholdWords = f.required<qint64>("thresholdWords");
    out.installUrl = f.optional<QString>("installUrl");
    // Read by hand so that each friend gets a path of its own: with the root "$", a third friend
    // without a name fails at "$.friends[2].name". One bad friend fails the whole snapshot, while
    // an empty array is accepted.
    const Json *friends = f.find("friends");
    if (!friends)
        throw DecodeError(f.at("friends"), "missing");
    if (!friends->is_array())
        throw DecodeError(f.at("friends"), "expected an array");
    out.friends.reserve(friends->size());
    for (std::size_t i = 0; i < friends->size(); ++i)
        out.friends.push_back(decodeFriend((*friends)[i], f.at("friends") + "[" + std::to_string(i) + "]", wire));
    return out;
}

} // namespace

ReferralSnapshot ReferralSnapshot::fromJson(const nlohmann::json &object, const std::string &path)
{
    return decodeSnapshot(object, path.empty() ? std::string("$") : path, true);
}

ReferralSnapshot ReferralSnapshot::fromCacheJson(const nlohmann::json &object)
{
    return decodeSnapshot(object, "$", false);
}

// The keys must stay the exact texts that decodeSnapshot and decodeFriend ask for, since the cache
// lookup converts nothing.
nlohmann::json ReferralSnapshot::toCacheJson() const
{
    Json friendList = Json::array();
    for (const ReferralFriend &f : friends) {
        Json one = Json::object();
        one["id"] = f.id.toStdString();
        one["name"] = f.name.toStdString();
        one["acceptedAt"] = f.acceptedAt.toStdString();
        one["words"] = f.words;
        one["status"] = f.status.toStdString();
        friendList.push_back(std::move(one));
    }
    Json out = Json::object();
    out["enabled"] = enabled;
    out["code"] = code.toStdString();
    out["inviteLimit"] = inviteLimit;
    out["usedInvites"] = usedInvites;
    out["canInvite"] = canInvite;
    out["thresholdWords"] = thresholdWords;
    json::putOptional(out, "installUrl", installUrl);
    out["friends"] = std::move(friendList);
    return out;
}

bool ReferralSnapshot::isValid() const
{
    // The limit and the threshold must match exactly, so a reply with 12 invitations is invalid
    // even if the rest agrees. The used count is not compared with the number of friends: 3 used
    // with 1 friend passes.
    return inviteLimit == 10 && thresholdWords == 1000 && usedInvites >= 0 && usedInvites <= 10 && friends.size() <= 10;
}

QString referralDesktopPageURL()
{
    return QStringLiteral(VESKO_SITE_URL "/mac");
}

QString referralShareText(const QString &code, const QString &installUrl)
{
    return QStringLiteral("Пользуюсь Vesko: говорю — и сразу готов текст, а созвоны превращаются в итоги и задачи. "
                          "Попробуй, есть на iPhone и компьютере.\n\nМой код: ")
        + code + QStringLiteral("\n\niPhone: ") + installUrl + QStringLiteral("\nКомпьютер: ") + referralDesktopPageURL();
}

} // namespace vesko::engagement
