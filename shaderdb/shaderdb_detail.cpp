#include "shaderdb/shaderdb_detail.h"

#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_log.h"

namespace QV {
namespace SHADERDB {
namespace DETAIL {

using VSDK::IType_atomic;
using VSDK::IVesk_graph;

namespace {

// Type trees of scene attributes nest at most ATTR::Type::MAX_DEPTH levels; language types
// made from source nest little. Deeper trees are refused rather than walked.
const int MAX_DEPTH = 64;

const IType* skip_aliases(const IType* type)
{
    for (int guard = 0; type && type->is_alias() && guard < MAX_DEPTH; ++guard)
        type = type->as_alias()->get_aliased_type();
    return type;
}

bool is_special(const IType* type)
{
    return type && type->is_struct() && (type->is_light_profile() || type->is_particle_map());
}

} // namespace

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
    case TYPE_TAG: case TYPE_COLOR: case TYPE_RGB_FP: case TYPE_LIGHT_PROFILE: case TYPE_PARTICLE_MAP:
        kind = SPECIAL; break;
    case TYPE_STRUCT: kind = STRUCT; break;
    case TYPE_ARRAY: kind = ARRAY; break;
    default: kind = UNSUPPORTED; break;
    }
}

bool check_simple_type_support(const ATTR::Type& type)
{
    const Type_class::Kind kind = Type_class(type.get_code()).kind;
    return kind == Type_class::ATOMIC || kind == Type_class::VECTOR || kind == Type_class::MATRIX ||
           kind == Type_class::SPECIAL;
}

namespace {
bool any_field_supported(const ATTR::Type& type, int depth);

bool field_supported(const ATTR::Type& type, int depth)
{
    if (depth > MAX_DEPTH)
        return false;
    if (type.get_code() == ATTR::TYPE_STRUCT)
        return any_field_supported(type, depth + 1);
    if (type.get_code() == ATTR::TYPE_ARRAY) {
        const ATTR::Type* element = type.get_child();
        if (!element || element->get_code() == ATTR::TYPE_ARRAY)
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

int convert_vsdk_to_attr_type(const IType* type)
{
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
        const bool is_double = matrix->get_element_type() &&
                               matrix->get_element_type()->get_code() == IType_atomic::CODE_DOUBLE;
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
    case IType::KIND_ENUM: return ATTR::TYPE_INT32;
    case IType::KIND_STRUCT:
        if (type->is_light_profile())
            return ATTR::TYPE_LIGHT_PROFILE;
        if (type->is_particle_map())
            return ATTR::TYPE_PARTICLE_MAP;
        if (type->as_struct()->get_builtin_kind() != 0)
            return 0;
        return ATTR::TYPE_STRUCT;
    default: return 0;
    }
}

namespace {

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
    if (is_special(element))
        return true;
    if (element && element->is_struct()) {
        const VSDK::IType_struct* s = element->as_struct();
        for (int i = s->get_field_count() - 1; i >= 0; --i) {
            IType* field = nullptr;
            const char* name = nullptr;
            int offset = 0;
            s->get_field(i, &field, &name, &offset);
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

bool struct_field_support(const IType* type, bool log, int depth)
{
    if (depth > MAX_DEPTH)
        return false;
    const IType* plain = skip_aliases(type);
    if (plain && plain->is_array())
        return array_support(plain->as_array(), log, depth);
    if (!plain || !plain->is_struct()) {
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

struct Array_check {
    const ATTR::Type* element = nullptr;
    ATTR::u32 size = 0;
    bool sized_by_array_size = false;
    bool error = false;

    Array_check(const ATTR::Type& type, bool inside_array)
    {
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
        } else if (type.get_arraysize() != 1) {
            element = &type;
            size = type.get_arraysize();
            sized_by_array_size = true;
        }
    }
};

IType* convert(IVesk_graph* graph, const ATTR::Type& type, const std::string& name, bool inside_array,
               int depth, std::vector<IType*>* created);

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
        IType* result = array.size == 0 ? graph->create_type_array(element)
                                        : graph->create_type_array(element, static_cast<int>(array.size));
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
            IType* converted = convert(graph, *field, name + "_" + field->get_name(), false, depth + 1, created);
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
            result->as_struct()->add_field(f.first, f.second.c_str());
            f.first->release();
        }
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
    if (!graph)
        return nullptr;
    return convert(graph, *type, name, false, 0, created_structs);
}

namespace {

ATTR::Type illegal()
{
    return ATTR::Type();
}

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
        if (size > 0) {
            ATTR::Type result(ATTR::TYPE_ARRAY, name.c_str(), static_cast<ATTR::u32>(size));
            if (element.get_code() != ATTR::TYPE_ARRAY)
                element.set_arraysize(static_cast<ATTR::u32>(size));
            result.set_child(element);
            result.set_arraysize(static_cast<ATTR::u32>(size));
            return result;
        }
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
            if (!check_struct_field_support(field, false))
                continue;
            ATTR::Type converted = to_type(field, field_name ? field_name : "", depth + 1);
            if (converted.get_code() != ATTR::TYPE_ILLEGAL)
                fields.push_back(converted);
        }
        ATTR::Type result(ATTR::TYPE_STRUCT, name.c_str(), 1);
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
