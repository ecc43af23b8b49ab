#pragma once
// @brief The flow's interfaces over the real services: the audio capture and the capture
// journals.

#include "flowservices.h"

#include <atomic>

namespace vesko {
class AudioCapture;
}

namespace vesko::flow {

class DictationFlow;

class AudioCaptureAdapter final : public FlowCapture {
public:
    explicit AudioCaptureAdapter(AudioCapture &capture) : m_capture(capture) {}
    QCoro::Task<> start(std::shared_ptr<CaptureJournal> journal, QUuid sessionID, CancellationToken cancel) override;
    void stop(std::optional<QUuid> sessionID) override;
    QCoro::Task<std::optional<CaptureSignal>> stopAndDetach(QUuid sessionID) override;
    void setPreferredDevice(std::optional<QString> uid) override;
    /// Hands the capture's readiness, failure, fallback and level reports to the flow; the
    /// callbacks hold the flow weakly. Replaces earlier ones, so a second set-up wires once.
    void connectReports(DictationFlow &flow);

private:
    AudioCapture &m_capture;
    QMetaObject::Connection m_level;
};

class CaptureJournals final : public JournalFactory {
public:
    /// `directory`: the journal folder (none: the default folder).
    explicit CaptureJournals(std::optional<QString> directory = std::nullopt) : m_directory(std::move(directory)) {}
    std::shared_ptr<CaptureJournal> begin(const CaptureJournal::Manifest &manifest) override;
    int recoverAtLaunch(const QString &ownerID) override;
    int unrecoveredJournals() const override { return m_unrecovered; }
    void discardJournals(const QString &ownerID) override;

private:
    std::optional<QString> m_directory;
    std::atomic<int> m_unrecovered{0};
};

/// Lets journal recovery write its drafts into the flow's store.
void installRecoveryStore(DraftStoreOpener opener);
/// The dictation language and recognition engine a journal with a damaged manifest is
/// recovered with (the owner's choices as the flow reads them before each recovery).
void installRecoveryChoices(QString language, QString recognitionEngine);

} // namespace vesko::flow
