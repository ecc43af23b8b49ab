#pragma once
// @brief The rows of a conversation's dialogue: one per turn, with the marked moments between.
//
// The model follows the engine's copy of one record and the player of its audio. Turn rows are
// identified by the turn's id and mark rows by their moment; every change of the record is
// diffed against the rows shown (rows removed, moved, inserted, or changed in place) and never
// resets the list, so the state a row's view keeps (an open editor, a menu) stays with its
// place in the dialogue after a regrouping, and the editor notices a new turn by its uid.
//
// It also hands the turns to the player as cues, highlights the turns being played or starting
// at the focus moment, and tells the view where the focus moment lies (`focusRow`).
//
//   ConversationDialogueModel dialogue;
//   dialogue.setEngine(&engine); dialogue.setPlayer(&player); dialogue.setRecordID(id);
//   dialogue.setFocusMoment(195.0);   // scrollRequested(row of the turn under way at 195 s)

#include <conversations/engine/enginefollower.h>
#include <conversations/player/conversationplayer.h>
#include <conversations/records/conversationhighlight.h>

#include <support/listmodel.h>

#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesko {

class ConversationDialogueModel : public ListModel, public EngineFollower {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::ConversationsModel *engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(vesko::ConversationPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(QString recordID READ recordID WRITE setRecordID NOTIFY recordIDChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    /// Seconds, or undefined for no focus.
    Q_PROPERTY(QVariant focusMoment READ focusMomentValue WRITE setFocusMomentValue NOTIFY focusMomentChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY recordChanged)
    Q_PROPERTY(bool available READ available NOTIFY recordChanged)
    Q_PROPERTY(bool audioReady READ audioReady NOTIFY playerStateChanged)
    Q_PROPERTY(int focusRow READ focusRow NOTIFY recordChanged)
public:
    enum Role {
        KindRole = Qt::UserRole + 1, ///< "turn" or "mark"
        TurnIDRole,       ///< the turn's id; -1 for mark rows
        UidRole,          ///< empty for none
        StartRole,        ///< the turn's start, seconds
        TimeTextRole,     ///< "03:15"
        SpeakerTitleRole, ///< "Анна + Говорящий 2", "Говорящий не определён"
        PaletteRole,      ///< the first speaker's palette index; -1 without speakers
        TextRole,         ///< the turn's text, or "Речь есть, текст не распознан"
        HasWordsRole,     ///< the turn has recognised words
        TextMarksRole,    ///< [{start, length}] of the query's matches in the text
        HighlightedRole,  ///< being played, or starting at the focus moment
        CanSplitRole,     ///< the turn can be split
        IsFirstRole,      ///< the first row
        HasSpeakersRole,  ///< the turn has a speaker
        WordCountRole,    ///< the turn's number of words
        MarkRole,         ///< seconds, for mark rows
        MarkTextRole,     ///< "Отметка · 03:15"
        WaveRole,         ///< the name wave's id, empty for none
        WaveDelayRole,    ///< seconds
    };
    Q_ENUM(Role)

    explicit ConversationDialogueModel(QObject *parent = nullptr);
    ~ConversationDialogueModel() override;

    static QString noTextPlaceholder() { return QStringLiteral("Речь есть, текст не распознан"); }

    int count() const override { return int(m_items.size()); }
    QHash<int, QByteArray> roleNames() const override;

    void setEngine(ConversationsModel *engine);
    ConversationPlayer *player() const { return m_player; }
    void setPlayer(ConversationPlayer *player);
    const QString &recordID() const { return m_recordID; }
    void setRecordID(const QString &id);
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    const std::optional<double> &focusMoment() const { return m_focus; }
    void setFocusMoment(std::optional<double> focus);

    bool editable() const;
    bool available() const { return m_record.has_value(); }
    bool audioReady() const { return m_player && m_player->ready(); }
    /// The row of the last turn that starts at or before the focus (+0.01 s); -1 for none.
    int focusRow() const;
    /// The record as the dialogue shows it.
    const std::optional<ConversationRecord> &record() const { return m_record; }
    /// The shown turn with this id.
    std::optional<ConversationTurn> turn(int turnID) const;
    /// The row of the turn with this id; -1 for none.
    Q_INVOKABLE int rowOfTurn(int turnID) const;

    /// Plays the turn's span (the row decides that it is not editing).
    Q_INVOKABLE void playTurn(int turnID);
    /// Seeks to a mark and plays from there unless already playing.
    Q_INVOKABLE void listen(double mark);
    /// The guarded merge with the previous turn and the guarded delete.
    Q_INVOKABLE void mergeWithPrevious(int turnID);
    Q_INVOKABLE void deleteTurn(int turnID);
    /// Puts exactly the turn's text on the clipboard.
    Q_INVOKABLE void copyTurn(int turnID);

    /// Where copied texts go; absent: the system clipboard.
    std::function<void(const QString &)> copyText;

Q_SIGNALS:
    void engineChanged();
    void playerChanged();
    void recordIDChanged();
    void queryChanged();
    void focusMomentChanged();
    void recordChanged();
    void playerStateChanged();
    /// The view centres this row, at once.
    void scrollRequested(int row);
    /// After every change of the rows (the editors check their turn).
    void turnsChanged();

protected:
    QVariant rowData(int row, int role) const override;

private:
    struct Item {
        bool mark = false;
        QString key;
        double moment = 0;
        ConversationTurn turn;
        QString speakerTitle;
        int palette = -1;
        QList<HighlightRange> marks;
        bool highlighted = false;
        bool first = false;
        bool canSplit = false;
        QString wave;
        double waveDelay = 0;
        bool operator==(const Item &) const = default;
    };

    void refresh();
    void refreshHighlights();
    bool isHighlighted(const ConversationTurn &turn) const;
    QList<Item> buildItems() const;
    void apply(QList<Item> items);
    /// The roles that show what differs; none when nothing a role shows did.
    static Roles changedRoles(const Item &was, const Item &now);
    void syncCues();
    QVariant focusMomentValue() const;
    void setFocusMomentValue(const QVariant &value);

    QPointer<ConversationPlayer> m_player;
    QString m_recordID;
    QString m_query;
    /// The query the rows' marks were found with.
    QString m_builtQuery;
    std::optional<double> m_focus;
    std::optional<ConversationRecord> m_record;
    std::optional<ConversationNamedWave> m_wave;
    bool m_editable = false;
    QList<Item> m_items;
    QList<QMetaObject::Connection> m_playerConnections;
};

} // namespace vesko
