/* The heap allocation counter of the benchmark build. */
#ifndef KK_BENCH_ALLOCATION_COUNTER_H
#define KK_BENCH_ALLOCATION_COUNTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* From now on, the allocations of the calling thread are counted. */
void kk_count_allocations_of_this_thread(void);
uint64_t kk_allocations(void);

#ifdef __cplusplus
}
#endif

#endif
