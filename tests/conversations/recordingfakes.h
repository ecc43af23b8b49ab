/*
 * Stands in for the live source of recording facts: set() swaps the facts and emits changed(),
 * facts() hands them back, and each button override only appends one word to calls. No button
 * alters the facts, so a test moves the state itself. Since calls is one list, it also keeps the
 * order between different buttons.
 */
#pragma once
// A scripted source of a running conversation's facts that records the buttons' calls.
#include <conversations/views/recordingstatus.h>

#include <QStringList>

namespace vesko::test {

class ScriptedSource final : public RecordingSource {
public:
    RecordingFacts facts() const override { return current; }
    void addMark() override { calls << QStringLiteral("mark"); }
    void stopRecording() override { calls << QStringLiteral("stop"); }
    void startRecording() override { calls << QStringLiteral("start"); }
    void restartCallAudio() override { calls << QStringLiteral("restart"); }
    void continueRecording() override { calls << QStringLiteral("continue"); }
    void dismissOffer() override { calls << QStringLiteral("dismiss"); }
    void ignoreOffer() override { calls << QStringLiteral("ignore"); }
    void hideOffersTurnedOff() override { calls << QStringLiteral("hideOffersOff"); }
    void restoreOffers() override { calls << QStringLiteral("offersOn"); }
    void setCompact(bool compact) override { calls << (compact ? QStringLiteral("fold") : QStringLiteral("expand")); }
    void openRunning() override { calls << QStringLiteral("open"); }
    void set(const RecordingFacts &facts)
    {
        // The facts are replaced before the signal, so a listener that reads facts() from its slot
        // gets the new ones.
        current = facts;
        Q_EMIT changed();
    }
    RecordingFacts current;
    QStringList calls;
};

} // namespace vesko::test
