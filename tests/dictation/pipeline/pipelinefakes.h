#pragma once
// Fakes of the pipeline's neighbours, with counters and scripted answers.
#include "cloudresulterror.h"
#include "pipelineservices.h"

#include <recognition/machineconditions.h>

#include <QHash>

#include <functional>
#include <map>

namespace vesko::test {

class FakeHost : public PipelineHost {
public:
    // Made once per host, so repeated reads agree until a test assigns another value or clears it.
    std::optional<QUuid> revision = QUuid::createUuid();
    std::optional<QString> token = QStringLiteral("token");
    std::optional<QString> user;
    bool online = true;
    bool deviceOnlyPolicy = false;
    bool keepAudio = true;
    PipelineDictationSession session;
    int assetRequests = 0;
    // Each tuple holds provider, note and version, in the parameter order of publishResult().
    std::vector<std::tuple<std::optional<QString>, QString, std::optional<QString>>> published;

    std::optional<QUuid> currentAccountRevision() const override { return revision; }
    std::optional<QString> accessToken() const override { return token; }
    std::optional<QString> signedInUserID() const override { return user; }
    QString serviceBaseURL() const override { return QStringLiteral("https://vesko.test"); }
    PipelineDictationSession &dictationSession() override { return session; }
    bool hasInternet() const override { return online; }
    bool isDeviceOnlyPolicyEnabled() const override { return deviceOnlyPolicy; }
    bool saveAudioLocally() const override { return keepAudio; }
    void requestAssetPreparation() override { ++assetRequests; }
    void publishResult(const std::optional<QString> &provider, const QString &note, const std::optional<QString> &version) override
    {
        published.emplace_back(provider, note, version);
    }
};

class FakeTranscripts : public PipelineTranscripts {
public:
    std::map<QString, SharedTranscriptSnapshot> rows;
    /// Drops the row as soon as it was recorded (deleted from history meanwhile).
    bool vanish = false;
    QCoro::Task<> recordLocalDictation(SharedTranscriptSnapshot s) override
    {
        // The first recording of an id wins: a second one leaves the row and its stylizations
        // alone. With vanish set the call still completes normally, so the loss shows only when
        // transcript() later finds nothing.
        if (!rows.count(s.id) && !vanish)
            rows[s.id] = s;
        co_return;
    }
    QCoro::Task<std::optional<SharedTranscriptSnapshot>> transcript(QString id) override
    {
        // Hands out a copy, so a caller that edits it does not change the stored row.
        std::optional<SharedTranscriptSnapshot> out;
        if (auto it = rows.find(id); it != rows.end())
            out = it->second;
        co_return out;
    }
    QCoro::Task<bool> addStylization(QString id, QString transcriptId, QString style, QString text) override
    {
        auto it = rows.find(transcriptId);
        // An unknown transcript and a text of nothing but whitespace are both refused with false,
        // not with an exception.
        if (it == rows.end() || text.trimmed().isEmpty())
            co_return false;
        // The list is optional and comes into being with the first addition, so a fresh row can be
        // told from one that was styled.
        auto &list = it->second.stylizations;
        if (!list)
            list.emplace();
        // A repeated id is refused and the earlier text stays, so a retry under the same id cannot
        // add a second entry.
        for (const auto &s : *list)
            if (s.id == id)
                co_return false;
        list->push_back({id, style, text, QStringLiteral("2026-01-01T00:00:00Z")});
        co_return true;
    }
    QCoro::Task<> replaceRecognizedText(QString id, QString raw, QString clean, QString provider, QString model) override
    {
        // operator[] adds a row for an unknown id, even with vanish set. An existing row keeps its
        // stylizations and the other fields not assigned below.
        auto &row = rows[id];
        row.rawText = raw;
        row.cleanText = clean;
        row.provider = provider;
        row.model = model;
        co_return;
    }
    QString owner;
    QString ownerUserID() const override { return owner; }
};

class FakeLocal : public PipelineLocalRecognition {
public:
    // Engines are kept as integers, so a test inserts int(engine).
    QSet<int> installed;
    // Runs once per transcription. It may throw to script a failed recognition.
    std::function<QString()> result = [] { return QStringLiteral("привет мир"); };
    std::vector<std::pair<LocalRecognitionEngine, std::optional<double>>> calls;
    std::vector<LocalRecognitionEngine> removed;
    QString lastPath;
    bool isInstalled(LocalRecognitionEngine e) const override { return installed.contains(int(e)); }
    QCoro::Task<QString> transcribe(QString path, LocalRecognitionEngine e, QString, std::optional<double> limit, CancellationToken) override
    {
        // Noted before result() runs, so a call that throws is counted too. Whether the engine is
        // installed is not checked here.
        calls.emplace_back(e, limit);
        lastPath = path;
        co_return result();
    }
    QCoro::Task<> removeModel(LocalRecognitionEngine e) override
    {
        removed.push_back(e);
        // isInstalled() turns false for this engine at once, as it would after a real removal.
        installed.remove(int(e));
        co_return;
    }
};

class FakeCloud : public CloudTranscribing {
public:
    int calls = 0;
    // The request id is echoed as the transcript id, so the default envelope matches the request
    // that asked for it.
    std::function<TranscriptEnvelope(const QString &requestID)> answer = [](const QString &id) {
        TranscriptEnvelope e;
        e.transcript.id = id;
        e.transcript.status = QStringLiteral("active");
        e.transcript.language = QStringLiteral("ru");
        e.transcript.mode = QStringLiteral("cloud");
        e.transcript.provider = QStringLiteral("openai");
        e.transcript.rawText = QStringLiteral("облачный текст");
        e.transcript.cleanText = QStringLiteral("Облачный текст.");
        e.transcript.createdAt = QStringLiteral("2026-01-01T00:00:00Z");
        return e;
    };
    QCoro::Task<TranscriptEnvelope> transcribe(QByteArray, QString, std::optional<QString>, QString id, std::vector<QString>,
                                               CancellationToken) override
    {
        // Counted before answer() runs, so calls also includes requests whose answer throws.
        ++calls;
        co_return answer(id);
    }
};

class FakeDictionary : public PipelineDictionary {
public:
    UserDictionary snapshot(const QString &, bool) const override
    {
        UserDictionary d;
        // The pair fits the default text of FakeLocal: with FakeCorrections "привет мир" becomes
        // "привет Мир", which shows that the rules were applied.
        d.correctionPairs[QStringLiteral("мир")] = QStringLiteral("Мир");
        return d;
    }
};

class FakeCorrections : public PipelineTextCorrections {
public:
    QString apply(const QString &text, const UserDictionary &rules) const override
    {
        QString out = text;
        // Each rule works on the output of the one before. The match is case-sensitive and also
        // hits inside longer words.
        for (const auto &[from, to] : rules.correctionPairs)
            out.replace(from, to);
        return out;
    }
};

class FakeStylizer : public PipelineStylizer {
public:
    struct Call {
        QString text;
        SharedTextStyle style;
        std::optional<QString> prompt;
        std::optional<QString> provider;
        QString requestID;
    };
    std::vector<Call> calls;
    // The prefix tells which route a text took: "a" in the custom style gives "translated: a", in
    // another style "styled: a".
    std::function<QString(const Call &)> answer = [](const Call &c) {
        return c.style == SharedTextStyle::custom ? QStringLiteral("translated: ") + c.text : QStringLiteral("styled: ") + c.text;
    };
    QCoro::Task<QString> stylize(QString text, SharedTextStyle style, std::optional<QString> prompt, std::optional<QString> provider,
                                 QString, QString, QString requestID, CancellationToken) override
    {
        // Stored first, because answer() gets a reference into the vector. An answer must
        // therefore not add to calls itself.
        calls.push_back({text, style, prompt, provider, requestID});
        co_return answer(calls.back());
    }
};

/// An on-device translation that fails with the scripted codes, one per call (the last one
/// repeats) unless `succeedAtCall` is reached, and the routing's attempts as recorded.
class FakeRouting : public OnDeviceTranslation {
public:
    // Must hold at least one code, since translate() indexes into it on every failing call.
    std::vector<QString> failureCodes{QStringLiteral("apple_background_api_unavailable")};
    std::optional<int> succeedAtCall;
    int calls = 0;
    std::vector<pipeline::TranslationAttempt> recorded;
    QCoro::Task<RoutedTranslation> translate(QString text, QString, QString target, bool, CancellationToken) override
    {
        ++calls;
        // An empty optional equals no number, so by default no call succeeds. Only the exact call
        // does: with 2, call 1 fails, call 2 succeeds and call 3 fails again.
        if (succeedAtCall == calls) {
            TranslationEvidence evidence;
            evidence.provider = QStringLiteral("apple_translation");
            evidence.target = target;
            co_return RoutedTranslation{QStringLiteral("device: ") + text, evidence};
        }
        // calls is already 1 on the first call. With two codes, calls 1, 2 and 3 pick indexes 0, 1
        // and 1.
        const QString code = failureCodes.at(std::min(std::size_t(calls), failureCodes.size()) - 1);
        throw LocalTranslationUnavailable(TranslationReason{code, QStringLiteral("device failed")});
    }
    // Fixed, and independent of translate(), which can still succeed when succeedAtCall is set.
    QCoro::Task<QString> availability(QString, QString) override { co_return QStringLiteral("unavailable"); }
    // The returned function captures this, so the fake must outlive whatever holds the recorder.
    // The two strings passed with each attempt are dropped.
    TranslationRouting::Recorder recorder()
    {
        return [this](const pipeline::TranslationAttempt &a, const QString &, const QString &) { recorded.push_back(a); };
    }
    /// "stage/status/errorCode" of each recorded attempt.
    std::vector<QString> stages() const
    {
        std::vector<QString> out;
        // An attempt without an error code ends in a dash: stage "x" and status "y" give "x/y/-".
        for (const auto &a : recorded)
            out.push_back(a.stage + u'/' + a.status + u'/' + a.errorCode.value_or(QStringLiteral("-")));
        return out;
    }
};

} // namespace vesko::test
