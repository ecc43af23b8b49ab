// Capture errors and their classification, device resolution, the lease, the health record
// and the sample conversion rules.

#include "audiocaptureerror.h"
#include "audioinputinventory.h"
#include "audiotapconverter.h"
#include "capturehealth.h"
#include "capturelease.h"
#include "capturequeue.h"
#include "clock.h"
#include "pulseaudio.h"

#include "coroutinetest.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

using namespace vesko;

namespace {

// Packs a domain and code into the form a catch block would hand on, because the policy functions
// take a std::exception_ptr. An empty `under` makes this the last error of its chain.
std::exception_ptr native(const QString &domain, long code, std::shared_ptr<const AudioNativeError> under = {})
{
    return std::make_exception_ptr(AudioNativeError(domain, code, {}, std::move(under)));
}

TEST(CaptureErrors, MessagesAreTheRussianTexts)
{
    EXPECT_EQ(AudioCaptureError(AudioCaptureError::noInputDevice).errorDescription(),
              QStringLiteral("Выбранный микрофон недоступен. Подключи его и повтори запись."));
    EXPECT_EQ(AudioCaptureError(AudioCaptureError::deviceSelectionFailed).errorDescription(),
              QStringLiteral("Не удалось подключить выбранный микрофон. Повтори запись."));
    EXPECT_EQ(AudioCaptureError(AudioCaptureError::formatConversionFailed).errorDescription(),
              QStringLiteral("Не удалось подготовить звук микрофона. Повтори запись."));
    EXPECT_EQ(AudioCaptureError(AudioCaptureError::startupTimedOut).errorDescription(),
              QStringLiteral("Микрофон не начал передавать звук. Проверь подключение и повтори запись."));
}

TEST(CaptureErrors, ClassificationTable)
{
    using namespace AudioCaptureFailurePolicy;
    // The outer error, domain "Other" with code 1, says nothing the policy knows. The row passes
    // only if classification also looks at the underlying error.
    const auto formatBeneath
        = native(QStringLiteral("Other"), 1, std::make_shared<AudioNativeError>(AudioStatus::domain, AudioStatus::formatNotSupported));
    struct Case {
        const char *name;
        std::exception_ptr error;
        // Retrying and the final message are judged separately: a start-up timeout is not retried
        // and still keeps its own code. Domain and code count together, so badDevice is retryable
        // in the AudioStatus domain and not in "Other".
        bool retryable;
        AudioCaptureError::Code final;
    } cases[] = {
        {"format beneath", formatBeneath, true, AudioCaptureError::formatConversionFailed},
        {"engine format", native(kAudioEngineErrorDomain, AudioStatus::formatNotSupported), true,
         AudioCaptureError::formatConversionFailed},
        {"unknown domain", native(QStringLiteral("Elsewhere"), 5), false, AudioCaptureError::deviceSelectionFailed},
        {"tap installer", native(kAudioInputErrorDomain, 3), true, AudioCaptureError::deviceSelectionFailed},
        {"bad device", native(AudioStatus::domain, AudioStatus::badDevice), true, AudioCaptureError::deviceSelectionFailed},
        {"bad object", native(AudioStatus::domain, AudioStatus::badObject), true, AudioCaptureError::deviceSelectionFailed},
        {"no connection", native(AudioStatus::domain, AudioStatus::noConnection), true,
         AudioCaptureError::deviceSelectionFailed},
        {"bad context", native(AudioStatus::domain, AudioStatus::cannotDoInCurrentContext), true,
         AudioCaptureError::deviceSelectionFailed},
        {"bad device elsewhere", native(QStringLiteral("Other"), AudioStatus::badDevice), false,
         AudioCaptureError::deviceSelectionFailed},
        {"no input", std::make_exception_ptr(AudioCaptureError(AudioCaptureError::noInputDevice)), true,
         AudioCaptureError::noInputDevice},
        {"timed out", std::make_exception_ptr(AudioCaptureError(AudioCaptureError::startupTimedOut)), false,
         AudioCaptureError::startupTimedOut},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isRetryable(c.error), c.retryable) << c.name;
        EXPECT_EQ(finalError(c.error).code(), c.final) << c.name;
    }
}

// Guards the walk down the underlying errors against a chain that never ends and against one that
// is merely long.
TEST(CaptureErrors, ChainStopsAtLoopsAndAfterFiveFacts)
{
    using namespace AudioCaptureFailurePolicy;
    // `a` has to exist before `b` can point at it, so the loop is closed afterwards through
    // setUnderlying.
    auto a = std::make_shared<AudioNativeError>(QStringLiteral("A"), 1);
    auto b = std::make_shared<AudioNativeError>(QStringLiteral("B"), 2, QString(), a);
    a->setUnderlying(b); // a -> b -> a
    // make_exception_ptr(*a) copies `a`, so the walk starts at a third object. A/1 therefore turns
    // up again after B/2: a loop is recognised by the object met twice, not by equal domain and
    // code.
    const auto loop = audioErrorChain(std::make_exception_ptr(*a));
    ASSERT_EQ(loop.size(), 3u); // the copy, b, then a once
    EXPECT_EQ(loop[1], (NativeFact{QStringLiteral("B"), 2}));
    EXPECT_EQ(loop[2], (NativeFact{QStringLiteral("A"), 1}));
    // The two shared pointers own each other. Without this line neither count would reach zero and
    // both errors would leak.
    a->setUnderlying(nullptr);

    std::shared_ptr<AudioNativeError> chain;
    // Each pass wraps the previous error, so code 7 ends up outermost and code 0 innermost. Eight
    // errors go in and five facts come out.
    for (int i = 0; i < 8; ++i)
        chain = std::make_shared<AudioNativeError>(QStringLiteral("D"), i, QString(), chain);
    EXPECT_EQ(audioErrorChain(std::make_exception_ptr(*chain)).size(), 5u);
}

// Without a name the device takes its uid as name, which matters where a name decides what kind of
// microphone it is.
AudioInputDevice dev(AudioDeviceID id, const char *uid, std::uint32_t transport, const char *name = nullptr)
{
    return AudioInputDevice::make(id, QString::fromLatin1(uid), QString::fromUtf8(name ? name : uid), transport);
}

TEST(InputInventory, Resolution)
{
    const auto builtin = dev(1, "builtin", AudioTransport::builtIn);
    const auto usb = dev(2, "usb", AudioTransport::usb, "USB Mic");
    // Shares the USB transport with the device above, so the transport alone cannot mark it as a
    // display microphone.
    const auto display = dev(3, "display", AudioTransport::usb, "LG Display Audio");
    const auto headset = dev(4, "headset", AudioTransport::bluetooth);
    const auto aggregate = dev(5, "agg", AudioTransport::aggregate);
    const std::vector<AudioInputDevice> all{builtin, usb, display, headset, aggregate};
    // Following the system default is a choice with a uid of its own and differs from no choice:
    // with the headset as default this uid gives the headset, while std::nullopt gives the
    // built-in microphone.
    const QString system = QString::fromLatin1(kSystemDefaultInputUID);
    struct Case {
        const char *name;
        std::optional<QString> preferred;
        // Refers to the ids given above; 9 belongs to none of them and stands for a default that
        // has been unplugged.
        std::optional<AudioDeviceID> systemDefault;
        std::vector<AudioInputDevice> devices;
        // A pinned device wins even while the chosen one is present: choice "usb" with pin
        // "display" gives "display", marked as fallback. A pinned Bluetooth headset is passed
        // over, and the result is then the built-in microphone, not "usb".
        std::optional<QString> pinned;
        bool lidClosed;
        // Empty means that no route may be found; `fallback` is not looked at in that case.
        std::optional<QString> uid;
        bool fallback;
    } cases[] = {
        {"automatic prefers built-in", std::nullopt, 2, all, std::nullopt, false, QStringLiteral("builtin"), false},
        {"lid closed prefers a display microphone", std::nullopt, 2, all, std::nullopt, true, QStringLiteral("display"), false},
        {"automatic without fallback uses the default", std::nullopt, 4, {usb, headset}, std::nullopt, true,
         QStringLiteral("usb"), false},
        {"system default", system, 4, all, std::nullopt, false, QStringLiteral("headset"), false},
        {"unplugged system default", system, 9, all, std::nullopt, false, QStringLiteral("builtin"), true},
        {"chosen headset", QStringLiteral("headset"), 1, all, std::nullopt, false, QStringLiteral("headset"), false},
        {"missing choice", QStringLiteral("gone"), 1, all, std::nullopt, false, QStringLiteral("builtin"), true},
        {"pinned fallback", QStringLiteral("usb"), 1, all, QStringLiteral("display"), false, QStringLiteral("display"), true},
        {"pinned bluetooth ignored", QStringLiteral("usb"), 1, all, QStringLiteral("headset"), false,
         QStringLiteral("builtin"), true},
        {"lid closed, only wireless and virtual", QStringLiteral("gone"), 4, {headset, aggregate}, std::nullopt, true,
         std::nullopt, false},
    };
    for (const auto &c : cases) {
        const auto route = AudioInputInventory::resolve(c.preferred, c.systemDefault, c.devices, c.pinned, c.lidClosed);
        // Has to be an ASSERT: once both sides agree, a present route guarantees that *c.uid below
        // holds a value.
        ASSERT_EQ(route.has_value(), c.uid.has_value()) << c.name;
        if (route) {
            EXPECT_EQ(route->device.uid, *c.uid) << c.name;
            EXPECT_EQ(route->isFallback, c.fallback) << c.name;
        }
    }
    // The plain USB microphone and the display count; built-in, Bluetooth and aggregate devices do
    // not.
    EXPECT_EQ(AudioInputInventory::externalWiredDevices(all).size(), 2u);
}

TEST(InputInventory, PulseTransportFromProperties)
{
    // Each row gives only some of the properties, since a sound server need not report them all.
    // The last argument is enough to make a device virtual when the strings are empty, and so is
    // the class "abstract".
    EXPECT_EQ(pulseTransport(QStringLiteral("usb"), {}, QStringLiteral("sound"), false), AudioTransport::usb);
    EXPECT_EQ(pulseTransport(QStringLiteral("bluetooth"), {}, {}, false), AudioTransport::bluetooth);
    EXPECT_EQ(pulseTransport(QStringLiteral("pci"), QStringLiteral("internal"), {}, false), AudioTransport::builtIn);
    EXPECT_EQ(pulseTransport({}, {}, {}, true), AudioTransport::virtualDevice);
    EXPECT_EQ(pulseTransport({}, {}, QStringLiteral("abstract"), false), AudioTransport::virtualDevice);
}

TEST(CaptureLease, ReadinessNeedsEngineAndFramesOfTheSameToken)
{
    CaptureLease lease(QUuid::createUuid());
    std::optional<QUuid> first;
    {
        // beginGeneration and receiveFrames are called with the lease's lock held by the caller;
        // the calls further down are made without it.
        std::lock_guard guard(lease.lock);
        first = lease.beginGeneration();
    }
    ASSERT_TRUE(first);
    CaptureLease::Waiter waiter;
    bool ran = false;
    {
        std::lock_guard guard(lease.lock);
        // Frames alone do not make the lease ready, hence false, but the callback runs all the
        // same, so the first audio is not lost while the engine has yet to report.
        EXPECT_FALSE(lease.receiveFrames(*first, [&] { ran = true; }, waiter));
    }
    EXPECT_TRUE(ran);
    // A late report from some other start must not complete this generation.
    EXPECT_FALSE(lease.markEngineStarted(QUuid::createUuid())); // another token
    EXPECT_TRUE(lease.markEngineStarted(*first));
    EXPECT_TRUE(lease.ready);
    // A result without an error is the success. It is settled once, and the checks after the
    // restart rely on that.
    EXPECT_TRUE(lease.hasResult);
    EXPECT_FALSE(lease.resultError);

    // A restart that never becomes ready again: the start-up failure no longer applies.
    lease.resetGeneration();
    EXPECT_FALSE(lease.failStartup(std::make_exception_ptr(AudioCaptureError(AudioCaptureError::startupTimedOut))));
    // The cut is accepted and stops further audio, yet no position is recorded, because
    // resetGeneration left no generation running.
    EXPECT_TRUE(lease.makeCut(77));
    EXPECT_FALSE(lease.accepting);
    EXPECT_FALSE(lease.cut); // no generation ran at the cut
    EXPECT_FALSE(lease.resultError); // the success stays
    // Even a cancellation cannot replace a result already given.
    EXPECT_FALSE(lease.fail(std::make_exception_ptr(CancelledError())));
}

TEST(CaptureLease, AttemptRecoveryForTheSameRouteRunsOnce)
{
    // The revision changes with an accepted recovery, so work begun under the old value can be
    // told apart. No route at all counts as a route of its own and also gets one attempt.
    CaptureAttemptState attempts;
    const QUuid before = attempts.revision;
    EXPECT_TRUE(attempts.beginRecovery(QStringLiteral("usb")));
    EXPECT_NE(attempts.revision, before);
    EXPECT_FALSE(attempts.beginRecovery(QStringLiteral("usb")));
    EXPECT_TRUE(attempts.beginRecovery(std::nullopt));
    EXPECT_FALSE(attempts.beginRecovery(std::nullopt));
}

TEST(CaptureHealth, MeterThrottleAndStaleTokens)
{
    CaptureHealth health;
    // Times are passed in as seconds and reported in milliseconds, so the test needs no real
    // clock: 100.04 is 40 ms after the start.
    const QUuid token = health.begin(100.0);
    // The frames carry a signal, but under an unknown token they must leave no trace in the
    // record.
    EXPECT_FALSE(health.noteFrames(QUuid::createUuid(), true, 100.2));
    EXPECT_FALSE(health.firstFramesMilliseconds());
    // False only means that the meter is not due. The frames are still noted, which is why the
    // first-frames time below is 40 and not 60.
    EXPECT_FALSE(health.noteFrames(token, false, 100.04)); // 40 ms: not yet
    EXPECT_TRUE(health.noteFrames(token, false, 100.06));
    // Too soon after the update at 100.06, but the first signal is recorded here at 70 ms.
    EXPECT_FALSE(health.noteFrames(token, true, 100.07)); // 10 ms later
    // A tolerance of 1 ms absorbs the error of subtracting doubles such as 100.04 and 100.0.
    EXPECT_NEAR(*health.firstFramesMilliseconds(), 40, 1);
    EXPECT_NEAR(*health.firstSignalMilliseconds(), 70, 1);
    health.deactivate();
    EXPECT_FALSE(health.noteFrames(token, true, 101.0));
}

TEST(SampleConversion, FloatToSixteenBitRules)
{
    EXPECT_EQ(captureSample(1.0f), 32767);
    EXPECT_EQ(captureSample(3.0f), 32767);
    // Converting NaN to an integer is undefined in C++, so it has to be caught by the clamp before
    // the cast.
    EXPECT_EQ(captureSample(std::numeric_limits<float>::quiet_NaN()), 32767);
    // The scale is the same in both directions, so -32768 is not reached at full level.
    EXPECT_EQ(captureSample(-1.0f), -32767);
    EXPECT_EQ(captureSample(-4.0f), -32767);
    // 0.5 × 32767 is 16383.5 and the fraction is cut off towards zero. Rounding would give 16384
    // here, and flooring would give -16384 on the next line.
    EXPECT_EQ(captureSample(0.5f), 16383);
    EXPECT_EQ(captureSample(-0.5f), -16383);
}

TEST(SampleConversion, LevelAndSignalAccounting)
{
    std::vector<std::int16_t> zeros(320, 0);
    EXPECT_EQ(captureLevel(zeros.data(), zeros.size()), 0.0f);
    std::vector<std::int16_t> full(320, 32767);
    EXPECT_FLOAT_EQ(captureLevel(full.data(), full.size()), 1.0f);

    CaptureSignal signal;
    signal.record(zeros);
    EXPECT_FALSE(signal.firstSignal);
    std::vector<std::int16_t> second{0, 0, 5, 0};
    // Positions run on across calls: 320 samples came before and the first non-zero one is at
    // index 2, so the signal starts at 322 and the count ends at 324.
    signal.record(second);
    EXPECT_EQ(signal.count, 324);
    EXPECT_EQ(signal.firstSignal, 322);
}

TEST(SampleConversion, ConverterCapacityAndRateChange)
{
    // 480 × 16000 / 48000 and 441 × 16000 / 44100 both come to 160, so 10 ms of input needs the
    // same room at either rate.
    EXPECT_EQ(AudioTapConverter::capacityFor(480, 48000, 16000), 160u);
    EXPECT_EQ(AudioTapConverter::capacityFor(441, 44100, 16000), 160u);
    AudioTapConverter converter;
    std::vector<float> in(4800, 0.25f), out;
    std::size_t total = 0;
    for (int i = 0; i < 10; ++i) {
        converter.convert(in.data(), in.size(), 48000, out);
        // Adding up the sizes is right only because each convert call replaces what `out` held
        // before.
        total += out.size();
    }
    std::vector<float> in441(4410, 0.25f);
    converter.convert(in441.data(), in441.size(), 44100, out);
    total += out.size();
    converter.convert(in441.data(), in441.size(), 44100, out);
    total += out.size();
    // One resampler serves all ten blocks at 48 kHz and a second one both blocks at 44.1 kHz. A
    // new one per block would break the signal at every boundary.
    EXPECT_EQ(converter.resamplerCount(), 2);
    std::vector<float> tail;
    // A resampler holds back some samples until more input comes; flush hands over what the
    // current one still has.
    converter.flush(tail);
    total += tail.size();
    // 1 s at 48 kHz and 0.2 s at 44.1 kHz; the rate change drops the first stream's tail.
    EXPECT_LE(total, 19200u);
    // 16,000 and 3,200 samples make 19,200. The lower bound allows 800 of them, 50 ms, to be
    // missing.
    EXPECT_GE(total, 18400u);
    // Neither an empty block nor a rate of zero can be converted, and both are reported as false.
    EXPECT_FALSE(converter.convert(in.data(), 0, 48000, out));
    EXPECT_FALSE(converter.convert(in.data(), 10, 0, out));
}

} // namespace

// A queued item may hold the queue's last owner (a capture worker released by the sound
// server's observer on the queue): the thread cannot wait for itself, so it ends after that
// item instead of hanging, and its object still goes.
TEST(CaptureQueue, TheLastOwnerLettingGoInsideAnItemEndsTheThreadWithoutAHang)
{
    // The queue is held directly in one pass and as part of a driver in the other, so both ways of
    // destroying it on its own thread are covered.
    for (const bool viaDriver : {false, true}) {
        SCOPED_TRACE(viaDriver ? "the capture driver" : "the queue");
        // Turns null by itself when the QThread object is destroyed, which is how the end of the
        // test sees that it went.
        QPointer<QThread> thread;
        std::atomic<bool> released = false;
        std::shared_ptr<void> owner;
        // Does not own the queue. It must not be used after the second post, whose item may
        // already have destroyed the queue.
        CaptureQueue *queue = nullptr;
        if (viaDriver) {
            auto driver = std::make_shared<CaptureSerialDriver>();
            queue = &driver->queue();
            owner = std::move(driver);
        } else {
            auto own = std::make_shared<CaptureQueue>(Clock::system(), QStringLiteral("test.capture-queue"));
            queue = own.get();
            owner = std::move(own);
        }
        // The thread can only be learnt from inside an item; drain makes sure that this one has
        // run before `thread` is read.
        queue->post([&thread] { thread = QThread::currentThread(); });
        queue->drain();
        ASSERT_FALSE(thread.isNull());
        // Moving the owner into the item leaves the test without one, so the reset runs the
        // destructor on the queue's own thread. `released` is set after it and stays false if the
        // destructor waits for that thread.
        queue->post([held = std::move(owner), &released]() mutable {
            held.reset();
            released = true;
        });
        ASSERT_TRUE(test::spinUntil([&] { return released.load(); })) << "the thread waited for itself";
        EXPECT_TRUE(test::spinUntil([&] {
            // No event loop runs here, so a deletion posted with deleteLater has to be delivered
            // by hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return thread.isNull();
        }));
    }
}
