#pragma once
// @brief ConversationTurnsModel: the turns the processing page drafts while a conversation is
// recognised, one row per turn with words, and whether the conversation has turns at all.
//
// A new turn inserts its row and a turn whose text was refined changes its row alone; only
// the processing state lists turns (a ready two-hour record would list every one).

#include <support/listmodel.h>
#include <support/propertyannouncer.h>

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vesko {

class ConversationDetail;

class ConversationTurnsModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ConversationDetail")
    Q_PROPERTY(bool hasTurns READ hasTurns NOTIFY hasTurnsChanged)
public:
    enum Role {
        IDRole = Qt::UserRole + 1, ///< the turn's id
        LabelRole,                 ///< who spoke it, as the page names them
        TextRole,                  ///< what was said
        ColorRole,                 ///< the speaker's colour index; -1 without a speaker
    };
    struct Row {
        int id = 0;
        QString label;
        QString text;
        int color = -1;
        bool operator==(const Row &) const = default;
    };

    explicit ConversationTurnsModel(const ConversationDetail &page, QObject *parent = nullptr);

    int count() const override { return int(m_rows.size()); }
    QHash<int, QByteArray> roleNames() const override;
    const QList<Row> &rows() const { return m_rows; }
    /// The record has turns (processed or drafted), with words or not.
    bool hasTurns() const;

    /// Reads the record's turns again, row by row.
    void refresh();
    /// Emits hasTurnsChanged when it changed; true when it did.
    bool announce() { return m_announcer.announce(); }

Q_SIGNALS:
    void hasTurnsChanged();

protected:
    QVariant rowData(int row, int role) const override;

private:
    QList<Row> readRows() const;

    const ConversationDetail &m_page;
    QList<Row> m_rows;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko
