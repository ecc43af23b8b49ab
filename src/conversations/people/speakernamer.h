#pragma once
// @brief SpeakerNamerModel: the panel "Чей это голос?" that names one voice of a conversation.
//
// It offers the summary's name for the voice, known people (the look-alike first, then those
// the call window names, then the directory), names read from the call window, a typed name
// and, where the system has one, the address book; a second list merges the voice into another
// one. Every change is one undoable edit through the engine ("Голос подписан", "Голоса
// объединены", "Имя убрано") and ends with `done`, also when the engine refuses the edit; a
// name that trims to nothing changes nothing and leaves the panel open.
//
//   SpeakerNamerModel namer;
//   namer.setEngine(&engine); namer.setRecordID(id); namer.setSpeaker(1);
//   namer.setName("Вера"); namer.submitName();    // links or merges, then done()

#include "peoplerows.h"

#include <conversations/records/conversationrecord.h>

#include <support/propertyannouncer.h>

namespace vesko {

class ContactPicker;

class SpeakerNamerModel : public VoiceScreen {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int speaker READ speaker WRITE setSpeaker NOTIFY speakerChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool merging READ merging WRITE setMerging NOTIFY mergingChanged)
    Q_PROPERTY(QString voiceSummary READ voiceSummaryText NOTIFY voiceSummaryChanged)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY hasPreviewChanged)
    Q_PROPERTY(int previewTurnID READ previewTurnID NOTIFY previewTurnIDChanged)
    Q_PROPERTY(double previewStart READ previewStart NOTIFY previewStartChanged)
    Q_PROPERTY(double previewEnd READ previewEnd NOTIFY previewEndChanged)
    Q_PROPERTY(PeopleRows *answers READ answers CONSTANT)
    Q_PROPERTY(PeopleRows *mergeTargets READ mergeTargets CONSTANT)
    Q_PROPERTY(int soloTurnCount READ soloTurnCount NOTIFY soloTurnCountChanged)
    Q_PROPERTY(QString allTurnsTitle READ allTurnsTitle NOTIFY allTurnsTitleChanged)
    Q_PROPERTY(bool canMerge READ canMerge NOTIFY canMergeChanged)
    Q_PROPERTY(bool canRemoveName READ canRemoveName NOTIFY canRemoveNameChanged)
    Q_PROPERTY(bool contactsAvailable READ contactsAvailable CONSTANT)
public:
    static QString linkedLabel() { return QStringLiteral("Голос подписан"); }
    static QString mergedLabel() { return QStringLiteral("Голоса объединены"); }
    static QString removedLabel() { return QStringLiteral("Имя убрано"); }

    explicit SpeakerNamerModel(QObject *parent = nullptr);

    int speaker() const { return m_speaker; }
    void setSpeaker(int speaker);
    QString name() const { return m_name; }
    void setName(const QString &name);
    bool merging() const { return m_merging; }
    void setMerging(bool merging);
    /// The address book the panel offers; absent: the process's picker.
    void setContactPicker(ContactPicker *picker) { m_picker = picker; }

    QString voiceSummaryText() const { return m_summary; }
    bool hasPreview() const { return m_preview.has_value(); }
    const std::optional<ConversationTurn> &previewTurn() const { return m_preview; }
    int previewTurnID() const { return m_preview ? m_preview->id : -1; }
    double previewStart() const { return m_preview ? m_preview->start : 0; }
    double previewEnd() const { return m_preview ? m_preview->end : 0; }
    /// kind ("mention", "person", "call"), name, initials, caption, linked, help, paletteIndex,
    /// dashed, personID.
    PeopleRows *answers() { return &m_answers; }
    /// speaker, name, initials, paletteIndex, dashed.
    PeopleRows *mergeTargets() { return &m_mergeTargets; }
    int soloTurnCount() const { return m_soloCount; }
    QString allTurnsTitle() const { return QStringLiteral("Все реплики · ") + QString::number(m_soloCount); }
    bool canMerge() const { return m_canMerge; }
    bool canRemoveName() const { return m_canRemoveName; }
    bool contactsAvailable() const;

    /// Names the voice after the answer in `row` of `answers`.
    Q_INVOKABLE void chooseAnswer(int row);
    /// Return in the new-person field.
    Q_INVOKABLE void submitName();
    /// Opens the address book; a picked contact names the voice.
    Q_INVOKABLE void chooseContact();
    /// Merges this voice into `target` ("Голоса объединены").
    Q_INVOKABLE void mergeInto(int target);
    /// Removes the voice's name and person ("Имя убрано").
    Q_INVOKABLE void removeName();
    /// The all-turns row: the host closes the panel and opens the voice's turns.
    Q_INVOKABLE void showAllTurns() { Q_EMIT showTurnsRequested(m_speaker); }

Q_SIGNALS:
    void speakerChanged();
    void nameChanged();
    void mergingChanged();
    void voiceSummaryChanged();
    void hasPreviewChanged();
    void previewTurnIDChanged();
    void previewStartChanged();
    void previewEndChanged();
    void soloTurnCountChanged();
    void allTurnsTitleChanged();
    void canMergeChanged();
    void canRemoveNameChanged();
    /// After every change; the host closes the panel.
    void done();
    void showTurnsRequested(int speaker);

protected:
    void refresh() override;

private:
    /// Links the voice to `person` (or merges it into the speaker linked to it), then done.
    void link(const std::optional<ConversationPerson> &person);
    void named(const QString &recordID, int speaker, const std::optional<ConversationPerson> &person);

    int m_speaker = 0;
    QString m_name;
    bool m_merging = false;
    QString m_summary;
    std::optional<ConversationTurn> m_preview;
    PeopleRows m_answers;
    PeopleRows m_mergeTargets;
    int m_soloCount = 0;
    bool m_canMerge = false;
    bool m_canRemoveName = false;
    ContactPicker *m_picker = nullptr;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko
