// Translation: unit creation, import merging, inheritance flattening and the semantic pass.
#include "compiler/trans12/trans12.h"

#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/syntax_tree/syntax_tree_module_passes.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"

#include <cstring>
#include <map>
#include <unordered_set>
#include <vector>

namespace QV {
namespace TRANS12 {

// The single translator instance: created by init(), deleted by exit(), null outside that span.
Mod_trans12* mod_trans12 = nullptr;

namespace {

using SYNTAX_TREE::Compilation_unit;
using SYNTAX_TREE::Compiler_error;
using SYNTAX_TREE::St_node;
using SYNTAX_TREE::St_node_list;
typedef Compilation_unit::Shader_decl Shader_decl;
typedef VSDK::ISyntax_tree Ist;

// Logs an error at the position of `where`. The last argument is a null typed as const char*, so
// that overload resolution does not depend on a bare nullptr.
void report(Compilation_unit* unit, const St_node* where, int code, const char* argument)
{
    unit->log_error(Compiler_error(where, static_cast<Compiler_error::Error_code>(code), argument,
                                   static_cast<const char*>(nullptr)));
}

// The first definition of a name wins: a type is added only if the unit has none of that name. The
// unit's own types therefore beat imported ones, and earlier imports beat later ones.
void merge_types(Compilation_unit* unit, const SYNTAX_TREE::Type_list& types)
{
    for (int k = 0; k < types.get_count(); ++k) {
        VSDK::IType* type = types.get(k);
        if (type && !unit->m_type_definitions.lookup(type->get_name()))
            unit->m_type_definitions.add(type);
    }
}

// The parent of `declaration`: in the unit first, then in the imports in their order.
Shader_decl* find_parent(Compilation_unit* unit, const Shader_decl* declaration)
{
    const St_node* specifier = declaration->get_parent_spec_node();
    if (Shader_decl* parent = unit->get_parent_shader_decl(specifier))
        return parent;
    // An import that could not be resolved has a null unit and is passed over.
    for (const Compilation_unit::Module_import_decl& import : unit->m_imports)
        if (import.unit)
            if (Shader_decl* parent = import.unit->get_parent_shader_decl(specifier))
                return parent;
    return nullptr;
}

// Accepts both a full definition and a bare declaration, since a shader's methods may be either.
// Null means that there is no list, which callers must treat like an empty one.
const St_node* parameter_list(const St_node* method)
{
    const St_node* declaration = method->get_node_type() == Ist::FUNCTION_DEFINITION
                                     ? method->get_child(Ist::FUNCTION_DECLARATION)
                                     : method;
    return declaration ? declaration->get_child(Ist::PARAMETER_LIST) : nullptr;
}

// Two parameter lists are equal also when one method has no list and the other an empty one.
bool same_parameters(const St_node* a, const St_node* b)
{
    const St_node* pa = parameter_list(a);
    const St_node* pb = parameter_list(b);
    // With both lists absent `present` is null and the methods match. With one absent, a present
    // list of one parameter gives a count of 1, so they differ.
    if (!pa || !pb) {
        const St_node* present = pa ? pa : pb;
        return !present || present->get_child_count() == 0;
    }
    return St_node::compare_function_parameters(const_cast<St_node*>(pa),
                                                const_cast<St_node*>(pb));
}

// The node belongs to the parent's tree, so it is copied before it is attached here; otherwise two
// trees would hold it. The returned copy is the one in the block, and the lists refer to that same
// node.
St_node* copy_into(Compilation_unit* unit, St_node* block, const St_node* node)
{
    St_node* copy = node->copy(true);
    if (unit)
        copy->set_compilation_unit(unit);
    block->add_child(copy);
    return copy;
}

// Merges an already flattened parent into one child, in both the syntax tree and the declaration's
// lists. False means that an error has been logged; sections merged before it stay merged, so the
// caller must stop.
bool flatten_one(Compilation_unit* unit, Shader_decl* declaration, const Shader_decl* parent)
{
    St_node* class_node = declaration->class_node;
    if (declaration->get_class_type() == Shader_decl::CLASS_TECHNIQUE) {
        // Both technique checks look at what the technique declares itself, so they have to run
        // before the merge below fills its lists and main method from the parent.
        if (!declaration->main_method && declaration->techniques.get_count() == 0) {
            report(unit, class_node, Compiler_error::TECHNIQUE_WITHOUT_MAIN,
                   declaration->get_shader_name());
            return false;
        }
        if (declaration->inputs.get_count() || declaration->outputs.get_count() ||
            declaration->members.get_count()) {
            report(unit, class_node, Compiler_error::TECHNIQUE_WITH_PARAMETERS,
                   declaration->get_shader_name());
            return false;
        }
    }
    // A class without any block list gets one, because the inherited copies need a place in the
    // tree.
    St_node* blocks = class_node->get_child(Ist::CLASS_BLOCK_LIST);
    if (!blocks) {
        blocks = new St_node(Ist::CLASS_BLOCK_LIST, *class_node);
        blocks->set_compilation_unit(class_node->cunit());
        class_node->add_child(blocks);
    }
    // All three blocks are fetched up front and created if missing, so a flattened class has them
    // even when the parent contributes nothing.
    St_node* input = Mod_trans12::get_decl_block(blocks, "input");
    St_node* output = Mod_trans12::get_decl_block(blocks, "output");
    St_node* member = Mod_trans12::get_decl_block(blocks, "member");
    if (!Mod_trans12::merge_variable_decls(unit, input, &declaration->inputs, &parent->inputs) ||
        !Mod_trans12::merge_variable_decls(unit, output, &declaration->outputs,
                                           &parent->outputs) ||
        !Mod_trans12::merge_variable_decls(unit, member, &declaration->members,
                                           &parent->members))
        return false;
    // Inherited methods and the main method go into the member block. This comes after the
    // variable merges, so a clash of names stops the work before any method is copied.
    Mod_trans12::merge_function_defs(member, &declaration->methods, &parent->methods);
    // A main method of the child's own takes the place of the parent's, which is then not copied.
    if (!declaration->main_method && parent->main_method)
        declaration->main_method = copy_into(unit, member, parent->main_method);
    // Inherited code brings its use of state with it, so the child's flags become the union of
    // both sets.
    for (int k = 0; k < Compilation_unit::STATE_VARIABLE_FLAGS; ++k)
        declaration->state_variable_usage[k] |= parent->state_variable_usage[k];
    for (int k = 0; k < Compilation_unit::STATE_FUNCTION_FLAGS; ++k)
        declaration->state_function_usage[k] |= parent->state_function_usage[k];
    // Once this node is gone the class has no parent name, and a later look at the declaration
    // treats it as a root instead of merging the parent again. It is detached before it is deleted
    // so that the class keeps no pointer to freed memory.
    St_node* superclass = class_node->get_child(Ist::SUPERCLASS);
    class_node->remove_child(superclass);
    if (superclass)
        superclass->delete_tree();
    return true;
}

} // namespace

Mod_trans12::Mod_trans12() : SYSTEM::Module(SYSTEM::M_CT12, "CT12") {}

// Clears the global only if it points at this object, so destroying another instance would leave
// the active one in place.
Mod_trans12::~Mod_trans12()
{
    if (mod_trans12 == this)
        mod_trans12 = nullptr;
}

// May be called again: the existing instance is kept, and services replace the earlier ones only
// when given. They are copied, so the caller's struct need not outlive the call.
bool Mod_trans12::init(const SYNTAX_TREE::Compiler_services* services)
{
    if (!mod_trans12) {
        mod_trans12 = new Mod_trans12;
        mod_trans12->set_status(1);
    }
    if (services) {
        mod_trans12->m_services = *services;
        mod_trans12->m_has_services = true;
    }
    return true;
}

// A second call deletes a null pointer, which does nothing.
void Mod_trans12::exit()
{
    delete mod_trans12;
    mod_trans12 = nullptr;
}

// Runs the prepass, merges imports and the caller's types, flattens inheritance and then does the
// semantic work. A unit comes back on every return path, with failures recorded in its messages,
// and the caller must release it. Null is accepted for the types, enumerations, standard unit,
// dependencies and handover.
Compilation_unit* Mod_trans12::translate(St_node* tree,
                                         std::unordered_map<std::string, VSDK::IType*>* types,
                                         SYNTAX_TREE::Enum_type_list* enumerations,
                                         Compilation_unit* standard_unit,
                                         std::set<std::string>* dependencies,
                                         bool standard_library,
                                         const SYNTAX_TREE::Standard_handover* handover,
                                         bool state_functions) const
{
    // Whatever path the translation takes, the standard unit is whole when the unit leaves.
    struct Whole_standard_unit {
        const SYNTAX_TREE::Standard_handover* handover;
        void wait() const
        {
            if (handover && handover->wait_for_environment)
                handover->wait_for_environment();
        }
        // Covers the early return too. On the newer semantic path the wait happens explicitly and
        // again here, so the callback must tolerate being called twice.
        ~Whole_standard_unit() { wait(); }
    } whole{handover};
    Compilation_unit* unit = new Compilation_unit(tree, get_compiler_services());
    if (dependencies)
        for (const std::string& name : *dependencies)
            unit->add_dependency(name.c_str());
    // Added before the prepass runs so that it becomes the first import, ahead of those named in
    // the source.
    if (standard_unit)
        unit->add_import_decl("standard", standard_unit);

    const SYNTAX_TREE::Compiler_call services = unit->compiler();
    SYNTAX_TREE::Tree_traverser_prepass prepass(services.use_new_semantic(), unit,
                                                standard_library);
    // Must precede the loop below, which relies on the imports named in the source already being
    // in m_imports.
    prepass.start_traverse();

    // Imports are visited by index: merging never adds imports.
    for (size_t k = 0; k < unit->m_imports.size(); ++k) {
        // A null unit is an import that failed. The unit itself is skipped because merging it
        // would append to the shader list that is being iterated.
        const Compilation_unit* imported = unit->m_imports[k].unit;
        if (!imported || imported == unit)
            continue;
        merge_types(unit, imported->m_type_definitions);
        unit->m_enum_types.merge(imported->m_enum_types, &unit->m_enum_values);
        // The copies are appended after the unit's own shaders. A unit with S that imports Base
        // ends up with S at index 0 and Base at index 1.
        for (const Shader_decl* declaration : imported->m_shader_decls)
            unit->add_shader_decl(new Shader_decl(*declaration));
    }
    // Types from the caller come last, so they fill gaps but do not replace a name the unit or its
    // imports already define.
    if (types)
        for (const auto& entry : *types) {
            VSDK::IType* type = entry.second;
            if (type && !unit->m_type_definitions.lookup(type->get_name()))
                unit->m_type_definitions.add(type);
        }
    if (enumerations)
        unit->m_enum_types.merge(*enumerations, &unit->m_enum_values);

    // The error is already logged. The semantic pass is skipped because it would otherwise work on
    // shaders whose inherited entries are incomplete.
    if (!flatten_shader_classes(unit))
        return unit;

    if (services.use_new_semantic()) {
        // The analyses are given only the unit, not the handover, so the wait has to be finished
        // before they start.
        whole.wait();
        services.run_semantic_analyses(unit);
        // The back ends print the helpers a shader's state calls need from this usage, so the
        // newer analysis must leave the unit with it as the default pass does.
        if (!unit->has_errors())
            unit->compute_shader_state_usage();
    } else {
        // Unlike the analyses above, this pass receives the handover and the state function
        // switch, and both must be set before the traversal starts.
        SYNTAX_TREE::Tree_traverser_semantic_pass pass(unit);
        pass.set_standard_handover(handover);
        pass.set_enters_state_functions(state_functions);
        pass.start_traverse();
    }
    // Runs after either semantic path, even if that path logged errors, but not after a failed
    // flattening.
    unit->apply_dot_nd_rule();
    return unit;
}

// Stops at the first error and returns false with the message logged. Parents shared by several
// children are flattened once, because a walk ends at a declaration that is already finished.
bool Mod_trans12::flatten_shader_classes(Compilation_unit* unit)
{
    // Parents are flattened before their children, so a grandparent's entries reach the
    // child also when the parent is declared after it. The chains are walked with a work
    // list: a long line of ancestors must not deepen the stack.
    std::unordered_set<const Shader_decl*> finished;
    // Holds the declarations of the current walk. Links are erased as they are merged, so the set
    // is empty again before the next index.
    std::unordered_set<const Shader_decl*> on_chain;
    // Visited by index: flattening adds no declarations.
    for (size_t index = 0; index < unit->m_shader_decls.size(); ++index) {
        // Pairs of child and parent, from the starting shader upwards. For C : B and B : A the
        // chain is (C, B), (B, A).
        std::vector<std::pair<Shader_decl*, Shader_decl*>> chain;
        Shader_decl* current = unit->m_shader_decls[index];
        while (current && !finished.count(current)) {
            // Roots have nothing to merge and count as finished at once, which also ends the walk.
            if (!current->get_parent_name() || !current->class_node) {
                finished.insert(current);
                break;
            }
            // A failed insert means that the walk has come back to a declaration it already
            // passed. For A : B and B : A it visits A, B and A again, so the message names A.
            // Without this check the loop would not end.
            if (!on_chain.insert(current).second) {
                const std::string text = std::string("shader \"") +
                                         (current->get_shader_name() ? current->get_shader_name()
                                                                     : "") +
                                         "\" inherits from itself";
                report(unit, current->class_node, Compiler_error::FREE_TEXT, text.c_str());
                return false;
            }
            Shader_decl* parent = find_parent(unit, current);
            if (!parent) {
                report(unit, current->class_node, Compiler_error::UNKNOWN_PARENT,
                       current->get_parent_name());
                return false;
            }
            chain.emplace_back(current, parent);
            current = parent;
        }
        // Backwards, from the topmost ancestor down, so that the parent in each link is complete
        // before its entries are copied into the child.
        for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
            if (!flatten_one(unit, link->first, link->second))
                return false;
            on_chain.erase(link->first);
            finished.insert(link->first);
        }
    }
    return true;
}

// Checks all names first and changes something only afterwards, so a clash leaves both the block
// and the child's list as they were. Returns false after reporting the clash.
bool Mod_trans12::merge_variable_decls(Compilation_unit* unit, St_node* block, St_node_list* own,
                                       const St_node_list* parent)
{
    std::set<std::string> parent_names;
    for (St_node_list::Cell* cell = parent->get_first(); cell; cell = cell->next) {
        const St_node* names = cell->node->get_child(Ist::INIT_IDENTIFIER_LIST);
        for (const St_node* name = names ? names->get_first_child() : nullptr; name;
             name = name->get_sibling())
            if (const char* text = SYNTAX_TREE::node_text(name))
                parent_names.insert(text);
    }
    // Compares the child's names with the parent's only; a name repeated within the child is not
    // noticed here.
    for (St_node_list::Cell* cell = own->get_first(); cell; cell = cell->next) {
        const St_node* names = cell->node->get_child(Ist::INIT_IDENTIFIER_LIST);
        for (const St_node* name = names ? names->get_first_child() : nullptr; name;
             name = name->get_sibling()) {
            const char* text = SYNTAX_TREE::node_text(name);
            if (text && parent_names.count(text)) {
                report(unit, name, Compiler_error::PARENT_VARIABLE_REDEFINED, text);
                return false;
            }
        }
    }
    // Built separately because the parent's entries must come first: parent a, b and own c give a,
    // b, c. The parent's nodes are copied into the block, while the child's own nodes are already
    // there and are just listed again.
    St_node_list merged;
    for (St_node_list::Cell* cell = parent->get_first(); cell; cell = cell->next)
        merged.append(copy_into(unit, block, cell->node));
    for (St_node_list::Cell* cell = own->get_first(); cell; cell = cell->next)
        merged.append(cell->node);
    *own = merged;
    return true;
}

// Adds the parent's methods that the child does not override. Unlike variables, they go after the
// child's own, and a match of name and parameters is an override rather than an error.
void Mod_trans12::merge_function_defs(St_node* block, St_node_list* own,
                                      const St_node_list* parent)
{
    // One name can have several overloads, so each maps to a list. It is filled from the child's
    // own methods before anything is appended, so inherited overloads are not compared with each
    // other.
    std::map<std::string, std::vector<const St_node*>> by_name;
    for (St_node_list::Cell* cell = own->get_first(); cell; cell = cell->next)
        if (const char* name = get_method_name(cell->node))
            by_name[name].push_back(cell->node);
    for (St_node_list::Cell* cell = parent->get_first(); cell; cell = cell->next) {
        // A method without a readable name cannot be matched, so it counts as not overridden and
        // is copied.
        const char* name = get_method_name(cell->node);
        bool overridden = false;
        if (name) {
            auto found = by_name.find(name);
            if (found != by_name.end())
                for (const St_node* mine : found->second)
                    if (same_parameters(mine, cell->node)) {
                        overridden = true;
                        break;
                    }
        }
        if (!overridden)
            own->append(copy_into(block->cunit(), block, cell->node));
    }
}

// Returns the first block with this name, or adds a new one to the list, so a repeated call with
// the same name gives the same node. A null name matches nothing and creates a block on each call.
St_node* Mod_trans12::get_decl_block(St_node* block_list, const char* name)
{
    for (St_node* block = block_list->get_first_child(); block; block = block->get_sibling()) {
        const char* data = SYNTAX_TREE::node_text(block);
        if (data && name && std::strcmp(data, name) == 0)
            return block;
    }
    // The new block takes its file, line and offset from the list, having no source text of its
    // own to point at.
    St_node* block = new St_node(Ist::CLASS_BLOCK, block_list->get_file(), block_list->get_line(),
                                 block_list->get_start_offset(), name, -1, -1);
    block->set_compilation_unit(block_list->cunit());
    block_list->add_child(block);
    return block;
}

// Works for definitions and bare declarations alike. Null is returned when there is no declarator,
// so callers that may meet such nodes have to check.
const char* Mod_trans12::get_method_name(const St_node* method)
{
    const St_node* declaration = method->get_node_type() == Ist::FUNCTION_DEFINITION
                                     ? method->get_child(Ist::FUNCTION_DECLARATION)
                                     : method;
    const St_node* declarator =
        declaration ? declaration->get_child(Ist::FUNCTION_DECLARATOR) : nullptr;
    if (!declarator)
        return nullptr;
    // The name's place depends on the declarator's shape: a sole child is the name itself,
    // otherwise it is fetched with get_child(1).
    const St_node* name =
        declarator->get_child_count() == 1 ? declarator->get_first_child() : declarator->get_child(1);
    return SYNTAX_TREE::node_text(name);
}

} // namespace TRANS12
} // namespace QV
