// The flow's shared types: the session, drafts, error kinds and their classification.
#include "flowservices.h"

#include "audiocaptureerror.h"
#include "identifiers.h"
#include "veskoapierror.h"

#include <dictation/pipeline/recognitionroute.h>
#include <speech/errors.h>
#include <recognition/localrecognitionengine.h>
#include <shared/deviceonlypolicy.h>
#include <support/shownerror.h>
#include <text/processing/cloudstylization.h>

namespace vesko::flow {

QString phaseName(std::optional<Phase> phase)
{
    if (!phase)
        return QStringLiteral("none");
    switch (*phase) {
    case Phase::starting:
        return QStringLiteral("starting");
    case Phase::recording:
        return QStringLiteral("recording");
    case Phase::processing:
        return QStringLiteral("processing");
    case Phase::delivering:
        return QStringLiteral("delivering");
    }
    return QStringLiteral("none");
}

bool isDeviceOnlyRecognitionChoice(const std::optional<QString> &engine, const std::optional<QString> &policy)
{
    if (policy && *policy == u"automatic")
        return false;
    return engine && !engine->isEmpty() && *engine != u"cloud" && *engine != u"automatic";
}

bool RetryDraft::isDeviceOnly() const
{
    return deviceOnly ? *deviceOnly : isDeviceOnlyRecognitionChoice(recognitionEngine, recognitionPolicy);
}

std::mutex &draftStoreLock()
{
    // CloudRetryStore takes its own lock inside each call; this one serialises the callers.
    static std::mutex lock;
    return lock;
}

FlowError FlowError::fileReadUnknown()
{
    return FlowError(QStringLiteral("Не удалось прочитать запись."), QStringLiteral("fileReadUnknown"));
}

FlowError FlowError::fileWriteFileExists()
{
    return FlowError(QStringLiteral("Запись с таким идентификатором уже сохранена."),
                     QStringLiteral("fileWriteFileExists"));
}

QString stableIdentifier(const QString &text)
{
    return lowerUuid(nameBasedUuidSha256(text.toUtf8()));
}

bool isUrlError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &) {
        return true;
    } catch (const VeskoAPIError &e) {
        return e.kind() == VeskoAPIError::Kind::network || e.kind() == VeskoAPIError::Kind::offline;
    } catch (const CloudResultError &e) {
        return e.errorCase() == CloudResultError::Case::unreached;
    } catch (...) {
    }
    return false;
}

bool isConnectivityError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        return e.code != TransportError::Code::other;
    } catch (const VeskoAPIError &e) {
        return e.kind() == VeskoAPIError::Kind::offline;
    } catch (...) {
    }
    return false;
}

bool isPassingLocalFailure(const std::exception_ptr &error)
{
    using Code = LocalRecognitionError::Code;
    try {
        std::rethrow_exception(error);
    } catch (const LocalRecognitionError &e) {
        // Busy with a conversation or another dictation, being loaded, removed to be fetched
        // again, too hot for now: all of it ends by itself.
        return e.code() == Code::busy || e.code() == Code::notReady || e.code() == Code::notInstalled
               || e.code() == Code::deviceTooHot;
    } catch (const OfflineRecognitionError &e) {
        // The model is not there yet: its preparation brings it.
        return e.reason().code == u"offline_model_missing";
    } catch (const FlowError &e) {
        // The same causes as the pipeline adapter hands them on.
        static const QStringList passing = {QStringLiteral("busy"), QStringLiteral("notReady"), QStringLiteral("notInstalled"),
                                            QStringLiteral("deviceTooHot"), QStringLiteral("offline_model_missing")};
        return passing.contains(e.code());
    } catch (...) {
    }
    return false;
}

std::optional<MicrophoneIssuePresenter> microphoneIssue(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MicrophoneIssuePresenter &issue) {
        return issue;
    } catch (...) {
    }
    return std::nullopt;
}

QString userMessage(const std::exception_ptr &error)
{
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const FlowError &e) {
        message = e.message();
    } catch (const CloudResultError &e) {
        message = e.description();
    } catch (const MicrophoneIssuePresenter &e) {
        message = e.localizedDescription();
    } catch (const AudioCaptureError &e) {
        message = e.errorDescription();
    } catch (const TransportError &e) {
        message = mapURLError(e).message();
    } catch (const VeskoAPIError &e) {
        // The payload alone is empty for the cases without one (offline, a bad reply).
        message = e.description();
    } catch (const StylizationError &e) {
        message = e.description();
    } catch (const LocalRecognitionError &e) {
        message = e.message();
    } catch (const TranscriberError &e) {
        message = e.message();
    } catch (const OfflineRecognitionError &e) {
        message = e.errorDescription();
    } catch (const DictationPrivacyError &e) {
        message = e.description();
    } catch (const speech::EngineError &e) {
        // A model folder the engine cannot read: the same words as the download path's.
        message = unexpectedErrorText(e, QStringLiteral("Dictation"),
                                      LocalRecognitionError::message(LocalRecognitionError::Code::damagedModel));
    } catch (const std::exception &e) {
        message = unexpectedErrorText(e, QStringLiteral("Dictation"));
    } catch (...) {
        message = unknownErrorSentence();
    }
    // Texts written for the phone name the phone; here they name this computer.
    return message.replace(QStringLiteral("iPhone"), QStringLiteral("компьютер"));
}

} // namespace vesko::flow
