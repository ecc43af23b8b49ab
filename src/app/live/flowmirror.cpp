/*
 * Carries values both ways between the dictation flow and the model. Signals of the model run
 * syncInputs(), which fills the flow's input fields, and the flow's stateChanged runs
 * mirrorState(), which writes to the model. The issue and error last passed on are remembered, so
 * those two reach the model when the flow's own value changes and not on each signal. attach() has
 * to come before followEngineInputs(), which without a model just drops its old subscriptions.
 */
#include "flowmirror.h"

#include "flowviews.h"

#include <dictation/flow/dictationflow.h>

#include <QObject>

#include <algorithm>

namespace vesko::app::live {

namespace {

/// What decides the engine loaded ahead of a dictation, as one comparable text.
QString liveEngineInputs(AppModel &model)
{
    // The sort makes the text independent of the order in which values() lists the engines. With
    // recognition r, language ru and engines 2 and 0 the result is r|ru|0|2, so equal inputs
    // compare equal.
    const FeatureState &features = model.features();
    QList<int> installed = features.installedEngines().values();
    std::sort(installed.begin(), installed.end());
    QString inputs = rawValue(features.recognition()) + u'|' + model.dictationLanguage();
    for (const int engine : std::as_const(installed))
        inputs += u'|' + QString::number(engine);
    return inputs;
}

} // namespace

FlowMirror::FlowMirror(flow::DictationFlow &flow)
    : m_flow(flow)
{
}

FlowMirror::~FlowMirror()
{
    // The mirror is not a QObject and the connections use the flow or the model as context, so Qt
    // would not drop them with the mirror. Left in place, their lambdas would run on a dead this.
    for (const auto &c : std::as_const(m_connections))
        QObject::disconnect(c);
    for (const auto &c : std::as_const(m_engineInputSubscriptions))
        QObject::disconnect(c);
}

void FlowMirror::attach(AppModel &model)
{
    m_model = &model;
    m_connections.append(QObject::connect(&m_flow, &flow::DictationFlow::stateChanged, &model, [this] { mirrorState(); }));
    m_connections.append(QObject::connect(&model, &AppModel::changed, &m_flow, [this] { syncInputs(); }));
    m_connections.append(QObject::connect(&model, &AppModel::isAuthenticatedChanged, &m_flow, [this] { syncInputs(); }));
    syncInputs();
    mirrorState();
}

void FlowMirror::syncInputs()
{
    if (!m_model)
        return;
    AppModel &model = *m_model;
    flow::DictationFlow &f = m_flow;
    // Compared before the assignment below, so the log gets a line when the sign-in changes and
    // not on each sync.
    if (f.isAuthenticated != model.isAuthenticated())
        logLine(QStringLiteral("signed in: %1").arg(model.isAuthenticated() ? QStringLiteral("yes") : QStringLiteral("no")));
    f.isAuthenticated = model.isAuthenticated();
    f.hasCompletedOnboarding = model.hasCompletedOnboarding();
    f.hasInternet = model.hasInternet();
    f.dictationLanguage = model.dictationLanguage();
    const auto &features = model.features();
    f.recognition = rawValue(features.recognition());
    f.outputLanguage = features.outputLanguage();
    f.outputStyle = features.outputStyle();
    f.contextAwareness = features.contextAwareness();
}

void FlowMirror::mirrorState()
{
    if (!m_model)
        return;
    AppModel &model = *m_model;
    const flow::DictationFlow &f = m_flow;
    // Taken before setTranscribing(), after which the model would already agree with the flow and
    // the start of transcription could not be seen.
    const bool startedTranscribing = f.isTranscribing() && !model.isTranscribing();
    if (f.isRecording() != model.isRecording())
        logLine(f.isRecording() ? QStringLiteral("recording") : QStringLiteral("recording ended"));
    model.setPreparingMicrophone(f.isPreparingMicrophone());
    model.setRecording(f.isRecording());
    model.setTranscribing(f.isTranscribing());
    model.setDelivering(f.isDelivering());
    model.setAutomaticRetryRunning(f.automaticRetryRunning());
    model.setCaptureUsingFallback(f.captureUsingFallback());
    model.setLastTranscript(f.lastTranscript());
    model.processingHint().setStartedAt(f.transcribingStartedAt());
    model.setPendingRetries(f.pendingCloudRetryCount(), f.retryBatchInProgress());
    if (startedTranscribing) {
        logLine(QStringLiteral("transcribing"));
        // Without a current ticket the hint is not started, though the model already shows
        // transcribing.
        if (const auto ticket = f.session().current())
            model.processingHint().start(ProcessingTicket{ticket->id, ticket->accountRevision});
    } else if (!f.isTranscribing() && model.processingHint().text()) {
        model.processingHint().clear();
    }
    // Set while clearMicrophoneIssueForDeviceChoice() runs. A stateChanged sent during that call
    // still updates the flags above but leaves the model's issue and error alone.
    if (m_issueFollowsModel)
        return;
    // The issue first: presenting it sets the model's error text, which the flow's then follows.
    if (f.lastMicrophoneIssue() != m_mirroredIssue) {
        m_mirroredIssue = f.lastMicrophoneIssue();
        if (const auto &issue = f.lastMicrophoneIssue())
            model.presentMicrophoneIssue(AppModel::MicrophoneIssue{int(issue->kind()), issue->localizedDescription()});
        else
            model.presentMicrophoneIssue(std::nullopt);
    }
    // The flow's changes, clearing included, reach the model; an error the model got from
    // elsewhere stays until the flow changes its own.
    if (f.lastError() != m_mirroredError) {
        // Compared with the flow's previous error, not the model's. If the flow reported A and the
        // model then got B from elsewhere, a further signal with the flow still at A leaves B in
        // place.
        m_mirroredError = f.lastError();
        if (f.lastError())
            logLine(QStringLiteral("error: %1").arg(*f.lastError()));
        model.setLastError(f.lastError());
    }
}

void FlowMirror::clearMicrophoneIssueForDeviceChoice()
{
    m_issueFollowsModel = true;
    m_flow.clearMicrophoneIssueForDeviceChoice();
    m_issueFollowsModel = false;
    // Taking over the flow's values as already mirrored keeps the next mirrorState() from seeing a
    // difference and overwriting what the model kept.
    m_mirroredIssue = m_flow.lastMicrophoneIssue();
    m_mirroredError = m_flow.lastError();
}

void FlowMirror::followEngineInputs()
{
    for (const auto &connection : std::as_const(m_engineInputSubscriptions))
        QObject::disconnect(connection);
    m_engineInputSubscriptions.clear();
    if (!m_model)
        return;
    FeatureState &features = m_model->features();
    // The starting text is stored before subscribing, so the first signal counts as a change only
    // if an input really differs from now.
    m_engineInputs = liveEngineInputs(*m_model);
    const auto inputsChanged = [this] {
        if (!m_model)
            return;
        const QString inputs = liveEngineInputs(*m_model);
        if (inputs == m_engineInputs)
            return;
        m_engineInputs = inputs;
        // The flow's fields are filled first, so they hold the new recognition and language when
        // the flow is told of the change. The signals of the features do not run syncInputs() by
        // any other connection made here.
        syncInputs();
        m_flow.localRecognitionInputsChanged();
    };
    m_engineInputSubscriptions << QObject::connect(m_model, &AppModel::changed, &m_flow, inputsChanged)
                               << QObject::connect(&features, &FeatureState::recognitionChanged, &m_flow, inputsChanged)
                               << QObject::connect(&features, &FeatureState::changed, &m_flow, inputsChanged);
}

} // namespace vesko::app::live
