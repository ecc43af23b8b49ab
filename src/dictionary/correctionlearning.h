#pragma once
// @brief Learning the user's corrections into the dictionary: the plan from a report, the
// question in the overlay or the automatic apply, its deferral while a dictation is busy, and
// undo. Reports merge into the pending plan per original word (case-insensitively, the later
// pair wins); a plan belongs to the account and device-only choice it was made under.
//
//   CorrectionLearning learning(dictionary, settings, clock, std::move(steps));
//   learning.learnFromCorrections({{u"веско"_s, u"Vesko"_s}});
//
// @note Main thread only. Every notice action holds the learning weakly.

#include "dictionarymanager.h"

#include <overlay/learningnotices.h>
#include <support/cancellation.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace vesko {

class Clock;
class TypedSettings;

class CorrectionLearning final : public QObject {
    Q_OBJECT
public:
    /// What the learning reads of the application and asks of it.
    struct Steps {
        /// The user lets corrections be learned at all.
        std::function<bool()> isEnabled;
        /// The signed-in account, lower case.
        std::function<std::optional<QString>()> ownerID;
        /// A dictation or a conversation recording is under way, or the microphone is being
        /// prepared: the question waits for it to end.
        std::function<bool()> isBusy;
        /// A dictation records or transcribes: a failure to plan stays silent meanwhile.
        std::function<bool()> isDictating;
        /// The overlay as the learning shows its notices; null when there is none.
        std::function<overlay::LearningNotices *()> notices;
        /// Opens the dictionary page at a word.
        std::function<void(const QString &)> openEntry;
    };
    using Plan = DictionaryManager::LearningPlan;

    /// Checks of the busy state, half a second apart, before a deferred question gives up.
    static constexpr int kDeferralChecks = 600;

    CorrectionLearning(DictionaryManager &dictionary, TypedSettings &defaults, Clock &clock, Steps steps, QObject *parent = nullptr);

    void learnFromCorrections(const std::vector<DictionaryReplacement> &report);
    /// Asks again once the dictation ends, for the pending plan if there is one.
    void deferPendingNotice();
    void applyPlan(const Plan &plan, bool switchToAutomatic);
    void undoPlan(const Plan &plan);
    void dismissSuggestion(const QUuid &planID);
    /// A later owner drops the pending plan and a dictionary notice on screen.
    void dropPendingForOwnerChange();
    const std::optional<Plan> &pendingPlan() const { return m_pending; }
    /// The changes a notice lists, the one the last correction made first.
    static std::vector<overlay::LearningChange> details(const Plan &plan);

Q_SIGNALS:
    /// The question's "automatic" choice turned learning on, about to be stored.
    void learningTurnedOn();

private:
    bool isBusy() const;
    bool ownerMatches(const Plan &plan) const;
    bool isDeviceOnly(const std::optional<QString> &owner) const;
    void cancelNoticeTask();
    void suggest(const Plan &plan);
    void defer(const Plan &plan);
    void showNotice(overlay::LearningNoticeKind kind, const std::optional<Plan> &plan);
    void hideNotices();
    static QCoro::Task<> runDeferral(QPointer<CorrectionLearning> weak, QUuid planID, QString ownerID, CancellationToken token,
                                     Clock *clock);

    DictionaryManager &m_dictionary;
    TypedSettings &m_defaults;
    Clock &m_clock;
    Steps m_steps;
    std::optional<Plan> m_pending;
    std::optional<CancellationSource> m_noticeTask;
};

} // namespace vesko
