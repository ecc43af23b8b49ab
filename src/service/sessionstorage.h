#pragma once
// @brief Where the hosted backend's session lives: the keychain layer.
//
// SecretSessionStorage keeps each value as a Secret Service item (libsecret, the login
// keyring); when no keyring answers it keeps values in memory only, never in the clear on
// disk. MemorySessionStorage is the in-memory store (also the throw-away client's).
//
// The keyring is another process that may prompt, hang or be gone, so the calling thread
// never waits on it for long: writes are handed to the keyring's own thread and answer at
// once (a read meanwhile gets the written value), reads wait at most `readLimit`. A call the
// keyring refuses or leaves unanswered within its limit ends the keyring's use for the run:
// from then on every value lives in memory.

#include <QByteArray>
#include <QString>

#include <chrono>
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
    /// False once the keyring failed or did not answer and values went to memory.
    bool usesKeyring() const;

    /// Waits up to `timeout` for every write handed to the keyring so far; true when none is
    /// left. Quitting calls it so that a session stored just before is not lost.
    static bool finishWrites(std::chrono::milliseconds timeout);

    /// How long a read may take before the keyring counts as not answering.
    static constexpr std::chrono::milliseconds readLimit{2000};
    /// How long a write may take, a prompt to create or unlock the keyring included.
    static constexpr std::chrono::milliseconds writeLimit{25000};

private:
    QString m_service;
};

} // namespace vesko
