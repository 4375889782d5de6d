// The prepass that collects a unit's declarations from its tree, and the default semantic
// pass. The prepass resolves imports, enters typedefs, structs, enumerations, shaders and
// global declarations, rewrites typedef names, transformation state variables and
// out-of-class method qualifiers, and reports declaration errors.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_default_pass.h"
#include "compiler/syntax_tree/syntax_tree_scope.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
#include "compiler/syntax_tree/syntax_tree_traverse.h"
#include "compiler/vsdk/types.h"

#include <bitset>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace QV {
namespace SYNTAX_TREE {

// Checks the name of a shader's constructor or destructor definition: true when it is the
// shader's name; otherwise the problem is logged into `unit`.
bool check_ctor_dtor(Compilation_unit* unit, const Compilation_unit::Shader_decl& shader,
                     St_node* definition);

class Tree_traverser_prepass : public Tree_traverser_base {
public:
    Tree_traverser_prepass(bool use_new_semantic, Compilation_unit* unit, bool standard);
    ~Tree_traverser_prepass() override;
    Tree_traverser_prepass(const Tree_traverser_prepass&) = delete;
    Tree_traverser_prepass& operator=(const Tree_traverser_prepass&) = delete;

    void start_traverse() override;
    St_node* traverse(St_node* node) override;
    void traverse_imports(Compilation_unit* imported);

    Compilation_unit::Shader_decl* lookup_shader_decl(const char* name) const;
    // Stores a copy of `decl` in the unit and indexes it under its class name unless that
    // name is indexed already.
    Compilation_unit::Shader_decl* add_shader_decl(Compilation_unit::Shader_decl& decl);
    // "S::f(float, int)": declarator names joined by "::", then the parameter types as
    // written, Color spelled float4.
    static std::string get_fcn_decl(const St_node* declaration);

    // Alias name to base type name; every alias maps straight to a type that is no alias.
    const std::map<std::string, std::string>& get_typedefs() const { return m_typedefs; }

private:
    void import_module(St_node* node);
    St_node* traverse_declarator(St_node* node);
    St_node* traverse_function_declaration(St_node* node);
    St_node* traverse_function_definition(St_node* node);
    St_node* traverse_variable_declaration(St_node* node);
    St_node* traverse_class_declaration(St_node* node);
    St_node* traverse_class_block(St_node* node);
    St_node* traverse_function_call(St_node* node);
    St_node* traverse_state_variable(St_node* node);
    St_node* traverse_enum_declaration(St_node* node);
    St_node* traverse_enum_member(St_node* node);
    St_node* traverse_typedef(St_node* node);
    const char* map_typedef(const char* name) const;
    std::string qualified(const char* name) const;
    void report(const St_node* node, int code, const char* argument);

    bool m_use_new_semantic;
    bool m_standard;
    Compilation_unit::Shader_decl* m_shader = nullptr;
    VSDK::Type_struct* m_struct = nullptr;
    VSDK::IType* m_field_type = nullptr;
    std::map<std::string, Compilation_unit::Shader_decl*> m_shader_index;
    const char* m_block = nullptr;
    St_node* m_method = nullptr;
    St_node* m_global_function = nullptr;
    Enum_type* m_enum = nullptr;
    int m_next_enum_value = 0;
    std::unordered_map<std::string, St_node*> m_pending_methods;
    std::map<std::string, std::string> m_typedefs;
    // The aliases hashed, the keys viewing the map's own names: every type written in the
    // library asks whether it is an alias, and a lookup by C string in the map made a string
    // and compared a dozen names down its tree.
    std::unordered_map<std::string_view, const std::string*> m_typedef_index;
    // A bit per (length, first and last character) of the aliases: the library's thousands
    // of written types are almost never aliases, and hashing each whole name to learn so
    // cost more than the rest of the prepass's visit to it.
    static const std::size_t ALIAS_SIEVE_BITS = 1024;
    std::bitset<ALIAS_SIEVE_BITS> m_alias_sieve;
    static std::size_t alias_sieve_bit(std::string_view name);
    // Modules whose typedefs and structs are entered already: a module reached through two
    // imports is entered once, so its typedefs are no redefinitions.
    std::set<const Compilation_unit*> m_imported_units;
    struct Tree_deleter {
        void operator()(St_node* tree) const { tree->delete_tree(); }
    };
    // The pass's copy of the compiled-in library's declarations.
    std::unique_ptr<St_node, Tree_deleter> m_stdlib_decls;
};

} // namespace SYNTAX_TREE
} // namespace QV
