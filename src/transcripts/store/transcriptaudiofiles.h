#pragma once
// @brief Removal of a deleted dictation's files: its recording and its recognition receipt.
//
// The recordings of an owner live in "<Application Support>/Vesko/Recordings/<owner>/" as
// "<UUID>.wav" (both letter cases are removed), the receipts in
// "<recordings>/RecognitionReceipts/<owner>/<uuid>.json". A missing file is no error; a
// removal that fails throws TranscriptStoreError (kind audioRemoval). Callers pass ids that
// parse as UUIDs; the store never hands another id to these calls.

#include <QString>

namespace vesko {

class TranscriptAudioFiles {
public:
    virtual ~TranscriptAudioFiles() = default;
    /// Removes "<ID>.wav" and "<id>.wav" from the owner's recordings folder.
    virtual void removeRecording(const QString &dictationId, const QString &ownerId) = 0;
    /// Removes "<id>.json" from the owner's recognition receipts.
    virtual void removeReceipt(const QString &dictationId, const QString &ownerId) = 0;
};

/// The files under Application Support, resolved on every call.
class DefaultTranscriptAudioFiles final : public TranscriptAudioFiles {
public:
    /// `recordingsRoot` replaces "<Application Support>/Vesko/Recordings" (tests).
    explicit DefaultTranscriptAudioFiles(QString recordingsRoot = {});
    void removeRecording(const QString &dictationId, const QString &ownerId) override;
    void removeReceipt(const QString &dictationId, const QString &ownerId) override;
    QString recordingsDirectory(const QString &ownerId) const;

private:
    QString m_root;
};

} // namespace vesko
