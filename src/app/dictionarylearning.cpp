// Learning the user's corrections into the dictionary: the plan from a report, the question in
// the overlay or the automatic apply, its deferral while a dictation is busy, undo and opening
// the dictionary at a word.
#include "appmodel.h"

#include "async.h"
#include "logging.h"
#include "typedsettings.h"

#include <shared/deviceonlypolicy.h>

VESKO_LOGGING_CATEGORY(lcCorrections, "Corrections")

namespace vesko::app {

namespace {

QString normalisedWord(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C).simplified().toLower();
}

} // namespace

bool AppModel::isBusyForLearning() const
{
    return m_isRecording || m_isTranscribing || m_isPreparingMicrophone || m_services.conversations->isRecording();
}

bool AppModel::learningOwnerMatches(const DictionaryManager::LearningPlan &plan) const
{
    const auto owner = currentOwnerID();
    return owner && *owner == plan.ownerID && isDeviceOnlyRecognitionEnabled(owner, m_defaults) == plan.deviceOnly;
}

void AppModel::cancelLearningNoticeTask()
{
    if (m_learningNoticeTask)
        m_learningNoticeTask->cancel();
}

void AppModel::learnFromCorrections(const std::vector<DictionaryReplacement> &report)
{
    auto &dictionary = *m_services.dictionary;
    const auto owner = currentOwnerID();
    const bool enabled = autoLearnCorrections();
    const bool ready = dictionary.activeAccountID().has_value();
    if (!enabled || !owner || !ready || *dictionary.activeAccountID() != *owner) {
        qCInfo(lcCorrections, "Dictionary learning skipped: enabled=%d account=%d dictionaryReady=%d", int(enabled), int(owner.has_value()),
               int(ready));
        return;
    }
    std::vector<DictionaryReplacement> merged;
    if (m_pendingLearning && m_pendingLearning->ownerID == *owner
        && m_pendingLearning->deviceOnly == isDeviceOnlyRecognitionEnabled(owner, m_defaults))
        merged = m_pendingLearning->corrections;
    for (const auto &pair : report) {
        std::erase_if(merged, [&](const DictionaryReplacement &r) { return r.original.compare(pair.original, Qt::CaseInsensitive) == 0; });
        merged.push_back(pair);
    }
    const auto plan = dictionary.learningPlan(merged);
    if (!plan) {
        qCInfo(lcCorrections, "Dictionary learning has no plan: pairs=%ld error=%d", long(merged.size()), int(dictionary.syncError().has_value()));
        if (dictionary.syncError() && !m_isRecording && !m_isTranscribing)
            showLearningNotice(LearningNoticeKind::NotPrepared, std::nullopt);
        return;
    }
    m_pendingLearning = plan;
    cancelLearningNoticeTask();
    if (isBusyForLearning()) {
        qCInfo(lcCorrections, "Dictionary learning waits for the dictation to finish");
        deferLearningNotice(*plan);
        return;
    }
    const bool automatic = dictionary.isAutomaticLearning();
    qCInfo(lcCorrections, "Dictionary learning plan pairs=%ld automatic=%d", long(plan->corrections.size()), int(automatic));
    if (automatic)
        applyLearningPlan(*plan, false);
    else
        suggestLearningPlan(*plan);
}

void AppModel::suggestLearningPlan(const DictionaryManager::LearningPlan &plan)
{
    if (m_services.notices)
        m_services.notices->setPositionBottom();
    showLearningNotice(LearningNoticeKind::Suggestion, plan);
}

void AppModel::applyLearningPlan(const DictionaryManager::LearningPlan &plan, bool switchToAutomatic)
{
    if (!learningOwnerMatches(plan))
        return;
    if (!m_pendingLearning || m_pendingLearning->id != plan.id) {
        if (m_pendingLearning) {
            const auto pending = *m_pendingLearning;
            suggestLearningPlan(pending);
        }
        return;
    }
    auto &dictionary = *m_services.dictionary;
    if (dictionary.apply(plan)) {
        if (switchToAutomatic) {
            if (const auto account = dictionary.activeAccountID()) {
                Q_EMIT dictionary.dictionaryChanged();
                dictionary.preferences().setValue(DictionaryManager::learningModeKey(*account), QStringLiteral("automatic"));
            }
            Q_EMIT changed();
            m_defaults.setValue(QStringLiteral("VeskoMac.autoLearnCorrections"), true);
        }
        m_pendingLearning.reset();
        cancelLearningNoticeTask();
        showLearningNotice(LearningNoticeKind::Applied, plan);
        return;
    }
    if (plan.before != dictionary.correctionPairs()) {
        if (const auto again = dictionary.learningPlan(plan.corrections)) {
            m_pendingLearning = again;
            suggestLearningPlan(*again);
            return;
        }
    }
    m_pendingLearning.reset();
    showLearningNotice(LearningNoticeKind::NotSaved, std::nullopt);
}

void AppModel::deferLearningNotice(const DictionaryManager::LearningPlan &plan)
{
    cancelLearningNoticeTask();
    m_learningNoticeTask.emplace();
    const CancellationToken token = m_learningNoticeTask->token();
    runLearningDeferral(QPointer<AppModel>(this), plan.id, plan.ownerID, token, m_services.clock);
}

QCoro::Task<> AppModel::runLearningDeferral(QPointer<AppModel> weak, QUuid planID, QString ownerID, CancellationToken token,
                                               Clock *clock)
{
    const bool slept = co_await sleepFor(*clock, 500ms, token);
    if (!slept)
        co_return;
    for (int check = 1; check <= kLearningDeferralChecks; ++check) {
        if (!weak || !weak->m_pendingLearning || weak->m_pendingLearning->id != planID || weak->currentOwnerID() != ownerID)
            co_return;
        if (!weak->isBusyForLearning()) {
            weak->learnFromCorrections({});
            co_return;
        }
        if (check == kLearningDeferralChecks)
            co_return;
        const bool waited = co_await sleepFor(*clock, 500ms, token);
        if (!waited)
            co_return;
    }
}

void AppModel::dismissLearningSuggestion(const QUuid &planID)
{
    if (m_pendingLearning && m_pendingLearning->id == planID)
        m_pendingLearning.reset();
    if (m_services.notices)
        m_services.notices->hide();
}

void AppModel::undoLearningPlan(const DictionaryManager::LearningPlan &plan)
{
    if (!learningOwnerMatches(plan))
        return;
    if (m_services.dictionary->revertLearningPlan(plan)) {
        if (m_services.notices)
            m_services.notices->hide();
        return;
    }
    openDictionaryEntry(plan.corrections.empty() ? QString() : plan.corrections.back().corrected);
}

void AppModel::openDictionaryEntry(const QString &word)
{
    if (word.isEmpty())
        return;
    m_features->setDictionaryQuery(QString());
    m_features->dictionaryPage.requestWord(word);
    setSelectedTab(SidebarTab::Dictionary);
    setTrayAction(TrayAction::OpenMain);
    if (m_services.notices)
        m_services.notices->hide();
}

std::vector<LearningChange> AppModel::learningDetails(const DictionaryManager::LearningPlan &plan)
{
    std::vector<LearningChange> changes;
    for (const auto &operation : plan.operations) {
        LearningChange change;
        change.wrong = operation.key;
        if (const auto it = plan.before.find(operation.key); it != plan.before.end())
            change.previous = it->second;
        if (const auto it = plan.after.find(operation.key); it != plan.after.end())
            change.correct = it->second;
        changes.push_back(change);
    }
    for (auto c = plan.corrections.rbegin(); c != plan.corrections.rend(); ++c) {
        const QString wrong = normalisedWord(c->original);
        const auto match = std::find_if(changes.begin(), changes.end(), [&](const LearningChange &ch) { return ch.wrong == wrong && ch.correct; });
        if (match != changes.end()) {
            std::rotate(changes.begin(), match, match + 1);
            break;
        }
    }
    return changes;
}

void AppModel::showLearningNotice(LearningNoticeKind kind, const std::optional<DictionaryManager::LearningPlan> &plan)
{
    if (!m_services.notices)
        return;
    auto &dictionary = *m_services.dictionary;
    LearningNotice notice;
    notice.id = QUuid::createUuid();
    notice.createdAt = m_services.clock->wallNow();
    notice.kind = kind;
    QPointer<AppModel> weak(this);
    switch (kind) {
    case LearningNoticeKind::Suggestion: {
        notice.text = plan->summary();
        notice.duration = 18.0;
        notice.title = plan->corrections.size() == 1 ? QStringLiteral("Запомнить исправление?") : QStringLiteral("Запомнить исправления?");
        notice.actionTitle = QStringLiteral("Добавить");
        const auto p = *plan;
        notice.onAction = [weak, p] {
            if (weak)
                weak->applyLearningPlan(p, false);
        };
        notice.onDismiss = [weak, id = p.id] {
            if (weak)
                weak->dismissLearningSuggestion(id);
        };
        notice.onEnableAutomatic = [weak, p] {
            if (weak)
                weak->applyLearningPlan(p, true);
        };
        notice.changes = learningDetails(p);
        break;
    }
    case LearningNoticeKind::Applied: {
        notice.text = plan->summary();
        notice.duration = 10.0;
        notice.title = plan->corrections.size() == 1 ? QStringLiteral("Замена добавлена в словарь") : QStringLiteral("Замены добавлены в словарь");
        notice.actionTitle = QStringLiteral("Отменить");
        const auto p = *plan;
        notice.onAction = [weak, p] {
            if (weak)
                weak->undoLearningPlan(p);
        };
        notice.onDismiss = [weak] {
            if (weak && weak->m_services.notices)
                weak->m_services.notices->hide();
        };
        notice.changes = learningDetails(p);
        QString word;
        for (const auto &change : notice.changes) {
            if (change.correct) {
                word = *change.correct;
                break;
            }
        }
        notice.onOpen = [weak, p, word] {
            if (weak && weak->learningOwnerMatches(p))
                weak->openDictionaryEntry(word);
        };
        break;
    }
    case LearningNoticeKind::NotSaved:
        notice.text = dictionary.syncError().value_or(QStringLiteral("Не удалось сохранить замену. Попробуй ещё раз."));
        notice.duration = 5.0;
        notice.title = QStringLiteral("Замена не сохранена");
        notice.actionTitle = QStringLiteral("Отменить");
        break;
    case LearningNoticeKind::NotPrepared:
        notice.text = dictionary.syncError().value_or(QString());
        notice.duration = 5.0;
        notice.title = QStringLiteral("Не удалось подготовить замену");
        notice.actionTitle = QStringLiteral("Отменить");
        break;
    case LearningNoticeKind::Information:
        // Not a learning notice: its callers fill and show it themselves.
        return;
    }
    m_services.notices->show(notice);
}

void AppModel::dropPendingLearningForOwnerChange()
{
    m_pendingLearning.reset();
    cancelLearningNoticeTask();
    if (m_services.notices && m_services.notices->showsDictionaryNotice())
        m_services.notices->hide();
}

} // namespace vesko::app
