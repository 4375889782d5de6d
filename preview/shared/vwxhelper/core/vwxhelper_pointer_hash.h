// Hash and equality on pointer identity, for sets and maps keyed by object addresses.
//
//   std::unordered_set<Item*, Vwxhelper_pointer_hash<Item*>, Vwxhelper_pointer_equal_to<Item*>>
#ifndef PREVIEW_SHARED_VWXHELPER_CORE_VWXHELPER_POINTER_HASH_H
#define PREVIEW_SHARED_VWXHELPER_CORE_VWXHELPER_POINTER_HASH_H

#include <cstddef>
#include <cstdint>

namespace QV {
namespace VWXHELPER {

template <typename P>
struct Vwxhelper_pointer_hash
{
    std::size_t operator()(P pointer) const
    {
        return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(pointer));
    }
};

template <typename P>
struct Vwxhelper_pointer_equal_to
{
    bool operator()(P a, P b) const { return a == b; }
};

} // namespace VWXHELPER
} // namespace QV

#endif
