#pragma once
// @brief Who said a turn: the speaker picker's suggestions, voices and actions.
//
// Made for one turn as its row showed it (the record and turn are taken when `turnID` is
// set). It offers at most five people to name the turn's voice with, the voice match first,
// then the other speaking voices and a new voice for this turn alone. Every action closes the
// picker through `done`, except a blank typed name; the all-turns row asks the host to open
// the speaker-turns sheet (`showTurns`).
//
//   picker.setDialogue(&dialogue);  picker.setTurnID(4);
//   picker.suggestedPeople();        // the directory, the voice's own person left out
//   picker.reassignToNewVoice();     // "Реплика перенесена", the new voice numbered in the edit

#include "conversationdialoguemodel.h"

#include <support/propertyannouncer.h>

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesko {

class ConversationSpeakerPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::ConversationDialogueModel *dialogue READ dialogue WRITE setDialogue NOTIFY dialogueChanged)
    Q_PROPERTY(int turnID READ turnID WRITE setTurnID NOTIFY turnIDChanged)
    Q_PROPERTY(QString quote READ quote NOTIFY quoteChanged)
    Q_PROPERTY(bool hasVoice READ hasVoice NOTIFY hasVoiceChanged)
    Q_PROPERTY(int voice READ voiceNumber NOTIFY voiceChanged)
    Q_PROPERTY(QString namingTitle READ namingTitle NOTIFY namingTitleChanged)
    /// [{id, name, palette, lookalike}]
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY suggestionsChanged)
    /// [{speaker, name, palette}]
    Q_PROPERTY(QVariantList otherVoices READ otherVoices NOTIFY otherVoicesChanged)
    Q_PROPERTY(bool offersAllTurns READ offersAllTurns NOTIFY offersAllTurnsChanged)
    Q_PROPERTY(QString allTurnsTitle READ allTurnsTitle NOTIFY allTurnsTitleChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
public:
    static constexpr int suggestionLimit = 5;

    explicit ConversationSpeakerPickerModel(QObject *parent = nullptr);

    ConversationDialogueModel *dialogue() const { return m_dialogue; }
    void setDialogue(ConversationDialogueModel *dialogue);
    int turnID() const { return m_turnID; }
    void setTurnID(int id);
    /// Takes the record and the turn to show (the row's copies).
    void setSnapshot(ConversationsModel *engine, ConversationRecord record, ConversationTurn turn);

    QString quote() const;
    bool hasVoice() const { return voice().has_value(); }
    std::optional<int> voice() const;
    int voiceNumber() const { return voice().value_or(-1); }
    QString namingTitle() const;
    QList<ConversationPerson> suggestedPeople() const;
    QVariantList suggestions() const;
    QList<int> otherVoiceList() const;
    QVariantList otherVoices() const;
    bool offersAllTurns() const;
    QString allTurnsTitle() const;
    const QString &name() const { return m_name; }
    void setName(const QString &name);
    bool canSubmit() const;

    Q_INVOKABLE void nameVoice(const QString &personID);
    Q_INVOKABLE void submitName();
    Q_INVOKABLE void reassign(int speaker);
    Q_INVOKABLE void reassignToNewVoice();
    Q_INVOKABLE void showAllTurns();

Q_SIGNALS:
    void dialogueChanged();
    void turnIDChanged();
    void quoteChanged();
    void hasVoiceChanged();
    void voiceChanged();
    void namingTitleChanged();
    void suggestionsChanged();
    void otherVoicesChanged();
    void offersAllTurnsChanged();
    void allTurnsTitleChanged();
    void canSubmitChanged();
    void nameChanged();
    void done();
    /// The host closes the picker and opens the speaker-turns sheet of the voice.
    void showTurns(int speaker);

private:
    void take();
    void nameVoiceAs(const ConversationPerson &person);

    QPointer<ConversationDialogueModel> m_dialogue;
    QPointer<ConversationsModel> m_engine;
    int m_turnID = -1;
    std::optional<ConversationRecord> m_record;
    std::optional<ConversationTurn> m_turn;
    QString m_name;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko
