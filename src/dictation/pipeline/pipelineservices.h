#pragma once
// @brief What the recording pipeline needs of its neighbours, as small interfaces.
//
// The application wires the real services in (adapters over LocalRecognitionService,
// TranscriptDatabase and DictionaryManager are in pipelineadapters.h); tests use the fakes of
// tests/dictation/pipeline. Every coroutine here is awaited on the main thread.
#include "dictationsession.h"
#include "translationtypes.h"

#include <recognition/localrecognitionengine.h>
#include <service/servicerecords.h>
#include <shared/servicereplies.h>
#include <shared/textstyle.h>
#include <shared/transcriptsnapshot.h>

#include "cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace vesko {

/// The application model as the pipeline sees it (main thread).
class PipelineHost {
public:
    virtual ~PipelineHost() = default;
    /// The transcript manager's revision while it serves the signed-in account with a token.
    virtual std::optional<QUuid> currentAccountRevision() const = 0;
    virtual std::optional<QString> accessToken() const = 0;
    /// The signed-in user's identifier.
    virtual std::optional<QString> signedInUserID() const = 0;
    /// The service base URL (may be empty).
    virtual QString serviceBaseURL() const = 0;
    virtual PipelineDictationSession &dictationSession() = 0;
    virtual bool hasInternet() const = 0;
    /// Whether the signed-in account has chosen device-only recognition.
    virtual bool isDeviceOnlyPolicyEnabled() const = 0;
    /// "VeskoMac.saveAudioLocally" (true when absent).
    virtual bool saveAudioLocally() const = 0;
    /// A new asset preparation revision: prepare the local model assets again.
    virtual void requestAssetPreparation() = 0;
    /// The provider that recognised it, then the note and its version become the ones the notes
    /// page shows.
    virtual void publishResult(const std::optional<QString> &provider, const QString &noteID,
                               const std::optional<QString> &versionID) = 0;
};

/// The account's transcript database.
class PipelineTranscripts {
public:
    virtual ~PipelineTranscripts() = default;
    virtual QCoro::Task<> recordLocalDictation(SharedTranscriptSnapshot snapshot) = 0;
    virtual QCoro::Task<std::optional<SharedTranscriptSnapshot>> transcript(QString id) = 0;
    virtual QCoro::Task<bool> addStylization(QString id, QString transcriptId, QString style, QString text) = 0;
    virtual QCoro::Task<> replaceRecognizedText(QString id, QString rawText, QString cleanText, QString provider, QString model) = 0;
    virtual QString ownerUserID() const = 0;
};

/// The local recognition service.
class PipelineLocalRecognition {
public:
    virtual ~PipelineLocalRecognition() = default;
    virtual bool isInstalled(LocalRecognitionEngine engine) const = 0;
    virtual QCoro::Task<QString> transcribe(QString audioPath, LocalRecognitionEngine engine, QString language,
                                            std::optional<double> maximumSeconds, CancellationToken token) = 0;
    virtual QCoro::Task<> removeModel(LocalRecognitionEngine engine) = 0;
};

/// The cloud transcriber (cloudtranscriber.h).
class CloudTranscribing {
public:
    virtual ~CloudTranscribing() = default;
    virtual QCoro::Task<TranscriptEnvelope> transcribe(QByteArray audio, QString language, std::optional<QString> accessToken,
                                                       QString requestID, std::vector<QString> contextBias,
                                                       CancellationToken token) = 0;
};

/// The account's dictionary and the corrections of text processing.
class PipelineDictionary {
public:
    virtual ~PipelineDictionary() = default;
    /// Throws when the dictionary file cannot be read or belongs to another owner.
    virtual UserDictionary snapshot(const QString &accountID, bool deviceOnly) const = 0;
};

class PipelineTextCorrections {
public:
    virtual ~PipelineTextCorrections() = default;
    /// The dictionary's corrections applied; never fails.
    virtual QString apply(const QString &text, const UserDictionary &rules) const = 0;
    /// Only the exact-match pass (device-only reprocessing).
    virtual QString replaceExactMatches(const QString &text, const UserDictionary &rules) const { return apply(text, rules); }
};

/// The cloud stylization request ("/v1/stylization").
class PipelineStylizer {
public:
    virtual ~PipelineStylizer() = default;
    virtual QCoro::Task<QString> stylize(QString text, SharedTextStyle style, std::optional<QString> customPrompt,
                                         std::optional<QString> provider, QString baseURL, QString accessToken,
                                         QString requestID, CancellationToken token) = 0;
};


} // namespace vesko
