// Counts the bytes held through operator new, to measure what building a
// value costs at its peak. Replaces the global operator new and delete:
// include it in exactly one source file of an executable.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace heap_meter {

inline std::atomic<long long> held{0};
inline std::atomic<long long> highest{0};

inline long long current() { return held.load(); }
inline long long peak() { return highest.load(); }
/// The peak starts again from what is held now.
inline void resetPeak() { highest.store(held.load()); }

inline void *take(std::size_t bytes) {
    void *p = std::malloc(bytes ? bytes : 1);
    if (!p) {
        throw std::bad_alloc();
    }
    const auto size = static_cast<long long>(malloc_usable_size(p));
    const long long now = held.fetch_add(size) + size;
    long long top = highest.load();
    while (now > top && !highest.compare_exchange_weak(top, now)) {
    }
    return p;
}

inline void give(void *p) {
    if (p) {
        held.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
        std::free(p);
    }
}

} // namespace heap_meter

void *operator new(std::size_t size) { return heap_meter::take(size); }
void *operator new[](std::size_t size) { return heap_meter::take(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return heap_meter::take(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return heap_meter::take(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void *p) noexcept { heap_meter::give(p); }
void operator delete[](void *p) noexcept { heap_meter::give(p); }
void operator delete(void *p, std::size_t) noexcept { heap_meter::give(p); }
void operator delete[](void *p, std::size_t) noexcept { heap_meter::give(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { heap_meter::give(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { heap_meter::give(p); }
