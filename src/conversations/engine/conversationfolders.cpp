// Marks of a running recording, folders in the directory, and the record-level actions of the
// list and the trash: renaming, moving to the trash and back, emptying it, and the audio file
// handed out for sharing.
#include "conversationsmodel.h"

#include <conversations/records/textrules.h>

#include <support/clock.h>
#include <support/graphemes.h>
#include <support/identifiers.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vesko {

namespace {

constexpr int kFolderColours = 7;

// Trims before cutting, so leading spaces don't use up the limit, and counts graphemes, so an
// emoji or accented letter is not split. A text of spaces comes out empty, which the callers check
// for.
QString limitedText(const QString &text, int limit) { return graphemePrefix(textrules::trimmed(text), limit).toString(); }

} // namespace

// --- marks --------------------------------------------------------------------------------

void ConversationsModel::addMark()
{
    if (!m_isRecording || !m_runID)
        return;
    auto found = record(*m_runID);
    if (!found)
        return;
    // The mark is the recording's elapsed time at this moment, not a wall-clock time.
    found->marks.append(m_elapsed);
    save(std::move(*found));
}

// --- folders ------------------------------------------------------------------------------

std::optional<ConversationFolder> ConversationsModel::createFolder(const QString &name)
{
    const QString prepared = limitedText(name, folderNameLimit);
    if (prepared.isEmpty())
        return std::nullopt;
    // Names are compared after trimming and cutting, ignoring case: asking for " work " when
    // "Work" exists returns that folder and changes nothing.
    for (const ConversationFolder &folder : std::as_const(m_directory.folders)) {
        if (folder.name.compare(prepared, Qt::CaseInsensitive) == 0)
            return folder;
    }
    ConversationFolder folder;
    folder.id = newLowerUuid();
    folder.name = prepared;
    folder.symbol = QStringLiteral("folder");
    // Colours go round by the number of folders: the first gets 0, the seventh 6 and the eighth 0
    // again. After a deletion the count drops, so two folders can share a colour earlier.
    folder.color = int(m_directory.folders.size() % kFolderColours);
    folder.updated = m_clockSource.wallNow();
    ConversationDirectory directory = m_directory;
    directory.folders.append(folder);
    setDirectory(std::move(directory));
    return folder;
}

void ConversationsModel::renameFolder(const QString &folderID, const QString &name)
{
    const QString prepared = limitedText(name, folderNameLimit);
    if (prepared.isEmpty())
        return;
    // The folder is changed in a copy of the directory that goes to setDirectory whole, so an
    // unknown id returns with the current directory untouched.
    ConversationDirectory directory = m_directory;
    const auto folder = std::find_if(directory.folders.begin(), directory.folders.end(),
                                     [&](const ConversationFolder &f) { return f.id == folderID; });
    if (folder == directory.folders.end())
        return;
    folder->name = prepared;
    folder->updated = m_clockSource.wallNow();
    setDirectory(std::move(directory));
}

// An absent argument leaves its field as it is. Only the note can be cleared here, by passing a
// blank text; the update time moves even when no field was given.
void ConversationsModel::saveFolder(const QString &folderID, const std::optional<QString> &note, const std::optional<QString> &symbol,
                                    const std::optional<int> &color)
{
    ConversationDirectory directory = m_directory;
    const auto folder = std::find_if(directory.folders.begin(), directory.folders.end(),
                                     [&](const ConversationFolder &f) { return f.id == folderID; });
    if (folder == directory.folders.end())
        return;
    if (note) {
        const QString prepared = limitedText(*note, folderNoteLimit);
        folder->note = prepared.isEmpty() ? std::nullopt : std::optional<QString>(prepared);
    }
    if (symbol)
        folder->symbol = symbol;
    if (color)
        folder->color = color;
    folder->updated = m_clockSource.wallNow();
    setDirectory(std::move(directory));
}

void ConversationsModel::deleteFolder(const QString &folderID)
{
    ConversationDirectory directory = m_directory;
    directory.folders.removeIf([&](const ConversationFolder &f) { return f.id == folderID; });
    // The id is kept with its deletion time, also when no folder in the list had it.
    directory.removed[folderID] = m_clockSource.wallNow();
    setDirectory(std::move(directory));
    // Saving replaces elements of the list: walk a snapshot.
    const QList<ConversationRecord> snapshot = m_allRecords;
    for (const ConversationRecord &record : snapshot) {
        if (record.folderID != folderID)
            continue;
        // Conversations outlive their folder: each one filed there is saved again without a
        // folder.
        ConversationRecord unfiled = record;
        unfiled.folderID.reset();
        save(std::move(unfiled));
    }
}

void ConversationsModel::moveToFolder(const QString &id, const std::optional<QString> &folderID)
{
    // An absent folderID takes the conversation out of its folder; an id that the directory
    // doesn't know is refused, so no record points to a missing folder.
    if (folderID && !m_directory.folder(folderID))
        return;
    auto found = record(id);
    if (!found || found->folderID == folderID)
        return;
    found->folderID = folderID;
    save(std::move(*found));
}

// --- renaming and the trash ---------------------------------------------------------------

void ConversationsModel::rename(const QString &id, const QString &title)
{
    auto found = record(id);
    if (!found)
        return;
    const QString prepared = limitedText(title, titleLimit);
    if (prepared.isEmpty())
        return;
    found->title = prepared;
    // Set even when the new title equals the old one; an import sets it too, for the title taken
    // from the file name.
    found->titled = true;
    save(std::move(*found));
}

void ConversationsModel::moveToTrash(const QString &id)
{
    if (m_runID == id)
        return;
    auto found = record(id);
    // A conversation already in the trash keeps its first archivedAt, and an unfinished one can't
    // be moved there.
    if (!found || found->archivedAt || isUnfinished(*found))
        return;
    found->archivedAt = m_clockSource.wallNow();
    save(std::move(*found));
    if (m_route && m_route->id == id)
        m_route.reset();
    // The fresh UUID makes each move distinct, even when the same conversation is trashed,
    // restored and trashed again.
    m_trashed = ConversationTrashed{QUuid::createUuid(), id};
    publish();
}

// Brings a conversation back from the trash by clearing archivedAt; one that isn't there is not
// saved again.
void ConversationsModel::setArchived(const QString &id)
{
    auto found = record(id);
    if (!found || !found->archivedAt)
        return;
    found->archivedAt.reset();
    save(std::move(*found));
}

QCoro::Task<> ConversationsModel::emptyTrash()
{
    // The ids are collected first, so purging doesn't walk a list that shrinks as conversations
    // go.
    QStringList ids;
    for (const ConversationRecord &record : archivedRecords())
        ids.append(record.id);
    co_await purgeInOrder(std::move(ids));
}

QCoro::Task<std::optional<QString>> ConversationsModel::exportAudio(QString id)
{
    if (!m_ownerID || !record(id))
        co_return std::nullopt;
    const QString owner = *m_ownerID;
    // The model may be destroyed or change accounts during the await below, so the owner and the
    // library are held locally and the model is checked through the pointer afterwards.
    QPointer<ConversationsModel> self(this);
    const std::shared_ptr<ConversationLibrary> library = m_library;
    QString folder;
    try {
        folder = co_await library->folderURL(owner, id);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    // A path found for one account is not handed out once another has signed in or the owner has
    // signed out.
    if (!self || self->m_ownerID != owner)
        co_return std::nullopt;
    // The file itself, never another one a link points to.
    const QFileInfo file(QDir(folder).filePath(QStringLiteral("audio.wav")));
    if (file.isSymLink() || !file.isFile())
        co_return std::nullopt;
    co_return file.filePath();
}

} // namespace vesko
