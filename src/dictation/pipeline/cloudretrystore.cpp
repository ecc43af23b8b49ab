/*
 * Keeps dictation drafts as pairs of files, <id>.json for the record and <id>.wav for the audio,
 * in one owner's PendingCloud folder. writeNewDraft() creates a pair; the methods that change a
 * record take one mutex, load it with draft(), check it and write it back whole. resolve() ends a
 * request with an empty marker under Resolved, after which draft() refuses the id and drafts()
 * clears away what is left. Files that loadDraft() rejects for other reasons are listed by
 * damagedDrafts(), and some can be rebuilt through replaceUnreadableRecord().
 */
#include "cloudretrystore.h"

#include "filestoreerror.h"
#include "identifiers.h"
#include "paths.h"
#include "recordingstore.h"

#include <shared/deviceonlypolicy.h>
#include <shared/outputlanguage.h>
#include <shared/recordcoding.h>
#include <shared/textstyle.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vesko {

namespace {

// fileURL() and resolvedMarker() both pass the id through here, so text that is not a UUID throws
// before it becomes part of a file name.
QString requireRequestID(const QString &requestID)
{
    const auto id = canonicalUuid(requestID);
    if (!id)
        throw FileStoreError(FileStoreError::fileReadInvalidFileName, requestID);
    return *id;
}

// Both spellings count as local when storeRecognizedTranscript() checks a device-only dictation.
bool isLocalMode(const QString &mode) { return mode == u"local" || mode == u"offline"; }

} // namespace

// --- records -------------------------------------------------------------------------------

CloudRetryStore::RecognitionAttempt CloudRetryStore::RecognitionAttempt::decode(const coding::ObjectReader &in)
{
    RecognitionAttempt a;
    a.id = in.required<QString>("id");
    a.engine = in.optional<QString>("engine");
    a.model = in.optional<QString>("model");
    a.startedAt = in.required<QDateTime>("startedAt");
    a.outcome = in.required<QString>("outcome");
    a.cloudReason = in.optional<RecognitionRouteReason>("cloudReason");
    return a;
}

void CloudRetryStore::RecognitionAttempt::encode(coding::ObjectWriter &out) const
{
    out.put("id", id);
    out.putOptional("engine", engine);
    out.putOptional("model", model);
    out.put("startedAt", startedAt);
    out.put("outcome", outcome);
    out.putOptional("cloudReason", cloudReason);
}

CloudRetryStore::Draft CloudRetryStore::Draft::decode(const coding::ObjectReader &in)
{
    Draft d;
    d.deviceOnly = in.optional<bool>("deviceOnly");
    d.macOutputStyleConfigured = in.optional<bool>("macOutputStyleConfigured");
    d.outputStyle = in.optional<QString>("outputStyle");
    d.outputStyleRequestID = in.optional<QString>("outputStyleRequestID");
    if (const auto snapshot = in.optional<QString>("macWritingSnapshot")) {
        // Strict in two ways: a bad character aborts the decoding, and the length test refuses
        // missing padding, which Qt would let pass. "QUI=" with 4 characters is accepted, "QUI"
        // with 3 throws.
        auto decoded = QByteArray::fromBase64Encoding(snapshot->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || snapshot->size() % 4 != 0)
            throw coding::DecodeError(in.memberPath("macWritingSnapshot"), "not Base64");
        d.macWritingSnapshot = *decoded;
    }
    d.macAutomaticRetryPending = in.optional<bool>("macAutomaticRetryPending");
    d.outputLanguage = in.optional<QString>("outputLanguage");
    d.outputSourceText = in.optional<QString>("outputSourceText");
    d.contextBias = in.optional<std::vector<QString>>("contextBias");
    // This, ownerID, language and createdAt are the only required keys; a record without one of
    // the others still loads.
    d.requestID = in.required<QString>("requestID");
    d.ownerID = in.required<QString>("ownerID");
    d.language = in.required<QString>("language");
    d.createdAt = in.required<QDateTime>("createdAt");
    d.transcriptionProvider = in.optional<QString>("transcriptionProvider");
    d.transcriptionModel = in.optional<QString>("transcriptionModel");
    d.durationMs = in.optional<qint64>("durationMs");
    d.recognitionEngine = in.optional<QString>("recognitionEngine");
    d.recognitionPolicy = in.optional<QString>("recognitionPolicy");
    d.recognitionAttemptID = in.optional<QString>("recognitionAttemptID");
    d.recognitionAttempts = in.optional<std::vector<RecognitionAttempt>>("recognitionAttempts");
    d.automaticCloudProvider = in.optional<QString>("automaticCloudProvider");
    d.automaticCloudModel = in.optional<QString>("automaticCloudModel");
    d.recognizedTranscript = in.optional<SharedTranscriptSnapshot>("recognizedTranscript");
    d.translationTarget = in.optional<QString>("translationTarget");
    d.translationRequestID = in.optional<QString>("translationRequestID");
    d.translationResult = in.optional<QString>("translationResult");
    d.translationEvidence = in.optional<pipeline::TranslationEvidence>("translationEvidence");
    d.modelPreparation = in.optional<LocalModelPreparation>("modelPreparation");
    return d;
}

// Must cover the same keys as decode(). Each change writes the whole draft back, so a key that
// decode() does not read is lost at the next write.
void CloudRetryStore::Draft::encode(coding::ObjectWriter &out) const
{
    out.putOptional("deviceOnly", deviceOnly);
    out.putOptional("macOutputStyleConfigured", macOutputStyleConfigured);
    out.putOptional("outputStyle", outputStyle);
    out.putOptional("outputStyleRequestID", outputStyleRequestID);
    if (macWritingSnapshot)
        out.put("macWritingSnapshot", QString::fromLatin1(macWritingSnapshot->toBase64()));
    out.putOptional("macAutomaticRetryPending", macAutomaticRetryPending);
    out.putOptional("outputLanguage", outputLanguage);
    out.putOptional("outputSourceText", outputSourceText);
    out.putOptional("contextBias", contextBias);
    out.put("requestID", requestID);
    out.put("ownerID", ownerID);
    out.put("language", language);
    out.put("createdAt", createdAt);
    out.putOptional("transcriptionProvider", transcriptionProvider);
    out.putOptional("transcriptionModel", transcriptionModel);
    out.putOptional("durationMs", durationMs);
    out.putOptional("recognitionEngine", recognitionEngine);
    out.putOptional("recognitionPolicy", recognitionPolicy);
    out.putOptional("recognitionAttemptID", recognitionAttemptID);
    out.putOptional("recognitionAttempts", recognitionAttempts);
    out.putOptional("automaticCloudProvider", automaticCloudProvider);
    out.putOptional("automaticCloudModel", automaticCloudModel);
    out.putOptional("recognizedTranscript", recognizedTranscript);
    out.putOptional("translationTarget", translationTarget);
    out.putOptional("translationRequestID", translationRequestID);
    out.putOptional("translationResult", translationResult);
    out.putOptional("translationEvidence", translationEvidence);
    out.putOptional("modelPreparation", modelPreparation);
}

// A stored flag wins even when it is false. Only drafts without one are judged by engine and
// policy, and beginRecognitionAttempt() changes the engine.
bool CloudRetryStore::Draft::isDeviceOnly() const
{
    if (deviceOnly)
        return *deviceOnly;
    return isDeviceOnlyRecognition(recognitionEngine, recognitionPolicy);
}

// Points into this draft's own vector, so adding an attempt or destroying the draft leaves it
// dangling. beginRecognitionAttempt() therefore reads it only before it appends.
const CloudRetryStore::RecognitionAttempt *CloudRetryStore::Draft::lastAttempt() const
{
    if (!recognitionAttempts || recognitionAttempts->empty())
        return nullptr;
    return &recognitionAttempts->back();
}

QByteArray CloudRetryStore::Draft::encodeJSON() const
{
    return QByteArray::fromStdString(coding::encodeText(*this, coding::KeyStyle::plain));
}

CloudRetryStore::Draft CloudRetryStore::Draft::decodeJSON(const QByteArray &bytes)
{
    return coding::decodeBytes<Draft>(bytes, coding::KeyStyle::plain);
}

// --- the store -----------------------------------------------------------------------------

CloudRetryStore::CloudRetryStore(const QString &ownerID, const std::optional<QString> &root)
{
    const auto owner = canonicalUuid(ownerID);
    if (!owner)
        throw FileStoreError(FileStoreError::fileReadInvalidFileName, ownerID);
    m_owner = *owner;
    // With a root the folder is <root>/<owner>/PendingCloud. Without one it lies in the account's
    // recordings directory, and an account that has none is an error.
    if (root) {
        m_directory = QDir(*root).filePath(m_owner + QStringLiteral("/PendingCloud"));
    } else {
        const auto base = RecordingStore::recordingsDirectory(m_owner);
        if (!base)
            throw FileStoreError(FileStoreError::fileNoSuchFile);
        m_directory = QDir(*base).filePath(QStringLiteral("PendingCloud"));
    }
    QString error;
    if (!paths::ensurePrivateDir(m_directory, &error))
        throw FileSystemError(error);
    paths::excludeFromBackup(m_directory);
}

// One mutex for every store in the process, whatever its owner. It is not recursive, so a method
// holding it must not call another that locks; draft() and write() take no lock because their
// callers here already hold it.
std::mutex &CloudRetryStore::lock()
{
    static std::mutex mutex;
    return mutex;
}

QString CloudRetryStore::fileURL(const QString &requestID, const QString &extension) const
{
    return QDir(m_directory).filePath(requireRequestID(requestID) + QLatin1Char('.') + extension);
}

QString CloudRetryStore::resolvedMarker(const QString &requestID) const
{
    return QDir(m_directory).filePath(QStringLiteral("Resolved/") + requireRequestID(requestID) + QStringLiteral(".resolved"));
}

void CloudRetryStore::finishResolution(const QString &name) const
{
    // A kill between the marker and the removals leaves the files of a finished request: the
    // marker alone decides, so they are removed as resolve() would have (best effort).
    try {
        // The name comes from a file in the folder and may be no UUID; isResolved() then throws,
        // the catch swallows it and the file stays where it is.
        if (!isResolved(name))
            return;
        for (const QString &extension : {QStringLiteral("json"), QStringLiteral("wav")})
            QFile::remove(fileURL(name, extension));
    } catch (...) {
    }
}

bool CloudRetryStore::isResolved(const QString &requestID) const { return QFileInfo::exists(resolvedMarker(requestID)); }

// A resolved id throws even while its json is still on disk. The ids inside the record must match
// the folder and the file name, because write() takes its path from the draft: a record copied
// under another name would otherwise be changed in a different file.
CloudRetryStore::Draft CloudRetryStore::draft(const QString &requestID) const
{
    if (isResolved(requestID))
        throw FileStoreError(FileStoreError::fileWriteNoPermission, QStringLiteral("resolved"));
    const QString id = requireRequestID(requestID);
    Draft d = Draft::decodeJSON(readStoredFile(fileURL(id, QStringLiteral("json"))));
    if (d.ownerID != m_owner || d.requestID != id)
        throw FileStoreError(FileStoreError::fileReadNoPermission, QStringLiteral("draft of another place"));
    return d;
}

// Gives the cause of a rejection as text, and reason may be null. The wording matters to the
// callers: damagedDrafts() compares it with "resolved" and unreadableRecords() looks for the
// prefix "unreadable".
std::optional<CloudRetryStore::Draft> CloudRetryStore::loadDraft(const QString &path, QString *reason) const
{
    auto fail = [reason](const QString &why) -> std::optional<Draft> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    Draft d;
    try {
        d = Draft::decodeJSON(readStoredFile(path));
    } catch (const std::exception &error) {
        return fail(QStringLiteral("unreadable: ") + QString::fromUtf8(error.what()));
    }
    if (d.ownerID != m_owner)
        return fail(QStringLiteral("another owner"));
    QString own;
    try {
        if (isResolved(d.requestID))
            return fail(QStringLiteral("resolved"));
        own = fileURL(d.requestID, QStringLiteral("json"));
    } catch (...) {
        return fail(QStringLiteral("request id is not a UUID"));
    }
    // A record with id A in a file named B.json is rejected, since a later draft(A) would read
    // A.json instead. Both paths are made absolute and cleaned first, so that a relative folder
    // does not look like a mismatch.
    if (QDir::cleanPath(QFileInfo(own).absoluteFilePath()) != QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
        return fail(QStringLiteral("named by another id"));
    if (!QFileInfo(fileURL(d.requestID, QStringLiteral("wav"))).isFile())
        return fail(QStringLiteral("recording missing"));
    return d;
}

std::vector<CloudRetryStore::Draft> CloudRetryStore::drafts() const
{
    QDir dir(m_directory);
    // The constructor created the folder, so it has disappeared since; that is an error here and
    // not an empty list.
    if (!dir.exists())
        throw FileStoreError(FileStoreError::fileNoSuchFile, m_directory);
    std::vector<Draft> out;
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix() != u"json")
            continue;
        // A rejected file is handed to finishResolution(), which deletes it only if its marker
        // exists. Damaged records therefore stay for damagedDrafts() to find.
        if (auto d = loadDraft(entry.absoluteFilePath(), nullptr))
            out.push_back(std::move(*d));
        else
            finishResolution(entry.completeBaseName());
    }
    // The listing is sorted by name and the sort is stable, so drafts with the same creation time
    // come out in name order on every call.
    std::stable_sort(out.begin(), out.end(), [](const Draft &a, const Draft &b) { return a.createdAt < b.createdAt; });
    return out;
}

std::vector<CloudRetryStore::DamagedDraft> CloudRetryStore::damagedDrafts() const
{
    std::vector<DamagedDraft> out;
    const auto entries = QDir(m_directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix() != u"json")
            continue;
        QString reason;
        // A resolved record is a leftover, not damage. The reason is only found once the json has
        // been read, though, so an unreadable file with a marker is still listed here;
        // unreadableRecords() filters it out itself.
        if (!loadDraft(entry.absoluteFilePath(), &reason) && reason != u"resolved")
            out.push_back({entry.absoluteFilePath(), reason});
    }
    return out;
}

std::vector<QString> CloudRetryStore::unreadableRecords() const
{
    std::vector<QString> ids;
    for (const DamagedDraft &damaged : damagedDrafts()) {
        if (!damaged.reason.startsWith(QLatin1String("unreadable")))
            continue;
        const QFileInfo info(damaged.path);
        const QString id = info.completeBaseName();
        // The content cannot be read, so the file name has to supply the request id. It must be in
        // lower case already, as that is the name replaceUnreadableRecord() will look for.
        if (!parseUuid(id) || id != id.toLower() || paths::isSymlink(damaged.path) || isResolved(id))
            continue;
        const QFileInfo wav(fileURL(id, QStringLiteral("wav")));
        // 44 bytes is the plain WAV header. A file of just that size has no audio to recognise and
        // is skipped, while 46 bytes, one 16-bit sample, is enough.
        if (wav.isFile() && !wav.isSymLink() && wav.size() > 44)
            ids.push_back(id);
    }
    return ids;
}

// Moves the bad json away before calling writeNewDraft(), which leaves an existing json untouched
// and would otherwise keep the unreadable one.
void CloudRetryStore::replaceUnreadableRecord(const Draft &draft) const
{
    const QString id = requireRequestID(draft.requestID);
    const QString json = fileURL(id, QStringLiteral("json"));
    QDir folder(m_directory);
    if (!folder.mkpath(QStringLiteral("Damaged")))
        throw FileSystemError(QStringLiteral("could not keep the damaged record of ") + id);
    const QString aside = folder.filePath(QStringLiteral("Damaged/") + id + QStringLiteral(".json"));
    // QFile::rename() does not overwrite, so an earlier copy has to go first; one damaged record
    // per id is kept, the latest.
    QFile::remove(aside);
    if (QFile::exists(json) && !QFile::rename(json, aside))
        throw FileSystemError(QStringLiteral("could not move the damaged record of ") + id);
    QFile wav(fileURL(id, QStringLiteral("wav")));
    if (!wav.open(QIODevice::ReadOnly))
        throw FileStoreError(FileStoreError::fileReadCorruptFile, wav.fileName());
    // The audio passed in is what the file already holds, so the comparison in writeNewDraft()
    // succeeds and the recording is not rewritten.
    writeNewDraft(draft, wav.readAll());
}

void CloudRetryStore::removeDamagedDraft(const QString &path) const
{
    const QFileInfo info(path);
    // The path comes from the caller, so it must name a json directly in this store's folder;
    // subfolders, other suffixes and symbolic links are refused.
    if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(QFileInfo(m_directory).absoluteFilePath())
        || info.suffix() != u"json" || paths::isSymlink(path))
        throw FileStoreError(FileStoreError::fileWriteNoPermission, path);
    // The recording beside it goes too, when it is named like the file.
    const QString wav = info.dir().filePath(info.completeBaseName() + QStringLiteral(".wav"));
    // A file that is already gone counts as removed, so a second call for the same path succeeds.
    if (QFile::exists(path) && !QFile::remove(path))
        throw FileSystemError(QStringLiteral("could not remove ") + path);
    if (QFile::exists(wav) && !QFile::remove(wav))
        throw FileSystemError(QStringLiteral("could not remove ") + wav);
}

// Called with the mutex held. drafts() reads without it and relies on the atomic replacement to
// find either the old record or the new one whole.
void CloudRetryStore::write(const Draft &draft) const
{
    QString error;
    if (!paths::writeFileAtomically(fileURL(draft.requestID, QStringLiteral("json")), draft.encodeJSON(), &error))
        throw FileSystemError(error);
}

// Writes the audio before the json, because loadDraft() rejects a record without its recording. If
// the process stops in between, only the wav is left, and calling this again with the same bytes
// completes the pair. The draft's id must already be in canonical form.
void CloudRetryStore::writeNewDraft(const Draft &draft, const QByteArray &wav) const
{
    const QString id = requireRequestID(draft.requestID);
    if (draft.requestID != id || draft.ownerID != m_owner)
        throw FileStoreError(FileStoreError::fileReadNoPermission, QStringLiteral("draft of another place"));
    // A confidential dictation can never be styled or translated in the cloud; refusing it
    // here keeps such a draft from failing on every retry for ever.
    const bool styled = draft.outputStyle && !draft.outputStyle->isEmpty();
    // Setting an output language is not enough: it counts as translation only if there is a target
    // for it, given the language of the dictation.
    const bool translated = draft.outputLanguage && TextOutputLanguage::translationTarget(draft.language, draft.outputLanguage);
    if (draft.isDeviceOnly() && (styled || translated))
        throw DictationPrivacyError::cloudActionUnavailable();
    const QString wavPath = fileURL(id, QStringLiteral("wav"));
    QString error;
    if (QFileInfo::exists(wavPath)) {
        // A recording is never replaced: equal bytes are accepted as a repeat of the same call,
        // different ones throw.
        if (readStoredFile(wavPath) != wav)
            throw FileStoreError(FileStoreError::fileWriteFileExists, wavPath);
    } else if (!paths::writeFileAtomically(wavPath, wav, &error)) {
        throw FileSystemError(error);
    }
    std::lock_guard guard(lock());
    // An existing record wins over the argument, so a repeated call does not undo changes made to
    // the draft since the first.
    if (!QFileInfo::exists(fileURL(id, QStringLiteral("json"))))
        write(draft);
}

// The snapshot can be set once. The same bytes again change nothing and other bytes throw; a
// snapshot of exactly the maximum size is still accepted.
void CloudRetryStore::update(const QByteArray &writingSnapshot, const QString &requestID) const
{
    if (writingSnapshot.size() > maximumWritingSnapshotBytes)
        throw FileStoreError(FileStoreError::fileWriteOutOfSpace);
    std::lock_guard guard(lock());
    Draft d = draft(requestID);
    if (!d.macWritingSnapshot) {
        d.macWritingSnapshot = writingSnapshot;
        write(d);
    } else if (*d.macWritingSnapshot != writingSnapshot) {
        throw FileStoreError(FileStoreError::fileWriteFileExists);
    }
}

void CloudRetryStore::setAutomaticRetryPending(bool pending, const QString &requestID) const
{
    std::lock_guard guard(lock());
    Draft d = draft(requestID);
    d.macAutomaticRetryPending = pending;
    write(d);
}

// The first call fixes the choice, and no style is a choice too: after nullopt, a later call with
// a style throws. Repeating the fixed value returns without writing.
void CloudRetryStore::configureOutputStyle(const std::optional<QString> &style, const QString &requestID) const
{
    std::lock_guard guard(lock());
    Draft d = draft(requestID);
    if (d.macOutputStyleConfigured.value_or(false)) {
        if (d.outputStyle == style)
            return;
        throw FileStoreError(FileStoreError::fileWriteNoPermission, QStringLiteral("output style already fixed"));
    }
    if (style) {
        if (!coding::enumFromRaw<SharedTextStyle>(*style))
            throw FileStoreError(FileStoreError::fileWriteInvalidFileName, *style);
        // Styles are a cloud request: a confidential dictation never gets one.
        if (d.isDeviceOnly())
            throw DictationPrivacyError::cloudActionUnavailable();
        d.macOutputStyleConfigured = true;
        d.outputStyle = *style;
        // An id already in the draft is kept, so the style request does not change its identity
        // here.
        if (!d.outputStyleRequestID)
            d.outputStyleRequestID = newLowerUuid();
    } else {
        d.macOutputStyleConfigured = true;
        d.outputStyle.reset();
    }
    write(d);
}

// Appends the next attempt, or returns the current one when it is asked for again; a null engine
// means the cloud. A local attempt "x" may start, be marked failed and then be followed by a cloud
// attempt, which gives two entries. Another local engine after the failure, or the cloud while "x"
// is still running, throws.
CloudRetryStore::Draft CloudRetryStore::beginRecognitionAttempt(const QString &requestID, const std::optional<QString> &engine,
                                                                const std::optional<QString> &model,
                                                                const std::optional<RecognitionRouteReason> &cloudReason) const
{
    std::lock_guard guard(lock());
    Draft d = draft(requestID);
    // A draft without a policy is refused as well, since an empty optional differs from
    // "automatic". The word names a policy, so it is not accepted as the engine of an attempt.
    if (d.recognitionPolicy != u"automatic" || (engine && *engine == u"automatic"))
        throw FileStoreError(FileStoreError::fileWriteNoPermission, QStringLiteral("not an automatic dictation"));
    const RecognitionAttempt *last = d.lastAttempt();
    if (last) {
        const bool running = last->outcome == u"running";
        const bool failed = last->outcome == u"failed";
        if (!last->isCloud() && failed && !engine) {
            // A cloud attempt after a failed local one.
        } else if (running && last->engine == engine && last->model == model) {
            // Nothing is written, so the attempt keeps its id and its start time.
            return d; // the same attempt, run again
        } else {
            throw FileStoreError(FileStoreError::fileWriteNoPermission, QStringLiteral("attempt out of order"));
        }
    }
    RecognitionAttempt attempt;
    attempt.id = newLowerUuid();
    attempt.engine = engine;
    attempt.model = model;
    attempt.startedAt = QDateTime::currentDateTimeUtc();
    attempt.outcome = QStringLiteral("running");
    if (!engine)
        attempt.cloudReason = cloudReason;
    if (!d.recognitionAttempts)
        d.recognitionAttempts.emplace();
    d.recognitionAttempts->push_back(attempt);
    // The draft's own fields follow the newest attempt, and markRecognitionAttemptFailed() checks
    // this id. For a cloud attempt engine and model become null here, and the model is found only
    // in the attempt's entry.
    d.recognitionAttemptID = attempt.id;
    d.recognitionEngine = engine;
    d.transcriptionModel = engine ? model : std::nullopt;
    d.transcriptionProvider.reset();
    write(d);
    return d;
}

// The id must be that of the current attempt, so a late report about an earlier one cannot fail
// its successor. The outcome written here is what lets beginRecognitionAttempt() go on to the
// cloud; cloud attempts themselves are refused.
void CloudRetryStore::markRecognitionAttemptFailed(const QString &requestID, const QString &attemptID) const
{
    std::lock_guard guard(lock());
    Draft d = draft(requestID);
    const RecognitionAttempt *last = d.lastAttempt();
    if (d.recognitionPolicy != u"automatic" || d.recognitionAttemptID != attemptID || !last || last->isCloud()
        || last->outcome != u"running")
        throw FileStoreError(FileStoreError::fileWriteNoPermission, QStringLiteral("no running local attempt"));
    d.recognitionAttempts->back().outcome = QStringLiteral("failed");
    write(d);
}

// The first transcript stays. A repeat is recognised by its id alone and its text is not compared
// or taken over, while another id throws. For a device-only draft the transcript must come from a
// local mode and is stored with the flag set, whatever the caller passed.
void CloudRetryStore::storeRecognizedTranscript(const QString &requestID, const SharedTranscriptSnapshot &transcript) const
{
    std::lock_guard guard(lock());
    Draft d = draft(requestID);
    const bool deviceOnly = d.isDeviceOnly();
    if (!d.recognizedTranscript) {
        SharedTranscriptSnapshot stored = transcript;
        if (deviceOnly) {
            if (!isLocalMode(stored.mode))
                throw DictationPrivacyError::cloudActionUnavailable();
            stored.deviceOnly = true;
        }
        d.recognizedTranscript = stored;
        write(d);
        return;
    }
    if (d.recognizedTranscript->id != transcript.id)
        throw FileStoreError(FileStoreError::fileWriteFileExists, QStringLiteral("another transcript is stored"));
    // Goes on only when the draft is device-only and the stored transcript lacks the flag; the
    // repeat then adds it, after the same check of the mode.
    if (!deviceOnly || d.recognizedTranscript->deviceOnly.value_or(false))
        return;
    if (!isLocalMode(d.recognizedTranscript->mode))
        throw DictationPrivacyError::cloudActionUnavailable();
    d.recognizedTranscript->deviceOnly = true;
    write(d);
}

// The source text of the first call is kept and returned, even if a later call brings another.
// Calling with "de", "de" and "fr" gives the ids 1, 1 and 2: the same target keeps its request id
// and a stored result, a new one starts afresh and drops the result with its evidence.
CloudRetryStore::TranslationInput CloudRetryStore::prepareTranslation(const QString &requestID, const QString &sourceText,
                                                                      const QString &target) const
{
    std::lock_guard guard(lock());
    Draft d = draft(requestID);
    if (!d.outputSourceText)
        d.outputSourceText = sourceText;
    if (!(d.translationTarget == target && d.translationRequestID)) {
        d.translationTarget = target;
        d.translationRequestID = newLowerUuid();
        d.translationResult.reset();
        d.translationEvidence.reset();
    }
    write(d);
    return TranslationInput{*d.outputSourceText, *d.translationRequestID, d.translationResult, d.translationEvidence};
}

void CloudRetryStore::storeTranslation(const QString &requestID, const QString &translationRequestID, const QString &text,
                                       const std::optional<pipeline::TranslationEvidence> &evidence) const
{
    std::lock_guard guard(lock());
    Draft d = draft(requestID);
    // A request id that was replaced no longer matches: after a change from "de" to "fr", the late
    // German answer throws instead of being stored as the French one.
    if (!d.translationRequestID || *d.translationRequestID != translationRequestID)
        throw FileStoreError(FileStoreError::fileWriteNoPermission, QStringLiteral("translation re-targeted"));
    d.translationResult = text;
    d.translationEvidence = evidence;
    write(d);
}

// For callers that edited a draft without holding the mutex. A false return means the stored draft
// has changed since they read it and nothing was written, so they have to load it again. A
// different request or owner id throws before that comparison.
bool CloudRetryStore::compareAndSet(const QString &requestID, const Draft &expected, const Draft &desired) const
{
    std::lock_guard guard(lock());
    const Draft current = draft(requestID);
    if (desired.requestID != current.requestID || desired.ownerID != current.ownerID)
        throw FileStoreError(FileStoreError::fileWriteNoPermission, QStringLiteral("identity cannot change"));
    if (!(current == expected))
        return false;
    write(desired);
    return true;
}

// The marker comes before the removals, so the request counts as finished even if one of them
// throws. Calling this again rewrites the marker and skips files that are already gone.
void CloudRetryStore::resolve(const QString &requestID) const
{
    const QString id = requireRequestID(requestID);
    const QString folder = QDir(m_directory).filePath(QStringLiteral("Resolved"));
    QString error;
    if (!paths::ensurePrivateDir(folder, &error))
        throw FileSystemError(error);
    if (!paths::writeFileAtomically(resolvedMarker(id), QByteArray(), &error))
        throw FileSystemError(error);
    for (const QString &extension : {QStringLiteral("json"), QStringLiteral("wav")}) {
        QFile file(fileURL(id, extension));
        if (file.exists() && !file.remove())
            throw FileSystemError(file.errorString());
    }
}

} // namespace vesko
