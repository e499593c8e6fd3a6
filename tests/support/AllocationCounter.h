#pragma once

#include <cstddef>

// Counts heap allocations made on the calling thread while a scope is active.
namespace allocations
{
    struct Scope
    {
        Scope();
        ~Scope();
        std::size_t count() const;
    };
}
