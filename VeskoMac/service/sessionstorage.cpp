// libsecret's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "sessionstorage.h"

#include <support/logging.h>

VESKO_LOGGING_CATEGORY(lcSessionStorage, "SessionStorage")

namespace vesko {

// One mutex guards the map in all three methods, and retrieve hands out a copy, so no caller holds
// a reference into the map after the lock is released.
void MemorySessionStorage::store(const QString &key, const QByteArray &value)
{
    std::lock_guard lock(m_lock);
    m_values[key] = value;
}

std::optional<QByteArray> MemorySessionStorage::retrieve(const QString &key)
{
    std::lock_guard lock(m_lock);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

void MemorySessionStorage::remove(const QString &key)
{
    std::lock_guard lock(m_lock);
    m_values.erase(key);
}

namespace {
// Static, so the pointer stays valid between calls. The attribute names must match the name and
// value pairs passed to libsecret below, and the null name ends the list.
const SecretSchema *schema()
{
    static const SecretSchema s = {"com.orvantelisoft.vesko.Session",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}
} // namespace

SecretSessionStorage::SecretSessionStorage(QString service)
    : m_service(std::move(service))
{
}

void SecretSessionStorage::store(const QString &key, const QByteArray &value)
{
    // A failed store or lookup clears this flag for the rest of the object's life; from then on
    // values go to and come from memory. Items already in the keyring are not copied over.
    if (m_keyring) {
        GError *error = nullptr;
        const QByteArray service = m_service.toUtf8();
        const QByteArray k = key.toUtf8();
        // libsecret takes the password as zero-terminated text, so raw bytes containing a zero
        // would be cut short; retrieve decodes this again.
        const QByteArray encoded = value.toBase64();
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Vesko", encoded.constData(), nullptr, &error,
                                                       "service", service.constData(), "key", k.constData(), nullptr);
        if (ok)
            return;
        qCWarning(lcSessionStorage) << "keyring unavailable, keeping the session in memory:" << (error ? error->message : "");
        if (error)
            g_error_free(error);
        m_keyring = false;
    }
    m_memory.store(key, value);
}

std::optional<QByteArray> SecretSessionStorage::retrieve(const QString &key)
{
    if (m_keyring) {
        GError *error = nullptr;
        const QByteArray service = m_service.toUtf8();
        const QByteArray k = key.toUtf8();
        gchar *secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.constData(), "key", k.constData(), nullptr);
        // Checked before the result, because a null secret alone cannot tell a failed lookup from
        // an absent item.
        if (error) {
            g_error_free(error);
            m_keyring = false;
            return m_memory.retrieve(key);
        }
        // No error and no secret means there is no such item; the keyring stays in use.
        if (!secret)
            return std::nullopt;
        QByteArray value = QByteArray::fromBase64(QByteArray(secret));
        // The decoded value has its own storage, so libsecret's buffer can be released here.
        secret_password_free(secret);
        return value;
    }
    return m_memory.retrieve(key);
}

void SecretSessionStorage::remove(const QString &key)
{
    // Memory is cleared in either mode, so no copy held there outlasts the removal.
    m_memory.remove(key);
    if (!m_keyring)
        return;
    const QByteArray service = m_service.toUtf8();
    const QByteArray k = key.toUtf8();
    secret_password_clear_sync(schema(), nullptr, nullptr, "service", service.constData(), "key", k.constData(), nullptr);
}

} // namespace vesko
