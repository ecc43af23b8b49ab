/*
 * Tests drive a real model and library while sync, time, capture and processing are replaced by
 * fakes. The base fixture wires these together in SetUp and offers helpers that wait for library
 * work before reading files back. The derived fixture adds recording: its option callbacks read
 * the fixture's fields as they run, so a test steers a run by setting fields and learns what
 * happened from counters. A processing run stops at a gate until the test opens it, which lets a
 * test look at the state in between. Teardown drops the model first, then waits for what it left
 * behind.
 */
#pragma once
// The conversations model over a library on a temporary root, a virtual clock and a fake sync
// engine: the fixture the engine's test files share.
#include "conversationcoding.h"
#include "conversationsmodel.h"
#include "coroutinetest.h"
#include "fakesyncengine.h"
#include "recordingactivity.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <conversations/records/conversationerror.h>

#include <support/async.h>
#include <support/clockfwd.h>
#include <support/typedsettings.h>

#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <mutex>
#include <system_error>

#include <gtest/gtest.h>

namespace vesko::test {

inline const QString kEngineOwner = QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666");
inline const QString kEngineOther = QStringLiteral("7c1d2e3f-aaaa-4bbb-8ccc-ddddeeeeffff");
// UTC keeps the dates independent of the machine's time zone.
inline const QDateTime kStart(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

// Pads n with zeros to twelve decimal digits: 7 ends in 000000000007. The ids are lower case, as
// the folder paths built from them expect.
inline QString recordUuid(int n) { return QStringLiteral("9f1c2d3e-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

inline ConversationTurn turn(double start, double end, QList<int> speakers, const QString &text, int words = 1)
{
    ConversationTurn t;
    t.start = start;
    t.end = end;
    t.speakers = std::move(speakers);
    t.text = text;
    t.wordCount = words;
    return t;
}

// The date lies minutesAgo + n minutes before kStart, so n = 2 with minutesAgo = 5 gives 07:53.
// With equal minutesAgo a higher n is older, and no two such records share a date.
inline ConversationRecord makeRecord(int n, const QString &owner = kEngineOwner, int minutesAgo = 0,
                              ConversationRecord::State state = ConversationRecord::State::ready)
{
    ConversationRecord r(owner, QStringLiteral("Разговор %1").arg(n), kStart.addSecs(-60 * (minutesAgo + n)));
    r.id = recordUuid(n);
    r.state = state;
    r.updatedAt = r.created;
    return r;
}

/// One second of a tone as 16-bit mono WAV at 16 kHz.
inline QByteArray secondOfToneWav()
{
    const int frames = 16000;
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        // A peak of 8000 stays well inside the 16-bit range, so the cast can't overflow.
        const qint16 sample = qint16(8000 * std::sin(i * 2 * M_PI * 440 / 16000));
        data.append(char(sample & 0xff)).append(char((sample >> 8) & 0xff));
    }
    QByteArray wav("RIFF");
    const auto u32 = [&wav](quint32 v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff)); };
    const auto u16 = [&wav](quint16 v) { wav.append(char(v & 0xff)).append(char(v >> 8)); };
    // The RIFF size leaves out its own eight leading bytes: 36 bytes of remaining header plus
    // 32000 of samples make 32036. The whole array is 32044 bytes long.
    u32(36 + data.size());
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    // Byte rate: 16000 frames of 2 bytes. It must change together with the sample rate, the block
    // size and the sample width around it.
    u32(32000);
    u16(2);
    u16(16);
    wav.append("data");
    u32(data.size());
    return wav + data;
}

// Member order matters: the library is built from root and the clock's address, so both must be
// declared before it, and the model comes last so that it is destroyed first.
class Engine : public vesko::test::IsolatedTest {
protected:
    QString root = env.root() + QStringLiteral("/Conversations/v1");
    VirtualClock clock{kStart};
    std::shared_ptr<ConversationLibrary> library = std::make_shared<ConversationLibrary>(root, &clock);
    TypedSettings defaults;
    // Non-owning: an entry doesn't keep its engine alive, so don't follow it once the engine's
    // owner is gone.
    std::vector<FakeSyncEngine *> engines;
    vesko::AccountIdentity identity{kEngineOwner, QStringLiteral("Анна Петрова")};
    std::unique_ptr<ConversationsModel> model;

    void SetUp() override
    {
        ConversationsModelOptions options;
        // The model and the library share one clock, so advancing it moves both.
        options.clock = &clock;
        options.makeSync = [this](ConversationsModel &, ConversationLibrary &, const QString &owner) {
            auto engine = std::make_unique<FakeSyncEngine>(owner);
            engines.push_back(engine.get());
            return std::unique_ptr<ConversationSyncEngine>(std::move(engine));
        };
        // Runs after the defaults are set and before the options are moved into the model, so an
        // override can replace a default but a later change to the options has no effect.
        configure(options);
        model = std::make_unique<ConversationsModel>(library, defaults, std::move(options));
        // Reads the member at call time, so a test may change identity after SetUp.
        model->hooks.accountIdentity = [this] { return identity; };
    }
    void TearDown() override
    {
        // The model goes before the drain so that library work queued up to its destruction is
        // also waited for while the fixture still exists.
        model.reset();
        drain();
    }
    virtual void configure(ConversationsModelOptions &) {}

    // A failed ASSERT returns from this helper alone; the calling test carries on.
    void signIn(const QString &owner = kEngineOwner)
    {
        model->setAccount(owner);
        ASSERT_TRUE(spinUntil([&] { return !model->isLoadingLibrary(); }));
        QCoreApplication::processEvents();
    }
    void store(const ConversationRecord &r) { runTask(library->save(r)); }
    void storeDirectory(const ConversationDirectory &d, const QString &owner = kEngineOwner) { runTask(library->saveDirectory(d, owner)); }
    /// Waits for everything queued on the library so far.
    void drain() { runTask(library->hasAudio(kEngineOwner, recordUuid(0))); }
    /// Lets every queued write and the completions after it run.
    void settle()
    {
        // Resumptions are queued: each round lets them reach the library, then waits for it.
        for (int round = 0; round < 3; ++round) {
            // A completion may queue another write, which the next drain waits for. Three rounds
            // bound the chain that is followed: a write queued by the last processEvents is not
            // waited for.
            QCoreApplication::processEvents();
            drain();
        }
        QCoreApplication::processEvents();
    }
    QString folder(int n, const QString &owner = kEngineOwner) const { return root + QLatin1Char('/') + owner + QLatin1Char('/') + recordUuid(n); }
    // Reads the file itself, not the model's memory, and gives nullopt when the file doesn't
    // exist.
    std::optional<ConversationRecord> onDisk(int n, const QString &owner = kEngineOwner)
    {
        drain();
        const QString path = folder(n, owner) + QStringLiteral("/conversation.json");
        if (!QFile::exists(path))
            return std::nullopt;
        return conversationcoding::decodeRecord(conversationcoding::parseFile(TestEnvironment::readFile(path)));
    }
    /// The stored record of the owner's conversation `id`.
    std::optional<ConversationRecord> onDiskByID(const QString &id)
    {
        drain();
        // Folder names are in lower case, so an id in upper case would miss its folder on a
        // case-sensitive file system.
        const QString path = root + QLatin1Char('/') + kEngineOwner + QLatin1Char('/') + id.toLower() + QStringLiteral("/conversation.json");
        if (!QFile::exists(path))
            return std::nullopt;
        return conversationcoding::decodeRecord(conversationcoding::parseFile(TestEnvironment::readFile(path)));
    }
    // Call it once the model has an engine: EXPECT_NE records a failure but doesn't stop the
    // dereference. The cast relies on makeSync producing FakeSyncEngine, which a configure
    // override has to preserve.
    FakeSyncEngine &sync()
    {
        EXPECT_NE(model->sync(), nullptr);
        return *static_cast<FakeSyncEngine *>(model->sync());
    }
    // A copy of what the model holds in memory; the record must be known to the model, as the
    // optional is dereferenced unchecked.
    ConversationRecord current(int n) { return *model->record(recordUuid(n)); }
};

/// A recorder whose state the test sets; its stop seals it at once.
class FakeRecorder final : public ConversationCapturing {
public:
    ConversationCaptureState state() const override
    {
        std::lock_guard guard(lock);
        return current;
    }
    void schedule(std::function<void()> completion) override
    {
        {
            // The inner scope frees the lock before the completion runs. The mutex isn't
            // recursive, so a completion that calls state() would otherwise deadlock.
            std::lock_guard guard(lock);
            current.sealed = true;
            current.engineRunning = false;
            ++stops;
        }
        if (completion)
            completion();
    }
    void start() override {}
    // Shares the sealing path with schedule, so both kinds of stop count in stops.
    void stop() override { schedule({}); }
    void set(bool running, bool restarting)
    {
        std::lock_guard guard(lock);
        current.engineRunning = running;
        current.restarting = restarting;
    }
    mutable std::mutex lock;
    ConversationCaptureState current{true, false, true, {}, false, {}};
    int stops = 0;
};

/// Activity tokens handed out at once, counted while alive.
class CountingActivity final : public RecordingActivity {
public:
    void begin(const QString &, std::function<void(Token)> done) override
    {
        ++taken;
        // The deleter does the counting: released rises when the last copy of a token goes, so
        // taken - released is the number still alive. It captures this, so the activity must
        // outlive its tokens.
        done(std::shared_ptr<void>(new int(0), [this](void *token) {
            delete static_cast<int *>(token);
            ++released;
        }));
    }
    int taken = 0;
    int released = 0;
};

class Recording : public Engine {
public:
    void configure(ConversationsModelOptions &options) override
    {
        // Copied during SetUp, unlike the fields the callbacks read later; changing it in a test
        // body comes too late.
        options.splitsBySpeakerCount = splitsBySpeakerCount;
        options.assets.engineInstalled = [this] { return assetsReady; };
        options.capacity = [this](const QString &folder) -> std::optional<qint64> {
            // Counted and noted before the failure is thrown, so a failed read shows up too.
            ++capacityReads;
            lastFolder = folder;
            if (capacityFails)
                throw conversationError(QStringLiteral("Нет доступа к тому"));
            return capacity;
        };
        options.startCapture = [this](QString folder, std::shared_ptr<ConversationCaptureLog>,
                                      CancellationToken) -> QCoro::Task<std::shared_ptr<ConversationCapturing>> {
            ++captureStarts;
            if (captureHold) {
                // The local copy keeps the event alive through the wait even if the test resets
                // the member. The flags below are read after the wait, so they can still be
                // changed while the start hangs.
                const auto hold = captureHold;
                co_await hold->wait();
            }
            // Written before the failure check, so that with both flags set a failed start leaves
            // a chunk in the folder.
            if (writeChunkFirst)
                TestEnvironment::writeFile(folder + QStringLiteral("/chunk-0000.wav"), "RIFF");
            if (captureFailure)
                throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy));
            recorder = std::make_shared<FakeRecorder>();
            // A copy of its own: co_return of the member itself would move out of it.
            std::shared_ptr<ConversationCapturing> handed = recorder;
            co_return handed;
        };
        options.pipeline = [this](ConversationPipelineRun run) -> QCoro::Task<> {
            ++pipelineRuns;
            lastHint = run.speakerHint;
            auto gate = std::make_shared<AsyncEvent>();
            gates.push_back(gate);
            ++heldPipelines;
            co_await gate->wait();
            // Lowered before the throws below, so the count falls back however the run ends.
            // Cancellation is noticed once the gate opens and takes precedence over
            // pipelineFailure, which in turn precedes finalUpdate.
            --heldPipelines;
            if (run.token.isCancelled())
                throw CancelledError();
            if (pipelineFailure)
                throw conversationError(*pipelineFailure);
            if (finalUpdate)
                co_await run.update(*finalUpdate);
        };
    }
    void SetUp() override
    {
        Engine::SetUp();
        RecordingActivitySlot::shared().setProvider(activity);
    }
    void TearDown() override
    {
        // The slot is shared beyond this fixture, so it is ended and its provider cleared while
        // the activity still exists.
        RecordingActivitySlot::shared().end();
        RecordingActivitySlot::shared().setProvider({});
        Engine::TearDown();
        // A pipeline still held at its gate would keep its run's coroutines suspended for good.
        for (const auto &gate : gates)
            gate->set();
        // Resumed pipelines still write to heldPipelines, so the fixture must outlast them.
        EXPECT_TRUE(spinUntil([&] { return heldPipelines == 0; }));
    }

    /// Starts and waits until the recording runs or the start failed.
    void start(std::function<QCoro::Task<>()> prepare = {})
    {
        model->startRecording(std::move(prepare));
        ASSERT_TRUE(spinUntil([&] { return model->isRecording() || !model->ownsAudio(); }));
    }
    /// Whole nanoseconds, so that ten steps of 0.1 s make exactly one second.
    void advance(double s) { clock.advance(std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(std::llround(s * 1e9)))); }
    void finishPipeline()
    {
        // A re-processing or an import reaches the pipeline after a few library steps.
        ASSERT_TRUE(spinUntil([&] { return heldPipelines > 0; }));
        // Opens the newest gate alone; earlier runs still held stay held.
        gates.back()->set();
        ASSERT_TRUE(spinUntil([&] { return !model->ownsAudio(); }));
    }
    QString runningID() const { return model->runID().value_or(QString()); }

    bool assetsReady = true;
    bool splitsBySpeakerCount = true; ///< processing as with a diarizer
    std::optional<qint64> capacity = 1'000'000'000;
    bool capacityFails = false;
    int capacityReads = 0;
    QString lastFolder;
    int captureStarts = 0;
    bool writeChunkFirst = false;
    bool captureFailure = false;
    /// Set: the capture start answers only once it is set (audio devices that hang).
    std::shared_ptr<AsyncEvent> captureHold;
    std::shared_ptr<FakeRecorder> recorder;
    int pipelineRuns = 0;
    // Empty before the first run and also after a run without a hint; pipelineRuns tells the two
    // apart.
    std::optional<int> lastHint;
    int heldPipelines = 0;
    // One gate per pipeline run, in starting order; opened gates stay in the list.
    std::vector<std::shared_ptr<AsyncEvent>> gates;
    std::optional<QString> pipelineFailure;
    std::optional<ConversationUpdate> finalUpdate;
    std::shared_ptr<CountingActivity> activity = std::make_shared<CountingActivity>();
};

} // namespace vesko::test
