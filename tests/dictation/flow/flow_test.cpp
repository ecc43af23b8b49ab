// One dictation end to end over fakes: the phase and flag table, the start guards, the
// save-or-discard table of a stop, the failure kinds of processing, delivery and its text
// rules, the salvage handlers and the paste of the cached dictation.
#include "flowtest.h"

#include <dictation/pipeline/recognitionroute.h>
#include <recognition/localrecognitionengine.h>
#include <shared/deviceonlypolicy.h>

#include "audiocaptureerror.h"
#include "veskoapierror.h"
#include "writingconfiguration.h"

#include <helddisk.h>
#include <recordtext.h>
#include <support/diagnosticlogger.h>
#include <support/shownerror.h>

#include <QFileInfo>
#include <QMetaMethod>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

using namespace vesko;
using namespace vesko::flow;
using namespace vesko::flow::test;

namespace {
const QString kStopped = QStringLiteral("Обработка остановлена. Запись сохранена для повтора.");

/// A full disk under the journal location: every start fails there as the journal's header
/// write does.
struct UnwritableJournals final : JournalFactory {
    std::shared_ptr<CaptureJournal> begin(const CaptureJournal::Manifest &) override
    {
        throw AudioNativeError(QStringLiteral("POSIX"), ENOSPC, QStringLiteral("write header: No space left on device"));
    }
    int recoverAtLaunch(const QString &) override { return 0; }
    void discardJournals(const QString &) override {}
};

/// A recovery that takes a while, as a slow disk makes it, and notes when it has let go.
struct SlowJournals final : JournalFactory {
    std::atomic<bool> entered = false;
    std::atomic<bool> done = false;
    std::shared_ptr<CaptureJournal> begin(const CaptureJournal::Manifest &) override { return nullptr; }
    int recoverAtLaunch(const QString &) override
    {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        done = true;
        return 0;
    }
    void discardJournals(const QString &) override {}
};
} // namespace

TEST_F(FlowTest, PhaseAndFlagsMoveRowByRowThroughOneDictation)
{
    flow->startRecording();
    // Start accepted: nothing asynchronous has run yet.
    EXPECT_EQ(rows.back(), (Row{"starting", true, true, false, false}));
    until([this] { return flow->session().phase() == Phase::recording; });
    EXPECT_EQ(rows.back(), (Row{"recording", false, true, false, false}));

    FakeFlowPipeline::Outcome waiting;
    waiting.result = ProcessedDictation{QStringLiteral("привет"), lowerUuid(QUuid::createUuid())};
    waiting.waits = true;
    pipeline.outcomes.push_back(waiting);
    flow->handleHotkeyUp();
    until([this] { return pipeline.runs == 1; });
    EXPECT_EQ(rows.back(), (Row{"processing", false, false, true, false}));
    const std::size_t beforeDelivery = rows.size();
    pipeline.release->set();
    until([this] { return idle(); });
    EXPECT_TRUE(sawRow({"delivering", false, false, true, true}, beforeDelivery));
    EXPECT_EQ(rows.back(), (Row{"none", false, false, false, false}));
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово привет "));

    // Microphone start failed.
    rows.clear();
    capture.startError = std::make_exception_ptr(AudioCaptureError(AudioCaptureError::startupTimedOut));
    flow->startRecording();
    until([this] { return !flow->isRecording(); });
    EXPECT_EQ(rows.back(), (Row{"none", false, false, false, false}));

    // Stop or cancellation.
    rows.clear();
    capture.startError = nullptr;
    startDictation();
    flow->stopRecording(true, false);
    EXPECT_EQ(rows.back(), (Row{"none", false, false, false, false}));
}

TEST_F(FlowTest, StartGuardsRefuseWithTheirNotices)
{
    struct Case {
        const char *what;
        std::function<void()> script;
        QString notice; // empty: none
    };
    const std::vector<Case> cases{
        {"conversation recording", [this] { conversations.recording = true; }, QStringLiteral("Идёт запись разговора")},
        {"conversation preparing", [this] { conversations.preparing = true; }, QStringLiteral("Готовится запись разговора")},
        {"signed out", [this] { account.revision.reset(); }, QStringLiteral("Требуется вход")},
        {"permission denied", [this] { flow->services().microphonePermission = [] { return MicrophonePermission::denied; }; },
         QStringLiteral("Нет доступа к микрофону")},
        {"permission restricted", [this] { flow->services().microphonePermission = [] { return MicrophonePermission::restricted; }; },
         QStringLiteral("Нет доступа к микрофону")},
        {"permission not asked", [this] { flow->services().microphonePermission = [] { return MicrophonePermission::notDetermined; }; },
         QStringLiteral("Нужен доступ к микрофону")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        conversations = {};
        const auto revision = account.revision = QUuid::createUuid();
        flow->services().microphonePermission = nullptr;
        overlay.notice.reset();
        c.script();
        flow->handleHotkeyDown();
        EXPECT_FALSE(flow->isRecording());
        EXPECT_FALSE(flow->session().current());
        ASSERT_TRUE(overlay.notice);
        EXPECT_EQ(overlay.notice->title, c.notice);
        EXPECT_FALSE(hotkeys->stateSnapshot().callbackActive);
        (void)revision;
    }
    EXPECT_TRUE(capture.log.isEmpty());
    EXPECT_TRUE(attempts.events.empty());
}

TEST_F(FlowTest, BusyStartChangesNothingAndAJournalFailureUndoesTheStart)
{
    startDictation();
    const auto ticket = flow->session().current();
    flow->startRecording();
    EXPECT_EQ(flow->session().current(), ticket);
    flow->stopRecording(true, false);

    // An unwritable journal location: the log keeps the file system's words, and never the
    // generic sentence, which the person did not read.
    UnwritableJournals failing;
    flow->services().journals = &failing;
    attempts.events.clear();
    std::mutex logged;
    QStringList lines;
    DiagnosticLogger &logger = DiagnosticLogger::shared();
    const int watching = logger.addObserver([&](DiagnosticLogger::Level, const QString &, const QString &message) {
        std::lock_guard lock(logged);
        lines << message;
    });
    flow->startRecording();
    logger.flush();
    logger.removeObserver(watching);
    {
        std::lock_guard lock(logged);
        for (const QString &line : lines)
            EXPECT_FALSE(line.contains(unknownErrorSentence())) << line.toStdString();
    }
    EXPECT_FALSE(flow->isRecording());
    EXPECT_FALSE(flow->session().current());
    ASSERT_TRUE(flow->lastError());
    EXPECT_TRUE(flow->lastError()->startsWith(QStringLiteral("Не удалось начать запись: ")));
    ASSERT_TRUE(overlay.notice);
    EXPECT_EQ(overlay.notice->title, QStringLiteral("Не удалось начать запись"));
    // A sentence for the user; the file system's words go to the log.
    const QString full = QStringLiteral("На диске не осталось места. Освободи место и попробуй ещё раз.");
    EXPECT_EQ(flow->lastError(), QStringLiteral("Не удалось начать запись: ") + full);
    EXPECT_EQ(overlay.notice->text, full);
    EXPECT_EQ(attempts.phases(), (QStringList{QStringLiteral("started"), QStringLiteral("failed:storage")}));
    flow->services().journals = &journals;
}

TEST_F(FlowTest, APressWhileTheDictationBeforeIsProcessedRecordsAndBothArriveInOrder)
{
    // The first waits in its upload when the second press comes.
    startDictation();
    FakeFlowPipeline::Outcome first;
    first.result = ProcessedDictation{QStringLiteral("первый"), lowerUuid(QUuid::createUuid())};
    first.waits = true;
    pipeline.outcomes.push_back(first);
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("второй"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    flow->handleHotkeyUp();
    until([this] { return pipeline.runs == 1; });
    const auto firstTicket = flow->session().current();
    flow->startRecording();
    EXPECT_TRUE(flow->isRecording()) << "the press records";
    EXPECT_TRUE(flow->isTranscribing()) << "the first is still processed";
    EXPECT_NE(flow->session().current(), firstTicket);
    EXPECT_EQ(flow->waitingDictations(), 1);
    EXPECT_FALSE(overlay.log.contains(QStringLiteral("stillProcessing:") + DictationFlow::stillProcessingText()));
    until([this] { return flow->session().phase() == Phase::recording; });

    // The first's text is ready while the second records: it goes to its field meanwhile,
    // and the second press goes on; the second is processed only after the first.
    pipeline.release->set();
    until([this] { return fieldValue().toLower().contains(QStringLiteral("первый")); });
    EXPECT_TRUE(flow->isRecording());
    EXPECT_EQ(pipeline.runs, 1);
    flow->handleHotkeyUp();
    until([this] { return idle() && pipeline.runs == 2; });
    settle();
    const QString value = fieldValue().toLower();
    EXPECT_TRUE(value.contains(QStringLiteral("первый")) && value.contains(QStringLiteral("второй"))) << value.toStdString();
    EXPECT_LT(value.indexOf(QStringLiteral("первый")), value.indexOf(QStringLiteral("второй"))) << value.toStdString();
    EXPECT_EQ(flow->waitingDictations(), 0);
    EXPECT_EQ(flow->pendingCloudRetryCount(), 0);
    EXPECT_EQ(attempts.phases().count(QStringLiteral("succeeded")), 2) << qPrintable(attempts.phases().join(u','));
}

TEST_F(FlowTest, BackToBackPressesCutTheTailShortAndEachStartsOnceTheMicrophoneIsLetGo)
{
    // Five dictations, each press coming as the key goes up.
    for (int i = 0; i < 5; ++i)
        pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("слово%1").arg(i), lowerUuid(QUuid::createUuid())}, nullptr, false});
    startDictation();
    for (int i = 1; i < 5; ++i) {
        flow->handleHotkeyUp();
        // Every other press comes before the key-up's stop has even run.
        if (i % 2 == 0)
            settle();
        flow->startRecording();
        ASSERT_TRUE(flow->isRecording()) << i;
        until([this] { return flow->session().phase() == Phase::recording; });
    }
    flow->handleHotkeyUp();
    until([this] { return idle() && pipeline.runs == 5; });
    settle();
    const QString value = fieldValue().toLower();
    int at = -1;
    for (int i = 0; i < 5; ++i) {
        const int next = int(value.indexOf(QStringLiteral("слово%1").arg(i)));
        EXPECT_GT(next, at) << "dictation " << i << " in " << value.toStdString();
        at = next;
    }
    // Every new capture started after the one before let go of the microphone.
    const QStringList order = capture.log.filter(QRegularExpression(QStringLiteral("^(start|detach)$")));
    for (int i = 0; i + 1 < order.size(); ++i)
        EXPECT_NE(order[i], order[i + 1]) << qPrintable(order.join(u','));
}

TEST_F(FlowTest, AHotkeyReleasedAndPressedAgainAtOnceStopsTheFirstAndHoldsTheSecond)
{
    flow->setupRecordingFlow();
    FakeFlowPipeline::Outcome first;
    first.result = ProcessedDictation{QStringLiteral("первый"), lowerUuid(QUuid::createUuid())};
    first.waits = true;
    pipeline.outcomes.push_back(first);
    hotkeyTap->pressModifier(hotkey::kDefaultKeyCode);
    until([this] { return flow->session().phase() == Phase::recording; });
    clock.advance(std::chrono::seconds(2));
    // The release and the next press reach the flow together.
    hotkeyTap->releaseModifier(hotkey::kDefaultKeyCode);
    hotkeyTap->pressModifier(hotkey::kDefaultKeyCode);
    until([this] { return flow->waitingDictations() == 1 && flow->session().phase() == Phase::recording; });
    pipeline.release->set();
    until([this] { return fieldValue().toLower().contains(QStringLiteral("первый")); });
    settle();
    EXPECT_TRUE(hotkeys->stateSnapshot().callbackActive) << "the second press is still held";
    EXPECT_TRUE(flow->isRecording());
    // Its release stops it as any release does.
    hotkeyTap->releaseModifier(hotkey::kDefaultKeyCode);
    until([this] { return idle(); });
    EXPECT_EQ(pipeline.runs, 2);
}

TEST_F(FlowTest, APressBeyondTheWaitingLimitChangesNothingButSaysSo)
{
    FakeFlowPipeline::Outcome held;
    held.result = ProcessedDictation{QStringLiteral("текст"), lowerUuid(QUuid::createUuid())};
    held.waits = true;
    pipeline.outcomes.push_back(held);
    startDictation();
    flow->handleHotkeyUp();
    until([this] { return pipeline.runs == 1; });
    // Each further dictation records and waits behind the held one; the one before the last
    // is still short of its draft when Escape comes (a download slow to give way holds it).
    const auto hold = std::make_shared<AsyncEvent>();
    for (int i = 1; i < DictationFlow::waitingLimit; ++i) {
        if (i == DictationFlow::waitingLimit - 2)
            companions.transferHold = hold;
        flow->startRecording();
        ASSERT_TRUE(flow->isRecording()) << i;
        until([this] { return flow->session().phase() == Phase::recording; });
        flow->handleHotkeyUp();
        until([this] { return !flow->isRecording(); });
        settle();
        clock.advance(std::chrono::seconds(1));
        settle();
    }
    ASSERT_EQ(flow->waitingDictations() + 1, DictationFlow::waitingLimit);
    overlay.log.clear();
    attempts.events.clear();
    flow->startRecording();
    EXPECT_FALSE(flow->isRecording());
    EXPECT_TRUE(attempts.events.empty());
    EXPECT_EQ(overlay.log, QStringList{QStringLiteral("stillProcessing:") + DictationFlow::stillProcessingText()});

    // Escape while none records stops them all; every one keeps its audio for a retry.
    flow->stopRecording(true, false);
    hold->set();
    until([this] { return idle(); });
    settle();
    EXPECT_EQ(flow->waitingDictations(), 0);
    EXPECT_EQ(flow->lastError(), kStopped);
    // The last one's audio was still in its journal: it becomes a draft once sealed.
    until([this] { return drafts().size() == std::size_t(DictationFlow::waitingLimit); });
}

TEST_F(FlowTest, AnEscapeWhileTheNextOneRecordsCancelsThatOneAloneAndTheFirstArrives)
{
    startDictation();
    FakeFlowPipeline::Outcome first;
    first.result = ProcessedDictation{QStringLiteral("первый"), lowerUuid(QUuid::createUuid())};
    first.waits = true;
    pipeline.outcomes.push_back(first);
    flow->handleHotkeyUp();
    until([this] { return pipeline.runs == 1; });
    flow->startRecording();
    until([this] { return flow->session().phase() == Phase::recording; });
    flow->stopRecording(true, false);
    EXPECT_FALSE(flow->isRecording());
    EXPECT_TRUE(flow->isTranscribing()) << "the first goes on";
    pipeline.release->set();
    until([this] { return idle(); });
    settle();
    EXPECT_TRUE(fieldValue().toLower().contains(QStringLiteral("первый"))) << fieldValue().toStdString();
    EXPECT_TRUE(drafts().empty()) << "the cancelled recording is discarded";
}

TEST_F(FlowTest, ACancelledDictationsJournalGoesWithoutHoldingTheMainThread)
{
    // The journal syncs its new files at once: with the disk held, that sync waits.
    vesko::test::HeldDisk &disk = vesko::test::HeldDisk::shared();
    disk.hold(true);
    startDictation();
    ASSERT_TRUE(disk.waitUntilASyncIsHeld());
    const auto journal = flow->recording().journal;
    ASSERT_TRUE(journal);
    const QString audio = journal->audioURL();
    // Lets the disk go in the end, should the cancel wait for it.
    std::atomic<bool> cancelled{false};
    std::thread safety([&] {
        for (int i = 0; i < 200 && !cancelled; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        disk.hold(false);
    });
    flow->stopRecording(true, false);
    const bool heldMeanwhile = disk.isHeld();
    cancelled = true;
    disk.hold(false);
    safety.join();
    EXPECT_TRUE(heldMeanwhile) << "the cancel waited for the disk";
    EXPECT_FALSE(flow->isRecording());
    until([&] { return !QFileInfo::exists(audio); });
    EXPECT_FALSE(QFileInfo::exists(audio));
    EXPECT_FALSE(QFileInfo::exists(journal->metadataURL()));
}

TEST_F(FlowTest, MicrophoneStartFailuresUndoTheStartWithTheirMessage)
{
    struct Case {
        std::exception_ptr error;
        QString message; // empty: a cancellation, nothing shown
    };
    const std::vector<Case> cases{
        {std::make_exception_ptr(AudioCaptureError(AudioCaptureError::noInputDevice)),
         QStringLiteral("Выбранный микрофон недоступен. Подключи его и повтори запись.")},
        {std::make_exception_ptr(AudioCaptureError(AudioCaptureError::deviceSelectionFailed)),
         QStringLiteral("Не удалось подключить выбранный микрофон. Повтори запись.")},
        {std::make_exception_ptr(AudioCaptureError(AudioCaptureError::formatConversionFailed)),
         QStringLiteral("Не удалось подготовить звук микрофона. Повтори запись.")},
        {std::make_exception_ptr(AudioCaptureError(AudioCaptureError::startupTimedOut)),
         QStringLiteral("Микрофон не начал передавать звук. Проверь подключение и повтори запись.")},
        {std::make_exception_ptr(std::runtime_error("boom")),
         QStringLiteral("Не удалось подключить микрофон. Проверь подключение и повтори запись.")},
        {std::make_exception_ptr(CancelledError()), QString()},
    };
    const QString journalFolder =
        env.dataHome() + QStringLiteral("/Vesko/Recordings/") + owner() + QStringLiteral("/CaptureRecovery");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        attempts.events.clear();
        overlay.notice.reset();
        capture.startError = c.error;
        flow->startRecording();
        until([this] { return !flow->isRecording(); });
        settle();
        EXPECT_FALSE(flow->session().current());
        EXPECT_FALSE(flow->isPreparingMicrophone());
        // The journal goes on a worker.
        until([&] { return QDir(journalFolder).entryList(QDir::Files).isEmpty(); });
        EXPECT_TRUE(QDir(journalFolder).entryList(QDir::Files).isEmpty());
        if (c.message.isEmpty()) {
            EXPECT_FALSE(overlay.notice);
            EXPECT_EQ(attempts.phases().last(), QStringLiteral("cancelled:input_unavailable"));
        } else {
            ASSERT_TRUE(overlay.notice);
            EXPECT_EQ(overlay.notice->title, QStringLiteral("Микрофон недоступен"));
            EXPECT_EQ(overlay.notice->text, c.message);
            EXPECT_EQ(overlay.notice->actionTitle, QStringLiteral("Выбрать микрофон"));
            EXPECT_EQ(attempts.phases().last(), QStringLiteral("failed:input_unavailable"));
        }
    }
}

TEST_F(FlowTest, EscapeDuringTheMicrophoneStartRecordsOneCancelledEvent)
{
    capture.startWaits = true;
    flow->startRecording();
    until([this] { return capture.log.contains(QStringLiteral("start")); });
    flow->stopRecording(true, false);
    until([this] { return !flow->isRecording(); });
    settle();
    EXPECT_EQ(attempts.phases(), (QStringList{QStringLiteral("started"), QStringLiteral("cancelled")}));
    EXPECT_FALSE(overlay.notice);
    EXPECT_FALSE(flow->lastError());
}

TEST_F(FlowTest, SaveOrDiscardTableCellByCell)
{
    enum class How { accidental, cancel, neither };
    struct Cell {
        How how;
        std::optional<Phase> phase;
        bool save;
    };
    const std::vector<Cell> table{
        {How::accidental, std::nullopt, false}, {How::accidental, Phase::starting, false},
        {How::accidental, Phase::recording, false}, {How::accidental, Phase::processing, false},
        {How::accidental, Phase::delivering, false},
        {How::cancel, std::nullopt, true}, {How::cancel, Phase::starting, false},
        {How::cancel, Phase::recording, false}, {How::cancel, Phase::processing, true},
        {How::cancel, Phase::delivering, true},
        {How::neither, std::nullopt, true}, {How::neither, Phase::starting, false},
        {How::neither, Phase::recording, true}, {How::neither, Phase::processing, true},
        {How::neither, Phase::delivering, true},
    };
    std::function<void()> stopHook;
    auto paste = desktop.keys.onPaste;
    desktop.keys.onPaste = [&](PasteChord chord) {
        if (stopHook) {
            auto hook = std::move(stopHook);
            stopHook = nullptr;
            hook();
            return;
        }
        paste(chord);
    };
    for (const auto &cell : table) {
        SCOPED_TRACE(QStringLiteral("how=%1 phase=%2").arg(int(cell.how)).arg(phaseName(cell.phase)).toStdString());
        for (const auto &d : drafts())
            store()->resolve(d.requestID);
        flow->refreshPendingCloudRetryCount(owner());
        ASSERT_EQ(flow->pendingCloudRetryCount(), 0);
        auto stop = [&] { flow->stopRecording(cell.how == How::cancel, cell.how == How::accidental); };
        capture.startWaits = cell.phase == Phase::starting;
        capture.release = std::make_shared<AsyncEvent>();
        flow->startRecording();
        if (cell.phase == Phase::starting) {
            until([this] { return capture.log.contains(QStringLiteral("start")); });
            stop();
        } else {
            until([this] { return flow->session().phase() == Phase::recording; });
            if (cell.phase == Phase::recording || !cell.phase) {
                if (!cell.phase)
                    const_cast<DictationSession &>(flow->session()).clear();
                stop();
            } else if (cell.phase == Phase::processing) {
                FakeFlowPipeline::Outcome waits;
                waits.waits = true;
                waits.result = ProcessedDictation{QStringLiteral("x"), {}};
                pipeline.outcomes.push_back(waits);
                flow->handleHotkeyUp();
                until([this] { return pipeline.runs > 0 && flow->session().phase() == Phase::processing; });
                pipeline.runs = 0;
                stop();
            } else {
                // Stopped while pasting; the pipeline keeps the draft here to show it stays.
                pipeline.resolvesDraft = false;
                stopHook = stop;
                flow->handleHotkeyUp();
                until([&] { return !stopHook && idle(); });
            }
        }
        until([this] { return idle(); });
        let(clock, 1s);
        until([&] { return !cell.save || flow->pendingCloudRetryCount() == 1; });
        if (cell.save) {
            EXPECT_EQ(flow->lastError(), kStopped);
            EXPECT_EQ(flow->pendingCloudRetryCount(), 1);
        } else {
            EXPECT_FALSE(flow->lastError());
            EXPECT_EQ(flow->pendingCloudRetryCount(), 0);
        }
        capture.log.clear();
        capture.startWaits = false;
        pipeline.outcomes.clear();
        pipeline.resolvesDraft = true;
        pipeline.release = std::make_shared<AsyncEvent>();
    }
}

TEST_F(FlowTest, FailureKindsGiveTheirAttemptCodeNoticeAndRetryMark)
{
    struct Case {
        const char *what;
        std::exception_ptr error;
        int seconds;     // length of the recording
        bool online;
        QString attempt; // phase:code
        QString notice;  // empty: silent
        bool marked;
    };
    const auto transport = std::make_exception_ptr(TransportError(TransportError::Code::timedOut));
    const auto badServer = std::make_exception_ptr(TransportError(TransportError::Code::other));
    const std::vector<Case> cases{
        {"timed out", transport, 4, true, "failed:network", "Не удалось обработать", true},
        {"bad server response", badServer, 4, true, "failed:network", "Не удалось обработать", false},
        {"uncertain", std::make_exception_ptr(CloudResultError(CloudResultError::Case::uncertain)), 4, true,
         "failed:unknown", "Не удалось обработать", true},
        {"never reached", std::make_exception_ptr(CloudResultError(CloudResultError::Case::unreached)), 4, true,
         "failed:network", "Не удалось обработать", true},
        {"empty result", std::make_exception_ptr(CloudResultError(CloudResultError::Case::empty)), 4, true,
         "failed:unknown", "Не удалось обработать", false},
        {"offline", std::make_exception_ptr(FlowError(QStringLiteral("Сбой"))), 4, false, "failed:unknown",
         "Не удалось обработать", true},
        {"no speech, long", std::make_exception_ptr(MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::noSpeech)), 4, true,
         "failed:no_speech", "Речь не распознана", false},
        {"no speech, short", std::make_exception_ptr(MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::noSpeech)), 2, true,
         "failed:no_speech", "", false},
        {"cancelled", std::make_exception_ptr(CancelledError()), 4, true, "cancelled:unknown", "", false},
        // What waits for this computer's recognition goes by itself once it is free or there.
        {"local recognition busy", std::make_exception_ptr(LocalRecognitionError(LocalRecognitionError::Code::busy)), 4, true,
         "failed:unknown", "Не удалось обработать", true},
        {"model removed to be fetched again", std::make_exception_ptr(LocalRecognitionError(LocalRecognitionError::Code::notReady)), 4,
         true, "failed:unknown", "Не удалось обработать", true},
        {"model not there yet",
         std::make_exception_ptr(OfflineRecognitionError(RecognitionRouteReason::offlineModelMissing(QStringLiteral("нет модели")))), 4,
         true, "failed:unknown", "Не удалось обработать", true},
        {"unsupported language", std::make_exception_ptr(LocalRecognitionError(LocalRecognitionError::Code::unsupportedLanguage)), 4,
         true, "failed:unknown", "Не удалось обработать", false},
        // As the pipeline adapter hands them on, their cause in the code.
        {"model not there yet, handed on", std::make_exception_ptr(FlowError(QStringLiteral("Запись сохранена."), QStringLiteral("offline_model_missing"))),
         4, true, "failed:unknown", "Не удалось обработать", true},
        {"busy, handed on", std::make_exception_ptr(FlowError(QStringLiteral("Модель занята."), QStringLiteral("busy"))), 4, true,
         "failed:unknown", "Не удалось обработать", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &d : drafts())
            store()->resolve(d.requestID);
        attempts.events.clear();
        overlay.notice.reset();
        feedback.sounds.clear();
        inputs.value.hasInternet = c.online;
        capture.samples.assign(16000 * c.seconds, 500);
        FakeFlowPipeline::Outcome outcome;
        outcome.error = c.error;
        pipeline.outcomes.push_back(outcome);
        startDictation();
        releaseAndFinish();
        EXPECT_EQ(attempts.phases().last(), c.attempt);
        if (c.notice.isEmpty()) {
            EXPECT_FALSE(overlay.notice);
            EXPECT_FALSE(feedback.sounds.contains(QStringLiteral("error@0.8")));
        } else {
            ASSERT_TRUE(overlay.notice);
            EXPECT_EQ(overlay.notice->title, c.notice);
            EXPECT_TRUE(feedback.sounds.contains(QStringLiteral("error@0.8")));
        }
        const auto saved = drafts();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].macAutomaticRetryPending.value_or(false), c.marked);
        inputs.value.hasInternet = true;
        flow->resetRecordingState(); // also drops the automatic retry scheduled by a mark
    }
}

TEST_F(FlowTest, ProcessingFailureNoticeOpensTheMainWindowAndRenamesThePhone)
{
    FakeFlowPipeline::Outcome outcome;
    outcome.error = std::make_exception_ptr(FlowError(QStringLiteral("Открой приложение на iPhone")));
    pipeline.outcomes.push_back(outcome);
    startDictation();
    releaseAndFinish();
    EXPECT_EQ(flow->lastError(), QStringLiteral("Открой приложение на компьютер"));
    EXPECT_EQ(flow->errorShownInOverlay(), flow->lastError());
    ASSERT_TRUE(overlay.notice);
    EXPECT_EQ(overlay.notice->actionTitle, QStringLiteral("Открыть Vesko"));
    EXPECT_EQ(overlay.notice->duration, 9);
    int opened = 0;
    QObject::connect(flow.get(), &DictationFlow::openMainRequested, [&] { ++opened; });
    overlay.log.clear();
    overlay.notice->onAction();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(overlay.log, QStringList{QStringLiteral("hide")});
}

TEST_F(FlowTest, SilentOrZeroAudioIsNeverProcessed)
{
    // All samples exactly zero: the journal goes, no draft, the no-signal issue.
    capture.samples.assign(16000 * 4, 0);
    startDictation();
    releaseAndFinish();
    EXPECT_EQ(pipeline.runs, 0);
    EXPECT_TRUE(drafts().empty());
    ASSERT_TRUE(overlay.notice);
    EXPECT_EQ(overlay.notice->title, QStringLiteral("В записи нет звука"));
    EXPECT_EQ(attempts.phases().last(), QStringLiteral("failed:no_signal"));

    // 4,799 samples and no audio back: too short, silent.
    overlay.notice.reset();
    capture.samples.assign(4799, 100);
    startDictation();
    releaseAndFinish();
    EXPECT_EQ(pipeline.runs, 0);
    EXPECT_FALSE(overlay.notice);

    // 4,800 samples reported but nothing written: the file error, shown.
    capture.samples.clear();
    CaptureSignal reported;
    reported.count = 4800;
    reported.firstSignal = 0;
    capture.signalOverride = reported;
    startDictation();
    releaseAndFinish();
    ASSERT_TRUE(overlay.notice);
    EXPECT_EQ(overlay.notice->title, QStringLiteral("Не удалось обработать"));
}

TEST_F(FlowTest, ReleasingBeforeTheMicrophoneStartedDiscards)
{
    capture.startWaits = true;
    flow->startRecording();
    until([this] { return capture.log.contains(QStringLiteral("start")); });
    flow->handleHotkeyUp();
    until([this] { return !flow->isRecording(); });
    let(clock, 1s);
    EXPECT_FALSE(flow->lastError());
    EXPECT_TRUE(drafts().empty());
    EXPECT_EQ(pipeline.runs, 0);
}

TEST_F(FlowTest, TwoStopRequestsProcessOnce)
{
    startDictation();
    flow->handleHotkeyUp();
    flow->finishCurrentDictation();
    until([this] { return idle(); });
    settle();
    EXPECT_EQ(pipeline.runs, 1);
}

TEST_F(FlowTest, AccountChangeDuringThePipelineShowsAndRecordsNothing)
{
    FakeFlowPipeline::Outcome waits;
    waits.waits = true;
    waits.result = ProcessedDictation{QStringLiteral("x"), {}};
    pipeline.outcomes.push_back(waits);
    startDictation();
    flow->handleHotkeyUp();
    until([this] { return pipeline.runs == 1; });
    const auto recorded = attempts.events.size();
    account.revision = QUuid::createUuid();
    pipeline.release->set();
    until([this] { return !flow->session().current(); });
    settle();
    EXPECT_EQ(attempts.events.size(), recorded);
    EXPECT_FALSE(overlay.notice);
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово "));
}

TEST_F(FlowTest, DeliveryFitsCaseAndPeriodToTheField)
{
    struct Case {
        QString field;
        qint64 caret;
        QString recognised;
        QString expected;
    };
    const std::vector<Case> cases{
        // Caret at the end right after a word: capitalised, final period dropped, one space
        // after, joined to the word by a full stop.
        {QStringLiteral("Слово"), 5, QStringLiteral("привет мир."), QStringLiteral("Слово. Привет мир ")},
        // After a space the person typed, or after an open clause, the sentence goes on.
        {QStringLiteral("Слово "), 6, QStringLiteral("Привет мир."), QStringLiteral("Слово привет мир ")},
        {QStringLiteral("Я думаю, что"), 12, QStringLiteral("Десятая фраза."), QStringLiteral("Я думаю, что десятая фраза ")},
        {QStringLiteral("Я думаю, что "), 13, QStringLiteral("Восьмая фраза."), QStringLiteral("Я думаю, что восьмая фраза ")},
        {QStringLiteral("Поехали в"), 9, QStringLiteral("Москву."), QStringLiteral("Поехали в москву ")},
        // After a full stop, a space; across a line break, nothing.
        {QStringLiteral("Слово."), 6, QStringLiteral("привет."), QStringLiteral("Слово. Привет ")},
        {QStringLiteral("Слово\n"), 6, QStringLiteral("привет."), QStringLiteral("Слово\nПривет ")},
        // Mid-text at the start of a line (a mail body with its signature below): a sentence
        // starts there, as at the end of the field, whatever ends the line above.
        {QStringLiteral("Слово\nконец"), 6, QStringLiteral("привет."), QStringLiteral("Слово\nПривет конец")},
        {QStringLiteral("Слово\n\n-- \nПодпись"), 6, QStringLiteral("Привет."), QStringLiteral("Слово\nПривет. \n-- \nПодпись")},
        {QStringLiteral("Итог:\n  конец"), 8, QStringLiteral("первое."), QStringLiteral("Итог:\n  Первое конец")},
        {QStringLiteral("Слово\r\nДальше"), 7, QStringLiteral("привет."), QStringLiteral("Слово\r\nПривет. Дальше")},
        {QStringLiteral("Слово\u2029конец"), 6, QStringLiteral("iPhone"), QStringLiteral("Слово\u2029iPhone конец")},
        // A line break further back leaves the word before the caret in charge.
        {QStringLiteral("Слово\nи конец"), 8, QStringLiteral("Привет."), QStringLiteral("Слово\nи привет конец")},
        // After a clause mark the first letter stays as recognised.
        {QStringLiteral("Итак, "), 6, QStringLiteral("привет."), QStringLiteral("Итак, привет ")},
        // Mid-text, touching text on both sides: one space before and one after.
        {QStringLiteral("Итак,дальше"), 5, QStringLiteral("привет."), QStringLiteral("Итак, привет дальше")},
        // Mid-sentence: lower-cased after the word before, abbreviations keep their period.
        {QStringLiteral("Я сказал и ушёл"), 9, QStringLiteral("Привет и т.д."), QStringLiteral("Я сказал привет и т.д. и ушёл")},
        // Before the start of the next sentence: a final period is added.
        {QStringLiteral("Готово. Дальше"), 8, QStringLiteral("Ещё одно"), QStringLiteral("Готово. Ещё одно. Дальше")},
        // All capitals stay.
        {QStringLiteral("Я сказал и ушёл"), 9, QStringLiteral("НАТО"), QStringLiteral("Я сказал НАТО и ушёл")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        setField(c.field, {c.caret, 0});
        pipeline.outcomes.push_back({ProcessedDictation{c.recognised, lowerUuid(QUuid::createUuid())}, nullptr, false});
        startDictation();
        releaseAndFinish();
        EXPECT_EQ(fieldValue(), c.expected);
    }
    EXPECT_TRUE(feedback.sounds.contains(QStringLiteral("transcriptInsert@0.8")));
    EXPECT_EQ(flow->lastTranscript(), QStringLiteral("НАТО"));
    EXPECT_EQ(cache.cachedText(), QStringLiteral("НАТО"));
    EXPECT_EQ(corrections.tracked, int(cases.size()));
    EXPECT_EQ(corrections.deviceOnly, false);
    EXPECT_TRUE(companions.momentReason == std::nullopt);
}

TEST_F(FlowTest, DeliveryWritesTheInsertionRecord)
{
    const auto record = dictateAndReadRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value(QStringLiteral("confirmation")), QStringLiteral("confirmed"));
    EXPECT_EQ(record->value(QStringLiteral("bundleID")), QStringLiteral("org.example.Editor"));
    EXPECT_EQ(analytics.events, (QStringList{QStringLiteral("dictation_started"), QStringLiteral("dictation_completed")}));
    EXPECT_EQ(attempts.phases(), (QStringList{QStringLiteral("started"), QStringLiteral("succeeded")}));
    // The panel gets the field the text went to.
    EXPECT_TRUE(companions.momentTarget);
}

TEST_F(FlowTest, ADeliveryInABrowserRecordsThePagesSite)
{
    struct Case {
        const char *identity;
        std::optional<QString> shown;
        std::optional<QString> site;
        bool asked;
    };
    const Case cases[] = {
        {"firefox-esr", QStringLiteral("example.org"), QStringLiteral("example.org"), true},
        {"firefox-esr", std::nullopt, std::nullopt, true},
        {"org.example.Editor", QStringLiteral("example.org"), std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identity + (" " + c.shown.value_or(QStringLiteral("none")).toStdString()));
        desktop.addApplication(kEditorPid, QString::fromLatin1(c.identity), QStringLiteral("Браузер"));
        setField(QStringLiteral("Слово "), {6, 0});
        browserHost = c.shown;
        siteAsks.clear();
        const auto record = dictateAndReadRecord();
        ASSERT_TRUE(record);
        if (c.site)
            EXPECT_EQ(record->value(QStringLiteral("site")), *c.site);
        else
            EXPECT_FALSE(record->contains(QStringLiteral("site")));
        // An empty list is checked as such: Qt compares two empty lists of numbers with a
        // null pointer when one of them never held any.
        if (c.asked)
            EXPECT_EQ(siteAsks, QList<qint32>{kEditorPid});
        else
            EXPECT_TRUE(siteAsks.isEmpty()) << siteAsks.size();
    }
    // The badge names it.
    EXPECT_EQ(insertionBadgeText(TextInserter::Record{{QStringLiteral("name"), QStringLiteral("Firefox")},
                                                      {QStringLiteral("confirmation"), QStringLiteral("confirmed")},
                                                      {QStringLiteral("site"), QStringLiteral("example.org")}}),
              QStringLiteral("Вставлено на example.org в Firefox"));
}

TEST_F(FlowTest, PasswordFieldsNeverReceiveText)
{
    // The captured field turned into a password field while the dictation was processed.
    FakeFlowPipeline::Outcome waits;
    waits.waits = true;
    waits.result = ProcessedDictation{QStringLiteral("секрет"), {}};
    pipeline.outcomes.push_back(waits);
    startDictation();
    flow->handleHotkeyUp();
    until([this] { return pipeline.runs == 1; });
    ASSERT_TRUE(flow->recording().target);
    desktop.accessibility->modify(kField, [](auto &f) { f.textRole = QStringLiteral("password text"); });
    pipeline.release->set();
    until([this] { return idle(); });
    settle();
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово "));
    EXPECT_EQ(companions.momentReason, QStringLiteral("password-field"));
    EXPECT_EQ(corrections.tracked, 0);

    // A password field that cannot be captured at all.
    companions.momentReason.reset();
    startDictation();
    EXPECT_FALSE(flow->recording().target);
    releaseAndFinish();
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово "));
    EXPECT_EQ(companions.momentReason, QStringLiteral("password-field"));
}

TEST_F(FlowTest, AProgramThatShowsNoFocusedFieldGetsNoBlindPaste)
{
    // On the bus, nothing focused shown: the field may be a password field, so nothing is
    // pasted. An editor's dictation waits on the clipboard, and the panel says so.
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("секрет"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    desktop.accessibility->hideFocus(kEditorPid);
    startDictation();
    EXPECT_FALSE(flow->recording().target);
    const int offers = desktop.clipboard.offers;
    releaseAndFinish();
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово "));
    EXPECT_EQ(desktop.clipboard.offers, offers);
    EXPECT_TRUE(desktop.keys.chords.isEmpty());
    ASSERT_FALSE(companions.log.isEmpty());
    EXPECT_EQ(companions.log.last(), QStringLiteral("moment:0:0:copy-only"));
    ASSERT_EQ(desktop.clipboard.items().size(), 1);
    EXPECT_EQ(desktop.clipboard.items().constFirst().data(PasteOperation::plainTextType()), QByteArray("секрет"));
    EXPECT_EQ(cache.cachedText(), QStringLiteral("секрет"));

    // A browser whose page tree is off: nothing pasted nor copied, the panel says why and
    // names the fix; paste again says the same, with the fix as its action.
    desktop.addApplication(kEditorPid, QStringLiteral("chromium"), QStringLiteral("Chromium"));
    desktop.clipboard.userCopies({});
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("страница"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    startDictation();
    releaseAndFinish();
    EXPECT_EQ(companions.log.last(), QStringLiteral("moment:0:0:browser-no-tree:chromium"));
    EXPECT_TRUE(desktop.clipboard.items().isEmpty());
    EXPECT_TRUE(desktop.keys.chords.isEmpty());
    ASSERT_TRUE(flow->canPasteLastDictation());
    flow->pasteLastDictation();
    until([this] { return overlay.notice.has_value(); });
    EXPECT_EQ(desktop.clipboard.offers, offers);
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово "));
    ASSERT_TRUE(overlay.notice);
    EXPECT_TRUE(overlay.notice->text.contains(QStringLiteral("только если запущен с доступностью")))
        << overlay.notice->text.toStdString();
    EXPECT_EQ(overlay.notice->actionTitle, QStringLiteral("Запускать с доступностью"));
}

TEST_F(FlowTest, ABlindPasteSaysTheTextWasCopiedAndLeavesItOnTheClipboard)
{
    // A focused object without readable text: pasted blind, nothing can confirm it.
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("текст"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    desktop.accessibility->modify(kField, [](auto &f) { f.valueUnreadable = true; });
    desktop.targetReadsClipboard = false;
    startDictation();
    EXPECT_FALSE(flow->recording().target);
    releaseAndFinish();
    ASSERT_FALSE(companions.log.isEmpty());
    EXPECT_EQ(companions.log.last(), QStringLiteral("moment:0:1:left-on-clipboard"));
    let(clock, 3s);
    EXPECT_TRUE(desktop.clipboard.hasOffer());
    EXPECT_EQ(desktop.clipboard.request(PasteOperation::plainTextType(), false), QByteArray("текст "));
}

TEST_F(FlowTest, APasteNothingReadsBackIsJoinedAsAWordAndXtermsTakeCountsAsInserted)
{
    // A word processor's canvas on the bus without text (AbiWord): a word may end where the
    // caret is, so the paste never glues onto it.
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("Ёжик здесь"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    desktop.accessibility->modify(kField, [](auto &f) { f.noText = true; });
    // Read as it is offered: an unconfirmed paste gives the person's clipboard back later.
    std::optional<QByteArray> offered;
    desktop.clipboard.onOffer = [&] { offered = desktop.clipboard.request(PasteOperation::plainTextType(), false); };
    startDictation();
    EXPECT_FALSE(flow->recording().target);
    releaseAndFinish();
    desktop.clipboard.onOffer = nullptr;
    EXPECT_EQ(offered, QByteArray(" Ёжик здесь ")) << companions.log.join(u'|').toStdString();
    EXPECT_EQ(companions.log.last(), QStringLiteral("moment:0:1:unconfirmed-consumed"));

    // xterm writes all it takes from PRIMARY: taken is inserted, with no leading space where
    // it shows nothing on the bus.
    desktop.addApplication(kEditorPid, QStringLiteral("xterm"), QStringLiteral("XTerm"));
    desktop.accessibility->removeField(kField);
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("Ёжик здесь"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    startDictation();
    releaseAndFinish();
    EXPECT_EQ(companions.log.last(), QStringLiteral("moment:1:1:")) << companions.log.join(u'|').toStdString();
}

TEST_F(FlowTest, APageThatHasTheFocusItselfSaysNoFieldHadTheCaret)
{
    // A browser's document, not a field of it: nothing is pasted, and the panel's reason is the
    // one of no field rather than of another window.
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("страница"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    desktop.accessibility->modify(kField, [](auto &f) {
        f.role = QStringLiteral("document web");
        f.readOnly = true;
    });
    startDictation();
    EXPECT_FALSE(flow->recording().target);
    const int offers = desktop.clipboard.offers;
    releaseAndFinish();
    EXPECT_EQ(desktop.clipboard.offers, offers);
    EXPECT_TRUE(desktop.keys.chords.isEmpty());
    EXPECT_EQ(companions.log.last(), QStringLiteral("moment:0:0:no-target"));

    // An editable document (a mail body) is a field.
    desktop.accessibility->modify(kField, [](auto &f) { f.readOnly = false; });
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("письмо"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    startDictation();
    EXPECT_TRUE(flow->recording().target);
    releaseAndFinish();
    EXPECT_EQ(companions.log.last().left(9), QStringLiteral("moment:1:"));
}

TEST_F(FlowTest, SwitchingApplicationsPastesNothing)
{
    FakeFlowPipeline::Outcome waits;
    waits.waits = true;
    waits.result = ProcessedDictation{QStringLiteral("текст"), {}};
    pipeline.outcomes.push_back(waits);
    startDictation();
    flow->handleHotkeyUp();
    until([this] { return pipeline.runs == 1; });
    desktop.windows.setFrontmost(kOwnPid);
    pipeline.release->set();
    until([this] { return idle(); });
    settle();
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово "));
    // The panel says why: the window changed while Vesko recognised the text.
    EXPECT_EQ(companions.log.last(), QStringLiteral("moment:0:0:application-not-foreground"));
    EXPECT_EQ(cache.cachedText(), QStringLiteral("текст"));
}

TEST_F(FlowTest, AWindowWhoseProcessCannotBeFoundGetsThePanelAndThePasteLastHint)
{
    // A focused window that names no process (a remote X client): nothing to confirm a paste
    // against, so nothing is pasted and the panel says the text did not reach a field.
    desktop.windows.setFrontmost(std::nullopt);
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("текст"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    startDictation();
    EXPECT_FALSE(flow->recording().targetPID);
    EXPECT_FALSE(flow->recording().target);
    releaseAndFinish();
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово "));
    ASSERT_FALSE(companions.log.isEmpty());
    EXPECT_EQ(companions.log.last(), QStringLiteral("moment:0:0:no-target"));
    EXPECT_EQ(corrections.tracked, 0);
    EXPECT_FALSE(feedback.sounds.contains(QStringLiteral("transcriptInsert@0.8")));
    EXPECT_EQ(companions.historyRefreshes, 1);

    // What the panel's hint asks: back in a field, the paste-last chord delivers the text.
    EXPECT_EQ(cache.cachedText(), QStringLiteral("текст"));
    desktop.windows.setFrontmost(kEditorPid);
    ASSERT_TRUE(flow->canPasteLastDictation());
    flow->pasteLastDictation();
    until([this] { return fieldValue() != QStringLiteral("Слово "); });
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово текст "));
}

// In a Wayland session the window in front at delivery may be one the session cannot name, or a
// native one that the paste-again chord never reaches: the text is never left nowhere.
TEST_F(FlowTest, AWaylandWindowChangedWhileRecognisingLeavesTheTextCopiedOrOffered)
{
    constexpr qint32 kNativePid = 77;
    constexpr qint32 kXWaylandPid = 78;
    desktop.windows.add({kNativePid, QStringLiteral("org.gnome.gedit"), QStringLiteral("Текстовый редактор")});
    desktop.windows.add({kXWaylandPid, QStringLiteral("org.kde.kate"), QStringLiteral("Kate")});
    desktop.windows.setUndeliverable(kNativePid);
    struct Row {
        const char *what;
        std::optional<qint32> frontAtDelivery;
        const char *moment;
        bool copied;
    };
    const Row rows[] = {
        {"nobody the session can name", std::nullopt, "moment:0:0:copy-only", true},
        {"a native window", kNativePid, "moment:0:0:copy-only", true},
        {"an XWayland window, which the chord reaches", kXWaylandPid, "moment:0:0:application-not-foreground", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        desktop.windows.waylandSession = true;
        desktop.windows.setFrontmost(kEditorPid);
        desktop.clipboard.userCopies({});
        pipeline.release = std::make_shared<AsyncEvent>();
        const int runsBefore = pipeline.runs;
        FakeFlowPipeline::Outcome waits;
        waits.waits = true;
        waits.result = ProcessedDictation{QStringLiteral("текст"), {}};
        pipeline.outcomes.push_back(waits);
        startDictation();
        EXPECT_EQ(flow->recording().targetPID, kEditorPid);
        flow->handleHotkeyUp();
        until([&] { return pipeline.runs == runsBefore + 1; });
        desktop.windows.setFrontmost(row.frontAtDelivery);
        pipeline.release->set();
        until([this] { return idle(); });
        settle();
        EXPECT_EQ(fieldValue(), QStringLiteral("Слово "));
        ASSERT_FALSE(companions.log.isEmpty());
        EXPECT_EQ(companions.log.last(), QString::fromLatin1(row.moment));
        if (row.copied) {
            ASSERT_EQ(desktop.clipboard.items().size(), 1);
            EXPECT_EQ(desktop.clipboard.items().constFirst().data(PasteOperation::plainTextType()), QStringLiteral("текст").toUtf8());
        } else {
            EXPECT_TRUE(desktop.clipboard.items().isEmpty()) << "the person's clipboard stays theirs";
        }
        EXPECT_EQ(cache.cachedText(), QStringLiteral("текст"));
    }
}

TEST_F(FlowTest, AWaylandSessionThatCannotTellTheFocusOrReachTheWindowCopiesTheText)
{
    desktop.windows.waylandSession = true;
    // Nothing the session can name has the focus (a native window without AT-SPI): the text
    // goes on the clipboard and the panel says it was copied.
    desktop.windows.setFrontmost(std::nullopt);
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("текст"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    startDictation();
    EXPECT_FALSE(flow->recording().targetPID);
    releaseAndFinish();
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово "));
    ASSERT_FALSE(companions.log.isEmpty());
    EXPECT_EQ(companions.log.last(), QStringLiteral("moment:0:0:copy-only"));
    ASSERT_EQ(desktop.clipboard.items().size(), 1);
    EXPECT_EQ(desktop.clipboard.items().constFirst().data(PasteOperation::plainTextType()), QByteArray("текст"));

    // A native window that synthetic keys cannot reach: the same, fitted to the field it was for.
    desktop.windows.setFrontmost(kEditorPid);
    desktop.windows.setUndeliverable(kEditorPid);
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("другое"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    startDictation();
    releaseAndFinish();
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово "));
    EXPECT_EQ(companions.log.last(), QStringLiteral("moment:0:0:copy-only"));
    ASSERT_EQ(desktop.clipboard.items().size(), 1);
    EXPECT_EQ(desktop.clipboard.items().constFirst().data(PasteOperation::plainTextType()), QStringLiteral("другое ").toUtf8());
}

TEST_F(FlowTest, AWaylandSessionAsksWhoHasTheFocusWhenNoEventNamedItBeforeThePress)
{
    desktop.windows.waylandSession = true;
    // The native field had the focus before any event reached Vesko: the session is asked at
    // the press, twice in vain (a loaded desktop), and the text reaches that field.
    desktop.windows.setFrontmost(std::nullopt);
    desktop.windows.focusWhenAsked = kEditorPid;
    desktop.windows.unansweredAsks = 2;
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("текст"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    startDictation();
    releaseAndFinish();
    EXPECT_EQ(desktop.windows.asks, 3);
    EXPECT_EQ(flow->recording().targetPID, kEditorPid);
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово текст "));
    ASSERT_FALSE(companions.log.isEmpty());
    EXPECT_TRUE(companions.log.last().startsWith(QStringLiteral("moment:1:"))) << companions.log.last().toStdString();
    EXPECT_TRUE(desktop.clipboard.items().isEmpty());
}

TEST_F(FlowTest, AVoiceEditPressWithNothingSelectedDeliversItsWordsAsText)
{
    // The press with Alt, and a start that asks for an edit itself: with no selection in the
    // field no edit opens, and the words are pasted like any dictation's.
    constexpr std::uint16_t leftAlt = 58;
    struct Press {
        const char *name;
        std::function<void()> down, up;
    };
    const std::vector<Press> presses{
        {"Alt with the hotkey",
         [this] {
             hotkeyTap->pressModifier(leftAlt);
             hotkeyTap->pressModifier(hotkey::kDefaultKeyCode);
         },
         [this] {
             hotkeyTap->releaseModifier(hotkey::kDefaultKeyCode);
             hotkeyTap->releaseModifier(leftAlt);
         }},
        {"an edit's start", [this] { flow->startRecording(true); }, [this] { flow->handleHotkeyUp(); }},
    };
    flow->setupRecordingFlow();
    ASSERT_TRUE(hotkeys->isTapRunning());
    for (const Press &press : presses) {
        SCOPED_TRACE(press.name);
        setField(QStringLiteral("Слово "), {6, 0});
        companions.log.clear();
        press.down();
        until([this] { return flow->session().phase() == Phase::recording; });
        until([this] { return companions.log.contains(QStringLiteral("voice-open:")); });
        EXPECT_FALSE(flow->recording().isVoiceEdit);
        press.up();
        until([this] { return idle(); });
        settle();
        EXPECT_EQ(fieldValue(), QStringLiteral("Слово привет мир "));
        EXPECT_TRUE(companions.log.filter(QStringLiteral("voice:")).isEmpty()) << qPrintable(companions.log.join(u','));
        EXPECT_TRUE(companions.log.contains(QStringLiteral("moment:1:0:")));
    }
}

TEST_F(FlowTest, AnInstructionNoEditTakesIsPastedNotDropped)
{
    setField(QStringLiteral("Слово завтра"), {6, 6});
    flow->startRecording(true);
    until([this] { return companions.log.contains(QStringLiteral("voice-open:завтра")); });
    ASSERT_TRUE(flow->recording().isVoiceEdit);
    companions.editOpen = false; // the edit went away before its instruction came
    releaseAndFinish();
    EXPECT_TRUE(companions.log.contains(QStringLiteral("voice:Привет мир.")));
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово привет мир "));
    EXPECT_FALSE(flow->recording().isVoiceEdit) << "the panel would treat the pasted text as an edit";
}

TEST_F(FlowTest, SalvageOfAnInterruptedHotkeyAndALostMicrophone)
{
    // Interrupted with no dictation: nothing.
    flow->handleHotkeyInterrupted();
    settle();
    EXPECT_FALSE(flow->lastError());

    startDictation();
    flow->handleHotkeyInterrupted();
    until([this] { return pipeline.runs == 1 && idle(); });
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово привет мир "));

    // A failure report for an earlier session is ignored; for the current one it salvages.
    setField(QStringLiteral("Слово "), {6, 0});
    startDictation();
    flow->handleCaptureFailure(QUuid::createUuid());
    settle();
    EXPECT_TRUE(flow->isRecording());
    flow->handleCaptureFailure(flow->session().current()->id);
    until([this] { return pipeline.runs == 2 && idle(); });
    EXPECT_EQ(flow->lastError(), std::nullopt); // the delivery cleared the salvage message
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово привет мир "));
}

TEST_F(FlowTest, ReadinessAndFallbackReports)
{
    startDictation();
    const QUuid id = flow->session().current()->id;
    overlay.log.clear();
    flow->handleCaptureReadiness(id, false);
    EXPECT_TRUE(flow->isPreparingMicrophone());
    EXPECT_EQ(overlay.log.last(), QStringLiteral("preparing:Переподключаю микрофон"));
    flow->handleInputFallback(id);
    EXPECT_TRUE(flow->captureUsingFallback());
    EXPECT_EQ(overlay.inputHint, QStringLiteral("Переключено на микрофон компьютера"));
    EXPECT_EQ(overlay.log.last(), QStringLiteral("preparing:Подключаю микрофон компьютера"));
    flow->handleCaptureReadiness(id, true);
    EXPECT_FALSE(flow->isPreparingMicrophone());
    EXPECT_EQ(overlay.log.last(), QStringLiteral("recording"));
    flow->handleCaptureReadiness(id, false);
    EXPECT_EQ(overlay.log.last(), QStringLiteral("preparing:Подключаю микрофон компьютера"));
    // Another session's report changes nothing.
    flow->handleCaptureReadiness(QUuid::createUuid(), true);
    EXPECT_TRUE(flow->isPreparingMicrophone());
    flow->stopRecording(true, false);
    EXPECT_FALSE(flow->captureUsingFallback());
}

TEST_F(FlowTest, EscapeCancelsOnlyWhileRecordingOrProcessing)
{
    EXPECT_FALSE(hotkeys->cancellationEnabled());
    startDictation();
    EXPECT_TRUE(hotkeys->cancellationEnabled());
    flow->stopRecording(true, false);
    EXPECT_FALSE(hotkeys->cancellationEnabled());
    EXPECT_TRUE(feedback.sounds.contains(QStringLiteral("undo@0.4")));
}

TEST_F(FlowTest, RecordingLimitStopsAndProcesses)
{
    startDictation();
    EXPECT_EQ(flow->recordingLimitSeconds(), 1200);
    let(clock, 1199s);
    EXPECT_TRUE(flow->isRecording());
    let(clock, 2s);
    until([this] { return idle(); });
    EXPECT_EQ(pipeline.runs, 1);
}

TEST_F(FlowTest, PasteAgainTakesTheChordOnlyWhenItCan)
{
    EXPECT_FALSE(flow->canPasteLastDictation()); // nothing cached
    cache.update(QStringLiteral("слово"), std::nullopt, true);
    EXPECT_TRUE(flow->canPasteLastDictation());
    defaults.setValue(QStringLiteral("VeskoMac.pasteLastDictationShortcut"), false);
    EXPECT_FALSE(flow->canPasteLastDictation());
    defaults.remove(QStringLiteral("VeskoMac.pasteLastDictationShortcut"));
    desktop.windows.setFrontmost(kOwnPid);
    EXPECT_FALSE(flow->canPasteLastDictation());
    desktop.windows.setFrontmost(kEditorPid);
    const auto revision = account.revision;
    account.revision.reset();
    EXPECT_FALSE(flow->canPasteLastDictation());
    account.revision = revision;
    // A terminal pastes with Ctrl+Shift+V itself: the chord stays the terminal's, whichever
    // terminal identity the window has.
    for (const char *terminal : {"org.gnome.Terminal", "xterm", "org.kde.konsole"}) {
        desktop.addApplication(77, QString::fromLatin1(terminal), QStringLiteral("Терминал"));
        desktop.windows.setFrontmost(77);
        EXPECT_FALSE(flow->canPasteLastDictation()) << terminal;
    }
    desktop.windows.setFrontmost(kEditorPid);
    EXPECT_TRUE(flow->canPasteLastDictation());

    // Literal: one space before after a word, one after.
    setField(QStringLiteral("Слово"), {5, 0});
    flow->pasteLastDictation();
    until([this] { return fieldValue() != QStringLiteral("Слово"); });
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово слово "));

    // Fitted: period dropped, case fitted mid-sentence.
    cache.update(QStringLiteral("Тест."), std::nullopt, false);
    setField(QStringLiteral("я и там"), {4, 0});
    flow->pasteLastDictation();
    until([this] { return fieldValue() != QStringLiteral("я и там"); });
    EXPECT_EQ(fieldValue(), QStringLiteral("я и тест там"));
}

TEST_F(FlowTest, PasteAgainWaitsForTheFocusTheChordsGrabTookAway)
{
    // Firefox drops its field's focus while the chord's grab holds the keyboard, and takes it
    // back once the keys go up: the paste goes to the field, not nowhere.
    cache.update(QStringLiteral("слово"), std::nullopt, false);
    desktop.accessibility->setFocus(kEditorPid, QString());
    // Held a while, and the field is back a moment after the keys go up.
    QObject context;
    clock.schedule(350ms, &context, [this] { desktop.accessibility->setFocus(kEditorPid, kField); });
    flow->pasteLastDictation();
    until([this] { return fieldValue() != QStringLiteral("Слово "); });
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово слово "));
}

TEST_F(FlowTest, PasteAgainRefusesAPasswordField)
{
    cache.update(QStringLiteral("секрет"), std::nullopt, false);
    desktop.accessibility->modify(kField, [](auto &f) { f.textRole = QStringLiteral("password text"); });
    flow->pasteLastDictation();
    until([this] { return overlay.notice.has_value(); });
    EXPECT_EQ(overlay.notice->title, QStringLiteral("Это поле пароля"));
    EXPECT_EQ(overlay.notice->duration, 5);
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово "));
}

// The post-dictation panel, open for a choice, holds Escape between dictations: Escape goes to
// it; a dictation started meanwhile is cancelled by Escape as ever; let go, Escape is free.
TEST_F(FlowTest, BetweenDictationsEscapeGoesToTheHandlerThatHoldsItDuringOneItCancels)
{
    flow->setupRecordingFlow();
    ASSERT_TRUE(hotkeys->isTapRunning());
    int escapes = 0;
    flow->setEscapeHandler([&] { ++escapes; });
    EXPECT_TRUE(hotkeys->cancellationEnabled()) << "Escape is held between dictations";
    hotkeyTap->keyDown(hotkey::kEscKeyCode);
    hotkeyTap->keyUp(hotkey::kEscKeyCode);
    until([&] { return escapes == 1; });
    EXPECT_EQ(escapes, 1);

    hotkeyTap->pressModifier(hotkey::kDefaultKeyCode);
    until([this] { return flow->session().phase() == Phase::recording; });
    hotkeyTap->keyDown(hotkey::kEscKeyCode);
    hotkeyTap->keyUp(hotkey::kEscKeyCode);
    until([this] { return !flow->isRecording() && idle(); });
    hotkeyTap->releaseModifier(hotkey::kDefaultKeyCode);
    EXPECT_EQ(escapes, 1) << "during a dictation Escape cancels it";
    EXPECT_EQ(pipeline.runs, 0);

    flow->setEscapeHandler({});
    EXPECT_FALSE(hotkeys->cancellationEnabled()) << "let go, Escape is free again";
}

TEST_F(FlowTest, HotkeyDrivesTheFlowAfterSetUp)
{
    flow->setupRecordingFlow();
    ASSERT_TRUE(hotkeys->isTapRunning());
    hotkeyTap->pressModifier(hotkey::kDefaultKeyCode);
    until([this] { return flow->session().phase() == Phase::recording; });
    hotkeyTap->releaseModifier(hotkey::kDefaultKeyCode);
    until([this] { return pipeline.runs == 1 && idle(); });
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово привет мир "));
}

TEST_F(FlowTest, SetUpFollowsThePrivacySettingAndPreparesTheLocalEngine)
{
    flow->services().physicalMemory = [] { return qint64(16'000'000'000); };
    engines.installed = {QStringLiteral("gigaamCoreML")};
    inputs.value.recognition = QStringLiteral("gigaamCoreML");
    // Run twice: one subscription, one reset per change.
    flow->setupRecordingFlow();
    flow->setupRecordingFlow();
    until([this] { return engines.log.contains(QStringLiteral("prepare:gigaamCoreML")); });
    EXPECT_EQ(flow->idlePreparationScope(), owner() + QStringLiteral(":gigaamCoreML"));
    const int before = corrections.resets;
    DictationPrivacyNotifier::shared()->post();
    EXPECT_EQ(corrections.resets, before + 1);
}

TEST_F(FlowTest, AFlowThatGoesWhileItsRecoveryRunsLetsGoOfTheJournalsFirst)
{
    // The journals are the caller's and go right after the flow: its recovery, still on a
    // worker thread, must be over by then.
    auto slow = std::make_unique<SlowJournals>();
    flow->services().journals = slow.get();
    flow->setupRecordingFlow();
    until([&] { return slow->entered.load(); });
    flow.reset();
    EXPECT_TRUE(slow->done);
    slow.reset();
}

TEST_F(FlowTest, ADictationGivesWayToAModelTransferAndDefersTheSuggestionOnScreen)
{
    companions.describe = [this] { return flow->isTranscribing() ? QStringLiteral("processing") : QStringLiteral("starting"); };
    // The model being downloaded is the one the dictation waits for: the download goes on.
    engines.installed.clear();
    startDictation();
    releaseAndFinish();
    EXPECT_TRUE(companions.transferInterrupts.isEmpty()) << qPrintable(companions.transferInterrupts.join(u','));
    // No suggestion on screen: nothing deferred.
    engines.installed = {QStringLiteral("gigaamCoreML")};
    startDictation();
    EXPECT_EQ(companions.learningDeferrals, 0);
    releaseAndFinish();
    // With an installed model to recognise with, the start cancels the transfer; the
    // processing waits for it to end before it goes on.
    EXPECT_TRUE(companions.transferInterrupts.contains(QStringLiteral("starting"))) << qPrintable(companions.transferInterrupts.join(u','));
    EXPECT_TRUE(companions.transferInterrupts.contains(QStringLiteral("processing"))) << qPrintable(companions.transferInterrupts.join(u','));

    overlay.dictionarySuggestion = true;
    startDictation();
    EXPECT_EQ(companions.learningDeferrals, 1);
    releaseAndFinish();
}

TEST_F(FlowTest, ResetDuringRecordingKeepsTheJournalForRecovery)
{
    startDictation();
    cache.update(QStringLiteral("x"), std::nullopt, false);
    flow->resetRecordingState();
    EXPECT_TRUE(idle());
    EXPECT_FALSE(cache.cachedText());
    // The hotkey can start a new dictation at once.
    flow->startRecording();
    EXPECT_TRUE(flow->isRecording());
    flow->stopRecording(true, false);
    // The sealed journal becomes a saved dictation at the next recovery.
    run(flow->recoverInterruptedCaptures());
    EXPECT_EQ(flow->pendingCloudRetryCount(), 1);
}

TEST_F(FlowTest, AnAccountSwitchLeavesNoLastDictationToPasteOrCopy)
{
    pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("секрет"), lowerUuid(QUuid::createUuid())}, nullptr, false});
    startDictation();
    releaseAndFinish();
    ASSERT_EQ(flow->lastTranscript(), QStringLiteral("секрет"));
    ASSERT_EQ(flow->status().lastTranscript, QStringLiteral("секрет"));
    desktop.accessibility->setFocus(kEditorPid, kField);
    ASSERT_TRUE(flow->canPasteLastDictation());
    const int momentsDismissed = companions.momentDismissals;

    // The next account's session: the reset runs before it can act.
    flow->resetRecordingState();
    account.revision = QUuid::createUuid();
    account.user = lowerUuid(QUuid::createUuid());
    EXPECT_FALSE(flow->lastTranscript());
    EXPECT_FALSE(flow->status().lastTranscript) << "the tray's copy item reads the published status";
    EXPECT_FALSE(cache.cachedText());
    EXPECT_FALSE(flow->canPasteLastDictation());
    EXPECT_GT(companions.momentDismissals, momentsDismissed) << "the post-dictation panel goes too";
    const QString before = fieldValue();
    flow->pasteLastDictation();
    settle();
    clock.advance(std::chrono::seconds(3));
    settle();
    EXPECT_EQ(fieldValue(), before);
}

TEST_F(FlowTest, DeviceRegistrationWithoutAPushToken)
{
    run(flow->registerDevice());
    ASSERT_EQ(registrar.calls.size(), 1u);
    EXPECT_EQ(registrar.calls[0].token, QStringLiteral("token"));
    EXPECT_FALSE(registrar.calls[0].pushToken);

    defaults.setValue(QStringLiteral("VeskoPushToken"), QStringLiteral("00ff"));
    run(flow->registerDevice());
    EXPECT_EQ(registrar.calls.back().pushToken, QStringLiteral("00ff"));

    registrar.error = std::make_exception_ptr(TransportError(TransportError::Code::notConnected));
    run(flow->registerDevice(QStringLiteral("abcd")));
    EXPECT_EQ(registrar.calls.back().pushToken, QStringLiteral("abcd"));

    // Signed out or no service address: nothing is sent.
    registrar.calls.clear();
    account.token.reset();
    run(flow->registerDevice());
    account.token = QStringLiteral("token");
    registrar.base.clear();
    run(flow->registerDevice(QStringLiteral("abcd")));
    EXPECT_TRUE(registrar.calls.empty());
}

TEST_F(FlowTest, TheWritingSnapshotRecordsTheUnchangedStyleAndTheWordsToKeep)
{
    companions.words = {QStringLiteral("Vesko"), QStringLiteral("ГигаАМ")};
    startDictation();
    const WritingCapture capture = coding::decodeText<WritingCapture>(flow->recording().writingSnapshot.toStdString(),
                                                                      coding::KeyStyle::plain);
    EXPECT_EQ(capture.style, WritingStyle::unchanged);
    EXPECT_TRUE(capture.snippets.empty());
    EXPECT_EQ(capture.protectedWords, (std::vector<QString>{QStringLiteral("Vesko"), QStringLiteral("ГигаАМ")}));
    releaseAndFinish();
}

TEST_F(FlowTest, DeviceEnginesRecordNoAttemptsAndPreloadTheirEngine)
{
    inputs.value.recognition = QStringLiteral("onDevice");
    // Neither a style nor a translation is taken: both are the service's.
    inputs.value.outputStyle = QStringLiteral("brief");
    inputs.value.outputLanguage = QStringLiteral("en");
    engines.installed = {QStringLiteral("gigaamCoreML")};
    startDictation();
    EXPECT_FALSE(flow->recording().output);
    EXPECT_EQ(flow->recording().engine, QStringLiteral("gigaamCoreML"));
    until([this] { return engines.retained.has_value(); });
    releaseAndFinish();
    EXPECT_TRUE(attempts.events.empty());
    EXPECT_EQ(analytics.healthChecks, 0);
    EXPECT_FALSE(engines.retained);
    ASSERT_EQ(pipeline.seen.size(), 1u);
    EXPECT_EQ(pipeline.seen[0].deviceOnly, true);
    EXPECT_FALSE(pipeline.seen[0].outputStyle);
    EXPECT_FALSE(pipeline.seen[0].outputLanguage);
}

TEST_F(FlowTest, IdlePreparationChoosesTheEngineAndItsScope)
{
    flow->services().physicalMemory = [] { return qint64(16'000'000'000); };
    engines.installed = {QStringLiteral("gigaamCoreML"), QStringLiteral("parakeet")};
    inputs.value.recognition = QStringLiteral("onDevice");
    flow->prepareLocalRecognition();
    EXPECT_EQ(flow->idlePreparationScope(), owner() + QStringLiteral(":gigaamCoreML"));
    until([this] { return !flow->idlePreparationRunning(); });
    EXPECT_EQ(engines.log, QStringList{QStringLiteral("prepare:gigaamCoreML")});

    // Cloud prepares nothing but still changes the scope.
    inputs.value.recognition = QStringLiteral("cloud");
    flow->prepareLocalRecognition();
    EXPECT_EQ(flow->idlePreparationScope(), owner() + QStringLiteral(":cloud"));
    EXPECT_FALSE(flow->idlePreparationRunning());

    // Automatic on a small machine online: nothing ahead of time; 7,000,000,000 bytes do.
    inputs.value.recognition = QStringLiteral("automatic");
    inputs.value.dictationLanguage = QStringLiteral("ru");
    for (const qint64 memory : {qint64(6'999'999'999), qint64(7'000'000'000)}) {
        flow->services().physicalMemory = [memory] { return memory; };
        engines.log.clear();
        flow->prepareLocalRecognition();
        until([this] { return !flow->idlePreparationRunning(); });
        EXPECT_EQ(engines.log.isEmpty(), memory < 7'000'000'000) << memory;
    }
    // A language of Parakeet's: Parakeet is loaded ahead of time; one no engine takes: nothing.
    inputs.value.dictationLanguage = QStringLiteral("en");
    engines.log.clear();
    flow->prepareLocalRecognition();
    EXPECT_EQ(flow->idlePreparationScope(), owner() + QStringLiteral(":parakeet"));
    until([this] { return !flow->idlePreparationRunning(); });
    EXPECT_EQ(engines.log, QStringList{QStringLiteral("prepare:parakeet")});
    inputs.value.dictationLanguage = QStringLiteral("tr");
    engines.log.clear();
    flow->prepareLocalRecognition();
    EXPECT_EQ(flow->idlePreparationScope(), owner() + QStringLiteral(":cloud"));
    EXPECT_FALSE(flow->idlePreparationRunning());
    EXPECT_TRUE(engines.log.isEmpty());
    inputs.value.dictationLanguage = QStringLiteral("ru");
    // Loaded already, or busy: nothing started.
    engines.log.clear();
    engines.loaded = QStringLiteral("gigaamCoreML");
    flow->prepareLocalRecognition();
    engines.loaded.reset();
    engines.isBusy = true;
    flow->prepareLocalRecognition();
    EXPECT_FALSE(flow->idlePreparationRunning());
    // Signed out: no scope.
    account.user.reset();
    flow->prepareLocalRecognition();
    EXPECT_FALSE(flow->idlePreparationScope());
}

TEST_F(FlowTest, ThreeQuickChangesPrepareOnce)
{
    flow->services().physicalMemory = [] { return qint64(16'000'000'000); };
    engines.installed = {QStringLiteral("gigaamCoreML")};
    inputs.value.recognition = QStringLiteral("gigaamCoreML");
    flow->localRecognitionInputsChanged();
    let(clock, 100ms);
    flow->localRecognitionInputsChanged();
    let(clock, 100ms);
    flow->localRecognitionInputsChanged();
    EXPECT_TRUE(engines.log.isEmpty());
    let(clock, 200ms);
    EXPECT_EQ(engines.log, QStringList{QStringLiteral("prepare:gigaamCoreML")});
}

TEST_F(FlowTest, PublishesNoRecordingActivityOfItsOwn)
{
    // The model works out the activity the update driver follows; the flow sends none.
    EXPECT_EQ(DictationFlow::staticMetaObject.indexOfSignal("recordingActivityChanged(DictationFlow::RecordingActivity)"), -1);
    for (int i = 0; i < DictationFlow::staticMetaObject.methodCount(); ++i)
        EXPECT_FALSE(DictationFlow::staticMetaObject.method(i).name().startsWith("recordingActivity"))
            << DictationFlow::staticMetaObject.method(i).methodSignature().toStdString();
}

TEST_F(FlowTest, AllowingTheMicrophoneStartsNoDictation)
{
    std::function<void(bool)> answer;
    flow->services().microphonePermission = [] { return MicrophonePermission::notDetermined; };
    flow->services().requestMicrophoneAccess = [&](std::function<void(bool)> done) { answer = std::move(done); };
    flow->startRecording();
    ASSERT_TRUE(overlay.notice);
    EXPECT_EQ(overlay.notice->actionTitle, QStringLiteral("Разрешить"));
    overlay.notice->onAction();
    ASSERT_TRUE(answer);
    answer(true);
    EXPECT_TRUE(flow->hasMicrophonePermission());
    EXPECT_FALSE(flow->isRecording());
    EXPECT_EQ(capture.log, QStringList{});
}

TEST_F(FlowTest, TheHotkeyWithAltOverASelectionDictatesAnEditInsteadOfText)
{
    setField(QStringLiteral("Слово завтра"), {6, 6});
    flow->setupRecordingFlow();
    ASSERT_TRUE(hotkeys->isTapRunning());
    constexpr std::uint16_t leftAlt = 58;
    hotkeyTap->pressModifier(leftAlt);
    hotkeyTap->pressModifier(hotkey::kDefaultKeyCode);
    until([this] { return flow->session().phase() == Phase::recording; });
    // The field's selection opens the edit while the instruction is spoken.
    until([this] { return companions.log.contains(QStringLiteral("voice-open:завтра")); });
    EXPECT_TRUE(flow->recording().isVoiceEdit);
    EXPECT_FALSE(flow->recording().style);
    EXPECT_FALSE(flow->recording().output);
    // The watch of the last insertion ends: the edit's replacement is no correction to learn.
    EXPECT_EQ(corrections.resets, 1);
    FakeFlowPipeline::Outcome spoken;
    const QString instructionNote = lowerUuid(QUuid::createUuid());
    spoken.result = ProcessedDictation{QStringLiteral("Всё заглавными."), instructionNote};
    pipeline.outcomes.push_back(spoken);
    hotkeyTap->releaseModifier(hotkey::kDefaultKeyCode);
    hotkeyTap->releaseModifier(leftAlt);
    until([this] { return pipeline.runs == 1 && idle(); });
    settle();
    // The instruction goes to the edit; nothing is pasted and the edit stays open.
    // (The press's start closed an older edit before this one opened.)
    const qsizetype took = companions.log.indexOf(QStringLiteral("voice:Всё заглавными."));
    ASSERT_GE(took, 0);
    EXPECT_TRUE(companions.log.mid(companions.log.indexOf(QStringLiteral("voice-open:завтра"))).filter(QStringLiteral("voice-dismissed")).isEmpty())
        << qPrintable(companions.log.join(u','));
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово завтра"));
    EXPECT_FALSE(feedback.sounds.contains(QStringLiteral("transcriptInsert@0.8")));
    // The instruction is not filed as a note, and nothing of it is watched for corrections.
    EXPECT_TRUE(companions.log.contains(QStringLiteral("forget:") + instructionNote)) << qPrintable(companions.log.join(u','));
    EXPECT_EQ(corrections.tracked, 0);

    // A plain press closes a running edit and dictates text again.
    companions.log.clear();
    hotkeyTap->pressModifier(hotkey::kDefaultKeyCode);
    until([this] { return flow->session().phase() == Phase::recording; });
    EXPECT_FALSE(flow->recording().isVoiceEdit);
    EXPECT_TRUE(companions.log.contains(QStringLiteral("voice-dismissed")));
    settle();
    EXPECT_FALSE(companions.log.filter(QStringLiteral("voice-open")).size());
    flow->stopRecording(true, false);
}

TEST_F(FlowTest, ADeviceChoiceClearsTheShownMicrophoneIssueButNotAnotherError)
{
    // The start fails with an error that is no microphone issue.
    UnwritableJournals failing;
    struct Case {
        const char *name;
        bool microphoneIssue; // else the journal fails
        bool errorCleared;
    };
    for (const Case &c : {Case{"microphone issue", true, true}, Case{"other error", false, false}}) {
        SCOPED_TRACE(c.name);
        if (c.microphoneIssue)
            capture.startError = std::make_exception_ptr(AudioCaptureError(AudioCaptureError::noInputDevice));
        else
            flow->services().journals = &failing;
        flow->startRecording();
        until([this] { return !flow->isRecording() && flow->lastError(); });
        settle();
        capture.startError = nullptr;
        flow->services().journals = &journals;
        ASSERT_EQ(flow->lastMicrophoneIssue().has_value(), c.microphoneIssue);
        const std::optional<QString> error = flow->lastError();
        ASSERT_TRUE(error);

        int changes = 0;
        const auto counted = QObject::connect(flow.get(), &DictationFlow::stateChanged, [&] { ++changes; });
        flow->clearMicrophoneIssueForDeviceChoice();
        QObject::disconnect(counted);
        EXPECT_FALSE(flow->lastMicrophoneIssue());
        EXPECT_EQ(flow->lastError(), c.errorCleared ? std::nullopt : error);
        if (c.errorCleared) {
            EXPECT_FALSE(flow->errorShownInOverlay());
        }
        EXPECT_GE(changes, 1) << "the model's mirror is not told";
    }
}

TEST_F(FlowTest, TheMicrophoneIssuesActionOpensThePickerOnlyWhenNoDictationRuns)
{
    int pickers = 0, mains = 0;
    QObject::connect(flow.get(), &DictationFlow::microphonePickerRequested, [&] { ++pickers; });
    QObject::connect(flow.get(), &DictationFlow::openMainRequested, [&] { ++mains; });
    capture.startError = std::make_exception_ptr(AudioCaptureError(AudioCaptureError::noInputDevice));
    flow->startRecording();
    until([this] { return !flow->isRecording(); });
    settle();
    ASSERT_TRUE(overlay.notice);
    ASSERT_TRUE(overlay.notice->onAction);
    ASSERT_TRUE(flow->lastMicrophoneIssue());
    EXPECT_EQ(flow->lastMicrophoneIssue()->kind(), MicrophoneIssuePresenter::unavailable);
    EXPECT_EQ(flow->lastError(), flow->lastMicrophoneIssue()->localizedDescription());
    EXPECT_TRUE(feedback.sounds.contains(QStringLiteral("error@0.8")));
    const auto action = overlay.notice->onAction;

    // While a dictation records nothing opens.
    capture.startError = nullptr;
    startDictation();
    overlay.log.clear();
    action();
    EXPECT_EQ(pickers, 0);
    EXPECT_EQ(mains, 0);
    EXPECT_FALSE(overlay.log.contains(QStringLiteral("hide")));
    flow->stopRecording(true, false);

    // Otherwise the overlay hides and the main window opens with the picker.
    overlay.log.clear();
    action();
    EXPECT_EQ(pickers, 1);
    EXPECT_EQ(mains, 1);
    EXPECT_TRUE(overlay.log.contains(QStringLiteral("hide")));
}

TEST_F(FlowTest, AHotMachineLoadsNoModelAheadOfTime)
{
    flow->services().physicalMemory = [] { return qint64(16'000'000'000); };
    engines.installed = {QStringLiteral("gigaamCoreML")};
    inputs.value.recognition = QStringLiteral("gigaamCoreML");
    bool hot = true;
    flow->services().machineIsHot = [&hot] { return hot; };
    flow->prepareLocalRecognition();
    EXPECT_FALSE(flow->idlePreparationRunning());
    EXPECT_TRUE(engines.log.isEmpty());
    hot = false;
    flow->prepareLocalRecognition();
    until([this] { return !flow->idlePreparationRunning(); });
    EXPECT_EQ(engines.log, QStringList{QStringLiteral("prepare:gigaamCoreML")});
}

TEST_F(FlowTest, OtherAudioComesBackOnEveryEndOfADictation)
{
    defaults.setValue(QStringLiteral("VeskoMac.muteMusicWhileDictating"), true);
    const auto processing = [this] {
        until([this] { return pipeline.runs > 0 && flow->isTranscribing(); });
    };
    struct End {
        const char *name;
        std::function<void()> end;
    };
    const std::vector<End> ends{
        {"Escape while recording", [this] { flow->stopRecording(true, false); }},
        {"an accidental start", [this] { flow->stopRecording(false, true); }},
        {"the key's release, delivered", [this] { flow->handleHotkeyUp(); }},
        {"the key's release, failed", [this] {
             failNext(std::make_exception_ptr(FlowError(QStringLiteral("Сбой"))));
             flow->handleHotkeyUp();
         }},
        {"a reset while processing", [this, processing] {
             failNext(nullptr, true);
             flow->handleHotkeyUp();
             processing();
             flow->resetRecordingState();
         }},
        {"a reset while recording", [this] { flow->resetRecordingState(); }},
        {"the microphone lost", [this] { flow->handleCaptureFailure(flow->session().current()->id); }},
        {"the interrupted hotkey", [this] { flow->handleHotkeyInterrupted(); }},
        // Last: the recording it keeps is recovered as a saved dictation, whose retry would
        // take the pipeline's next outcome.
        {"Escape while processing", [this, processing] {
             failNext(nullptr, true);
             flow->handleHotkeyUp();
             processing();
             flow->stopRecording(true, false);
         }},
    };
    for (const End &e : ends) {
        SCOPED_TRACE(e.name);
        volume->volume = 50;
        pipeline.runs = 0;
        pipeline.release = std::make_shared<AsyncEvent>(); // a cancelled wait leaves the last one set
        startDictation();
        music.drain();
        ASSERT_EQ(volume->volume, 10) << "not lowered while recording";
        let(clock, 1s);
        e.end();
        until([this] { return idle(); });
        settle();
        music.drain();
        EXPECT_EQ(volume->volume, 50);
        EXPECT_FALSE(music.savedVolume());
        pipeline.outcomes.clear();
    }
}

namespace {
/// A recordings folder with no room left: nothing can be written into it.
class FullDiskStore final : public DraftStore {
public:
    explicit FullDiskStore(std::shared_ptr<DraftStore> inner) : m_inner(std::move(inner)) {}
    QString ownerID() const override { return m_inner->ownerID(); }
    std::vector<RetryDraft> drafts() override { return m_inner->drafts(); }
    bool isResolved(const QString &id) override { return m_inner->isResolved(id); }
    QString fileURL(const QString &id, const QString &ext) override
    {
        return QStringLiteral("/proc/vesko-no-room/") + id + u'.' + ext;
    }
    void writeDraft(const RetryDraft &) override { throw FlowError(QStringLiteral("No space left on device")); }
    void configureOutputStyle(const QString &, const std::optional<QString> &) override {}
    void setWritingSnapshot(const QString &, const QByteArray &) override {}
    void setAutomaticRetryPending(const QString &, bool) override {}
    void resolve(const QString &id) override { m_inner->resolve(id); }

private:
    std::shared_ptr<DraftStore> m_inner;
};
} // namespace

// No room in the recordings folder when a dictation stops (the journal ran out of it too):
// the recording waits in memory, goes the normal way from there, and the user is told; one
// that could not be recognised yet is saved among the waiting dictations once room is back.
TEST_F(FlowTest, ARecordingWithNoRoomOnDiskWaitsInMemoryAndIsSavedOnceThereIsRoom)
{
    const QString heldFolder = paths::privateTemp() + QStringLiteral("/HeldTest");
    bool full = true;
    flow->services().openStore = [&](const QString &o) -> std::shared_ptr<DraftStore> {
        return full ? std::make_shared<FullDiskStore>(opener(o)) : opener(o);
    };
    flow->services().openHeldStore = [&](const QString &o) -> std::shared_ptr<DraftStore> {
        return std::make_shared<FileDraftStore>(o, heldFolder);
    };
    const auto held = [&] { return FileDraftStore(owner(), heldFolder).drafts(); };

    // Recognised from memory: the text is delivered, and the user learns why it was held, at
    // once, not after the history refresh that follows, which waits on the service.
    companions.historyHold = std::make_shared<AsyncEvent>();
    startDictation();
    releaseAndFinish();
    EXPECT_EQ(pipeline.runs, 1);
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово привет мир "));
    EXPECT_EQ(companions.historyRefreshes, 1);
    ASSERT_TRUE(overlay.notice) << "the notice waited for the history refresh";
    companions.historyHold->set();
    companions.historyHold.reset();
    settle();
    EXPECT_EQ(overlay.notice->title, QStringLiteral("Мало места на диске"));
    // Nothing waits in memory any more: only its audio found no room.
    EXPECT_TRUE(overlay.notice->text.startsWith(QStringLiteral("Текст готов, но аудио записи не сохранено"))) << overlay.notice->text.toStdString();
    EXPECT_TRUE(held().empty());
    EXPECT_TRUE(drafts().empty());

    // Not recognised yet: it stays in memory until the folder has room, then waits there.
    failNext(std::make_exception_ptr(TransportError(TransportError::Code::timedOut)));
    startDictation();
    releaseAndFinish();
    ASSERT_EQ(held().size(), 1u);
    ASSERT_TRUE(overlay.notice);
    EXPECT_TRUE(overlay.notice->text.startsWith(QStringLiteral("Запись пока хранится в памяти"))) << overlay.notice->text.toStdString();
    const QString id = held().front().requestID;
    EXPECT_TRUE(drafts().empty());
    clock.advance(40s);
    EXPECT_EQ(held().size(), 1u) << "no room yet";
    full = false;
    until([&] { return held().empty(); });
    ASSERT_EQ(drafts().size(), 1u);
    EXPECT_EQ(drafts().front().requestID, id);
    EXPECT_TRUE(QFile::exists(store()->fileURL(id, QStringLiteral("wav"))));
    EXPECT_EQ(flow->pendingCloudRetryCount(), 1);
    // Its failure may pass by itself: it waits for the background retry as any other would.
    EXPECT_TRUE(drafts().front().macAutomaticRetryPending.value_or(false));
    EXPECT_TRUE(flow->automaticRetryWaiting());
}
