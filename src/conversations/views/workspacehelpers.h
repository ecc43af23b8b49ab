#pragma once
// @brief Pure helpers of the conversations page: which conversations the list shows
// (ConversationFilter), the stable palette index of a person or speaker, folder colour
// indices, day titles, a row's texts, new folder names and which dropped files an import takes.
// The colours of the indices are the view's: the UI kit's ConversationPalette.
//
// Plain functions of their inputs, on any thread; they never fail.
//
//   stableNameHash(u"abc"_s)                       // 30818
//   speakerColorIndex(record, 2)                   // index into the six-colour palette
//   conversationDaySections(records, now)          // "Сегодня", "Вчера", "14 декабря"

#include <conversations/records/conversationrecord.h>
#include <conversations/records/conversationdirectory.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesko {

class Favicons;

/// Which conversations the workspace lists. `folder` without an id: those in no folder.
struct ConversationFilter {
    enum class Kind { all, person, folder, unnamed };
    Kind kind = Kind::all;
    std::optional<QString> id; ///< person: always set; folder: the folder, none for no folder

    static ConversationFilter all() { return {}; }
    static ConversationFilter person(const QString &id) { return {Kind::person, id}; }
    static ConversationFilter folder(std::optional<QString> id) { return {Kind::folder, std::move(id)}; }
    static ConversationFilter unnamed() { return {Kind::unnamed, std::nullopt}; }
    bool operator==(const ConversationFilter &) const = default;
};
size_t qHash(const ConversationFilter &filter, size_t seed = 0);

/// h = (h × 31 + scalar) mod 65,536 over the Unicode scalars of `text`.
int stableNameHash(const QString &text);

/// The speaking speakers (in speaker order) that have no entry in `speakerNames`.
QList<int> unnamedSpeakers(const ConversationRecord &record);

/// The palette index of `speaker` in this record: from its person's hash, else its position,
/// probing forward past the colours of the speakers listed before it while any are free.
int speakerColorIndex(const ConversationRecord &record, int speaker);

/// The six colours shared by speakers and folders; a folder has a seventh, the stone.
inline constexpr int conversationPaletteSize = 6;
/// A folder's colour-table index (0…6, 6 the stone) for its stored index; none for none or a
/// negative one.
std::optional<int> folderColorIndex(std::optional<int> stored);

/// The twelve symbols a folder can take, in the order the folders sheet offers them.
const QStringList &folderSymbols();

/// One day of the list: its title and the records, in list order.
struct ConversationDaySection {
    QString title; ///< "Сегодня", "Вчера", else day and month in Russian ("14 декабря"), in local time
    QList<int> rows; ///< indices into the list
    bool operator==(const ConversationDaySection &) const = default;
};
/// Consecutive records of one title share a section; only the last section is compared.
QList<ConversationDaySection> conversationDaySections(const QList<ConversationRecord> &records, const QDateTime &now);

/// The speaker label of a turn: names joined by " + ", "Говорящий не определён" for none.
QString turnSpeakerLabel(const ConversationRecord &record, const ConversationTurn &turn);
/// The first turn whose text or speaker label contains `query` (already trimmed); none for an
/// empty query or no turns.
std::optional<int> snippetTurn(const ConversationRecord &record, const QString &query);
/// The meta line: "Идёт запись", the progress or "Обрабатывается", "14:05 · 2 мин",
/// "14:05 · не обработан".
QString conversationMetaText(const ConversationRecord &record, const std::optional<QString> &progress);
/// The source's shown name: a known meeting site's, a known call application's, else its own.
QString conversationSourceName(const ConversationSource &source);
/// The badge's tooltip: the file, "Звонок на <site>" or "Звонок в <name>".
QString conversationSourceHelp(const ConversationSource &source);
/// The badge's text: "Из файла" for an imported file, else the shown name.
QString conversationSourceTitle(const ConversationSource &source);
/// The badge's symbol until an icon is there: "doc", "globe" for a site, else "phone".
QString conversationSourceSymbol(const ConversationSource &source);
/// The badge's own icon once there is one, as an image address: the site's icon `favicons` holds,
/// or the installed call application's; empty while the symbol shows.
QString conversationSourceIcon(const ConversationSource &source, const Favicons *favicons);
inline const QString kImportedFileBundle = QStringLiteral("vesko.file");

/// "Новая папка", else "Новая папка 2" … "Новая папка 99" (the first name no folder has,
/// ignoring case); past 99 the plain name again.
QString newFolderName(const QList<ConversationFolder> &folders);

/// The first of the dropped local paths whose extension names an audio or video type; none
/// when no path qualifies (folders and names without an extension never do).
std::optional<QString> importableDrop(const QStringList &paths);

/// The rename sheet's Save: the text has something besides spaces and tabs.
bool renameSavable(const QString &text);

} // namespace vesko
