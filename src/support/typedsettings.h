#pragma once
// @brief The typed user-defaults store.
//
// Values keep their type across a restart: a number stored is a number read, a string stays
// a string. Every change is written at once to one JSON file (atomic rename, 0600); an empty
// path keeps the store in memory, which is what tests of other components use.
//
// File layout: one JSON object of key -> value. Booleans, integers, doubles, strings, lists
// and maps are plain JSON; byte arrays are {"$data": "<base64>"} and dates
// {"$date": <seconds since 1970, double>}.
//
// @note Thread-safe. Reads never touch the disk.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

namespace vesko {

class TypedSettings : public QObject {
    Q_OBJECT
public:
    /// Opens (or starts) the file at `path`; an unreadable file is kept aside as
    /// "<path>.corrupt" and the store starts empty. An empty path keeps values in memory.
    explicit TypedSettings(QString path = {}, QObject *parent = nullptr);
    /// Where the file that could not be read went, when this store started empty for that
    /// reason; none otherwise.
    const std::optional<QString> &keptAside() const { return m_keptAside; }

    /// The application's settings file: $XDG_CONFIG_HOME/Vesko/settings.json.
    static QString applicationSettingsPath();
    /// The file of large caches, kept apart from the settings and out of the folder people
    /// sync and publish: $XDG_CACHE_HOME/Vesko/caches.json.
    static QString cachesPath();
    /// Where earlier versions kept it: $XDG_CONFIG_HOME/Vesko/caches.json.
    static QString formerCachesPath();
    /// Moves the caches file at `former` to `current`, once: a file already at `current` keeps
    /// its values and takes only the keys it lacks; an unreadable former file, and the
    /// "<former>.corrupt" an earlier start kept aside, go aside as "<current>.corrupt" (".1",
    /// ".2", ... when taken). Returns false when something is left where it was (it could not
    /// be read or moved; nothing is lost, and the next start tries again).
    static bool moveFormerCaches(const QString &former, const QString &current);

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    /// Stores `value`; an invalid QVariant removes the key. Emits changed() when it differs.
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    /// Removes every key that starts with `prefix`; returns how many went.
    int removeWithPrefix(const QString &prefix);
    QStringList keys() const;

    bool boolValue(const QString &key, bool fallback = false) const;
    qint64 integerValue(const QString &key, qint64 fallback = 0) const;
    double doubleValue(const QString &key, double fallback = 0) const;
    QString stringValue(const QString &key, const QString &fallback = {}) const;
    std::optional<QString> optionalString(const QString &key) const;
    QByteArray dataValue(const QString &key) const;
    QStringList stringListValue(const QString &key) const;
    std::optional<QDateTime> dateValue(const QString &key) const;

    /// Raw JSON access for records stored as JSON documents.
    std::optional<nlohmann::json> jsonValue(const QString &key) const;
    void setJsonValue(const QString &key, const nlohmann::json &value);

    QString path() const { return m_path; }
    /// The last write error, empty when the last write succeeded.
    QString lastError() const;

Q_SIGNALS:
    /// Emitted on the thread that made the change.
    void changed(const QString &key);

private:
    void persistLocked();
    QString m_path;
    std::optional<QString> m_keptAside;
    mutable std::mutex m_mutex;
    nlohmann::json m_values = nlohmann::json::object();
    QString m_lastError;
};

} // namespace vesko
