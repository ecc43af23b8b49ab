/*
 * Chooses which files of a report folder to upload and which have expired, and reduces a report's
 * JSON to an allow-list of members. Both choices start from entries(), which lists regular files
 * with size and modification time, and then apply their own name and age rules. sanitizedPayload
 * rebuilds the report from an empty object, passing each diagnostic through sanitizedDiagnostic,
 * so a member nobody listed is dropped by default. The functions only return results; marking
 * files as uploaded and deleting them is left to the caller.
 */
#include "crashreportfile.h"

#include <support/paths.h>
#include <support/sha256.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <set>
#include <string>

namespace vesko {

namespace {

const std::set<std::string> &allowedTopLevelKeys()
{
    static const std::set<std::string> keys{"timeStampBegin", "timeStampEnd"};
    return keys;
}

// Kept apart from the top-level keys because these arrays are not copied whole: each element is
// filtered on its own.
const std::vector<std::string> &diagnosticListKeys()
{
    static const std::vector<std::string> keys{"crashDiagnostics", "hangDiagnostics"};
    return keys;
}

// terminationReason and objectiveCexceptionReason are left out on purpose: sanitizedDiagnostic
// writes reduced forms of them, and listing them here would let the raw values through.
const std::set<std::string> &allowedMetadataKeys()
{
    static const std::set<std::string> keys{"appVersion",     "appBuildVersion",     "osVersion",        "platformArchitecture",
                                            "deviceType",     "isTestFlightApp",     "lowPowerModeEnabled", "bundleIdentifier",
                                            "exceptionType",  "exceptionCode",       "signal",           "hangDuration"};
    return keys;
}

// formatString is absent because only its hash is passed on.
const std::set<std::string> &allowedExceptionKeys()
{
    static const std::set<std::string> keys{"exceptionType", "exceptionName", "className"};
    return keys;
}

// The object must really be a JSON object, since key() throws on other types; the callers check
// first. Only names are filtered: a kept value is copied whole, whatever its type or nesting.
nlohmann::json allowedMembers(const nlohmann::json &object, const std::set<std::string> &keys)
{
    nlohmann::json kept = nlohmann::json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (keys.count(it.key()))
            kept[it.key()] = it.value();
    }
    return kept;
}

// The result is in milliseconds, which is why callers multiply maximumAgeSeconds by 1000. It is
// negative for a file modified after now, so such a file does not count as too old.
qint64 ageSeconds(const QDateTime &modified, const QDateTime &now) { return modified.msecsTo(now); }

} // namespace

QString CrashReportFile::reportsDirectory() { return paths::appGroupContainer() + QStringLiteral("/Diagnostics/Reports"); }

std::vector<CrashReportFile::Entry> CrashReportFile::entries(const QString &folder)
{
    std::vector<Entry> out;
    const QDir dir(folder);
    // Links are never followed out of the folder: a regular file only.
    const QFileInfoList infos = dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &info : infos) {
        if (info.isSymLink() || !info.isFile() || info.fileName().startsWith(u'.'))
            continue;
        Entry entry;
        entry.path = info.absoluteFilePath();
        entry.size = info.size();
        const QDateTime modified = info.lastModified();
        // A file without a readable modification time is dated to year 1, which makes it count as
        // extremely old rather than new.
        entry.modified = modified.isValid() ? modified.toUTC() : QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
        out.push_back(std::move(entry));
    }
    return out;
}

QStringList CrashReportFile::uploadCandidates(const QString &folder, const QDateTime &now)
{
    std::vector<Entry> candidates;
    for (Entry &entry : entries(folder)) {
        const QString name = QFileInfo(entry.path).fileName();
        if (!name.startsWith(QLatin1String("diagnostic_")) || !name.endsWith(QLatin1String(".json")))
            continue;
        // A report of exactly the maximum size still passes. One of exactly the maximum age does
        // not, while expiredFiles wants it older than that, so at the limit a file is in neither
        // list.
        if (entry.size > maximumReportBytes || ageSeconds(entry.modified, now) >= maximumAgeSeconds * 1000)
            continue;
        // The marker sits beside the report under its full name, as "diagnostic_1.json.uploaded"
        // for "diagnostic_1.json".
        if (QFileInfo::exists(entry.path + QStringLiteral(".uploaded")))
            continue;
        candidates.push_back(std::move(entry));
    }
    // Oldest first; equal times fall back to the file name, so the order does not depend on the
    // unsorted directory listing.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Entry &a, const Entry &b) {
        if (a.modified != b.modified)
            return a.modified < b.modified;
        return QFileInfo(a.path).fileName() < QFileInfo(b.path).fileName();
    });
    QStringList out;
    for (const Entry &entry : candidates)
        out.append(entry.path);
    return out;
}

QStringList CrashReportFile::expiredFiles(const QString &folder, const QDateTime &now)
{
    QStringList out;
    for (const Entry &entry : entries(folder)) {
        const QString name = QFileInfo(entry.path).fileName();
        // Files with other names are left alone, whatever their age. A marker is judged by its own
        // modification time, not by its report's.
        const bool owned = name.startsWith(QLatin1String("diagnostic_")) || name.startsWith(QLatin1String("metrics_"))
                           || name.endsWith(QLatin1String(".uploaded"));
        if (owned && ageSeconds(entry.modified, now) > maximumAgeSeconds * 1000)
            out.append(entry.path);
    }
    return out;
}

std::optional<QByteArray> CrashReportFile::sanitizedPayload(const QByteArray &bytes)
{
    // With exceptions turned off, malformed or empty input comes back as a discarded value, which
    // the next check turns into none.
    const auto report = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (report.is_discarded() || !report.is_object())
        return std::nullopt;
    nlohmann::json result = allowedMembers(report, allowedTopLevelKeys());
    // A list that is missing or not an array is left out of the result, while one whose elements
    // are all rejected stays as an empty array.
    for (const std::string &key : diagnosticListKeys()) {
        const auto list = report.find(key);
        if (list == report.end() || !list->is_array())
            continue;
        nlohmann::json entries = nlohmann::json::array();
        for (const auto &element : *list) {
            if (auto entry = sanitizedDiagnostic(element))
                entries.push_back(std::move(*entry));
        }
        result[key] = std::move(entries);
    }
    // dump() throws on a string that is not valid UTF-8; the whole report is then refused.
    try {
        // nlohmann's objects keep their keys sorted and never escape "/".
        return QByteArray::fromStdString(result.dump());
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

// Only a non-object is rejected. An object with neither known member still yields an empty entry,
// so the number of diagnostics is preserved. The call stack is copied unfiltered.
std::optional<nlohmann::json> CrashReportFile::sanitizedDiagnostic(const nlohmann::json &element)
{
    if (!element.is_object())
        return std::nullopt;
    nlohmann::json entry = nlohmann::json::object();
    if (const auto stack = element.find("callStackTree"); stack != element.end())
        entry["callStackTree"] = *stack;
    const auto meta = element.find("diagnosticMetaData");
    if (meta != element.end() && meta->is_object()) {
        nlohmann::json reduced = allowedMembers(*meta, allowedMetadataKeys());
        const auto reason = meta->find("terminationReason");
        // A missing reason is passed as null, and a reason that does not fit the pattern is
        // omitted instead of being copied raw.
        if (const auto normalized = normalizedTerminationReason(reason == meta->end() ? nullptr : &*reason))
            reduced["terminationReason"] = normalized->toStdString();
        const auto exception = meta->find("objectiveCexceptionReason");
        if (exception != meta->end() && exception->is_object()) {
            nlohmann::json kept = allowedMembers(*exception, allowedExceptionKeys());
            const auto format = exception->find("formatString");
            if (format != exception->end() && format->is_string())
                kept["formatStringHash"] = fingerprint(QString::fromStdString(format->get<std::string>())).toStdString();
            reduced["objectiveCexceptionReason"] = std::move(kept);
        }
        entry["diagnosticMetaData"] = std::move(reduced);
    }
    return entry;
}

// Keeps the matched start and drops the free text after it: "Namespace SIGNAL, Code 11
// Segmentation fault" becomes "Namespace SIGNAL, Code 11". The code part is optional, but the
// namespace must be in capitals or underscores.
std::optional<QString> CrashReportFile::normalizedTerminationReason(const nlohmann::json *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("^Namespace [A-Z_]+(, Code (0x)?[0-9A-Fa-f]+)?"));
    const auto match = pattern.match(QString::fromStdString(value->get<std::string>()));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

// Twelve hex digits are 48 bits: enough to group equal texts without carrying the text, but not a
// guarantee of uniqueness.
QString CrashReportFile::fingerprint(const QString &text)
{
    return sha256Hex(text.toUtf8()).left(12);
}

// Equal bytes give the same id, so a report sent twice can be recognised. The two masks set the
// version 4 and variant bits of a UUID: a byte 6 of 0xAB becomes 0x4B, and a byte 8 of 0xFF
// becomes 0xBF.
QUuid CrashReportFile::reportID(const QByteArray &bytes)
{
    QByteArray digest = sha256(bytes);
    digest[6] = char((quint8(digest[6]) & 0x0f) | 0x40);
    digest[8] = char((quint8(digest[8]) & 0x3f) | 0x80);
    return QUuid::fromRfc4122(digest.left(16));
}

} // namespace vesko
