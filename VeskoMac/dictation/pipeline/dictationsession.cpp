/*
 * Issues the ticket that opens a dictation session, and converts phases to and from raw strings
 * through the coding helpers.
 */
#include "dictationsession.h"

namespace vesko {

std::optional<MacDictationSession::Phase> MacDictationSession::phaseFromRaw(QStringView raw)
{
    return coding::enumFromRaw<Phase>(raw);
}

QString MacDictationSession::rawValue(Phase phase) { return coding::enumRaw(phase); }

std::optional<MacDictationSession::Ticket> MacDictationSession::begin(const QUuid &accountRevision, Phase newPhase)
{
    // While a ticket is held, the call fails and leaves the phase as it was.
    if (current)
        return std::nullopt;
    Ticket ticket{QUuid::createUuid(), accountRevision};
    current = ticket;
    phase = newPhase;
    return ticket;
}

} // namespace vesko
