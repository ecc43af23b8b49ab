#pragma once
// @brief The speaker-turns sheet: every turn of one voice, marks by selection key, and moves.
//
// The sheet reads the engine's record afresh on every change. Marks belong to selection keys
// (a turn's uid, else "%.3f" of its start), so they outlast the renumbering of turn ids. A
// move pauses a turn that plays, asks the engine to move the marked turns (one undoable edit),
// and drops the moved keys; the sheet stays open, also when the voice has no turn left.
//
//   sheet.setEngine(&engine); sheet.setPlayer(&player); sheet.setRecordID(id); sheet.setSpeaker(1);
//   sheet.toggle(key);  sheet.moveTo(0);       // "Реплика перенесена"
//
// SpeakerTurnsRequest is the value a host holds while the sheet is shown; `present` sets it
// 0.2 s later, after the popover that asked for it has closed.

#include <conversations/engine/enginefollower.h>
#include <conversations/player/conversationplayer.h>

#include <support/clockfwd.h>

#include <support/listmodel.h>
#include <support/propertyannouncer.h>

#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesko {

class ConversationSpeakerTurnsModel : public ListModel, public EngineFollower {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::ConversationsModel *engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(vesko::ConversationPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(QString recordID READ recordID WRITE setRecordID NOTIFY recordIDChanged)
    Q_PROPERTY(int speaker READ speaker WRITE setSpeaker NOTIFY speakerChanged)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY subtitleChanged)
    Q_PROPERTY(int total READ total NOTIFY totalChanged)
    Q_PROPERTY(int markedCount READ markedCount NOTIFY markedCountChanged)
    Q_PROPERTY(QString selectionText READ selectionText NOTIFY selectionTextChanged)
    Q_PROPERTY(QString selectAllTitle READ selectAllTitle NOTIFY selectAllTitleChanged)
    Q_PROPERTY(bool canMove READ canMove NOTIFY canMoveChanged)
    Q_PROPERTY(QString targetsTooltip READ targetsTooltip NOTIFY targetsTooltipChanged)
    /// [{speaker, name, palette, named, badge}]
    Q_PROPERTY(QVariantList targets READ targets NOTIFY targetsChanged)
    Q_PROPERTY(QVariantMap badge READ badge NOTIFY badgeChanged)
    Q_PROPERTY(bool audioReady READ audioReady NOTIFY audioReadyChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1, ///< the turn's key, which the marks name
        TurnIDRole,                 ///< the turn's id
        TimeLineRole,               ///< "03:15 · 12 с"
        TextRole,                   ///< its text, or "Речь есть, текст не распознан"
        HasWordsRole,               ///< it has recognised words
        MarkedRole,                 ///< marked for the move
        PlayingRole,                ///< being played
        AccessibleRole,             ///< what a screen reader says of the row ("accessibleText")
    };
    Q_ENUM(Role)

    explicit ConversationSpeakerTurnsModel(QObject *parent = nullptr);

    int count() const override { return int(m_turns.size()); }
    QHash<int, QByteArray> roleNames() const override;

    void setEngine(ConversationsModel *engine);
    ConversationPlayer *player() const { return m_player; }
    void setPlayer(ConversationPlayer *player);
    const QString &recordID() const { return m_recordID; }
    void setRecordID(const QString &id);
    int speaker() const { return m_speaker; }
    void setSpeaker(int speaker);

    bool available() const { return m_record.has_value(); }
    const QList<ConversationTurn> &voiceTurns() const { return m_turns; }
    QList<ConversationTurn> markedTurns() const;
    const QSet<QString> &selected() const { return m_selected; }
    QString title() const;
    QString subtitle() const;
    int total() const { return int(m_turns.size()); }
    int markedCount() const { return int(markedTurns().size()); }
    QString selectionText() const;
    QString selectAllTitle() const;
    bool canMove() const;
    QString targetsTooltip() const;
    QList<int> targetList() const;
    QVariantList targets() const;
    QVariantMap badge() const { return badgeOf(m_speaker); }
    QVariantMap badgeOf(int speaker) const;
    bool audioReady() const { return m_player && m_player->ready(); }

    Q_INVOKABLE void toggle(const QString &key);
    Q_INVOKABLE void toggleAll();
    Q_INVOKABLE void listen(int turnID);
    Q_INVOKABLE bool moveTo(int speaker);
    Q_INVOKABLE bool moveToNewVoice();
    /// The sheet goes away: a playing turn pauses, playback of the whole audio goes on.
    Q_INVOKABLE void closing();

Q_SIGNALS:
    void engineChanged();
    void playerChanged();
    void recordIDChanged();
    void speakerChanged();
    void availableChanged();
    void titleChanged();
    void subtitleChanged();
    void totalChanged();
    void markedCountChanged();
    void selectionTextChanged();
    void selectAllTitleChanged();
    void canMoveChanged();
    void targetsTooltipChanged();
    void targetsChanged();
    void badgeChanged();
    void audioReadyChanged();

protected:
    QVariant rowData(int row, int role) const override;

private:
    void refresh();
    bool move(int target, bool newVoice);
    int rowOfKey(const QString &key) const;

    QPointer<ConversationPlayer> m_player;
    QMetaObject::Connection m_playerConnection;
    QString m_recordID;
    int m_speaker = -1;
    std::optional<ConversationRecord> m_record;
    QList<ConversationTurn> m_turns;
    QSet<QString> m_selected;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

class SpeakerTurnsRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(int speaker READ speaker NOTIFY speakerChanged)
public:
    static constexpr double delay = 0.2;

    explicit SpeakerTurnsRequest(QObject *parent = nullptr);
    bool active() const { return m_speaker.has_value(); }
    int speaker() const { return m_speaker.value_or(-1); }
    void setClock(Clock *clock) { m_clock = clock; }

    /// Sets the request for the speaker 0.2 s from now.
    Q_INVOKABLE void present(int speaker);
    /// Sets it now.
    Q_INVOKABLE void show(int speaker);
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void activeChanged();
    void speakerChanged();

private:
    /// Every change of the speaker passes through none, so both values change together.
    void setSpeakerValue(std::optional<int> speaker);

    Clock *m_clock = &systemClock();
    std::optional<int> m_speaker;
    std::optional<ClockTimerId> m_timer;
};

} // namespace vesko
