// Summary lines and rating: correcting or deleting one line of a summary with its undo step
// and dictionary suggestion, ticking next steps, and the thumbs up or down with its reason.
#include "conversationsmodel.h"

#include "enginetasks.h"

#include <conversations/records/textrules.h>

#include <algorithm>
#include <cmath>

namespace vesko {

namespace {

// An em dash with a space on either side, three characters in all; a hyphen or a dash without both
// spaces does not split a step.
const QString kItemSeparator = QStringLiteral(" — ");

/// A next step reads "Who — what": only what follows the first separator is compared.
QString afterItemSeparator(const QString &text)
{
    // "Анна — отчёт" has the separator at 4, so the result starts at 4 + 3 = 7 and is "отчёт".
    // Later separators stay in the result, and a text without one comes back whole.
    const qsizetype at = text.indexOf(kItemSeparator);
    return at < 0 ? text : text.mid(at + kItemSeparator.size());
}

} // namespace

// Changes one part of the summary on a local copy, so every early return leaves the record as it
// was. A `newText` of nullopt asks for deletion. The result is true also when the text already
// reads as wanted, in which case there is no undo step and no save; false means refused or stale.
bool ConversationsModel::editSummaryLine(const QString &id, const ConversationSummaryPart &part, const std::optional<QString> &lineID,
                                         const QString &expected, const std::optional<QString> &newText,
                                         const std::optional<QString> &reference)
{
    const auto found = record(id);
    if (!found || !found->summary)
        return false;
    ConversationSummary summary = *found->summary;
    std::optional<QString> text;
    // A text that is blank after trimming is refused rather than taken as a deletion, which only
    // nullopt requests.
    if (newText) {
        text = textrules::trimmed(*newText);
        if (text->isEmpty())
            return false;
    }
    bool stale = false;
    if (part.kind == ConversationSummaryPart::Kind::overview) {
        // The overview can be reworded but not deleted.
        if (!text)
            return false;
        // Staleness is tested before equality: if the caller saw "A" and the overview is now "B",
        // a new text "B" is still reported as stale, not as an unchanged success.
        if (summary.overview != expected)
            stale = true;
        else if (*text == summary.overview)
            return true;
        else
            summary.overview = *text;
    } else {
        // Decisions are the fallback: any kind other than overview, section or items edits that
        // list.
        ConversationSummary::LinePlace place = ConversationSummary::LinePlace::decisions();
        if (part.kind == ConversationSummaryPart::Kind::section)
            place = ConversationSummary::LinePlace::section(part.section);
        else if (part.kind == ConversationSummaryPart::Kind::items)
            place = ConversationSummary::LinePlace::items();
        const ConversationSummary::LineEdit edit = summary.editLine(lineID, place, expected, text);
        if (edit.kind == ConversationSummary::LineEdit::notFound)
            stale = true;
        else if (edit.kind == ConversationSummary::LineEdit::unchanged)
            return true;
    }
    if (stale) {
        setFailure(staleEditTitle(), staleSummaryLineMessage());
        return false;
    }

    ConversationRecord changed = *found;
    changed.summary = std::move(summary);
    // The undo step holds the whole record as it was before the edit, which is why the change went
    // into `changed` and not into `found`. Assigning replaces the step kept before, and the new
    // identifier tells the two apart.
    m_undo = ConversationUndo{QUuid::createUuid(), text ? QStringLiteral("Пункт итогов изменён") : QStringLiteral("Пункт итогов удалён"), *found};
    publish();

    std::optional<std::pair<QString, QString>> suggestion;
    if (text && m_options.dictionarySuggestion) {
        // `reference` only replaces the "before" side of the dictionary comparison; the staleness
        // check above still uses `expected`.
        QString before = reference.value_or(expected);
        QString after = *text;
        if (part.kind == ConversationSummaryPart::Kind::items) {
            before = afterItemSeparator(before);
            after = afterItemSeparator(after);
        }
        // Worked out now from the two texts, but handed on only from the save callback, so an edit
        // whose callback does not run suggests nothing.
        suggestion = m_options.dictionarySuggestion(before, after);
    }
    save(std::move(changed), std::nullopt,
         [weak = QPointer<ConversationsModel>(this), generation = m_generation, id, suggestion](const ConversationRecord &saved) {
             // The callback may come after the model is gone, the generation or owner has changed,
             // or the conversation has been removed; the suggestion is then dropped. `weak` has to
             // be tested first because the later conditions dereference it.
             if (!weak || !weak->isCurrent(generation) || weak->m_ownerID != saved.ownerID || !weak->record(id) || !suggestion)
                 return;
             const auto &suggest = weak->activeHooks().dictionaryCorrectionSuggested;
             if (suggest)
                 suggest(suggestion->first, suggestion->second);
         });
    return true;
}

void ConversationsModel::toggleSummaryItem(const QString &itemID, const QString &id)
{
    auto found = record(id);
    if (!found || !found->summary)
        return;
    // An item that cannot be toggled causes no save.
    if (!found->summary->toggleDone(itemID))
        return;
    save(std::move(*found));
}

void ConversationsModel::reportFeedback(const QString &id, const ConversationSummary &summary)
{
    if (!m_options.insights)
        return;
    // The version depends only on the creation time, so a later change of rating or reason is
    // reported under the same one: 1717000000250 ms gives "1717000000.25", and 1717000000000 ms
    // gives "1717000000.0".
    const QString version = enginetasks::decimalText(double(summary.created.toMSecsSinceEpoch()) / 1000.0);
    m_options.insights->recordFeedback(id, version, summary.liked.value_or(false), summary.feedbackReason);
}

void ConversationsModel::rateSummary(const QString &id, bool liked)
{
    auto found = record(id);
    // An unset rating equals neither true nor false, so a first rating passes either way, while
    // repeating the current one neither saves nor reports again.
    if (!found || !found->summary || found->summary->liked == liked)
        return;
    ConversationSummary &summary = *found->summary;
    summary.liked = liked;
    // A reason belongs to a thumbs down only, so it must not survive a change to thumbs up.
    if (liked)
        summary.feedbackReason.reset();
    // `summary` refers into the record that is moved away two lines below, so what the report and
    // the hook need is copied first.
    const ConversationSummary rated = summary;
    const double duration = found->duration;
    save(std::move(*found));
    reportFeedback(id, rated);
    if (activeHooks().summaryRated) {
        // Rounds to the nearest minute, halves up, with a floor of one: 89 s gives 1, 90 s gives
        // 2, and 20 s would give 0 but is raised to 1.
        const int recordingMinutes = std::max(1, int(std::floor(duration / 60.0 + 0.5)));
        activeHooks().summaryRated(liked, rated.readingMinutes(), recordingMinutes);
    }
}

void ConversationsModel::rateSummaryReason(const QString &id, const QString &reason)
{
    if (!summaryFeedbackReasons().contains(reason))
        return;
    auto found = record(id);
    // `liked != false` also holds for an unset rating, so a reason is accepted only after an
    // explicit thumbs down. The same reason again does nothing; a different one replaces it and is
    // reported anew.
    if (!found || !found->summary || found->summary->liked != false || found->summary->feedbackReason == reason)
        return;
    found->summary->feedbackReason = reason;
    const ConversationSummary rated = *found->summary;
    save(std::move(*found));
    reportFeedback(id, rated);
    if (activeHooks().summaryReasonRated)
        activeHooks().summaryReasonRated(reason);
}

} // namespace vesko
