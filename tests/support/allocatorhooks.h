#pragma once

// The sanitizer allocator's own calls, which GCC's headers do not declare: hooks told of every
// block given out and taken back, and the size of a block given out.
#ifdef __SANITIZE_ADDRESS__
#include <cstddef>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(
    void (*given)(const volatile void* block, size_t bytes), void (*takenBack)(const volatile void* block));
size_t __sanitizer_get_allocated_size(const volatile void* block);
}
#endif
