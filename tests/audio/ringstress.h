#ifndef VESKO_RING_STRESS_H
#define VESKO_RING_STRESS_H
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
/* One producer thread writes `buffers` buffers of 1..1200 frames carrying a running frame
 * counter; the consumer (this thread) reads and checks order. Returns 0 when every frame
 * read continues the count (allowing for counted drops) and received + dropped equals what
 * was written; otherwise a negative code. */
int ring_stress_run(uint64_t buffers, uint64_t *written, uint64_t *received, uint64_t *dropped);
#ifdef __cplusplus
}
#endif
#endif
