#pragma once
// @brief Recognising a stored confidential dictation again on this computer.
//
// The saved recording ("<recordings>/<owner>/<id>.wav", or the upper-case name) is copied to a
// private working copy "vesko-private-reprocess-<UUID>.wav" (removed on every way out),
// recognised with GigaAM for "ru" and Parakeet otherwise, corrected with the exact pass of the
// owner's private dictionary, and written over the stored text; the database keeps the
// previous text as a version. Nothing is sent to the service.
#include "pipelineservices.h"

#include <QCoroTask>

#include <functional>

namespace vesko {

class DeviceOnlyReprocessor {
public:
    struct Dependencies {
        PipelineLocalRecognition *local = nullptr;
        PipelineDictionary *dictionary = nullptr;
        PipelineTextCorrections *corrections = nullptr;
        QString temporaryFolder; ///< the private temp folder when empty
    };
    explicit DeviceOnlyReprocessor(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

    /// Throws DictationPrivacyError (not confidential, another account, stale), FileStoreError
    /// fileNoSuchFile (no audio), the recognition's errors, CancelledError, the dictionary's
    /// errors, LocalRecognitionError notReady (no speech) and the database's errors.
    QCoro::Task<> reprocess(SharedTranscriptSnapshot snapshot, QString ownerID, PipelineTranscripts *database,
                            std::function<bool()> isCurrent, CancellationToken token = {});

private:
    Dependencies m_deps;
};

} // namespace vesko
