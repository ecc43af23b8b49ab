#pragma once
// @brief VoicePreview: the round button "Послушать этот голос" that plays one turn of a
// voice through the conversation's player, so the user hears the voice before naming it.
//
// Disabled until the player has its file; a click pauses when this turn plays and otherwise
// plays the turn (jumping there from whatever else plays).

#include <conversations/records/conversationrecord.h>

#include <support/propertyannouncer.h>

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vesko {

class ConversationPlayer;

class VoicePreview : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *player READ playerObject WRITE setPlayerObject NOTIFY playerChanged)
    Q_PROPERTY(int turnID READ turnID WRITE setTurnID NOTIFY turnIDChanged)
    Q_PROPERTY(double start READ start WRITE setStart NOTIFY startChanged)
    Q_PROPERTY(double end READ end WRITE setEnd NOTIFY endChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(QString help READ help CONSTANT)
public:
    explicit VoicePreview(QObject *parent = nullptr);

    QObject *playerObject() const;
    void setPlayerObject(QObject *player);
    void setPlayer(ConversationPlayer *player);
    int turnID() const { return m_turn.id; }
    void setTurnID(int id);
    double start() const { return m_turn.start; }
    void setStart(double start);
    double end() const { return m_turn.end; }
    void setEnd(double end);
    void setTurn(const ConversationTurn &turn);
    bool ready() const;
    bool playing() const;
    static QString help() { return QStringLiteral("Послушать этот голос"); }

    Q_INVOKABLE void toggle();

Q_SIGNALS:
    void playerChanged();
    void turnIDChanged();
    void startChanged();
    void endChanged();
    void readyChanged();
    void playingChanged();

private:
    QPointer<ConversationPlayer> m_player;
    QMetaObject::Connection m_connection;
    ConversationTurn m_turn;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko
