// Restyling and translating a saved dictation: an idempotent text job per note, kind and
// source text, stored as a version of the note.
#include "appmodel.h"

#include "async.h"
#include "cancellation.h"
#include "sha256.h"
#include "typedsettings.h"

#include <support/filestoreerror.h>
#include <shared/deviceonlypolicy.h>
#include <shared/outputlanguage.h>
#include <shared/recordcoding.h>
#include <text/processing/cloudstylization.h>
#include <text/processing/translationdiagnostics.h>
#include <text/processing/translationrouting.h>


namespace vesko::app {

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

QString AppModel::textJobRequestID(const QString &noteID, const QString &jobKey, const QString &sourceText)
{
    const QString digest = sha256Hex((jobKey + QLatin1Char('\n') + sourceText).toUtf8());
    const QString key = m_features->preferenceKey(QStringLiteral("textJob.") + noteID + QLatin1Char('.') + digest);
    if (const auto stored = m_defaults.optionalString(key))
        return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    m_defaults.setValue(key, id);
    return id;
}

QCoro::Task<QString> AppModel::runTextJob(TextJobRequest request)
{
    QPointer<AppModel> weak(this);
    const auto revision = m_services.transcripts->accountRevision();
    const auto token = m_services.auth->memoryToken();
    if (!revision || !m_services.textJobs || !m_services.textJobs->hasDatabase() || !token || token->isEmpty() || m_features->processingNoteID)
        throw CancelledError();
    const bool translation = request.targetLanguage.has_value();
    const QString kind = translation ? QStringLiteral("translation:") + *request.targetLanguage : request.style.value_or(QStringLiteral("raw"));
    const QString source = request.sourceText ? *request.sourceText
                                              : (request.note.cleanText.isEmpty() ? request.note.rawText : request.note.cleanText);
    QString jobKey = kind + request.customPrompt.value_or(QString());
    if (request.sourceLanguage)
        jobKey += QStringLiteral("|source:") + *request.sourceLanguage;
    const QString requestID = textJobRequestID(request.note.id, jobKey, source);
    const QString noteID = request.note.id;

    TextJobStore *store = m_services.textJobs.get();
    const std::optional<StoredNote> stored = co_await store->transcript(noteID);
    const auto stillCurrent = [weak, revision] { return weak && weak->m_services.transcripts->accountRevision() == revision; };
    if (!stored || stored->status == QLatin1String("deleted") || !stillCurrent() || m_features->processingNoteID)
        throw CancelledError();
    if (stored->versionIDs.contains(requestID)) {
        m_features->selectedVersionID = requestID;
        co_return requestID;
    }
    m_features->processingNoteID = noteID;
    m_features->setErrorText(std::nullopt);
    Q_EMIT changed();

    std::exception_ptr failure;
    QString result;
    try {
        const bool deviceOnly = stored->deviceOnly || isDeviceOnlyRecognitionEnabled(currentOwnerID(), m_defaults);
        const QString base = apiBaseURL();
        if (translation) {
            const QString language = request.sourceLanguage.value_or(request.note.language);
            const QString text = co_await translateForTextJob(requestID, source, language, *request.targetLanguage, deviceOnly, base, *token);
            result = text;
        } else {
            if (deviceOnly)
                throw DictationPrivacyError::cloudActionUnavailable();
            const QString style = request.style.value_or(QStringLiteral("clean"));
            const QString provider = coding::enumRaw(configuredStylizationProvider(m_defaults));
            TextStylizer *stylizer = m_services.stylizer.get();
            const QString text = co_await stylizer->requestStylization(requestID, source, style, request.customPrompt, provider, base, *token);
            result = text;
        }
        if (!stillCurrent())
            throw CancelledError();
        co_await store->insertStylization(requestID, noteID, kind, result);
        if (stillCurrent()) {
            const std::optional<StoredNote> again = co_await store->transcript(noteID);
            if (!again || !again->versionIDs.contains(requestID))
                throw CancelledError();
        }
        if (!stillCurrent())
            throw CancelledError();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (stillCurrent()) {
            m_features->setErrorText(errorDescription(failure));
            m_features->processingNoteID.reset();
            Q_EMIT changed();
        }
        std::rethrow_exception(failure);
    }
    m_features->selectedVersionID = requestID;
    m_features->processingNoteID.reset();
    Q_EMIT changed();
    co_return requestID;
}

QCoro::Task<QString> AppModel::translateForTextJob(QString requestID, QString text, QString source, QString target, bool deviceOnly,
                                                      QString baseURL, QString token)
{
    TextStylizer *stylizer = m_services.stylizer.get();
    TranslationRouting::Dependencies routing;
    routing.local = m_services.onDeviceTranslation;
    routing.clock = m_services.clock;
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
    const QString owner = currentOwnerID().value_or(QString());
    std::exception_ptr underlying;
    try {
        const RoutedTranslation routed = co_await TranslationRouting::route(std::move(routing), text, source, target, deviceOnly,
                                                                            requestID, owner);
        co_return routed.text;
    } catch (const TranslationRouting::Failure &failure) {
        underlying = failure.underlying();
    }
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

QString AppModel::errorDescription(std::exception_ptr error)
{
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
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Не удалось обработать текст.");
}

} // namespace vesko::app
