/*
 * Stores drafts on disk as JSON files in one directory and marks finished ones with an empty file
 * under Resolved. Only the owner and the directory are held in memory, so each query reads the
 * disk again. The configure and set methods go through read(), which refuses a resolved id, then
 * change the loaded draft and write it back whole through writeDraft(). encode() and decode() must
 * agree on key names and units, so a new field belongs in both.
 */
#include "filedraftstore.h"

#include "identifiers.h"
#include "paths.h"

#include <support/checkednumbers.h>
#include <support/typedsettings.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vesko::flow {

// The owner is checked in the initializer list, so a malformed id throws before a directory is
// touched.
FileDraftStore::FileDraftStore(const QString &ownerID, const QString &directory)
    : m_owner(requireUuid(ownerID))
    , m_directory(directory)
{
    paths::ensurePrivateDir(m_directory);
    paths::ensurePrivateDir(m_directory + QStringLiteral("/Resolved"));
}

std::shared_ptr<DraftStore> FileDraftStore::open(const QString &ownerID)
{
    // The checked id, not the caller's spelling, becomes the folder name.
    const QString owner = requireUuid(ownerID);
    const QString folder = paths::veskoData() + QStringLiteral("/Recordings/") + owner + QStringLiteral("/PendingCloud");
    // mkpath also creates missing parents; the constructor then handles the last folder and its
    // Resolved subfolder.
    QDir().mkpath(folder);
    return std::make_shared<FileDraftStore>(owner, folder);
}

namespace {
QJsonValue optionalString(const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(); }
// A missing key, a null and a value of another type all give nullopt; nothing is converted to
// text.
std::optional<QString> readString(const QJsonObject &o, const char *key)
{
    const auto v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
// A stored false stays distinct from an absent key, which gives nullopt.
std::optional<bool> readBool(const QJsonObject &o, const char *key)
{
    const auto v = o.value(QLatin1String(key));
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}
} // namespace

QByteArray FileDraftStore::encode(const RetryDraft &d)
{
    QJsonObject o;
    o.insert(QStringLiteral("requestID"), d.requestID);
    o.insert(QStringLiteral("ownerID"), d.ownerID);
    o.insert(QStringLiteral("language"), d.language);
    if (d.outputLanguage)
        o.insert(QStringLiteral("outputLanguage"), *d.outputLanguage);
    o.insert(QStringLiteral("contextBias"), QJsonArray::fromStringList(d.contextBias));
    // Seconds since the epoch, with milliseconds as the fraction: 1500 ms is stored as 1.5, and
    // decode() multiplies by 1000 again.
    o.insert(QStringLiteral("createdAt"), d.createdAt.toMSecsSinceEpoch() / 1000.0);
    o.insert(QStringLiteral("durationMs"), d.durationMs);
    const std::pair<const char *, std::optional<QString>> strings[] = {
        {"recognitionEngine", d.recognitionEngine},
        {"recognitionPolicy", d.recognitionPolicy},
        {"outputStyle", d.outputStyle},
        {"outputStyleRequestID", d.outputStyleRequestID}};
    // An unset value writes no key, so it reads back as unset; a set but empty string is still
    // written.
    for (const auto &[key, value] : strings)
        if (value)
            o.insert(QLatin1String(key), optionalString(value));
    const std::pair<const char *, std::optional<bool>> flags[] = {
        {"deviceOnly", d.deviceOnly},
        {"macOutputStyleConfigured", d.macOutputStyleConfigured},
        {"macAutomaticRetryPending", d.macAutomaticRetryPending}};
    for (const auto &[key, value] : flags)
        if (value)
            o.insert(QLatin1String(key), *value);
    // The snapshot is raw bytes, which a JSON string cannot carry directly; base64 is plain ASCII,
    // so the Latin-1 conversion loses nothing.
    if (d.macWritingSnapshot)
        o.insert(QStringLiteral("macWritingSnapshot"), QString::fromLatin1(d.macWritingSnapshot->toBase64()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Only requestID and createdAt are required. Other fields fall back when missing or of the wrong
// type: plain strings to empty, durationMs to 0, optionals to nullopt.
std::optional<RetryDraft> FileDraftStore::decode(const QByteArray &json)
{
    const auto doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const auto o = doc.object();
    if (!o.value(QStringLiteral("requestID")).isString() || !o.value(QStringLiteral("createdAt")).isDouble())
        return std::nullopt;
    RetryDraft d;
    d.requestID = o.value(QStringLiteral("requestID")).toString();
    d.ownerID = o.value(QStringLiteral("ownerID")).toString();
    d.language = o.value(QStringLiteral("language")).toString();
    d.outputLanguage = readString(o, "outputLanguage");
    for (const auto &v : o.value(QStringLiteral("contextBias")).toArray())
        d.contextBias.append(v.toString());
    // A time no date can hold makes the draft unreadable, as a missing one does.
    const auto createdMs = numbers::truncatedInteger<qint64>(o.value(QStringLiteral("createdAt")).toDouble() * 1000);
    if (!createdMs)
        return std::nullopt;
    d.createdAt = QDateTime::fromMSecsSinceEpoch(*createdMs, Qt::UTC);
    if (!d.createdAt.isValid())
        return std::nullopt;
    d.durationMs = o.value(QStringLiteral("durationMs")).toInteger();
    d.recognitionEngine = readString(o, "recognitionEngine");
    d.recognitionPolicy = readString(o, "recognitionPolicy");
    d.outputStyle = readString(o, "outputStyle");
    d.outputStyleRequestID = readString(o, "outputStyleRequestID");
    d.deviceOnly = readBool(o, "deviceOnly");
    d.macOutputStyleConfigured = readBool(o, "macOutputStyleConfigured");
    d.macAutomaticRetryPending = readBool(o, "macAutomaticRetryPending");
    if (const auto s = readString(o, "macWritingSnapshot"))
        d.macWritingSnapshot = QByteArray::fromBase64(s->toLatin1());
    return d;
}

// Builds the path without checking that the file exists. Since the id must be a UUID, text such as
// "../x" throws instead of leading out of the folder.
QString FileDraftStore::fileURL(const QString &requestID, const QString &extension)
{
    return m_directory + u'/' + requireUuid(requestID) + u'.' + extension;
}

// A missing folder is an error, while an empty one gives an empty list. Files that cannot be
// opened or decoded are skipped, so one damaged draft does not hide the others.
std::vector<RetryDraft> FileDraftStore::drafts()
{
    QDir dir(m_directory);
    if (!dir.exists())
        throw FlowError(QStringLiteral("Папка сохранённых записей недоступна"));
    std::vector<RetryDraft> out;
    for (const auto &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (auto d = decode(file.readAll()))
            out.push_back(std::move(*d));
    }
    // Oldest first; drafts with equal times keep the name order of the directory listing.
    std::stable_sort(out.begin(), out.end(),
                     [](const RetryDraft &a, const RetryDraft &b) { return a.createdAt < b.createdAt; });
    return out;
}

// The marker alone decides; whether the draft's JSON still exists plays no part.
bool FileDraftStore::isResolved(const QString &requestID)
{
    return QFile::exists(m_directory + QStringLiteral("/Resolved/") + requireUuid(requestID)
                         + QStringLiteral(".resolved"));
}

RetryDraft FileDraftStore::read(const QString &requestID)
{
    // Checked before opening the file: resolve() deletes the JSON, so a finished draft would
    // otherwise be reported as an unreadable one.
    if (isResolved(requestID))
        throw FlowError(QStringLiteral("Запись уже обработана"), QStringLiteral("fileWriteNoPermission"));
    QFile file(fileURL(requestID, QStringLiteral("json")));
    if (!file.open(QIODevice::ReadOnly))
        throw FlowError::fileReadUnknown();
    auto d = decode(file.readAll());
    if (!d)
        throw FlowError::fileReadUnknown();
    return *d;
}

// Replaces the whole JSON and does not look at the resolved marker; the setters have that check
// from read().
void FileDraftStore::writeDraft(const RetryDraft &draft)
{
    QString error;
    if (!paths::writeFileAtomically(fileURL(draft.requestID, QStringLiteral("json")), encode(draft), &error))
        throw FlowError(error);
}

// The style can be chosen once. After a first call with "a", a second with "a" returns without
// writing, while "b" or nullopt throws.
void FileDraftStore::configureOutputStyle(const QString &requestID, const std::optional<QString> &style)
{
    auto d = read(requestID);
    if (d.macOutputStyleConfigured.value_or(false)) {
        if (d.outputStyle != style)
            throw FlowError(QStringLiteral("Стиль записи уже выбран"));
        return;
    }
    // The flag is needed because nullopt is itself a valid choice and could not be told from no
    // choice yet.
    d.macOutputStyleConfigured = true;
    d.outputStyle = style;
    // Created only with the first choice, so repeated calls keep the same id.
    d.outputStyleRequestID = lowerUuid(QUuid::createUuid());
    writeDraft(d);
}

void FileDraftStore::setWritingSnapshot(const QString &requestID, const QByteArray &snapshot)
{
    auto d = read(requestID);
    d.macWritingSnapshot = snapshot;
    writeDraft(d);
}

void FileDraftStore::setAutomaticRetryPending(const QString &requestID, bool pending)
{
    auto d = read(requestID);
    d.macAutomaticRetryPending = pending;
    writeDraft(d);
}

// The marker is written before the files are deleted. If deletion fails or is interrupted, read()
// already refuses the draft; in the reverse order a failure could leave neither draft nor marker.
void FileDraftStore::resolve(const QString &requestID)
{
    const QString id = requireUuid(requestID);
    QString error;
    if (!paths::writeFileAtomically(m_directory + QStringLiteral("/Resolved/") + id + QStringLiteral(".resolved"), {}, &error))
        throw FlowError(error);
    // Files already gone are passed over, so a draft without audio resolves and a repeated call
    // can finish an earlier deletion.
    for (const char *ext : {"json", "wav"}) {
        const QString path = fileURL(id, QString::fromLatin1(ext));
        if (QFile::exists(path) && !QFile::remove(path))
            throw FlowError(QStringLiteral("Не удалось удалить запись"));
    }
}

} // namespace vesko::flow
