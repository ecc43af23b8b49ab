#pragma once
// @brief The strip of prompt cards above the notes list: which card is due for the signed-in
// account, worked out again when the model changes and at midnight, and the card's answers.
//
// The welcome and invite cards are drawn by the notes view; the name and acquisition cards
// belong to the onboarding views, which the strip shows in their slots.

#include <notes/prompts/notespromptcards.h>

#include <support/clock.h>

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vesko::app {

class MacAppModel;

class NotesPromptStrip : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window model owns the strip")
    /// "", "name", "welcome", "acquisition" or "invite".
    Q_PROPERTY(QString card READ cardName NOTIFY cardChanged)
public:
    NotesPromptStrip(MacAppModel &model, QObject *parent = nullptr);
    ~NotesPromptStrip() override;

    notes::PromptCard card() const { return m_card; }
    QString cardName() const;
    /// What the decision reads of the model now.
    notes::PromptInputs inputs() const;
    /// Decides again; a welcome or invite card that appears is marked shown today.
    Q_INVOKABLE void reevaluate();
    /// The user closed the card shown.
    Q_INVOKABLE void closeCard();
    const notes::MacNotesPromptCards &cards() const { return m_cards; }

Q_SIGNALS:
    void cardChanged();

private:
    void scheduleMidnight();

    QPointer<MacAppModel> m_model;
    Clock &m_clock;
    notes::MacNotesPromptCards m_cards;
    notes::PromptCard m_card = notes::PromptCard::none;
    Clock::TimerId m_midnight = 0;
};

} // namespace vesko::app
