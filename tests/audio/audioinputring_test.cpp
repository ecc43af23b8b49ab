// The native input ring: slots, drops, live-channel selection, the pull path, and that the
// producer path never allocates.

#include "audioinputring.h"
#include "ringstress.h"
#include "sanitized.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

// Allocation counting: every malloc-family call made while t_counting is set on a thread.
// These replace the whole program's allocator, so an AddressSanitizer build (whose own
// allocator must see every malloc and free) goes without them and skips the count.
#define VESKO_COUNTS_ALLOCATIONS (!VESKO_ADDRESS_SANITIZED)

namespace {
// Thread-local, so allocations by the test framework or by other threads running at the same time
// are left out. The constant initialiser means malloc can read it before any constructor has run.
thread_local bool t_counting = false;
// Relaxed increments are enough: nothing but the number itself is read, and the producer test
// reads its difference on the thread that did the counting.
std::atomic<long> g_allocations{0};
} // namespace
#if VESKO_COUNTS_ALLOCATIONS
// glibc's own entry points. The replacements below forward to them, since calling malloc from
// inside malloc would recurse, and free must hand a block back to the allocator it came from.
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);
extern "C" void *malloc(size_t n)
{
    if (t_counting)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t a, size_t b)
{
    if (t_counting)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(a, b);
}
extern "C" void *realloc(void *p, size_t n)
{
    if (t_counting)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
extern "C" void free(void *p) { __libc_free(p); }
#endif

namespace {

// Owns one ring for the length of a test. Don't copy it: both destructors would destroy the same
// ring. The default slot of 512 frames matches the buffer readOne() offers.
struct Ring {
    explicit Ring(uint32_t channels = 1, uint32_t render = 0, uint32_t slotFrames = 512, uint32_t slotCount = 1024,
                  uint32_t initial = 0)
        : ring(AudioInputRingCreate(channels, render, slotFrames, slotCount, initial))
    {
    }
    ~Ring() { AudioInputRingDestroy(ring); }
    AudioInputRing *ring;
};

/// Interleaved buffer of `channels` channels, each with its own constant value.
struct Interleaved {
    // The sign flips on each frame while the size stays, so the mean square over any window is
    // exactly the value squared. Values {0.1, 0.2} give -0.1, -0.2, 0.1, 0.2 and so on.
    Interleaved(uint32_t frames, std::vector<float> values)
        : channels(static_cast<uint32_t>(values.size()))
        , data(static_cast<size_t>(frames) * channels)
    {
        for (uint32_t j = 0; j < frames; ++j)
            for (uint32_t c = 0; c < channels; ++c)
                data[static_cast<size_t>(j) * channels + c] = values[c] * ((j % 2) ? 1.0f : -1.0f);
        list.bufferCount = 1;
        // The size is in bytes: 100 frames of two channels are 100 * 2 * 4 = 800. The pointer
        // leads into this object's own vector, so a copy's list would still refer to the original.
        list.buffers[0] = {channels, static_cast<uint32_t>(data.size() * 4), data.data()};
    }
    // Must stay declared before data: members are initialised in declaration order, and the size
    // of data is computed from channels.
    uint32_t channels;
    std::vector<float> data;
    AudioInputBufferList list{};
};

// Writes the first `frames` frames of the buffer, which may be fewer than it holds, so one buffer
// can serve writes of several sizes.
void write(AudioInputRing *ring, Interleaved &buffer, uint32_t frames, double rate = 48000, uint64_t host = 1)
{
    AudioInputRingWrite(ring, &buffer.list, frames, buffer.channels, true, host, rate);
}

// Takes at most one slot and returns its frame count, 0 when nothing waits. The room of 512 frames
// must be no less than the ring's slot size, or the read is refused.
uint32_t readOne(AudioInputRing *ring, std::vector<float> &out, double *rate = nullptr, uint64_t *host = nullptr)
{
    out.resize(512);
    double r = 0;
    uint64_t h = 0;
    const uint32_t n = AudioInputRingRead(ring, out.data(), 512, &r, &h);
    if (rate)
        *rate = r;
    if (host)
        *host = h;
    return n;
}

/// Amplitude for a mean square (alternating signs keep it exact).
float amp(double meanSquare) { return static_cast<float>(std::sqrt(meanSquare)); }

TEST(AudioInputRing, CreationChecksItsArguments)
{
    // The accepted rows sit on limits: 64 channels, 65536 render frames, slots of one frame, two
    // slots. Each refused row breaks exactly one argument, so a failure points at a single check.
    struct Case {
        uint32_t channels, render, slotFrames, slotCount;
        bool ok;
    } cases[] = {
        {1, 0, 512, 1024, true},   {64, 65536, 1, 2, true},    {0, 0, 512, 1024, false}, {65, 0, 512, 1024, false},
        {1, 65537, 512, 1024, false}, {1, 0, 0, 1024, false}, {1, 0, 65537, 4, false}, {1, 0, 512, 1, false},
        {1, 0, 512, 65537, false},
    };
    for (const auto &c : cases) {
        AudioInputRing *ring = AudioInputRingCreate(c.channels, c.render, c.slotFrames, c.slotCount, 0);
        EXPECT_EQ(ring != nullptr, c.ok) << c.channels << " " << c.render << " " << c.slotFrames << " " << c.slotCount;
        AudioInputRingDestroy(ring);
    }
    AudioInputRingDestroy(nullptr);
}

// Three short writes take a slot each, leaving one. The fourth stores its first 512 frames there
// and loses the tail: 1000 - 512 = 488. All four slots are usable; none is kept empty to tell full
// from empty.
TEST(AudioInputRing, WriteOfOneThousandFramesIntoOneFreeSlotDrops488)
{
    Ring r(1, 0, 512, 4);
    Interleaved buffer(1000, {0.5f});
    for (int i = 0; i < 3; ++i)
        write(r.ring, buffer, 100);
    write(r.ring, buffer, 1000);
    EXPECT_EQ(AudioInputRingDroppedFrames(r.ring), 488u);
    std::vector<float> out;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readOne(r.ring, out), 100u);
    EXPECT_EQ(readOne(r.ring, out), 512u);
    EXPECT_EQ(readOne(r.ring, out), 0u);
}

// A slot has one rate and one host time, so filling the 412 frames left in the first slot would
// put 48000 Hz samples under a 44100 Hz stamp. The second write starts a new slot instead: 1100 =
// 512 + 512 + 76.
TEST(AudioInputRing, PartialSlotsAreNeverToppedUpAndCarryTheirStamps)
{
    Ring r;
    Interleaved buffer(1100, {0.25f});
    write(r.ring, buffer, 100, 44100, 7);
    write(r.ring, buffer, 1100, 48000, 9);
    std::vector<float> out;
    double rate = 0;
    uint64_t host = 0;
    EXPECT_EQ(readOne(r.ring, out, &rate, &host), 100u);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(host, 7u);
    for (uint32_t expected : {512u, 512u, 76u}) {
        EXPECT_EQ(readOne(r.ring, out, &rate, &host), expected);
        EXPECT_EQ(rate, 48000);
        // Every slot of a split write carries the write's own host time; it is not moved forward
        // by the frames before it.
        EXPECT_EQ(host, 9u);
    }
}

TEST(AudioInputRing, PeekShowsTheOldestStampWithoutTakingIt)
{
    Ring r;
    uint64_t host = 0;
    EXPECT_FALSE(AudioInputRingPeekHostTime(r.ring, &host));
    Interleaved buffer(100, {0.25f});
    write(r.ring, buffer, 100, 48000, 11);
    write(r.ring, buffer, 100, 48000, 12);
    ASSERT_TRUE(AudioInputRingPeekHostTime(r.ring, &host));
    EXPECT_EQ(host, 11u);
    std::vector<float> out;
    EXPECT_EQ(readOne(r.ring, out), 100u);
    ASSERT_TRUE(AudioInputRingPeekHostTime(r.ring, &host));
    EXPECT_EQ(host, 12u);
}

// The room is checked against the slot size, not against the 100 frames waiting. A refused read
// leaves the block in place for the next one.
TEST(AudioInputRing, ReadNeedsRoomForAWholeSlot)
{
    Ring r;
    Interleaved buffer(100, {0.25f});
    write(r.ring, buffer, 100);
    std::vector<float> out(511);
    EXPECT_EQ(AudioInputRingRead(r.ring, out.data(), 511, nullptr, nullptr), 0u);
    EXPECT_EQ(readOne(r.ring, out), 100u);
}

// Each call breaks one condition of an otherwise valid write. The drop count stays at zero because
// it stands for frames lost to a full ring, not for refused calls.
TEST(AudioInputRing, MalformedWritesAreIgnoredWithoutCounting)
{
    Ring r(2);
    Interleaved buffer(100, {0.1f, 0.2f});
    AudioInputRingWrite(r.ring, &buffer.list, 100, 2, true, 1, 0.0);   // no rate
    AudioInputRingWrite(r.ring, &buffer.list, 100, 0, true, 1, 48000); // no channels
    AudioInputRingWrite(r.ring, &buffer.list, 0, 2, true, 1, 48000);   // no frames
    AudioInputRingWrite(r.ring, &buffer.list, 101, 2, true, 1, 48000); // buffer too short
    AudioInputRingWrite(r.ring, &buffer.list, 100, 2, false, 1, 48000); // one buffer for two channels
    std::vector<float> out;
    EXPECT_EQ(readOne(r.ring, out), 0u);
    EXPECT_EQ(AudioInputRingDroppedFrames(r.ring), 0u);
}

TEST(AudioInputRing, MonoIsCopiedWithoutAnalysis)
{
    Ring r(1);
    Interleaved buffer(2400, {0.3f});
    write(r.ring, buffer, 2400);
    EXPECT_EQ(AudioInputRingLiveChannel(r.ring), 0u);
    std::vector<float> out;
    ASSERT_EQ(readOne(r.ring, out), 512u);
    EXPECT_FLOAT_EQ(std::abs(out[0]), 0.3f);
}

TEST(AudioInputRing, SilentChannelSwitchesAfterThreeWindowsAndALoudWindowRestartsTheCount)
{
    Ring r(2);
    // 50 ms windows at 48 kHz are 2400 frames.
    Interleaved quiet(2400, {amp(1e-7), amp(1e-3)});
    // Channel 1 is as strong here as in the quiet buffer, so it is the level of channel 0 alone
    // that ends the run.
    Interleaved loud0(2400, {amp(1e-3), amp(1e-3)});
    write(r.ring, quiet, 2400);
    write(r.ring, quiet, 2400);
    write(r.ring, loud0, 2400); // channel 0 speaks: the count restarts
    write(r.ring, quiet, 2400);
    write(r.ring, quiet, 2400);
    // Four quiet windows have passed by now, but only two since the loud one. The windows must
    // follow one another, so the next one makes the switch.
    EXPECT_EQ(AudioInputRingLiveChannel(r.ring), 0u);
    write(r.ring, quiet, 2400);
    EXPECT_EQ(AudioInputRingLiveChannel(r.ring), 1u);
    // Falling silent on channel 1 never switches back by itself.
    Interleaved silent1(2400, {amp(1e-9), amp(1e-9)});
    // Four windows are more than the three that caused the switch above, but here no channel is
    // loud enough to move to.
    for (int i = 0; i < 4; ++i)
        write(r.ring, silent1, 2400);
    EXPECT_EQ(AudioInputRingLiveChannel(r.ring), 1u);
}

TEST(AudioInputRing, ChannelStaysWhenTheRuleIsNotMet)
{
    // In both rows the other channel has 500 times the power, yet nothing switches: in the first
    // the current channel is not quiet enough, in the second the other is not loud enough.
    struct Case {
        double current, other;
    } cases[] = {{2e-6, 1e-3}, {1e-8, 5e-6}};
    for (const auto &c : cases) {
        Ring r(2);
        Interleaved buffer(2400, {amp(c.current), amp(c.other)});
        for (int i = 0; i < 5; ++i)
            write(r.ring, buffer, 2400);
        EXPECT_EQ(AudioInputRingLiveChannel(r.ring), 0u) << c.current << " " << c.other;
    }
}

TEST(AudioInputRing, OnlyTheLiveChannelReachesTheSlots)
{
    // Channel 1 is live from creation, and 100 frames are far short of a 2400-frame window, so the
    // analysis cannot be what selected it.
    Ring r(2, 0, 512, 1024, 1);
    Interleaved buffer(100, {0.1f, 0.7f});
    write(r.ring, buffer, 100);
    std::vector<float> out;
    ASSERT_EQ(readOne(r.ring, out), 100u);
    EXPECT_FLOAT_EQ(std::abs(out[3]), 0.7f);
}

// Channel 3 does not exist in a two-channel write, so the live channel falls back to 0, not to the
// last one present.
TEST(AudioInputRing, ChannelCountChangeRestartsAnalysisAndClampsTheLiveChannel)
{
    Ring r(4, 0, 512, 1024, 3);
    Interleaved four(100, {0, 0, 0, 0.5f});
    write(r.ring, four, 100);
    EXPECT_EQ(AudioInputRingLiveChannel(r.ring), 3u);
    Interleaved two(100, {0.4f, 0.2f});
    write(r.ring, two, 100);
    EXPECT_EQ(AudioInputRingLiveChannel(r.ring), 0u);
    std::vector<float> out;
    // Discards the four-channel block, so that the next read returns the stereo one.
    readOne(r.ring, out);
    ASSERT_EQ(readOne(r.ring, out), 100u);
    EXPECT_FLOAT_EQ(std::abs(out[0]), 0.4f);
}

TEST(AudioInputRing, InitialChannelBeyondTheCountStartsOnZero)
{
    Ring r(2, 0, 512, 1024, 5);
    EXPECT_EQ(AudioInputRingLiveChannel(r.ring), 0u);
}

TEST(AudioInputRing, WideInputIsAnalysedOnTheFirstChannelsOnly)
{
    Ring r(16);
    std::vector<float> values(24, 0.0f);
    // Ten times the power of channel 5, so it would win if it were looked at. Samples still have
    // to be found at a stride of 24, the channel count of the write.
    values[20] = amp(1e-2); // beyond the ring's 16 channels
    values[5] = amp(1e-3);
    Interleaved buffer(2400, values);
    for (int i = 0; i < 3; ++i)
        write(r.ring, buffer, 2400);
    EXPECT_EQ(AudioInputRingLiveChannel(r.ring), 5u);
}

// What fillRender() returns. It outlives a test, so a test that sets a failure must put it back to
// 0 for later users of the callback.
int32_t g_renderStatus = 0;
// Fills one separate buffer per channel, 0.1 on the first, 0.2 on the second. It also runs inside
// the counted section of the allocation test, so it must not allocate.
int32_t fillRender(void *, uint32_t frames, AudioInputBufferList *list)
{
    for (uint32_t c = 0; c < list->bufferCount; ++c) {
        auto *out = static_cast<float *>(list->buffers[c].data);
        for (uint32_t j = 0; j < frames; ++j)
            out[j] = 0.1f * static_cast<float>(c + 1);
    }
    return g_renderStatus;
}

TEST(AudioInputRing, RenderPathRecordsTheFirstFailure)
{
    Ring r(2, 1024);
    AudioInputRingSetRenderSource(r.ring, &fillRender, nullptr, 4, 48000);
    g_renderStatus = 0;
    EXPECT_EQ(AudioInputRingRenderInput(r.ring, 480, 5), 0);
    std::vector<float> out;
    uint64_t host = 0;
    ASSERT_EQ(readOne(r.ring, out, nullptr, &host), 480u);
    EXPECT_FLOAT_EQ(out[0], 0.1f);
    EXPECT_EQ(host, 5u);
    EXPECT_EQ(AudioInputRingRenderInput(r.ring, 1025, 5), AUDIO_INPUT_RING_TOO_MANY_FRAMES);
    g_renderStatus = -50;
    EXPECT_EQ(AudioInputRingRenderInput(r.ring, 10, 5), -50);
    // The later -50 went back to its caller but did not replace the stored status: the first
    // failure is the one kept.
    EXPECT_EQ(AudioInputRingStatus(r.ring), AUDIO_INPUT_RING_TOO_MANY_FRAMES);
    g_renderStatus = 0;
}

// The block written before the stop stays readable; the one written after it is neither stored nor
// counted as dropped.
TEST(AudioInputRing, DeactivatedRingStoresNothingButStillReads)
{
    Ring r;
    Interleaved buffer(100, {0.2f});
    write(r.ring, buffer, 100);
    AudioInputRingDeactivate(r.ring);
    EXPECT_FALSE(AudioInputRingIsActive(r.ring));
    write(r.ring, buffer, 100);
    std::vector<float> out;
    EXPECT_EQ(readOne(r.ring, out), 100u);
    EXPECT_EQ(readOne(r.ring, out), 0u);
    EXPECT_EQ(AudioInputRingDroppedFrames(r.ring), 0u);
}

TEST(AudioInputRing, ProducerPathAllocatesNothing)
{
    if (!VESKO_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizer's allocator replaces the counting one";
    // Eight slots of 512 hold 4096 frames and nobody reads, so the first write of 4800 already
    // overflows and the later rounds run against a full ring.
    Ring r(4, 16384, 512, 8);
    AudioInputRingSetRenderSource(r.ring, &fillRender, nullptr, 4, 48000);
    Interleaved buffer(4800, {amp(1e-8), amp(1e-3), 0, 0});
    // Starts at a value the check refuses, so a producer that never stored its result cannot pass
    // as zero allocations.
    long counted = -1;
    std::thread producer([&] {
        t_counting = true;
        // Proves the counter sees this thread. Volatile, or clang drops the unused malloc/free pair.
        void *volatile probe = std::malloc(16);
        t_counting = false;
        std::free(probe);
        // Taken after the probe, so the probe's own allocation is not charged to the ring.
        const long base = g_allocations.load();
        t_counting = true;
        for (int i = 0; i < 200; ++i) {
            AudioInputRingWrite(r.ring, &buffer.list, 4800, 4, true, 1, 48000); // also fills and drops
            AudioInputRingRenderInput(r.ring, 4096, 0);
        }
        // Counting ends before any expectation runs, since the test framework may allocate.
        t_counting = false;
        counted = g_allocations.load() - base;
    });
    producer.join();
    EXPECT_GE(g_allocations.load(), 1);
    EXPECT_EQ(counted, 0);
    EXPECT_GT(AudioInputRingDroppedFrames(r.ring), 0u);
}

TEST(AudioInputRing, ProducerConsumerStressKeepsOrderAndAccountsForEveryFrame)
{
    uint64_t written = 0, received = 0, dropped = 0;
    EXPECT_EQ(ring_stress_run(50000, &written, &received, &dropped), 0);
    EXPECT_EQ(received + dropped, written);
    // Without this the balance above would also hold for a run in which every frame was dropped.
    EXPECT_GT(received, 0u);
}

} // namespace
