// The translation module ("CT12"): turns a parse tree into a compilation unit. Every road to a
// unit ends here: source text and files, the standard library at compiler start, shader
// graphs and dead-code removal. The unit comes back in every case, with the messages of every
// stage inside it; translation itself keeps no state between calls.
#pragma once

#include "base/system/module.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <set>
#include <string>
#include <unordered_map>

namespace QV {
namespace TRANS12 {

class Mod_trans12 : public SYSTEM::Module {
public:
    // Creates the instance (mod_trans12); true. A running instance is kept. Every unit made
    // here gets the compiler services handed over by whoever starts the module (the compiler
    // driver); a start with services replaces those of a running instance, one without keeps
    // them.
    static bool init(const SYNTAX_TREE::Compiler_services* services = nullptr);
    // Destroys the instance; nothing when there is none.
    static void exit();

    const SYNTAX_TREE::Compiler_services* get_compiler_services() const
    {
        return m_has_services ? &m_services : nullptr;
    }

    // A new unit over `tree` (which the unit takes over), with one reference for the caller;
    // never null. Every argument but the tree may be null. `standard_unit` becomes the
    // first import, named "standard"; `types` and `enumerations` are merged like those of an
    // import. The semantic pass runs only when flattening left no message. `handover` (may be
    // null) is called between the default pass's walk and its environment; its wait comes
    // before translate returns on every path. Without `state_functions` the default pass
    // leaves the state functions out of the unit's environment, for a tree known to call none.
    SYNTAX_TREE::Compilation_unit*
    translate(SYNTAX_TREE::St_node* tree, std::unordered_map<std::string, VSDK::IType*>* types,
              SYNTAX_TREE::Enum_type_list* enumerations,
              SYNTAX_TREE::Compilation_unit* standard_unit,
              std::set<std::string>* dependencies, bool standard_library,
              const SYNTAX_TREE::Standard_handover* handover = nullptr, bool state_functions = true) const;

    // Gives every shader that names a parent the parent's inputs, outputs, members, methods,
    // main method and usage flags, parents before their children whatever their order in the
    // unit. False when a message stopped it (an unknown parent, an inheritance cycle, a
    // redeclared parent variable, a technique that cannot be flattened).
    static bool flatten_shader_classes(SYNTAX_TREE::Compilation_unit* unit);
    // The parent's variable declarations copied into `block` and put before `own`; false, with
    // message 45 at the name and nothing changed, when `own` redeclares a parent variable.
    static bool merge_variable_decls(SYNTAX_TREE::Compilation_unit* unit,
                                     SYNTAX_TREE::St_node* block, SYNTAX_TREE::St_node_list* own,
                                     const SYNTAX_TREE::St_node_list* parent);
    // Copies into `block`, and appends to `own`, every parent method that no own method of the
    // same name and parameter list overrides.
    static void merge_function_defs(SYNTAX_TREE::St_node* block, SYNTAX_TREE::St_node_list* own,
                                    const SYNTAX_TREE::St_node_list* parent);
    // The CLASS_BLOCK child of that name, appended when missing.
    static SYNTAX_TREE::St_node* get_decl_block(SYNTAX_TREE::St_node* block_list,
                                                const char* name);
    // The name of a method definition or declaration (borrowed); null when it has none.
    static const char* get_method_name(const SYNTAX_TREE::St_node* method);

private:
    Mod_trans12();
    ~Mod_trans12() override;

    SYNTAX_TREE::Compiler_services m_services = {};
    bool m_has_services = false;
};

// The running instance, or null.
extern Mod_trans12* mod_trans12;

} // namespace TRANS12
} // namespace QV
