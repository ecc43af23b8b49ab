// Questions about a conversation: the question sent with the numbered transcript to `asker`,
// the answer stored in the record with the moments it rests on, and deleting an answer.
#include "conversationsmodel.h"
#include "conversationsmodelruns.h"

#include <conversations/records/textrules.h>

#include <support/clock.h>
#include <support/graphemes.h>

namespace vesko {

// Consent comes before any other check. Without it the question is parked untrimmed in a private
// request and nothing is sent.
void ConversationsModel::ask(const QString &id, const QString &question)
{
    if (needsPrivateConsent(id)) {
        m_privateRequest = ConversationPrivateRequest{QUuid::createUuid(), id, question};
        publish();
        return;
    }
    const QString prepared = graphemePrefix(textrules::trimmed(question), questionLimit).toString();
    if (prepared.isEmpty())
        return;
    const auto found = record(id);
    if (!found || found->state != ConversationRecord::State::ready || found->turns.isEmpty())
        return;
    // One question at a time per conversation; other conversations can have theirs under way.
    if (m_asking.contains(id))
        return;
    const auto &asker = activeHooks().asker;
    if (!asker || !m_ownerID)
        return;
    // The mark is set before the run starts, so a second call is turned away at once. runQuestion
    // takes it off through `finish` on its ways out.
    m_asking[id] = prepared;
    m_unanswered.remove(id);
    publish();

    // The run gets copies, because the record may be edited or deleted while the answer is
    // awaited. The copied turns and speakers later show whether the dialogue has changed.
    QuestionSnapshot snapshot;
    snapshot.owner = *m_ownerID;
    snapshot.generation = m_generation;
    snapshot.id = id;
    snapshot.question = prepared;
    snapshot.transcript = found->transcriptForSummary();
    snapshot.turns = found->turns;
    snapshot.speakerNames = found->speakerNames;
    snapshot.speakerPeople = found->speakerPeople;
    snapshot.speakerOrder = found->speakerOrder;
    snapshot.asker = asker;
    Runs::runQuestion(QPointer<ConversationsModel>(this), std::move(snapshot));
}

QCoro::Task<> ConversationsModel::Runs::runQuestion(QPointer<ConversationsModel> model, QuestionSnapshot snapshot)
{
    const auto current = [&] { return model && model->m_ownerID == snapshot.owner && model->isCurrent(snapshot.generation); };
    // Publishes only if a mark was really removed, and leaves the model alone once its generation
    // has moved on.
    const auto finish = [&] {
        if (model && model->isCurrent(snapshot.generation) && model->m_asking.remove(snapshot.id))
            model->publish();
    };
    if (!current() || !model->record(snapshot.id)) {
        finish();
        co_return;
    }
    std::optional<vesko::ConversationAnswer> answer;
    std::exception_ptr failure;
    try {
        answer = co_await snapshot.asker(snapshot.question, snapshot.transcript);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (current()) {
            // The question is kept so that it isn't lost with the failure; the next `ask` for this
            // conversation drops it.
            model->m_unanswered[snapshot.id] = snapshot.question;
            model->setError(failureText(failure, questionFailedMessage()));
        }
        finish();
        co_return;
    }
    // Read again after the wait, so the answer is added to the record as it is now and edits made
    // meanwhile survive. If the record is gone, the answer is dropped.
    std::optional<ConversationRecord> found;
    if (current())
        found = model->record(snapshot.id);
    if (!found) {
        finish();
        co_return;
    }
    ConversationQuestion stored;
    stored.id = QUuid::createUuid();
    stored.question = snapshot.question;
    stored.answer = answer->answer;
    stored.found = answer->found;
    // The turn numbers refer to the transcript that was sent, so they index the copied turns and
    // not the present ones. With turns starting at 0, 4.2 and 9, an answer naming 1 and 3 stores
    // just 4.2, as 3 is out of range.
    for (const qint64 turn : answer->turns) {
        if (turn >= 0 && turn < snapshot.turns.size())
            stored.moments.append(snapshot.turns.at(qsizetype(turn)).start);
    }
    stored.created = model->m_clockSource.wallNow();
    stored.outdated = Runs::dialogueChanged(*found, snapshot.turns, snapshot.speakerNames, snapshot.speakerPeople, snapshot.speakerOrder);
    found->questions.append(stored);
    // Saved before `finish`, so the mark goes once the answer is in the record.
    model->save(std::move(*found));
    finish();
}

// Works on stored answers; a question still being asked lives in m_asking and is not touched.
void ConversationsModel::deleteQuestion(const QUuid &questionID, const QString &id)
{
    auto found = record(id);
    if (!found)
        return;
    found->questions.removeIf([&](const ConversationQuestion &question) { return question.id == questionID; });
    save(std::move(*found));
}

} // namespace vesko
