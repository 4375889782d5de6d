/*
 * Manages records of shader classes: which syntax nodes form their parts, which techniques are
 * nested in them, and how the unit finds a record by name, position or superclass specifier. A
 * record holds pointers into the syntax tree, so its name, kind and parent are read from the class
 * node on demand, and a record without a class node has neither name nor parent. Techniques are
 * keyed by that name, which means the class node must be set before a technique is added. Sets of
 * technique names select a path down through nested techniques. Deep copies go through one helper
 * map from originals to copies, so anything shared stays shared in the result.
 */
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"

#include "base/log/log.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit_types.h"

#include <cstring>
#include <utility>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

typedef VSDK::ISyntax_tree Ist;

// ---------------------------------------------------------------------------------------------
// Technique_set

void Technique_set::add(const char* name)
{
    // Null is refused because find() hands each stored name to strcmp.
    if (name)
        m_names.insert(name);
}

// Compares the text, not the pointers, so a name held at another address still matches. It walks
// the entries one by one, which makes intersect() cost the product of both sizes.
bool Technique_set::find(const char* name) const
{
    if (!name)
        return false;
    for (auto* node = m_names.first(); node; node = m_names.next(node))
        if (std::strcmp(node->m_value, name) == 0)
            return true;
    return false;
}

// Appends to the array and leaves what it already holds in place.
void Technique_set::get_names(CONT::Array<const char*>* out) const
{
    for (auto* node = m_names.first(); node; node = m_names.next(node))
        out->append(node->m_value);
}

void Technique_set::merge(const Technique_set& other)
{
    // Merging a set into itself would insert into the container being walked.
    if (&other == this)
        return;
    for (auto* node = other.m_names.first(); node; node = other.m_names.next(node))
        m_names.insert(node->m_value);
}

// An empty set intersects nothing, itself included, so merge_sets() leaves empty sets standing on
// their own.
bool Technique_set::intersect(const Technique_set& other) const
{
    for (auto* node = m_names.first(); node; node = m_names.next(node))
        if (other.find(node->m_value))
            return true;
    return false;
}

// Joins sets that share a name until the remaining ones are pairwise disjoint. For example {a},
// {b}, {a, b}: the last set joins the first, giving {a, b}, {b}; then {b} joins the first too, and
// {a, b} alone remains. Each merge removes one set, so the passes must end, and the loop stops
// after a pass that merged nothing.
void Technique_set::merge_sets(CONT::Array<Technique_set>* sets)
{
    bool merged = true;
    while (merged) {
        merged = false;
        // The index is signed so that the countdown can pass below zero and an empty array skips
        // the loop.
        for (int64_t i = static_cast<int64_t>(sets->size()) - 1; i >= 0; --i) {
            const uint64_t from = static_cast<uint64_t>(i);
            for (uint64_t j = 0; j < sets->size(); ++j) {
                // A set with names in it always intersects itself, hence the check for its own
                // position.
                if (j == from || !(*sets)[from].intersect((*sets)[j]))
                    continue;
                (*sets)[j].merge((*sets)[from]);
                sets->remove(from);
                merged = true;
                // The removal shifts the sets behind it, so neither index may be used again in
                // this round; the outer loop goes on with the next lower position.
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Shader_decl

St_node* copy_through(Copy_helper* helper, St_node* node)
{
    // Copies a node at most once per helper: a node reached through several fields of a record, or
    // from several records, comes back as the same copy. A null node stays null, and a helper
    // entry holding null counts as not copied yet.
    if (!node)
        return nullptr;
    auto known = helper->find(node);
    if (known != helper->end() && known->second)
        return static_cast<St_node*>(known->second);
    St_node* out = nullptr;
    node->copy(helper, &out);
    (*helper)[node] = out;
    return out;
}

Compilation_unit::Shader_decl::Shader_decl()
    : class_node(nullptr), main_method(nullptr), const_constructor(nullptr),
      const_destructor(nullptr), constructor(nullptr), destructor(nullptr), calls_shader(false)
{
    // The usage arrays are raw storage that no initializer above covers, so they are cleared here
    // by their full size.
    std::memset(state_variable_usage, 0, sizeof state_variable_usage);
    std::memset(state_function_usage, 0, sizeof state_function_usage);
}

// Shallow: the new record points to the same syntax nodes and the same technique records as the
// other one. Use copy() when the tree itself has to be duplicated.
Compilation_unit::Shader_decl::Shader_decl(const Shader_decl& other)
    : class_node(other.class_node), inputs(other.inputs), outputs(other.outputs),
      members(other.members), main_method(other.main_method), methods(other.methods),
      const_constructor(other.const_constructor), const_destructor(other.const_destructor),
      constructor(other.constructor), destructor(other.destructor),
      calls_shader(other.calls_shader), scene_data_usage(other.scene_data_usage)
{
    std::memcpy(state_variable_usage, other.state_variable_usage, sizeof state_variable_usage);
    std::memcpy(state_function_usage, other.state_function_usage, sizeof state_function_usage);
    for (auto* node = other.techniques.first(); node; node = other.techniques.next(node))
        techniques.insert(node->m_value.first, node->m_value.second);
}

Compilation_unit::Shader_decl& Compilation_unit::Shader_decl::operator=(const Shader_decl& other)
{
    if (this == &other)
        return *this;
    class_node = other.class_node;
    main_method = other.main_method;
    const_constructor = other.const_constructor;
    const_destructor = other.const_destructor;
    constructor = other.constructor;
    destructor = other.destructor;
    std::memcpy(state_variable_usage, other.state_variable_usage, sizeof state_variable_usage);
    std::memcpy(state_function_usage, other.state_function_usage, sizeof state_function_usage);
    const St_node_list* from[] = {&other.inputs, &other.outputs, &other.members, &other.methods};
    St_node_list* to[] = {&inputs, &outputs, &members, &methods};
    for (int i = 0; i < 4; ++i)
        for (St_node_list::Cell* cell = from[i]->get_first(); cell; cell = cell->next)
            to[i]->append(cell->node);
    for (auto* node = other.techniques.first(); node; node = other.techniques.next(node))
        add_technique(node->m_value.second);
    return *this;
}

Compilation_unit::Shader_decl::~Shader_decl() {}

// Null when there is no class node or it has no identifier child; callers have to check before
// comparing.
const char* Compilation_unit::Shader_decl::get_shader_name() const
{
    const St_node* name = class_node ? class_node->get_child(Ist::IDENTIFIER) : nullptr;
    return name ? node_text(name) : nullptr;
}

// Decides by the first letter of the class node's text alone: 'b' means a BRDF and 't' a
// technique. Anything else, including a missing node or text, counts as a shader.
int Compilation_unit::Shader_decl::get_class_type() const
{
    const char* keyword = class_node ? node_text(class_node) : nullptr;
    if (keyword && keyword[0] == 'b')
        return CLASS_BRDF;
    if (keyword && keyword[0] == 't')
        return CLASS_TECHNIQUE;
    return CLASS_SHADER;
}

St_node* Compilation_unit::Shader_decl::get_parent_spec_node() const
{
    return class_node ? class_node->get_child(Ist::SUPERCLASS) : nullptr;
}

const char* Compilation_unit::Shader_decl::get_parent_name() const
{
    const St_node* parent = get_parent_spec_node();
    return parent ? node_text(parent) : nullptr;
}

namespace {

// True only if the declaration child exists and its text is exactly "const"; a missing declaration
// makes the definition count as non-const.
bool declared_const(const St_node* definition, Ist::Node_type declaration_type)
{
    const St_node* declaration = definition->get_child(declaration_type);
    const char* data = declaration ? node_text(declaration) : nullptr;
    return data && std::strcmp(data, "const") == 0;
}

} // namespace

// Files the definition under one of four fields. Any node that is not a constructor definition is
// taken for a destructor, so callers must pass nothing else. A second definition of the same kind
// replaces the first.
void Compilation_unit::Shader_decl::set_ctor_dtor(St_node* definition)
{
    if (!definition)
        return;
    if (definition->get_node_type() == Ist::CONSTRUCTOR_DEFINITION) {
        if (declared_const(definition, Ist::CONSTRUCTOR_DECLARATION))
            const_constructor = definition;
        else
            constructor = definition;
        return;
    }
    if (declared_const(definition, Ist::DESTRUCTOR_DECLARATION))
        const_destructor = definition;
    else
        destructor = definition;
}

// Keeps the method list and the syntax tree in step: the method joins the list and also becomes a
// child of the first "member" block of the class. A missing block list or block is created on the
// way. Without a class node only the list is extended.
void Compilation_unit::Shader_decl::add_member_method(St_node* method)
{
    if (!method)
        return;
    methods.append(method);
    if (!class_node)
        return;
    St_node* blocks = class_node->get_child(Ist::CLASS_BLOCK_LIST);
    if (!blocks) {
        blocks = new St_node(Ist::CLASS_BLOCK_LIST, class_node->get_file());
        class_node->add_child(blocks);
    }
    for (St_node* block = blocks->get_first_child(); block; block = block->get_sibling()) {
        const char* data = node_text(block);
        if (block->get_node_type() == Ist::CLASS_BLOCK && data &&
            std::strcmp(data, "member") == 0) {
            block->add_child(method);
            return;
        }
    }
    // Its text is "member", the same one the loop above searches for, so that the next method
    // added joins this block instead of getting another.
    St_node* block = St_node::new_with_children(Ist::CLASS_BLOCK, "__generated__", "member", 1,
                                                method);
    blocks->add_child(block);
}

// Returns the first method of that name in list order. Parameters are not looked at, so overloads
// cannot be told apart here.
St_node* Compilation_unit::Shader_decl::get_member_method(const char* name) const
{
    if (!name)
        return nullptr;
    for (St_node_list::Cell* cell = methods.get_first(); cell; cell = cell->next) {
        const St_node* declaration =
            cell->node ? cell->node->get_child(Ist::FUNCTION_DECLARATION) : nullptr;
        const char* method_name = unit_function_name(declaration);
        if (method_name && std::strcmp(method_name, name) == 0)
            return cell->node;
    }
    return nullptr;
}

// A null technique, or one whose class node gives no name, is dropped silently because there is no
// key to file it under.
void Compilation_unit::Shader_decl::add_technique(Shader_decl* technique)
{
    const char* name = technique ? technique->get_shader_name() : nullptr;
    if (name)
        techniques.insert(name, technique);
}

// Adds the names of the direct techniques to the set without clearing it; names of techniques
// nested further down are not included. False means there are none and the set is untouched.
bool Compilation_unit::Shader_decl::get_technique_set(Technique_set* out) const
{
    if (techniques.empty())
        return false;
    for (auto* node = techniques.first(); node; node = techniques.next(node))
        out->add(node->m_value.first);
    return true;
}

// Follows the wanted names down from this record to a technique that has none of its own. With
// techniques t1 and t2 and {t2} wanted, it moves to t2 and returns it if nothing is nested there.
// If no name at a level is wanted, the first technique of that level is returned without
// descending further. A record without techniques returns itself.
const Compilation_unit::Shader_decl*
Compilation_unit::Shader_decl::get_technique_decl(const Technique_set& wanted) const
{
    // Descends iteratively so that deeply nested techniques cannot exhaust the stack.
    const Shader_decl* current = this;
    for (;;) {
        if (current->techniques.empty())
            return current;
        const Shader_decl* chosen = nullptr;
        for (auto* node = current->techniques.first(); node;
             node = current->techniques.next(node))
            if (wanted.find(node->m_value.first)) {
                // The first match in the container's order wins, even if several techniques of
                // this level are wanted.
                chosen = node->m_value.second;
                break;
            }
        // A technique listed under itself would be chosen again forever, so it is returned at
        // once.
        if (!chosen || chosen == current)
            return chosen ? chosen : current->techniques.first()->m_value.second;
        current = chosen;
    }
}

// Deep copy of the record and of all techniques reachable from it. The helper is shared with the
// node copies and may already hold results from earlier calls; a record found there is returned as
// it is.
void Compilation_unit::Shader_decl::copy(Copy_helper* helper, Shader_decl** result) const
{
    auto known = helper->find(this);
    if (known != helper->end() && known->second) {
        *result = static_cast<Shader_decl*>(known->second);
        return;
    }
    // Damaged input may nest techniques deeply: the records are copied from a work list first,
    // and each copy gets its techniques once all of them exist.
    std::vector<std::pair<const Shader_decl*, Shader_decl*>> made_list;
    std::vector<const Shader_decl*> pending(1, this);
    auto copied = [helper](St_node* node) -> St_node* { return copy_through(helper, node); };
    while (!pending.empty()) {
        const Shader_decl* source = pending.back();
        pending.pop_back();
        auto done = helper->find(source);
        // A technique listed by two records is queued twice. If A lists B and C, and B lists C as
        // well, C is copied when first popped and skipped here the second time.
        if (done != helper->end() && done->second)
            continue;
        Shader_decl* made = new Shader_decl;
        (*helper)[source] = made;
        // Registered in the helper before its techniques are queued, so a record that leads back
        // to itself is not copied again. The list holds just the records made by this call, which
        // keeps the last step from adding techniques to copies made earlier.
        made_list.push_back({source, made});
        // Must be copied before the linking step below, since add_technique() takes the key from
        // the copy's own class node.
        made->class_node = copied(source->class_node);
        made->main_method = copied(source->main_method);
        made->const_constructor = copied(source->const_constructor);
        made->const_destructor = copied(source->const_destructor);
        made->constructor = copied(source->constructor);
        made->destructor = copied(source->destructor);
        const St_node_list* from[] = {&source->inputs, &source->outputs, &source->members,
                                      &source->methods};
        St_node_list* to[] = {&made->inputs, &made->outputs, &made->members, &made->methods};
        // Null cells are carried over as null, so each list keeps its length and order.
        for (int i = 0; i < 4; ++i)
            for (St_node_list::Cell* cell = from[i]->get_first(); cell; cell = cell->next)
                to[i]->append(copied(cell->node));
        std::memcpy(made->state_variable_usage, source->state_variable_usage,
                    sizeof state_variable_usage);
        std::memcpy(made->state_function_usage, source->state_function_usage,
                    sizeof state_function_usage);
        for (auto* node = source->techniques.first(); node; node = source->techniques.next(node))
            if (node->m_value.second)
                pending.push_back(node->m_value.second);
    }
    // Every technique looked up here has a copy by now, made either in the loop above or by an
    // earlier call with the same helper.
    for (const auto& pair : made_list)
        for (auto* node = pair.first->techniques.first(); node;
             node = pair.first->techniques.next(node))
            if (node->m_value.second)
                pair.second->add_technique(
                    static_cast<Shader_decl*>((*helper)[node->m_value.second]));
    *result = static_cast<Shader_decl*>((*helper)[this]);
}

// ---------------------------------------------------------------------------------------------
// The unit's shader lookups

Compilation_unit::Shader_decl* Compilation_unit::get_shader_decl(const char* name) const
{
    // The first declaration with this name wins, and unnamed ones are passed over. A miss is
    // logged as an error, so this lookup suits names that are expected to exist, not probing.
    if (name)
        for (Shader_decl* declaration : m_shader_decls) {
            const char* shader = declaration->get_shader_name();
            if (shader && std::strcmp(shader, name) == 0)
                return declaration;
        }
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_CL12, LOG::ILogger::COMP, 2,
                            "Shader %s was not found in the shader declarations",
                            name ? name : "(null)");
    return nullptr;
}

// Positions follow the order of add_shader_decl(). An index out of range gives null without a log
// entry.
Compilation_unit::Shader_decl* Compilation_unit::get_shader_decl(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_shader_decls.size())
        return nullptr;
    return m_shader_decls[static_cast<size_t>(index)];
}

void Compilation_unit::add_shader_decl(Shader_decl* declaration)
{
    // Null is kept out because the lookups by name and by specifier dereference each entry
    // unchecked.
    if (declaration)
        m_shader_decls.push_back(declaration);
}

// Finds the declaration a superclass specifier refers to. The specifier's text must equal the
// declaration's name; its identifier children, if present, tell apart declarations of the same
// name by their superclass. The first full match in order of addition is returned, and a miss
// gives null without logging.
Compilation_unit::Shader_decl* Compilation_unit::get_parent_shader_decl(const St_node* specifier) const
{
    if (!specifier)
        return nullptr;
    const char* wanted = node_text(specifier);
    const St_node* first_identifier = specifier->get_child(Ist::IDENTIFIER);
    for (Shader_decl* declaration : m_shader_decls) {
        const char* name = declaration->get_shader_name();
        if (!name || !wanted || std::strcmp(name, wanted) != 0)
            continue;
        const St_node* super = declaration->get_parent_spec_node();
        // Without identifiers the name alone decides, except that a technique with a superclass is
        // passed over: it can be reached only by a specifier that spells out that superclass.
        if (!first_identifier) {
            if (!super || declaration->get_class_type() != Shader_decl::CLASS_TECHNIQUE)
                return declaration;
            continue;
        }
        // The first identifier stands for the superclass's name; a missing text on either side is
        // a mismatch.
        if (!super || !node_text(super) || !node_text(first_identifier) ||
            std::strcmp(node_text(super), node_text(first_identifier)) != 0)
            continue;
        // The further identifiers of the specifier against the superclass's identifier children.
        const St_node* a = first_identifier->get_sibling();
        const St_node* b = super->get_first_child();
        bool same = true;
        // Walks both lists in step, skipping children of other types. A specifier t with
        // identifiers base, x, y fits a technique t whose superclass base has identifier children
        // x, y: x meets x, y meets y, and both run out together.
        for (;;) {
            while (a && a->get_node_type() != Ist::IDENTIFIER)
                a = a->get_sibling();
            while (b && b->get_node_type() != Ist::IDENTIFIER)
                b = b->get_sibling();
            if (!a || !b) {
                // Equal only if both lists end at once; with x, y against x alone, y is left over
                // and the declaration is rejected.
                same = !a && !b;
                break;
            }
            const char* da = node_text(a);
            const char* db = node_text(b);
            if (!da || !db || std::strcmp(da, db) != 0) {
                same = false;
                break;
            }
            a = a->get_sibling();
            b = b->get_sibling();
        }
        if (same)
            return declaration;
    }
    return nullptr;
}

} // namespace SYNTAX_TREE
} // namespace QV
