// Objects laid out by cache line: a class that orders its fields so that a hot walk touches few 64-byte lines
// takes this as a second base, so that its objects start at a chosen place of a line (on a line, or `Offset`
// bytes into one) and the order holds in memory too.
#pragma once

#include "ZevDebug.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

template <std::size_t Offset> struct TZevLinePlaced {
    static constexpr std::size_t LineSize = 64;
    static constexpr std::size_t LineOffset = Offset;
    static_assert(Offset < LineSize);

    // Counted like every other object (ZevAlloc); null when the allocation fails. The block from the allocator
    // is kept just before the object.
    static void* AllocatePlaced(std::size_t size)
    {
        char* raw = static_cast<char*>(ZevAlloc(size + LineSize + sizeof(char*)));
        if (raw == nullptr)
            return nullptr;
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw) + sizeof(char*);
        char* object = raw + sizeof(char*) + (LineOffset + LineSize - at % LineSize) % LineSize;
        reinterpret_cast<char**>(object)[-1] = raw;
        return object;
    }
    static void FreePlaced(void* object)
    {
        if (object != nullptr)
            ZevFree(reinterpret_cast<char**>(object)[-1]);
    }

    static void* operator new(std::size_t size)
    {
        void* object = AllocatePlaced(size);
        if (object == nullptr)
            throw std::bad_alloc();
        return object;
    }
    static void operator delete(void* object) noexcept { FreePlaced(object); }
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};

// Objects that start on a line.
using TZevLineAligned = TZevLinePlaced<0>;

// Storage of vectors that threads write side by side (one each): every block starts on a line and fills whole
// lines, so that no two of them share one. Scratch storage like any vector's, outside the object counts.
template <class T> struct TZevLineAllocator {
    using value_type = T;
    TZevLineAllocator() = default;
    template <class U> TZevLineAllocator(const TZevLineAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        const std::size_t lines = (n * sizeof(T) + TZevLineAligned::LineSize - 1) / TZevLineAligned::LineSize;
        return static_cast<T*>(
            ::operator new(lines * TZevLineAligned::LineSize, std::align_val_t{TZevLineAligned::LineSize}));
    }
    void deallocate(T* block, std::size_t) noexcept
    {
        ::operator delete(block, std::align_val_t{TZevLineAligned::LineSize});
    }
    template <class U> bool operator==(const TZevLineAllocator<U>&) const noexcept { return true; }
};

template <class T> using TZevLineVector = std::vector<T, TZevLineAllocator<T>>;
