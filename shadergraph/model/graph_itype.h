// The link between the model's value types and the compiler's type objects. Files and values
// are written in terms of Graph_type, whose names are the compiler's type names; where a
// parameter meets the compiler (classes from Korvid source, attachment checks, the
// programming interface) it is described by IType. Both directions keep names, so a type that
// goes out and comes back writes the same text.
#pragma once

#include "compiler/vsdk/itype.h"
#include "shadergraph/model/graph_type.h"

namespace QV {
namespace COMPILER {

// Holds one reference on a type object.
class Itype_ref {
public:
    Itype_ref() = default;
    // Adopts the caller's reference (what the type factories hand out).
    explicit Itype_ref(VSDK::IType* adopted) : m_type(adopted) {}
    static Itype_ref share(VSDK::IType* type)
    {
        if (type)
            type->reference();
        return Itype_ref(type);
    }
    Itype_ref(const Itype_ref& other) : m_type(other.m_type)
    {
        if (m_type)
            m_type->reference();
    }
    Itype_ref(Itype_ref&& other) noexcept : m_type(other.m_type) { other.m_type = nullptr; }
    Itype_ref& operator=(Itype_ref other) noexcept
    {
        std::swap(m_type, other.m_type);
        return *this;
    }
    ~Itype_ref()
    {
        if (m_type)
            m_type->release();
    }

    VSDK::IType* get() const { return m_type; }
    VSDK::IType* operator->() const { return m_type; }
    explicit operator bool() const { return m_type != nullptr; }

private:
    VSDK::IType* m_type = nullptr;
};

// The compiler's type object of a model type: atomic types, vectors, matrices, the colour
// aliases, arrays, and user structures and enumerations of the same name and fields. Null for
// a type without a shape the compiler knows (a struct field of no type).
Itype_ref to_itype(const Graph_type& type);

// The model type of a compiler type object. Built-in shapes answer the shared entries of
// Graph_type_table::builtins(); structures and enumerations answer the type of that name in
// `types` when it has one, else a new type built from the object's fields. Aliases other than
// the colours are seen through. Null for functions, samplers, void, any and the error type.
Graph_type_ptr from_itype(const VSDK::IType* type, const Graph_type_table* types = nullptr);

// Whether two model types are the same compiler type (IType::equals over to_itype).
bool itype_equal(const Graph_type& a, const Graph_type& b);

} // namespace COMPILER
} // namespace QV
