#include "noteslistmodel.h"

#include "notetexts.h"

#include <QSet>
#include <QUrl>

namespace vesko::notes {

QVariantMap noteInsertionData(const std::optional<NoteInsertion> &insertion)
{
    if (!insertion || insertion->text.isEmpty())
        return {};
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
    : QAbstractListModel(parent)
{
}

int NotesListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_notes.size());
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

QVariant NotesListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto &note = m_notes[std::size_t(index.row())];
    switch (role) {
    case noteIDRole:
        return note.id;
    case previewRole:
        return notePreviewText(note);
    case timeTextRole:
        return m_labels.value(note.createdAt).time;
    case dayLabelRole:
        return m_days[std::size_t(index.row())];
    case showsDayHeaderRole:
        return bool(m_headers[std::size_t(index.row())]);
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

int NotesListModel::indexOf(const QString &id) const
{
    for (std::size_t i = 0; i < m_notes.size(); ++i)
        if (m_notes[i].id == id)
            return int(i);
    return -1;
}

const NotesListModel::Labels &NotesListModel::labelsFor(const QString &createdAt)
{
    auto it = m_labels.find(createdAt);
    if (it == m_labels.end())
        it = m_labels.insert(createdAt, Labels{noteDayLabel(createdAt, QDateTime(m_labelsDay, QTime(12, 0), m_zone), m_zone),
                                               noteDateText(createdAt, true, m_zone)});
    return *it;
}

QString NotesListModel::dayLabelAt(std::size_t row) const
{
    return m_days[row];
}

void NotesListModel::setSelectedID(const QString &id)
{
    if (id == m_selectedID)
        return;
    const int before = indexOf(m_selectedID);
    const int after = indexOf(id);
    m_selectedID = id;
    for (int row : {before, after})
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {selectedRole});
}

void NotesListModel::setInsertionLookup(std::function<std::optional<NoteInsertion>(const QString &)> lookup)
{
    m_insertion = std::move(lookup);
    refreshInsertions();
}

void NotesListModel::refreshInsertions()
{
    if (!m_notes.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {insertionRole});
}

void NotesListModel::setNotes(std::vector<SharedTranscriptSnapshot> next, const QDateTime &now, const QTimeZone &zone)
{
    const QDate today = now.toTimeZone(zone).date();
    const bool relabel = today != m_labelsDay || zone != m_zone;
    if (relabel) {
        m_labels.clear();
        m_labelsDay = today;
        m_zone = zone;
        for (std::size_t row = 0; row < m_notes.size(); ++row)
            m_days[row] = labelsFor(m_notes[row].createdAt).day;
    }

    QSet<QString> wanted;
    wanted.reserve(qsizetype(next.size()));
    for (const auto &note : next)
        wanted.insert(note.id);

    const int oldCount = rowCount();
    // Removals, from the end, in runs.
    for (int row = int(m_notes.size()) - 1; row >= 0;) {
        if (wanted.contains(m_notes[std::size_t(row)].id)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !wanted.contains(m_notes[std::size_t(first - 1)].id))
            --first;
        beginRemoveRows({}, first, row);
        m_notes.erase(m_notes.begin() + first, m_notes.begin() + row + 1);
        m_headers.erase(m_headers.begin() + first, m_headers.begin() + row + 1);
        m_days.erase(m_days.begin() + first, m_days.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }

    QSet<QString> present;
    present.reserve(qsizetype(m_notes.size()));
    for (const auto &note : m_notes)
        present.insert(note.id);

    std::vector<bool> changed;
    for (std::size_t i = 0; i < next.size();) {
        if (i < m_notes.size() && m_notes[i].id == next[i].id) {
            if (!(m_notes[i] == next[i])) {
                if (m_notes[i].createdAt != next[i].createdAt)
                    m_days[i] = labelsFor(next[i].createdAt).day;
                m_notes[i] = std::move(next[i]);
                changed.resize(m_notes.size());
                changed[i] = true;
            }
            ++i;
            continue;
        }
        if (present.contains(next[i].id)) {
            std::size_t from = i + 1;
            while (m_notes[from].id != next[i].id)
                ++from;
            beginMoveRows({}, int(from), int(from), {}, int(i));
            auto moved = std::move(m_notes[from]);
            m_notes.erase(m_notes.begin() + std::ptrdiff_t(from));
            m_notes.insert(m_notes.begin() + std::ptrdiff_t(i), std::move(moved));
            const bool header = m_headers[from];
            m_headers.erase(m_headers.begin() + std::ptrdiff_t(from));
            m_headers.insert(m_headers.begin() + std::ptrdiff_t(i), header);
            QString day = std::move(m_days[from]);
            m_days.erase(m_days.begin() + std::ptrdiff_t(from));
            m_days.insert(m_days.begin() + std::ptrdiff_t(i), std::move(day));
            endMoveRows();
            continue; // compared and updated as an ordinary row next
        }
        std::size_t end = i + 1;
        while (end < next.size() && !present.contains(next[end].id))
            ++end;
        beginInsertRows({}, int(i), int(end - 1));
        m_notes.insert(m_notes.begin() + std::ptrdiff_t(i), std::make_move_iterator(next.begin() + std::ptrdiff_t(i)),
                       std::make_move_iterator(next.begin() + std::ptrdiff_t(end)));
        m_headers.insert(m_headers.begin() + std::ptrdiff_t(i), end - i, false);
        m_days.insert(m_days.begin() + std::ptrdiff_t(i), end - i, QString());
        for (std::size_t k = i; k < end; ++k)
            m_days[k] = labelsFor(m_notes[k].createdAt).day;
        if (!changed.empty())
            changed.insert(changed.begin() + std::ptrdiff_t(std::min(i, changed.size())), end - i, false);
        for (std::size_t k = i; k < end; ++k)
            present.insert(m_notes[k].id);
        endInsertRows();
        // Their headers are set below; the inserted rows need no change signal.
        for (std::size_t k = i; k < end; ++k)
            m_headers[k] = (k == 0) || dayLabelAt(k - 1) != dayLabelAt(k);
        i = end;
    }
    changed.resize(m_notes.size());

    for (std::size_t row = 0; row < m_notes.size(); ++row) {
        const bool header = row == 0 || dayLabelAt(row - 1) != dayLabelAt(row);
        if (header != m_headers[row]) {
            m_headers[row] = header;
            changed[row] = true;
        }
    }
    if (relabel)
        std::fill(changed.begin(), changed.end(), true);
    for (std::size_t row = 0; row < changed.size();) {
        if (!changed[row]) {
            ++row;
            continue;
        }
        std::size_t end = row;
        while (end + 1 < changed.size() && changed[end + 1])
            ++end;
        Q_EMIT dataChanged(index(int(row)), index(int(end)));
        row = end + 1;
    }
    if (rowCount() != oldCount)
        Q_EMIT countChanged();
}

} // namespace vesko::notes

#include "moc_noteslistmodel.cpp"
