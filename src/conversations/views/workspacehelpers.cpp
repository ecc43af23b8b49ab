/*
 * Turns conversation records, sources and folders into what a list and its rows show: colour
 * indices, day sections, texts, badge names and icons, and the choices for search, drops and
 * renames. No function keeps mutable state, so each result follows from its arguments plus the
 * local time zone, the call tables, the icon cache and, for drops, the file system. For colours,
 * stableNameHash gives a person's starting point and speakerColorIndex resolves clashes within one
 * record. The badge functions test for an imported file before a site, and a site before an
 * application, so text, symbol and icon describe the same origin.
 */
#include "workspacehelpers.h"
#include "favicons.h"

#include <conversations/capture/callapps.h>
#include <conversations/records/conversationtexts.h>
#include <conversations/records/textrules.h>

#include <QFileInfo>
#include <QHashFunctions>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <QUrl>

#include <array>

namespace vesko {

// Mixes in just the fields that operator== compares, so equal filters hash equally. For a folder
// filter the presence of the id is mixed in too, which sets "in no folder" apart from a given
// folder.
size_t qHash(const ConversationFilter &filter, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, int(filter.kind));
    if (filter.kind == ConversationFilter::Kind::folder)
        seed = combine(seed, filter.id.has_value());
    if (filter.id)
        seed = combine(seed, *filter.id);
    return seed;
}

// After each step h is below 65,536, so the multiplication cannot overflow 32 bits and the result
// is never negative, which the remainder in speakerColorIndex relies on. Scalars above U+FFFF
// count by their low 16 bits. For "abc": 97, then 97 × 31 + 98 = 3105, then 3105 × 31 + 99 =
// 96354, masked to 30818.
int stableNameHash(const QString &text)
{
    quint32 h = 0;
    for (const char32_t scalar : text.toUcs4())
        h = (h * 31 + (quint32(scalar) & 0xFFFF)) & 0xFFFF;
    return int(h);
}

QList<int> unnamedSpeakers(const ConversationRecord &record)
{
    QList<int> unnamed;
    for (const int speaker : record.speakingSpeakers()) {
        // The presence of an entry decides, so a speaker stored with an empty name still counts as
        // named.
        if (!record.speakerNames.count(speaker))
            unnamed.append(speaker);
    }
    return unnamed;
}

// Replays the assignment in speaker order up to the one asked for, because each colour depends on
// those taken before it. Example: the first speaker's person hashes to 30818, and 30818 % 6 = 2;
// the second has no person and takes its position, 1; the third, also without one, starts at 2,
// finds it used and gets 3.
int speakerColorIndex(const ConversationRecord &record, int speaker)
{
    constexpr int n = conversationPaletteSize;
    QList<int> candidates = record.speakerOrder;
    // A speaker missing from the order comes last. Without a person it starts at 0, since indexOf
    // gives -1 and std::max lifts that to 0.
    if (!candidates.contains(speaker))
        candidates.append(speaker);
    QSet<int> used;
    for (const int candidate : std::as_const(candidates)) {
        int start = 0;
        if (const auto person = record.speakerPeople.find(candidate); person != record.speakerPeople.end())
            start = stableNameHash(person->second) % n;
        else
            start = int(std::max<qsizetype>(record.speakerOrder.indexOf(candidate), 0) % n);
        int index = start;
        // The set holds only indices below n, so fewer than n entries guarantee a free probe. Once
        // all six are taken, later speakers keep their start index and share a colour.
        if (used.size() < n) {
            for (int step = 0; step < n; ++step) {
                const int probe = (start + step) % n;
                if (!used.contains(probe)) {
                    index = probe;
                    break;
                }
            }
        }
        if (candidate == speaker)
            return index;
        used.insert(index);
    }
    return 0;
}

std::optional<int> folderColorIndex(std::optional<int> stored)
{
    // Another device or a damaged directory may store a negative index: it draws no colour.
    if (!stored || *stored < 0)
        return std::nullopt;
    // The modulus is 7, to include the folders' extra colour: 6 stays 6 and 7 wraps to 0.
    return *stored % (conversationPaletteSize + 1);
}

const QStringList &folderSymbols()
{
    static const QStringList symbols = {
        QStringLiteral("folder"), QStringLiteral("briefcase"),     QStringLiteral("person.2"),  QStringLiteral("house"),
        QStringLiteral("heart"),  QStringLiteral("star"),          QStringLiteral("graduationcap"), QStringLiteral("lightbulb"),
        QStringLiteral("cart"),   QStringLiteral("airplane"),      QStringLiteral("phone"),     QStringLiteral("music.note"),
    };
    return symbols;
}

namespace {

QString dayTitle(const QDate &day, const QDate &today, const QLocale &russian)
{
    if (day == today)
        return QStringLiteral("Сегодня");
    if (day == today.addDays(-1))
        return QStringLiteral("Вчера");
    return russian.toString(day, QStringLiteral("d MMMM"));
}

} // namespace

QList<ConversationDaySection> conversationDaySections(const QList<ConversationRecord> &records, const QDateTime &now)
{
    QList<ConversationDaySection> sections;
    const QDate today = now.toLocalTime().date();
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // The local day of the last section as a span of instants: a record inside it needs no
    // conversion to local time, which costs more than all the rest.
    qint64 dayStart = 0;
    // The span is half-open, so an instant at the next midnight belongs to the next day.
    qint64 dayEnd = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const qint64 instant = records[i].created.toMSecsSinceEpoch();
        if (sections.isEmpty() || instant < dayStart || instant >= dayEnd) {
            const QDate day = records[i].created.toLocalTime().date();
            const QString title = dayTitle(day, today, russian);
            // A midnight the clocks skip moves to the first instant of the day.
            dayStart = day.startOfDay().toMSecsSinceEpoch();
            dayEnd = day.addDays(1).startOfDay().toMSecsSinceEpoch();
            // If the instant lies outside the span computed for its own day, the span is emptied,
            // so the next record is converted afresh instead of being filed by bounds that do not
            // fit.
            if (instant < dayStart || instant >= dayEnd)
                dayEnd = dayStart;
            // Leaving the span does not by itself open a section; a different title does. Rows
            // keep the list's order, so a list not sorted by time can show one title twice.
            if (sections.isEmpty() || sections.last().title != title)
                sections.append({title, {}});
        }
        sections.last().rows.append(int(i));
    }
    return sections;
}

QString turnSpeakerLabel(const ConversationRecord &record, const ConversationTurn &turn) { return record.speakersTitle(turn.speakers); }

std::optional<int> snippetTurn(const ConversationRecord &record, const QString &query)
{
    if (query.isEmpty() || record.turns.isEmpty())
        return std::nullopt;
    // A query of blanks alone passes the check above but leaves an empty needle, which matches the
    // first turn, so the result is then 0.
    const QString needle = textrules::folded(textrules::trimmed(query));
    for (qsizetype i = 0; i < record.turns.size(); ++i) {
        const ConversationTurn &turn = record.turns[i];
        if (needle.isEmpty() || textrules::folded(turn.text).contains(needle)
            || textrules::folded(turnSpeakerLabel(record, turn)).contains(needle))
            return int(i);
    }
    return std::nullopt;
}

QString conversationMetaText(const ConversationRecord &record, const std::optional<QString> &progress)
{
    const QString time = QLocale(QLocale::Russian, QLocale::Russia).toString(record.created.toLocalTime().time(), QStringLiteral("H:mm"));
    switch (record.state) {
    case ConversationRecord::State::recording:
        return QStringLiteral("Идёт запись");
    case ConversationRecord::State::processing:
        return progress ? *progress : QStringLiteral("Обрабатывается");
    case ConversationRecord::State::ready:
        return time + QStringLiteral(" · ") + conversationDurationText(record.duration);
    case ConversationRecord::State::failed:
        return time + QStringLiteral(" · не обработан");
    }
    return time;
}

QString conversationSourceName(const ConversationSource &source)
{
    if (source.site)
        return CallSite::name(*source.site).value_or(*source.site);
    if (source.bundleID) {
        const QString known = CallApps::knownCallBundle(*source.bundleID);
        // The table's name is used only when the identifier maps to a different one. An unchanged
        // identifier, or an entry with an empty name, leaves the source's own name.
        if (known != *source.bundleID) {
            const QString name = CallApps::callApps().value(known).name;
            if (!name.isEmpty())
                return name;
        }
    }
    return source.name;
}

QString conversationSourceHelp(const ConversationSource &source)
{
    // An absent bundleID compares unequal to the constant, so it needs no check of its own.
    if (source.bundleID == kImportedFileBundle)
        return QStringLiteral("Загружено из файла «") + source.name + QStringLiteral("»");
    if (source.site)
        return QStringLiteral("Звонок на ") + *source.site;
    return QStringLiteral("Звонок в ") + conversationSourceName(source);
}

QString conversationSourceTitle(const ConversationSource &source)
{
    return source.bundleID == kImportedFileBundle ? QStringLiteral("Из файла") : conversationSourceName(source);
}

QString conversationSourceSymbol(const ConversationSource &source)
{
    if (source.bundleID == kImportedFileBundle)
        return QStringLiteral("doc");
    return source.site ? QStringLiteral("globe") : QStringLiteral("phone");
}

QString conversationSourceIcon(const ConversationSource &source, const Favicons *favicons)
{
    if (source.bundleID == kImportedFileBundle)
        return {};
    if (source.site) {
        // A site does not fall back to the application's icon: with no cached icon, or with null
        // favicons, the result is empty. Percent-encoding also escapes "/", so the site stays one
        // path segment, and its output is ASCII, which fromLatin1 keeps intact.
        if (favicons && favicons->cached(*source.site))
            return QStringLiteral("image://favicon/") + QString::fromLatin1(QUrl::toPercentEncoding(*source.site));
        return {};
    }
    if (!source.bundleID)
        return {};
    // The view keeps "phone" when the provider finds no installed application.
    const QString known = CallApps::knownCallBundle(*source.bundleID);
    if (!CallApps::callApps().contains(known))
        return {};
    return QStringLiteral("image://appicon/") + QString::fromLatin1(QUrl::toPercentEncoding(known));
}

QString newFolderName(const QList<ConversationFolder> &folders)
{
    QSet<QString> taken;
    for (const ConversationFolder &folder : folders)
        taken.insert(folder.name.toLower());
    const QString base = QStringLiteral("Новая папка");
    if (!taken.contains(base.toLower()))
        return base;
    // Gaps are filled: with the plain name and number 3 taken, the result ends in 2.
    for (int n = 2; n <= 99; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!taken.contains(candidate.toLower()))
            return candidate;
    }
    return base;
}

std::optional<QString> importableDrop(const QStringList &paths)
{
    static const QMimeDatabase mimes;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // isDir asks the file system, so a folder named "talk.mp3" is skipped although its name
        // would pass the type test.
        if (info.isDir() || info.suffix().isEmpty())
            continue;
        // Judged by the name only: the file is read by the import, not here.
        const QString type = mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
        if (type.startsWith(QLatin1String("audio/")) || type.startsWith(QLatin1String("video/")))
            return path;
    }
    return std::nullopt;
}

bool renameSavable(const QString &text)
{
    for (const QChar c : text) {
        // Separator_Space includes the no-break space, but a line break is a control character and
        // counts as content.
        if (c != QLatin1Char('\t') && c.category() != QChar::Separator_Space)
            return true;
    }
    return false;
}

} // namespace vesko
