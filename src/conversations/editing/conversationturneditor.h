#pragma once
// @brief The inline correction of one turn's text in its row, and the dictionary offer after it.
//
// The row's view holds one editor. Editing starts from the turn as the dialogue shows it;
// saving is a guarded edit that finds the same turn again (same uid and unchanged text, else
// the one turn with that text and start), so a correction never lands on a turn that changed
// meanwhile. When the dialogue hands the row another turn (another uid) while it edits, the
// editor closes with "Правка не сохранена". A correction that replaced one or two words offers
// to remember the pair in the user's dictionary.
//
//   ConversationTurnEditor editor;  editor.setDialogue(&dialogue);  editor.setTurnID(3);
//   editor.begin();  editor.setDraft("сделай бекап базы");  editor.commit();
//   editor.offerQuestion();   // "Запомнить «бекап» вместо «бэкап»?"

#include "conversationdialoguemodel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <utility>

namespace vesko {

class ConversationTurnEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::ConversationDialogueModel *dialogue READ dialogue WRITE setDialogue NOTIFY dialogueChanged)
    Q_PROPERTY(int turnID READ turnID WRITE setTurnID NOTIFY turnIDChanged)
    /// The user's dictionary manager, which receives remembered corrections.
    Q_PROPERTY(QObject *dictionary READ dictionary WRITE setDictionary NOTIFY dictionaryChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY stateChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    Q_PROPERTY(bool hasOffer READ hasOffer NOTIFY stateChanged)
    Q_PROPERTY(QString offerQuestion READ offerQuestion NOTIFY stateChanged)
public:
    explicit ConversationTurnEditor(QObject *parent = nullptr);

    ConversationDialogueModel *dialogue() const { return m_dialogue; }
    void setDialogue(ConversationDialogueModel *dialogue);
    int turnID() const { return m_turnID; }
    void setTurnID(int id);
    QObject *dictionary() const { return m_dictionary; }
    void setDictionary(QObject *dictionary);

    bool editing() const { return m_editing; }
    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);
    bool canSave() const;
    bool hasOffer() const { return m_learned.has_value(); }
    const std::optional<std::pair<QString, QString>> &offer() const { return m_learned; }
    QString offerQuestion() const;

    Q_INVOKABLE void begin();
    Q_INVOKABLE void cancel();
    /// Saves a draft that is not blank; a blank one does nothing.
    Q_INVOKABLE void commit();
    Q_INVOKABLE void remember();
    Q_INVOKABLE void decline();
    /// The row was handed a turn with this uid (empty for none).
    void turnChanged(const std::optional<QString> &uid);

    /// Where remembered corrections go; absent: the dictionary manager.
    std::function<void(const QString &wrong, const QString &right)> rememberCorrection;

Q_SIGNALS:
    void dialogueChanged();
    void turnIDChanged();
    void dictionaryChanged();
    void stateChanged();

private:
    void checkTurn();

    QPointer<ConversationDialogueModel> m_dialogue;
    QMetaObject::Connection m_connection;
    QPointer<QObject> m_dictionary;
    int m_turnID = -1;
    bool m_editing = false;
    QString m_draft;
    std::optional<ConversationTurn> m_original;
    std::optional<std::pair<QString, QString>> m_learned;
};

} // namespace vesko
