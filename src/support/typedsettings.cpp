/*
 * Holds the settings as one JSON object in memory and writes the whole file again after a change.
 * The typed readers go through value(), which converts JSON to QVariant under the mutex, and then
 * convert the variant or return a fallback. Setters and removals change and persist the object
 * while they hold the mutex, and emit changed() after letting it go. A store with an empty path
 * lives in memory only. A failed write is logged and kept in m_lastError until a later write
 * succeeds.
 */
#include "typedsettings.h"

#include "checkednumbers.h"
#include "jsoncoding.h"
#include "paths.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lcSettings, "com.orvantelisoft.vesko.mac.Settings")

namespace vesko {

namespace {

// JSON has no type for bytes or dates, so each becomes an object with a single marker key that
// fromJson() looks for. A type not listed here is stored as its text.
nlohmann::json toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QByteArray:
        return nlohmann::json{{"$data", value.toByteArray().toBase64().toStdString()}};
    case QMetaType::QDateTime:
        // Seconds with a fraction: 1500 ms is stored as 1.5, and fromJson() multiplies by 1000
        // again.
        return nlohmann::json{{"$date", value.toDateTime().toMSecsSinceEpoch() / 1000.0}};
    case QMetaType::QStringList: {
        auto array = nlohmann::json::array();
        for (const QString &s : value.toStringList())
            array.push_back(s.toStdString());
        return array;
    }
    case QMetaType::QVariantList: {
        auto array = nlohmann::json::array();
        for (const QVariant &v : value.toList())
            array.push_back(toJson(v));
        return array;
    }
    case QMetaType::QVariantMap: {
        auto object = nlohmann::json::object();
        const auto map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object[it.key().toStdString()] = toJson(it.value());
        return object;
    }
    default:
        return value.toString().toStdString();
    }
}

// Whole numbers come back as qint64 whatever integer type was stored, and as quint64 only above
// the qint64 maximum. The typed readers rely on this and have no case for Int or UInt.
QVariant fromJson(const nlohmann::json &j)
{
    switch (j.type()) {
    case nlohmann::json::value_t::boolean:
        return j.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return QVariant::fromValue<qint64>(j.get<qint64>());
    case nlohmann::json::value_t::number_unsigned:
        if (j.get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
            return QVariant::fromValue<qint64>(qint64(j.get<quint64>()));
        return QVariant::fromValue<quint64>(j.get<quint64>());
    case nlohmann::json::value_t::number_float:
        return j.get<double>();
    case nlohmann::json::value_t::string:
        return QString::fromStdString(j.get<std::string>());
    case nlohmann::json::value_t::array: {
        QVariantList list;
        for (const auto &v : j)
            list.append(fromJson(v));
        return list;
    }
    case nlohmann::json::value_t::object: {
        // The marker must be the only key; with a second key beside it the object is read as an
        // ordinary map.
        if (j.size() == 1 && j.contains("$data") && j["$data"].is_string())
            return QByteArray::fromBase64(QByteArray::fromStdString(j["$data"].get<std::string>()));
        if (j.size() == 1 && j.contains("$date") && j["$date"].is_number()) {
            // A date no QDateTime can hold reads as no value rather than a wrapped one.
            const auto ms = numbers::truncatedInteger<qint64>(j["$date"].get<double>() * 1000.0);
            if (!ms)
                return {};
            return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
        }
        QVariantMap map;
        for (auto it = j.begin(); it != j.end(); ++it)
            map.insert(QString::fromStdString(it.key()), fromJson(it.value()));
        return map;
    }
    // A JSON null reads as an invalid QVariant, just like a missing key, though contains() still
    // says true for it.
    default:
        return {};
    }
}

/// Moves the file at `from` (whose bytes are `bytes`) to `to`, 0600: a rename, else (another
/// file system, or a link, whose target stays as it is) a copy and then the original's removal.
bool moveFile(const QString &from, const QByteArray &bytes, const QString &to)
{
    // std::rename() replaces an existing target on Linux, so callers choose a `to` that is free.
    if (!paths::isSymlink(from) && std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
        // A rename keeps the file's former mode, so it is narrowed here; in the other branch
        // writeFileAtomically() sets it.
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
        return true;
    }
    QString error;
    if (!paths::writeFileAtomically(to, bytes, &error)) {
        qCWarning(lcSettings) << "cannot move" << from << "to" << to << error;
        return false;
    }
    // The original goes only after the copy is written, so a failed write leaves it in place.
    QFile::remove(from);
    return true;
}

/// "<path>.corrupt", or "<path>.corrupt.<n>" when that is taken: no kept-aside file replaces another.
QString freeAsideName(const QString &path)
{
    QString aside = path + QStringLiteral(".corrupt");
    // exists() follows links and reports a dangling one as absent; isSymlink() makes such a name
    // count as taken too.
    for (int n = 1; QFileInfo::exists(aside) || paths::isSymlink(aside); ++n)
        aside = path + QStringLiteral(".corrupt.") + QString::number(n);
    return aside;
}

} // namespace

TypedSettings::TypedSettings(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    if (m_path.isEmpty())
        return;
    const auto read = paths::readFile(m_path);
    if (!read) {
        // A missing file is the ordinary first start and gets no warning.
        if (const int error = errno; error != ENOENT)
            qCWarning(lcSettings) << "cannot read settings" << m_path << std::strerror(error);
        return;
    }
    const QByteArray &bytes = *read;
    // An array or a bare value is valid JSON but has no keys, so it is set aside like broken text.
    if (auto parsed = json::tryParse(bytes); parsed && parsed->is_object()) {
        m_values = std::move(*parsed);
        return;
    }
    // Keep the unreadable bytes for inspection instead of overwriting them.
    const QString aside = m_path + QStringLiteral(".corrupt");
    // QFile::rename() refuses an existing target, so an earlier aside file has to go first.
    QFile::remove(aside);
    QFile::rename(m_path, aside);
    m_keptAside = aside;
    qCWarning(lcSettings) << "settings file unreadable, moved aside to" << aside;
}

QString TypedSettings::applicationSettingsPath() { return paths::configDir() + QStringLiteral("/settings.json"); }
QString TypedSettings::cachesPath() { return paths::cacheDir() + QStringLiteral("/caches.json"); }
QString TypedSettings::formerCachesPath() { return paths::configDir() + QStringLiteral("/caches.json"); }

bool TypedSettings::moveFormerCaches(const QString &former, const QString &current)
{
    const auto read = paths::readFile(former);
    // Saved before the next readFile() can change errno; it has a meaning only when `read` is
    // empty.
    const int readError = errno;
    // What the store once kept aside beside the former file holds dictated texts too.
    const QString formerAside = former + QStringLiteral(".corrupt");
    const auto aside = paths::readFile(formerAside);
    // With neither file present there is nothing to move, which counts as success.
    if (!read && readError == ENOENT && !aside)
        return true;
    QString error;
    if (!paths::ensurePrivateDir(QFileInfo(current).path(), &error)) {
        qCWarning(lcSettings) << "cannot move the former caches" << former << error;
        return false;
    }
    // The outcome for the aside file is remembered but does not stop the caches themselves from
    // moving; the result is true only when both went well.
    bool moved = !aside || moveFile(formerAside, *aside, freeAsideName(current));
    if (!read) {
        if (readError != ENOENT) {
            qCWarning(lcSettings) << "cannot read the former caches" << former << std::strerror(readError);
            return false;
        }
        return moved;
    }
    const auto parsed = json::tryParse(*read);
    if (!parsed || !parsed->is_object()) {
        const QString to = freeAsideName(current);
        qCWarning(lcSettings) << "former caches unreadable, moved aside to" << to;
        // moveFile() stands first in the condition, so a failure already noted in `moved` cannot
        // skip it.
        return moveFile(former, *read, to) && moved;
    }
    if (!QFileInfo::exists(current)) {
        qCInfo(lcSettings) << "caches moved from" << former << "to" << current;
        return moveFile(former, *read, current) && moved;
    }
    // Both exist (the former written again by an earlier version): the newer values win.
    TypedSettings into(current);
    {
        // The merge edits m_values directly and saves once, without a changed() for each key, so
        // it takes the lock that persistLocked() needs.
        std::lock_guard lock(into.m_mutex);
        // Only keys the current store lacks are added: former {a: 1, b: 2} and current {b: 3} give
        // {a: 1, b: 3}.
        for (auto it = parsed->begin(); it != parsed->end(); ++it) {
            if (!into.m_values.contains(it.key()))
                into.m_values[it.key()] = it.value();
        }
        into.persistLocked();
        // The former file is still there at this point, so a failed save loses nothing and the
        // move can be tried again.
        if (!into.m_lastError.isEmpty())
            return false;
    }
    QFile::remove(former);
    qCInfo(lcSettings) << "caches merged from" << former << "into" << current;
    return moved;
}

bool TypedSettings::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key.toStdString());
}

QVariant TypedSettings::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key.toStdString());
    if (it == m_values.end())
        return {};
    return fromJson(*it);
}

void TypedSettings::setValue(const QString &key, const QVariant &value)
{
    // An invalid variant removes the key; toJson() would otherwise store it as an empty text.
    if (!value.isValid()) {
        remove(key);
        return;
    }
    setJsonValue(key, toJson(value));
}

void TypedSettings::setJsonValue(const QString &key, const nlohmann::json &value)
{
    {
        std::lock_guard lock(m_mutex);
        auto &slot = m_values[key.toStdString()];
        // The JSON library compares numbers by value, so 1 equals 1.0; the type check lets a
        // change from integer to floating point be saved.
        if (slot == value && slot.type() == value.type())
            return;
        slot = value;
        persistLocked();
    }
    // Emitted after the lock is released, since a directly connected slot may call value(), which
    // locks m_mutex itself.
    Q_EMIT changed(key);
}

void TypedSettings::remove(const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        // An absent key causes neither a write nor a signal.
        if (m_values.erase(key.toStdString()) == 0)
            return;
        persistLocked();
    }
    Q_EMIT changed(key);
}

int TypedSettings::removeWithPrefix(const QString &prefix)
{
    QStringList removed;
    {
        std::lock_guard lock(m_mutex);
        const std::string p = prefix.toStdString();
        for (auto it = m_values.begin(); it != m_values.end();) {
            // rfind() with position 0 can match only at the start, which makes this a prefix test.
            // An empty prefix matches every key.
            if (it.key().rfind(p, 0) == 0) {
                removed.append(QString::fromStdString(it.key()));
                it = m_values.erase(it);
            } else {
                ++it;
            }
        }
        // One write covers all the removed keys, however many signals follow.
        if (!removed.isEmpty())
            persistLocked();
    }
    for (const QString &key : removed)
        Q_EMIT changed(key);
    return int(removed.size());
}

QStringList TypedSettings::keys() const
{
    std::lock_guard lock(m_mutex);
    QStringList result;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        result.append(QString::fromStdString(it.key()));
    return result;
}

bool TypedSettings::boolValue(const QString &key, bool fallback) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // Any number but zero is true, 0.5 included.
        return v.toDouble() != 0;
    case QMetaType::QString: {
        const QString s = v.toString().toLower();
        if (s == u"true" || s == u"yes" || s == u"1")
            return true;
        if (s == u"false" || s == u"no" || s == u"0")
            return false;
        // Other words, such as "on", are not understood and give the fallback.
        return fallback;
    }
    default:
        return fallback;
    }
}

qint64 TypedSettings::integerValue(const QString &key, qint64 fallback) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::ULongLong:
        return numbers::exactInteger<qint64>(v.toULongLong()).value_or(fallback);
    case QMetaType::Double:
        // 2.0 reads as 2, while 2.5 or a number outside the qint64 range gives the fallback
        // instead of a rounded value.
        return numbers::exactInteger<qint64>(v.toDouble()).value_or(fallback);
    case QMetaType::QString: {
        bool ok = false;
        // The text as a whole must be a number: "12" gives 12, "12 px" the fallback.
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? n : fallback;
    }
    default:
        return fallback;
    }
}

double TypedSettings::doubleValue(const QString &key, double fallback) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // A Boolean counts as 1 or 0; integers beyond 2^53 may lose their last digits.
        return v.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        return ok ? d : fallback;
    }
    default:
        return fallback;
    }
}

QString TypedSettings::stringValue(const QString &key, const QString &fallback) const
{
    return optionalString(key).value_or(fallback);
}

std::optional<QString> TypedSettings::optionalString(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // A number is given as its text, 5 as "5". Booleans, bytes, dates and lists count as no text,
    // so stringValue() returns its fallback for them.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::ULongLong)
        return v.toString();
    return std::nullopt;
}

QByteArray TypedSettings::dataValue(const QString &key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QStringList TypedSettings::stringListValue(const QString &key) const
{
    const QVariant v = value(key);
    // fromJson() makes a QVariantList of every array, even one stored from a QStringList, so this
    // is the type to test for.
    if (v.typeId() != QMetaType::QVariantList)
        return {};
    QStringList result;
    for (const QVariant &item : v.toList()) {
        // One item that is not text voids the whole list: ["a", 1] gives an empty list, not ["a"].
        if (item.typeId() != QMetaType::QString)
            return {};
        result.append(item.toString());
    }
    return result;
}

std::optional<QDateTime> TypedSettings::dateValue(const QString &key) const
{
    const QVariant v = value(key);
    // Only a stored "$date" object arrives as a QDateTime; a date written as text is not parsed.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    return std::nullopt;
}

std::optional<nlohmann::json> TypedSettings::jsonValue(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key.toStdString());
    if (it == m_values.end())
        return std::nullopt;
    // A copy of the raw JSON, with the marker objects for bytes and dates left unconverted.
    return *it;
}

QString TypedSettings::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

// The caller must hold m_mutex, since m_values and m_lastError are used here without locking.
void TypedSettings::persistLocked()
{
    if (m_path.isEmpty())
        return;
    QString error;
    // The folder must exist before the write. If either step fails, the change stays in memory,
    // and the next successful write includes it because the whole object is dumped each time.
    if (!paths::ensurePrivateDir(QFileInfo(m_path).path(), &error)
        || !paths::writeFileAtomically(m_path, QByteArray::fromStdString(m_values.dump(1)), &error)) {
        m_lastError = error;
        qCWarning(lcSettings) << "cannot write settings" << m_path << error;
        return;
    }
    m_lastError.clear();
}

} // namespace vesko

#include "moc_typedsettings.cpp"
