/*
 * Passes audio from one producer thread to one consumer thread without locks, reduced to a single
 * channel. The producer either pushes blocks through AudioInputRingWrite or has
 * AudioInputRingRenderInput pull them from a render function, which ends in the same write. Each
 * write first measures the channels and may change the live one, then copies that channel into
 * fixed-size slots. The consumer takes one slot per read. Two growing indices, published with
 * release and read with acquire, decide which side may touch a slot.
 */
#include "audioinputring.h"

#include <math.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct AudioInputRing {
    uint32_t channelCount;
    uint32_t renderCapacityFrames;
    uint32_t slotFrames;
    uint32_t slotCount;
    /* One block of slotCount × slotFrames floats; slot i starts at i × slotFrames. The three
       arrays below hold one entry per slot. */
    float *samples;
    uint32_t *slotFrameCounts;
    double *slotSampleRates;
    uint64_t *slotHostTimes;
    /* Both indices only grow, and the remainder by slotCount gives the slot: with 1024 slots,
       index 1030 is slot 6. Their difference is the number of filled slots, so every slot can be
       used and equal indices mean empty. */
    _Atomic uint64_t writeIndex;
    _Atomic uint64_t readIndex;
    _Atomic uint8_t active;
    _Atomic int32_t status;
    _Atomic uint64_t droppedFrames;
    /* Analysis state: owned by the producer. */
    uint32_t liveChannel;
    /* Sum of squared samples per channel since the current window began. */
    double *channelEnergy;
    uint64_t windowFrames;
    int32_t candidateChannel;
    uint32_t candidateWins;
    uint32_t analysedChannels;
    /* Pull path. */
    AudioInputRenderFunction renderFunction;
    void *renderSource;
    uint32_t renderChannels;
    double renderSampleRate;
    /* This list and the scratch memory exist only when renderCapacityFrames is above zero. */
    AudioInputBufferList *renderBufferList;
    float *renderScratch;
};

/* Nanoseconds on the monotonic clock, which changes to the wall clock do not move. */
uint64_t AudioInputHostTimeNow(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

AudioInputRing *AudioInputRingCreate(uint32_t channelCount, uint32_t renderCapacityFrames, uint32_t slotFrames,
                                     uint32_t slotCount, uint32_t initialChannel)
{
    /* A renderCapacityFrames of 0 is allowed and makes a ring that can only be pushed to. */
    if (channelCount < 1 || channelCount > 64 || renderCapacityFrames > 65536 || slotFrames < 1
        || slotFrames > 65536 || slotCount < 2 || slotCount > 65536)
        return NULL;
    AudioInputRing *ring = calloc(1, sizeof(AudioInputRing));
    if (!ring)
        return NULL;
    ring->channelCount = channelCount;
    ring->renderCapacityFrames = renderCapacityFrames;
    ring->slotFrames = slotFrames;
    ring->slotCount = slotCount;
    ring->samples = calloc((size_t)slotCount * slotFrames, sizeof(float));
    ring->slotFrameCounts = calloc(slotCount, sizeof(uint32_t));
    ring->slotSampleRates = calloc(slotCount, sizeof(double));
    ring->slotHostTimes = calloc(slotCount, sizeof(uint64_t));
    ring->channelEnergy = calloc(channelCount, sizeof(double));
    if (!ring->samples || !ring->slotFrameCounts || !ring->slotSampleRates || !ring->slotHostTimes
        || !ring->channelEnergy) {
        /* Works on a half-built ring: calloc left the missing pointers null, and free ignores
           null. */
        AudioInputRingDestroy(ring);
        return NULL;
    }
    if (renderCapacityFrames > 0) {
        /* The size counts on the struct itself holding the first buffer, so only channelCount - 1
           more are added. */
        ring->renderBufferList
            = calloc(1, sizeof(AudioInputBufferList) + (size_t)(channelCount - 1) * sizeof(AudioInputBuffer));
        ring->renderScratch = calloc((size_t)renderCapacityFrames * channelCount, sizeof(float));
        if (!ring->renderBufferList || !ring->renderScratch) {
            AudioInputRingDestroy(ring);
            return NULL;
        }
    }
    ring->liveChannel = initialChannel < channelCount ? initialChannel : 0;
    ring->candidateChannel = -1;
    atomic_store_explicit(&ring->active, 1, memory_order_release);
    return ring;
}

/* Does not wait for anyone, so producer and consumer must both be done with the ring. */
void AudioInputRingDestroy(AudioInputRing *ring)
{
    if (!ring)
        return;
    free(ring->samples);
    free(ring->slotFrameCounts);
    free(ring->slotSampleRates);
    free(ring->slotHostTimes);
    free(ring->channelEnergy);
    free(ring->renderBufferList);
    free(ring->renderScratch);
    free(ring);
}

/* Stores plain fields without synchronisation, so it must be called before rendering starts. The
   channel count is capped at the ring's own, for which the buffer list and scratch memory were
   sized. */
void AudioInputRingSetRenderSource(AudioInputRing *ring, AudioInputRenderFunction render, void *source,
                                   uint32_t channelCount, double sampleRate)
{
    ring->renderFunction = render;
    ring->renderSource = source;
    ring->renderChannels = channelCount < ring->channelCount ? channelCount : ring->channelCount;
    ring->renderSampleRate = sampleRate;
}

/* The consumer reads the live channel as a hint, so it is stored atomically (relaxed). */
static inline void setLiveChannel(AudioInputRing *ring, uint32_t channel)
{
    /* The field is not declared _Atomic, hence the builtin. Only the producer changes it after
       creation, so the producer's own reads can be plain. */
    __atomic_store_n(&ring->liveChannel, channel, __ATOMIC_RELAXED);
}

static inline float sampleAt(const AudioInputBufferList *list, bool interleaved, uint32_t channelCount,
                             uint32_t frame, uint32_t channel)
{
    /* Interleaved samples lie frame by frame: frame 3, channel 1 of a stereo block is at index 3 ×
       2 + 1 = 7. */
    if (interleaved)
        return ((const float *)list->buffers[0].data)[(size_t)frame * channelCount + channel];
    return ((const float *)list->buffers[channel].data)[frame];
}

/* Looks for a silent live channel while another carries sound. Energy is summed over windows of at
   least a twentieth of a second, and the live channel changes only after the same rival has won
   three windows in a row. Short noises therefore do not move it. */
static void analyse(AudioInputRing *ring, const AudioInputBufferList *list, uint32_t frameCount,
                    uint32_t channelCount, bool interleaved, uint32_t usable, double sampleRate)
{
    for (uint32_t i = 0; i < usable; ++i) {
        double sum = ring->channelEnergy[i];
        for (uint32_t j = 0; j < frameCount; ++j) {
            const double v = (double)sampleAt(list, interleaved, channelCount, j, i);
            sum = fma(v, v, sum);
        }
        ring->channelEnergy[i] = sum;
    }
    ring->windowFrames += frameCount;
    /* At 48 kHz a window needs 2400 frames, so blocks of 512 close it at the fifth, with 2560. */
    if (sampleRate / 20.0 > (double)ring->windowFrames)
        return;
    const double frames = (double)ring->windowFrames;
    const uint32_t cur = ring->liveChannel;
    const double current = cur < usable ? ring->channelEnergy[cur] / frames : 0.0;
    int32_t best = -1;
    double bestEnergy = 0.0;
    for (uint32_t i = 0; i < usable; ++i) {
        if (i == cur)
            continue;
        const double ms = ring->channelEnergy[i] / frames;
        /* The strict comparison lets the lower channel number win a tie. */
        if (best < 0 || ms > bestEnergy) {
            best = (int32_t)i;
            bestEnergy = ms;
        }
    }
    /* The values are mean squares: the live channel must be below 1e-6 (RMS 0.001) and the rival
       above 1e-5 and at least 100 times stronger. With 2e-7 against 1.5e-5 the ratio is 75 and
       nothing happens; with 1e-7 it is 150 and the window counts. */
    const bool qualifies = best >= 0 && (uint32_t)best != cur && current < 1e-6 && bestEnergy > 1e-5
        && bestEnergy >= 100.0 * current;
    if (!qualifies) {
        /* One window without a qualifying rival clears the count, so wins must be consecutive. */
        ring->candidateChannel = -1;
        ring->candidateWins = 0;
    } else if (best == ring->candidateChannel) {
        ring->candidateWins += 1;
        if (ring->candidateWins >= 3) {
            setLiveChannel(ring, (uint32_t)best);
            ring->candidateChannel = -1;
            ring->candidateWins = 0;
        }
    } else {
        /* A different rival starts again at one win. */
        ring->candidateChannel = best;
        ring->candidateWins = 1;
    }
    memset(ring->channelEnergy, 0, sizeof(double) * ring->channelCount);
    ring->windowFrames = 0;
}

/* Producer side only. Unusable input is ignored without a status; frames that find no free slot
   are counted as dropped. */
void AudioInputRingWrite(AudioInputRing *ring, const AudioInputBufferList *list, uint32_t frameCount,
                         uint32_t channelCount, bool interleaved, uint64_t hostTime, double sampleRate)
{
    if (!ring || !list)
        return;
    /* Writing the rate test as a negation also turns away NaN. */
    if (atomic_load_explicit(&ring->active, memory_order_acquire) != 1 || !(sampleRate > 0.0) || channelCount == 0
        || frameCount == 0)
        return;
    if (interleaved) {
        if (list->bufferCount < 1 || !list->buffers[0].data
            || (uint64_t)list->buffers[0].byteSize < (uint64_t)frameCount * channelCount * 4)
            return;
    } else {
        if (list->bufferCount < channelCount)
            return;
        for (uint32_t i = 0; i < channelCount; ++i) {
            /* The 64-bit product cannot wrap; in 32 bits, 2^30 frames × 4 would come out as 0 and
               pass the test. */
            if (!list->buffers[i].data || (uint64_t)list->buffers[i].byteSize < (uint64_t)frameCount * 4)
                return;
        }
    }

    const uint32_t usable = channelCount < ring->channelCount ? channelCount : ring->channelCount;
    /* Energies gathered under another channel count are discarded. The stored count starts at 0,
       so the first block also enters here. If channel 3 was live and only two remain, channel 0
       takes over. */
    if (usable != ring->analysedChannels) {
        memset(ring->channelEnergy, 0, sizeof(double) * ring->channelCount);
        ring->windowFrames = 0;
        ring->candidateChannel = -1;
        ring->candidateWins = 0;
        ring->analysedChannels = usable;
        if (ring->liveChannel >= usable)
            setLiveChannel(ring, 0);
    }
    if (usable >= 2)
        analyse(ring, list, frameCount, channelCount, interleaved, usable, sampleRate);

    /* Read after the analysis, so a change of channel applies from this very block and holds for
       all of it. */
    const uint32_t src = ring->liveChannel < usable ? ring->liveChannel : 0;
    uint32_t written = 0;
    while (written < frameCount) {
        const uint64_t w = atomic_load_explicit(&ring->writeIndex, memory_order_relaxed);
        /* Pairs with the release in AudioInputRingRead: the consumer has finished copying a slot
           before it is overwritten. */
        const uint64_t r = atomic_load_explicit(&ring->readIndex, memory_order_acquire);
        /* When the ring is full the newest audio is lost and waiting slots stay untouched. If a
           1200-frame block fits only one 512-frame slot, 688 frames are added to the count. */
        if (w - r >= ring->slotCount) {
            atomic_fetch_add_explicit(&ring->droppedFrames, (uint64_t)(frameCount - written), memory_order_relaxed);
            return;
        }
        const uint32_t remaining = frameCount - written;
        /* A block is split over slots, 1200 frames as 512, 512 and 176. The next block does not
           top up the short slot. */
        const uint32_t n = remaining < ring->slotFrames ? remaining : ring->slotFrames;
        const uint32_t slot = (uint32_t)(w % ring->slotCount);
        float *dst = ring->samples + (size_t)slot * ring->slotFrames;
        if (interleaved) {
            const float *base = (const float *)list->buffers[0].data;
            for (uint32_t k = 0; k < n; ++k)
                dst[k] = base[(size_t)(written + k) * channelCount + src];
        } else {
            memcpy(dst, (const float *)list->buffers[src].data + written, (size_t)n * sizeof(float));
        }
        ring->slotFrameCounts[slot] = n;
        ring->slotSampleRates[slot] = sampleRate;
        /* All slots of a block carry the same time, with no offset for their place in it. */
        ring->slotHostTimes[slot] = hostTime;
        /* Must come after the slot's samples and details are stored, since it lets the consumer
           read them. */
        atomic_store_explicit(&ring->writeIndex, w + 1, memory_order_release);
        written += n;
    }
}

/* Pulls one block from the render function into scratch memory and writes it to the ring. An
   inactive ring or a missing source gives 0, the same as success. */
int32_t AudioInputRingRenderInput(AudioInputRing *ring, uint32_t frameCount, uint64_t hostTime)
{
    if (atomic_load_explicit(&ring->active, memory_order_acquire) != 1)
        return 0;
    if (!ring->renderFunction || !ring->renderBufferList)
        return 0;
    if (frameCount > ring->renderCapacityFrames) {
        AudioInputRingRecordStatus(ring, AUDIO_INPUT_RING_TOO_MANY_FRAMES);
        return AUDIO_INPUT_RING_TOO_MANY_FRAMES;
    }
    AudioInputBufferList *list = ring->renderBufferList;
    list->bufferCount = ring->renderChannels;
    /* Filled in afresh for each call, so changes the render function made last time do not carry
       over. Each channel has its own stretch of renderCapacityFrames floats. */
    for (uint32_t i = 0; i < ring->renderChannels; ++i) {
        list->buffers[i].channels = 1;
        list->buffers[i].byteSize = frameCount * 4;
        list->buffers[i].data = ring->renderScratch + (size_t)i * ring->renderCapacityFrames;
    }
    const int32_t status = ring->renderFunction(ring->renderSource, frameCount, list);
    if (status != 0) {
        AudioInputRingRecordStatus(ring, status);
        return status;
    }
    /* A time of 0 means the caller has none, and the present moment is used. */
    if (hostTime == 0)
        hostTime = AudioInputHostTimeNow();
    AudioInputRingWrite(ring, list, frameCount, ring->renderChannels, false, hostTime, ring->renderSampleRate);
    return 0;
}

/* Consumer side only; takes one slot and returns its frame count. Both an empty ring and a
   destination smaller than a full slot give 0. sampleRate and hostTime may be null. */
uint32_t AudioInputRingRead(AudioInputRing *ring, float *destination, uint32_t capacityFrames, double *sampleRate,
                            uint64_t *hostTime)
{
    if (capacityFrames < ring->slotFrames)
        return 0;
    const uint64_t r = atomic_load_explicit(&ring->readIndex, memory_order_relaxed);
    const uint64_t w = atomic_load_explicit(&ring->writeIndex, memory_order_acquire);
    if (r == w)
        return 0;
    const uint32_t slot = (uint32_t)(r % ring->slotCount);
    const uint32_t n = ring->slotFrameCounts[slot];
    memcpy(destination, ring->samples + (size_t)slot * ring->slotFrames, (size_t)n * sizeof(float));
    if (sampleRate)
        *sampleRate = ring->slotSampleRates[slot];
    if (hostTime)
        *hostTime = ring->slotHostTimes[slot];
    /* Hands the slot back to the producer, so it has to follow the copy. */
    atomic_store_explicit(&ring->readIndex, r + 1, memory_order_release);
    return n;
}

/* For the consumer thread: reads the time of the oldest waiting slot without taking it. The read
   index stays put, so the producer cannot reuse that slot meanwhile. */
bool AudioInputRingPeekHostTime(AudioInputRing *ring, uint64_t *hostTime)
{
    const uint64_t r = atomic_load_explicit(&ring->readIndex, memory_order_relaxed);
    const uint64_t w = atomic_load_explicit(&ring->writeIndex, memory_order_acquire);
    if (r == w)
        return false;
    *hostTime = ring->slotHostTimes[r % ring->slotCount];
    return true;
}

/* Later writes return at once, though one already past its check still completes. Slots already
   filled can still be read. */
void AudioInputRingDeactivate(AudioInputRing *ring) { atomic_store_explicit(&ring->active, 0, memory_order_release); }

bool AudioInputRingIsActive(const AudioInputRing *ring)
{
    return atomic_load_explicit(&((AudioInputRing *)ring)->active, memory_order_acquire) == 1;
}

void AudioInputRingRecordStatus(AudioInputRing *ring, int32_t status)
{
    if (status == 0)
        return;
    /* Swapping only against 0 keeps the first error: after -50, a later -10 changes nothing. */
    int32_t expected = 0;
    atomic_compare_exchange_strong_explicit(&ring->status, &expected, status, memory_order_acq_rel,
                                            memory_order_acquire);
}

int32_t AudioInputRingStatus(const AudioInputRing *ring)
{
    return atomic_load_explicit(&((AudioInputRing *)ring)->status, memory_order_acquire);
}

uint64_t AudioInputRingDroppedFrames(const AudioInputRing *ring)
{
    /* Relaxed order is enough, as no other data is read on the strength of this count. */
    return atomic_load_explicit(&((AudioInputRing *)ring)->droppedFrames, memory_order_relaxed);
}

/* A hint only: the producer owns the field. */
uint32_t AudioInputRingLiveChannel(const AudioInputRing *ring)
{
    return __atomic_load_n(&ring->liveChannel, __ATOMIC_RELAXED);
}

/* The smallest capacity AudioInputRingRead accepts. */
uint32_t AudioInputRingSlotFrames(const AudioInputRing *ring) { return ring->slotFrames; }
