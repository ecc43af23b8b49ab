/*
 * Turns the user's corrections into dictionary entries, either at once or after a suggestion is
 * accepted. learnFromCorrections() merges new pairs with the pending plan and asks the dictionary
 * for a fresh one, which is then deferred, applied or suggested. m_pending holds the one plan that
 * may still be applied, and its id tells late callbacks and timers whether they are out of date.
 * Notices call back into applyPlan(), undoPlan() or dismissSuggestion(), and the first two check
 * again that the account and the device-only setting still match.
 */
#include "correctionlearning.h"

#include <shared/deviceonlypolicy.h>
#include <support/async.h>
#include <support/clock.h>
#include <support/logging.h>
#include <support/typedsettings.h>

#include <algorithm>

VESKO_LOGGING_CATEGORY(lcCorrections, "Corrections")

namespace vesko {

using overlay::LearningChange;
using overlay::LearningNotice;
using overlay::LearningNoticeKind;
using namespace std::chrono_literals;

namespace {

// Makes spellings comparable: "  Foo   BAR " becomes "foo bar", and a letter followed by a
// combining accent equals its composed form.
QString normalisedLearningWord(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C).simplified().toLower();
}

} // namespace

CorrectionLearning::CorrectionLearning(DictionaryManager &dictionary, TypedSettings &defaults, Clock &clock, Steps steps,
                                       QObject *parent)
    : QObject(parent)
    , m_dictionary(dictionary)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_steps(std::move(steps))
{
}

bool CorrectionLearning::isBusy() const
{
    // An unset isBusy step counts as not busy. ownerID, isEnabled and notices are called without
    // such a test and must be set.
    return m_steps.isBusy && m_steps.isBusy();
}

bool CorrectionLearning::isDeviceOnly(const std::optional<QString> &owner) const
{
    return isDeviceOnlyRecognitionEnabled(owner, m_defaults);
}

// A plan belongs to the account and the device-only setting it was made under; a change of either
// makes it stale.
bool CorrectionLearning::ownerMatches(const Plan &plan) const
{
    const auto owner = m_steps.ownerID();
    return owner && *owner == plan.ownerID && isDeviceOnly(owner) == plan.deviceOnly;
}

void CorrectionLearning::cancelNoticeTask()
{
    if (m_noticeTask)
        m_noticeTask->cancel();
}

void CorrectionLearning::hideNotices()
{
    if (auto *notices = m_steps.notices())
        notices->hide();
}

// Also called with an empty report by runDeferral(), in which case the pending corrections alone
// are planned again.
void CorrectionLearning::learnFromCorrections(const std::vector<DictionaryReplacement> &report)
{
    const auto owner = m_steps.ownerID();
    const bool enabled = m_steps.isEnabled();
    const bool ready = m_dictionary.activeAccountID().has_value();
    if (!enabled || !owner || !ready || *m_dictionary.activeAccountID() != *owner) {
        qCInfo(lcCorrections, "Dictionary learning skipped: enabled=%d account=%d dictionaryReady=%d", int(enabled), int(owner.has_value()),
               int(ready));
        return;
    }
    std::vector<DictionaryReplacement> merged;
    // Corrections from another account or another device-only setting are not carried over.
    if (m_pending && m_pending->ownerID == *owner && m_pending->deviceOnly == isDeviceOnly(owner))
        merged = m_pending->corrections;
    for (const auto &pair : report) {
        // The newest correction of a word wins, whatever its case: pending "teh" to "ten" and
        // reported "Teh" to "the" leave just the second. It goes to the end, and details() and
        // undoPlan() rely on the latest correction being last.
        std::erase_if(merged, [&](const DictionaryReplacement &r) { return r.original.compare(pair.original, Qt::CaseInsensitive) == 0; });
        merged.push_back(pair);
    }
    const auto plan = m_dictionary.learningPlan(merged);
    if (!plan) {
        qCInfo(lcCorrections, "Dictionary learning has no plan: pairs=%ld error=%d", long(merged.size()),
               int(m_dictionary.syncError().has_value()));
        if (m_dictionary.syncError() && !m_steps.isDictating())
            showNotice(overlay::LearningNoticeKind::NotPrepared, std::nullopt);
        return;
    }
    // Must be set before the plan is deferred or applied, since runDeferral() and applyPlan() both
    // drop a plan whose id is not the pending one.
    m_pending = plan;
    cancelNoticeTask();
    if (isBusy()) {
        qCInfo(lcCorrections, "Dictionary learning waits for the dictation to finish");
        defer(*plan);
        return;
    }
    const bool automatic = m_dictionary.isAutomaticLearning();
    qCInfo(lcCorrections, "Dictionary learning plan pairs=%ld automatic=%d", long(plan->corrections.size()), int(automatic));
    if (automatic)
        applyPlan(*plan, false);
    else
        suggest(*plan);
}

void CorrectionLearning::suggest(const Plan &plan)
{
    if (auto *notices = m_steps.notices())
        notices->setPositionBottom();
    showNotice(overlay::LearningNoticeKind::Suggestion, plan);
}

void CorrectionLearning::applyPlan(const Plan &plan, bool switchToAutomatic)
{
    if (!ownerMatches(plan))
        return;
    // The button of an older notice can be pressed after a newer plan took its place. The newer
    // plan is then offered instead of applying the old one; with nothing pending the press has no
    // effect.
    if (!m_pending || m_pending->id != plan.id) {
        if (m_pending) {
            const auto pending = *m_pending;
            suggest(pending);
        }
        return;
    }
    if (m_dictionary.apply(plan)) {
        // The mode changes after the dictionary has accepted the plan, so a failed attempt does
        // not switch on automatic learning.
        if (switchToAutomatic) {
            if (const auto account = m_dictionary.activeAccountID()) {
                Q_EMIT m_dictionary.dictionaryChanged();
                m_dictionary.preferences().setValue(DictionaryManager::learningModeKey(*account), QStringLiteral("automatic"));
            }
            Q_EMIT learningTurnedOn();
            m_defaults.setValue(QStringLiteral("VeskoMac.autoLearnCorrections"), true);
        }
        m_pending.reset();
        cancelNoticeTask();
        showNotice(overlay::LearningNoticeKind::Applied, plan);
        return;
    }
    // The dictionary no longer holds what the plan was based on, so the same corrections are
    // planned against its present content. The new plan is suggested, not applied, even in
    // automatic mode.
    if (plan.before != m_dictionary.correctionPairs()) {
        if (const auto again = m_dictionary.learningPlan(plan.corrections)) {
            m_pending = again;
            suggest(*again);
            return;
        }
    }
    m_pending.reset();
    showNotice(overlay::LearningNoticeKind::NotSaved, std::nullopt);
}

void CorrectionLearning::deferPendingNotice()
{
    if (m_pending) {
        const auto pending = *m_pending;
        defer(pending);
    }
}

// Cancels the running wait before replacing its source, so at most one deferral stays active. The
// token must be taken after emplace() to belong to the new source.
void CorrectionLearning::defer(const Plan &plan)
{
    cancelNoticeTask();
    m_noticeTask.emplace();
    const CancellationToken token = m_noticeTask->token();
    runDeferral(QPointer<CorrectionLearning>(this), plan.id, plan.ownerID, token, &m_clock);
}

// Waits in steps of 500 ms for the dictation to end, up to kDeferralChecks times. The arguments
// are values because the object may be destroyed during a wait, which is why the weak pointer is
// tested after each one; the clock must outlive the coroutine.
QCoro::Task<> CorrectionLearning::runDeferral(QPointer<CorrectionLearning> weak, QUuid planID, QString ownerID, CancellationToken token,
                                              Clock *clock)
{
    const bool slept = co_await sleepFor(*clock, 500ms, token);
    if (!slept)
        co_return;
    for (int check = 1; check <= kDeferralChecks; ++check) {
        if (!weak || !weak->m_pending || weak->m_pending->id != planID || weak->m_steps.ownerID() != ownerID)
            co_return;
        if (!weak->isBusy()) {
            // Plans again instead of using the old plan, as the dictionary may have changed
            // meanwhile. The call cancels this coroutine's own token, so nothing may wait on it
            // afterwards.
            weak->learnFromCorrections({});
            co_return;
        }
        // Gives up without clearing m_pending, so a later report or deferPendingNotice() can still
        // pick the plan up.
        if (check == kDeferralChecks)
            co_return;
        const bool waited = co_await sleepFor(*clock, 500ms, token);
        if (!waited)
            co_return;
    }
}

void CorrectionLearning::dismissSuggestion(const QUuid &planID)
{
    // A newer pending plan survives the dismissal of an older suggestion, though the notice is
    // hidden either way.
    if (m_pending && m_pending->id == planID)
        m_pending.reset();
    hideNotices();
}

void CorrectionLearning::undoPlan(const Plan &plan)
{
    if (!ownerMatches(plan))
        return;
    if (m_dictionary.revertLearningPlan(plan)) {
        hideNotices();
        return;
    }
    // When the plan cannot be reverted, the entry of the latest correction is opened instead;
    // without corrections the word is empty.
    m_steps.openEntry(plan.corrections.empty() ? QString() : plan.corrections.back().corrected);
}

// A key missing from the earlier state leaves "previous" unset, which marks a new entry; one
// missing from the later state leaves "correct" unset, which marks a removal.
std::vector<overlay::LearningChange> CorrectionLearning::details(const Plan &plan)
{
    std::vector<overlay::LearningChange> changes;
    for (const auto &operation : plan.operations) {
        overlay::LearningChange change;
        change.wrong = operation.key;
        if (const auto it = plan.before.find(operation.key); it != plan.before.end())
            change.previous = it->second;
        if (const auto it = plan.after.find(operation.key); it != plan.after.end())
            change.correct = it->second;
        changes.push_back(change);
    }
    // Searches from the newest correction back and moves the first match to the front, keeping the
    // order of the others: with c matching, a, b, c becomes c, a, b.
    for (auto c = plan.corrections.rbegin(); c != plan.corrections.rend(); ++c) {
        const QString wrong = normalisedLearningWord(c->original);
        const auto match = std::find_if(changes.begin(), changes.end(), [&](const overlay::LearningChange &ch) { return ch.wrong == wrong && ch.correct; });
        if (match != changes.end()) {
            std::rotate(changes.begin(), match, match + 1);
            break;
        }
    }
    return changes;
}

void CorrectionLearning::showNotice(overlay::LearningNoticeKind kind, const std::optional<Plan> &plan)
{
    auto *notices = m_steps.notices();
    if (!notices)
        return;
    overlay::LearningNotice notice;
    notice.id = QUuid::createUuid();
    notice.createdAt = m_clock.wallNow();
    notice.kind = kind;
    // The notice may outlive this object, so its callbacks hold a weak pointer and their own copy
    // of the plan or its id.
    QPointer<CorrectionLearning> weak(this);
    // Suggestion and Applied dereference the plan, so callers must pass one for these kinds.
    switch (kind) {
    case overlay::LearningNoticeKind::Suggestion: {
        notice.text = plan->summary();
        notice.duration = 18.0;
        notice.title = plan->corrections.size() == 1 ? QStringLiteral("Запомнить исправление?") : QStringLiteral("Запомнить исправления?");
        notice.actionTitle = QStringLiteral("Добавить");
        const auto p = *plan;
        notice.onAction = [weak, p] {
            if (weak)
                weak->applyPlan(p, false);
        };
        notice.onDismiss = [weak, id = p.id] {
            if (weak)
                weak->dismissSuggestion(id);
        };
        notice.onEnableAutomatic = [weak, p] {
            if (weak)
                weak->applyPlan(p, true);
        };
        notice.changes = details(p);
        break;
    }
    case overlay::LearningNoticeKind::Applied: {
        notice.text = plan->summary();
        notice.duration = 10.0;
        notice.title = plan->corrections.size() == 1 ? QStringLiteral("Замена добавлена в словарь") : QStringLiteral("Замены добавлены в словарь");
        notice.actionTitle = QStringLiteral("Отменить");
        const auto p = *plan;
        notice.onAction = [weak, p] {
            if (weak)
                weak->undoPlan(p);
        };
        notice.onDismiss = [weak] {
            if (weak)
                weak->hideNotices();
        };
        notice.changes = details(p);
        QString word;
        // Skips removals, which have no correct word. After the reordering in details() the first
        // hit is normally the latest correction.
        for (const auto &change : notice.changes) {
            if (change.correct) {
                word = *change.correct;
                break;
            }
        }
        notice.onOpen = [weak, p, word] {
            // The account may change while the notice is shown, so the owner is checked at the
            // moment of the click.
            if (weak && weak->ownerMatches(p))
                weak->m_steps.openEntry(word);
        };
        break;
    }
    case overlay::LearningNoticeKind::NotSaved:
        notice.text = m_dictionary.syncError().value_or(QStringLiteral("Не удалось сохранить замену. Попробуй ещё раз."));
        notice.duration = 5.0;
        notice.title = QStringLiteral("Замена не сохранена");
        notice.actionTitle = QStringLiteral("Отменить");
        break;
    case overlay::LearningNoticeKind::NotPrepared:
        notice.text = m_dictionary.syncError().value_or(QString());
        notice.duration = 5.0;
        notice.title = QStringLiteral("Не удалось подготовить замену");
        notice.actionTitle = QStringLiteral("Отменить");
        break;
    case overlay::LearningNoticeKind::Information:
        // Not a learning notice: its callers fill and show it themselves.
        return;
    }
    notices->show(notice);
}

void CorrectionLearning::dropPendingForOwnerChange()
{
    m_pending.reset();
    cancelNoticeTask();
    // Notices that do not concern the dictionary stay visible across an account change.
    auto *notices = m_steps.notices();
    if (notices && notices->showsDictionaryNotice())
        notices->hide();
}

} // namespace vesko

#include "moc_correctionlearning.cpp"
