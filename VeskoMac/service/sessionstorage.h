#pragma once
// @brief Where the hosted backend's session lives: the keychain layer.
//
// SecretSessionStorage keeps each value as a Secret Service item (libsecret, the login
// keyring); when no keyring answers it keeps values in memory only, never in the clear on
// disk. MemorySessionStorage is the in-memory store (also the throw-away client's).

#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>
#include <optional>

namespace vesko {

class SessionStorage {
public:
    virtual ~SessionStorage() = default;
    virtual void store(const QString &key, const QByteArray &value) = 0;
    virtual std::optional<QByteArray> retrieve(const QString &key) = 0;
    virtual void remove(const QString &key) = 0;
};

class MemorySessionStorage : public SessionStorage {
public:
    void store(const QString &key, const QByteArray &value) override;
    std::optional<QByteArray> retrieve(const QString &key) override;
    void remove(const QString &key) override;

private:
    std::mutex m_lock;
    std::map<QString, QByteArray> m_values;
};

class SecretSessionStorage : public SessionStorage {
public:
    /// `service` names the items ("com.orvantelisoft.vesko.auth").
    explicit SecretSessionStorage(QString service = QStringLiteral("com.orvantelisoft.vesko.auth"));
    void store(const QString &key, const QByteArray &value) override;
    std::optional<QByteArray> retrieve(const QString &key) override;
    void remove(const QString &key) override;
    /// False once the keyring failed and values went to memory.
    bool usesKeyring() const { return m_keyring; }

private:
    QString m_service;
    bool m_keyring = true;
    MemorySessionStorage m_memory;
};

} // namespace vesko
