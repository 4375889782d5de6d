// Arrays whose size is left open, made sized for back ends that need every size: a shader input
// takes the size of its default, a local array that of what initialises it, a member function
// that receives sized arrays is copied once per combination of sizes with the sizes written
// into its parameters (the copies after the first named after them, `total_3`), and "count" of a sized array becomes its number.
#include "compiler/graph_compiler/graph_compiler.h"

#include "compiler/graph_compiler/graph_compiler_ast.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"

#include <cstring>
#include <deque>
#include <string>

namespace QV {
namespace GRAPH_COMPILER {

using SYNTAX_TREE::St_node;
using Shader_decl = SYNTAX_TREE::Compilation_unit::Shader_decl;
using Ist = VSDK::ISyntax_tree;

namespace {

using Size_map = std::unordered_map<std::string, int>;

// A traversal of `root` and what is below it, already standing on its first node, so that loops
// only need `at_end` and `to_next`.
struct Walk : St_node::Iterator {
    explicit Walk(St_node* root) : St_node::Iterator(root) { to_first(); }
};

// A negative data size marks text, so this has to hold before `get_data_str` is read as a name. A
// null node has no text.
bool has_text(const St_node* node) { return node && node->get_data_size() < 0; }

bool is_int_literal(const St_node* node)
{
    // A null node gets -1, which matches none of the literal types, so callers need no null check
    // of their own.
    const int type = node ? node->get_node_type() : -1;
    return type == Ist::INT_LITERAL_DEC || type == Ist::INT_LITERAL_OCT || type == Ist::INT_LITERAL_HEX;
}

// What initialises a declared identifier: its first child unless that is a dimension, an
// annotation block or an external name.
const St_node* initializer(const St_node* identifier)
{
    const St_node* first = identifier ? identifier->get_first_child() : nullptr;
    if (!first)
        return nullptr;
    const int type = first->get_node_type();
    if (type == Ist::ARRAY_DIMENSION || type == Ist::ANNOTATION_BLOCK || type == Ist::EXTERNAL_NAME)
        return nullptr;
    return first;
}

// Counts direct children only, so a nested literal is one element: `{{1, 2}, {3, 4}}` gives 2, not
// 4.
int element_count(const St_node* literal)
{
    int count = 0;
    for (const St_node* child = literal->get_first_child(); child; child = child->get_sibling())
        ++count;
    return count;
}

// Replaces whatever the dimension holds by `literal`, which the tree then owns. The old size is
// deleted, so a pointer to it taken earlier must not be used after this call.
void write_size(St_node* dimension, St_node* literal)
{
    while (St_node* old = dimension->get_first_child()) {
        dimension->remove_child(old);
        old->delete_tree();
    }
    dimension->add_child(literal);
}

// The name sits three levels down: declaration, declarator, identifier. If a level is absent the
// result is an empty string, so callers can compare or store it without a check.
std::string function_name(const St_node* definition)
{
    const St_node* declaration = definition ? definition->get_child(Ist::FUNCTION_DECLARATION) : nullptr;
    const St_node* declarator = declaration ? declaration->get_child(Ist::FUNCTION_DECLARATOR) : nullptr;
    const St_node* identifier = declarator ? declarator->get_child(Ist::IDENTIFIER) : nullptr;
    return has_text(identifier) ? identifier->get_data_str() : std::string();
}

// The function's own sizes are asked first, so a local array or parameter hides a shader input of
// the same name. The pointer leads into one of the maps, and null means the size is not known.
const int* size_of(const std::string& name, const Size_map& local, const Size_map& shader)
{
    auto found = local.find(name);
    if (found != local.end())
        return &found->second;
    found = shader.find(name);
    return found != shader.end() ? &found->second : nullptr;
}

// The array parameters of a definition that takes `count` parameters; -1 for another count.
int array_parameter_count(const St_node* definition, int count)
{
    const St_node* declaration = definition->get_child(Ist::FUNCTION_DECLARATION);
    const St_node* parameters = declaration ? declaration->get_child(Ist::PARAMETER_LIST) : nullptr;
    int total = 0;
    int arrays = 0;
    for (const St_node* parameter = parameters ? parameters->get_first_child() : nullptr; parameter;
         parameter = parameter->get_sibling()) {
        ++total;
        arrays += parameter->get_child(Ist::ARRAY_DIMENSION) != nullptr;
    }
    // For `f(float a[], int n)` a count of 2 gives 1, and a count of 3 gives -1. A matching
    // overload without arrays gives 0, so callers test for more than 0.
    return total == count ? arrays : -1;
}

// True when `outer` has each entry of `inner` with the same size. `{a: 3, b: 4}` contains `{a: 3}`
// but not `{a: 4}`, and an empty `inner` is contained in whatever is passed.
bool contains(const Size_map& outer, const Size_map& inner)
{
    for (const auto& entry : inner) {
        auto found = outer.find(entry.first);
        if (found == outer.end() || found->second != entry.second)
            return false;
    }
    return true;
}

} // namespace

// Tries `wanted`, then `wanted_1`, `wanted_2` and so on until one is free. The result is marked as
// taken at once, so a second request for `total_3` gives `total_3_1`.
std::string Graph_compiler::Sized_array_function_map::free_name(const std::string& wanted)
{
    std::string name = wanted;
    for (int next = 1; m_taken.count(name); ++next)
        name = wanted + "_" + std::to_string(next);
    m_taken.insert(name);
    return name;
}

// Gives the copy of `definition` that serves these sizes, making it on first need. `sizes` is
// keyed by parameter name, not by the caller's argument names. `made` tells the caller that the
// copy is new and that its body still has to be resolved.
St_node* Graph_compiler::Sized_array_function_map::find_or_add(St_node* definition, const Size_map& sizes, bool* made)
{
    *made = false;
    // Indexing creates the entry on the first request, and the existence of the entry is what
    // `is_instantiated` reports.
    Entry& entry = m_entries[definition];
    entry.definition = definition;
    // A copy is used again when the sizes it was recorded with are all among those asked for now.
    for (const Copy& copy : entry.copies)
        if (contains(sizes, copy.sizes))
            return copy.definition;
    // The sizes are written into a copy, so the definition stays open and can be copied again for
    // other sizes.
    St_node* copy = definition->copy(true);
    St_node* declaration = copy->get_child(Ist::FUNCTION_DECLARATION);
    St_node* parameters = declaration ? declaration->get_child(Ist::PARAMETER_LIST) : nullptr;
    // Collects the name a further copy would get. `total` with arrays of 3 and 4 becomes
    // `total_3_4`; if the second size is not known, it becomes `total_3_n`.
    std::string name = function_name(definition);
    for (St_node* parameter = parameters ? parameters->get_first_child() : nullptr; parameter;
         parameter = parameter->get_sibling()) {
        if (parameter->get_node_type() != Ist::PARAMETER_DECLARATION || !has_text(parameter))
            continue;
        auto size = sizes.find(parameter->get_data_str());
        St_node* dimension = parameter->get_child(Ist::ARRAY_DIMENSION);
        if (!dimension)
            continue;
        // A size that is absent or not positive leaves the parameter's dimension as it was and
        // only adds `n` to the name.
        const bool known = size != sizes.end() && size->second > 0;
        name += "_" + (known ? std::to_string(size->second) : std::string("n"));
        if (known)
            write_size(dimension, new St_node(Ist::INT_LITERAL_DEC, s_generated_file, std::to_string(size->second).c_str()));
    }
    St_node* declarator = declaration ? declaration->get_child(Ist::FUNCTION_DECLARATOR) : nullptr;
    St_node* identifier = declarator ? declarator->get_child(Ist::IDENTIFIER) : nullptr;
    // The first copy takes the place of the definition and keeps its name; each further one
    // is named after its sizes.
    if (!entry.copies.empty() && has_text(identifier))
        identifier->set_string_data(free_name(name).c_str());
    // Stored under the sizes asked for, so that a later call with the same sizes ends in the loop
    // above instead of here.
    entry.copies.push_back(Copy{sizes, copy});
    // Kept in the order of making, which the rebuilding of the method list relies on when it walks
    // this backwards.
    m_generated.push_back(copy);
    *made = true;
    return copy;
}

// True once a sized call has chosen this definition. The keys are the definitions that were
// copied, not the copies.
bool Graph_compiler::Sized_array_function_map::is_instantiated(const St_node* definition) const
{
    return m_entries.count(definition) != 0;
}

// Makes a decimal literal for a size and, where the builtin `int` can be looked up, stores that
// type's index in the unit as the literal's user value.
St_node* Graph_compiler::size_literal(SYNTAX_TREE::Compilation_unit* unit, int size) const
{
    St_node* literal = new St_node(Ist::INT_LITERAL_DEC, s_generated_file, std::to_string(size).c_str());
    VSDK::IType* int_type =
        SYNTAX_TREE::mod_syntax_tree ? const_cast<VSDK::IType*>(SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type("int"))
                                     : nullptr;
    if (int_type) {
        // A negative index means the unit does not list `int` yet, so it is added and the new
        // index is used.
        int index = unit->m_instance_types.lookup_index(int_type);
        if (index < 0)
            index = unit->m_instance_types.add(int_type);
        literal->set_user_value(index);
    }
    return literal;
}

// Works in a fixed order: the sizes of the shader inputs, then the main method, then the methods
// no sized call has chosen, and last the method list. The later steps depend on the sizes and
// copies found by the earlier ones.
void Graph_compiler::resolve_unsized_arrays(SYNTAX_TREE::Compilation_unit* unit)
{
    Shader_decl* decl = unit ? unit->get_shader_decl(0) : nullptr;
    if (!decl)
        return;
    Size_map shader_sizes;
    for (SYNTAX_TREE::St_node_list::Cell* cell = decl->inputs.get_first(); cell; cell = cell->next) {
        St_node* list = cell->node ? cell->node->get_child(Ist::INIT_IDENTIFIER_LIST) : nullptr;
        for (St_node* identifier = list ? list->get_first_child() : nullptr; identifier;
             identifier = identifier->get_sibling()) {
            St_node* dimension = identifier->get_child(Ist::ARRAY_DIMENSION);
            if (!dimension || !has_text(identifier))
                continue;
            const St_node* size = dimension->get_first_child();
            // A literal size other than 0 is kept as written. A written 0 does not count as a size
            // and is replaced below like an open one.
            if (size && is_int_literal(size) && size->parse_to_int() != 0) {
                // Known sizes count too: a function called with it needs a copy of that size.
                if (size->parse_to_int() > 0)
                    shader_sizes[identifier->get_data_str()] = size->parse_to_int();
                continue;
            }
            const St_node* initial = initializer(identifier);
            // A default of `{1.0, 2.0, 3.0}` gives 3. An input whose default is absent or is no
            // array literal gets 2.
            const int count = initial && initial->get_node_type() == Ist::ARRAY_LITERAL ? element_count(initial) : 2;
            write_size(dimension, size_literal(unit, count));
            shader_sizes[identifier->get_data_str()] = count;
        }
    }
    // The names in use are gathered first, so that `free_name` cannot give a copy the name of an
    // existing method.
    std::unordered_set<std::string> method_names;
    for (SYNTAX_TREE::St_node_list::Cell* cell = decl->methods.get_first(); cell; cell = cell->next)
        method_names.insert(function_name(cell->node));
    Sized_array_function_map functions(std::move(method_names));
    std::vector<Pending_function> pending;
    // Each function's sized copies are resolved before the next function is looked at, so
    // that "instantiated" means what the calls so far have asked for.
    const auto resolve = [&](St_node* function, const Size_map& local) {
        // `pending` is a work list: resolving one function may append the copies its calls asked
        // for, and the loop runs until none is left.
        pending.push_back(Pending_function{function, local});
        for (size_t next = 0; next < pending.size(); ++next) {
            // The entry is copied out and reached by index because the call below may append to
            // `pending`, which can move its elements and would leave a reference dangling.
            Pending_function at = pending[next];
            resolve_unsized_arrays(unit, decl, at.function, at.sizes, shader_sizes, functions, pending);
        }
        pending.clear();
    };
    // The main method goes first, so the methods it calls with sized arrays are already
    // instantiated when the loop below decides which ones to skip.
    if (decl->main_method)
        resolve(decl->main_method, shader_sizes);
    for (SYNTAX_TREE::St_node_list::Cell* cell = decl->methods.get_first(); cell; cell = cell->next)
        if (cell->node && !functions.is_instantiated(cell->node))
            resolve(cell->node, shader_sizes);
    // Without copies the method list stays exactly as it was.
    if (functions.generated().empty())
        return;
    // The unsized definitions the copies were made from leave the list, and only those: an
    // overload of the same name that no sized call chose stays. They stay in the tree, which
    // the unit's declarations point into. The copies join the tree, which owns them, and the
    // head of the list, the last made first.
    SYNTAX_TREE::St_node_list kept;
    for (auto made = functions.generated().rbegin(); made != functions.generated().rend(); ++made)
        kept.append(*made);
    for (SYNTAX_TREE::St_node_list::Cell* cell = decl->methods.get_first(); cell; cell = cell->next)
        if (!cell->node || !functions.is_instantiated(cell->node))
            kept.append(cell->node);
    decl->methods = kept;
    // The copies go beside the other members of the class. If there is no class node or no
    // "member" block, they hang under the root instead, so that they still have an owner.
    St_node* block = decl->class_node ? AST::get_ast_parameter_block(decl->class_node, "member") : nullptr;
    for (St_node* made : functions.generated()) {
        if (block)
            block->add_child(made);
        else
            unit->get_root()->add_child(made);
    }
}

// Three passes over the body, whose order matters: the first learns the sizes of the local arrays,
// and the other two use them for calls and for `count`. `local_sizes` is taken by value, so what
// one function declares does not reach another. For a copy it starts with the sizes of its
// parameters.
void Graph_compiler::resolve_unsized_arrays(SYNTAX_TREE::Compilation_unit* unit, Shader_decl* decl, St_node* function,
                                            Size_map local_sizes, const Size_map& shader_sizes,
                                            Sized_array_function_map& functions, std::vector<Pending_function>& pending)
{
    St_node* body = function ? function->get_child(Ist::BLOCK) : nullptr;
    if (!body)
        return;
    for (Walk walk(body); !walk.at_end(); walk.to_next()) {
        if (walk->get_node_type() != Ist::VARIABLE_DECLARATION)
            continue;
        St_node* list = walk->get_child(Ist::INIT_IDENTIFIER_LIST);
        for (St_node* identifier = list ? list->get_first_child() : nullptr; identifier;
             identifier = identifier->get_sibling()) {
            if (!has_text(identifier))
                continue;
            St_node* dimension = identifier->get_child(Ist::ARRAY_DIMENSION);
            const St_node* written = dimension ? dimension->get_first_child() : nullptr;
            // A written positive size needs no change, but it is recorded so that calls and
            // `count` can use it.
            if (written && is_int_literal(written) && written->parse_to_int() > 0) {
                local_sizes[identifier->get_data_str()] = written->parse_to_int();
                continue;
            }
            const St_node* initial = initializer(identifier);
            if (!initial)
                continue;
            int size = 0;
            if (initial->get_node_type() == Ist::VARIABLE_ID && has_text(initial)) {
                // `float b[] = a;` takes the size of `a`. It has to be known by now, either from
                // an earlier declaration or parameter or from a shader input.
                const int* known = size_of(initial->get_data_str(), local_sizes, shader_sizes);
                if (!known)
                    continue;
                size = *known;
            } else if (initial->get_node_type() == Ist::ARRAY_LITERAL) {
                size = element_count(initial);
            } else {
                continue;
            }
            // Without a dimension node there is no place for the size, so such a variable is
            // neither changed nor recorded.
            if (size < 1 || !dimension)
                continue;
            write_size(dimension, size_literal(unit, size));
            local_sizes[identifier->get_data_str()] = size;
        }
    }
    for (Walk walk(body); !walk.at_end(); walk.to_next()) {
        const int type = walk->get_node_type();
        if ((type != Ist::FUNCTION_CALL && type != Ist::METHOD_CALL) || !has_text(walk.get_current()))
            continue;
        const St_node* arguments = walk->get_child(Ist::CALL_ARGUMENTS);
        if (!arguments)
            continue;
        // One plain variable of known size among the arguments is enough. A call without one keeps
        // its name and its unsized callee.
        bool sized = false;
        for (const St_node* argument = arguments->get_first_child(); argument && !sized; argument = argument->get_sibling())
            sized = argument->get_node_type() == Ist::VARIABLE_ID && has_text(argument) &&
                    size_of(argument->get_data_str(), local_sizes, shader_sizes);
        if (!sized)
            continue;
        const std::string called = walk->get_data_str();
        // The overload the call means: of its name, with as many parameters as it has
        // arguments and an array among them.
        St_node* definition = nullptr;
        const int argument_count = arguments->get_child_count();
        // The first match in list order wins, and the search stops there.
        for (SYNTAX_TREE::St_node_list::Cell* cell = decl->methods.get_first(); cell && !definition; cell = cell->next)
            if (cell->node && function_name(cell->node) == called &&
                array_parameter_count(cell->node, argument_count) > 0)
                definition = cell->node;
        // No method of this shader fits, so the call is left as it is.
        if (!definition)
            continue;
        const St_node* declaration = definition->get_child(Ist::FUNCTION_DECLARATION);
        const St_node* parameters = declaration ? declaration->get_child(Ist::PARAMETER_LIST) : nullptr;
        // Translates the caller's names to the callee's: `weights` of size 3 passed to a parameter
        // `w` gives `{w: 3}`. The same map later serves the copy as its local sizes.
        Size_map argument_sizes;
        const St_node* argument = arguments->get_first_child();
        const St_node* parameter = parameters ? parameters->get_first_child() : nullptr;
        for (; argument && parameter; argument = argument->get_sibling(), parameter = parameter->get_sibling()) {
            if (argument->get_node_type() != Ist::VARIABLE_ID || !has_text(argument) || !has_text(parameter))
                continue;
            if (const int* known = size_of(argument->get_data_str(), local_sizes, shader_sizes))
                argument_sizes[parameter->get_data_str()] = *known;
        }
        bool made = false;
        St_node* copy = functions.find_or_add(definition, argument_sizes, &made);
        // The call names its copy, so that each size is called by a name of its own.
        walk->set_string_data(function_name(copy).c_str());
        // Only a new copy is queued. A function that calls itself with the same sizes finds its
        // own copy here, so recursion does not keep the work list growing.
        if (made)
            pending.push_back(Pending_function{copy, argument_sizes});
    }
    for (Walk walk(body); !walk.at_end(); walk.to_next()) {
        if (walk->get_node_type() != Ist::SELECTION_EXPRESSION)
            continue;
        // The object is the first child and the member the second; only a plain variable followed
        // by `count` is handled, as in `weights.count`.
        St_node* object = walk->get_first_child();
        St_node* member = object ? object->get_sibling() : nullptr;
        if (!member || member->get_node_type() != Ist::MEMBER_VARIABLE_ID || !has_text(member) ||
            std::strcmp(member->get_data_str(), "count") != 0 || object->get_node_type() != Ist::VARIABLE_ID ||
            !has_text(object))
            continue;
        const int* known = size_of(object->get_data_str(), local_sizes, shader_sizes);
        if (!known || *known <= 0)
            continue;
        // Kept before the replacement, since the walk no longer stands on the selection afterwards
        // and it still has to be deleted.
        St_node* selection = walk.get_current();
        St_node* literal = size_literal(unit, *known);
        if (!walk.replace(literal)) {
            // The literal did not get into the tree, so nothing else would free it.
            literal->delete_tree();
            continue;
        }
        selection->delete_tree();
    }
}

} // namespace GRAPH_COMPILER
} // namespace QV
