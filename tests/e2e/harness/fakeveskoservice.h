#pragma once
// @brief The Vesko service as the running application meets it, on 127.0.0.1.
//
// Answers what the application asks at sign-in and while it dictates: the account, device
// registration, the cloud transcription upload and its status, history sync, the account's
// statistics and weekly tempo, the user's dictionary (kept here and changed by its operations),
// the notes' trash sync, the account archive's snapshot, configuration and the reporting
// endpoints, and on request the guest preview. The upload's reply carries the text set with
// setTranscript(), corrected with the account's dictionary when the service is asked to apply
// it. A request nobody scripted gets 404 and is kept in unknownRequests(), so a
// test sees what the application called that the fake does not know.
//
//   FakeVeskoService service({userId, email});
//   service.setTranscript(QStringLiteral("Привет, мир."));
//   env.insert("VeskoAPIBaseURL", service.baseUrl().toString());

#include "fakehttpserver.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vesko::e2e {

/// Milliseconds on the monotonic clock that the application's log lines carry.
qint64 monotonicMs();

class FakeVeskoService : public QObject {
    Q_OBJECT
public:
    struct Account {
        QString id;
        QString email;
    };
    explicit FakeVeskoService(Account account, QObject *parent = nullptr);

    QUrl baseUrl() const { return m_http.baseUrl(); }
    test::FakeHttpServer &http() { return m_http; }

    /// The text of every following upload's reply ("cleanText"; "rawText" when given).
    void setTranscript(const QString &cleanText, const QString &rawText = {});
    /// A transcript of setTranscript()'s text the account already has, made now: the history
    /// sync brings it.
    void addStoredTranscript();
    /// The texts of the next uploads, one each in the order they arrive; setTranscript()'s
    /// text once they are used up.
    void setTranscriptSequence(QStringList texts) { m_sequenceTexts = std::move(texts); }
    /// How long every following upload waits for its reply.
    void setUploadDelay(std::chrono::milliseconds delay) { m_uploadDelay = delay; }
    /// The HTTP status of every following upload; anything but 200 refuses it with an error body
    /// (with a "Retry-After" of `retryAfterSeconds` when given), and the status of a refused
    /// request then reads "retryable".
    void setUploadStatus(int status, std::optional<int> retryAfterSeconds = std::nullopt)
    {
        m_uploadStatus = status;
        m_retryAfter = retryAfterSeconds;
    }
    /// The service's code in the error body of every following refused upload
    /// ("validation_error" makes a first refusal definitive); none by default.
    void setUploadRefusalCode(std::optional<QByteArray> code) { m_refusalCode = std::move(code); }
    /// The history sync keeps a change history: snapshots are complete and carry a checkpoint,
    /// and the change pages since a checkpoint list what came after it.
    void keepChangeFeed(bool keep) { m_changeFeed = keep; }
    /// A transcript made on another device: the history sync lists it from now on. Its id.
    /// `status` is the service's word for the transcript's state ("ready" counts in the figures
    /// the application makes itself).
    QString addRemoteTranscript(const QString &cleanText, const QString &status = QStringLiteral("completed"));
    /// Every GET of the history sync's snapshot and change pages, in order.
    std::vector<test::RecordedRequest> historySyncRequests() const;
    /// Stops answering (connections refused) / listens again on the same port.
    void stop() { m_http.stop(); }
    bool restart() { return m_http.restart(); }

    /// The account's figures before any upload ("/v1/transcripts/stats"): every upload received
    /// afterwards adds its words and one transcript to them.
    void setStatistics(qint64 totalWords, qint64 streak) { m_statsWords = totalWords, m_statsStreak = streak; }
    /// The account's figures ("/v1/transcripts/stats" and "/v1/analytics/words") are answered
    /// with this error status from now on; 0 answers them again.
    void failStatistics(int status) { m_statsFailure = status; }

    /// The dictionary the service keeps: custom words and correction pairs.
    QStringList dictionaryWords() const { return m_words; }
    std::map<QString, QString> dictionaryPairs() const { return m_pairs; }
    /// Cloud transcripts come back with the kept correction pairs applied (each wrong form, a
    /// whole word in any case, becomes its right form), as the service recognises with the
    /// account's dictionary.
    void setAppliesDictionary(bool applies) { m_appliesDictionary = applies; }

    /// Offers the guest preview: "/v1/config" reports it available, a guest session and its
    /// consent are granted, and every preview upload is recognised as `text`.
    void offerGuestPreview(const QString &text) { m_previewText = text; }
    /// Every POST "/v1/preview/transcriptions" received.
    std::vector<test::RecordedRequest> previewUploads() const;

    /// Every POST "/v1/transcriptions" received.
    std::vector<test::RecordedRequest> uploads() const;
    /// The monotonic time the last upload's reply was built.
    std::optional<qint64> lastUploadAtMs() const { return m_lastUploadAt; }
    /// The transcript the upload of `requestId` became; nothing before its upload.
    std::optional<QString> transcriptId(const QString &requestId) const;
    /// Where a transcript is, as the trash sync left it: its "archived_at" when in the trash,
    /// nothing when not; absent when no trash change for it came in.
    std::optional<std::optional<QString>> trashState(const QString &transcriptId) const;
    /// Every PUT "/v1/transcripts/sync/<id>/archive" received, in order.
    std::vector<test::RecordedRequest> trashChanges() const;
    /// Every GET "/v1/export/snapshot" received.
    std::vector<test::RecordedRequest> exportSnapshotRequests() const;

    /// "METHOD /path" of every request that got the 404 of an unknown endpoint.
    QStringList unknownRequests() const { return m_unknown; }

    /// An answer for requests the service does not know itself; the first route that answers wins.
    using Route = std::function<std::optional<test::FakeResponse>(const test::RecordedRequest &)>;
    void addRoute(Route route) { m_routes.push_back(std::move(route)); }
    /// An answer ahead of the service's own, for every request (a hold, a fault); where it
    /// answers none the service answers as usual. An empty one removes it.
    void setAnswerFirst(Route route) { m_first = std::move(route); }

    /// A text field of a multipart/form-data body; nothing when missing.
    static std::optional<QString> formField(const test::RecordedRequest &request, const QString &name);

Q_SIGNALS:
    void uploadReceived(const QString &requestId);

private:
    test::FakeResponse handle(const test::RecordedRequest &request);
    QByteArray transcriptJson(const QString &requestId) const;
    QString corrected(const QString &text) const;
    std::optional<test::FakeResponse> previewAnswer(const test::RecordedRequest &request) const;
    QByteArray dictionaryJson() const;
    test::FakeResponse changeDictionary(const test::RecordedRequest &request);
    /// The trash sync of a transcript and the account archive's snapshot; nothing for other requests.
    std::optional<test::FakeResponse> answerAccountArchive(const test::RecordedRequest &request);
    test::FakeResponse changeTrash(const QString &transcriptId, const test::RecordedRequest &request);
    test::FakeResponse exportSnapshot() const;

    Account m_account;
    test::FakeHttpServer m_http;
    QStringList m_sequenceTexts;
    QString m_clean = QStringLiteral("Проверка связи.");
    QString m_raw = QStringLiteral("проверка связи");
    std::map<QString, QString> m_transcriptIds; // client request id -> transcript id
    std::map<QString, std::pair<QString, QString>> m_uploadTexts; // client request id -> (clean, raw) text
    std::set<QString> m_refused;                // client request ids whose last upload was refused
    qint64 m_statsWords = 0;
    qint64 m_statsStreak = 0;
    int m_statsFailure = 0;
    qint64 m_uploadedWords = 0;
    std::optional<qint64> m_lastUploadAt;
    int m_uploadStatus = 200;
    QStringList m_unknown;
    std::vector<Route> m_routes;
    Route m_first;
    std::chrono::milliseconds m_uploadDelay{0};
    QStringList m_words;
    std::map<QString, QString> m_pairs;
    QString m_dictionaryUpdatedAt;
    bool m_appliesDictionary = false;
    std::optional<QString> m_previewText;
    std::optional<int> m_retryAfter;
    std::optional<QByteArray> m_refusalCode;
    bool m_changeFeed = false;
    struct FeedEntry {
        qint64 sequence = 0;
        QString requestId;  ///< an upload's request id; empty for a remote transcript
        QByteArray json;    ///< a remote transcript's item
    };
    std::vector<FeedEntry> m_feed;
    qint64 m_sequence = 0;
    std::map<QString, std::optional<QString>> m_trash; // transcript id (lower case) -> archived_at
    std::set<QString> m_deleted;                        // transcript ids deleted for good
};

} // namespace vesko::e2e
