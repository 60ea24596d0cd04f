#include "largeallocations.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepLargeAllocationsMapped() {
#if defined(__GLIBC__)
    // Setting the threshold turns glibc's moving threshold off.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeAllocationBytes));
#endif
}
