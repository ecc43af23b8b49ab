#ifndef VESKO_AUDIO_INPUT_RING_H
#define VESKO_AUDIO_INPUT_RING_H
/*
 * Native input ring: the hand-over point between the audio thread and the capture worker.
 *
 * The producer (the record stream's read callback, or a tap) writes multi-channel float
 * buffers; the ring picks one live channel by energy analysis and stores it as mono audio in
 * fixed slots of a lock-free single-producer / single-consumer ring. Each slot carries the
 * sample rate and host time (CLOCK_MONOTONIC nanoseconds) of the buffer it came from. When
 * the ring is full the newest frames are dropped and counted; stored audio is never
 * overwritten.
 *
 * Nothing on the producer path allocates, locks or blocks.
 *
 *   AudioInputRing *ring = AudioInputRingCreate(2, 0, 512, 1024, 0);
 *   AudioInputRingWrite(ring, &list, frames, 2, true, hostTime, 48000.0);   // audio thread
 *   uint32_t n = AudioInputRingRead(ring, dst, 512, &rate, &time);          // consumer
 *   AudioInputRingDestroy(ring);
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One buffer of float samples: `channels` interleaved channels, `byteSize` bytes. */
typedef struct AudioInputBuffer {
    uint32_t channels;
    uint32_t byteSize;
    void *data;
} AudioInputBuffer;

/* A list of buffers: one interleaved buffer, or one buffer per channel. */
typedef struct AudioInputBufferList {
    uint32_t bufferCount;
    AudioInputBuffer buffers[1]; /* really bufferCount entries */
} AudioInputBufferList;

/* Render source of the ring's pull path: fills `list` (one buffer per rendered channel) with
 * `frameCount` frames and returns 0, or a non-zero status. Runs on the audio thread. */
typedef int32_t (*AudioInputRenderFunction)(void *source, uint32_t frameCount, AudioInputBufferList *list);

/* Status recorded when a render call asks for more frames than the scratch buffers hold. */
#define AUDIO_INPUT_RING_TOO_MANY_FRAMES (-10874)

typedef struct AudioInputRing AudioInputRing;

AudioInputRing *AudioInputRingCreate(uint32_t channelCount, uint32_t renderCapacityFrames, uint32_t slotFrames,
                                     uint32_t slotCount, uint32_t initialChannel);
void AudioInputRingDestroy(AudioInputRing *ring);

void AudioInputRingSetRenderSource(AudioInputRing *ring, AudioInputRenderFunction render, void *source,
                                   uint32_t channelCount, double sampleRate);

void AudioInputRingWrite(AudioInputRing *ring, const AudioInputBufferList *bufferList, uint32_t frameCount,
                         uint32_t channelCount, bool interleaved, uint64_t hostTime, double sampleRate);

/* Pull path: renders `frameCount` frames from the render source and writes them. A zero
 * `hostTime` means "now". Returns 0 or the failing status. */
int32_t AudioInputRingRenderInput(AudioInputRing *ring, uint32_t frameCount, uint64_t hostTime);

uint32_t AudioInputRingRead(AudioInputRing *ring, float *destination, uint32_t capacityFrames, double *sampleRate,
                            uint64_t *hostTime);

/* Consumer side: the host time of the oldest stored slot, without taking it; false when the
 * ring is empty. */
bool AudioInputRingPeekHostTime(AudioInputRing *ring, uint64_t *hostTime);

void AudioInputRingDeactivate(AudioInputRing *ring);
bool AudioInputRingIsActive(const AudioInputRing *ring);
void AudioInputRingRecordStatus(AudioInputRing *ring, int32_t status);
int32_t AudioInputRingStatus(const AudioInputRing *ring);
uint64_t AudioInputRingDroppedFrames(const AudioInputRing *ring);
uint32_t AudioInputRingLiveChannel(const AudioInputRing *ring);
uint32_t AudioInputRingSlotFrames(const AudioInputRing *ring);

/* CLOCK_MONOTONIC in nanoseconds: the host clock of slots and cuts. */
uint64_t AudioInputHostTimeNow(void);

#ifdef __cplusplus
}
#endif

#endif
