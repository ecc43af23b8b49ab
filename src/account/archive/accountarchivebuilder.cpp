/*
 * Reads a snapshot reply into typed records and lays it out as an ordered list of archive entries,
 * each holding either its content in memory or the path of a file to be read later. Decoding goes
 * from raw bytes through JSON to the records and throws at the first key found missing or
 * mistyped. The build then walks notes and conversations, locates recordings by folder listing and
 * modification time, and fills a manifest along the way. The manifest's totals are known once that
 * walk has ended, so its entry follows the content. A failure throws, and no partial list is
 * returned.
 */
#include "accountarchivebuilder.h"

#include <conversations/records/conversationcoding.h>
#include <conversations/records/conversationerror.h>
#include <dictation/pipeline/recordingstore.h>
#include <shared/recordcoding.h>
#include <support/cancellation.h>
#include <support/identifiers.h>
#include <transcripts/history/historycsv.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

namespace vesko::archive {

using json::Json;

AccountArchiveSnapshot AccountArchiveSnapshot::decodeJson(const Json &value)
{
    if (!value.is_object())
        throw json::DecodeError("$", "expected an object");
    // Returns a reference into the value being decoded, so that value has to outlive its use. The
    // error names the key as a path: a reply without notes reports "$.notes".
    auto member = [&](const char *key) -> const Json & {
        const auto it = value.find(key);
        if (it == value.end())
            throw json::DecodeError(std::string("$.") + key, "missing");
        return *it;
    };
    AccountArchiveSnapshot snapshot;
    const Json &createdAt = member("createdAt");
    if (!createdAt.is_string())
        throw json::DecodeError("$.createdAt", "expected a string");
    snapshot.createdAt = QString::fromStdString(createdAt.get<std::string>());
    snapshot.notes = coding::decodeValue<std::vector<SharedTranscriptSnapshot>>(member("notes"), coding::KeyStyle::plain, "$.notes");
    const Json &conversations = member("conversations");
    if (!conversations.is_array())
        throw json::DecodeError("$.conversations", "expected an array");
    for (const Json &record : conversations)
        snapshot.conversations.append(conversationcoding::decodeRecord(record));
    snapshot.directory = conversationcoding::decodeDirectory(member("directory"));
    return snapshot;
}

AccountArchiveSnapshot AccountArchiveSnapshot::decodeBytes(const QByteArray &bytes)
{
    // The view covers the bytes without copying them and carries their length, so the parser does
    // not depend on a terminating zero.
    return decodeJson(json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

namespace AccountArchiveBuilder {

namespace {

Json audioEntryJson(const AudioEntry &entry)
{
    // Starts as an array because a default Json is null: a conversation without audio must list []
    // in the manifest.
    Json files = Json::array();
    for (const QString &file : entry.files)
        files.push_back(file.toStdString());
    return Json{{"id", entry.id.toStdString()}, {"title", entry.title.toStdString()}, {"audio", entry.audio.toStdString()}, {"files", files}};
}

// A recording found for a note, kept while later finds are compared with it by time.
struct Candidate {
    QString path;
    qint64 modifiedNanoseconds;
};

/// lstat of an existing item: its modification time; nothing when absent; throws otherwise.
std::optional<qint64> modificationTime(const QString &path)
{
    // lstat does not follow a link, so a link is judged by its own modification time. ENOTDIR, a
    // path component that is no folder, counts as absent just like ENOENT.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw ArchiveFileError(path);
    }
    // Seconds and nanoseconds are joined into one number, so two files written within the same
    // second still compare: 5 s and 20 ns give 5,000,000,020.
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

/// The extension after the last dot of the last component (none: empty), lower-cased.
QString extensionOf(const QString &path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 marks a hidden name, not an extension: ".hidden" gives an empty string,
    // while "take.01.WAV" gives "wav".
    return dot <= 0 ? QString() : name.mid(dot + 1).toLower();
}

} // namespace

QString readme()
{
    return QStringLiteral(
        "Архив Vesko\n"
        "\n"
        "Заметки — notes.csv и notes.json. Разговоры — в папке conversations: диалог, итоги (если есть) и доступное на этом "
        "устройстве аудио. Люди и папки — people.json и folders.json. Состав и отсутствующее аудио указаны в manifest.json.\n"
        "Аудио не синхронизируется. Если вместо audio.wav сохранены части записи, они находятся в папке audio этого разговора.\n"
        "Архив не удаляет оригиналы. Автоматический импорт архива в Vesko пока не поддерживается.\n");
}

Json Manifest::toJson() const
{
    Json list = Json::array();
    for (const AudioEntry &entry : conversations)
        list.push_back(audioEntryJson(entry));
    Json noteList = Json::array();
    for (const QString &path : noteAudio)
        noteList.push_back(path.toStdString());
    return Json{{"formatVersion", formatVersion},
                {"createdAt", createdAt.toStdString()},
                {"source", source.toStdString()},
                {"notes", notes},
                {"conversations", list},
                {"noteAudio", noteList},
                {"audioFiles", audioFiles},
                {"accountSnapshotIncluded", accountSnapshotIncluded},
                {"privateRecordsIncluded", privateRecordsIncluded},
                {"restoreSupported", restoreSupported}};
}

QByteArray archiveJson(const Json &value)
{
    // Checked before writing, because JSON has no form for NaN or infinity; the exception ends the
    // build instead of leaving a damaged file in the archive.
    conversationcoding::requireFinite(value);
    const std::string text = json::writeJson(value, json::WriteOptions{true, true, true});
    return QByteArray(text.data(), qsizetype(text.size()));
}

QStringList noteAudioDirectories(const QString &owner, const std::optional<QString> &recordingsRoot)
{
    const auto uuid = parseUuid(owner);
    if (!uuid)
        return {};
    QString root;
    if (recordingsRoot) {
        root = *recordingsRoot;
    } else {
        // RecordingStore names the folder of this one owner. Its parent is what gets listed, since
        // the same UUID may also stand there in another letter case.
        const auto folder = RecordingStore::recordingsDirectory(lowerUuid(*uuid));
        if (!folder)
            return {};
        root = QFileInfo(*folder).path();
    }
    DIR *listing = ::opendir(QFile::encodeName(root).constData());
    if (!listing) {
        // A missing root means no recordings when the caller named that root; with the default
        // root it is an error like a failed listing.
        if (recordingsRoot && errno == ENOENT)
            return {};
        throw ArchiveFileError(root);
    }
    // The names are gathered and the listing closed before the checks that can throw, so an
    // exception below leaves no open directory handle.
    QStringList names;
    while (const dirent *item = ::readdir(listing)) {
        const QString name = QFile::decodeName(item->d_name);
        if (name == u"." || name == u"..")
            continue;
        names.append(name);
    }
    ::closedir(listing);
    QStringList folders;
    for (const QString &name : names) {
        // Comparing parsed UUIDs instead of text is what accepts both "AB…" and "ab…" spellings;
        // names that are no UUID are passed over.
        const auto parsed = parseUuid(name);
        if (!parsed || *parsed != *uuid)
            continue;
        const QString path = root + u'/' + name;
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            throw ArchiveFileError(path);
        // A link is an error even when it leads to a folder, and lstat is what makes it visible. A
        // plain file with the owner's name is merely skipped.
        if (S_ISLNK(info.st_mode))
            throw ArchiveFileError(path);
        if (S_ISDIR(info.st_mode))
            folders.append(path);
    }
    return folders;
}

std::vector<StreamingZIP::Entry> build(const AccountArchiveSnapshot &snapshot, const QList<ConversationAudioInventory::Item> &audio,
                                       const QString &owner, bool privateRecordsIncluded, bool accountSnapshotIncluded,
                                       const std::optional<QString> &recordingsRoot)
{
    using Entry = StreamingZIP::Entry;
    std::vector<Entry> entries;
    Manifest manifest;

    // Works on a copy, so the contact ids are removed from the archive's people and the caller's
    // snapshot keeps them.
    QList<ConversationPerson> people = snapshot.directory.people;
    for (ConversationPerson &person : people)
        person.contactID.reset();
    Json peopleJson = Json::array();
    for (const ConversationPerson &person : people)
        peopleJson.push_back(conversationcoding::encode(person));
    Json foldersJson = Json::array();
    for (const ConversationFolder &folder : snapshot.directory.folders)
        foldersJson.push_back(conversationcoding::encode(folder));
    const json::Json notesJson = json::Json(coding::encodeValue(snapshot.notes, coding::KeyStyle::plain));

    entries.push_back(Entry{QStringLiteral("notes.json"), archiveJson(notesJson), std::nullopt});
    entries.push_back(Entry{QStringLiteral("notes.csv"), historyCSV(snapshot.notes), std::nullopt});
    entries.push_back(Entry{QStringLiteral("people.json"), archiveJson(peopleJson), std::nullopt});
    entries.push_back(Entry{QStringLiteral("folders.json"), archiveJson(foldersJson), std::nullopt});

    // Note recordings: the latest of the candidates under both spellings in every folder.
    const QStringList folders = noteAudioDirectories(owner, recordingsRoot);
    // A note whose id is no UUID gets no audio entry but is still present in notes.json and
    // notes.csv, which were filled from the full list.
    for (const SharedTranscriptSnapshot &note : snapshot.notes) {
        const auto uuid = parseUuid(note.id);
        if (!uuid)
            continue;
        const QString lower = lowerUuid(*uuid);
        const QString upper = lower.toUpper();
        QStringList names{lower + QStringLiteral(".wav")};
        // The two spellings are equal when the UUID consists of digits alone; adding the name
        // again would only repeat the lookup.
        if (upper != lower)
            names.append(upper + QStringLiteral(".wav"));
        std::optional<Candidate> chosen;
        for (const QString &folder : folders) {
            for (const QString &name : names) {
                const QString path = folder + u'/' + name;
                const auto time = modificationTime(path);
                if (!time)
                    continue;
                // The comparison is strict, so on equal times the first find stays: the earlier
                // folder, and within a folder the lower-case name.
                if (!chosen || *time > chosen->modifiedNanoseconds)
                    chosen = Candidate{path, *time};
            }
        }
        if (!chosen)
            continue;
        const QString entryPath = QStringLiteral("audio/notes/") + lower + QStringLiteral(".wav");
        entries.push_back(Entry{entryPath, std::nullopt, chosen->path});
        manifest.noteAudio.append(entryPath);
    }

    const QString ownerLower = owner.toLower();
    for (const ConversationRecord &record : snapshot.conversations) {
        // One foreign conversation stops the whole build instead of being skipped, so records of
        // two accounts cannot end up in one archive.
        if (record.ownerID.toLower() != ownerLower)
            throw CancelledError();
        const auto uuid = parseUuid(record.id);
        if (!uuid)
            throw conversationError(QStringLiteral("Некорректный идентификатор разговора"));
        // The canonical lower-case id names the folder and is compared with the inventory below,
        // so inventory ids must have the same form to match.
        const QString id = lowerUuid(*uuid);
        const QString folder = QStringLiteral("conversations/") + id + u'/';

        // Voice prints, call titles and call texts are emptied in the copy that becomes
        // conversation.json; the snapshot's record stays as it was.
        ConversationRecord copy = record;
        copy.voicePrints.clear();
        copy.callTitles.clear();
        copy.callTexts.clear();
        entries.push_back(Entry{folder + QStringLiteral("conversation.json"), archiveJson(conversationcoding::encode(copy)), std::nullopt});
        entries.push_back(Entry::withText(folder + QStringLiteral("dialogue.md"), record.dialogueMarkdown()));
        if (record.summary) {
            QString text;
            if (record.summaryOutdated)
                text = QStringLiteral("Диалог изменился после подготовки итогов.\n\n");
            text += record.summaryMarkdown();
            entries.push_back(Entry::withText(folder + QStringLiteral("summary.md"), text));
        }

        QStringList files;
        // The first inventory item with this id decides. If it has an audio.wav, that file alone
        // is taken and the parts are left out; otherwise its files go in, in the order listed.
        for (const ConversationAudioInventory::Item &item : audio) {
            if (item.id != id)
                continue;
            for (const QString &file : item.files) {
                if (lastComponent(file) == u"audio.wav") {
                    files = {file};
                    break;
                }
            }
            if (files.isEmpty())
                files = item.files;
            break;
        }
        AudioEntry listed{id, record.title, QString(), {}};
        for (qsizetype i = 0; i < files.size(); ++i) {
            // Parts are renumbered from 1 and keep their lower-cased extension: "x.CAF" and
            // "y.caf" become "audio/part-1.caf" and "audio/part-2.caf".
            const QString &file = files[i];
            const QString name = lastComponent(file) == u"audio.wav"
                                     ? QStringLiteral("audio.wav")
                                     : QStringLiteral("audio/part-%1.%2").arg(i + 1).arg(extensionOf(file));
            entries.push_back(Entry{folder + name, std::nullopt, file});
            listed.files.append(name);
        }
        listed.audio = listed.files.isEmpty() ? QStringLiteral("unavailable_on_device") : QStringLiteral("included");
        manifest.conversations.append(listed);
    }

    // Counts files, not conversations: two note recordings and one conversation in three parts
    // make 5. Entries with content in memory have no file and do not count.
    for (const Entry &entry : entries) {
        if (entry.file)
            ++manifest.audioFiles;
    }
    manifest.createdAt = snapshot.createdAt;
    manifest.notes = qint64(snapshot.notes.size());
    manifest.accountSnapshotIncluded = accountSnapshotIncluded;
    manifest.privateRecordsIncluded = privateRecordsIncluded;
    entries.push_back(Entry{QStringLiteral("manifest.json"), archiveJson(manifest.toJson()), std::nullopt});
    entries.push_back(Entry::withText(QStringLiteral("README.txt"), readme()));
    return entries;
}

} // namespace AccountArchiveBuilder

} // namespace vesko::archive
