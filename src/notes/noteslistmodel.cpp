/*
 * Turns a finished, ordered list of notes into rows that QML can draw, and works out the day
 * label, time text and day header for each. setNotes() builds the new rows through the label cache
 * and passes them to the base class as a difference. rowData() then answers from the rows, the
 * cache, the selected id and the insertion lookup. The cache holds labels for one day and one
 * zone, so setNotes() empties it when either changes.
 */
#include "noteslistmodel.h"

#include "notetexts.h"

#include <QUrl>

namespace vesko::notes {

QVariantMap noteInsertionData(const std::optional<NoteInsertion> &insertion)
{
    // A record with empty text counts as no record, so the badge gets an empty map.
    if (!insertion || insertion->text.isEmpty())
        return {};
    // Encoding keeps the identity in one piece of the address: "a/b" becomes "a%2Fb". The encoded
    // bytes are plain ASCII, so fromLatin1 loses nothing.
    const QString icon = insertion->identity.isEmpty()
        ? QString()
        : QStringLiteral("image://appicon/") + QString::fromLatin1(QUrl::toPercentEncoding(insertion->identity));
    return {
        {QStringLiteral("text"), insertion->text},
        {QStringLiteral("name"), insertion->name},
        {QStringLiteral("site"), insertion->site},
        {QStringLiteral("siteName"), insertion->siteName.isEmpty() ? insertion->site : insertion->siteName},
        {QStringLiteral("icon"), icon},
    };
}

NotesListModel::NotesListModel(QObject *parent)
    : ListModel(parent)
{
}

QHash<int, QByteArray> NotesListModel::roleNames() const
{
    return {
        {noteIDRole, "noteID"},
        {previewRole, "preview"},
        {timeTextRole, "timeText"},
        {dayLabelRole, "dayLabel"},
        {showsDayHeaderRole, "showsDayHeader"},
        {sourceRole, "source"},
        {deviceOnlyRole, "deviceOnly"},
        {selectedRole, "selected"},
        {insertionRole, "insertion"},
    };
}

QVariant NotesListModel::rowData(int index, int role) const
{
    const Row &row = m_rows[std::size_t(index)];
    const SharedTranscriptSnapshot &note = row.note;
    switch (role) {
    case noteIDRole:
        return note.id;
    case previewRole:
        return notePreviewText(note);
    case timeTextRole:
        // Read from the cache without filling it, so setNotes() must have labelled this createdAt
        // first; an unknown key gives an empty time.
        return m_labels.value(note.createdAt).time;
    case dayLabelRole:
        return row.day;
    case showsDayHeaderRole:
        return row.header;
    case sourceRole:
        return note.source ? QVariant(*note.source) : QVariant();
    case deviceOnlyRole:
        return note.deviceOnly.value_or(false);
    case selectedRole:
        return note.id == m_selectedID;
    case insertionRole:
        return m_insertion ? noteInsertionData(m_insertion(note.id)) : QVariantMap();
    default:
        return {};
    }
}

std::vector<SharedTranscriptSnapshot> NotesListModel::notes() const
{
    std::vector<SharedTranscriptSnapshot> notes;
    notes.reserve(m_rows.size());
    for (const Row &row : m_rows)
        notes.push_back(row.note);
    return notes;
}

int NotesListModel::indexOf(const QString &id) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].note.id == id)
            return int(i);
    return -1;
}

// The returned reference points into the hash and holds only until the next insert or clear, so
// callers copy what they keep. Noon stands for the whole day, so the label doesn't depend on the
// hour it was made.
const NotesListModel::Labels &NotesListModel::labelsFor(const QString &createdAt)
{
    auto it = m_labels.find(createdAt);
    if (it == m_labels.end())
        it = m_labels.insert(createdAt, Labels{noteDayLabel(createdAt, QDateTime(m_labelsDay, QTime(12, 0), m_zone), m_zone),
                                               noteDateText(createdAt, true, m_zone)});
    return *it;
}

void NotesListModel::setSelectedID(const QString &id)
{
    if (id == m_selectedID)
        return;
    const int before = indexOf(m_selectedID);
    const int after = indexOf(id);
    // Changed before the rows are announced, because rowData() compares against it when the view
    // reads the role again.
    m_selectedID = id;
    for (int row : {before, after})
        announceRow(row, {selectedRole});
}

void NotesListModel::setInsertionLookup(std::function<std::optional<NoteInsertion>(const QString &)> lookup)
{
    m_insertion = std::move(lookup);
    refreshInsertions();
}

void NotesListModel::refreshInsertions() { announceAllRows({insertionRole}); }

// An empty list stands for all roles, nullopt for an unchanged row.
ListModel::Roles NotesListModel::rolesThatDiffer(const Row &was, const Row &now)
{
    if (!(was.note == now.note) || was.day != now.day)
        return QList<int>(); // the day changes the time's label too
    if (was.header != now.header)
        return QList<int>{showsDayHeaderRole};
    return std::nullopt;
}

void NotesListModel::setNotes(std::vector<SharedTranscriptSnapshot> next, const QDateTime &now, const QTimeZone &zone)
{
    const QDate today = now.toTimeZone(zone).date();
    const bool relabel = today != m_labelsDay || zone != m_zone;
    if (relabel) {
        // "Сегодня" and "Вчера" moved, or the times' zone: every label is made anew.
        m_labels.clear();
        m_labelsDay = today;
        m_zone = zone;
    }
    std::vector<Row> rows;
    rows.reserve(next.size());
    for (SharedTranscriptSnapshot &note : next) {
        // Taken before the note is moved into its row, which would leave createdAt unspecified.
        // Labels "Сегодня", "Сегодня", "Вчера" give headers true, false, true.
        QString day = labelsFor(note.createdAt).day;
        const bool header = rows.empty() || rows.back().day != day;
        rows.push_back({std::move(note), std::move(day), header});
    }
    updateRows(m_rows, std::move(rows), [](const Row &row) { return row.note.id; }, &NotesListModel::rolesThatDiffer);
    // The time text is not part of Row, so the comparison can't see that a new zone changed it.
    if (relabel)
        announceAllRows({timeTextRole});
}

} // namespace vesko::notes

#include "moc_noteslistmodel.cpp"
