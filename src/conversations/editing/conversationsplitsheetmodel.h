#pragma once
// @brief The split sheet of one turn: its word chips, the cut and the speakers to give the rest.
//
// The words are the turn's text cut at whitespace exactly as the split cuts it, so chip i is
// word i of the edit. Choosing a speaker (or a new voice, numbered inside the edit) makes one
// guarded edit "Реплика разделена"; the sheet closes (`done`) whether it saved or not.
//
//   sheet.setDialogue(&dialogue);  sheet.setTurnID(2);
//   sheet.chooseWord(3);  sheet.split(1);

#include "conversationdialoguemodel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesko {

class ConversationSplitSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::ConversationDialogueModel *dialogue READ dialogue WRITE setDialogue NOTIFY changed)
    Q_PROPERTY(int turnID READ turnID WRITE setTurnID NOTIFY changed)
    Q_PROPERTY(QStringList words READ words NOTIFY changed)
    Q_PROPERTY(int cut READ cut NOTIFY cutChanged)
    Q_PROPERTY(QString instruction READ instruction NOTIFY cutChanged)
    /// [{speaker, name, palette}]
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY changed)
public:
    explicit ConversationSplitSheetModel(QObject *parent = nullptr);

    ConversationDialogueModel *dialogue() const { return m_dialogue; }
    void setDialogue(ConversationDialogueModel *dialogue);
    int turnID() const { return m_turnID; }
    void setTurnID(int id);
    void setSnapshot(ConversationsModel *engine, ConversationRecord record, ConversationTurn turn);

    QStringList words() const;
    /// The first word the other person said; -1 before a choice.
    int cut() const { return m_cut.value_or(-1); }
    QString instruction() const;
    QList<int> candidateList() const;
    QVariantList candidates() const;

    Q_INVOKABLE void chooseWord(int index);
    Q_INVOKABLE void split(int speaker);
    Q_INVOKABLE void splitToNewVoice();

Q_SIGNALS:
    void changed();
    void cutChanged();
    void done();

private:
    void take();
    void splitWith(std::optional<int> speaker);

    QPointer<ConversationDialogueModel> m_dialogue;
    QPointer<ConversationsModel> m_engine;
    int m_turnID = -1;
    std::optional<ConversationRecord> m_record;
    std::optional<ConversationTurn> m_turn;
    std::optional<int> m_cut;
};

} // namespace vesko
