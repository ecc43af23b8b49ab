/*
 * Runs one restyle or translation of a saved note and stores the text as a version whose id is the
 * request id. run() derives that id from the note, job key and source text, and when the note
 * already holds that version it selects it without asking the service. Otherwise the text comes
 * from the stylizer or, through translate(), from the translation routing. Page and session state
 * pass through the Steps callbacks, and the account revision taken at the start is compared again
 * after the waits.
 */
#include "notetextjobs.h"

#include <shared/deviceonlypolicy.h>
#include <shared/outputlanguage.h>
#include <shared/recordcoding.h>
#include <support/cancellation.h>
#include <service/veskoapierror.h>
#include <support/filestoreerror.h>
#include <support/shownerror.h>
#include <support/sha256.h>
#include <support/typedsettings.h>
#include <text/processing/cloudstylization.h>
#include <text/processing/textstylizer.h>
#include <text/processing/translationrouting.h>

#include <QPointer>

namespace vesko::notes {

QString TextJobError::description() const
{
    switch (m_kind) {
    case Kind::unsupportedTarget:
        return QStringLiteral("Перевод на этот язык недоступен.");
    case Kind::emptyResult:
        return QStringLiteral("Сервис вернул пустой текст. Повтори попытку.");
    case Kind::translationFailed:
        return QStringLiteral("Не удалось перевести текст. Повтори попытку.");
    }
    return {};
}

} // namespace vesko::notes

namespace vesko::notes {

using notes::TextJobError;
using notes::TextJobRequest;

// Nothing passed here is owned. A running job keeps its own copies of the store and stylizer
// pointers, so both must outlive the job even when this object is destroyed first.
NoteTextJobs::NoteTextJobs(notes::TextJobStore *store, vesko::TextStylizer *stylizer, OnDeviceTranslation *onDevice, TypedSettings &defaults,
                           Clock &clock, Steps steps, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_stylizer(stylizer)
    , m_onDevice(onDevice)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_steps(std::move(steps))
{
}

QString NoteTextJobs::requestID(const QString &noteID, const QString &jobKey, const QString &sourceText)
{
    // Hashing keeps long prompts and texts out of the settings key: note n1 gives "textJob.n1."
    // and 64 hex digits.
    const QString digest = sha256Hex((jobKey + QLatin1Char('\n') + sourceText).toUtf8());
    const QString key = m_steps.preferenceKey(QStringLiteral("textJob.") + noteID + QLatin1Char('.') + digest);
    if (const auto stored = m_defaults.optionalString(key))
        return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    // Saved before a request is made, so a failed job that is tried again sends the same id.
    m_defaults.setValue(key, id);
    return id;
}

QCoro::Task<QString> NoteTextJobs::run(TextJobRequest request)
{
    // This object may be destroyed during a co_await, so weak is tested after each one before
    // m_steps is touched.
    QPointer<NoteTextJobs> weak(this);
    const auto revision = m_steps.accountRevision();
    const auto token = m_steps.memoryToken();
    if (!revision || !m_store || !m_store->hasDatabase() || !token || token->isEmpty() || m_steps.processingNoteID())
        throw CancelledError();
    const bool translation = request.targetLanguage.has_value();
    const QString kind = translation ? QStringLiteral("translation:") + *request.targetLanguage : request.style.value_or(QStringLiteral("raw"));
    const QString source = request.sourceText ? *request.sourceText
                                              : (request.note.cleanText.isEmpty() ? request.note.rawText : request.note.cleanText);
    // Russian to English without a prompt gives "translation:en|source:ru". Changing this format
    // changes the ids, so versions stored earlier would not be found again.
    QString jobKey = kind + request.customPrompt.value_or(QString());
    if (request.sourceLanguage)
        jobKey += QStringLiteral("|source:") + *request.sourceLanguage;
    const QString requestID = this->requestID(request.note.id, jobKey, source);
    const QString noteID = request.note.id;

    notes::TextJobStore *store = m_store;
    const std::optional<notes::StoredNote> stored = co_await store->transcript(noteID);
    const auto stillCurrent = [weak, revision] { return weak && weak->m_steps.accountRevision() == revision; };
    // The state may have changed during the read. stillCurrent() must stand before
    // processingNoteID(), so that || stops before m_steps is used on a destroyed object.
    if (!stored || stored->status == QLatin1String("deleted") || !stillCurrent() || m_steps.processingNoteID())
        throw CancelledError();
    if (stored->versionIDs.contains(requestID)) {
        m_steps.selectVersion(noteID, requestID);
        co_return requestID;
    }
    // No co_await lies between the check above and this mark, so of two jobs that waited on the
    // store together the second finds the mark and is cancelled.
    m_steps.setProcessingNoteID(noteID);
    m_steps.setErrorText(std::nullopt);
    Q_EMIT changed();

    std::exception_ptr failure;
    QString result;
    try {
        // Either one is enough: a note stored as device-only stays so when the setting is off.
        const bool deviceOnly = stored->deviceOnly || isDeviceOnlyRecognitionEnabled(m_steps.ownerID(), m_defaults);
        const QString base = m_steps.baseURL();
        if (translation) {
            const QString language = request.sourceLanguage.value_or(request.note.language);
            const QString text = co_await translate(requestID, source, language, *request.targetLanguage, deviceOnly, base, *token);
            result = text;
        } else {
            // Restyling has no on-device route here, so the job is refused before the text is
            // sent.
            if (deviceOnly)
                throw DictationPrivacyError::cloudActionUnavailable();
            const QString style = request.style.value_or(QStringLiteral("clean"));
            const QString provider = coding::enumRaw(configuredStylizationProvider(m_defaults));
            vesko::TextStylizer *stylizer = m_stylizer;
            const QString text = co_await stylizer->requestStylization(requestID, source, style, request.customPrompt, provider, base, *token);
            result = text;
        }
        if (!stillCurrent())
            throw CancelledError();
        co_await store->insertStylization(requestID, noteID, kind, result);
        if (stillCurrent()) {
            // Reads the note back to confirm that it holds the new version; if not, the job ends
            // as cancelled and the page shows that text.
            const std::optional<notes::StoredNote> again = co_await store->transcript(noteID);
            if (!again || !again->versionIDs.contains(requestID))
                throw CancelledError();
        }
        if (!stillCurrent())
            throw CancelledError();
    } catch (...) {
        failure = std::current_exception();
    }
    // After an account change the error goes to the caller alone, so the new account's page shows
    // nothing of the old job.
    if (failure) {
        if (stillCurrent()) {
            m_steps.setErrorText(noteErrorDescription(failure));
            m_steps.setProcessingNoteID(std::nullopt);
            Q_EMIT changed();
        }
        std::rethrow_exception(failure);
    }
    // Nothing was awaited since the last stillCurrent() check, so m_steps is still valid here.
    m_steps.selectVersion(noteID, requestID);
    m_steps.setProcessingNoteID(std::nullopt);
    Q_EMIT changed();
    co_return requestID;
}

QCoro::Task<QString> NoteTextJobs::translate(QString requestID, QString text, QString source, QString target, bool deviceOnly,
                                             QString baseURL, QString token)
{
    vesko::TextStylizer *stylizer = m_stylizer;
    TranslationRouting::Dependencies routing;
    routing.local = m_onDevice;
    routing.clock = &m_clock;
    // Captures no this, so the callback does not depend on the object's life. It is a plain
    // function, not a coroutine: an unsupported target throws at the call itself, before any task
    // exists.
    routing.cloud = [stylizer, requestID, baseURL, token, target](QString input, QString instruction,
                                                                 CancellationToken) -> QCoro::Task<QString> {
        // A target outside the table cannot be asked for: refuse instead of storing the source
        // text as its "translation".
        if (!TextOutputLanguage::find(target))
            throw TextJobError(TextJobError::Kind::unsupportedTarget);
        return stylizer->requestStylization(requestID, std::move(input), QStringLiteral("custom"), std::move(instruction),
                                            QStringLiteral("openai"), baseURL, token);
    };
    // The trace belongs to the account the job started for.
    const QString owner = m_steps.ownerID().value_or(QString());
    std::exception_ptr underlying;
    try {
        const RoutedTranslation routed = co_await TranslationRouting::route(std::move(routing), text, source, target, deviceOnly,
                                                                            requestID, owner);
        co_return routed.text;
    } catch (const TranslationRouting::Failure &failure) {
        underlying = failure.underlying();
    }
    // Sorts the cause by type: a privacy refusal and an unsupported target pass unchanged, while
    // others, such as a TransportError, leave as translationFailed.
    try {
        std::rethrow_exception(underlying);
    } catch (const DictationPrivacyError &) {
        throw;
    } catch (const TextJobError &error) {
        if (error.kind() == TextJobError::Kind::unsupportedTarget)
            throw;
    } catch (...) {
    }
    throw TextJobError(TextJobError::Kind::translationFailed);
}

QString noteErrorDescription(std::exception_ptr error)
{
    // Rethrowing picks the text by type, so error must not be null. Handlers are tried in order:
    // std::exception has to stay behind the specific types, or it would take TextJobError first.
    try {
        std::rethrow_exception(error);
    } catch (const TextJobError &e) {
        return e.description();
    } catch (const DictationPrivacyError &e) {
        return e.description();
    } catch (const CancelledError &) {
        return QStringLiteral("Операция отменена.");
    } catch (const FileStoreError &e) {
        // The store's own text names codes and paths, not something to show.
        if (e.code() == FileStoreError::fileNoSuchFile)
            return QStringLiteral("Аудиозапись этой заметки не найдена на компьютере.");
        return QStringLiteral("Не удалось прочитать аудиозапись заметки.");
    } catch (const StylizationError &e) {
        return e.description();
    } catch (const VeskoAPIError &e) {
        return e.description();
    } catch (const TransportError &e) {
        return mapURLError(e).description();
    } catch (const std::exception &e) {
        return unexpectedErrorText(e, QStringLiteral("Notes"), QStringLiteral("Не удалось обработать текст."));
    } catch (...) {
    }
    return QStringLiteral("Не удалось обработать текст.");
}

} // namespace vesko::notes

#include "moc_notetextjobs.cpp"
