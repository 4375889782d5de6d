/*
 * Converts parameter types and values between the scene's attribute form, a type tree beside a
 * block of bytes, and the shader language's form, reached through type objects and value
 * iterators. Support checks decide which arrays, structs and fields can cross, and the type
 * converters and both copiers consult them, so that their field lists agree. Simple values pass
 * through a Value_buffer; textures, shaders and similar resources travel as strings that spell a
 * tag. The recursive walks carry a depth and give up beyond MAX_DEPTH. The functions at the end
 * apply all this to whole parameters and nodes.
 */
#include "shaderdb/shaderdb_detail.h"

#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_log.h"

#include <algorithm>

namespace QV {
namespace SHADERDB {
namespace DETAIL {

using VSDK::IType_atomic;
using VSDK::IVesk_graph;

namespace {

// Type trees of scene attributes nest at most ATTR::Type::MAX_DEPTH levels; language types
// made from source nest little. Deeper trees are refused rather than walked.
const int MAX_DEPTH = 64;

// Follows at most MAX_DEPTH aliases; a longer chain gives back a type that is still an alias. Null
// gives null.
const IType* skip_aliases(const IType* type)
{
    for (int guard = 0; type && type->is_alias() && guard < MAX_DEPTH; ++guard)
        type = type->as_alias()->get_aliased_type();
    return type;
}

// Both are structs to the language but a single value to the scene, so callers ask this before
// they descend into struct fields. They pass a type whose aliases have been skipped.
bool is_special(const IType* type)
{
    return type && type->is_struct() && (type->is_light_profile() || type->is_particle_map());
}

} // namespace

// Splits a type code into a kind, an element type and sizes: first is the vector length or the row
// count, second the column count. Only what a kind uses is set here, so read the kind before the
// rest.
Type_class::Type_class(ATTR::Type_code code)
{
    using namespace ATTR;
    auto atomic_of = [this](int a) {
        kind = ATOMIC;
        atomic = a;
    };
    auto vector_of = [this](int a, int size) {
        kind = VECTOR;
        atomic = a;
        first = size;
    };
    auto matrix_of = [this](int a, int rows, int columns) {
        kind = MATRIX;
        atomic = a;
        first = rows;
        second = columns;
    };
    switch (code) {
    case TYPE_BOOLEAN: atomic_of(IType_atomic::CODE_BOOL); break;
    case TYPE_INT32: atomic_of(IType_atomic::CODE_INT); break;
    case TYPE_SCALAR: atomic_of(IType_atomic::CODE_FLOAT); break;
    case TYPE_DSCALAR: atomic_of(IType_atomic::CODE_DOUBLE); break;
    case TYPE_STRING: atomic_of(IType_atomic::CODE_STRING); break;
    case TYPE_TEXTURE1D: atomic_of(IType_atomic::CODE_TEXTURE1D); break;
    case TYPE_TEXTURE2D: atomic_of(IType_atomic::CODE_TEXTURE2D); break;
    case TYPE_TEXTURE3D: atomic_of(IType_atomic::CODE_TEXTURE3D); break;
    case TYPE_TEXTURE_CUBE: atomic_of(IType_atomic::CODE_TEXTURECUBE); break;
    case TYPE_BRDF: atomic_of(IType_atomic::CODE_BSDF); break;
    case TYPE_SHADER: atomic_of(IType_atomic::CODE_SHADER); break;
    case TYPE_SPECTRUM: atomic_of(IType_atomic::CODE_SPECTRUM); break;
    // Relies on the three codes of a vector family being consecutive: TYPE_VECTOR3 lies one above
    // TYPE_VECTOR2 and gives 2 + 1 = 3 elements. The other three families work the same way.
    case TYPE_VECTOR2: case TYPE_VECTOR3: case TYPE_VECTOR4:
        vector_of(IType_atomic::CODE_FLOAT, 2 + (code - TYPE_VECTOR2)); break;
    case TYPE_DVECTOR2: case TYPE_DVECTOR3: case TYPE_DVECTOR4:
        vector_of(IType_atomic::CODE_DOUBLE, 2 + (code - TYPE_DVECTOR2)); break;
    case TYPE_VECTOR2I: case TYPE_VECTOR3I: case TYPE_VECTOR4I:
        vector_of(IType_atomic::CODE_INT, 2 + (code - TYPE_VECTOR2I)); break;
    case TYPE_VECTOR2B: case TYPE_VECTOR3B: case TYPE_VECTOR4B:
        vector_of(IType_atomic::CODE_BOOL, 2 + (code - TYPE_VECTOR2B)); break;
    case TYPE_MATRIX: matrix_of(IType_atomic::CODE_FLOAT, 4, 4); break;
    case TYPE_DMATRIX: matrix_of(IType_atomic::CODE_DOUBLE, 4, 4); break;
    case TYPE_MATRIX2X2: matrix_of(IType_atomic::CODE_FLOAT, 2, 2); break;
    case TYPE_MATRIX2X3: matrix_of(IType_atomic::CODE_FLOAT, 2, 3); break;
    case TYPE_MATRIX3X2: matrix_of(IType_atomic::CODE_FLOAT, 3, 2); break;
    case TYPE_MATRIX3X3: matrix_of(IType_atomic::CODE_FLOAT, 3, 3); break;
    case TYPE_MATRIX4X3: matrix_of(IType_atomic::CODE_FLOAT, 4, 3); break;
    case TYPE_MATRIX3X4: matrix_of(IType_atomic::CODE_FLOAT, 3, 4); break;
    case TYPE_MATRIX4X2: matrix_of(IType_atomic::CODE_FLOAT, 4, 2); break;
    case TYPE_MATRIX2X4: matrix_of(IType_atomic::CODE_FLOAT, 2, 4); break;
    // These have no element type or size of their own here; convert_simple and fill_simple tell
    // them apart by the type code.
    case TYPE_TAG: case TYPE_COLOR: case TYPE_RGB_FP: case TYPE_LIGHT_PROFILE: case TYPE_PARTICLE_MAP:
        kind = SPECIAL; break;
    case TYPE_STRUCT: kind = STRUCT; break;
    case TYPE_ARRAY: kind = ARRAY; break;
    default: kind = UNSUPPORTED; break;
    }
}

// Judges the code alone and ignores the array size; structs and arrays are not simple and give
// false.
bool check_simple_type_support(const ATTR::Type& type)
{
    const Type_class::Kind kind = Type_class(type.get_code()).kind;
    return kind == Type_class::ATOMIC || kind == Type_class::VECTOR || kind == Type_class::MATRIX ||
           kind == Type_class::SPECIAL;
}

namespace {
// Declared ahead because this function and field_supported call each other for nested structs.
bool any_field_supported(const ATTR::Type& type, int depth);

// A struct passes when at least one field does, at whatever level; an array passes when its
// element does and is not itself an array. The depth grows by one per struct level, so 64 is still
// examined and 65 refused.
bool field_supported(const ATTR::Type& type, int depth)
{
    if (depth > MAX_DEPTH)
        return false;
    if (type.get_code() == ATTR::TYPE_STRUCT)
        return any_field_supported(type, depth + 1);
    if (type.get_code() == ATTR::TYPE_ARRAY) {
        const ATTR::Type* element = type.get_child();
        // An array node of no elements holds no bytes, not a dynamic array's slot.
        if (!element || element->get_code() == ATTR::TYPE_ARRAY || type.get_arraysize() == 0)
            return false;
        if (element->get_code() == ATTR::TYPE_STRUCT)
            return any_field_supported(*element, depth + 1);
        return check_simple_type_support(*element);
    }
    return check_simple_type_support(type);
}

bool any_field_supported(const ATTR::Type& type, int depth)
{
    for (const ATTR::Type* field = type.get_child(); field; field = field->get_next())
        if (field_supported(*field, depth))
            return true;
    return false;
}
} // namespace

// Asks whether the type can be the element of an array, not whether it is one. That is why an
// array node is refused: arrays of arrays do not cross.
bool check_array_support(const ATTR::Type& type)
{
    if (type.get_code() == ATTR::TYPE_ARRAY)
        return false;
    if (type.get_code() == ATTR::TYPE_STRUCT)
        return any_field_supported(type, 0);
    return check_simple_type_support(type);
}

bool check_struct_field_support(const ATTR::Type& type)
{
    return field_supported(type, 0);
}

// Gives the attribute code for a language type, or 0 when there is none; callers take 0 as
// unsupported. For arrays and structs only the outer code results, and the caller has to convert
// what is inside.
int convert_vsdk_to_attr_type(const IType* type)
{
    // Colours are recognised on the alias itself, so each link is tested before it is followed.
    // Resolving the whole chain first would leave only the underlying type. An alias of a colour
    // is found on the second turn.
    for (int guard = 0; type && type->is_alias() && guard < MAX_DEPTH; ++guard) {
        if (type->is_color())
            return ATTR::TYPE_COLOR;
        if (type->is_color3())
            return ATTR::TYPE_RGB_FP;
        type = type->as_alias()->get_aliased_type();
    }
    if (!type)
        return 0;
    switch (type->get_kind()) {
    case IType::KIND_ATOMIC:
        switch (type->as_atomic()->get_code()) {
        case IType_atomic::CODE_BOOL: return ATTR::TYPE_BOOLEAN;
        case IType_atomic::CODE_INT: return ATTR::TYPE_INT32;
        // Half has no attribute code of its own here and is widened to the scalar code, in vectors
        // as well as alone.
        case IType_atomic::CODE_HALF:
        case IType_atomic::CODE_FLOAT: return ATTR::TYPE_SCALAR;
        case IType_atomic::CODE_DOUBLE: return ATTR::TYPE_DSCALAR;
        case IType_atomic::CODE_TEXTURE1D: return ATTR::TYPE_TEXTURE1D;
        case IType_atomic::CODE_TEXTURE2D: return ATTR::TYPE_TEXTURE2D;
        case IType_atomic::CODE_TEXTURE3D: return ATTR::TYPE_TEXTURE3D;
        case IType_atomic::CODE_TEXTURECUBE: return ATTR::TYPE_TEXTURE_CUBE;
        case IType_atomic::CODE_SPECTRUM: return ATTR::TYPE_SPECTRUM;
        case IType_atomic::CODE_STRING: return ATTR::TYPE_STRING;
        case IType_atomic::CODE_SHADER: return ATTR::TYPE_SHADER;
        case IType_atomic::CODE_BSDF: return ATTR::TYPE_BRDF;
        default: return 0;
        }
    case IType::KIND_VECTOR: {
        const VSDK::IType_vector* vector = type->as_vector();
        const int size = vector->get_size();
        // Only lengths 2 to 4 have codes. The offset below runs from 0 to 2, so an int vector of 3
        // gives TYPE_VECTOR2I + 1, which is TYPE_VECTOR3I.
        if (size < 2 || size > 4 || !vector->get_element_type())
            return 0;
        switch (vector->get_element_type()->get_code()) {
        case IType_atomic::CODE_BOOL: return ATTR::TYPE_VECTOR2B + (size - 2);
        case IType_atomic::CODE_INT: return ATTR::TYPE_VECTOR2I + (size - 2);
        case IType_atomic::CODE_HALF:
        case IType_atomic::CODE_FLOAT: return ATTR::TYPE_VECTOR2 + (size - 2);
        case IType_atomic::CODE_DOUBLE: return ATTR::TYPE_DVECTOR2 + (size - 2);
        default: return 0;
        }
    }
    case IType::KIND_MATRIX: {
        const VSDK::IType_matrix* matrix = type->as_matrix();
        const int rows = matrix->get_rows();
        const int columns = matrix->get_columns();
        // Matters for the 4 by 4 shape only; the other shapes give the same code for whatever
        // element type they have.
        const bool is_double = matrix->get_element_type() &&
                               matrix->get_element_type()->get_code() == IType_atomic::CODE_DOUBLE;
        // Rows go in the tens and columns in the units: 3 rows and 4 columns give 34, which
        // selects TYPE_MATRIX3X4.
        const int key = rows * 10 + columns;
        switch (key) {
        case 22: return ATTR::TYPE_MATRIX2X2;
        case 23: return ATTR::TYPE_MATRIX2X3;
        case 24: return ATTR::TYPE_MATRIX2X4;
        case 32: return ATTR::TYPE_MATRIX3X2;
        case 33: return ATTR::TYPE_MATRIX3X3;
        case 34: return ATTR::TYPE_MATRIX3X4;
        case 42: return ATTR::TYPE_MATRIX4X2;
        case 43: return ATTR::TYPE_MATRIX4X3;
        case 44: return is_double ? ATTR::TYPE_DMATRIX : ATTR::TYPE_MATRIX;
        default: return 0;
        }
    }
    case IType::KIND_ARRAY: return ATTR::TYPE_ARRAY;
    // Enum values cross as plain integers.
    case IType::KIND_ENUM: return ATTR::TYPE_INT32;
    case IType::KIND_STRUCT:
        if (type->is_light_profile())
            return ATTR::TYPE_LIGHT_PROFILE;
        if (type->is_particle_map())
            return ATTR::TYPE_PARTICLE_MAP;
        // Built-in structs other than the two tested above have no attribute form; only the
        // remaining structs become TYPE_STRUCT.
        if (type->as_struct()->get_builtin_kind() != 0)
            return 0;
        return ATTR::TYPE_STRUCT;
    default: return 0;
    }
}

namespace {

// Declared ahead because arrays of structs and structs with array fields check each other.
bool struct_field_support(const IType* type, bool log, int depth);

bool array_support(const IType_array* array, bool log, int depth)
{
    if (!array || depth > MAX_DEPTH)
        return false;
    const IType* element = skip_aliases(array->get_element_type());
    if (element && element->is_array()) {
        if (log)
            QV_SHDB_ERROR(31, "Nested arrays in parameters not supported.");
        return false;
    }
    // Comes before the struct branch, which would otherwise judge the type by its fields.
    if (is_special(element))
        return true;
    if (element && element->is_struct()) {
        const VSDK::IType_struct* s = element->as_struct();
        for (int i = s->get_field_count() - 1; i >= 0; --i) {
            IType* field = nullptr;
            const char* name = nullptr;
            int offset = 0;
            s->get_field(i, &field, &name, &offset);
            // The fields are probed without logging: one that fails is no error as long as another
            // passes. Only when none does is a single message logged for the array.
            if (struct_field_support(field, false, depth + 1))
                return true;
        }
        if (log)
            QV_SHDB_ERROR(32, "Arrays of empty structs not supported.");
        return false;
    }
    if (convert_vsdk_to_attr_type(array->get_element_type()) != 0)
        return true;
    if (log)
        QV_SHDB_ERROR(33, "Unsupported array element type in parameter.");
    return false;
}

// Decides whether a language type can cross as a field or parameter. Plain types need an attribute
// code, arrays a supported element, and structs at least one supported field, so a struct with
// some unsupported fields still passes and the converters leave those out.
bool struct_field_support(const IType* type, bool log, int depth)
{
    if (depth > MAX_DEPTH)
        return false;
    const IType* plain = skip_aliases(type);
    if (plain && plain->is_array())
        return array_support(plain->as_array(), log, depth);
    if (!plain || !plain->is_struct()) {
        // Gets the type with its aliases, since a colour can be recognised only through them.
        if (convert_vsdk_to_attr_type(type) != 0)
            return true;
        if (log)
            QV_SHDB_ERROR(30, "Parameter type not supported.");
        return false;
    }
    if (is_special(plain))
        return true;
    const VSDK::IType_struct* s = plain->as_struct();
    for (int i = s->get_field_count() - 1; i >= 0; --i) {
        IType* field = nullptr;
        const char* name = nullptr;
        int offset = 0;
        s->get_field(i, &field, &name, &offset);
        if (struct_field_support(field, log, depth + 1))
            return true;
    }
    if (log)
        QV_SHDB_ERROR(34, "Empty structs in parameters not supported.");
    return false;
}

} // namespace

bool check_struct_field_support(const IType* type, bool log)
{
    return struct_field_support(type, log, 0);
}

bool check_array_support(const IType_array* type, bool log)
{
    return array_support(type, log, 0);
}

namespace {

// Finds out whether a type node stands for an array, of what and how long. There are two forms: a
// TYPE_ARRAY node with its element as child, and any other node whose array size is not 1, which
// is its own element. A scalar node of size 3 is an array of three, of size 0 a dynamic array, of
// size 1 a single value.
struct Array_check {
    // Null for a single value and after an error. It points into the type that was examined and
    // must not outlive it.
    const ATTR::Type* element = nullptr;
    ATTR::u32 size = 0;
    // Set for the second form, where the element is the examined node itself and has to be read
    // again with array size 1.
    bool sized_by_array_size = false;
    bool error = false;

    Array_check(const ATTR::Type& type, bool inside_array)
    {
        // An element's own array size is ignored. to_type gives the child of a sized array the
        // size of the array, so looking at it here would take that child for a nested array.
        if (inside_array) {
            if (type.get_code() == ATTR::TYPE_ARRAY) {
                QV_SHDB_ERROR(38, "Nested ATTR::TYPE_ARRAY unsupported.");
                error = true;
            }
            return;
        }
        if (type.get_code() == ATTR::TYPE_ARRAY) {
            element = type.get_child();
            size = type.get_arraysize();
            // Its size is its element's: a dynamic element leaves a node of no bytes.
            if (element && size == 0) {
                QV_SHDB_ERROR(58, "ATTR::TYPE_ARRAY of no elements unsupported.");
                element = nullptr;
                error = true;
            }
        } else if (type.get_arraysize() != 1) {
            element = &type;
            size = type.get_arraysize();
            sized_by_array_size = true;
        }
    }
};

IType* convert(IVesk_graph* graph, const ATTR::Type& type, const std::string& name, bool inside_array,
               int depth, std::vector<IType*>* created);

// Makes the language type for a single non-struct value. The caller gets a reference to release,
// or null after a logged error.
IType* convert_simple(IVesk_graph* graph, const ATTR::Type& type)
{
    const Type_class c(type.get_code());
    IType* result = nullptr;
    switch (c.kind) {
    case Type_class::ATOMIC: result = graph->create_type_atomic(static_cast<IType_atomic::Code>(c.atomic)); break;
    case Type_class::VECTOR:
        result = graph->create_type_vector(static_cast<IType_atomic::Code>(c.atomic), c.first);
        break;
    case Type_class::MATRIX:
        result = graph->create_type_matrix(static_cast<IType_atomic::Code>(c.atomic), c.first, c.second);
        break;
    case Type_class::SPECIAL:
        switch (type.get_code()) {
        case ATTR::TYPE_TAG:
            QV_SHDB_WARNING(51, "Interpreting TAG as texture_2D for VSDK, this is perhaps wrong!");
            result = graph->create_type_atomic(IType_atomic::CODE_TEXTURE2D);
            break;
        case ATTR::TYPE_COLOR: result = graph->create_type_color(); break;
        case ATTR::TYPE_RGB_FP: result = graph->create_type_color3(); break;
        case ATTR::TYPE_LIGHT_PROFILE: result = graph->create_type_light_profile(); break;
        case ATTR::TYPE_PARTICLE_MAP: result = graph->create_type_particle_map(); break;
        default: break;
        }
        break;
    default: break;
    }
    if (!result)
        QV_SHDB_ERROR(37, "Invalid attr_type code in conversion to VSDK: '%s'.",
                      ATTR::Type::type_name(type.get_code()));
    return result;
}

// Builds the language type for an attribute type and returns a reference the caller must release,
// or null when the type cannot cross. The name serves structs only: it grows by one field name per
// struct level and an array hands it on unchanged to its element.
IType* convert(IVesk_graph* graph, const ATTR::Type& type, const std::string& name, bool inside_array,
               int depth, std::vector<IType*>* created)
{
    if (depth > MAX_DEPTH)
        return nullptr;
    const Array_check array(type, inside_array);
    if (array.error)
        return nullptr;
    if (array.element) {
        if (!check_array_support(*array.element))
            return nullptr;
        // The element of an array given by its array size is the same node read as one value.
        IType* element = nullptr;
        if (array.sized_by_array_size) {
            ATTR::Type single(type, 1);
            element = convert(graph, single, name, true, depth + 1, created);
        } else {
            element = convert(graph, *array.element, name, true, depth + 1, created);
        }
        if (!element) {
            QV_SHDB_ERROR(39, "Could not generate VSDK array type.");
            return nullptr;
        }
        // Size 0 gives an unsized array. Only a non-array node can bring it here, since
        // Array_check refuses an array node of no elements.
        IType* result = array.size == 0 ? graph->create_type_array(element)
                                        : graph->create_type_array(element, static_cast<int>(array.size));
        // The array type has been built from the element, so the local reference is given up, even
        // if that failed.
        element->release();
        return result;
    }
    if (type.get_code() == ATTR::TYPE_STRUCT) {
        if (!check_struct_field_support(type))
            return nullptr;
        if (name.empty()) {
            QV_SHDB_ERROR(2, "No valid struct name given for type conversion");
            return nullptr;
        }
        std::vector<std::pair<IType*, std::string>> fields;
        for (const ATTR::Type* field = type.get_child(); field; field = field->get_next()) {
            // Nested struct types are named after their path: the field inner of a struct called
            // params is converted as params_inner, and its type becomes params_inner_t.
            IType* converted = convert(graph, *field, name + "_" + field->get_name(), false, depth + 1, created);
            // A field that cannot be converted is left out and the others are kept; the struct as
            // a whole fails only when no field remains. From here on the list holds one reference
            // per field, which each way out has to release.
            if (converted && check_struct_field_support(converted, false))
                fields.emplace_back(converted, field->get_name());
            else if (converted)
                converted->release();
        }
        if (fields.empty()) {
            QV_SHDB_ERROR(40, "Could not generate VSDK struct type, all fields unsupported.");
            return nullptr;
        }
        const std::string struct_name = name + "_t";
        IType* result = graph->create_type_struct(struct_name.c_str());
        if (!result || !result->as_struct()) {
            QV_SHDB_ERROR(41, "Could not create VSDK struct type: '%s'.", struct_name.c_str());
            if (result)
                result->release();
            for (auto& f : fields)
                f.first->release();
            return nullptr;
        }
        for (auto& f : fields) {
            // The field's reference is released only after the struct has been given the type.
            result->as_struct()->add_field(f.first, f.second.c_str());
            f.first->release();
        }
        // Reports the structs below the top level, inner ones before those that contain them,
        // because a struct is added after its fields were converted. The struct element of a
        // top-level array has depth 1 and is listed too. The list gets the bare pointer without a
        // further reference.
        if (depth > 0 && created)
            created->push_back(result);
        return result;
    }
    if (check_simple_type_support(type))
        return convert_simple(graph, type);
    return nullptr;
}

} // namespace

IType* type_to_vsdk_type(const ATTR::Type* type, const std::string& name, std::vector<IType*>* created_structs)
{
    if (!type)
        return nullptr;
    IVesk_graph* graph = get_vesk_access().get_graph();
    // Types are created by the graph, so without one the result is null, the same as for an
    // unsupported type.
    if (!graph)
        return nullptr;
    return convert(graph, *type, name, false, 0, created_structs);
}

namespace {

// A default-built type serves as the failure value; callers recognise it by the code TYPE_ILLEGAL.
ATTR::Type illegal()
{
    return ATTR::Type();
}

// The way back from convert: builds the attribute type tree by value. Sized arrays become a
// TYPE_ARRAY node with a child, unsized ones the element node with array size 0, and structs a
// node with a chain of fields.
ATTR::Type to_type(const IType* type, const std::string& name, int depth)
{
    if (!type || depth > MAX_DEPTH)
        return illegal();
    const IType* plain = skip_aliases(type);
    if (plain && plain->is_array()) {
        const IType_array* array = plain->as_array();
        if (!check_array_support(array, false))
            return illegal();
        ATTR::Type element = to_type(array->get_element_type(), name, depth + 1);
        if (element.get_code() == ATTR::TYPE_ILLEGAL)
            return illegal();
        const int size = array->is_sized() ? array->get_size() : 0;
        // Three floats become an array node of size 3 whose scalar child carries size 3 as well.
        // The copiers read that child through a copy with array size 1, so its size is not counted
        // twice.
        if (size > 0) {
            ATTR::Type result(ATTR::TYPE_ARRAY, name.c_str(), static_cast<ATTR::u32>(size));
            if (element.get_code() != ATTR::TYPE_ARRAY)
                element.set_arraysize(static_cast<ATTR::u32>(size));
            result.set_child(element);
            result.set_arraysize(static_cast<ATTR::u32>(size));
            return result;
        }
        // Array size 0 on a non-array node marks a dynamic array. The copiers then expect a count
        // and a pointer in the block instead of the elements themselves.
        ATTR::Type result(element, 0);
        return result;
    }
    if (plain && plain->is_struct() && !is_special(plain)) {
        if (!check_struct_field_support(plain, false))
            return illegal();
        const VSDK::IType_struct* s = plain->as_struct();
        std::vector<ATTR::Type> fields;
        for (int i = 0; i < s->get_field_count(); ++i) {
            IType* field = nullptr;
            const char* field_name = nullptr;
            int offset = 0;
            s->get_field(i, &field, &field_name, &offset);
            // copy_out walks the value's fields and these nodes side by side and skips by the same
            // test. A field left out on one side only would shift the ones after it.
            if (!check_struct_field_support(field, false))
                continue;
            ATTR::Type converted = to_type(field, field_name ? field_name : "", depth + 1);
            if (converted.get_code() != ATTR::TYPE_ILLEGAL)
                fields.push_back(converted);
        }
        ATTR::Type result(ATTR::TYPE_STRUCT, name.c_str(), 1);
        // Must come before the loop below, where size() - 1 of an empty list would wrap round to a
        // huge index.
        if (fields.empty())
            return illegal();
        // Linked back to front, so each set_next copies the chain built so far once.
        for (std::size_t i = fields.size() - 1; i > 0; --i)
            fields[i - 1].set_next(fields[i]);
        result.set_child(fields[0]);
        return result;
    }
    if (plain && is_special(plain)) {
        return ATTR::Type(plain->is_light_profile() ? ATTR::TYPE_LIGHT_PROFILE : ATTR::TYPE_PARTICLE_MAP,
                          name.c_str(), 1);
    }
    // Takes the type with its aliases, not plain, so that colours keep their own codes.
    const int code = convert_vsdk_to_attr_type(type);
    if (code == 0)
        return illegal();
    return ATTR::Type(static_cast<ATTR::Type_code>(code), name.c_str(), 1);
}

} // namespace

ATTR::Type itype_to_type(const IType* type, const std::string& name)
{
    return to_type(type, name, 0);
}

} // namespace DETAIL
} // namespace SHADERDB
} // namespace QV

#include "shaderdb/shaderdb_vsdk_types.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

#include <cstring>

namespace QV {
namespace SHADERDB {
namespace DETAIL {

using VSDK::IParameter_iterator;
using VSDK::IValue_iterator;

// Tag 42 becomes "__qv_tag__42"; string_as_tag reads the same form back.
std::string Tag_string_translator::tag_as_string(DB::Tag tag)
{
    return "__qv_tag__" + std::to_string(tag.get_uint());
}

DB::Tag Tag_string_translator::string_as_tag(const std::string& text)
{
    static const std::string prefix = "__qv_tag__";
    // After the prefix there must be one to ten digits. The largest 32-bit number, 4294967295, has
    // ten, and ten digits cannot overflow the 64-bit sum below. Text of another form gives the
    // empty tag.
    if (text.compare(0, prefix.size(), prefix) != 0 || text.size() == prefix.size() ||
        text.size() > prefix.size() + 10)
        return DB::Tag();
    unsigned long long value = 0;
    for (std::size_t i = prefix.size(); i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return DB::Tag();
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    // Ten digits can still exceed 32 bits: 4294967296 is refused here, where the cast below would
    // turn it into 0.
    if (value > 0xFFFFFFFFull)
        return DB::Tag();
    return DB::Tag(static_cast<std::uint32_t>(value));
}

namespace {

// Copies bytes instead of casting the pointer, so the place in the block need not be aligned. Null
// reads as 0.
std::uint32_t read_u32(const char* at)
{
    std::uint32_t value = 0;
    if (at)
        std::memcpy(&value, at, sizeof value);
    return value;
}

char* read_pointer(const char* at)
{
    char* pointer = nullptr;
    if (at)
        std::memcpy(&pointer, at, sizeof pointer);
    return pointer;
}

// Unlike the readers above, it does not test for null, so callers must pass a real place in the
// block.
void write_pointer(char* at, char* pointer)
{
    std::memcpy(at, &pointer, sizeof pointer);
}

// Rounds up to the next multiple: offset 5 with alignment 4 gives (5 + 3) / 4 * 4 = 8, while 8
// stays 8. Alignments 0 and 1 leave the offset alone, which also avoids dividing by 0.
std::size_t align_up(std::size_t offset, std::size_t align)
{
    return align > 1 ? (offset + align - 1) / align * align : offset;
}

// The holder keeps the reference that get_type returned, so the plain pointer is good only as long
// as the holder is neither reset nor destroyed.
const IType* held_type_of(IValue_iterator* value, Interface_ptr<IType>& hold)
{
    hold.reset(value->get_type());
    return hold.get();
}

// Reads one value from the block into the buffer in the layout its type asks for. The data must
// not be null; copy_in returns before the call if it is. False means the code has no form here,
// and that has been logged.
bool fill_simple(const ATTR::Type& type, const char* data, Value_buffer& buffer, IValue_iterator* value)
{
    const Type_class c(type.get_code());
    const std::size_t one = ATTR::Type::sizeof_one(type.get_code());
    auto tag_text = [&buffer, data] {
        buffer.write_string(Tag_string_translator::tag_as_string(DB::Tag(read_u32(data))));
    };
    switch (c.kind) {
    case Type_class::ATOMIC:
        switch (c.atomic) {
        case IType_atomic::CODE_BOOL: {
            bool* v = buffer.access_storage<bool>(1);
            *v = data && *data != 0;
            return true;
        }
        case IType_atomic::CODE_INT: std::memcpy(buffer.access_storage<int>(1), data, 4); return true;
        case IType_atomic::CODE_FLOAT: std::memcpy(buffer.access_storage<float>(1), data, 4); return true;
        case IType_atomic::CODE_DOUBLE: std::memcpy(buffer.access_storage<double>(1), data, 8); return true;
        case IType_atomic::CODE_SPECTRUM: std::memcpy(buffer.access_storage<float>(3), data, 12); return true;
        case IType_atomic::CODE_STRING: {
            // The block holds a pointer to the text, not the text itself; a null pointer is passed
            // on as the empty string.
            const char* text = read_pointer(data);
            buffer.write_string(text ? text : "");
            return true;
        }
        // The block holds a 32-bit tag for these, and the language side gets it spelled as a
        // string.
        default: tag_text(); return true; // textures, shaders, BSDFs
        }
    case Type_class::VECTOR:
        switch (c.atomic) {
        case IType_atomic::CODE_BOOL: {
            bool* v = buffer.access_storage<bool>(c.first);
            for (int i = 0; i < c.first; ++i)
                v[i] = data[i] != 0;
            return true;
        }
        case IType_atomic::CODE_INT: std::memcpy(buffer.access_storage<int>(c.first), data, one); return true;
        case IType_atomic::CODE_DOUBLE: std::memcpy(buffer.access_storage<double>(c.first), data, one); return true;
        default: std::memcpy(buffer.access_storage<float>(c.first), data, one); return true;
        }
    case Type_class::MATRIX:
        if (c.atomic == IType_atomic::CODE_DOUBLE)
            std::memcpy(buffer.access_storage<double>(c.first * c.second), data, one);
        else
            std::memcpy(buffer.access_storage<float>(c.first * c.second), data, one);
        return true;
    case Type_class::SPECIAL:
        switch (type.get_code()) {
        case ATTR::TYPE_COLOR: std::memcpy(buffer.access_storage<float>(4), data, 16); return true;
        case ATTR::TYPE_RGB_FP: std::memcpy(buffer.access_storage<float>(3), data, 12); return true;
        case ATTR::TYPE_LIGHT_PROFILE:
        case ATTR::TYPE_PARTICLE_MAP: tag_text(); return true;
        case ATTR::TYPE_TAG: log_vsdk_ivalue_error(55, "Unclassified tag type.", value); return false;
        default: log_vsdk_ivalue_error(57, "Unexpected other type.", value); return false;
        }
    default: log_vsdk_ivalue_error(56, "Unexpected simple attribute type.", value); return false;
    }
}

bool copy_in(const ATTR::Type& type, const char* data, IValue_iterator* value, bool inside_array, int depth);

// Writes an array of either form, with the elements in the block itself or behind a pointer, into
// an array value one index at a time. The value's type has to be an array, aliases aside.
bool copy_array_in(const ATTR::Type& type, const char* data, IValue_iterator* value, int depth)
{
    const bool code_array = type.get_code() == ATTR::TYPE_ARRAY;
    const ATTR::Type* element = code_array ? type.get_child() : &type;
    // An array that cannot cross is passed over and counts as done, so the struct around it goes
    // on with its other fields.
    if (!element || element->get_code() == ATTR::TYPE_ARRAY || !check_array_support(*element))
        return true;
    Interface_ptr<IType> hold;
    const IType* vtype = skip_aliases(held_type_of(value, hold));
    if (!vtype || !vtype->is_array()) {
        log_vsdk_ivalue_error(42, "Expected array parameter.", value);
        return false;
    }
    std::uint32_t count = type.get_arraysize();
    const char* elements = data;
    // Only a node that is not an array node stands for a dynamic array when its size is 0;
    // an array node of size 0 has no bytes at all to read a count from.
    if (count == 0 && code_array)
        return true;
    // A dynamic array keeps a 32-bit count in the block and a pointer to its elements at a fixed
    // offset. The value has to be resized to that count before an index can be set, and counts
    // above 0x7FFFFFFF are refused because set_array_size is given an int.
    if (count == 0) {
        count = read_u32(data);
        elements = read_pointer(data ? data + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET : nullptr);
        if (count > 0x7FFFFFFFu || !value->set_array_size(static_cast<int>(count))) {
            log_vsdk_ivalue_error(43, "Could not set array size.", value);
            return false;
        }
    }
    // An empty array is done once its size has been set; without an element pointer there is
    // nothing to copy.
    if (count < 1 || !elements)
        return true;
    // One element is the node read as a single value.
    ATTR::Type single(*element, 1);
    const std::size_t size = single.sizeof_all();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!value->set_index(static_cast<int>(i))) {
            log_vsdk_ivalue_error(44, "Could not set array index.", value);
            return false;
        }
        // Elements lie one after another: at 16 bytes each, element 2 starts at byte 32. The flag
        // tells copy_in to treat the node as a single value.
        if (!copy_in(single, elements + size * i, value, true, depth + 1)) {
            log_vsdk_ivalue_error(45, "Could not set array element.", value);
            return false;
        }
    }
    return true;
}

// Writes the fields into a struct view taken from the value and hands the view back at the end.
// Fields are matched by name, so their order may differ between the two sides, but the byte
// offsets follow the attribute type alone.
bool copy_struct_in(const ATTR::Type& type, const char* data, IValue_iterator* value, int depth)
{
    if (!check_struct_field_support(type))
        return true;
    Interface_ptr<IValue_iterator> s(value->get_struct());
    if (!s) {
        log_vsdk_ivalue_error(46, "Could not access output struct.", value);
        return false;
    }
    s->to_first();
    Interface_ptr<IValue_iterator> fields(s->get_child());
    if (!fields) {
        log_vsdk_ivalue_error(47, "Could not access output struct fields.", s.get());
        return false;
    }
    fields->to_first();
    std::size_t offset = 0;
    bool first = true;
    for (const ATTR::Type* field = type.get_child(); field; field = field->get_next()) {
        // Offsets advance for unsupported fields too, since those still take up room in the block;
        // hence the skip comes after this step. A 4-byte field at 0 followed by one aligned to 8
        // puts the second at align_up(4, 8) = 8.
        offset = first ? 0 : align_up(offset, field->align_all());
        first = false;
        const char* at = data ? data + offset : nullptr;
        offset += field->sizeof_all();
        if (!check_struct_field_support(*field))
            continue;
        if (field->get_name().empty()) {
            log_vsdk_ivalue_error(48, "Empty input struct field name.", fields.get());
            return false;
        }
        const char* current = fields->get_field_name();
        if (!current || !*current) {
            log_vsdk_ivalue_error(49, "Empty output struct field name.", fields.get());
            return false;
        }
        // The iterator still stands on the field written last, so a different name is looked for
        // from the start again. The first field is compared on its own before to_next moves off
        // it.
        if (field->get_name() != current) {
            fields->to_first();
            if (fields->get_field_name() && field->get_name() != fields->get_field_name())
                fields->to_next(field->get_name().c_str());
        }
        if (fields->at_end()) {
            log_vsdk_ivalue_error(50, "Could not find output struct field.", fields.get());
            return false;
        }
        if (!copy_in(*field, at, fields.get(), false, depth + 1)) {
            log_vsdk_ivalue_error(51, "Could not set struct field.", fields.get());
            return false;
        }
    }
    // The fields went into the view only; without this step the value would not receive them. A
    // return further up leaves it out.
    if (!value->set_struct(s.get())) {
        log_vsdk_ivalue_error(52, "Could not set struct.", value);
        return false;
    }
    return true;
}

// Sends one node to the array, struct or simple copy; the first two call back here for their
// parts. With inside_array set, the node is an element whose array size no longer counts.
bool copy_in(const ATTR::Type& type, const char* data, IValue_iterator* value, bool inside_array, int depth)
{
    if (!value || depth > MAX_DEPTH)
        return false;
    if (inside_array) {
        if (type.get_code() == ATTR::TYPE_ARRAY) {
            QV_SHDB_ERROR(38, "Nested ATTR::TYPE_ARRAY unsupported.");
            return false;
        }
    } else if (type.get_code() == ATTR::TYPE_ARRAY || type.get_arraysize() != 1) {
        return copy_array_in(type, data, value, depth);
    }
    if (type.get_code() == ATTR::TYPE_STRUCT)
        return copy_struct_in(type, data, value, depth);
    if (check_simple_type_support(type)) {
        // Null data leaves the value as it was and counts as success.
        if (!data)
            return true;
        // A value that cannot be written is logged (by the write) and the copy goes on.
        Value_buffer buffer;
        fill_simple(type, data, buffer, value);
        write_simple_vsdk_value(buffer, value);
        return true;
    }
    // A type that cannot cross is no failure either, so the rest of a struct or array is still
    // copied.
    return true;
}

} // namespace

bool copy_data_from_atype_to_vsdk_type(const ATTR::Type_iterator& source, IValue_iterator* value, bool inside_array)
{
    if (!source.type)
        return false;
    return copy_in(*source.type, source.data, value, inside_array, 0);
}

// Reads one simple value and stores it at the destination, which needs room for one value of that
// type. If the value cannot be read or does not fit the type, the destination keeps its bytes.
void copy_simple_vsdk_type_to_atype_data(IValue_iterator* value, char* destination)
{
    if (!value || !destination)
        return;
    Value_buffer buffer;
    if (!read_simple_vsdk_value(value, buffer))
        return;
    Interface_ptr<IType> hold;
    const IType* type = held_type_of(value, hold);
    // While an array is being walked, the value may still report the array as its type; what is
    // stored is one element.
    if (type && type->is_array())
        type = type->as_array()->get_element_type();
    const IType* plain = skip_aliases(type);
    const int code = convert_vsdk_to_attr_type(type);
    if (!plain || code == 0)
        return;
    if (plain->is_vector() && (buffer.get_count() < 2 || buffer.get_count() > 4))
        return;
    if (plain->is_matrix()) {
        if (!buffer.is_valid())
            return;
        // Copied directly only when the element type agrees with the code: doubles for
        // TYPE_DMATRIX, floats for the other shapes. Other combinations go on to the size test
        // below.
        if (buffer.get_count() >= 2 && buffer.get_count() <= 16) {
            if (code == ATTR::TYPE_DMATRIX && buffer.get_base_type() == Value_buffer::DOUBLE) {
                std::memcpy(destination, buffer.get_raw(), buffer.get_raw_size());
                return;
            }
            if (code != ATTR::TYPE_DMATRIX && buffer.get_base_type() == Value_buffer::FLOAT) {
                std::memcpy(destination, buffer.get_raw(), buffer.get_raw_size());
                return;
            }
        }
    }
    if (code == ATTR::TYPE_TEXTURE1D || code == ATTR::TYPE_TEXTURE2D || code == ATTR::TYPE_TEXTURE3D ||
        code == ATTR::TYPE_TEXTURE_CUBE || code == ATTR::TYPE_SHADER || code == ATTR::TYPE_BRDF) {
        // The block stores the bare 32-bit number; text that does not spell a tag writes the empty
        // tag.
        const std::uint32_t tag = Tag_string_translator::string_as_tag(buffer.get_string()).get_uint();
        std::memcpy(destination, &tag, sizeof tag);
        return;
    }
    switch (buffer.get_base_type()) {
    case Value_buffer::BOOL:
    case Value_buffer::INT:
    case Value_buffer::FLOAT:
    case Value_buffer::DOUBLE:
        // Copied only if the value fills its place exactly. A larger one would run into the next
        // field and a smaller one would leave part of the old bytes.
        if (buffer.get_raw_size() == ATTR::Type::sizeof_one(static_cast<ATTR::Type_code>(code)))
            std::memcpy(destination, buffer.get_raw(), buffer.get_raw_size());
        return;
    case Value_buffer::STRING:
        if (code == ATTR::TYPE_STRING) {
            const std::string& text = buffer.get_string();
            // The old text is deleted after the new copy has been made, so a failed allocation
            // leaves the place as it was. The place must hold null or a pointer from new char[]
            // beforehand, because it is deleted unseen.
            char* copy = new char[text.size() + 1];
            std::memcpy(copy, text.c_str(), text.size() + 1);
            delete[] read_pointer(destination);
            write_pointer(destination, copy);
        }
        return;
    default: return;
    }
}

namespace {

// The way back from copy_in: the value's type decides whether an array, a struct or a simple value
// is read, and the attribute type decides where its bytes go. It returns nothing; whatever cannot
// be copied leaves its part of the block unchanged.
void copy_out(IValue_iterator* value, const ATTR::Type& type, char* data, int depth)
{
    if (!value || !data || depth > MAX_DEPTH)
        return;
    Interface_ptr<IType> hold;
    const IType* vtype = held_type_of(value, hold);
    const IType* plain = skip_aliases(vtype);
    if (!plain)
        return;
    if (plain->is_array()) {
        if (!check_array_support(plain->as_array(), true))
            return;
        const int n = value->get_array_size();
        const ATTR::Type* element = type.get_code() == ATTR::TYPE_ARRAY ? type.get_child() : &type;
        if (!element || element->get_code() == ATTR::TYPE_ILLEGAL)
            return;
        // The child of a sized array carries the array's size, so it is copied with size 1 to get
        // the bytes of one element.
        ATTR::Type single(*element, 1);
        const std::size_t size = single.sizeof_all();
        char* elements = data;
        int count = n;
        // The block's own type says what its bytes hold, whatever the value's type says.
        const bool dynamic = type.get_code() != ATTR::TYPE_ARRAY && type.get_arraysize() == 0;
        if (dynamic) {
            // A negative size is stored as 0, and an empty array gets a null pointer so that no
            // stale one remains.
            std::uint32_t stored = n > 0 ? static_cast<std::uint32_t>(n) : 0;
            std::memcpy(data, &stored, sizeof stored);
            if (stored == 0) {
                write_pointer(data + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, nullptr);
                return;
            }
            // The parentheses zero the memory. String elements therefore start as null pointers,
            // which the string copy deletes before it stores its own; unset bytes there would be
            // deleted as if they were pointers.
            elements = new char[size * stored]();
            write_pointer(data + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, elements);
        } else if (count < 0) {
            count = 0;
        } else if (static_cast<std::uint32_t>(count) > type.get_arraysize()) {
            // The block has room for its own array size only: from a value of 5 elements an array
            // of 3 takes the first 3. A value of 2 leaves the third element as it was.
            count = static_cast<int>(std::min<std::uint32_t>(type.get_arraysize(), 0x7FFFFFFFu));
        }
        const bool structs = single.get_code() == ATTR::TYPE_STRUCT;
        for (int i = 0; i < count; ++i) {
            if (!value->set_index(i))
                break;
            char* at = elements + size * static_cast<std::size_t>(i);
            // Struct elements are handed down through a view of their own, so that their fields
            // are placed by the struct branch below.
            if (structs) {
                Interface_ptr<IValue_iterator> s(value->get_struct());
                if (s) {
                    s->to_first();
                    copy_out(s.get(), single, at, depth + 1);
                }
            } else {
                copy_simple_vsdk_type_to_atype_data(value, at);
            }
        }
        return;
    }
    if (plain->is_struct() && !is_special(plain)) {
        if (!check_struct_field_support(plain, true)) {
            QV_SHDB_ERROR(34, "Empty structs in parameters not supported.");
            return;
        }
        Interface_ptr<IValue_iterator> s(value->get_struct());
        if (!s)
            return;
        s->to_first();
        Interface_ptr<IValue_iterator> fields(s->get_child());
        if (!fields)
            return;
        const ATTR::Type* field = type.get_child();
        char* at = data;
        // Value fields and type nodes advance together. A field that fails the support test moves
        // on without using up a node, because to_type made none for it.
        for (fields->to_first(); !fields->at_end() && field; fields->to_next(1)) {
            Interface_ptr<IType> field_type(fields->get_type());
            if (!check_struct_field_support(field_type.get(), true))
                continue;
            copy_out(fields.get(), *field, at, depth + 1);
            const ATTR::Type* next = field->get_next();
            // Yields the layout that copy_struct_in reads: a field at 8 that takes 4 bytes ends at
            // 12, and a next field aligned to 8 starts at 16.
            std::size_t offset = static_cast<std::size_t>(at - data) + field->sizeof_all();
            if (next)
                offset = align_up(offset, next->align_all());
            at = data + offset;
            field = next;
        }
        // The field iterator wrote into the struct view; it goes back into the value.
        value->set_struct(s.get());
        return;
    }
    if (is_special(plain)) {
        Value_buffer buffer;
        // Light profiles and particle maps come as a string that spells a tag; with another kind
        // of value the block stays as it is.
        if (read_simple_vsdk_value(value, buffer) && buffer.get_base_type() == Value_buffer::STRING) {
            const std::uint32_t tag = Tag_string_translator::string_as_tag(buffer.get_string()).get_uint();
            std::memcpy(data, &tag, sizeof tag);
        }
        return;
    }
    if (convert_vsdk_to_attr_type(vtype) != 0)
        copy_simple_vsdk_type_to_atype_data(value, data);
    else
        QV_SHDB_ERROR(30, "Parameter type not supported.");
}

} // namespace

void copy_data_from_vsdk_type_to_atype(IValue_iterator* value, const ATTR::Type_iterator& target)
{
    if (target.type)
        copy_out(value, *target.type, target.data, 0);
}

// Sets a parameter from an attribute. The conversion runs on a value iterator, and the parameter
// is given the result only if all of it succeeded, so a failure leaves the parameter unset.
bool set_vsdk_parameter_value(IParameter_iterator* parameter, const ATTR::Attribute* attribute)
{
    if (!parameter || !attribute || parameter->at_end())
        return false;
    Interface_ptr<IValue_iterator> value(parameter->get_value_iterator());
    if (!value)
        return false;
    value->to_first();
    // The iterator type holds a pointer to writable data, hence the cast; the copy in this
    // direction only reads through it.
    const ATTR::Type_iterator source{&attribute->get_type(), const_cast<char*>(attribute->get_values())};
    if (!copy_data_from_atype_to_vsdk_type(source, value.get(), false))
        return false;
    return parameter->set_value(value.get());
}

void set_parameter_values_of_graph_node(VSDK::IGraph_node* node, const ATTR::Attribute_set& attributes)
{
    if (!node)
        return;
    Parameter_name_map names(node);
    for (const auto& entry : attributes.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute)
            continue;
        const char* name = attribute->get_name();
        // Attributes go by the external name, which can differ from the one the graph uses, so it
        // is translated before the lookup.
        const std::string internal = names.get_internal_name(name ? name : "");
        Interface_ptr<IParameter_iterator> parameter = find_parameter(node, VSDK::IGraph_node_class::INPUTS, internal);
        // A parameter the node does not have is only warned about, and the remaining attributes
        // are still set.
        if (parameter && !parameter->at_end())
            set_vsdk_parameter_value(parameter.get(), attribute);
        else
            QV_SHDB_WARNING(30, "Parameter '%s' not present in shader '%s'", name ? name : "",
                            node->get_name() ? node->get_name() : "");
    }
}

// Makes a new attribute of the parameter's external name, type and value, which the caller then
// owns. The result is null when there is no type or it has no attribute form.
ATTR::Attribute* iparameter_iter_to_attribute(IParameter_iterator* parameter)
{
    if (!parameter)
        return nullptr;
    Interface_ptr<IType> type(parameter->get_type());
    if (!type)
        return nullptr;
    const std::string name = get_external_name(parameter);
    ATTR::Type converted = itype_to_type(type.get(), name);
    if (converted.get_code() == ATTR::TYPE_ILLEGAL)
        return nullptr;
    // The type comes first because the attribute provides the block that fits it; the value is
    // then written straight into that block. A parameter without a value iterator still gives an
    // attribute.
    ATTR::Attribute* attribute = new ATTR::Attribute(ATTR::Attribute::id_create(name.c_str()), converted);
    Interface_ptr<IValue_iterator> value(parameter->get_value_iterator());
    if (value) {
        value->to_first();
        copy_data_from_vsdk_type_to_atype(value.get(), ATTR::Type_iterator{&attribute->get_type(), attribute->set_values()});
    }
    return attribute;
}

} // namespace DETAIL
} // namespace SHADERDB
} // namespace QV
