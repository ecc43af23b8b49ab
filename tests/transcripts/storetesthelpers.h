#pragma once
// Fixtures shared by the transcript store and sync tests.

#include "store/transcriptdatabase.h"

#include "coroutinetest.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <QDir>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace vesko {
class Clock;
}

namespace vesko::test {

inline const QString kOwner = QStringLiteral("0b7e6a1c-2d3f-4a5b-8c9d-0e1f2a3b4c5d");

/// Files removal that records what it was asked and can fail on a chosen call.
class RecordingAudioFiles : public TranscriptAudioFiles {
public:
    std::vector<QString> removedRecordings;
    std::vector<QString> removedReceipts;
    std::function<bool(const QString &id)> failRecording;

    void removeRecording(const QString &id, const QString &) override
    {
        if (failRecording && failRecording(id))
            throw TranscriptStoreError(TranscriptStoreError::Kind::audioRemoval, QStringLiteral("disk says no"), 13);
        removedRecordings.push_back(id);
    }
    void removeReceipt(const QString &id, const QString &) override { removedReceipts.push_back(id); }
};

inline SharedTranscriptSnapshot snap(const QString &id, const QString &createdAt, const QString &text = QStringLiteral("текст"),
                                     const QString &mode = QStringLiteral("cloud"), const QString &status = QStringLiteral("ready"))
{
    SharedTranscriptSnapshot s;
    s.id = id;
    s.createdAt = createdAt;
    s.language = QStringLiteral("ru");
    s.mode = mode;
    s.rawText = text;
    s.cleanText = text;
    s.status = status;
    s.wordCount = 1;
    return s;
}

inline QString uuidN(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

/// A store file as damage leaves it, made from a whole store's bytes.
struct DamagedStoreShape {
    const char *name;
    QByteArray bytes;
};
/// Cut short, zero-filled, and replaced by text.
inline std::vector<DamagedStoreShape> damagedStoreShapes(const QByteArray &whole)
{
    return {
        {"truncated", whole.left(whole.size() / 2)},
        // Its first page whole, every page after it zeroed.
        {"zeroed pages", whole.left(4096) + QByteArray(whole.size() - 4096, '\0')},
        // Its first half whole, the pages of the second half zeroed.
        {"last page zeroed", whole.left(whole.size() - 4096) + QByteArray(4096, '\0')},
        {"zeroed second half", whole.left(whole.size() / 2 / 4096 * 4096) + QByteArray(whole.size() - whole.size() / 2 / 4096 * 4096, '\0')},
        {"zero-filled", QByteArray(whole.size(), '\0')},
        {"text", QByteArray("это не база данных\n").repeated(200)},
    };
}

class StoreTest : public IsolatedTest {
protected:
    VirtualClock clock;
    std::shared_ptr<RecordingAudioFiles> audio = std::make_shared<RecordingAudioFiles>();

    std::unique_ptr<TranscriptDatabase> openStore(const QString &owner = kOwner)
    {
        TranscriptDatabaseOptions options;
        options.audioFiles = audio;
        options.clock = &clock;
        return TranscriptDatabase::open(owner, std::nullopt, options);
    }
    QString storeFolder(const QString &owner = kOwner) const
    {
        return env.dataHome() + QStringLiteral("/Vesko/TranscriptAccounts/") + owner;
    }
};

template<typename T>
T await(QCoro::Task<T> task)
{
    return runTask(std::move(task));
}
inline void await(QCoro::Task<> task) { runTask(std::move(task)); }

} // namespace vesko::test
