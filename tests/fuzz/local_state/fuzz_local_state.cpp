// The application's own files and stored values, read back at launch or on every dictation.
// The first byte picks what the rest is: 0 and 1 a pending draft "PendingCloud/<id>.json" read
// by the retry store (1 in the shape the flow's tests write), 2 a crash-recovery journal (its
// manifest, then after a NUL byte its WAV) recovered beside a pending draft, 3 the attempt
// outbox's "events.json", 4 the service's reply to an outbox upload, 5 a dictionary file,
// 6 the dictation tips' stored state, 7 the writing configuration, 8 the translation trace,
// 9 the client context, 10 the transcript history and statistics caches, 11 the dictation
// history "history.store" as it is opened at sign-in.
#include "fuzzentry.h"

#include <overlay/tips/dictationtips.h>
#include <audio/audiocaptureerror.h>
#include <audio/capturejournal.h>
#include <dictation/flow/flowadapters.h>
#include <dictation/flow/pipelineadapter.h>
#include <dictation/pipeline/attemptoutbox.h>
#include <dictation/pipeline/cloudretrystore.h>
#include <dictionary/dictionarymanager.h>
#include <service/deviceidentity.h>
#include <shared/transcriptcaches.h>
#include <support/filestoreerror.h>
#include <support/filetree.h>
#include <support/paths.h>
#include <support/jsoncoding.h>
#include <support/typedsettings.h>
#include <text/processing/translationdiagnostics.h>
#include <text/processing/writingconfiguration.h>
#include <transcripts/store/sqlite.h>
#include <transcripts/store/transcriptdatabase.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <cstdlib>

namespace vesko::fuzz {

namespace {

const QString kOwner = QStringLiteral("5b1f2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QString kRequest = QStringLiteral("9f1c2d3e-0000-4000-8000-000000000001");

/// The errors these readers are meant to give for a file they cannot use.
template<typename Read>
void readLocal(Read &&read)
{
    try {
        read();
    } catch (const json::DecodeError &) {
    } catch (const FileStoreError &) {
    } catch (const FileSystemError &) {
    } catch (const AudioNativeError &) {
    }
}

QString freshFolder(const QString &name)
{
    const QString folder = scratchPath(name);
    paths::removeTree(folder);
    QDir().mkpath(folder);
    return folder;
}

/// A settings store of its own in the scratch folder, holding `bytes` under `key`.
std::unique_ptr<TypedSettings> settingsWith(const QString &key, const QByteArray &bytes)
{
    const QString path = scratchPath(QStringLiteral("local-settings.json"));
    QFile::remove(path);
    auto settings = std::make_unique<TypedSettings>(path);
    settings->setValue(key, bytes);
    return settings;
}

void pendingDraft(const QByteArray &file)
{
    readLocal([&] {
        const CloudRetryStore::Draft draft = CloudRetryStore::Draft::decodeJSON(file);
        // What is read is written and read back the same.
        if (CloudRetryStore::Draft::decodeJSON(draft.encodeJSON()).encodeJSON() != draft.encodeJSON())
            std::abort();
    });
    const QString root = freshFolder(QStringLiteral("retry"));
    QDir().mkpath(root + QLatin1Char('/') + kOwner + QStringLiteral("/PendingCloud"));
    writeScratch(QStringLiteral("retry/") + kOwner + QStringLiteral("/PendingCloud/") + kRequest + QStringLiteral(".json"), file);
    writeScratch(QStringLiteral("retry/") + kOwner + QStringLiteral("/PendingCloud/") + kRequest + QStringLiteral(".wav"),
                 QByteArray("RIFF"));
    readLocal([&] {
        const CloudRetryStore store(kOwner, root);
        (void)store.drafts();
        (void)store.draft(kRequest);
    });
    // A record that cannot be read is rebuilt over its recording.
    readLocal([&] {
        const CloudRetryStore store(kOwner, root);
        for (const QString &id : store.unreadableRecords()) {
            CloudRetryStore::Draft fresh;
            fresh.requestID = id;
            fresh.ownerID = kOwner;
            fresh.language = QStringLiteral("ru");
            fresh.createdAt = QDateTime::currentDateTimeUtc();
            store.replaceUnreadableRecord(fresh);
            (void)store.drafts();
        }
    });
}

void recovery(const QByteArray &input)
{
    static const bool installed = [] {
        flow::installRecoveryStore(&flow::CloudRetryDraftStore::open);
        // A damaged manifest is recovered with the owner's choices of now.
        flow::installRecoveryChoices(QStringLiteral("ru"), QStringLiteral("automatic"));
        return true;
    }();
    (void)installed;
    const auto [manifest, audio] = splitAtNul(input);
    const QString recordings = paths::veskoData() + QStringLiteral("/Recordings/") + kOwner;
    paths::removeTree(recordings);
    QDir().mkpath(recordings + QStringLiteral("/CaptureRecovery"));
    QDir().mkpath(recordings + QStringLiteral("/PendingCloud"));
    QFile::copy(scratchPath(QStringLiteral("retry/") + kOwner + QStringLiteral("/PendingCloud/") + kRequest + QStringLiteral(".json")),
                recordings + QStringLiteral("/PendingCloud/") + kRequest + QStringLiteral(".json"));
    auto put = [&](const QString &name, const QByteArray &bytes) {
        QFile file(recordings + QStringLiteral("/CaptureRecovery/") + name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    };
    put(kRequest + QStringLiteral(".json"), manifest);
    put(kRequest + QStringLiteral(".wav"), audio);
    readLocal([&] {
        int unrecovered = 0;
        (void)CaptureJournal::recoverAtLaunch(kOwner, std::nullopt, &unrecovered);
    });
}

void outbox(const QByteArray &file)
{
    readLocal([&] {
        const auto ledger = DictationAttemptAnalytics::decodeLedger(file);
        if (DictationAttemptAnalytics::decodeLedger(DictationAttemptAnalytics::encodeLedger(ledger)) != ledger)
            std::abort();
    });
    const QString root = freshFolder(QStringLiteral("outbox"));
    QDir().mkpath(root + QLatin1Char('/') + kOwner);
    writeScratch(QStringLiteral("outbox/") + kOwner + QStringLiteral("/events.json"), file);
    DictationAttemptAnalytics::Options options;
    options.root = root;
    options.log = [](const QString &) {};
    DictationAttemptAnalytics analytics(options);
    readLocal([&] {
        (void)analytics.readBatch(kOwner);
        (void)analytics.readSeenIDs(kOwner);
    });
}

void dictionary(const QByteArray &file)
{
    readLocal([&] {
        const DictionaryEnvelope envelope = DictionaryEnvelope::decode(file);
        (void)envelope.resolved();
        if (DictionaryEnvelope::decode(envelope.encode()).encode() != envelope.encode())
            std::abort();
    });
}

void translationTrace(const QByteArray &file)
{
    const QString base = freshFolder(QStringLiteral("trace"));
    const QString path = TranslationDiagnostics::traceFile(kOwner, base);
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    out.write(file);
    out.close();
    TranslationAttempt attempt;
    attempt.stage = QStringLiteral("cloud_fallback");
    attempt.provider = QStringLiteral("cloud");
    attempt.status = QStringLiteral("completed");
    attempt.recordedAt = QDateTime::fromMSecsSinceEpoch(1781000000000, Qt::UTC);
    // The writer reads the file back to append to the request's trace; it reports nothing.
    TranslationDiagnostics::write(attempt, kRequest, kOwner, base);
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// As the transcript manager opens an account's store: a file that is no store of ours is kept
/// aside byte for byte and a new store opens in its place; what opens is read as the history
/// page reads it.
void historyStore(const QByteArray &file)
{
    const QString base = freshFolder(QStringLiteral("history"));
    const QString folder = TranscriptDatabase::storeDirectory(kOwner, base);
    QDir().mkpath(folder);
    {
        QFile store(folder + QLatin1Char('/') + TranscriptDatabase::storeFileName());
        if (!store.open(QIODevice::WriteOnly) || store.write(file) != file.size())
            return;
    }
    std::unique_ptr<TranscriptDatabase> db;
    try {
        db = TranscriptDatabase::open(kOwner, base);
    } catch (const TranscriptStoreError &error) {
        if (!TranscriptDatabase::isDamagedStore(error))
            return;
        const auto aside = TranscriptDatabase::moveAsideDamagedStore(kOwner, base);
        if (!aside || bytesOf(*aside) != file)
            std::abort();
        db = TranscriptDatabase::open(kOwner, base); // an empty folder always opens
    }
    try {
        finish(db->transcriptsPage(std::nullopt, std::nullopt, 50));
        finish(db->visibleTranscriptCount());
        finish(db->archivedTranscripts());
        finish(db->pendingUploads());
    } catch (const TranscriptStoreError &) {
        // Pages damaged past the header fail their reads.
    }
}

} // namespace

int localState(const QByteArray &input)
{
    if (input.isEmpty())
        return 0;
    const QByteArray rest = input.mid(1);
    switch (quint8(input[0]) % 12) {
    case 0:
    case 1:
        pendingDraft(rest);
        break;
    case 2:
        recovery(rest);
        break;
    case 3:
        outbox(rest);
        break;
    case 4:
        (void)DictationAttemptAnalytics::decodeAck(rest);
        break;
    case 5:
        dictionary(rest);
        break;
    case 6: {
        const auto settings = settingsWith(QStringLiteral("unused"), {});
        overlay::DictationTips tips(*settings);
        tips.setOwner(kOwner);
        settings->setValue(*tips.storageKey(), rest);
        tips.setOwner(kOwner);
        if (const auto state = overlay::DictationTips::State::decode(rest); state && overlay::DictationTips::State::decode(state->encode()) != state)
            std::abort();
        break;
    }
    case 7: {
        const auto settings = settingsWith(WritingPreferences::keyFor(kOwner), rest);
        readLocal([&] { (void)WritingConfiguration::fromBytes(rest); });
        WritingPreferences preferences(*settings);
        preferences.load(kOwner);
        break;
    }
    case 8:
        translationTrace(rest);
        break;
    case 9:
        readLocal([&] { (void)VeskoClientContext::fromJson(std::string_view(rest.constData(), std::size_t(rest.size()))); });
        break;
    case 11:
        historyStore(rest);
        break;
    default: {
        auto settings = settingsWith(QLatin1String(TranscriptCaches::historyKeyPrefix) + kOwner, rest);
        settings->setValue(QLatin1String(TranscriptCaches::analyticsKeyPrefix) + kOwner, rest);
        (void)TranscriptCaches::readHistory(*settings, kOwner);
        (void)TranscriptCaches::readAnalytics(*settings, kOwner);
        // The former keys without an account, as a sign-out looks into them.
        QString former = QLatin1String(TranscriptCaches::historyKeyPrefix);
        former.chop(1);
        settings->setValue(former, rest);
        TranscriptCaches::removeFormerOf(*settings, kOwner);
        break;
    }
    }
    return 0;
}

} // namespace vesko::fuzz
