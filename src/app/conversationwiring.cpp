/*
 * Connects the conversations model, its panel and its sync connection to the application by giving
 * each a set of closures. Those that need the AppModel hold it through a QPointer, so a call after
 * the model is gone does nothing or returns a default. Summary and question requests share one
 * object that is given the sign-in gate, while the ratings go straight to analytics. A start from
 * the panel first reports a refusal, if there is one, and then asks for the recording, handing
 * over a check that dictation is idle.
 */
#include "conversationwiring.h"

#include "appmodel.h"

#include <conversations/engine/recordinglimitnotice.h>
#include <conversations/engine/summarynotices.h>
#include <service/servicecontext.h>

#include <conversations/engine/summaryrequests.h>
#include <account/localpurge.h>
#include <support/diagnosticlogger.h>
#include <support/typedsettings.h>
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
    // Each test ends in nullopt, so a pass exists only when the model, the owner, a matching user
    // and a non-empty token are all there at the moment of the call.
    if (!model)
        return std::nullopt;
    const auto owner = model->conversations().ownerID();
    if (!owner)
        return std::nullopt;
    const auto user = model->auth().currentUser();
    if (!user || user->id.toLower() != *owner)
        return std::nullopt;
    const auto token = model->auth().memoryToken();
    if (!token || token->isEmpty())
        return std::nullopt;
    // The shared_ptr is copied out of the services and goes into the pass beside the client made
    // from it, so neither has to be fetched from the model again.
    const std::shared_ptr<ServiceContext> context = model->services().serviceContext;
    return ConversationSummaryRequests::Pass{model->apiBaseURL(), *token, context->client(300, 330), context};
}

// A model that is gone raises no objection: the task then completes without an error.
QCoro::Task<> preflightThrough(QPointer<AppModel> model)
{
    if (model)
        co_await model->ensureDictationIdle();
}

void showRecordingLimitWarning(AppModel &model, int minutesLeft)
{
    if (model.services().notices)
        model.services().notices->show(conversations::recordingLimitNotice(minutesLeft, model.clock().wallNow()));
}

// Gives an empty identity when nobody is signed in. The id keeps the case the account has, unlike
// the comparisons in passSignInGate and handleSummaryNavigationReady, which lowercase it first.
AccountIdentity conversationAccountIdentity(AppModel &model)
{
    const auto user = model.auth().currentUser();
    if (!user)
        return {};
    QStringList parts;
    for (const QString &part : {user->firstName, user->lastName}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return {user->id, parts.join(QLatin1Char(' '))};
}

QString polishConversationText(AppModel &model, const QString &text)
{
    const auto owner = model.currentOwnerID();
    if (!owner)
        return text;
    // The snapshot is taken anew on each call, so every text is corrected with the current owner's
    // dictionary as it stands then. With no owner there is no dictionary to choose, and the text
    // is returned unchanged.
    const UserDictionary dictionary = model.dictionary().snapshot(*owner, false);
    return TextCorrections::apply(text, dictionary.correctionPairs, dictionary.customWords);
}

void openConversationInMain(AppModel &model, const QString &conversationID)
{
    model.setSelectedTab(AppModel::SidebarTab::Conversations);
    model.conversations().openConversation(conversationID);
    // The tray action is set last, when the tab and the conversation are both chosen, so whatever
    // acts on it finds them in place.
    model.setTrayAction(AppModel::TrayAction::OpenMain);
}

void handleSummaryNavigationReady(AppModel &model, const QString &ownerID)
{
    const auto user = model.auth().currentUser();
    if (!user || user->id.toLower() != ownerID)
        return;
    model.setSelectedTab(AppModel::SidebarTab::Conversations);
    model.setTrayAction(AppModel::TrayAction::OpenMain);
}

} // namespace

void installConversationHooks(AppModel &model)
{
    QPointer<AppModel> weak(&model);
    auto analytics = model.services().analytics;
    ConversationHooks &hooks = model.conversations().hooks;
    hooks.recordingLimitApproaching = [weak](int minutesLeft) {
        if (weak)
            showRecordingLimitWarning(*weak, minutesLeft);
    };
    hooks.accountIdentity = [weak] { return weak ? conversationAccountIdentity(*weak) : AccountIdentity{}; };
    // Without the model the text comes back unpolished rather than empty, so the words are not
    // lost.
    hooks.textPolisher = [weak](const QString &text) { return weak ? polishConversationText(*weak, text) : text; };
    hooks.recordingDidStop = [weak](const QString &conversationID) {
        if (weak)
            openConversationInMain(*weak, conversationID);
    };
    hooks.recordingStartFailed = [weak](const QString &title, const QString &message) {
        if (!weak)
            return;
        if (auto &flow = weak->services().flow)
            flow->presentRefusedStart(title, message);
    };
    hooks.dictionaryLearner = [weak](const QString &wrong, const QString &right) {
        if (weak)
            weak->dictionary().addCorrection(wrong, right);
    };
    // This pair goes through learning(), while dictionaryLearner above calls addCorrection on the
    // dictionary directly.
    hooks.dictionaryCorrectionSuggested = [weak](const QString &recognised, const QString &corrected) {
        if (weak)
            weak->learning().learnFromCorrections({DictionaryReplacement{recognised, corrected}});
    };
    auto requests = std::make_shared<ConversationSummaryRequests>([weak] { return passSignInGate(weak); }, model.clock());
    hooks.summarizer = [requests](QString transcript) { return requests->summarize(std::move(transcript)); };
    hooks.asker = [requests](QString question, QString transcript) { return requests->ask(std::move(question), std::move(transcript)); };
    hooks.summaryDidFinish = [weak](const SummaryCompletion &completion) {
        if (weak)
            weak->summaryNotices().finished(completion);
    };
    hooks.summaryNavigationReady = [weak](const QString &ownerID) {
        if (weak)
            handleSummaryNavigationReady(*weak, ownerID);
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

QCoro::Task<> AppModel::deleteLocalAccountData(QString accountID)
{
    // Both outlive the model: the purge runs even when the model is gone by the time the
    // library answers.
    TypedSettings &defaults = m_defaults;
    TypedSettings *caches = m_services.caches;
    const std::shared_ptr<ConversationLibrary> library = m_services.conversationLibrary;
    // Each step's failure is stored instead of leaving the coroutine at once, so a failing library
    // does not keep the purge from being attempted. The stored failures are looked at afterwards,
    // the library's before the purge's.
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
    if (libraryFailure)
        std::rethrow_exception(libraryFailure);
    if (purgeFailure)
        std::rethrow_exception(purgeFailure);
}

QCoro::Task<> AppModel::ensureDictationIdle()
{
    if (isRecording() || isTranscribing())
        throw conversationError(kFinishDictationFirst);
    // The co_return is what makes this function a coroutine; without it the throw above would
    // leave the call directly instead of being kept in the task for whoever awaits it.
    co_return;
}

namespace {

// Only reports the refusal, to the log and, when there is a flow, to the person. It returns
// nothing to its caller, so the start is still attempted and the conversations model decides for
// itself.
void tellWhyARecordingCannotStart(AppModel &model)
{
    // The pill and Ctrl+Alt+R have no page of their own to show the model's refusal on.
    const auto refusal = refusedConversationStart(model.conversations());
    if (!refusal)
        return;
    DiagnosticLogger::shared().warn(QStringLiteral("Conversations"),
                                    QStringLiteral("recording not started: ") + *refusal);
    if (auto &flow = model.services().flow)
        flow->presentRefusedStart(refusedConversationStartTitle(), *refusal);
}

} // namespace

ConversationPanelHooks conversationPanelHooks(AppModel &model)
{
    QPointer<AppModel> weak(&model);
    ConversationPanelHooks hooks;
    hooks.requestStart = [weak] {
        if (!weak)
            return;
        // This comes before startRecording so that the refusal is read from the state the model
        // was in when the person asked.
        tellWhyARecordingCannotStart(*weak);
        weak->conversations().startRecording([weak] { return preflightThrough(weak); });
    };
    hooks.openConversation = [weak](const QString &conversationID) {
        if (weak)
            openConversationInMain(*weak, conversationID);
    };
    return hooks;
}

// The closure reads the URL, token and account afresh on every call, so a later sign-in or
// sign-out shows in the next credentials without handing out a new closure.
std::function<ConversationSyncCredentials()> conversationSyncCredentials(AppModel &model)
{
    QPointer<AppModel> weak(&model);
    return [weak] {
        Q_ASSERT(!weak || weak->thread() == QThread::currentThread());
        ConversationSyncCredentials credentials;
        if (!weak)
            return credentials;
        const auto &baseURL = weak->services().configuredBaseURL;
        credentials.baseURL = baseURL ? baseURL() : QString();
        credentials.accessToken = weak->auth().memoryToken();
        if (const auto user = weak->auth().currentUser())
            credentials.accountID = user->id;
        return credentials;
    };
}

} // namespace vesko::app
