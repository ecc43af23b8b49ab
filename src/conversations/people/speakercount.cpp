#include "speakercount.h"

#include "peoplerules.h"

#include <conversations/engine/conversationsmodel.h>

namespace vesko {

SpeakerCount::SpeakerCount(QObject *parent)
    : VoiceScreen(parent)
{
    // The screen's base still says `changed` after every update, for the screens that follow it whole.
    connect(this, &VoiceScreen::changed, this, [this] { m_announcer.announce(); });
    m_announcer.settle();
}

QString SpeakerCount::noun() const { return participantNoun(m_count); }

void SpeakerCount::refresh()
{
    const bool wasBusy = m_busy;
    m_busy = engine() && (engine()->ownsAudio() || engine()->isPreparingAssets());
    const auto found = record();
    if (found) {
        m_heard = int(found->speakingSpeakers().size());
        m_explanation = speakerCountExplanation(*found);
        // Once per record: the user's steps are not reset by the engine's republications.
        if (m_counted != found->id) {
            m_counted = found->id;
            m_count = initialSpeakerCount(*found);
        }
    }
    // Only a change to busy closes the sheet; the state at opening is taken as it is.
    if (m_busy && !wasBusy && m_counted && m_observed)
        Q_EMIT closeRequested();
    m_observed = engine() != nullptr;
}

void SpeakerCount::setCount(int count)
{
    if (m_count == count)
        return;
    m_count = count;
    m_announcer.announce();
}

bool SpeakerCount::offered() const { return engine() && engine()->splitsBySpeakerCount(); }

void SpeakerCount::lower() { setCount(std::max(speakerCountMinimum, m_count - 1)); }

void SpeakerCount::raise() { setCount(std::min(speakerCountMaximum, m_count + 1)); }

void SpeakerCount::resplit()
{
    if (!engine() || m_busy || !resplitShown())
        return;
    const QString id = recordID();
    engine()->setIntroduce(id);
    engine()->reprocess(id, m_count, [] () -> QCoro::Task<> { co_return; });
}

} // namespace vesko

#include "moc_speakercount.cpp"
