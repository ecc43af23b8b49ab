/* The ring's producer/consumer stress run, built with ThreadSanitizer. */
#include "ringstress.h"

#include <inttypes.h>
#include <stdio.h>

int main(void)
{
    uint64_t written = 0, received = 0, dropped = 0;
    const int status = ring_stress_run(200000, &written, &received, &dropped);
    printf("written=%" PRIu64 " received=%" PRIu64 " dropped=%" PRIu64 " status=%d\n", written, received, dropped,
           status);
    /* Any non-zero status becomes exit code 1, so a test runner sees the failure while the printed
       line keeps the exact code. */
    return status == 0 ? 0 : 1;
}
