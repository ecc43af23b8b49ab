/*
 * Keeps retry drafts as JSON files in one directory and installs itself as the store that capture
 * recovery opens. A draft starts in createDraft; its output style and writing snapshot are added
 * later by reading the JSON, inserting keys and writing it back. Both additions are write-once:
 * repeating the same value does nothing and a different one throws. Resolving leaves a marker and
 * removes the draft and its audio.
 */
#pragma once
// A file-backed stand-in for the recording pipeline's cloud-retry store, with the behaviour
// journal recovery relies on: drafts as JSON named by the request id, audio beside them,
// resolved markers in "Resolved", the output-style and writing-snapshot rules.

#include "audiocaptureerror.h"
#include "capturejournal.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace vesko::test {

class FakeRetryStore : public CaptureRecoveryStore {
public:
    FakeRetryStore(QString owner, QString directory)
        : m_owner(std::move(owner))
        , m_dir(std::move(directory))
    {
        QDir().mkpath(m_dir);
    }

    // Replaces the opener in the process-wide services object, so it must run before the code
    // under test opens a store. Nothing here puts the previous opener back.
    static void install()
    {
        CaptureRecoveryServices::shared().openStore = [](const QString &owner, const std::optional<QString> &directory)
            -> std::unique_ptr<CaptureRecoveryStore> {
            QString dir;
            if (directory) {
                dir = *directory + QStringLiteral("/PendingCloud");
            } else {
                // Without an explicit directory the owner's default recordings directory is used,
                // and having none is reported as a missing file.
                auto rec = CaptureRecoveryServices::defaultRecordingsDirectory(owner);
                if (!rec)
                    throw AudioNativeError::file(FileErrorCode::fileNoSuchFile);
                dir = *rec + QStringLiteral("/PendingCloud");
            }
            return std::make_unique<FakeRetryStore>(owner, dir);
        };
    }

    QString ownerID() const override { return m_owner; }
    std::vector<Draft> drafts() override
    {
        std::vector<Draft> out;
        // The listing takes only files directly in the directory, so the Resolved folder is not
        // searched.
        for (const auto &name : QDir(m_dir).entryList({QStringLiteral("*.json")}, QDir::Files)) {
            const auto o = readJson(m_dir + QLatin1Char('/') + name);
            // An unreadable, malformed or empty JSON file is passed over, so one bad draft does
            // not hide the others.
            if (o.isEmpty())
                continue;
            Draft d;
            d.requestID = o.value(QStringLiteral("requestID")).toString();
            d.macOutputStyleConfigured = o.value(QStringLiteral("macOutputStyleConfigured")).toBool();
            // The snapshot is stored as base64 text, and the field is left untouched when the key
            // is absent.
            if (o.contains(QStringLiteral("macWritingSnapshot")))
                d.macWritingSnapshot = QByteArray::fromBase64(o.value(QStringLiteral("macWritingSnapshot")).toString().toLatin1());
            out.push_back(d);
        }
        return out;
    }
    bool isResolved(const QString &id) override { return QFile::exists(resolvedPath(id)); }
    void resolve(const QString &id) override
    {
        QDir().mkpath(m_dir + QStringLiteral("/Resolved"));
        // The marker has no content; isResolved looks only at whether the file exists. It is
        // created before the deletions, so an interruption between them leaves leftover files
        // under a resolved id, not a vanished draft with no marker.
        QFile marker(resolvedPath(id));
        marker.open(QIODevice::WriteOnly);
        QFile::remove(fileURL(id, QStringLiteral("json")));
        QFile::remove(fileURL(id, QStringLiteral("wav")));
    }
    QString fileURL(const QString &id, const QString &ext) override
    {
        // An id that does not parse as a UUID, such as one containing path separators, throws
        // before a path is built. Lowercasing below makes ids that differ only in case share one
        // file.
        if (QUuid::fromString(id).isNull())
            throw AudioNativeError::file(FileErrorCode::fileReadInvalidFileName);
        return m_dir + QLatin1Char('/') + id.toLower() + QLatin1Char('.') + ext;
    }
    void createDraft(const NewDraft &d) override
    {
        QJsonObject o;
        o.insert(QStringLiteral("deviceOnly"), d.deviceOnly);
        o.insert(QStringLiteral("requestID"), d.requestID);
        o.insert(QStringLiteral("ownerID"), d.ownerID);
        o.insert(QStringLiteral("language"), d.language);
        // Optional values are left out when unset, so a reader can tell absent from present by the
        // key alone.
        if (d.outputLanguage)
            o.insert(QStringLiteral("outputLanguage"), *d.outputLanguage);
        o.insert(QStringLiteral("recognitionEngine"), d.recognitionEngine);
        if (d.recognitionPolicy)
            o.insert(QStringLiteral("recognitionPolicy"), *d.recognitionPolicy);
        if (d.durationMs)
            o.insert(QStringLiteral("durationMs"), static_cast<qint64>(*d.durationMs));
        // This ISO form has whole seconds, so milliseconds are not kept.
        o.insert(QStringLiteral("createdAt"), d.createdAt.toString(Qt::ISODate));
        if (d.automaticRetryPending)
            o.insert(QStringLiteral("macAutomaticRetryPending"), true);
        writeJson(fileURL(d.requestID, QStringLiteral("json")), o);
    }
    std::mutex &globalLock() override
    {
        // The static mutex is shared by every store instance in the process. It is not recursive
        // and update() locks it, so a caller already holding it must not call update().
        static std::mutex lock;
        return lock;
    }
    void configureOutputStyle(const QString &id, const std::optional<QString> &style) override
    {
        const QString path = fileURL(id, QStringLiteral("json"));
        auto o = readJson(path);
        if (o.value(QStringLiteral("macOutputStyleConfigured")).toBool()) {
            const auto current = o.value(QStringLiteral("outputStyle"));
            // An unset style is a choice as well: it is stored as the configured flag with no
            // outputStyle key. Configuring none twice passes, while none followed by "formal"
            // throws.
            const bool same = style ? current.toString() == *style : current.isUndefined();
            if (!same)
                throw AudioNativeError::file(FileErrorCode::fileWriteNoPermission);
            return;
        }
        o.insert(QStringLiteral("macOutputStyleConfigured"), true);
        if (style)
            o.insert(QStringLiteral("outputStyle"), *style);
        writeJson(path, o);
    }
    void update(const QString &id, const QByteArray &snapshot) override
    {
        // The limit applies to the raw bytes before base64 makes them longer: 1048576 bytes are
        // accepted and 1048577 throw.
        if (snapshot.size() > 1048576)
            throw AudioNativeError::file(FileErrorCode::fileWriteOutOfSpace);
        // Held from the read to the write, so two updates cannot both find the snapshot missing
        // and overwrite each other.
        std::lock_guard guard(globalLock());
        const QString path = fileURL(id, QStringLiteral("json"));
        auto o = readJson(path);
        const QString encoded = QString::fromLatin1(snapshot.toBase64());
        if (o.contains(QStringLiteral("macWritingSnapshot"))) {
            // Comparing the encoded text is enough, because equal bytes always encode to the same
            // base64.
            if (o.value(QStringLiteral("macWritingSnapshot")).toString() != encoded)
                throw AudioNativeError::file(FileErrorCode::fileWriteFileExists);
            return;
        }
        o.insert(QStringLiteral("macWritingSnapshot"), encoded);
        writeJson(path, o);
    }

    // A missing file, invalid JSON and a non-object document all come back as an empty object, so
    // callers cannot tell them apart.
    static QJsonObject readJson(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    static void writeJson(const QString &path, const QJsonObject &o)
    {
        paths::writeFileAtomically(path, QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

private:
    // Uses the same lowercasing as fileURL, so a marker is found whatever the case of the id.
    QString resolvedPath(const QString &id) const { return m_dir + QStringLiteral("/Resolved/") + id.toLower() + QStringLiteral(".resolved"); }
    QString m_owner;
    QString m_dir;
};

} // namespace vesko::test
