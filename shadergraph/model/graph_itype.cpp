/*
 * Converts types between the graph model's own description and the compiler's type objects, and
 * compares two model types through the compiler's notion of equality. Both directions recurse
 * through array elements and struct fields, passing a depth counter that starts at zero in the
 * public functions. Failure travels upward as an empty reference or null pointer, so one part that
 * cannot be converted fails the whole type that contains it. The way back prefers existing model
 * types, from the built-in table or the caller's, and builds new ones only for arrays and for
 * structs and enums it cannot find.
 */
#include "shadergraph/model/graph_itype.h"

#include "compiler/vsdk/types.h"

#include <string>
#include <vector>

namespace QV {
namespace COMPILER {

using VSDK::IType;
using VSDK::IType_atomic;

namespace {

// Returns false for kinds with no scalar counterpart and then leaves code unset, so callers must
// test the result before using it.
bool scalar_code(Graph_type_kind kind, IType_atomic::Code& code)
{
    switch (kind) {
    case Graph_type_kind::Bool: code = IType_atomic::CODE_BOOL; return true;
    case Graph_type_kind::Int: code = IType_atomic::CODE_INT; return true;
    case Graph_type_kind::Half: code = IType_atomic::CODE_HALF; return true;
    case Graph_type_kind::Float: code = IType_atomic::CODE_FLOAT; return true;
    case Graph_type_kind::Double: code = IType_atomic::CODE_DOUBLE; return true;
    case Graph_type_kind::String: code = IType_atomic::CODE_STRING; return true;
    case Graph_type_kind::Spectrum: code = IType_atomic::CODE_SPECTRUM; return true;
    case Graph_type_kind::Shader: code = IType_atomic::CODE_SHADER; return true;
    case Graph_type_kind::Bsdf: code = IType_atomic::CODE_BSDF; return true;
    default: return false;
    }
}

bool texture_code(const std::string& name, IType_atomic::Code& code)
{
    if (name == "texture1D")
        code = IType_atomic::CODE_TEXTURE1D;
    else if (name == "texture2D")
        code = IType_atomic::CODE_TEXTURE2D;
    else if (name == "texture3D")
        code = IType_atomic::CODE_TEXTURE3D;
    else if (name == "textureCUBE")
        code = IType_atomic::CODE_TEXTURECUBE;
    else
        return false;
    return true;
}


// Model types and compiler types nest the same way but neither graph is deep enough in
// practice to matter; still, a chain of arrays or structs of structs is walked with a bound
// so a hostile type text cannot overflow the stack.
const int max_type_depth = 64;

// The bound is inclusive: the outermost type is at depth 0, so a scalar inside 64 nested arrays
// sits at depth 64 and still converts, while a 65th array makes the whole conversion fail.
Itype_ref to_itype_at(const Graph_type& type, int depth)
{
    if (depth > max_type_depth)
        return Itype_ref();
    IType_atomic::Code code;
    switch (type.kind) {
    case Graph_type_kind::Vector:
        // The two color names must be tested before the general vector case, which looks only at
        // element kind and column count and would lose the alias that from_itype_at recognises by
        // name.
        if (type.name == "Color")
            return Itype_ref(VSDK::Type_alias::get_instance_color());
        if (type.name == "Color3")
            return Itype_ref(VSDK::Type_alias::get_instance_color3());
        if (!scalar_code(type.element_kind, code))
            return Itype_ref();
        return Itype_ref(VSDK::Type_vector::get_instance(code, type.columns));
    case Graph_type_kind::Matrix:
        if (!scalar_code(type.element_kind, code))
            return Itype_ref();
        return Itype_ref(VSDK::Type_matrix::get_instance(code, type.rows, type.columns));
    case Graph_type_kind::Texture:
        // A texture whose name is none of the four shapes is converted as a 2D texture instead of
        // failing, so it also compares equal to one.
        if (!texture_code(type.name, code))
            code = IType_atomic::CODE_TEXTURE2D;
        return Itype_ref(VSDK::Type_atomic::get_instance(code));
    case Graph_type_kind::Enum:
        return Itype_ref(VSDK::Type_enum::get_instance(type.name.c_str()));
    case Graph_type_kind::Struct: {
        Itype_ref result(VSDK::Type_struct::get_instance(type.name.c_str()));
        for (const Graph_field& field : type.fields) {
            if (!field.type)
                return Itype_ref();
            Itype_ref field_type = to_itype_at(*field.type, depth + 1);
            if (!field_type)
                return Itype_ref();
            result->as_struct()->add_field(field_type.get(), field.name.c_str());
        }
        return result;
    }
    case Graph_type_kind::Array: {
        if (!type.element)
            return Itype_ref();
        Itype_ref element = to_itype_at(*type.element, depth + 1);
        if (!element)
            return Itype_ref();
        // A negative size means an unsized array; zero and above are passed on as a fixed size.
        return Itype_ref(type.array_size < 0 ? VSDK::Type_array::get_instance(element.get())
                                             : VSDK::Type_array::get_instance(element.get(), type.array_size));
    }
    default:
        if (!scalar_code(type.kind, code))
            return Itype_ref();
        return Itype_ref(VSDK::Type_atomic::get_instance(code));
    }
}

Graph_type_ptr from_itype_at(const IType* type, const Graph_type_table* types, int depth)
{
    const Graph_type_table& builtins = Graph_type_table::builtins();
    if (!type || depth > max_type_depth)
        return nullptr;
    // Aliases are handled before the switch on kind: the color aliases keep their identity as
    // built-ins, and any other alias is replaced by what it stands for, at the cost of one depth
    // step.
    if (type->is_alias()) {
        const std::string name = type->get_name();
        if (name == "Color" || name == "Color3")
            return builtins.find(name);
        return from_itype_at(VSDK::skip_type_alias(type), types, depth + 1);
    }
    switch (type->get_kind()) {
    case IType::KIND_ATOMIC:
    case IType::KIND_VECTOR:
    case IType::KIND_MATRIX:
        // Void is the one atomic type no parameter can have; the table does not hold it.
        return builtins.find(type->get_name());
    case IType::KIND_ARRAY: {
        const VSDK::IType_array* array = type->as_array();
        Graph_type_ptr element = from_itype_at(array->get_element_type(), types, depth + 1);
        if (!element)
            return nullptr;
        // Unsized arrays come back with size -1, matching the negative test in to_itype_at.
        return Graph_type_table::make_array(element, array->is_sized() ? array->get_size() : -1);
    }
    case IType::KIND_STRUCT:
    case IType::KIND_ENUM: {
        // A type of the same name in the caller's table is reused only if it is also the same
        // sort; a struct does not match an enum of that name. Fields are not compared.
        if (types)
            if (Graph_type_ptr known = types->find(type->get_name()))
                if (known->kind == (type->is_struct() ? Graph_type_kind::Struct : Graph_type_kind::Enum))
                    return known;
        auto made = std::make_shared<Graph_type>();
        made->name = type->get_name();
        // A newly made enum carries just its name and kind; its values are not copied.
        if (type->is_enum()) {
            made->kind = Graph_type_kind::Enum;
            return made;
        }
        made->kind = Graph_type_kind::Struct;
        const VSDK::IType_struct* record = type->as_struct();
        for (int i = 0; i < record->get_field_count(); ++i) {
            IType* field_type = nullptr;
            const char* field_name = nullptr;
            record->get_field(i, &field_type, &field_name, nullptr);
            Graph_type_ptr field = from_itype_at(field_type, types, depth + 1);
            if (!field)
                return nullptr;
            made->fields.push_back({field_name ? field_name : "", field});
        }
        return made;
    }
    default:
        return nullptr;
    }
}

} // namespace

Itype_ref to_itype(const Graph_type& type) { return to_itype_at(type, 0); }

// The table may be null, in which case each struct or enum met is built anew from the compiler
// type.
Graph_type_ptr from_itype(const VSDK::IType* type, const Graph_type_table* types)
{
    return from_itype_at(type, types, 0);
}

// Identity is tested first, so a type that cannot be converted still equals itself, whereas two
// separate objects are unequal as soon as either fails to convert.
bool itype_equal(const Graph_type& a, const Graph_type& b)
{
    if (&a == &b)
        return true;
    Itype_ref first = to_itype(a);
    Itype_ref second = to_itype(b);
    if (!first || !second)
        return false;
    return first->equals(second.get());
}

} // namespace COMPILER
} // namespace QV
