// The closures the conversations model, its floating panel and its sync connection get from
// the application: the recording limit warning, the account, text polishing, navigation, the
// summary and question requests behind their sign-in gate, and the summary ratings.
#include "appmodel.h"

#include "servicecontext.h"

#include <conversations/engine/summaryrequests.h>
#include <conversations/records/conversationtexts.h>
#include <account/localpurge.h>
#include <service/servicerecords.h>
#include <text/processing/textcorrections.h>

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesko::app {

namespace {

const QString kFinishDictationFirst = QStringLiteral("Заверши диктовку перед записью разговора");

/// The conversations must belong to the signed-in account and a token must be in memory.
std::optional<ConversationSummaryRequests::Pass> passSignInGate(const QPointer<AppModel> &model)
{
    if (!model)
        return std::nullopt;
    const auto owner = model->conversations().ownerID();
    if (!owner)
        return std::nullopt;
    const auto user = model->auth().currentUser();
    // Only the account's id is lowercased here, so the owner id has to be in lower case already:
    // user "AB12" matches owner "ab12", but an owner held as "AB12" would match nobody.
    if (!user || user->id.toLower() != *owner)
        return std::nullopt;
    const auto token = model->auth().memoryToken();
    if (!token || token->isEmpty())
        return std::nullopt;
    const std::shared_ptr<ServiceContext> context = model->services().serviceContext;
    return ConversationSummaryRequests::Pass{model->apiBaseURL(), *token, context->client(300, 330), context};
}

// The pointer is taken by value because a coroutine keeps its parameters in its own frame, while a
// reference could dangle across the await. With the model gone the task finishes without an error.
QCoro::Task<> preflightThrough(QPointer<AppModel> model)
{
    if (model)
        co_await model->ensureDictationIdle();
}

} // namespace

QString AppModel::conversationDurationText(double seconds) { return conversationLimitText(seconds); }

// The closures reach the model through a QPointer, not `this`, so one called after the model is
// destroyed finds null and does nothing or returns a default. The two rating hooks need no model
// at all.
void AppModel::installConversationHooks()
{
    QPointer<AppModel> weak(this);
    auto analytics = m_services.analytics;
    // This must stay a reference: the assignments below write into the conversations model's own
    // hooks, and a copy would be lost on return.
    ConversationHooks &hooks = m_services.conversations->hooks;
    hooks.recordingLimitApproaching = [weak](int minutesLeft) {
        if (weak)
            weak->showRecordingLimitWarning(minutesLeft);
    };
    hooks.accountIdentity = [weak] { return weak ? weak->conversationAccountIdentity() : AccountIdentity{}; };
    hooks.textPolisher = [weak](const QString &text) { return weak ? weak->polishConversationText(text) : text; };
    hooks.recordingDidStop = [weak](const QString &conversationID) {
        if (weak)
            weak->openConversationInMain(conversationID);
    };
    hooks.dictionaryLearner = [weak](const QString &wrong, const QString &right) {
        if (weak)
            weak->dictionary().addCorrection(wrong, right);
    };
    hooks.dictionaryCorrectionSuggested = [weak](const QString &recognised, const QString &corrected) {
        if (weak)
            weak->learning().learnFromCorrections({DictionaryReplacement{recognised, corrected}});
    };
    // One request object is shared by the summary and question closures and lives as long as
    // either does. It gets the sign-in gate as a closure, not a finished pass, so an account that
    // signs in after this method has run can still be let through.
    auto requests = std::make_shared<ConversationSummaryRequests>([weak] { return passSignInGate(weak); }, clock());
    hooks.summarizer = [requests](QString transcript) { return requests->summarize(std::move(transcript)); };
    hooks.asker = [requests](QString question, QString transcript) { return requests->ask(std::move(question), std::move(transcript)); };
    hooks.summaryDidFinish = [weak](const SummaryCompletion &completion) {
        if (weak)
            weak->handleConversationSummaryFinished(completion);
    };
    hooks.summaryNavigationReady = [weak](const QString &ownerID) {
        if (weak)
            weak->handleSummaryNavigationReady(ownerID);
    };
    // The ratings hold only the analytics client, so they work from any context.
    hooks.summaryRated = [analytics](bool liked, int readingMinutes, int recordingMinutes) {
        if (!analytics)
            return;
        analytics->track(QStringLiteral("conversation_summary_rated"),
                         {{QStringLiteral("rating"), liked ? QStringLiteral("up") : QStringLiteral("down")},
                          {QStringLiteral("platform"), QStringLiteral("macos")},
                          {QStringLiteral("reading_minutes"), readingMinutes},
                          {QStringLiteral("recording_minutes"), recordingMinutes}});
    };
    hooks.summaryReasonRated = [analytics](const QString &reason) {
        if (!analytics)
            return;
        analytics->track(QStringLiteral("conversation_summary_feedback"),
                         {{QStringLiteral("reason"), reason}, {QStringLiteral("platform"), QStringLiteral("macos")}});
    };
}

// One minute has a wording of its own without a numeral: 1 gives "Через минуту запись разговора…",
// while 5 gives "Через 5 минут запись разговора…". The lead carries no trailing space, so the text
// joined to it starts with one.
void AppModel::showRecordingLimitWarning(int minutesLeft)
{
    const QString lead = minutesLeft == 1 ? QStringLiteral("Через минуту")
                                          : QStringLiteral("Через ") + QString::number(minutesLeft) + QStringLiteral(" минут");
    LearningNotice notice;
    notice.id = QUuid::createUuid();
    notice.kind = LearningNoticeKind::Information;
    notice.text = lead + QStringLiteral(" запись разговора остановится и сохранится. Чтобы продолжить, начни новую запись.");
    notice.title = QStringLiteral("Предел записи — ") + conversationDurationText(kConversationRecordingLimit);
    notice.actionTitle = QStringLiteral("Отменить");
    notice.duration = 10;
    notice.createdAt = m_services.clock->wallNow();
    if (m_services.notices)
        m_services.notices->show(notice);
}

AccountIdentity AppModel::conversationAccountIdentity() const
{
    const auto user = m_services.auth->currentUser();
    if (!user)
        return {};
    QStringList parts;
    // Empty names are dropped before joining, so the first name "Анна" with no last name gives
    // "Анна" without a trailing space, and two empty names give an empty string.
    for (const QString &part : {user->firstName, user->lastName}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return {user->id, parts.join(QLatin1Char(' '))};
}

QString AppModel::polishConversationText(const QString &text) const
{
    const auto owner = currentOwnerID();
    if (!owner)
        return text;
    const UserDictionary dictionary = m_services.dictionary->snapshot(*owner, false);
    return TextCorrections::apply(text, dictionary.correctionPairs, dictionary.customWords);
}

QCoro::Task<> AppModel::deleteLocalAccountData(QString accountID)
{
    // Both outlive the model: the purge runs even when the model is gone by the time the
    // library answers.
    TypedSettings &defaults = m_defaults;
    // Everything needed later is put in locals before the co_await, because `this` may be
    // destroyed while the coroutine is suspended; no member may be touched after it. The
    // shared_ptr also keeps the library alive until the removal ends.
    TypedSettings *caches = m_services.caches;
    const std::shared_ptr<ConversationLibrary> library = m_services.conversationLibrary;
    std::exception_ptr libraryFailure;
    try {
        co_await library->removeOwner(accountID);
    } catch (...) {
        libraryFailure = std::current_exception();
    }
    std::exception_ptr purgeFailure;
    try {
        account::purgeLocalAccountData(accountID, defaults, {}, nullptr, caches);
    } catch (...) {
        purgeFailure = std::current_exception();
    }
    // When both steps failed the caller gets the library's exception; the task succeeds only if
    // neither step threw.
    if (libraryFailure)
        std::rethrow_exception(libraryFailure);
    if (purgeFailure)
        std::rethrow_exception(purgeFailure);
}

// Because this is a coroutine, the call itself does not throw: the exception is kept in the task
// and comes out when preflightThrough awaits it.
QCoro::Task<> AppModel::ensureDictationIdle()
{
    if (m_isRecording || m_isTranscribing)
        throw conversationError(kFinishDictationFirst);
    co_return;
}

void AppModel::openConversationInMain(const QString &conversationID)
{
    setSelectedTab(SidebarTab::Conversations);
    m_services.conversations->openConversation(conversationID);
    setTrayAction(TrayAction::OpenMain);
}

void AppModel::handleSummaryNavigationReady(const QString &ownerID)
{
    // A signal for an account other than the signed-in one leaves the tab and the tray action as
    // they are. `ownerID` is compared as given, so it must be in lower case.
    const auto user = m_services.auth->currentUser();
    if (!user || user->id.toLower() != ownerID)
        return;
    setSelectedTab(SidebarTab::Conversations);
    setTrayAction(TrayAction::OpenMain);
}

ConversationPanelHooks AppModel::conversationPanelHooks()
{
    QPointer<AppModel> weak(this);
    ConversationPanelHooks hooks;
    hooks.requestStart = [weak] {
        if (!weak)
            return;
        // startRecording gets a function that makes the preflight task, not the task: a QCoro task
        // begins to run when created, so a ready one would test for dictation before
        // startRecording is even entered.
        weak->conversations().startRecording([weak] { return preflightThrough(weak); });
    };
    hooks.openConversation = [weak](const QString &conversationID) {
        if (weak)
            weak->openConversationInMain(conversationID);
    };
    return hooks;
}

std::function<ConversationSyncCredentials()> AppModel::conversationSyncCredentials()
{
    QPointer<AppModel> weak(this);
    return [weak] {
        // The model's state is read here without a lock, so the closure has to be called on the
        // model's own thread. The assertion checks this in debug builds only.
        Q_ASSERT(!weak || weak->thread() == QThread::currentThread());
        ConversationSyncCredentials credentials;
        if (!weak)
            return credentials;
        // Calling an empty std::function would throw, hence the test; with none set, the base URL
        // is an empty string.
        credentials.baseURL = weak->m_services.configuredBaseURL ? weak->m_services.configuredBaseURL() : QString();
        credentials.accessToken = weak->auth().memoryToken();
        if (const auto user = weak->auth().currentUser())
            credentials.accountID = user->id;
        return credentials;
    };
}

} // namespace vesko::app
