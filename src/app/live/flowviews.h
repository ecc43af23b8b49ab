/*
 * Adapts the application's services to the interfaces that the dictation flow and the pipeline
 * call. Services kept by reference have to outlive their view, while shared ones are kept alive by
 * it. The model, the moment and the companions' flow sit in guarded pointers filled in after
 * construction, and calls that need them give a default or do nothing while they are null. Account
 * questions go through AccountView, which LivePipelineHost reuses, so the flow and the pipeline
 * judge the owner and the revision by one rule.
 */
#pragma once
// @brief The live dictation's views of the model: what the flow and the pipeline ask of the
// account, the engines, the attempts, the conversations and the rest, answered by the model's
// services (livedictation.cpp builds them).

#include "appmodel.h"
#include "momenthost.h"
#include <service/servicecontext.h>
#include "voiceeditinghost.h"

#include <dictation/flow/dictationflow.h>
#include <dictation/flow/flowadapters.h>
#include <dictation/pipeline/attemptoutbox.h>
#include <dictation/pipeline/pipelineadapters.h>
#include <dictation/pipeline/recordingpipeline.h>
#include <dictionary/dictionarymanager.h>
#include <recognition/localrecognitionservice.h>
#include <shared/deviceonlypolicy.h>
#include <text/insertion/textinserter.h>
#include <text/insertion/x11desktop.h>
#include <text/processing/cloudstylization.h>
#include <text/processing/correctiontracker.h>
#include <text/processing/translationrecords.h>

#include <support/typedsettings.h>

#include <QPointer>

#include <memory>

namespace vesko::app::live {

/// A line of the live dictation in the diagnostic log ("LiveDictation").
void logLine(const QString &line);

/// The model's choices as the flow reads them: sign-in, onboarding, network, language,
/// recognition and output; the defaults until the model is attached.
class ModelInputs final : public flow::FlowInputs {
public:
    flow::DictationInputs current() const override
    {
        // Built anew on each call, so a caller holds a snapshot that later changes of the model do
        // not touch. The guarded pointer also turns null when the model is destroyed, and the
        // defaults come back then.
        flow::DictationInputs in;
        if (!model)
            return in;
        in.isAuthenticated = model->isAuthenticated();
        in.hasCompletedOnboarding = model->hasCompletedOnboarding();
        in.hasInternet = model->hasInternet();
        in.dictationLanguage = model->dictationLanguage();
        const FeatureState &features = model->features();
        in.recognition = rawValue(features.recognition());
        in.outputLanguage = features.outputLanguage();
        in.outputStyle = features.outputStyle();
        in.contextAwareness = features.contextAwareness();
        return in;
    }
    QPointer<AppModel> model;
};

/// The signed-in account: the history's revision counts only while it serves that account
/// and the session holds a token.
class AccountView final : public flow::FlowAccount {
public:
    AccountView(AuthManagerInterface &auth, DictationHistoryService &transcripts) : m_auth(auth), m_transcripts(transcripts) {}
    std::optional<QString> currentUserID() const override
    {
        const auto user = m_auth.currentUser();
        // A user with an empty ID counts as signed out. The ID is returned in lower case, so AB1
        // and ab1 name the same account for whoever compares it.
        if (!user || user->id.isEmpty())
            return std::nullopt;
        return user->id.toLower();
    }
    std::optional<QUuid> currentAccountRevision() const override
    {
        const auto user = currentUserID();
        const auto token = m_auth.memoryToken();
        const auto active = m_transcripts.activeAccountID();
        // The user's ID is already in lower case, so only the history's ID is lowered here: user
        // ab1 matches active account AB1. While the history still serves a previous account the
        // answer is empty, which keeps one account's revision from being taken for another's.
        if (!user || !token || token->isEmpty() || !active || active->toLower() != *user)
            return std::nullopt;
        return m_transcripts.accountRevision();
    }
    std::optional<QString> memoryToken() const override { return m_auth.memoryToken(); }

private:
    AuthManagerInterface &m_auth;
    DictationHistoryService &m_transcripts;
};

// Turns the flow's raw engine names into the service's engines. A name that cannot be turned
// counts as not installed, and retaining or preparing it ends at once without reaching the
// service.
class EnginesView final : public flow::LocalEngines {
public:
    explicit EnginesView(::vesko::LocalRecognitionService &service) : m_service(service) {}
    static std::optional<::vesko::LocalRecognitionEngine> engine(const QString &raw) { return localengine::fromRawValue(raw); }
    bool isInstalled(const QString &raw) const override
    {
        const auto e = engine(raw);
        return e && m_service.isInstalled(*e);
    }
    // The texts are taken by value because a coroutine keeps its own copies of such parameters. A
    // reference could dangle if the caller's text went away while the service is awaited.
    QCoro::Task<> retainSession(QString sessionID, QString raw) override
    {
        const auto e = engine(raw);
        if (!e)
            co_return;
        co_await m_service.retainSession(sessionID, *e);
    }
    // Needs no engine lookup, so the ID is passed on even when retainSession() stopped at an
    // unknown engine name.
    void releaseSession(const QString &sessionID) override { m_service.releaseSession(sessionID); }
    QCoro::Task<> prepare(QString raw) override
    {
        const auto e = engine(raw);
        if (!e)
            co_return;
        co_await m_service.prepare(*e);
    }
    std::optional<QString> loadedEngine() const override
    {
        // Turned back into the raw name, so the flow can compare it with the names it passes in.
        // With nothing loaded the answer is empty, not an empty text.
        const auto loaded = m_service.loadedEngine();
        return loaded ? std::optional<QString>(localengine::rawValue(*loaded)) : std::nullopt;
    }
    bool busy() const override { return m_service.isBusy(); }

private:
    ::vesko::LocalRecognitionService &m_service;
};

// Turns the flow's textual attempt events into the outbox's enums by their position in two lists,
// and keeps a failed record from disturbing the dictation.
class AttemptsView final : public flow::AttemptRecorder {
public:
    explicit AttemptsView(DictationAttemptAnalytics &outbox) : m_outbox(outbox) {}
    void record(const flow::AttemptEvent &e) override
    {
        using A = DictationAttemptAnalytics;
        // The position is cast straight to A::Phase, so the order here has to follow the enum:
        // failed is at index 2 and becomes A::Phase(2). A new phase needs the same place in both.
        static const QStringList phases{QStringLiteral("started"), QStringLiteral("succeeded"), QStringLiteral("failed"),
                                        QStringLiteral("cancelled")};
        // The same rule holds for A::Code: no_signal is at index 2 and storage at index 7.
        // Inserting a text in the middle would shift the meaning of those after it.
        static const QStringList codes{QStringLiteral("unknown"), QStringLiteral("network"), QStringLiteral("no_signal"),
                                       QStringLiteral("no_frames"), QStringLiteral("no_speech"),
                                       QStringLiteral("input_unavailable"), QStringLiteral("local_model"),
                                       QStringLiteral("storage")};
        const auto phase = phases.indexOf(e.phase);
        // indexOf() gives -1 for a phase that is not listed. Such an event, or one without an
        // owner, is dropped silently.
        if (phase < 0 || e.ownerID.isEmpty())
            return;
        std::optional<A::Code> code;
        if (e.code) {
            const auto index = codes.indexOf(*e.code);
            // A code that is present but not listed becomes unknown, while an event without a code
            // keeps the optional empty. The outbox can thus tell an unclassified failure from no
            // failure code at all.
            code = index < 0 ? A::Code::unknown : A::Code(index);
        }
        // An exception from the outbox is logged and stops here, so the flow carries on as if the
        // attempt had been recorded.
        try {
            m_outbox.record(e.ownerID, e.clientID, e.attemptID, A::Phase(phase), e.at, A::Source::macos, code);
        } catch (const std::exception &error) {
            logLine(QStringLiteral("attempt not recorded: %1").arg(QString::fromUtf8(error.what())));
        }
    }

private:
    DictationAttemptAnalytics &m_outbox;
};

class AnalyticsView final : public flow::FlowAnalytics {
public:
    explicit AnalyticsView(std::shared_ptr<AnalyticsService> client) : m_client(std::move(client)) {}
    void track(const QString &event, const QVariantMap &properties) override
    {
        // The client may be null, in which case events are dropped.
        if (m_client)
            m_client->track(event, properties);
    }

private:
    std::shared_ptr<AnalyticsService> m_client;
};

class RegistrarView final : public flow::DeviceRegistrar {
public:
    RegistrarView(std::shared_ptr<ServiceContext> context, QString baseURL)
        : m_context(std::move(context))
        , m_baseURL(std::move(baseURL))
    {
    }
    QString baseURL() const override { return m_baseURL; }
    // The ID is resolved for the account on each call and not kept here, so a change of account is
    // followed without any reset.
    QUuid deviceID(const std::optional<QString> &accountID) override { return m_context->identity().resolve(accountID).id; }
    QCoro::Task<> registerDevice(QString baseURL, QString token, QUuid deviceID, std::optional<QString> pushToken) override
    {
        // The client is a local of the coroutine and so lives in its frame until the awaited
        // registration has ended.
        const ::vesko::VeskoAPIClient client = m_context->client(10, 15);
        co_await client.registerDevice(baseURL, token, deviceID, pushToken);
    }

private:
    std::shared_ptr<ServiceContext> m_context;
    QString m_baseURL;
};

// Answers from the conversations service at the moment of the call and caches nothing, so the flow
// sees a conversation begin or end without a signal.
class ConversationsView final : public flow::ConversationState {
public:
    explicit ConversationsView(ConversationsService &model) : m_model(model) {}
    bool isRecording() const override { return m_model.isRecording(); }
    bool isPreparing() const override { return m_model.isPreparingAssets(); }
    bool ownsAudio() const override { return m_model.ownsAudio(); }

private:
    ConversationsService &m_model;
};

/// Where a finished dictation goes besides the field; follows the model once attached.
class CompanionsView final : public flow::DeliveryCompanions {
public:
    explicit CompanionsView(DictionaryManager &dictionary) : m_dictionary(dictionary) {}
    QStringList customWords() const override
    {
        QStringList words;
        for (const QString &word : m_dictionary.customWords())
            words.append(word);
        return words;
    }
    QStringList correctionReplacements() const override
    {
        // Only the right-hand side of each pair is taken: teh corrected to the gives the. Two
        // wrong forms with the same correction put that word in the list twice.
        QStringList words;
        for (const auto &[wrong, right] : m_dictionary.correctionPairs())
            words.append(right);
        return words;
    }
    void requestOpenMain() override
    {
        if (model)
            model->setTrayAction(AppModel::TrayAction::OpenMain);
    }
    bool openVoiceEdit(const std::shared_ptr<TextDeliveryTarget> &target) override
    {
        // The checks run from left to right, so the model is not touched when it is null, and a
        // missing host or inserter gives false. The live:: prefix is needed because this method's
        // own name hides the free function.
        return model && voiceEditingHost && inserter
               && live::openVoiceEdit(model->features().voiceEditing, target, inserter, voiceEditingHost);
    }
    bool receiveVoiceInstruction(const QString &text) override
    {
        // False means the text was not taken as an instruction, either because no voice edit is
        // current or because the model is gone. apply() is reached only for a current edit.
        if (!model || !model->features().voiceEditing.isCurrent())
            return false;
        model->features().voiceEditing.apply(text);
        return true;
    }
    void dismissVoiceEditing() override
    {
        if (model)
            model->features().voiceEditing.dismiss();
    }
    QCoro::Task<> forgetInstruction(QString noteID) override
    {
        // The model is picked once at the start, so setting the member to another model during the
        // wait does not redirect this removal. An empty note ID means there is nothing to remove.
        const QPointer<AppModel> target = model;
        if (!target || noteID.isEmpty())
            co_return;
        try {
            // Whatever this throws is caught below, so to the awaiting caller a failed removal
            // looks the same as a finished one.
            co_await target->transcripts().deleteForGood(noteID);
        } catch (...) {
            // After an account change the note is no longer this account's to remove.
        }
    }
    QCoro::Task<> refreshHistoryAfterDictation() override
    {
        const QPointer<AppModel> target = model;
        if (target)
            co_await target->historyRefresh().refreshHistoryAfterDictation();
    }
    void dismissMoment() override
    {
        if (moment)
            moment->dismiss();
    }
    void deferLearningNotice() override
    {
        if (model)
            model->learning().deferPendingNotice();
    }
    QCoro::Task<> interruptModelTransfer() override
    {
        const QPointer<AppModel> target = model;
        if (target)
            co_await target->features().assets.interruptTransfer();
    }
    /// The post-dictation panel over the delivered note; a paste no field confirmed is
    /// uncertain, never inserted.
    void presentMoment(const flow::ProcessedDictation &result, const QString &unfitted,
                       const std::shared_ptr<TextDeliveryTarget> &target, bool confirmed, bool offered,
                       std::optional<QString> failureReason) override
    {
        // The panel needs all four, and without any one of them the call shows nothing. Further
        // down, an offer is passed on only for an unconfirmed paste: offered with confirmed gives
        // false, offered without confirmed gives true.
        if (!moment || !momentHost || !model || !flow)
            return;
        // The note as the dictation saved it: its language and privacy are the flow's record.
        const flow::DictationFlow::Recording &dictation = flow->deliveredRecording();
        overlay::MomentNote note;
        note.id = result.noteID;
        note.language = dictation.language;
        // Both forms of the note take the delivered text, so the panel starts with no difference
        // between raw and clean.
        note.rawText = note.cleanText = result.text;
        note.deviceOnly = dictation.attemptDeviceOnly;
        std::shared_ptr<overlay::MomentTarget> field;
        // Without a target or an inserter the field stays null, and the panel is still presented,
        // just with no field to act on.
        if (target && inserter)
            field = std::make_shared<DeliveredField>(target, *inserter);
        // Both shortcut settings are read anew and handed over before present(), so they are in
        // place when the panel appears.
        moment->setPasteShortcutEnabled(model->pasteLastDictationShortcut());
        // Under Wayland the moment is told that the paste shortcut is limited to X windows.
        moment->setPasteShortcutXWindowsOnly(isWaylandSession());
        // Only a field that showed the text counts as inserted.
        moment->present(momentHost, note, unfitted, std::move(field), confirmed, true, std::nullopt,
                        offered && !confirmed, std::move(failureReason));
    }
    QPointer<AppModel> model;
    // Has to be the flow that made the delivery, since presentMoment() takes the note's language
    // and privacy from its delivered recording.
    QPointer<flow::DictationFlow> flow;
    QPointer<overlay::DictationMoment> moment;
    std::shared_ptr<overlay::MomentHost> momentHost;
    // Neither owned nor guarded, unlike the pointers above: it does not turn null by itself, so
    // whoever sets it has to keep the inserter alive while this view is in use.
    TextInserter *inserter = nullptr;
    std::shared_ptr<VoiceEditingHost> voiceEditingHost;

private:
    DictionaryManager &m_dictionary;
};

/// The correction tracker of the dictionary learning: it watches the field after a paste and
/// hands the words the user replaced to the model (see attach()).
class CorrectionsView final : public flow::CorrectionHandoff {
public:
    CorrectionsView(TypedSettings &defaults, Clock &clock, WindowSystem &windows)
        : m_reader(windows)
        , m_tracker(CorrectionTracker::defaultSession(defaults), clock, m_reader)
    {
    }
    void track(std::shared_ptr<TextDeliveryTarget> target, const QString &ownerID, bool deviceOnly) override
    {
        m_tracker.track(std::move(target), ownerID, deviceOnly);
    }
    void reset() override { m_tracker.reset(); }
    // The step runs on its own; the tracker lives as long as the dictation.
    void checkNow() override { m_tracker.check(); }
    CorrectionTracker &tracker() { return m_tracker; }

private:
    // Declared before the tracker because members are built in this order and the tracker's
    // constructor receives the reader. Swapping the two would hand it an object not yet built.
    // Destruction runs the other way, so the reader also outlives the tracker.
    AccessibilityFieldReader m_reader;
    CorrectionTracker m_tracker;
};

class StylizerView final : public PipelineStylizer {
public:
    explicit StylizerView(::vesko::VeskoAPIClient client) : m_stylization(std::move(client)) {}
    QCoro::Task<QString> stylize(QString text, SharedTextStyle style, std::optional<QString> customPrompt,
                                 std::optional<QString> provider, QString baseURL, QString accessToken, QString requestID,
                                 CancellationToken token) override
    {
        // Stays empty when no provider is named, and is then passed on empty, leaving the choice
        // to the stylization.
        std::optional<StylizationProvider> chosen;
        if (provider)
            chosen = coding::enumFromRaw<StylizationProvider>(*provider);
        // Awaited here instead of returning the inner task, so the parameters stay alive in this
        // frame until the stylization has finished.
        co_return co_await m_stylization.stylize(text, style, customPrompt, baseURL, accessToken, requestID, chosen, token);
    }

private:
    CloudStylization m_stylization;
};

/// The model as the pipeline sees it; the session is the flow's own.
class LivePipelineHost final : public PipelineHost {
public:
    LivePipelineHost(AuthManagerInterface &auth, AccountView &account, TypedSettings &defaults, QString baseURL)
        : m_auth(auth)
        , m_account(account)
        , m_defaults(defaults)
        , m_baseURL(std::move(baseURL))
    {
    }
    // Goes through the account view and not straight to the history, so the pipeline gets a
    // revision only when the user, the token and the served account agree.
    std::optional<QUuid> currentAccountRevision() const override { return m_account.currentAccountRevision(); }
    // Comes straight from the sign-in, so a token can be present while currentAccountRevision() is
    // empty, for instance when the history still serves another account.
    std::optional<QString> accessToken() const override { return m_auth.memoryToken(); }
    std::optional<QString> signedInUserID() const override { return m_account.currentUserID(); }
    QString serviceBaseURL() const override { return m_baseURL; }
    ::vesko::PipelineDictationSession &dictationSession() override { return flow->pipelineSession(); }
    // A missing model counts as online, so the pipeline is not held back as offline before the
    // model is attached.
    bool hasInternet() const override { return !model || model->hasInternet(); }
    bool isDeviceOnlyPolicyEnabled() const override
    {
        // Asked anew for whoever is signed in now, so the answer can change with the account while
        // this host stays the same.
        return isDeviceOnlyRecognitionEnabled(m_account.currentUserID(), m_defaults);
    }
    bool saveAudioLocally() const override { return m_defaults.boolValue(QStringLiteral("VeskoMac.saveAudioLocally"), true); }
    void requestAssetPreparation() override
    {
        // A download under way brings the missing model: asked again (each retry of a waiting
        // dictation asks), the shown window would start it over and it would never end.
        if (model && !model->features().assets.hasTransfer())
            model->features().requestAssetPreparation();
    }
    void publishResult(const std::optional<QString> &provider, const QString &noteID,
                       const std::optional<QString> &versionID) override
    {
        // Logged before the check of the model, so a result leaves a trace even when no model can
        // show it. A missing provider is written as a dash.
        logLine(QStringLiteral("result published: note %1 by %2").arg(noteID, provider.value_or(QStringLiteral("-"))));
        if (!model)
            return;
        model->showNote(noteID, versionID);
    }

    // Not owned, and has to point at a living flow before dictationSession() is called, which
    // dereferences it directly.
    flow::DictationFlow *flow = nullptr;
    QPointer<AppModel> model;

private:
    AuthManagerInterface &m_auth;
    AccountView &m_account;
    TypedSettings &m_defaults;
    QString m_baseURL;
};

/// The flow's sounds, on the application's player. Linux has no haptic feedback.
class SoundFeedback final : public flow::FlowFeedback {
public:
    explicit SoundFeedback(std::shared_ptr<SoundEffectPlayer> sounds) : m_sounds(std::move(sounds)) {}
    void play(flow::SoundEffect effect, float volume) override
    {
        // Without a player the flow runs silently.
        if (m_sounds)
            m_sounds->play(kitEffect(effect), volume);
    }
    static InterfaceSound kitEffect(flow::SoundEffect effect)
    {
        // There is no default branch, so a compiler that checks enum switches can report an effect
        // added later. The return after the switch covers a value outside the listed ones.
        switch (effect) {
        case flow::SoundEffect::recordingStart:
            return InterfaceSound::recordingStart;
        case flow::SoundEffect::recordingEnd:
            return InterfaceSound::recordingEnd;
        case flow::SoundEffect::transcriptInsert:
            return InterfaceSound::transcriptInsert;
        case flow::SoundEffect::undo:
            return InterfaceSound::undo;
        case flow::SoundEffect::error:
            return InterfaceSound::error;
        }
        return InterfaceSound::error;
    }

private:
    std::shared_ptr<SoundEffectPlayer> m_sounds;
};

} // namespace vesko::app::live
