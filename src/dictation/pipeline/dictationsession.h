#pragma once
// @brief The dictation in progress (its ticket and the phase it has reached), and the earlier
// ones still being processed behind it.
//
// The recording flow opens a session with begin(), advances `phase` and closes it by setting
// both fields to none; every asynchronous step holds the ticket it started with and asks
// isCurrent() before it changes anything visible, so a late result of an abandoned,
// superseded or other-account dictation never reaches delivery. A press while the dictation
// before is processed moves that one to `background` (sendToBackground()), where its steps
// stay current until it is released; the new press then begins its own. Main thread only.
//
//   auto ticket = session.begin(revision, PipelineDictationSession::Phase::starting);
//   if (!ticket) return;            // another dictation is in progress
//   ...
//   if (session.isCurrent(*ticket)) session.close();
#include "recordcodingfwd.h"

#include <QUuid>

#include <algorithm>
#include <optional>
#include <vector>

namespace vesko {

class PipelineDictationSession {
public:
    struct Ticket {
        QUuid id;
        QUuid accountRevision;
        bool operator==(const Ticket &) const = default;
    };
    enum class Phase { starting, recording, processing, delivering };

    /// Exactly "starting", "recording", "processing" or "delivering"; anything else: none.
    static std::optional<Phase> phaseFromRaw(QStringView raw);
    static QString rawValue(Phase phase);

    /// Opens a session when none is current; none (and no change) otherwise.
    std::optional<Ticket> begin(const QUuid &accountRevision, Phase phase);
    bool isCurrent(const Ticket &ticket) const { return (current && *current == ticket) || isBackground(ticket); }
    bool isBackground(const Ticket &ticket) const
    {
        return std::find(background.begin(), background.end(), ticket) != background.end();
    }
    /// Both fields to none.
    void close()
    {
        current.reset();
        phase.reset();
    }
    /// The current dictation goes on behind the next one: both fields to none.
    void sendToBackground()
    {
        if (current)
            background.push_back(*current);
        close();
    }
    /// A dictation in the background ended; false when it was not there.
    bool releaseBackground(const Ticket &ticket)
    {
        const auto it = std::find(background.begin(), background.end(), ticket);
        if (it == background.end())
            return false;
        background.erase(it);
        return true;
    }

    std::optional<Ticket> current;
    std::optional<Phase> phase;
    /// Oldest first.
    std::vector<Ticket> background;
};

} // namespace vesko

template<>
struct vesko::coding::EnumNames<vesko::PipelineDictationSession::Phase> {
    static constexpr std::array<std::u16string_view, 4> names = {u"starting", u"recording", u"processing", u"delivering"};
};
