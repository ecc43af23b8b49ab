#pragma once
// @brief The people pages of the conversations workspace and the sheet that attaches
// conversations: ConversationPersonModel (one person's conversations, figures, open item and
// quotes), UnnamedVoices (the voices nobody has named yet) and ConversationAttachSheetModel
// (conversations into a folder, or a person's voice found in a recording).
//
// All of them read the engine's lists again at every republication and keep no copies; they
// change data only through the engine (savePerson, deletePerson, updateRecord, save). The
// attach sheet owns its own player for the voice samples: choosing a conversation drops the
// file of the previous choice at once, and a slow audio lookup of an earlier choice never
// loads its file into the sheet.

#include "peoplerows.h"

#include <conversations/player/conversationplayer.h>

#include <QSet>

#include <memory>

namespace vesko {
class Clock;

/// The first open summary item of the newest of `records` whose summary is up to date.
std::optional<std::pair<ConversationRecord, QString>> personLeftOff(const QList<ConversationRecord> &records);

class ConversationPersonModel : public VoiceScreen {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString personID READ personID WRITE setPersonID NOTIFY personIDChanged)
    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    /// The palette index of the person's avatar.
    Q_PROPERTY(int paletteIndex READ paletteIndex NOTIFY changed)
    Q_PROPERTY(QString identityLine READ identityLine NOTIFY changed)
    Q_PROPERTY(bool hasActions READ hasActions NOTIFY changed)
    Q_PROPERTY(bool hasConversations READ hasConversations NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString lengthText READ lengthText NOTIFY changed)
    Q_PROPERTY(QString lastText READ lastText NOTIFY changed)
    Q_PROPERTY(bool hasLeftOff READ hasLeftOff NOTIFY changed)
    Q_PROPERTY(QString leftOffText READ leftOffText NOTIFY changed)
    Q_PROPERTY(QString leftOffMeta READ leftOffMeta NOTIFY changed)
    Q_PROPERTY(QString leftOffRecordID READ leftOffRecordID NOTIFY changed)
    Q_PROPERTY(PeopleRows *quotes READ quotes CONSTANT)
    Q_PROPERTY(PeopleRows *cards READ cards CONSTANT)
    Q_PROPERTY(bool canFindConversation READ canFindConversation NOTIFY changed)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY changed)
public:
    explicit ConversationPersonModel(QObject *parent = nullptr);
    /// The clock of "today" in the figures; absent: the system clock.
    void setClock(Clock *clock) { m_clock = clock; }

    QString personID() const { return m_personID; }
    void setPersonID(const QString &id);
    bool known() const { return m_person.has_value(); }
    QString name() const { return m_person ? m_person->name : QString(); }
    QString initials() const;
    int paletteIndex() const;
    QString identityLine() const;
    bool hasActions() const { return m_person && !m_person->isMe; }
    bool hasConversations() const { return m_count > 0; }
    QString countText() const;
    QString lengthText() const;
    QString lastText() const { return m_lastText; }
    bool hasLeftOff() const { return !m_leftOffRecordID.isEmpty(); }
    QString leftOffText() const { return m_leftOffText; }
    QString leftOffMeta() const { return m_leftOffMeta; }
    QString leftOffRecordID() const { return m_leftOffRecordID; }
    /// key, recordID, quote ("«…»"), meta, start.
    PeopleRows *quotes() { return &m_quotes; }
    /// recordID, title, meta, preview (empty for none); the newest 20.
    PeopleRows *cards() { return &m_cards; }
    bool canFindConversation() const { return m_canFind; }
    QString deleteTitle() const { return QStringLiteral("Удалить «") + name() + QStringLiteral("» из людей?"); }

    /// The rename sheet's "Сохранить".
    Q_INVOKABLE void rename(const QString &name);
    /// The confirmed deletion: the person leaves the people; then removed().
    Q_INVOKABLE void remove();

Q_SIGNALS:
    void personIDChanged();
    void removed();

protected:
    void refresh() override;

private:
    QString dayText(const QDateTime &date) const;

    QString m_personID;
    std::optional<ConversationPerson> m_person;
    int m_count = 0;
    double m_length = 0;
    QString m_lastText;
    QString m_leftOffText;
    QString m_leftOffMeta;
    QString m_leftOffRecordID;
    PeopleRows m_quotes;
    PeopleRows m_cards;
    bool m_canFind = false;
    Clock *m_clock = nullptr;
};

class UnnamedVoices : public VoiceScreen {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PeopleRows *voices READ voices CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
public:
    explicit UnnamedVoices(QObject *parent = nullptr);
    /// recordID, speaker, name, detail, paletteIndex; the first 40 of the engine's list.
    PeopleRows *voices() { return &m_voices; }
    bool empty() const { return m_voices.count() == 0; }

protected:
    void refresh() override;

private:
    PeopleRows m_voices;
};

class ConversationAttachSheetModel : public VoiceScreen {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString folderID READ folderID WRITE setFolderID NOTIFY targetChanged)
    Q_PROPERTY(QString personID READ personID WRITE setPersonID NOTIFY targetChanged)
    Q_PROPERTY(bool forPerson READ forPerson NOTIFY targetChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(PeopleRows *conversations READ conversations CONSTANT)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(QString addTitle READ addTitle NOTIFY changed)
    Q_PROPERTY(bool showsVoices READ showsVoices NOTIFY changed)
    Q_PROPERTY(QString voicesTitle READ voicesTitle NOTIFY changed)
    Q_PROPERTY(PeopleRows *voices READ voices CONSTANT)
    Q_PROPERTY(int voice READ voice NOTIFY changed)
    Q_PROPERTY(QString linkTitle READ linkTitle NOTIFY changed)
    Q_PROPERTY(bool playerReady READ playerReady NOTIFY changed)
    Q_PROPERTY(QString audioNote READ audioNote NOTIFY changed)
    Q_PROPERTY(QString playerError READ playerError NOTIFY changed)
public:
    explicit ConversationAttachSheetModel(QObject *parent = nullptr);
    ~ConversationAttachSheetModel() override;
    /// The sheet's player over `factory` (tests); the system's playback otherwise.
    void usePlayback(ConversationPlaybackFactory factory, Clock *clock);
    ConversationPlayer &player() { return *m_player; }

    QString folderID() const { return m_folderID; }
    void setFolderID(const QString &id);
    QString personID() const { return m_personID; }
    void setPersonID(const QString &id);
    bool forPerson() const { return !m_personID.isEmpty(); }
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    /// recordID, title, dateLabel, ticked.
    PeopleRows *conversations() { return &m_conversations; }
    int selectedCount() const { return int(m_selected.size()); }
    QString addTitle() const { return QStringLiteral("Добавить · ") + QString::number(m_selected.size()); }
    const QString &chosenID() const { return m_chosen; }
    bool showsVoices() const { return m_showsVoices; }
    QString voicesTitle() const;
    /// speaker, name, chosen, sample, hasSample, playing.
    PeopleRows *voices() { return &m_voices; }
    int voice() const { return m_voice.value_or(-1); }
    QString linkTitle() const;
    bool playerReady() const { return m_player->ready(); }
    QString audioNote() const { return m_audioNote; }
    QString playerError() const { return m_player->error().value_or(QString()); }

    /// A click on a conversation row: a tick for a folder, the choice for a person.
    Q_INVOKABLE void activate(const QString &recordID);
    /// "Другой разговор".
    Q_INVOKABLE void back();
    Q_INVOKABLE void chooseVoice(int speaker);
    Q_INVOKABLE void toggleSample(int speaker);
    /// "Это …": links the chosen voice to the person, then done().
    Q_INVOKABLE void link();
    /// "Добавить · N": the ticked conversations go into the folder, then done().
    Q_INVOKABLE void addToFolder();
    /// The sheet closes: the sample stops.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void targetChanged();
    void queryChanged();
    void done();

protected:
    void refresh() override;

private:
    static QCoro::Task<> lookUpAudio(QPointer<ConversationAttachSheetModel> sheet, QPointer<ConversationsModel> engine, QString id);
    std::optional<ConversationPerson> targetPerson() const;
    std::optional<ConversationTurn> sampleOf(int speaker) const;
    void watchPlayer();

    QString m_folderID;
    QString m_personID;
    QString m_query;
    QSet<QString> m_selected;
    QString m_chosen;
    std::optional<int> m_voice;
    bool m_showsVoices = false;
    std::optional<ConversationRecord> m_record;
    QString m_audioNote;
    PeopleRows m_conversations;
    PeopleRows m_voices;
    std::unique_ptr<ConversationPlayer> m_player;
};

} // namespace vesko
