/*
 * Replaces the program's global operator new and delete, so that allocations made through new pass
 * through two helpers that count and then take memory from the C heap. A scope switches the
 * counting on and off through two per-thread variables, so other threads' allocations don't show
 * in its count. Direct malloc calls and frees are not counted.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t counted = 0;

    void* allocate (std::size_t size)
    {
        if (counting)
            ++counted;

        // malloc may return null for 0 bytes, which would look like a failure here; new must give
        // a non-null pointer, so 1 byte is asked for.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (counting)
            ++counted;

        const auto align = (std::size_t) alignment;
        // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become
        // (100 + 63) / 64 * 64 = 128.
        if (void* p = std::aligned_alloc (align, (size + align - 1) / align * align))
            return p;

        throw std::bad_alloc();
    }
}

allocations::Scope::Scope()
{
    // The count is shared by the thread's scopes: an inner one would reset the outer's count and,
    // on ending, stop its counting.
    counted = 0;
    counting = true;
}

allocations::Scope::~Scope()
{
    counting = false;
}

std::size_t allocations::Scope::count() const
{
    return counted;
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// free takes memory from both malloc and aligned_alloc, so the sized and aligned forms can ignore
// their extra arguments.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

// The non-throwing forms (the standard library's temporary buffers use them) count as well, and
// their memory comes from the same place as the others', so any delete may free it.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so failure becomes null.
    try { return allocate (size); } catch (const std::bad_alloc&) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (const std::bad_alloc&) { return nullptr; }
}
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
