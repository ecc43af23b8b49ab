/*
 * Converts the signed-in user between the service's record, an in-memory value and JSON, and holds
 * the session state that observers watch. A user built from a record can be written with toJson
 * and read back with fromJson. The setters store the new value before emitting, so a slot that
 * reads the state back sees the new value.
 */
#include "authmanagerinterface.h"

namespace vesko::account {

namespace {
// A missing key and a value of another type both give an empty string, so optional fields need no
// checks by the caller.
QString text(const nlohmann::json &j, const char *key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}
} // namespace

nlohmann::json SessionUser::toJson() const
{
    nlohmann::json j{{"id", id.toStdString()}, {"locale", locale.toStdString()}};
    if (!email.isEmpty())
        j["email"] = email.toStdString();
    if (!firstName.isEmpty())
        j["firstName"] = firstName.toStdString();
    if (!lastName.isEmpty())
        j["lastName"] = lastName.toStdString();
    // Tested for presence, not emptiness: an avatar set to "" is written and comes back as "",
    // while an absent one stays absent.
    if (avatarUrl)
        j["avatarUrl"] = avatarUrl->toStdString();
    return j;
}

std::optional<SessionUser> SessionUser::fromJson(const nlohmann::json &j)
{
    // Only a string id is required; an empty one passes.
    if (!j.is_object() || !j.contains("id") || !j["id"].is_string())
        return std::nullopt;
    SessionUser user;
    user.id = text(j, "id");
    user.email = text(j, "email");
    user.firstName = text(j, "firstName");
    user.lastName = text(j, "lastName");
    user.locale = text(j, "locale");
    if (j.contains("avatarUrl") && j["avatarUrl"].is_string())
        user.avatarUrl = text(j, "avatarUrl");
    return user;
}

SessionUser SessionUser::fromRecord(const SessionResponse::User &record)
{
    SessionUser user;
    user.id = record.id;
    user.email = record.email.value_or(QString());
    user.firstName = record.firstName.value_or(QString());
    user.lastName = record.lastName.value_or(QString());
    user.locale = record.locale;
    user.avatarUrl = record.avatarUrl;
    return user;
}

void AuthManagerInterface::setCurrentUser(std::optional<SessionUser> user)
{
    // No equality check here, so setting an equal user still emits.
    m_currentUser = std::move(user);
    Q_EMIT changed();
}

void AuthManagerInterface::setResolvingInitialSession(bool value)
{
    if (m_resolving == value)
        return;
    m_resolving = value;
    Q_EMIT isResolvingInitialSessionChanged();
    Q_EMIT changed();
}

// Changes the mode without running onRecoveryModeEntered; setPasswordRecoveryMode adds that call.
void AuthManagerInterface::storePasswordRecoveryMode(bool value)
{
    if (m_recoveryMode == value)
        return;
    m_recoveryMode = value;
    Q_EMIT isPasswordRecoveryModeChanged();
    Q_EMIT changed();
}

void AuthManagerInterface::setPasswordRecoveryMode(bool value)
{
    // Needed despite the same check in storePasswordRecoveryMode: without it, a second true would
    // run the callback again.
    if (m_recoveryMode == value)
        return;
    storePasswordRecoveryMode(value);
    if (value && onRecoveryModeEntered)
        onRecoveryModeEntered();
}

void AuthManagerInterface::setPasswordRecoveryCompleted(bool value)
{
    if (m_recoveryCompleted == value)
        return;
    m_recoveryCompleted = value;
    Q_EMIT isPasswordRecoveryCompletedChanged();
    Q_EMIT changed();
}

void AuthManagerInterface::setResolvingAuthLink(bool value)
{
    if (m_resolvingLink == value)
        return;
    m_resolvingLink = value;
    Q_EMIT changed();
}

void AuthManagerInterface::setAuthErrorText(std::optional<QString> text)
{
    // No text and an empty text count as different, so going from one to the other emits.
    if (m_authErrorText == text)
        return;
    m_authErrorText = std::move(text);
    Q_EMIT changed();
}

} // namespace vesko::account

#include "moc_authmanagerinterface.cpp"
