#pragma once
// @brief The rows of the notes list: one note each, newest first, with its day header.
//
// setNotes() takes the new visible list and applies the difference to the rows as removals,
// moves, inserts and changed rows, never as a reset, so the view keeps its scroll position,
// its delegates and the current row. A row shows a day header when it is the first row or
// its day label differs from the row above.
//
// @note Main thread only.

#include <shared/transcriptsnapshot.h>

#include <support/listmodel.h>

#include <QDateTime>
#include <QHash>
#include <QTimeZone>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace vesko::notes {

/// Where a note's text was inserted, as its badge shows it: the badge text ("Вставлено в …"),
/// the application's name and identity (desktop-entry id), the site when it was a page and
/// the site's shown name (a known meeting site's name, else empty for the site itself).
struct NoteInsertion {
    QString text;
    QString name;
    QString identity;
    QString site;
    QString siteName;
};

/// The badge's data for QML: text, name, site, siteName and icon (an "image://appicon/" address, or
/// empty without an identity); an empty map without a record.
QVariantMap noteInsertionData(const std::optional<NoteInsertion> &insertion);

class NotesListModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the notes workspace")
public:
    enum Role {
        noteIDRole = Qt::UserRole + 1, ///< the note's id
        previewRole,                   ///< the first words of its text
        timeTextRole,                  ///< when it was made, "14:05"
        dayLabelRole,                  ///< its day, "Сегодня, 1 марта"
        showsDayHeaderRole,            ///< the first row of its day
        sourceRole,                    ///< the device it came from; null for this one
        deviceOnlyRole,                ///< recognised on this device only
        selectedRole,                  ///< the highlighted row
        insertionRole,                 ///< where its text was inserted (see noteInsertionData)
    };
    Q_ENUM(Role)

    explicit NotesListModel(QObject *parent = nullptr);

    int count() const override { return int(m_rows.size()); }
    QHash<int, QByteArray> roleNames() const override;

    /// Replaces the rows by `notes` (already in list order) through row operations. `now` and
    /// `zone` decide "Сегодня" and "Вчера".
    void setNotes(std::vector<SharedTranscriptSnapshot> notes, const QDateTime &now, const QTimeZone &zone);
    /// Marks the row of `id` as the highlighted one.
    void setSelectedID(const QString &id);
    /// Where the rows read their insertion records; they are read when a row is drawn.
    void setInsertionLookup(std::function<std::optional<NoteInsertion>(const QString &noteID)> lookup);
    /// The records changed: the drawn rows read them again.
    void refreshInsertions();

    /// The note of a row, 0 <= row < count().
    const SharedTranscriptSnapshot &noteAt(int row) const { return m_rows[std::size_t(row)].note; }
    /// The notes in list order, copied.
    std::vector<SharedTranscriptSnapshot> notes() const;
    int indexOf(const QString &id) const;
    Q_INVOKABLE int rowOf(const QString &id) const { return indexOf(id); }

protected:
    QVariant rowData(int row, int role) const override;

private:
    struct Labels {
        QString day;
        QString time;
    };
    struct Row {
        SharedTranscriptSnapshot note;
        QString day;
        bool header = false;
        bool operator==(const Row &) const = default;
    };
    const Labels &labelsFor(const QString &createdAt);
    /// All roles for another note, else those of the day and the header that moved.
    static Roles rolesThatDiffer(const Row &was, const Row &now);

    std::vector<Row> m_rows;
    QHash<QString, Labels> m_labels; // by createdAt, for the day they were made on
    QDate m_labelsDay;
    QTimeZone m_zone;
    QString m_selectedID;
    std::function<std::optional<NoteInsertion>(const QString &)> m_insertion;
};

} // namespace vesko::notes
