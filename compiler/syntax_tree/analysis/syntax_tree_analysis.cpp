/*
 * Supplies symbols for names and shared type objects for analysis. Symbol_table first enters the
 * fixed names under ids from 1, then numbers new names from FIRST_FREE_ID, and asking again for a
 * name finds its existing symbol. Analysis builds its builtin types or copies them from another
 * analysis, and keeps aliases and arrays in a cache that it releases on destruction. Messages go
 * to the unit it was given, if there is one. The name arrays and the builtin list are both
 * addressed by position, so their order matters as much as their content.
 */
#include "compiler/syntax_tree/analysis/syntax_tree_analysis.h"

#include "compiler/syntax_tree/analysis/syntax_tree_definitions.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <cstdint>

namespace QV {
namespace SYNTAX_TREE {

using VSDK::IType;
using VSDK::IType_atomic;

namespace {

const char* const scalar_names[] = {"void", "bool", "bool2", "bool3", "bool4", "int", "int2",
    "int3", "int4", "half", "half2", "half3", "half4", "float", "float2", "float3", "float4",
    "double", "double2", "double3", "double4"};
// Matrix ids run 2x2 2x3 3x2 3x3 3x4 4x3 4x4 4x2 2x4 in each element type.
const char* const matrix_shapes[] = {"2x2", "2x3", "3x2", "3x3", "3x4", "4x3", "4x4", "4x2", "2x4"};
const char* const named_types[] = {"texture1D", "texture2D", "texture3D", "textureCUBE", "Bsdf",
    "String", "Color", "Spectrum", "Ray", "Shader", "Particle_map", "Particle_map_options",
    "Light_iterator", "Light_iterator_options", "Sample_iterator", "Occlusion_options",
    "Irradiance_options", "Trace_options", "Light_profile"};
// color3 is absent because predefined_table adds its samplers separately, after Color3.
const char* const sampler_returns[] = {"half", "half2", "half3", "half4", "float", "float2",
    "float3", "float4", "double", "double2", "double3", "double4", "spectrum", "color"};
const char* const texture_kinds[] = {"Texture1D", "Texture2D", "Texture3D", "TextureCUBE"};
const char* const tail_names[] = {"count", "width", "height", "depth", "INT_MIN", "INT_MAX",
    "HALF_MIN", "HALF_MAX", "FLOAT_MIN", "FLOAT_MAX", "DOUBLE_MIN", "DOUBLE_MAX", "const",
    "uniform", "class", "struct", "union", "shader", "technique", "brdf", "global", "in", "out",
    "inout", "native", "annotation", "expression", "declaration", "input", "output", "member",
    "main"};
const char* const operator_names[] = {"operator+", "operator-", "operator*", "operator/",
    "operator%", "operator!", "operator&&", "operator||", "operator=", "operator+=",
    "operator-=", "operator*=", "operator/=", "operator%=", "operator==", "operator!=",
    "operator<", "operator<=", "operator>", "operator>=", "operator++", "operator--"};

// Names by id, index 0 empty; built on first use.
const std::vector<std::string>& predefined_table()
{
    // The position is the id, so inserting or moving a name shifts those after it and breaks the
    // match with Symbol::Predefined. Operators take 1 to 22, scalars 23 to 43, matrices 44 to 70,
    // named types 71 to 89, samplers 90 to 145, Color3 146, its samplers 147 to 150, and
    // tail_names start at 151.
    static const std::vector<std::string> table = [] {
        std::vector<std::string> names(1);
        for (const char* name : operator_names)
            names.push_back(name);
        for (const char* name : scalar_names)
            names.push_back(name);
        for (const char* element : {"half", "float", "double"})
            for (const char* shape : matrix_shapes)
                names.push_back(std::string(element) + shape);
        for (const char* name : named_types)
            names.push_back(name);
        for (const char* kind : texture_kinds)
            for (const char* ret : sampler_returns)
                names.push_back(std::string(kind) + "_sampler_" + ret);
        names.push_back("Color3");
        for (const char* kind : texture_kinds)
            names.push_back(std::string(kind) + "_sampler_color3");
        for (const char* name : tail_names)
            names.push_back(name);
        return names;
    }();
    return table;
}

// The alias keeps the type's own name and adds only the modifiers.
IType* make_alias(const Analysis::Cache_entry& key)
{
    return VSDK::Type_alias::get_instance(key.type, key.type->get_name(), key.modifiers);
}

// A negative size in the key selects the array form without a size; zero is passed on as a size.
IType* make_array(const Analysis::Cache_entry& key)
{
    return key.size < 0 ? VSDK::Type_array::get_instance(key.type)
                        : VSDK::Type_array::get_instance(key.type, key.size);
}

} // namespace

// A null symbol equals no id, so both != forms are true for it; the other three operators build on
// this one.
bool operator==(const Symbol* symbol, Symbol::Predefined id)
{
    return symbol && symbol->id == id;
}
bool operator==(Symbol::Predefined id, const Symbol* symbol)
{
    return symbol == id;
}
bool operator!=(const Symbol* symbol, Symbol::Predefined id)
{
    return !(symbol == id);
}
bool operator!=(Symbol::Predefined id, const Symbol* symbol)
{
    return !(symbol == id);
}

// ---- Symbol_table

Symbol_table::Symbol_table() : m_next_id(FIRST_FREE_ID)
{
    create_predefined();
}

// m_owned lists each symbol entered, so replaced ones are freed too. Pointers handed out by this
// table end here.
Symbol_table::~Symbol_table()
{
    for (Symbol* symbol : m_owned)
        delete symbol;
}

// Null for 0 and for ids past the fixed names. The text belongs to the static table, so the
// pointer outlasts any one Symbol_table.
const char* Symbol_table::predefined_name(unsigned id)
{
    const std::vector<std::string>& table = predefined_table();
    return id >= 1 && id < table.size() ? table[id].c_str() : nullptr;
}

void Symbol_table::create_predefined()
{
    // Slots without a fixed name, 0 among them, stay null until something is entered there.
    m_symbols_by_id.assign(FIRST_FREE_ID, nullptr);
    const std::vector<std::string>& table = predefined_table();
    for (unsigned id = 1; id < table.size(); ++id)
        enter_symbol(table[id], id);
}

// Does not look for an existing entry: entering a name again points the name at the new symbol,
// while the old one stays owned and, if its id differs, reachable by that id.
Symbol* Symbol_table::enter_symbol(const std::string& name, unsigned id)
{
    Symbol* symbol = new Symbol(name, id);
    m_owned.push_back(symbol);
    m_symbols_by_name[name] = symbol;
    // Grows to the next multiple of 64, so 100 slots become 128. If the id is still outside, as
    // 1000 would be, the second step makes 1024.
    if (id >= m_symbols_by_id.size())
        m_symbols_by_id.resize((m_symbols_by_id.size() + 64) / 64 * 64, nullptr);
    if (id >= m_symbols_by_id.size()) // an id far beyond the table, entered by hand
        m_symbols_by_id.resize((size_t(id) + 64) / 64 * 64, nullptr);
    m_symbols_by_id[id] = symbol;
    return symbol;
}

Symbol* Symbol_table::enter_symbol(const char* name, unsigned id)
{
    return enter_symbol(std::string(name ? name : ""), id);
}

Symbol* Symbol_table::get_symbol(const std::string& name)
{
    auto found = m_symbols_by_name.find(name);
    if (found != m_symbols_by_name.end())
        return found->second;
    return enter_symbol(name, m_next_id++);
}

Symbol* Symbol_table::get_symbol(const char* name)
{
    return get_symbol(std::string(name ? name : ""));
}

// Null for an id past the table or a slot that was not filled.
Symbol* Symbol_table::get_symbol_for_id(unsigned id) const
{
    return id < m_symbols_by_id.size() ? m_symbols_by_id[id] : nullptr;
}

// One object for all tables, created outside them with id 0. A symbol that get_symbol makes for
// the same text is a different object.
Symbol* Symbol_table::get_error_symbol()
{
    // Lives until the program ends, like the predefined names.
    static Symbol* const error_symbol = new Symbol("<ERROR>", 0);
    return error_symbol;
}

// ---- Analysis

size_t Analysis::Key_Hash::operator()(const Cache_entry& key) const
{
    // Hashes the same four fields that Key_equal compares, so equal keys hash alike. The shifts
    // drop the low address bits, which vary little because of alignment.
    uintptr_t address = reinterpret_cast<uintptr_t>(key.type);
    return size_t(unsigned(key.size) ^ unsigned(key.kind) ^ key.modifiers ^ (address >> 6) ^
                  (address >> 19));
}

bool Analysis::Key_equal::operator()(const Cache_entry& a, const Cache_entry& b) const
{
    return a.type == b.type && a.modifiers == b.modifiers && a.kind == b.kind && a.size == b.size;
}

Analysis::Analysis(Compilation_unit* unit, int language_compatibility,
                   Compilation_unit* standard_unit, const Analysis* same_run)
    : m_importing(false), m_unit(unit), m_language_compatibility(language_compatibility),
      m_section(0), m_standard_unit(standard_unit)
{
    // same_run must be fully constructed, since its list is taken as it stands and nothing is
    // built here.
    if (same_run) {
        m_builtins = same_run->m_builtins;
        return;
    }
    using VSDK::Type_atomic;
    using VSDK::Type_vector;
    using VSDK::Type_matrix;
    using VSDK::Type_struct;
    // The T_ handles index this list, so the order of the add calls is fixed: half lands at 3,
    // bool2 at 12, float2 at 21, the first matrix at 27, the textures at 54, the samplers at 68,
    // and any and error close it at 128 and 129.
    m_builtins.reserve(BUILTIN_COUNT);
    auto add = [this](IType* type) { m_builtins.emplace_back(type); };
    add(Type_atomic::get_instance(IType_atomic::CODE_VOID));
    add(Type_atomic::get_instance(IType_atomic::CODE_INT));
    add(Type_atomic::get_instance(IType_atomic::CODE_BOOL));
    add(Type_atomic::get_instance(IType_atomic::CODE_HALF));
    add(Type_atomic::get_instance(IType_atomic::CODE_FLOAT));
    add(Type_atomic::get_instance(IType_atomic::CODE_DOUBLE));
    add(Type_atomic::get_instance(IType_atomic::CODE_STRING));
    add(Type_atomic::get_instance(IType_atomic::CODE_SPECTRUM));
    add(VSDK::Type_alias::get_instance_color());
    add(VSDK::Type_alias::get_instance_color3());
    add(Type_atomic::get_instance(IType_atomic::CODE_SHADER));
    add(Type_atomic::get_instance(IType_atomic::CODE_BSDF));
    for (IType_atomic::Code code : {IType_atomic::CODE_BOOL, IType_atomic::CODE_INT,
                                    IType_atomic::CODE_HALF, IType_atomic::CODE_FLOAT,
                                    IType_atomic::CODE_DOUBLE})
        for (int size = 2; size <= 4; ++size)
            add(Type_vector::get_instance(code, size));
    // This order differs from matrix_shapes, so a matrix handle and its symbol id are not a
    // constant offset apart.
    for (IType_atomic::Code code :
         {IType_atomic::CODE_HALF, IType_atomic::CODE_FLOAT, IType_atomic::CODE_DOUBLE})
        for (int rows = 2; rows <= 4; ++rows)
            for (int columns = 2; columns <= 4; ++columns)
                add(Type_matrix::get_instance(code, rows, columns));
    for (IType_atomic::Code code :
         {IType_atomic::CODE_TEXTURE1D, IType_atomic::CODE_TEXTURE2D,
          IType_atomic::CODE_TEXTURE3D, IType_atomic::CODE_TEXTURECUBE})
        add(Type_atomic::get_instance(code));
    add(Type_struct::get_instance_ray());
    add(Type_struct::get_instance_trace_options());
    add(Type_struct::get_instance_irradiance_options());
    add(Type_struct::get_instance_occlusion_options());
    add(Type_struct::get_instance_light_iterator());
    add(Type_struct::get_instance_light_iterator_options());
    add(Type_struct::get_instance_light_profile());
    add(Type_struct::get_instance_sample_iterator());
    add(Type_struct::get_instance_particle_map());
    add(Type_struct::get_instance_particle_map_options());
    // These handles are read back from m_builtins below, so their types must be added before the
    // samplers. Color, color3 and spectrum also stand in another order than among the symbol
    // names.
    static const int sampler_returns_by_handle[] = {T_HALF, T_HALF2, T_HALF3, T_HALF4, T_FLOAT,
        T_FLOAT2, T_FLOAT3, T_FLOAT4, T_DOUBLE, T_DOUBLE2, T_DOUBLE3, T_DOUBLE4, T_COLOR,
        T_COLOR3, T_SPECTRUM};
    for (IType_atomic::Code code :
         {IType_atomic::CODE_TEXTURE1D, IType_atomic::CODE_TEXTURE2D,
          IType_atomic::CODE_TEXTURE3D, IType_atomic::CODE_TEXTURECUBE})
        for (int handle : sampler_returns_by_handle)
            add(VSDK::Type_texture_sampler::get_instance(code, m_builtins[handle].get()));
    add(VSDK::Type_any::get_instance());
    add(VSDK::Type_error::get_instance());
}

Analysis::~Analysis()
{
    // Cached types go before the builtins they may be built on. An entry is null when its make
    // function returned null.
    for (auto& entry : m_type_cache)
        if (entry.second)
            entry.second->release();
    m_type_cache.clear();
    // Popping drops the builtins from last to first, so samplers go before their element types.
    while (!m_builtins.empty())
        m_builtins.pop_back();
}

// Without a unit the message is dropped; the same holds for error, fatal and note.
void Analysis::warning(const Compiler_error& message)
{
    if (m_unit)
        m_unit->log_warning(message);
}

void Analysis::error(const Compiler_error& message)
{
    if (m_unit)
        m_unit->log_error(message);
}

// Logs just as error does and returns, so the caller has to end the work itself.
void Analysis::fatal(const Compiler_error& message)
{
    error(message);
}

void Analysis::note(const Compiler_error& message)
{
    if (m_unit)
        m_unit->log_note(message);
}

// m_section starts at 0 in the constructor. Any symbol other than input, output or member, null
// included, sets it to 1 and returns false.
bool Analysis::set_section_from_symbol(const Symbol* symbol)
{
    if (symbol == Symbol::SYM_INPUT)
        m_section = 2;
    else if (symbol == Symbol::SYM_OUTPUT)
        m_section = 3;
    else if (symbol == Symbol::SYM_MEMBER)
        m_section = 4;
    else {
        m_section = 1;
        return false;
    }
    return true;
}

bool Analysis::is_shader_scope(const Environment_scope* scope)
{
    if (!scope || !(scope->node == VSDK::ISyntax_tree::CLASS_DECLARATION))
        return false;
    const Symbol* symbol = scope->node->get_symbol();
    // The range covers shader, technique and brdf, which works only while these names stay
    // adjacent in tail_names.
    return symbol && symbol->id >= Symbol::SYM_SHADER_KW && symbol->id <= Symbol::SYM_BRDF;
}

// The cache owns what make returns and the destructor releases it, so callers must not release the
// pointer unless they retained it. A null result is stored as well and comes back for the same
// key.
IType* Analysis::cached(const Cache_entry& key, IType* (*make)(const Cache_entry&))
{
    auto found = m_type_cache.find(key);
    if (found != m_type_cache.end())
        return found->second;
    IType* made = make(key);
    m_type_cache.emplace(key, made);
    return made;
}

// Without modifiers the type itself comes back and nothing is cached. Kind 1 keeps alias keys
// apart from array keys, which use 5.
IType* Analysis::decorate_type(IType* type, unsigned modifiers)
{
    if (modifiers == 0 || !type)
        return type;
    return cached(Cache_entry{type, modifiers, 1, 0}, make_alias);
}

// Negative sizes fold to -1, so -3 and -1 share one cache entry, while 0 gets its own as a sized
// array.
IType* Analysis::get_array_type(IType* element, int size)
{
    if (!element)
        return nullptr;
    return cached(Cache_entry{element, 0, 5, size < 0 ? -1 : size}, make_array);
}

IType* Analysis::get_array_type(IType* element)
{
    return get_array_type(element, -1);
}

} // namespace SYNTAX_TREE
} // namespace QV
