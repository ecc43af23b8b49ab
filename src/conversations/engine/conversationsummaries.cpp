// Summaries: starting a run, the run's call of the summarizer with its one retry, the result
// merged into the record and announced, cancelling, and the end-of-run bookkeeping. Consent:
// the per-account switch for summaries after recording and the permission a device-only
// conversation needs before its text leaves this computer.
#include "conversationsmodel.h"
#include "conversationsmodelruns.h"

#include <conversations/records/conversationerror.h>
#include <conversations/records/textrules.h>
#include <service/veskoapierror.h>

#include <support/async.h>
#include <support/clock.h>
#include <support/graphemes.h>
#include <support/typedsettings.h>

#include <set>

namespace vesko {

// Rethrows the stored exception to get its type back, so `error` must not be null. An error with
// an empty text ends in `fallback`, as does one of another type.
QString ConversationsModel::failureText(const std::exception_ptr &error, const QString &fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const VeskoAPIError &apiError) {
        const QString text = apiError.description();
        if (!text.isEmpty())
            return text;
    } catch (const ConversationError &conversation) {
        if (!conversation.message().isEmpty())
            return conversation.message();
    } catch (...) {
    }
    return fallback;
}

// Decides whether runSummary() tries a second time.
bool ConversationsModel::isTransientSummaryError(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const VeskoAPIError &apiError) {
        switch (apiError.kind()) {
        case VeskoAPIError::Kind::network:
        case VeskoAPIError::Kind::offline:
            return true;
        case VeskoAPIError::Kind::api:
            // Other statuses count as final: a 500 or a 429 is reported at once, without a second
            // call.
            return apiError.statusCode() == 502 || apiError.statusCode() == 504;
        default:
            return false;
        }
    } catch (const TransportError &) {
        return true;
    } catch (...) {
        return false;
    }
}

std::map<QString, int> ConversationsModel::Runs::speakerLabels(const ConversationRecord &record)
{
    std::map<QString, int> labels;
    for (const int speaker : record.speakingSpeakers()) {
        QString label;
        const auto named = record.speakerNames.find(speaker);
        if (named != record.speakerNames.end()) {
            label = named->second;
        } else {
            const qsizetype position = record.speakerOrder.indexOf(speaker);
            // Numbers are shown from one, by place in the speaker order: with the order [3, 1],
            // unnamed speaker 3 becomes "Говорящий 1". A speaker absent from the order falls back
            // to its own number plus one, so 4 gives "Говорящий 5".
            label = QStringLiteral("Говорящий ") + QString::number(position >= 0 ? position + 1 : speaker + 1);
        }
        labels.emplace(label, speaker);
    }
    return labels;
}

void ConversationsModel::summarize(const QString &id, bool quietly)
{
    reconcileAuthorPerson();
    if (needsPrivateConsent(id)) {
        // A quiet call ends here without a trace; any other parks a request, which
        // allowPrivateRequest() resumes.
        if (quietly)
            return;
        m_privateRequest = ConversationPrivateRequest{QUuid::createUuid(), id, std::nullopt};
        publish();
        return;
    }
    const auto found = record(id);
    if (!found || found->state != ConversationRecord::State::ready || found->turns.isEmpty())
        return;
    // A second call during a run is dropped, not queued.
    if (m_summaryJobs.isRunning(id))
        return;
    const auto &summarizer = activeHooks().summarizer;
    if (!summarizer || !m_ownerID)
        return;
    // Started before the announcement and the task: a summarizer that answers at once ends
    // the run inside this call, and its bookkeeping must find the job.
    const QUuid run = QUuid::createUuid();
    const CancellationToken token = m_summaryJobs.start(id, run, m_clockSource.wallNow());
    publish();

    SummarySnapshot snapshot;
    snapshot.owner = *m_ownerID;
    snapshot.generation = m_generation;
    snapshot.run = run;
    snapshot.id = id;
    snapshot.quietly = quietly;
    snapshot.summarizer = summarizer;
    // Text, labels and turns are read from the same `found`, so the labels and turn indices in the
    // answer can be matched to what was sent.
    snapshot.transcript = found->transcriptForSummary();
    snapshot.labels = Runs::speakerLabels(*found);
    snapshot.previous = found->summary;
    snapshot.turns = found->turns;
    snapshot.speakerNames = found->speakerNames;
    snapshot.speakerPeople = found->speakerPeople;
    snapshot.speakerOrder = found->speakerOrder;
    // The returned task may be dropped: a QCoro task starts at once and keeps running when its
    // handle is destroyed.
    Runs::runSummary(QPointer<ConversationsModel>(this), std::move(snapshot), token);
}

bool ConversationsModel::ownsSummaryRun(const SummarySnapshot &snapshot) const
{
    return m_ownerID == snapshot.owner && isCurrent(snapshot.generation) && m_summaryJobs.owns(snapshot.id, snapshot.run);
}

QCoro::Task<> ConversationsModel::Runs::runSummary(QPointer<ConversationsModel> model, SummarySnapshot snapshot, CancellationToken token)
{
    // Called on each way out, since a job left unfinished would make summarize() refuse this
    // conversation from then on.
    const auto finish = [&] {
        if (model)
            model->finishSummaryRun(snapshot.id, snapshot.generation, snapshot.run);
    };
    if (!model || model->m_ownerID != snapshot.owner || !model->isCurrent(snapshot.generation) || !model->record(snapshot.id)) {
        finish();
        co_return;
    }
    Clock &clock = model->m_clockSource;

    std::optional<ConversationSummary> result;
    std::exception_ptr failure;
    try {
        // While this waits, the account, the record or the model itself may go away, so the code
        // below checks them again before it saves anything.
        result = co_await snapshot.summarizer(snapshot.transcript);
    } catch (...) {
        // Kept for later because C++ does not allow co_await inside a catch handler, and the retry
        // has to wait.
        failure = std::current_exception();
    }
    if (failure && isTransientSummaryError(failure) && !token.isCancelled()) {
        const Duration pause = seconds(2);
        const bool elapsed = co_await sleepFor(clock, pause, token);
        // If the pause is cut short, the first failure stays set and the run ends below.
        if (elapsed) {
            // Without this reset a successful second call would still be treated as failed.
            failure = nullptr;
            try {
                result = co_await snapshot.summarizer(snapshot.transcript);
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        // A cancelled or replaced run leaves no failure on the conversation.
        if (!token.isCancelled() && model && model->ownsSummaryRun(snapshot)) {
            model->m_summaryJobs.fail(snapshot.id, snapshot.run, failureText(failure, summaryRetryMessage()));
            model->publish();
        }
        finish();
        co_return;
    }
    if (token.isCancelled() || !model || !model->ownsSummaryRun(snapshot)) {
        finish();
        co_return;
    }
    // Read afresh: the summary is merged into the record as it is now, so edits made during the
    // run survive.
    const auto current = model->record(snapshot.id);
    if (!current) {
        finish();
        co_return;
    }
    // For example, the run began with no summary and a sync brought one in: the two differ, and
    // this result is discarded.
    if (current->summary != snapshot.previous) {
        // The user's version (an edit, a rating, another device's summary) wins.
        if (!snapshot.quietly)
            model->setError(summaryConflictMessage());
        finish();
        co_return;
    }
    // `result` holds a value here, because having no failure means that one of the two calls
    // returned.
    ConversationRecord updated = Runs::withSummary(*current, std::move(*result), snapshot);
    QPointer<ConversationsModel> weak = model;
    model->save(std::move(updated), std::nullopt, [weak, snapshot](const ConversationRecord &saved) {
        if (weak)
            weak->announceSummary(saved, snapshot);
    });
    // Does not wait for the save's completion, which is why announceSummary() checks the owner and
    // generation but not the job.
    finish();
}

ConversationRecord ConversationsModel::Runs::withSummary(ConversationRecord current, ConversationSummary result, const SummarySnapshot &snapshot)
{
    result.voices = snapshot.labels;
    QList<ConversationSummary::Highlight> highlights;
    for (ConversationSummary::Highlight highlight : std::as_const(result.highlights)) {
        // The index comes from the summarizer and may be out of range: with 5 turns, 4 is kept and
        // 5 is dropped.
        if (highlight.turn < 0 || highlight.turn >= snapshot.turns.size())
            continue;
        const ConversationTurn &turn = snapshot.turns.at(highlight.turn);
        highlight.start = turn.start;
        // A turn shared by several speakers gives a highlight without a speaker.
        highlight.speaker = turn.speakers.size() == 1 ? std::optional<int>(turn.speakers.first()) : std::nullopt;
        highlights.append(highlight);
    }
    result.highlights = std::move(highlights);

    if (snapshot.previous) {
        // Done marks are carried over by item text, since positions shift between summaries. With
        // old items A, B and B done, new items B, C give done = [0]; a reworded item loses its
        // mark.
        std::set<QString> doneTexts;
        for (const int position : snapshot.previous->done) {
            if (position >= 0 && position < snapshot.previous->items.size())
                doneTexts.insert(snapshot.previous->items.at(position));
        }
        QList<int> done;
        for (qsizetype i = 0; i < result.items.size(); ++i) {
            if (doneTexts.count(result.items.at(i)))
                done.append(int(i));
        }
        result.done = std::move(done);
    }

    // A record marked as titled keeps its title, and a blank suggestion is ignored. The limit
    // counts graphemes, so the cut does not split a visible character.
    if (!current.titled && result.title) {
        const QString title = textrules::trimmed(*result.title);
        if (!title.isEmpty())
            current.title = graphemePrefix(title, titleLimit).toString();
    }
    current.summary = std::move(result);
    // If the dialogue changed during the run, the summary is still stored but marked outdated;
    // otherwise the flag is cleared.
    current.summaryOutdated = Runs::dialogueChanged(current, snapshot.turns, snapshot.speakerNames, snapshot.speakerPeople, snapshot.speakerOrder);
    return current;
}

bool ConversationsModel::Runs::dialogueChanged(const ConversationRecord &record, const QList<ConversationTurn> &turns,
                                         const std::map<int, QString> &names, const std::map<int, QString> &people,
                                         const QList<int> &order)
{
    return record.turns != turns || record.speakerNames != names || record.speakerPeople != people || record.speakerOrder != order;
}

void ConversationsModel::announceSummary(const ConversationRecord &saved, const SummarySnapshot &snapshot)
{
    if (m_ownerID != snapshot.owner || !isCurrent(snapshot.generation))
        return;
    const auto current = record(snapshot.id);
    // The record may have changed again before the save completed; a summary that was replaced or
    // is outdated is not announced.
    if (!current || current->summary != saved.summary || current->summaryOutdated)
        return;
    const auto &announce = activeHooks().summaryDidFinish;
    if (!announce)
        return;
    announce(SummaryCompletion{snapshot.run, snapshot.owner, snapshot.id, current->title, snapshot.previous.has_value()});
}

void ConversationsModel::finishSummaryRun(const QString &id, const QUuid &generation, const QUuid &run)
{
    // A run that no longer holds the job changes nothing, so there is nothing to publish.
    if (!isCurrent(generation) || !m_summaryJobs.finish(id, run))
        return;
    publish();
}

// The summarizer is not given the token, so a call under way may still return; runSummary() then
// drops its result.
void ConversationsModel::cancelSummary(const QString &id)
{
    m_summaryJobs.cancel(id);
    publish();
}

// --- consent ------------------------------------------------------------------------------

bool ConversationsModel::summaryConsent() const
{
    // Stored per account, so one account's choice does not carry over to another; false when no
    // account is loaded.
    return m_ownerID && m_defaults.boolValue(summaryConsentKeyPrefix() + *m_ownerID);
}

void ConversationsModel::setSummaryConsent(bool value)
{
    if (!m_ownerID)
        return;
    m_defaults.setValue(summaryConsentKeyPrefix() + *m_ownerID, value);
    publish();
}

// In private mode this applies to every conversation, otherwise to device-only ones. Permission is
// kept per conversation.
bool ConversationsModel::needsPrivateConsent(const QString &id) const
{
    if (!isPrivateMode()) {
        const auto found = record(id);
        if (!found || !found->deviceOnly)
            return false;
    }
    return !m_privateAllowed.contains(id);
}

void ConversationsModel::allowPrivateRequest(const ConversationPrivateRequest &request)
{
    // The view may hand in the parked request itself, which the reset below destroys.
    const ConversationPrivateRequest allowed = request;
    m_privateRequest.reset();
    // Must precede the call below: summarize() checks consent again and would park the same
    // request anew.
    m_privateAllowed.insert(allowed.conversation);
    publish();
    if (allowed.question)
        ask(allowed.conversation, *allowed.question);
    else
        summarize(allowed.conversation, false);
}

void ConversationsModel::dismissPrivateRequest(const ConversationPrivateRequest &request)
{
    // The comparison includes the request's id, so closing an old prompt leaves a newer request in
    // place.
    if (m_privateRequest != request)
        return;
    m_privateRequest.reset();
    publish();
}

} // namespace vesko
