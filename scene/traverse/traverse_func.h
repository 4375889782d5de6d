// The layout of a function's parameter values in one contiguous block: a walk over the typed
// values of a function or material declaration that gives each value's offset in the block.
// The traversal lays a function leaf's input block out with it, and the software shaders read
// the block at the same offsets.
//
//   for (Type_value_iterator it(decl, t, Type_value_iterator::BEGIN, block,
//                               Type_value_iterator::TOP_LEVEL, Type_value_iterator::INPUTS),
//            end(decl, t, Type_value_iterator::END, block, Type_value_iterator::TOP_LEVEL,
//                Type_value_iterator::INPUTS);
//        it != end; ++it)
//       copy(it->sizeof_all(), it.get_value());
#ifndef SCENE_TRAVERSE_TRAVERSE_FUNC_H
#define SCENE_TRAVERSE_TRAVERSE_FUNC_H

#include "base/attr/attribute_set.h"
#include "base/attr/type.h"
#include "db/core/access.h"
#include "scene/element/function.h"
#include "scene/element/material.h"

#include <cstddef>
#include <cstdint>

namespace QV {
namespace TRAVERSE {

class Type_value_iterator {
public:
    enum Position { BEGIN = 0, END = 1 };
    // Top-level values only, or every nested member of structs and arrays.
    enum Traversal { TOP_LEVEL = 0, NESTED = 1 };
    enum Site { INPUTS = 0, OUTPUTS = 1 };

    // No block, offset 0, no declaration.
    Type_value_iterator() = default;
    // declaration names a function declaration or a material declaration (which has no
    // outputs); any other tag gives an empty walk. block may be null when only offsets are
    // wanted.
    Type_value_iterator(DB::Tag declaration, DB::Transaction* transaction, Position position,
                        char* block, Traversal traversal, Site site);
    Type_value_iterator(const Type_value_iterator& other);
    Type_value_iterator& operator=(const Type_value_iterator& other);

    // The current value's type; only before the end.
    const ATTR::Type& operator*() const { return *m_types; }
    const ATTR::Type* operator->() const { return m_types.operator->(); }
    // The running offset aligned for the current value.
    std::uint64_t get_offset() const;
    char* get_value() const { return m_block ? m_block + get_offset() : nullptr; }
    Type_value_iterator& operator++();
    Type_value_iterator operator++(int);
    // Blocks and positions; offsets play no part.
    bool operator==(const Type_value_iterator& other) const
    {
        return m_block == other.m_block && m_types == other.m_types;
    }
    bool operator!=(const Type_value_iterator& other) const { return !(*this == other); }

private:
    void start(Position position);

    char* m_block = nullptr;
    std::uint64_t m_offset = 0;
    Traversal m_traversal = TOP_LEVEL;
    Site m_site = INPUTS;
    DB::Access<FUNCDECL::Function_decl> m_function_decl;
    DB::Access<MATERIAL::Material_decl> m_material_decl;
    // The parameters walked; null for no declaration.
    const ATTR::Attribute_set* m_set = nullptr;
    mutable ATTR::Attribute_set_type_iterator m_types;
};

} // namespace TRAVERSE
} // namespace QV

#endif
