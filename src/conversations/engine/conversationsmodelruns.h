/*
 * Declares what a run copies out of the conversations model when it starts, and the static
 * functions that carry the run out. The coroutines hold the model through a QPointer, since it can
 * be destroyed while they are suspended. A summary run compares the owner, generation and run id
 * taken at its start with the model again after waiting, so a result that arrives after an account
 * switch is dropped. The turns, names, people and order kept in a snapshot tell whether the
 * dialogue has moved on since its text was taken.
 */
#pragma once
// @brief What the conversations model's runs (summaries, questions, processing) take at their
// start. Private to the engine's sources.

#include "conversationsmodel.h"

#include "clockfwd.h"

namespace vesko {

// Holds copies, because the record may be edited while the summarizer works, and the turn indices
// in the result refer to the turns as they were sent.
struct ConversationsModel::SummarySnapshot {
    QString owner;
    QUuid generation;
    QUuid run;
    QString id;
    // A quiet run does not ask for consent and drops its result silently when the summary has
    // changed meanwhile; otherwise that conflict is shown as an error.
    bool quietly = false;
    std::function<QCoro::Task<ConversationSummary>(QString)> summarizer;
    QString transcript;
    // Speaker number by label; it becomes the `voices` of the finished summary.
    std::map<QString, int> labels;
    // Absent when the conversation had no summary at the start. Used to detect a competing change,
    // to carry done marks over and to tell the completion hook whether a summary existed before.
    std::optional<ConversationSummary> previous;
    QList<ConversationTurn> turns;
    std::map<int, QString> speakerNames;
    std::map<int, QString> speakerPeople;
    QList<int> speakerOrder;
};

// Has no run id, and its run takes no cancellation token, unlike a summary's.
struct ConversationsModel::QuestionSnapshot {
    QString owner;
    QUuid generation;
    QString id;
    QString question;
    QString transcript;
    QList<ConversationTurn> turns;
    std::map<int, QString> speakerNames;
    std::map<int, QString> speakerPeople;
    QList<int> speakerOrder;
    std::function<QCoro::Task<vesko::ConversationAnswer>(QString, QString)> asker;
};

struct ConversationsModel::ProcessRequest {
    ConversationRecord record;
    QString folder;
    QUuid scope;
    bool discardIfSilent = false;
    std::optional<ConversationRecord> restoreOnFailure;
    std::function<ConversationFeed()> feed;
};

struct ConversationsModel::Runs {
    // The snapshot is taken by value so that the coroutine's frame owns it: the caller returns at
    // the first suspension.
    static QCoro::Task<> runSummary(QPointer<ConversationsModel> model, SummarySnapshot snapshot, CancellationToken token);
    /// The run's result merged into `current` (done marks, outdated flag, title).
    static ConversationRecord withSummary(ConversationRecord current, ConversationSummary result, const SummarySnapshot &snapshot);
    /// The label of each speaking speaker, as the transcript names them; the first keeps a
    /// label two share.
    static std::map<QString, int> speakerLabels(const ConversationRecord &record);
    static QCoro::Task<> runQuestion(QPointer<ConversationsModel> model, QuestionSnapshot snapshot);
    /// The speaker layout and names of a record differ from those the snapshot took.
    static bool dialogueChanged(const ConversationRecord &record, const QList<ConversationTurn> &turns,
                                const std::map<int, QString> &names, const std::map<int, QString> &people, const QList<int> &order);
    /// `start` names the start in the model (`m_startID`).
    static QCoro::Task<> runStart(QPointer<ConversationsModel> model, QUuid generation, QUuid start,
                                  std::function<QCoro::Task<>()> prepare, QString owner, std::optional<QString> folder,
                                  CancellationToken token);
    static QCoro::Task<> runClock(QPointer<ConversationsModel> model, QUuid generation, Duration startUptime, QString folder,
                                  CancellationToken token);
    static QCoro::Task<> process(QPointer<ConversationsModel> model, ProcessRequest request, CancellationToken token);
    static QCoro::Task<> writeRecord(QPointer<ConversationsModel> model, std::shared_ptr<ConversationLibrary> library,
                                     ConversationRecord record, std::function<void(const ConversationRecord &)> completion,
                                     std::function<void()> failed);
    static QCoro::Task<> loadLibrary(QPointer<ConversationsModel> model, std::shared_ptr<ConversationLibrary> library,
                                     QUuid generation, QString owner);
    static ConversationDirectory madeUpDirectory();
    static QCoro::Task<> runPreparation(QPointer<ConversationsModel> model, QUuid startGeneration, CancellationToken token);
    static void reportAssetProgress(QPointer<ConversationsModel> model, QUuid startGeneration, std::optional<double> fraction,
                                    QString text);
    static QCoro::Task<> runImport(QPointer<ConversationsModel> model, QUuid scope, QString owner, QString path,
                                   std::function<void()> done, CancellationToken token);
    static QCoro::Task<> runReprocess(QPointer<ConversationsModel> model, QUuid scope, ConversationRecord prepared,
                                      std::optional<ConversationRecord> restore, std::function<QCoro::Task<>()> prepare,
                                      CancellationToken token);
};

} // namespace vesko
