/*
 * Stores dictation audio as one WAV per dictation in a folder per owner, prepares recordings for
 * upload and deletes old audio. Paths start at recordingsDirectory(), which checks the owner and
 * creates the folder, so even a lookup can create it. Nothing is cached between calls: the current
 * account is read from the settings each time, so an account change redirects the next lookup.
 * removeAllRecordings() and purgeExpiredRecordings() delete through the audio leases, which keep
 * files that are in use. Uploads too large for WAV pass through a temporary folder whose name
 * purgeStaleTemporaryAudio() must recognise.
 */
#include "recordingstore.h"

#include "typedsettings.h"

#include "cloudtranscriber.h"
#include "filestoreerror.h"
#include "flacencoder.h"
#include "identifiers.h"
#include "paths.h"
#include "typedsettings.h"
#include "wavformat.h"

#include <audio/audiofileleases.h>
#include <shared/appgroupsuite.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <stdexcept>

namespace vesko {

namespace {

constexpr const char *currentUserKey = "Vesko.currentUserId";

/// The App Group suite, or the application settings when it cannot be opened.
std::unique_ptr<TypedSettings> currentAccountSettings()
{
    if (auto suite = openAppGroupSuite())
        return suite;
    return std::make_unique<TypedSettings>(TypedSettings::applicationSettingsPath());
}

} // namespace

QString RecordingStore::LocalSaveError::description()
{
    return QStringLiteral("Не удалось сохранить аудио на устройстве. Исходная запись сохранена для повтора.");
}

const char *RecordingStore::LocalSaveError::what() const noexcept { return "RecordingStore.LocalSaveError"; }

QString RecordingStore::recordingsRoot() { return QDir(paths::veskoData()).filePath(QStringLiteral("Recordings")); }

std::optional<QString> RecordingStore::recordingsDirectory(const std::optional<QString> &owner)
{
    if (!owner)
        return std::nullopt;
    // Text that is not a UUID stops here, so an owner such as "../x" cannot lead the path out of
    // the recordings root.
    const auto id = canonicalUuid(*owner);
    if (!id)
        return std::nullopt;
    const QString folder = QDir(recordingsRoot()).filePath(*id);
    if (!paths::ensurePrivateDir(folder))
        return std::nullopt;
    return folder;
}

std::optional<QString> RecordingStore::currentUserID()
{
    auto settings = currentAccountSettings();
    const QString value = settings->stringValue(QString::fromLatin1(currentUserKey));
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// An absent or empty identifier removes the key, and currentUserID() then reports no account.
void RecordingStore::setCurrentUserID(const std::optional<QString> &identifier)
{
    auto settings = currentAccountSettings();
    if (identifier && !identifier->isEmpty())
        settings->setValue(QString::fromLatin1(currentUserKey), *identifier);
    else
        settings->remove(QString::fromLatin1(currentUserKey));
}

std::optional<QString> RecordingStore::recordingURL(const QString &dictationID)
{
    const auto id = canonicalUuid(dictationID);
    if (!id)
        return std::nullopt;
    const auto folder = recordingsDirectory(currentUserID());
    if (!folder)
        return std::nullopt;
    return QDir(*folder).filePath(*id + QStringLiteral(".wav"));
}

std::optional<QString> RecordingStore::audioURL(const QString &dictationID)
{
    const auto url = recordingURL(dictationID);
    if (!url)
        return std::nullopt;
    if (QFileInfo(*url).isFile())
        return url;
    // The result is dereferenced without a test: this relies on parseUuid() accepting what
    // canonicalUuid() accepted in recordingURL().
    const auto uuid = parseUuid(dictationID);
    const QString upper = QFileInfo(*url).dir().filePath(upperUuid(*uuid) + QStringLiteral(".wav"));
    if (QFileInfo(upper).isFile())
        return upper;
    return std::nullopt;
}

std::optional<QString> RecordingStore::saveRecording(const QByteArray &wav, const QString &dictationID,
                                                     const std::optional<QString> &owner, bool excludeFromBackup)
{
    const auto id = canonicalUuid(dictationID);
    // The dictation id is checked before recordingsDirectory() runs, so a rejected id does not
    // leave a newly created owner folder behind.
    if (!id || !owner || !canonicalUuid(*owner))
        return std::nullopt;
    const auto folder = recordingsDirectory(owner);
    if (!folder)
        return std::nullopt;
    const QString path = QDir(*folder).filePath(*id + QStringLiteral(".wav"));
    if (!paths::writeFileAtomically(path, wav)) {
        // The removal also takes a file that an earlier save left under the same id.
        if (excludeFromBackup)
            QFile::remove(path);
        return std::nullopt;
    }
    // Best effort: a file system without the attribute still keeps the recording.
    if (excludeFromBackup)
        paths::excludeFromBackup(path);
    return path;
}

void RecordingStore::removeRecording(const QString &dictationID, const QString &owner)
{
    const auto uuid = parseUuid(dictationID);
    if (!uuid || !canonicalUuid(owner))
        return;
    const auto folder = recordingsDirectory(owner);
    if (!folder)
        return;
    // A UUID without the letters a to f has the same upper- and lower-case form, so the duplicate
    // name is dropped.
    QStringList names{upperUuid(*uuid), lowerUuid(*uuid)};
    names.removeDuplicates();
    for (const QString &name : names) {
        QFile file(QDir(*folder).filePath(name + QStringLiteral(".wav")));
        // The first failure throws and ends the loop, so the lower-case file may still exist when
        // the upper-case one could not be removed.
        if (file.exists() && !file.remove())
            throw FileSystemError(file.errorString());
    }
}

int RecordingStore::removeAllRecordings()
{
    const auto folder = recordingsDirectory(currentUserID());
    if (!folder)
        return 0;
    int removed = 0;
    const auto entries = QDir(*folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // Names with a second dot are skipped: "a.b.wav" has the suffix "wav" but the complete
        // suffix "b.wav". "a.wav" gives "wav" for both and passes.
        if (entry.suffix() != u"wav" || entry.completeSuffix() != entry.suffix())
            continue;
        // An error on one file must not stop the rest; that file is left out of the count.
        try {
            if (AudioFileLeases::shared().removeIfNotLeased(entry.absoluteFilePath()))
                ++removed;
        } catch (...) {
        }
    }
    return removed;
}

void RecordingStore::removeOwnerRecordings(const QString &owner)
{
    const auto id = canonicalUuid(owner);
    if (!id)
        return;
    // This call creates a missing folder, so for an owner without recordings an empty folder is
    // made and removed again.
    const auto folder = recordingsDirectory(*id);
    if (!folder)
        return;
    QDir dir(*folder);
    if (dir.exists() && !dir.removeRecursively())
        throw FileSystemError(QStringLiteral("could not remove ") + *folder);
}

qint64 RecordingStore::totalRecordingBytes()
{
    const auto folder = recordingsDirectory(currentUserID());
    if (!folder)
        return 0;
    qint64 total = 0;
    // There is no suffix filter here, unlike in removeAllRecordings(), so the total can stay above
    // 0 after that call: other file types and leased recordings remain.
    const auto entries = QDir(*folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        total += entry.size();
    return total;
}

// Kilobytes use integer division and are cut, not rounded: 1 to 1023 bytes give "0 КБ" and 1536
// bytes give "1 КБ". Larger units keep one decimal, so 1,572,864 bytes give "1.5 МБ". Zero has its
// own sign, which sets an empty folder apart from a very small one.
QString RecordingStore::formattedByteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("—");
    if (bytes < 1'048'576)
        return QString::number(bytes / 1024) + QStringLiteral(" КБ");
    if (bytes < 1'073'741'824)
        return QString::asprintf("%.1f", double(bytes) / 1'048'576.0) + QStringLiteral(" МБ");
    return QString::asprintf("%.1f", double(bytes) / 1'073'741'824.0) + QStringLiteral(" ГБ");
}

bool RecordingStore::isCanonicalWAV(const QByteArray &b)
{
    return wav::isCanonical(b);
}

QByteArray RecordingStore::wavHeader(const std::vector<std::int16_t> &samples, std::uint32_t sampleRate)
{
    return wavHeader(samples.data(), samples.size(), sampleRate);
}

QByteArray RecordingStore::wavHeader(const std::int16_t *samples, std::size_t count, std::uint32_t sampleRate)
{
    // The first test keeps the doubling in the second from wrapping for huge counts. The second
    // sets the real limit: 2,147,483,625 samples need 4,294,967,294 bytes with the header and fit,
    // while one more sample exceeds 32 bits.
    if (count >= (std::size_t(1) << 31) || 2 * std::uint64_t(count) + 44 > 0xffffffffULL || sampleRate >= (1U << 31))
        throw std::length_error("the recording does not fit a WAV header");
    const std::uint32_t dataBytes = std::uint32_t(2 * count);
    QByteArray out = wav::canonicalHeader(dataBytes, sampleRate);
    // The added bytes have no defined content until the samples are copied in behind the header.
    out.resize(qsizetype(wav::kHeaderBytes + dataBytes));
    // An empty recording may come without a buffer at all, and the copy must not see its null.
    if (count > 0)
        qToLittleEndian<qint16>(samples, qsizetype(count), out.data() + wav::kHeaderBytes);
    return out;
}

UploadAudio RecordingStore::uploadAudio(const QByteArray &wav, bool flacAllowed, CancellationToken token)
{
    FlacEncoder flac = [](const QByteArray &bytes, CancellationToken t) { return FLACUploadEncoder::encode(bytes, t); };
    return uploadAudio(wav, flacAllowed, flac, token);
}

// Tries the formats in a fixed order: FLAC, then the WAV itself, then AAC. An encoder that returns
// none, or fails with anything but a cancellation, leads to the next format, while failures in the
// AAC stage reach the caller.
UploadAudio RecordingStore::uploadAudio(const QByteArray &wav, bool flacAllowed, const FlacEncoder &flac, CancellationToken token)
{
    if (!isCanonicalWAV(wav))
        throw FileStoreError(FileStoreError::fileReadCorruptFile);
    token.throwIfCancelled();
    // Canonical audio takes 32,000 bytes per second, so 64,000 bytes are about two seconds;
    // shorter recordings skip FLAC. The last test covers an empty std::function, which would throw
    // when called.
    if (flacAllowed && wav.size() >= 64'000 && flac) {
        try {
            if (auto bytes = flac(wav, token))
                return UploadAudio{*bytes, QStringLiteral("recording.flac"), QStringLiteral("audio/flac")};
        } catch (const CancelledError &) {
            // This handler has to stand before the general one, which would otherwise swallow the
            // cancellation and go on to another format.
            throw CancelledError();
        } catch (...) {
            // FLAC only saves time; any other failure sends WAV or AAC instead.
        }
    }
    // Checked again because the FLAC attempt may have taken a while and its failure may have been
    // ignored.
    token.throwIfCancelled();
    // The limit is inclusive and corresponds to roughly 10 minutes 25 seconds of canonical audio.
    if (wav.size() <= 20'000'000)
        return UploadAudio{wav, QStringLiteral("recording.wav"), QStringLiteral("audio/wav")};

    // The prefix followed by a UUID is the form purgeStaleTemporaryAudio() looks for, so a folder
    // left by a process that ended early is collected later.
    const QString folder = QDir(paths::privateTemp()).filePath(QStringLiteral("vesko-upload-") + upperUuid(QUuid::createUuid()));
    if (!paths::ensurePrivateDir(folder))
        throw FileSystemError(QStringLiteral("could not create ") + folder);
    // Removes the folder on each way out, exceptions included. The QFile below is declared later
    // and so is destroyed, and closed, before the folder goes; the result has been read into
    // memory by then.
    struct Cleanup {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{folder};
    const QString source = QDir(folder).filePath(QStringLiteral("source.wav"));
    const QString destination = QDir(folder).filePath(QStringLiteral("recording.m4a"));
    QString error;
    if (!paths::writeFileAtomically(source, wav, &error))
        throw FileSystemError(error);
    encodeAAC(source, destination, token);
    QFile file(destination);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(file.errorString());
    const QByteArray aac = file.readAll();
    // Here the limit is exclusive: an AAC result of exactly 20,000,000 bytes is refused, though a
    // WAV of that size is sent.
    if (aac.isEmpty() || aac.size() >= 20'000'000)
        throw FileStoreError(FileStoreError::fileWriteUnknown);
    return UploadAudio{aac, QStringLiteral("recording.m4a"), QStringLiteral("audio/mp4")};
}

int RecordingStore::purgeExpiredRecordings(RetentionDays days, const QDateTime &now)
{
    // Runs before the check of the root, so temporary audio is cleaned even when no recording was
    // ever saved. Its deletions are not part of the returned count.
    purgeStaleTemporaryAudio(now);
    const QDir root(recordingsRoot());
    if (!root.exists())
        return 0;
    const QDateTime cutoff = now.addSecs(-retentionSeconds(days));
    int removed = 0;
    const auto owners = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &owner : owners) {
        // Folders not named by a UUID are left alone, and a link is not followed, so the purge
        // cannot delete files in a folder elsewhere.
        if (!parseUuid(owner.fileName()) || owner.isSymLink())
            continue;
        // Files are listed without descending, so what lies in an owner's subfolders, such as
        // drafts, is not purged here.
        const auto files = QDir(owner.absoluteFilePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo &file : files) {
            if (file.suffix() != u"wav" || file.completeSuffix() != file.suffix())
                continue;
            const QDateTime modified = file.lastModified();
            // A file without a readable time is kept, and so is one modified exactly at the
            // cutoff.
            if (!modified.isValid() || !(modified < cutoff))
                continue;
            try {
                if (AudioFileLeases::shared().removeIfNotLeased(file.absoluteFilePath()))
                    ++removed;
            } catch (...) {
            }
        }
    }
    return removed;
}

void RecordingStore::purgeStaleTemporaryAudio(const QDateTime &now)
{
    // One day in seconds. Younger items are kept because an upload or capture may still be using
    // them.
    const QDateTime cutoff = now.addSecs(-86'400);
    const QDir temp(paths::privateTemp());
    const auto entries = temp.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const QString suffix = entry.suffix();
        // The name decides what may go. "vesko-upload-" has 13 characters and the rest must parse
        // as a UUID, so "vesko-upload-old" stays; the other two prefixes are matched together with
        // a file suffix.
        bool candidate = false;
        if (name.startsWith(u"vesko-flow-"))
            candidate = suffix == u"wav" || suffix == u"m4a";
        else if (name.startsWith(u"vesko-upload-"))
            candidate = parseUuid(QStringView(name).mid(13)).has_value();
        else if (name.startsWith(u"vesko-anon-"))
            candidate = suffix == u"wav";
        if (!candidate)
            continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || !(modified < cutoff))
            continue;
        // A link to a folder is removed as a link; recursing would delete the contents of its
        // target.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

bool RecordingUploadAudioPreparer::isCanonicalWAV(const QByteArray &bytes) const { return RecordingStore::isCanonicalWAV(bytes); }

std::optional<QByteArray> RecordingUploadAudioPreparer::convertToWAV(const QString &path) const
{
    return RecordingStore::convertToWAV(path);
}

// The interface carries no cancellation token, so the store runs with its default one.
UploadAudio RecordingUploadAudioPreparer::uploadAudio(const QByteArray &wav, bool flacAllowed) const
{
    return RecordingStore::uploadAudio(wav, flacAllowed);
}

QString RecordingUploadAudioPreparer::providerLanguage(const QString &language, const std::optional<QString> &provider) const
{
    return CloudTranscriber::providerLanguage(language, provider);
}

} // namespace vesko
