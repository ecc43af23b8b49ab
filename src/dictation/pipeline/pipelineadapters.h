#pragma once
// @brief The pipeline's neighbour interfaces over the real services of the application.
#include "pipelineservices.h"

#include <memory>

namespace vesko {

class LocalRecognitionService;
class TranscriptDatabase;

class LocalRecognitionAdapter : public PipelineLocalRecognition {
public:
    explicit LocalRecognitionAdapter(LocalRecognitionService &service) : m_service(service) {}
    bool isInstalled(LocalRecognitionEngine engine) const override;
    QCoro::Task<QString> transcribe(QString audioPath, LocalRecognitionEngine engine, QString language,
                                    std::optional<double> maximumSeconds, CancellationToken token) override;
    QCoro::Task<> removeModel(LocalRecognitionEngine engine) override;

private:
    LocalRecognitionService &m_service;
};

class TranscriptDatabaseAdapter : public PipelineTranscripts {
public:
    explicit TranscriptDatabaseAdapter(TranscriptDatabase &database) : m_db(database) {}
    /// Keeps the database open for as long as the adapter lives.
    explicit TranscriptDatabaseAdapter(std::shared_ptr<TranscriptDatabase> database) : m_owned(std::move(database)), m_db(*m_owned) {}
    QCoro::Task<> recordLocalDictation(SharedTranscriptSnapshot snapshot) override;
    QCoro::Task<std::optional<SharedTranscriptSnapshot>> transcript(QString id) override;
    QCoro::Task<bool> addStylization(QString id, QString transcriptId, QString style, QString text) override;
    QCoro::Task<> replaceRecognizedText(QString id, QString rawText, QString cleanText, QString provider, QString model) override;
    QString ownerUserID() const override;

private:
    std::shared_ptr<TranscriptDatabase> m_owned;
    TranscriptDatabase &m_db;
};

/// The corrections of text processing (exact pass, then the Russian phonetic pass).
class TextCorrectionsAdapter : public PipelineTextCorrections {
public:
    QString apply(const QString &text, const UserDictionary &rules) const override;
    QString replaceExactMatches(const QString &text, const UserDictionary &rules) const override;
};

} // namespace vesko
