#pragma once
// @brief The voice prompts of a conversation's detail: the recognised-voice row, the who-spoke
// card and one segment of the share strip.
//
// RecognizedVoice follows the engine's first person suggestion for the conversation
// ("Узнал по голосу: Вера"); "Да, это …" links the voice as one undoable edit, "Нет" declines
// the suggestion for this run of the application only, and the row moves on to the next
// suggestion or hides. WhoSpoke lists the voices without a name while the engine invites
// the user to name this conversation's voices (`introduce`); its suggestions are the look-alike
// (declined or not) or the summary's name, and "Пропустить"/"Готово" end the invitation.
// ShareSegmentModel holds the texts and fills of one voice's share of the talk.

#include "peoplerows.h"

#include <conversations/records/conversationrecord.h>
#include <support/clockfwd.h>

#include <QPointer>

namespace vesko {

class ConversationPlayer;

/// Shared by the screens that play a voice's sample through the detail's player.
class SampleScreen : public VoiceScreen {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QObject *player READ playerObject WRITE setPlayerObject NOTIFY playerChanged)
    Q_PROPERTY(bool playerReady READ playerReady NOTIFY changed)
public:
    explicit SampleScreen(QObject *parent = nullptr);
    ConversationPlayer *player() const;
    void setPlayer(ConversationPlayer *player);
    QObject *playerObject() const;
    void setPlayerObject(QObject *player);
    bool playerReady() const;

Q_SIGNALS:
    void playerChanged();

protected:
    /// Pauses when `turn` plays, else plays it.
    void toggle(const std::optional<ConversationTurn> &turn);
    bool isPlaying(const std::optional<ConversationTurn> &turn) const;

private:
    QPointer<ConversationPlayer> m_player;
    QMetaObject::Connection m_connection;
};

class RecognizedVoice : public SampleScreen {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(int speaker READ speaker NOTIFY changed)
    Q_PROPERTY(QString personName READ personName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool hasSample READ hasSample NOTIFY changed)
    Q_PROPERTY(bool samplePlaying READ samplePlaying NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    /// The palette index of the person's avatar; -1 while no person is recognised.
    Q_PROPERTY(int paletteIndex READ paletteIndex NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(QString declineHelp READ declineHelp NOTIFY changed)
public:
    explicit RecognizedVoice(QObject *parent = nullptr);

    bool shown() const { return m_person.has_value(); }
    int speaker() const { return m_speaker; }
    QString personName() const { return m_person ? m_person->name : QString(); }
    QString title() const { return QStringLiteral("Узнал по голосу: ") + personName(); }
    QString description() const { return m_description; }
    bool hasSample() const { return m_sample.has_value(); }
    const std::optional<ConversationTurn> &sample() const { return m_sample; }
    bool samplePlaying() const { return isPlaying(m_sample); }
    QString initials() const;
    int paletteIndex() const;
    QString confirmTitle() const;
    QString declineHelp() const { return QStringLiteral("Это не ") + personName(); }

    /// "Да, это …": links the voice to the person ("Голос подписан").
    Q_INVOKABLE void confirm();
    /// "Нет": the suggestion is not offered again while the application runs.
    Q_INVOKABLE void decline();
    Q_INVOKABLE void toggleSample() { toggle(m_sample); }

protected:
    void refresh() override;

private:
    int m_speaker = 0;
    std::optional<ConversationPerson> m_person;
    std::optional<ConversationTurn> m_sample;
    QString m_description;
};

class WhoSpoke : public SampleScreen {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString intro READ intro NOTIFY changed)
    Q_PROPERTY(PeopleRows *voices READ voices CONSTANT)
    Q_PROPERTY(int naming READ naming WRITE setNaming NOTIFY namingChanged)
    Q_PROPERTY(int turnsOf READ turnsOf WRITE setTurnsOf NOTIFY turnsOfChanged)
public:
    static constexpr double turnsDelay = 0.2;
    explicit WhoSpoke(QObject *parent = nullptr);
    /// The clock of the delay before the turns sheet; absent: the system clock.
    void setClock(Clock *clock) { m_clock = clock; }

    bool shown() const { return m_shown; }
    QString intro() const { return m_intro; }
    /// speaker, name, quote, paletteIndex, hasSample, playing, suggestion ("lookalike", "mention" or
    /// ""), suggestionName, suggestionCaption, suggestionHelp, suggestionWhy.
    PeopleRows *voices() { return &m_voices; }
    /// The voice whose namer is open; -1 for none.
    int naming() const { return m_naming; }
    void setNaming(int speaker);
    /// The voice whose turns sheet is open; -1 for none.
    int turnsOf() const { return m_turnsOf; }
    void setTurnsOf(int speaker);

    Q_INVOKABLE void toggleSample(int speaker);
    /// Names the voice after its suggestion ("Голос подписан").
    Q_INVOKABLE void acceptSuggestion(int speaker);
    /// The namer asked for the voice's turns: it closes, and the sheet opens 0.2 s later.
    Q_INVOKABLE void showTurns(int speaker);
    /// "Пропустить" and "Готово": the invitation ends, the record stays.
    Q_INVOKABLE void skip();
    Q_INVOKABLE void finish() { skip(); }

Q_SIGNALS:
    void namingChanged();
    void turnsOfChanged();

protected:
    void refresh() override;

private:
    std::optional<ConversationTurn> sampleOf(int speaker) const;

    bool m_shown = false;
    QString m_intro;
    PeopleRows m_voices;
    int m_naming = -1;
    int m_turnsOf = -1;
    Clock *m_clock = nullptr;
    std::optional<ClockTimerId> m_turnsTimer;
    std::optional<ConversationRecord> m_record;
};

class ShareSegmentModel : public VoiceScreen {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int speaker READ speaker WRITE setSpeaker NOTIFY inputsChanged)
    Q_PROPERTY(int percent READ percent WRITE setPercent NOTIFY inputsChanged)
    Q_PROPERTY(bool named READ named NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(int number READ number NOTIFY changed)
    /// The palette index of the speaker's colour.
    Q_PROPERTY(int paletteIndex READ paletteIndex NOTIFY changed)
    Q_PROPERTY(QString help READ help NOTIFY changed)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
public:
    explicit ShareSegmentModel(QObject *parent = nullptr);

    int speaker() const { return m_speaker; }
    void setSpeaker(int speaker);
    int percent() const { return m_percent; }
    void setPercent(int percent);
    bool named() const { return m_named; }
    QString label() const { return m_label; }
    QString displayName() const { return m_displayName; }
    QString initials() const;
    int number() const { return m_number; }
    int paletteIndex() const { return m_paletteIndex; }
    QString help() const { return m_help; }
    QString accessibleName() const { return m_accessibleName; }
    /// The fill's opacity: 0.2 (hovered 0.3) named, 0.05 (0.12) unnamed.
    Q_INVOKABLE double fillOpacity(bool hovered) const;

Q_SIGNALS:
    void inputsChanged();

protected:
    void refresh() override;

private:
    int m_speaker = 0;
    int m_percent = 0;
    bool m_named = false;
    QString m_label;
    QString m_displayName;
    int m_number = 1;
    int m_paletteIndex = 0;
    QString m_help;
    QString m_accessibleName;
};

} // namespace vesko
