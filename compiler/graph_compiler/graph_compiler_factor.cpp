// A source-code class split into one shader per rate at which a renderer runs its parts: the
// const and uniform constructors and destructors and main, each with the methods it calls and
// the inputs and outputs its qualification gives it.
#include "compiler/graph_compiler/graph_compiler.h"

#include "compiler/graph_compiler/graph_compiler_ast.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/trans12/trans12.h"
#include "shadergraph/model/kvd_node_class.h"

#include <set>

namespace QV {
namespace GRAPH_COMPILER {

using SYNTAX_TREE::St_node;
using Shader_decl = SYNTAX_TREE::Compilation_unit::Shader_decl;
using Ist = VSDK::ISyntax_tree;

namespace {

// Whatever lacks the const modifier counts as UNIFORM in this code, including a declaration
// without a modifier.
enum Qualification { CONST = 0, UNIFORM = 1 };

struct Walk : St_node::Iterator {
    explicit Walk(St_node* root) : St_node::Iterator(root) { to_first(); }
};

// Gives the first type modifier, or null when the declaration, its specifiers or the modifier is
// absent.
St_node* type_modifier(const St_node* declaration)
{
    St_node* specifiers = declaration ? declaration->get_child(Ist::VARIABLE_SPECIFIERS) : nullptr;
    return specifiers ? specifiers->get_child(Ist::TYPE_MODIFIER) : nullptr;
}

// Scans the siblings from the first modifier on, so const is found when it follows another
// modifier. A null declaration is not const.
bool is_const(const St_node* declaration)
{
    const St_node* modifier = type_modifier(declaration);
    for (const St_node* child = modifier; child; child = child->get_sibling())
        if (child->get_node_type() == Ist::TYPE_MODIFIER && child->get_data_size() < 0 &&
            std::string(child->get_data_str()) == "const")
            return true;
    return false;
}

// The methods the method calls, at any depth, each once in the order first met; the method
// itself first, under `new_name` when one is given. Walked with a list of pending methods, so
// methods calling each other end.
void find_referenced_methods(const Shader_decl& declaration, const St_node* method, const char* new_name,
                             std::vector<St_node*>& collected)
{
    // Holds the original nodes and not the copies, as the same method is reached again through its
    // original.
    std::set<const St_node*> visited;
    std::vector<std::pair<const St_node*, const char*>> pending{{method, new_name}};
    while (!pending.empty()) {
        const St_node* at = pending.front().first;
        const char* name = pending.front().second;
        pending.erase(pending.begin());
        if (!at || !visited.insert(at).second)
            continue;
        // The copy goes to the new shader, which owns it; the class keeps its own tree.
        St_node* copy = at->copy(true);
        if (name)
            AST::modify_ast_rename_method(copy, name);
        collected.push_back(copy);
        // Put in front of what is pending, so that a callee's own calls come before its later
        // siblings: if main calls a and b, and a calls c, the result is main, a, c, b.
        std::vector<std::pair<const St_node*, const char*>> called;
        for (Walk walk(const_cast<St_node*>(at)); !walk.at_end(); walk.to_next()) {
            if (walk->get_node_type() != Ist::FUNCTION_CALL)
                continue;
            const auto* link = static_cast<const SYNTAX_TREE::Declaration*>(walk->get_declaration());
            if (!link || !link->is_method())
                continue;
            // Matched by the identity of the declaration node and not by name, so overloads are
            // told apart. A called function that is not among the class's methods finds no match
            // and is not collected.
            for (SYNTAX_TREE::St_node_list::Cell* cell = declaration.methods.get_first(); cell; cell = cell->next)
                if (cell->node && cell->node->get_child(Ist::FUNCTION_DECLARATION) == link->m_node)
                    called.emplace_back(cell->node, nullptr);
        }
        // Depth first in the order the calls are met.
        pending.insert(pending.begin(), called.begin(), called.end());
    }
}

// Copies the declarations whose present qualification is `select` into the block, giving them the
// qualification `make`. When both are the same the copies keep their modifiers as they are.
void add_parameters(St_node* block, const SYNTAX_TREE::St_node_list& declarations, Qualification select,
                    Qualification make)
{
    for (SYNTAX_TREE::St_node_list::Cell* cell = declarations.get_first(); cell; cell = cell->next) {
        if (!cell->node || is_const(cell->node) != (select == CONST))
            continue;
        St_node* copy = cell->node->copy(true);
        if (make == UNIFORM && select == CONST) {
            if (St_node* modifier = type_modifier(copy)) {
                St_node* specifiers = copy->get_child(Ist::VARIABLE_SPECIFIERS);
                // Detached from its parent before it is freed, so the specifiers keep no pointer
                // to it.
                specifiers->remove_child(modifier);
                modifier->delete_tree();
            }
        } else if (make == CONST && select == UNIFORM) {
            if (St_node* modifier = type_modifier(copy))
                modifier->set_string_data("const");
            else if (St_node* specifiers = copy->get_child(Ist::VARIABLE_SPECIFIERS))
                specifiers->insert_child(new St_node(Ist::TYPE_MODIFIER, Graph_compiler::s_generated_file, "const"));
        }
        block->add_child(copy);
    }
}

} // namespace

// Builds a new tree from copies of the class's global functions and methods, with one shader for
// each constructor, destructor or main the class has, and translates it as a unit of its own. The
// parts are linked through members: what one part writes as an output, later parts take as an
// input. Returns null after reporting when the class has no compiled shader or the translator is
// not loaded.
SYNTAX_TREE::Compilation_unit* Graph_compiler::factor_ctor_dtor_main(const COMPILER::Kvd_node_class* node_class)
{
    const SYNTAX_TREE::Compilation_unit* unit =
        node_class && node_class->get_source() ? node_class->get_source()->get_unit() : nullptr;
    const Shader_decl* declaration = unit ? unit->get_shader_decl(node_class->get_shader_name()) : nullptr;
    if (!declaration || !TRANS12::mod_trans12) {
        fail(nullptr, std::string(), "The class has no compiled shader of its name.");
        return nullptr;
    }
    const std::string name = node_class->get_shader_name();
    St_node* root = new St_node(Ist::DECLARATION_LIST, s_generated_file);
    for (int i = 0; i < unit->get_import_count(); ++i) {
        const std::string module = unit->get_import_file_name(i);
        // The standard unit is handed to translate() by itself below, so it is not imported by
        // name.
        if (module != "standard")
            root->add_child(new St_node(Ist::IMPORT_DECLARATION, s_generated_file, module.c_str()));
    }
    // Only function definitions are taken from the global declarations; types and enums are passed
    // to translate() separately.
    for (SYNTAX_TREE::St_node_list::Cell* cell = unit->m_global_declarations.get_first(); cell; cell = cell->next)
        if (cell->node && cell->node->get_node_type() == Ist::FUNCTION_DEFINITION)
            root->add_child(cell->node->copy(true));
    // At most one of the two flags is set, and neither for main; they choose the parameter sets
    // below.
    struct Part {
        const char* prefix;
        const St_node* method;
        bool constructor_of_const;
        bool constructor_of_uniform;
    };
    const Part parts[] = {
        {"kvd_const_ctor_", declaration->const_constructor, true, false},
        {"kvd_const_dtor_", declaration->const_destructor, true, false},
        {"kvd_uniform_ctor_", declaration->constructor, false, true},
        {"kvd_uniform_dtor_", declaration->destructor, false, true},
        {"", declaration->main_method, false, false},
    };
    for (const Part& part : parts) {
        if (!part.method)
            continue;
        // Main has an empty prefix and keeps the class's name: a class foo can give
        // kvd_const_ctor_foo, kvd_uniform_ctor_foo and foo.
        const std::string shader_name = part.prefix + name;
        St_node* shader = AST::create_ast_shader_declaration(shader_name.c_str());
        St_node* input = AST::get_ast_parameter_block(shader, "input");
        St_node* output = AST::get_ast_parameter_block(shader, "output");
        St_node* member = AST::get_ast_parameter_block(shader, "member");
        std::vector<St_node*> methods;
        // Whatever the part's method was called, it becomes the new shader's "main", and the
        // methods it reaches come along under their own names.
        find_referenced_methods(*declaration, part.method, "main", methods);
        for (St_node* method : methods)
            member->add_child(method);
        // The const parts see nothing but const inputs, as uniform values are not part of their
        // rate. The const members they fill become outputs, which lose the const modifier because
        // the shader has to write them.
        if (part.constructor_of_const) {
            add_parameters(input, declaration->inputs, CONST, CONST);
            add_parameters(output, declaration->members, CONST, UNIFORM);
        } else if (part.constructor_of_uniform) {
            // The uniform parts also read the const members, now as const inputs, and write the
            // members that are not const.
            add_parameters(input, declaration->inputs, CONST, CONST);
            add_parameters(input, declaration->inputs, UNIFORM, UNIFORM);
            add_parameters(input, declaration->members, CONST, CONST);
            add_parameters(output, declaration->members, UNIFORM, UNIFORM);
        } else {
            // Main takes both kinds of inputs and both kinds of members as input, so it can read
            // the state the constructors computed but has no output for it.
            add_parameters(input, declaration->inputs, CONST, CONST);
            add_parameters(input, declaration->inputs, UNIFORM, UNIFORM);
            add_parameters(input, declaration->members, CONST, CONST);
            add_parameters(input, declaration->members, UNIFORM, UNIFORM);
            add_parameters(output, declaration->outputs, UNIFORM, UNIFORM);
        }
        root->add_child(shader);
    }
    // The copied nodes still link to declarations of the source unit. The links are cleared so
    // that the translation binds names to the new shaders' own declarations.
    for (Walk walk(root); !walk.at_end(); walk.to_next())
        walk->set_declaration(nullptr);
    // Types without a name cannot be looked up and are skipped; for a name defined twice, emplace
    // keeps the first definition.
    std::unordered_map<std::string, VSDK::IType*> types;
    for (int i = 0; i < unit->m_type_definitions.get_count(); ++i)
        if (VSDK::IType* type = unit->m_type_definitions.get(i))
            if (type->get_name())
                types.emplace(type->get_name(), type);
    // A copy of the unit's list, so translate() gets a list it can be given by non-const pointer
    // while the source unit stays const.
    SYNTAX_TREE::Enum_type_list enums(unit->m_enum_types);
    return TRANS12::mod_trans12->translate(root, &types, &enums, m_host.get_standard_unit(), nullptr, false);
}

} // namespace GRAPH_COMPILER
} // namespace QV
