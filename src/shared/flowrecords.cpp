#include "flowrecords.h"

namespace vesko {

using coding::ObjectReader;
using coding::ObjectWriter;

const SharedFlowState &SharedFlowState::idle()
{
    static const SharedFlowState state;
    return state;
}

SharedFlowState SharedFlowState::decode(const ObjectReader &in)
{
    SharedFlowState s;
    s.isActive = in.required<bool>("isActive");
    s.captureState = in.optionalOr("captureState", SharedFlowCaptureState::paused);
    s.openedFromKeyboard = in.required<bool>("openedFromKeyboard");
    s.shouldAutoResumeListening = in.required<bool>("shouldAutoResumeListening");
    s.startedAt = in.optional<QString>("startedAt");
    s.captureStartedAt = in.optional<QString>("captureStartedAt");
    s.captureOutputLanguage = in.optional<QString>("captureOutputLanguage");
    s.captureLanguage = in.optional<QString>("captureLanguage");
    s.lastHeartbeatAt = in.optional<QString>("lastHeartbeatAt");
    s.lastInteractionAt = in.optional<QString>("lastInteractionAt");
    s.inputDeviceName = in.optional<QString>("inputDeviceName");
    s.lastErrorText = in.optional<QString>("lastErrorText");
    s.recoveryRequestID = in.optional<QString>("recoveryRequestID");
    s.dictationSessionID = in.optional<QString>("dictationSessionID");
    s.dictationCaptureID = in.optional<QString>("dictationCaptureID");
    s.dictationCapturePaused = in.optionalOr("dictationCapturePaused", false);
    s.dictationDuration = in.optional<double>("dictationDuration");
    s.dictationInterrupted = in.optionalOr("dictationInterrupted", false);
    return s;
}

void SharedFlowState::encode(ObjectWriter &out) const
{
    out.put("isActive", isActive);
    out.put("captureState", captureState);
    out.put("openedFromKeyboard", openedFromKeyboard);
    out.put("shouldAutoResumeListening", shouldAutoResumeListening);
    out.putOptional("startedAt", startedAt);
    out.putOptional("captureStartedAt", captureStartedAt);
    out.putOptional("captureOutputLanguage", captureOutputLanguage);
    out.putOptional("captureLanguage", captureLanguage);
    out.putOptional("lastHeartbeatAt", lastHeartbeatAt);
    out.putOptional("lastInteractionAt", lastInteractionAt);
    out.putOptional("inputDeviceName", inputDeviceName);
    out.putOptional("lastErrorText", lastErrorText);
    out.putOptional("recoveryRequestID", recoveryRequestID);
    out.putOptional("dictationSessionID", dictationSessionID);
    out.putOptional("dictationCaptureID", dictationCaptureID);
    out.put("dictationCapturePaused", dictationCapturePaused);
    out.putOptional("dictationDuration", dictationDuration);
    out.put("dictationInterrupted", dictationInterrupted);
}

LocalModelPreparation LocalModelPreparation::decode(const ObjectReader &in)
{
    LocalModelPreparation p;
    p.engine = in.required<QString>("engine");
    p.modelID = in.required<QString>("modelID");
    p.startedAt = in.required<QDateTime>("startedAt");
    p.state = in.required<State>("state");
    p.finishedAt = in.optional<QDateTime>("finishedAt");
    p.resumeCount = in.required<qint64>("resumeCount");
    return p;
}

void LocalModelPreparation::encode(ObjectWriter &out) const
{
    out.put("engine", engine);
    out.put("modelID", modelID);
    out.put("startedAt", startedAt);
    out.put("state", state);
    out.putOptional("finishedAt", finishedAt);
    out.put("resumeCount", resumeCount);
}

SharedFlowCommand SharedFlowCommand::decode(const ObjectReader &in)
{
    SharedFlowCommand c;
    c.id = in.required<QString>("id");
    c.type = in.required<SharedFlowCommandType>("type");
    c.requestedAt = in.required<QString>("requestedAt");
    c.seconds = in.required<qint64>("seconds");
    c.durationMs = in.optional<qint64>("durationMs");
    c.language = in.optionalOr("language", QStringLiteral("ru"));
    c.status = in.required<SharedFlowCommandStatus>("status");
    c.resultText = in.optional<QString>("resultText");
    c.transcript = in.optional<SharedTranscriptSnapshot>("transcript");
    c.errorText = in.optional<QString>("errorText");
    c.sourceText = in.optional<QString>("sourceText");
    c.styleIdentifier = in.optional<QString>("styleIdentifier");
    c.stylizationAppliedAt = in.optional<QString>("stylizationAppliedAt");
    c.outputLanguage = in.optional<QString>("outputLanguage");
    c.isPreviewRetry = in.optionalOr("isPreviewRetry", false);
    c.dictationCaptureID = in.optional<QString>("dictationCaptureID");
    c.dictationGeneration = in.optional<QString>("dictationGeneration");
    c.retrySourceID = in.optional<QString>("retrySourceID");
    c.retryAppWakeRequestedAt = in.optional<QString>("retryAppWakeRequestedAt");
    c.retryAttemptStartedAt = in.optional<QString>("retryAttemptStartedAt");
    c.modelPreparation = in.optional<LocalModelPreparation>("modelPreparation");
    c.resumesModelPreparation = in.optional<bool>("resumesModelPreparation");
    return c;
}

void SharedFlowCommand::encode(ObjectWriter &out) const
{
    out.put("id", id);
    out.put("type", type);
    out.put("requestedAt", requestedAt);
    out.put("seconds", seconds);
    out.putOptional("durationMs", durationMs);
    out.put("language", language);
    out.put("status", status);
    out.putOptional("resultText", resultText);
    out.putOptional("transcript", transcript);
    out.putOptional("errorText", errorText);
    out.putOptional("sourceText", sourceText);
    out.putOptional("styleIdentifier", styleIdentifier);
    out.putOptional("stylizationAppliedAt", stylizationAppliedAt);
    out.putOptional("outputLanguage", outputLanguage);
    out.put("isPreviewRetry", isPreviewRetry);
    out.putOptional("dictationCaptureID", dictationCaptureID);
    out.putOptional("dictationGeneration", dictationGeneration);
    out.putOptional("retrySourceID", retrySourceID);
    out.putOptional("retryAppWakeRequestedAt", retryAppWakeRequestedAt);
    out.putOptional("retryAttemptStartedAt", retryAttemptStartedAt);
    out.putOptional("modelPreparation", modelPreparation);
    out.putOptional("resumesModelPreparation", resumesModelPreparation);
}

KeyboardStartAttempt KeyboardStartAttempt::decode(const ObjectReader &in)
{
    KeyboardStartAttempt a;
    a.id = in.required<QString>("id");
    a.generation = in.required<QString>("generation");
    a.requestedAt = in.required<double>("requestedAt");
    a.handedOffAt = in.optional<double>("handedOffAt");
    a.receivedAt = in.optional<double>("receivedAt");
    a.phase = in.required<Phase>("phase");
    a.failure = in.optional<Failure>("failure");
    return a;
}

void KeyboardStartAttempt::encode(ObjectWriter &out) const
{
    out.put("id", id);
    out.put("generation", generation);
    out.put("requestedAt", requestedAt);
    out.putOptional("handedOffAt", handedOffAt);
    out.putOptional("receivedAt", receivedAt);
    out.put("phase", phase);
    out.putOptional("failure", failure);
}

KeyboardInsertionReceipt KeyboardInsertionReceipt::decode(const ObjectReader &in)
{
    KeyboardInsertionReceipt r;
    r.commandID = in.required<QString>("commandID");
    r.accountGeneration = in.optional<QString>("accountGeneration");
    r.contextConfirmed = in.required<bool>("contextConfirmed");
    return r;
}

void KeyboardInsertionReceipt::encode(ObjectWriter &out) const
{
    out.put("commandID", commandID);
    out.putOptional("accountGeneration", accountGeneration);
    out.put("contextConfirmed", contextConfirmed);
}

} // namespace vesko
