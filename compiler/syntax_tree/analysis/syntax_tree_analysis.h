// Shared records of the newer semantic analysis of one compilation unit: symbols and their
// table, the base of the three analysis passes with its built-in types and cache of derived
// types. One run of the analysis owns these objects on one thread; nothing here is shared
// between runs except the predefined names and the error symbol, built once per process.
#pragma once

#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/syntax_tree/syntax_tree_ref_pointer.h"
#include "compiler/vsdk/isyntax_tree.h"
#include "compiler/vsdk/itype.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

class St_node;
class Compilation_unit;
class Environment_scope;

class Symbol {
public:
    // Ids of the names every table knows from the start; other Parts of the analysis test a
    // symbol against these by id.
    enum Predefined : unsigned {
        OPERATOR_PLUS = 1, OPERATOR_MINUS, OPERATOR_STAR, OPERATOR_SLASH, OPERATOR_PERCENT,
        OPERATOR_NOT, OPERATOR_AND, OPERATOR_OR, OPERATOR_ASSIGN, OPERATOR_PLUS_ASSIGN,
        OPERATOR_MINUS_ASSIGN, OPERATOR_STAR_ASSIGN, OPERATOR_SLASH_ASSIGN,
        OPERATOR_PERCENT_ASSIGN, OPERATOR_EQUAL, OPERATOR_NOT_EQUAL, OPERATOR_LESS,
        OPERATOR_LESS_EQUAL, OPERATOR_GREATER, OPERATOR_GREATER_EQUAL, OPERATOR_INCREMENT,
        OPERATOR_DECREMENT,
        SYM_VOID = 23, SYM_BOOL, SYM_BOOL2, SYM_BOOL3, SYM_BOOL4, SYM_INT, SYM_INT2, SYM_INT3,
        SYM_INT4, SYM_HALF, SYM_HALF2, SYM_HALF3, SYM_HALF4, SYM_FLOAT, SYM_FLOAT2, SYM_FLOAT3,
        SYM_FLOAT4, SYM_DOUBLE, SYM_DOUBLE2, SYM_DOUBLE3, SYM_DOUBLE4,
        SYM_HALF2X2 = 44,
        SYM_FLOAT2X2 = 53,
        SYM_DOUBLE2X2 = 62,
        SYM_TEXTURE1D = 71, SYM_TEXTURE2D, SYM_TEXTURE3D, SYM_TEXTURECUBE,
        SYM_BSDF = 75, SYM_STRING, SYM_COLOR, SYM_SPECTRUM, SYM_RAY, SYM_SHADER, SYM_PARTICLE_MAP,
        SYM_PARTICLE_MAP_OPTIONS, SYM_LIGHT_ITERATOR, SYM_LIGHT_ITERATOR_OPTIONS,
        SYM_SAMPLE_ITERATOR, SYM_OCCLUSION_OPTIONS, SYM_IRRADIANCE_OPTIONS, SYM_TRACE_OPTIONS,
        SYM_LIGHT_PROFILE,
        SYM_TEXTURE1D_SAMPLER_HALF = 90,
        SYM_TEXTURE2D_SAMPLER_HALF = 104,
        SYM_TEXTURE3D_SAMPLER_HALF = 118,
        SYM_TEXTURECUBE_SAMPLER_HALF = 132,
        SYM_COLOR3 = 146,
        SYM_COUNT = 151, SYM_WIDTH, SYM_HEIGHT, SYM_DEPTH,
        SYM_INT_MIN = 155, SYM_INT_MAX, SYM_HALF_MIN, SYM_HALF_MAX, SYM_FLOAT_MIN, SYM_FLOAT_MAX,
        SYM_DOUBLE_MIN, SYM_DOUBLE_MAX,
        SYM_CONST = 163, SYM_UNIFORM, SYM_CLASS, SYM_STRUCT, SYM_UNION, SYM_SHADER_KW,
        SYM_TECHNIQUE, SYM_BRDF, SYM_GLOBAL, SYM_IN, SYM_OUT, SYM_INOUT, SYM_NATIVE,
        SYM_ANNOTATION, SYM_EXPRESSION, SYM_DECLARATION, SYM_INPUT, SYM_OUTPUT, SYM_MEMBER,
        SYM_MAIN = 182,
        PREDEFINED_LAST = 182
    };

    Symbol(const std::string& name, unsigned id) : name(name), id(id) {}

    std::string name;
    unsigned id;
};

bool operator==(const Symbol* symbol, Symbol::Predefined id);
bool operator==(Symbol::Predefined id, const Symbol* symbol);
bool operator!=(const Symbol* symbol, Symbol::Predefined id);
bool operator!=(Symbol::Predefined id, const Symbol* symbol);
// The walks ask this of nearly every node: answered in place, without a virtual call (no
// class derives from St_node).
inline bool operator==(const St_node* node, VSDK::ISyntax_tree::Node_type type)
{
    return node && node->St_node::get_node_type() == type;
}
inline bool operator==(VSDK::ISyntax_tree::Node_type type, const St_node* node)
{
    return node == type;
}

class Symbol_table {
public:
    // The first id a name outside the predefined set receives.
    static const unsigned FIRST_FREE_ID = 183;

    Symbol_table();
    ~Symbol_table();
    Symbol_table(const Symbol_table&) = delete;
    Symbol_table& operator=(const Symbol_table&) = delete;

    void create_predefined();
    Symbol* enter_symbol(const std::string& name, unsigned id);
    Symbol* enter_symbol(const char* name, unsigned id);
    // Never null: an unknown name is entered with the next free id.
    Symbol* get_symbol(const std::string& name);
    Symbol* get_symbol(const char* name);
    Symbol* get_symbol_for_id(unsigned id) const;
    unsigned get_next_id() const { return m_next_id; }
    size_t get_id_capacity() const { return m_symbols_by_id.size(); }

    // The process-wide "<ERROR>" symbol with id 0; in no table.
    static Symbol* get_error_symbol();

    // Name of a predefined id (1 to 182), else null.
    static const char* predefined_name(unsigned id);

private:
    std::unordered_map<std::string, Symbol*> m_symbols_by_name;
    unsigned m_next_id;
    std::vector<Symbol*> m_symbols_by_id;
    std::vector<Symbol*> m_owned;
};

// Base of the name, type and semantic passes: where messages go, where the walk stands, the
// built-in type objects and the derived types this pass has asked for.
class Analysis {
public:
    struct Cache_entry {
        VSDK::IType* type;
        unsigned modifiers;
        int kind;
        int size;
    };
    struct Key_Hash {
        size_t operator()(const Cache_entry& key) const;
    };
    struct Key_equal {
        bool operator()(const Cache_entry& a, const Cache_entry& b) const;
    };

    // Positions of the built-in type handles.
    enum Builtin : int {
        T_VOID = 0, T_INT, T_BOOL, T_HALF, T_FLOAT, T_DOUBLE, T_STRING, T_SPECTRUM, T_COLOR,
        T_COLOR3, T_SHADER, T_BSDF,
        T_BOOL2, T_BOOL3, T_BOOL4, T_INT2, T_INT3, T_INT4, T_HALF2, T_HALF3, T_HALF4, T_FLOAT2,
        T_FLOAT3, T_FLOAT4, T_DOUBLE2, T_DOUBLE3, T_DOUBLE4,
        T_HALF2X2 = 27,  // nine per element: 2x2 2x3 2x4 3x2 3x3 3x4 4x2 4x3 4x4
        T_FLOAT2X2 = 36,
        T_DOUBLE2X2 = 45,
        T_TEXTURE1D = 54, T_TEXTURE2D, T_TEXTURE3D, T_TEXTURECUBE,
        T_RAY = 58, T_TRACE_OPTIONS, T_IRRADIANCE_OPTIONS, T_OCCLUSION_OPTIONS, T_LIGHT_ITERATOR,
        T_LIGHT_ITERATOR_OPTIONS, T_LIGHT_PROFILE, T_SAMPLE_ITERATOR, T_PARTICLE_MAP,
        T_PARTICLE_MAP_OPTIONS,
        T_SAMPLERS = 68,  // fifteen per texture kind
        T_ANY = 128, T_ERROR = 129,
        BUILTIN_COUNT = 130
    };

    // `standard_unit` is the compiled standard unit, null while the standard library itself
    // is compiled; `language_compatibility` is the compiler's language level.
    // The passes of one run may share the built-in handles of `same_run`, an analysis that
    // outlives them, instead of asking for every handle again.
    Analysis(Compilation_unit* unit, int language_compatibility,
             Compilation_unit* standard_unit = nullptr, const Analysis* same_run = nullptr);
    ~Analysis();
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;

    void warning(const Compiler_error& message);
    void error(const Compiler_error& message);
    void fatal(const Compiler_error& message);
    void note(const Compiler_error& message);

    bool set_section_from_symbol(const Symbol* symbol);
    static bool is_shader_scope(const Environment_scope* scope);
    Compilation_unit* find_standard_unit_import() const { return m_standard_unit; }
    bool on_standard_cu() const { return m_importing || !m_standard_unit; }

    // Results are owned by this analysis (cached), not by the caller.
    VSDK::IType* decorate_type(VSDK::IType* type, unsigned modifiers);
    VSDK::IType* get_array_type(VSDK::IType* element, int size);
    VSDK::IType* get_array_type(VSDK::IType* element);

    VSDK::IType* builtin(int index) const { return m_builtins[index].get(); }
    unsigned get_section() const { return m_section; }
    void set_section(unsigned section) { m_section = section; }
    bool is_importing() const { return m_importing; }
    void set_importing(bool importing) { m_importing = importing; }
    Compilation_unit* get_unit() const { return m_unit; }
    int get_language_compatibility() const { return m_language_compatibility; }

private:
    VSDK::IType* cached(const Cache_entry& key, VSDK::IType* (*make)(const Cache_entry&));

    std::unordered_map<Cache_entry, VSDK::IType*, Key_Hash, Key_equal> m_type_cache;
    bool m_importing;
    Compilation_unit* m_unit;
    int m_language_compatibility;
    unsigned m_section;
    std::vector<RefPointer<VSDK::IType>> m_builtins;
    Compilation_unit* m_standard_unit;
};

} // namespace SYNTAX_TREE
} // namespace QV
