/*
 * Builds a DictationFlow and gives tests the verbs to drive it. SetUp() fills a Services struct
 * with pointers to the fixture's own members, so those members have to outlive the flow. A test
 * scripts an outcome, calls startDictation() and releaseAndFinish(), then reads the field, the
 * drafts or the published rows. Waiting goes through until() or run(), which drive the shared
 * clock until a condition holds. A derived fixture can swap the store through opener and the
 * pipeline through the flow's services.
 */
#pragma once
// A whole dictation flow over fakes: a fake desktop with one editor field, the real hotkey
// manager on a fake tap, the real capture journals and draft store in a temporary home, and
// scriptable capture, pipeline and overlay. Everything runs on a virtual clock.

#include "dictationflow.h"
#include "fakeflowservices.h"
#include "filedraftstore.h"
#include "flowadapters.h"

#include "cache/transcriptioncache.h"
#include "fakehotkeytap.h"
#include "fakeinsertion.h"
#include "hotkeymanager.h"
#include "identifiers.h"
#include "textinserter.h"

#include "insertiontest.h"
#include "paths.h"
#include "recognitionfakes.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vesko::flow::test {

using namespace vesko::test;

inline constexpr qint32 kEditorPid = 42;
inline constexpr qint32 kOwnPid = 99;
inline const QString kField = QStringLiteral("/f");

class FlowTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        // Where GigaAM can be had, Russian is its; Parakeet's turn is the engine rule's own test.
        installGigaAMInDefaultRoot();
        desktop.addApplication(kEditorPid, QStringLiteral("org.example.Editor"), QStringLiteral("Редактор"));
        desktop.addApplication(kOwnPid, QStringLiteral("vesko"), QStringLiteral("Vesko"), false);
        // The text is six characters with its trailing space, so position 6 is an empty selection
        // at the end and dictated words land after the space.
        setField(QStringLiteral("Слово "), {6, 0});
        desktop.accessibility->setFocus(kEditorPid, kField);
        defaults.setValue(QStringLiteral("VeskoMac.soundEnabled"), true);
        defaults.setValue(QStringLiteral("VeskoMac.soundVolume"), 0.8);
        auto tap = std::make_unique<hotkey::FakeHotkeyTap>();
        // The raw pointer is taken before the move leaves tap empty. The manager owns the object,
        // so hotkeyTap is usable only while hotkeys lives.
        hotkeyTap = tap.get();
        hotkeys = std::make_unique<hotkey::HotkeyManager>(std::move(tap), clock);
        opener = [](const QString &owner) { return FileDraftStore::open(owner); };
        installRecoveryStore(opener);

        DictationFlow::Services s;
        s.clock = &clock;
        s.defaults = &defaults;
        s.inputs = &inputs;
        s.account = &account;
        s.capture = &capture;
        s.journals = &journals;
        // Reads opener at each call instead of copying it, so a derived fixture that reassigns
        // opener after this SetUp() changes the store the flow opens next.
        s.openStore = [this](const QString &owner) { return opener(owner); };
        s.pipeline = &pipeline;
        s.overlay = &overlay;
        s.feedback = &feedback;
        s.attempts = &attempts;
        s.analytics = &analytics;
        s.engines = &engines;
        s.corrections = &corrections;
        s.registrar = &registrar;
        s.conversations = &conversations;
        s.companions = &companions;
        s.inserter = &inserter;
        s.windows = &desktop.windows;
        s.ownPid = kOwnPid;
        s.hotkey = hotkeys.get();
        s.music = &music;
        s.cache = &cache;
        s.isBrowser = [](const QString &identity) { return identity == QLatin1String("firefox-esr"); };
        s.browserSite = [this](qint32 pid, QObject *context, std::function<void(std::optional<QString>)> done) {
            siteAsks.append(pid);
            // The answer comes from the event loop, not inside the call, and browserHost is read
            // at that moment, so a test may still change it after the ask. Qt drops the queued
            // call if context is destroyed first.
            QMetaObject::invokeMethod(context, [this, done] { done(browserHost); }, Qt::QueuedConnection);
        };
        flow = std::make_unique<DictationFlow>(s);
        inputs.value.isAuthenticated = true;
        QObject::connect(flow.get(), &DictationFlow::stateChanged, [this] { noteRow(); });
    }
    void TearDown() override
    {
        // The flow has to go before the fixture's members do: it holds their addresses, and its
        // signal handler writes to rows, which is declared after flow and would otherwise be
        // destroyed first.
        flow.reset();
        settle();
    }

    void setField(const QString &value, AtspiTextRange selection)
    {
        desktop.accessibility->addField({.path = kField, .pid = kEditorPid, .value = value, .selection = selection});
    }
    QString fieldValue() const { return desktop.accessibility->field(kField).value; }
    QString owner() const { return *account.user; }
    std::shared_ptr<DraftStore> store() { return opener(owner()); }
    std::vector<RetryDraft> drafts() { return store()->drafts(); }
    /// A saved dictation of the owner, `ageSeconds` old; `marked` for the automatic retry.
    QString addDraft(int ageSeconds, bool marked)
    {
        RetryDraft d;
        d.requestID = lowerUuid(QUuid::createUuid());
        d.ownerID = owner();
        d.language = QStringLiteral("ru");
        d.createdAt = clock.wallNow().addSecs(-ageSeconds);
        d.recognitionEngine = QStringLiteral("cloud");
        if (marked)
            d.macAutomaticRetryPending = true;
        auto s = store();
        // The audio is written before the draft, so no record exists ahead of its file. All 32044
        // bytes are 1, which gives the file a size but no RIFF header to parse.
        paths::writeFileAtomically(s->fileURL(d.requestID, QStringLiteral("wav")), QByteArray(44 + 32000, '\1'));
        s->writeDraft(d);
        return d.requestID;
    }
    /// The pipeline's next run fails with `error` (after a wait, with `waits`).
    void failNext(std::exception_ptr error, bool waits = false)
    {
        FakeFlowPipeline::Outcome o;
        o.error = error;
        o.waits = waits;
        pipeline.outcomes.push_back(o);
    }

    template<typename P>
    void until(P predicate, Duration limit = std::chrono::hours(2))
    {
        // A timeout is a fatal failure, but ASSERT_TRUE returns only from this function, so the
        // caller carries on with its next line.
        ASSERT_TRUE(driveUntil(clock, predicate, limit)) << "the flow never got there";
    }
    bool idle() const
    {
        return !flow->session().current() && !flow->isRecording() && !flow->isTranscribing() && !flow->isDelivering();
    }
    /// One dictation of "текст" to the end; the insertion record it left.
    std::optional<TextInserter::Record> dictateAndReadRecord()
    {
        const QString note = lowerUuid(QUuid::createUuid());
        // Queued before the start so that the run finds it. The note id is chosen here because the
        // insertion record is looked up by owner and note.
        pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("текст"), note}, nullptr, false});
        startDictation();
        releaseAndFinish();
        return TextInserter::insertionRecord(defaults, owner(), note);
    }
    /// Starts a dictation and waits until audio flows.
    void startDictation()
    {
        flow->startRecording();
        ASSERT_TRUE(flow->isRecording());
        // The second condition ends the wait when recording stops before audio flows, so returning
        // does not prove that the recording phase was reached.
        until([this] { return flow->session().phase() == Phase::recording || !flow->isRecording(); });
    }
    /// Releases the key and waits until the dictation is released.
    void releaseAndFinish()
    {
        flow->handleHotkeyUp();
        until([this] { return idle(); });
        settle();
    }
    template<typename T>
    T run(QCoro::Task<T> task)
    {
        return drive(clock, std::move(task));
    }
    // A void task has no value to hand back, so this overload waits on a flag and rethrows the
    // task's exception in the caller, where a test can catch it. On a timeout the assertion
    // returns before the rethrow.
    void run(QCoro::Task<> task)
    {
        bool done = false;
        std::exception_ptr error;
        auto wrapper = vesko::test::detail::captureVoid(std::move(task), error, done);
        ASSERT_TRUE(driveUntil(clock, [&] { return done; }));
        if (error)
            std::rethrow_exception(error);
    }

    // The rows of the phase and flag table, as the flow published them.
    struct Row {
        QString phase;
        bool preparing, recording, transcribing, delivering;
        bool operator==(const Row &) const = default;
    };
    void noteRow()
    {
        const Row row{phaseName(flow->session().phase()), flow->isPreparingMicrophone(), flow->isRecording(),
                      flow->isTranscribing(), flow->isDelivering()};
        // Only a repeat of the last row is dropped, so a signal that changes none of the five
        // values adds nothing, while a return to an earlier state is kept: A, A, B, A is stored as
        // A, B, A.
        if (rows.empty() || !(rows.back() == row))
            rows.push_back(row);
    }
    // Pass an earlier rows.size() as from to search only the rows added since; at or past the end
    // the answer is false.
    bool sawRow(const Row &row, std::size_t from = 0) const
    {
        for (std::size_t i = from; i < rows.size(); ++i)
            if (rows[i] == row)
                return true;
        return false;
    }

    // Declared first because members are built in this order and desktop and cache take the clock
    // in their initializers.
    VirtualClock clock;
    FakeDesktop desktop{clock};
    /// What the browser's focused window shows, and the processes asked for it.
    std::optional<QString> browserHost;
    QList<qint32> siteAsks;
    TextInserter inserter{desktop.services()};
    TypedSettings defaults;
    FakeFlowInputs inputs;
    FakeFlowAccount account;
    FakeFlowCapture capture;
    CaptureJournals journals;
    DraftStoreOpener opener;
    FakeFlowPipeline pipeline;
    FakeFlowOverlay overlay;
    FakeFlowFeedback feedback;
    FakeAttemptRecorder attempts;
    FakeFlowAnalytics analytics;
    FakeLocalEngines engines;
    FakeCorrectionHandoff corrections;
    FakeDeviceRegistrar registrar;
    FakeConversationState conversations;
    FakeDeliveryCompanions companions;
    std::shared_ptr<FakeVolumeBackend> volume = std::make_shared<FakeVolumeBackend>();
    MusicController music{volume, &defaults};
    TranscriptionCache cache{clock};
    hotkey::FakeHotkeyTap *hotkeyTap = nullptr;
    std::unique_ptr<hotkey::HotkeyManager> hotkeys;
    std::unique_ptr<DictationFlow> flow;
    std::vector<Row> rows;
};

} // namespace vesko::flow::test
