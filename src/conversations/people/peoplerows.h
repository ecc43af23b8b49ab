#pragma once
// @brief The list models of the people and voice screens, and the base of their models.
//
// PeopleRows is a list of rows with named roles; a screen model fills it with plain values and
// replaces the rows that changed, so a view keeps its delegates while the engine republishes.
// VoiceScreen is what every screen model shares: the engine it reads, the conversation it
// shows, and a `changed` signal after every republication of the engine.

#include <conversations/engine/enginefollower.h>

#include <support/listmodel.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesko {

class ConversationsModel;
struct ConversationRecord;

class PeopleRows final : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screen models fill their rows")
public:
    /// The role names, in role order from Qt::UserRole + 1; a screen model documents them.
    explicit PeopleRows(QList<QByteArray> roles, QObject *parent = nullptr);

    int count() const override { return int(m_rows.size()); }
    QHash<int, QByteArray> roleNames() const override;

    const QList<QVariantMap> &rows() const { return m_rows; }
    /// The value of `role` in `row`; invalid outside the list.
    Q_INVOKABLE QVariant value(int row, const QString &role) const;
    /// Replaces the rows by place: equal rows stay, changed ones are reported, the length follows.
    void setRows(const QList<QVariantMap> &rows) { updateRows(m_rows, rows, byPosition); }

protected:
    QVariant rowData(int row, int role) const override;

private:
    QList<QByteArray> m_roles;
    QList<QVariantMap> m_rows;
};

class VoiceScreen : public QObject, public EngineFollower {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(ConversationsModel *engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(QString recordID READ recordID WRITE setRecordID NOTIFY recordIDChanged)
public:
    explicit VoiceScreen(QObject *parent = nullptr);

    void setEngine(ConversationsModel *engine);
    QString recordID() const { return m_recordID; }
    void setRecordID(const QString &id);
    /// The engine's current copy of the conversation.
    std::optional<ConversationRecord> record() const;

Q_SIGNALS:
    void engineChanged();
    void recordIDChanged();
    void changed();

protected:
    /// Recomputes what the screen shows; called after every change of the inputs or the engine.
    virtual void refresh() {}
    void update();

private:
    QString m_recordID;
};

} // namespace vesko
