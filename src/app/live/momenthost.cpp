#include "momenthost.h"

#include <text/insertion/browserlauncher.h>

#include <dictation/flow/dictationflow.h>
#include <transcripts/cache/transcriptioncache.h>
#include <transcripts/history/transcriptmanager.h>
#include <transcripts/store/transcriptdatabase.h>

#include "cancellation.h"
#include <notes/notetextjobs.h>
#include <support/shownerror.h>

#include <stdexcept>

namespace vesko::app::live {

QString AppMomentHost::sessionScope() const
{
    if (!m_model)
        return {};
    const auto user = m_model->sessionUser();
    return (user ? user->id.toLower() : QString()) + QLatin1Char(':') + m_model->sessionGeneration().value_or(QString())
           + QLatin1Char(':') + m_model->features().ownerIDText();
}

bool AppMomentHost::isRecording() const { return m_model && m_model->isRecording(); }
bool AppMomentHost::isTranscribing() const { return m_model && m_model->isTranscribing(); }
bool AppMomentHost::hasInternet() const { return m_model && m_model->hasInternet(); }

bool AppMomentHost::recognitionAllowsStyles() const
{
    if (!m_model)
        return false;
    const auto engine = m_model->features().recognition();
    return engine == RecognitionEngineChoice::Automatic || engine == RecognitionEngineChoice::Cloud;
}

bool AppMomentHost::processingNote() const { return m_model && m_model->features().processingNoteID.has_value(); }

// The dictation the panel opens after is the flow's: its record outlives the session's release.
std::optional<QString> AppMomentHost::recordingStyle() const
{
    return m_flow ? m_flow->deliveredRecording().style : std::nullopt;
}

std::optional<QString> AppMomentHost::recordingOutput() const
{
    return m_flow ? m_flow->deliveredRecording().output : std::nullopt;
}

bool AppMomentHost::recordingIsVoiceEdit() const { return m_flow && m_flow->deliveredRecording().isVoiceEdit; }
QString AppMomentHost::dictationLanguage() const { return m_model ? m_model->dictationLanguage() : QString(); }
QString AppMomentHost::outputStyle() const { return m_model ? m_model->features().outputStyle() : QString(); }
QString AppMomentHost::outputLanguage() const { return m_model ? m_model->features().outputLanguage() : QString(); }

void AppMomentHost::setOutputStyle(const QString &style)
{
    if (m_model)
        m_model->features().setOutputStyle(style);
}

void AppMomentHost::setOutputLanguage(const QString &language)
{
    if (m_model)
        m_model->features().setOutputLanguage(language);
}


QStringList AppMomentHost::historyStyles() const
{
    QStringList styles;
    if (!m_model)
        return styles;
    // The styles the owner already used on notes: the restyling tip has nothing to teach then.
    for (const auto &entry : m_model->transcripts().transcriptHistory()) {
        if (!entry.stylizations)
            continue;
        for (const auto &stylization : *entry.stylizations)
            if (!stylization.style.isEmpty() && !styles.contains(stylization.style))
                styles << stylization.style;
    }
    return styles;
}

overlay::MomentTips *AppMomentHost::tips() { return m_model ? &m_model->features().dictationTips : nullptr; }

void AppMomentHost::setSelectedVersion(const QString &noteID, const std::optional<QString> &versionID)
{
    if (m_model)
        m_model->showNote(noteID, versionID);
}

QCoro::Task<QString> AppMomentHost::transform(overlay::MomentNote note, std::optional<QString> style,
                                              std::optional<QString> language, QString text,
                                              std::optional<QString> sourceLanguage, CancellationToken cancel)
{
    if (!m_model || cancel.isCancelled())
        throw CancelledError();
    // The same idempotent text job as a restyle from the note's page: one version per note,
    // kind and source text, stored in the account's transcripts.
    notes::TextJobRequest request;
    request.note = notes::TextJobNote{note.id, note.language, note.rawText, note.cleanText};
    if (language)
        request.targetLanguage = std::move(language);
    else
        request.style = std::move(style);
    if (!text.isEmpty())
        request.sourceText = std::move(text);
    request.sourceLanguage = std::move(sourceLanguage);
    QString versionID;
    std::exception_ptr failure;
    try {
        versionID = co_await m_model->textJobs().run(std::move(request));
    } catch (const CancelledError &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The panel words a failure as the note's page does.
    if (failure)
        throw ShownError(notes::noteErrorDescription(failure));
    if (cancel.isCancelled())
        throw CancelledError();
    co_return versionID;
}

QCoro::Task<std::optional<overlay::MomentNote>> AppMomentHost::readTranscript(QString noteID)
{
    TranscriptManager *manager = m_model ? m_model->transcripts().historyManager() : nullptr;
    const std::shared_ptr<TranscriptDatabase> db = manager ? manager->sharedTranscriptDB() : nullptr;
    if (!db)
        throw flow::FlowError(QStringLiteral("Не удалось прочитать заметку."));
    const std::optional<SharedTranscriptSnapshot> stored = co_await db->transcript(std::move(noteID));
    if (!stored)
        co_return std::nullopt;
    overlay::MomentNote note;
    note.id = stored->id;
    note.language = stored->language;
    note.rawText = stored->rawText;
    note.cleanText = stored->cleanText;
    note.deviceOnly = stored->deviceOnly.value_or(false);
    if (stored->stylizations)
        for (const auto &version : *stored->stylizations)
            note.stylizations.append({version.id, version.style, version.text});
    co_return note;
}

std::optional<QString> AppMomentHost::makeBrowserLauncher(const QString &entryId)
{
    return browserlauncher::install(entryId);
}

bool AppMomentHost::writeClipboard(const QString &text, const std::optional<QByteArray> &richText)
{
    // The moment plays its own sound.
    return m_model && m_model->copyToClipboard(text, richText, false);
}

bool AppMomentHost::soundEnabled() const { return m_model && m_model->soundEnabled(); }
float AppMomentHost::soundVolume() const { return m_model ? float(m_model->soundVolume()) : 0.f; }
bool AppMomentHost::keepFinalDictationPeriod() const { return m_model && m_model->keepFinalDictationPeriod(); }

QString AppMomentHost::removingFinalPeriod(const QString &text, bool keep) const
{
    return flow::text::removingFinalPeriod(text, keep);
}

bool AppMomentHost::startsSentence(const QString &after, const QString &before) const
{
    return flow::text::startsSentence(after, before);
}

QString AppMomentHost::addingFinalPeriod(const QString &text) const { return flow::text::addingFinalPeriod(text); }

QString AppMomentHost::adjustCaseForPrecedingText(const QString &text, const QString &before,
                                                  const QStringList &keepCaseWords) const
{
    return flow::adjustCaseForPrecedingText(text, before, keepCaseWords);
}

QStringList AppMomentHost::keepCaseWords() const { return m_model ? m_model->keepCaseWords() : QStringList(); }

void AppMomentHost::replaceLastTranscript(const QString &text, const std::optional<QByteArray> &richText, bool literal)
{
    // The flow holds the last text and the paste-again cache; without one nothing was dictated.
    if (m_flow)
        m_flow->replaceLastTranscript(text, richText, literal);
}

bool AppMomentHost::autoLearnCorrections() const { return m_model && m_model->autoLearnCorrections(); }

std::optional<QString> AppMomentHost::signedInUserID() const
{
    if (!m_model || !m_model->isAuthenticated())
        return std::nullopt;
    return m_model->currentOwnerID();
}

void AppMomentHost::trackCorrections(std::shared_ptr<overlay::MomentTarget> target, const QString &, const QString &userID,
                                     bool deviceOnly)
{
    const std::shared_ptr<TextDeliveryTarget> field = target ? target->deliveryTarget() : nullptr;
    if (m_corrections && field)
        m_corrections->track(field, userID, deviceOnly);
}

std::optional<QString> AppMomentHost::errorText() const { return m_model ? m_model->lastError() : std::nullopt; }

void AppMomentHost::setErrorShownInOverlay(const QString &text)
{
    if (m_model)
        m_model->setErrorShownInOverlay(text);
}

} // namespace vesko::app::live
