/*
 * Runs a producer thread against a consumer loop on one AudioInputRing and checks that frames
 * arrive in order and that the totals add up. The producer writes buffers of pseudo-random length
 * holding a running count, while the caller reads blocks of up to 512 frames and compares
 * neighbouring samples. The two share the ring and a struct producer, whose done flag lets the
 * loop end; the totals are compared after the join.
 */
#include "ringstress.h"

#include "audioinputring.h"

#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdlib.h>

struct producer {
    AudioInputRing *ring;
    uint64_t buffers;
    uint64_t written;
    atomic_int done;
};

static void *produce(void *arg)
{
    struct producer *p = arg;
    float *data = malloc(sizeof(float) * 1200);
    uint64_t counter = 0;
    uint32_t seed = 12345;
    for (uint64_t b = 0; b < p->buffers; ++b) {
        seed = seed * 1103515245u + 12345u;
        /* Gives 1 to 1200, so data never overflows and no buffer is empty; the first seed becomes
           3554416254, which yields 439 frames. */
        const uint32_t frames = 1 + (seed >> 8) % 1200;
        for (uint32_t j = 0; j < frames; ++j)
            data[j] = (float)((counter + j) % 1000000);
        AudioInputBufferList list = {1, {{1, frames * 4, data}}};
        AudioInputRingWrite(p->ring, &list, frames, 1, false, counter, 48000.0);
        counter += frames;
        if ((b & 63) == 0)
            sched_yield();
    }
    /* A plain field is enough for written, since the consumer reads it after pthread_join. */
    p->written = counter;
    atomic_store(&p->done, 1);
    free(data);
    return NULL;
}

int ring_stress_run(uint64_t buffers, uint64_t *written, uint64_t *received, uint64_t *dropped)
{
    AudioInputRing *ring = AudioInputRingCreate(1, 0, 512, 64, 0);
    if (!ring)
        return -1;
    struct producer p = {ring, buffers, 0, 0};
    pthread_t thread;
    pthread_create(&thread, NULL, produce, &p);
    float out[512];
    uint64_t got = 0;
    int status = 0;
    for (;;) {
        double rate = 0;
        uint64_t host = 0;
        const uint32_t n = AudioInputRingRead(ring, out, 512, &rate, &host);
        if (n == 0) {
            if (atomic_load(&p.done)) {
                if (AudioInputRingRead(ring, out, 512, &rate, &host) == 0)
                    break;
                continue;
            }
            sched_yield();
            continue;
        }
        if (rate != 48000.0)
            status = -2;
        /* A slot's stamp may repeat the one before (a later slot of the same buffer carries
         * the same stamp, the rest of a buffer may follow a drop); its samples run on without gaps. */
        for (uint32_t k = 1; k < n; ++k) {
            /* Samples stay below 1000000, which a float holds exactly, so comparing with == is
               reliable. */
            const float prev = out[k - 1];
            const float next = out[k];
            if (!(next == prev + 1.0f || (prev == 999999.0f && next == 0.0f)))
                status = -3;
        }
        got += n;
    }
    pthread_join(thread, NULL);
    *written = p.written;
    *received = got;
    *dropped = AudioInputRingDroppedFrames(ring);
    if (got + *dropped != p.written && status == 0)
        status = -4;
    AudioInputRingDestroy(ring);
    return status;
}
