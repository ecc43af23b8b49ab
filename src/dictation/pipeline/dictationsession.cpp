/*
 * Maps phases to and from their names and opens a session only while none is current, so begin()
 * cannot overwrite a running dictation's ticket.
 */
#include "dictationsession.h"

namespace vesko {

std::optional<PipelineDictationSession::Phase> PipelineDictationSession::phaseFromRaw(QStringView raw)
{
    return coding::enumFromRaw<Phase>(raw);
}

QString PipelineDictationSession::rawValue(Phase phase) { return coding::enumRaw(phase); }

std::optional<PipelineDictationSession::Ticket> PipelineDictationSession::begin(const QUuid &accountRevision, Phase newPhase)
{
    if (current)
        return std::nullopt;
    // The fresh UUID keeps tickets of one account revision distinct.
    Ticket ticket{QUuid::createUuid(), accountRevision};
    current = ticket;
    phase = newPhase;
    return ticket;
}

} // namespace vesko
