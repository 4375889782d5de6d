/*
 * Turns function declarations, function instances and materials of the scene database into
 * classes, nodes and connections of a graph library. A declaration is either compiled or loaded
 * from its source text, or built as a packaged graph whose inner tree is loaded the same way, so
 * the loading functions call each other recursively. Within a tree the declarations come first,
 * then the instances as nodes. The stack in m_state tells which packaged graph and node are open,
 * and so where new nodes go and where names are looked up. What has been built is registered with
 * the manager by tag, which lets later requests return early.
 */
#include "shaderdb/shaderdb_tree.h"

#include "db/core/access.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_compile.h"
#include "shaderdb/shaderdb_detail.h"
#include "shaderdb/shaderdb_iteration.h"
#include "shaderdb/shaderdb_log.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <utility>

namespace QV {
namespace SHADERDB {

using VSDK::IAmbrel_node_class;
using VSDK::IGraph_library;
using VSDK::IGraph_node;
using VSDK::IGraph_node_class;
using VSDK::IParameter_iterator;
using VSDK::IType;

namespace {

// Whether the two member lists agree pair by pair (array size, type code, non-empty equal
// names) up to the end of the shorter one.
bool members_match(const ATTR::Type* have, const ATTR::Type* want)
{
    const ATTR::Type* a = have->get_child();
    const ATTR::Type* b = want->get_child();
    // A struct without members matches nothing, not even another empty struct.
    if (!a || !b)
        return false;
    for (; a && b; a = a->get_next(), b = b->get_next()) {
        if (a->get_arraysize() != b->get_arraysize() || a->get_code() != b->get_code() || a->get_name().empty() ||
            a->get_name() != b->get_name())
            return false;
    }
    return true;
}

// What one level of the match decides: found (with the text to append), failed, or the
// members of `have` are to be searched.
enum class Step { FOUND, FAILED, SEARCH };

// Compares one type with the wanted one without descending. Equal types are found as they are;
// where a single value is wanted and an array of the same type is there, its first element is
// taken, so a float[4] against a float gives FOUND with "[0]". A struct that does not match itself
// is worth a search of its members, while any other type is a dead end.
Step match_level(const ATTR::Type* have, const ATTR::Type* want, std::string& append)
{
    const bool have_struct = have->get_code() == ATTR::TYPE_STRUCT;
    const bool same_code = have->get_code() == want->get_code();
    if (have->get_arraysize() == want->get_arraysize()) {
        if (same_code) {
            if (!have_struct)
                return Step::FOUND;
            if (want->get_child() && members_match(have, want))
                return Step::FOUND;
            return Step::SEARCH;
        }
        return have_struct ? Step::SEARCH : Step::FAILED;
    }
    if (same_code && !have_struct) {
        // Only a single value can be taken out of an array: a wanted float[2] is not cut from a
        // float[4].
        if (want->get_arraysize() != 1)
            return Step::FAILED;
        append = "[0]";
        return Step::FOUND;
    }
    if (same_code) {
        if (want->get_child() && members_match(have, want) && want->get_arraysize() == 1) {
            append = "[0]";
            return Step::FOUND;
        }
        return Step::SEARCH;
    }
    return have_struct ? Step::SEARCH : Step::FAILED;
}

// The element under `tag` when it is of class T; no message when it is not.
template <class T>
bool read_as(Tag tag, DB::Transaction* transaction, DB::Access<T>& access)
{
    // The class id is compared before the access is made, so an element of another class is never
    // opened as a T. Callers use this as a quiet type test.
    if (!tag.is_valid() || !transaction || transaction->get_class_id(tag) != T::CLASS_ID)
        return false;
    return access.set_access(tag, transaction) != nullptr && !access.is_empty_stand_in();
}

const char* text_or_empty(const char* text)
{
    return text ? text : "";
}

// The directory the compile of a source element may search: that of the file the element is
// named after, only when that file holds the element's very text. A name alone does not move
// the compiler's search to a folder of the scene's choosing.
std::string source_file_path(DB::Transaction* transaction, Tag source, const std::string& text)
{
    const char* name = transaction->tag_to_name(source);
    if (!name || !*name)
        return std::string();
    struct stat status;
    // Comparing the sizes first avoids reading a file that cannot hold the same text.
    if (::stat(name, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<unsigned long long>(status.st_size) != text.size())
        return std::string();
    std::ifstream in(name, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.bad() || content != text ? std::string() : std::string(name);
}

} // namespace

// Searches depth first with a stack of its own instead of recursion, and builds the path to the
// match. With prefix "out", a wanted float and a struct holding a struct a {int n; float c} and
// then a float d, "out.a" is searched before "out.d", n fails, and the result is "out.a.c".
// Without a match the result is the prefix; a null first type leaves the result untouched.
bool recursive_find_type_match(const ATTR::Type* have, const ATTR::Type* want, const std::string& prefix,
                               std::string& result)
{
    if (!have)
        return false;
    result = prefix;
    if (!want)
        return false;
    std::vector<std::pair<const ATTR::Type*, std::string>> stack{{have, prefix}};
    while (!stack.empty()) {
        std::pair<const ATTR::Type*, std::string> top = std::move(stack.back());
        stack.pop_back();
        std::string append;
        switch (match_level(top.first, want, append)) {
        case Step::FOUND:
            result = top.second + append;
            return true;
        // Only this branch ends; the entries still on the stack are tried next.
        case Step::FAILED:
            break;
        case Step::SEARCH: {
            // Marks where this struct's members begin, so that the reversal below leaves the
            // entries waiting from outer levels in place.
            const std::size_t first = stack.size();
            for (const ATTR::Type* member = top.first->get_child(); member; member = member->get_next())
                stack.emplace_back(member, top.second + "." + member->get_name());
            // Members are searched in order: the first is to come off the stack first.
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
            break;
        }
        }
    }
    result = prefix;
    return false;
}

namespace DETAIL {

Interface_ptr<IAmbrel_node_class> Node_state::get_current_ambr() const
{
    if (m_stack.empty())
        return Interface_ptr<IAmbrel_node_class>();
    return m_stack.back().ambrel;
}

Interface_ptr<IGraph_node> Node_state::get_current_node() const
{
    if (m_stack.empty())
        return Interface_ptr<IGraph_node>();
    return m_stack.back().node;
}

// The new entry takes over the enclosing packaged graph and its name, so get_current_ambr still
// answers while a node is open. Outside a packaged graph both stay empty.
void Node_state::start_node(Interface_ptr<IGraph_node> node)
{
    Node_data data;
    data.ambrel = get_current_ambr();
    if (!m_stack.empty())
        data.ambrel_name = m_stack.back().ambrel_name;
    data.node = std::move(node);
    m_stack.push_back(std::move(data));
}

// The entry holds no node, so get_current_node gives null directly inside a packaged graph.
// add_qv_func_parameters relies on this to tell a graph being declared from an open node.
void Node_state::start_ambr(Interface_ptr<IAmbrel_node_class> ambrel, const std::string& name)
{
    Node_data data;
    data.ambrel = std::move(ambrel);
    data.ambrel_name = name;
    m_stack.push_back(std::move(data));
}

// Pops the top entry, so each call must pair with a successful start_node. On an empty stack it
// only logs an error.
void Node_state::end_node()
{
    if (m_stack.empty()) {
        QV_SHDB_ERROR(13, "Node end error");
        return;
    }
    m_stack.pop_back();
}

void Node_state::end_ambr()
{
    if (m_stack.empty()) {
        QV_SHDB_ERROR(12, "Ambr end error");
        return;
    }
    m_stack.pop_back();
}

} // namespace DETAIL

Shader_tree_helper_imp::Shader_tree_helper_imp(IGraph_library_manager& manager, bool trace,
                                               const std::string& dump_prefix)
    : m_manager(manager), m_dump_prefix(dump_prefix), m_trace(trace)
{
}

void Shader_tree_helper_imp::dump(const char* label, const std::string& name)
{
    if (m_trace)
        dump_graphlib(m_manager.get_library(), m_dump_prefix, label, name.c_str());
}

// A declaration loaded from source merges a new library, which takes the place of the one the
// open packaged graphs were made in: their classes moved over and are found again by name.
void Shader_tree_helper_imp::rebind_open_ambrels()
{
    IGraph_library* library = m_manager.get_library();
    // The callback gives null when there is no library or the class is not in it, so a graph that
    // was open before can be missing afterwards. Callers have to ask m_state again and not keep an
    // older pointer.
    m_state.rebind_ambrels([library](const std::string& name) {
        Interface_ptr<IAmbrel_node_class> found;
        if (!library)
            return found;
        Interface_ptr<IGraph_node_class> now(library->get_class(name.c_str()));
        if (now)
            found.reset(static_cast<IAmbrel_node_class*>(now->get_interface(IAmbrel_node_class::INTERFACE_ID)));
        return found;
    });
}

// Makes the class of a declaration available in the library, once for each tag. Returns false for
// an invalid tag, an element without a name or one of another class; a tag that is already
// registered succeeds at once.
bool Shader_tree_helper_imp::load_func_decl(DB::Typed_tag<FUNCDECL::Function_decl> declaration,
                                            DB::Transaction* transaction)
{
    if (!declaration.is_valid() || !transaction)
        return false;
    const char* name = transaction->tag_to_name(declaration);
    if (!name || !*name)
        return false;
    if (transaction->get_class_id(declaration) != FUNCDECL::Function_decl::CLASS_ID)
        return false;
    if (m_manager.has_shader(declaration))
        return true;
    // The flag is copied out in a block of its own, so this access has ended before the load,
    // which may go through many nested declarations.
    bool ambrel = false;
    {
        DB::Access<FUNCDECL::Function_decl> decl;
        if (!read_as(declaration, transaction, decl))
            return false;
        ambrel = decl->is_ambr_decl();
    }
    if (!ambrel)
        return load_source_decl(declaration, transaction);
    // A packaged graph whose tree holds an instance of itself, directly or through others,
    // can never be built; nesting is bounded because each level is a call of its own.
    if (m_loading.count(declaration) || m_loading.size() >= MAX_NESTING)
        return false;
    // The set holds just the declarations being loaded at this moment, so its size is the nesting
    // depth. The tag is erased after a failure too; otherwise a later attempt would be taken for a
    // cycle.
    m_loading.insert(declaration);
    const bool loaded = load_ambr(declaration, transaction);
    m_loading.erase(declaration);
    return loaded;
}

// Gets a library from the source text, by compiling ".kvd" or by loading ".xkvd" as a ready graph
// library, and hands it to load_graph. Another source type fails without a message.
bool Shader_tree_helper_imp::load_source_decl(DB::Typed_tag<FUNCDECL::Function_decl> declaration,
                                              DB::Transaction* transaction)
{
    Tag source_tag;
    {
        DB::Access<FUNCDECL::Function_decl> decl;
        if (!read_as(declaration, transaction, decl))
            return false;
        source_tag = decl->get_source_code();
    }
    const std::string decl_name = get_shader_decl_name(transaction, declaration);
    if (!source_tag.is_valid()) {
        QV_SHDB_WARNING(51, "No Korvid source for declaration of shader '%s'.", decl_name.c_str());
        return false;
    }
    DB::Access<FUNCSOURCE::Function_source_code> source;
    if (!read_as(source_tag, transaction, source))
        return false;
    const std::string& text = source->get_source_code();
    const std::string& type = source->get_source_type();
    IVesk_compiler* compiler = get_vesk_access().get_compiler();
    IVesk_graph* graph = get_vesk_access().get_graph();
    if (!compiler || !graph || (type != ".kvd" && type != ".xkvd"))
        return false;
    Interface_ptr<IGraph_library> library;
    {
        // The search path scope covers only this block, so it has ended when load_graph merges the
        // result.
        DETAIL::Shader_path_scope scope(get_vesk_access().get_vesk(), transaction, source->get_context(),
                                        source_file_path(transaction, source_tag, text));
        Interface_ptr<VSDK::ICompiler_errors> errors(compiler->create_errors());
        if (type == ".kvd") {
            Interface_ptr<VSDK::ICompilation_unit> unit(compiler->compile_string(text.c_str(), errors.get(), nullptr));
            // Messages are logged but do not decide the outcome: as long as a library comes out,
            // the load goes on.
            if (errors && errors->get_msg_count() > 0)
                QV_SHDB_WARNING(36, "kvd compile errors (decl): \n%s", format_errors(errors.get()).c_str());
            if (unit)
                library = library_from_compilation_unit(unit.get(), source_file_for_text(m_dump_prefix, text));
            if (!library) {
                QV_SHDB_ERROR(10, "Cannot compile. Shaders stored with %s will be ignored.", decl_name.c_str());
                return false;
            }
        } else {
            library.reset(graph->load_graph_library_from_string(text.c_str(), nullptr, errors.get()));
            if (errors && errors->get_msg_count() > 0)
                QV_SHDB_WARNING(39, "xkvd compiler errors (decl):\n%s", format_errors(errors.get()).c_str());
            if (!library) {
                QV_SHDB_ERROR(11, "Cannot load. Shaders stored with %s will be ignored.", decl_name.c_str());
                return false;
            }
        }
    }
    return load_graph(library, transaction);
}

// Registers the classes that have a database element of the same name, then merges the library
// into the manager's. Classes unknown to the database are merged as well, but are not registered
// here. The caller's pointer is moved from and must not be used afterwards.
bool Shader_tree_helper_imp::load_graph(Interface_ptr<IGraph_library>& library, DB::Transaction* transaction)
{
    if (!library)
        return false;
    for (int i = 0; i < library->get_class_count(); ++i) {
        Interface_ptr<IGraph_node_class> node_class(library->get_class(i));
        if (!node_class || !node_class->get_class_name())
            continue;
        const std::string name = node_class->get_class_name();
        // Done while the classes are still in their own library, so they are merged with the fixed
        // parameter names.
        fix_long_parameter_names(get_vesk_access().get_graph(), library.get(), name.c_str());
        const Tag tag = transaction ? transaction->name_to_tag(name.c_str()) : Tag();
        if (tag.is_valid())
            m_manager.insert_tag_name(tag, name.c_str());
    }
    m_manager.merge_graph_library(std::move(library));
    return true;
}

// Builds the packaged graph of a declaration in a fixed order: a new class, its inputs, the inner
// tree, its outputs, and last the connection from the root node's output to the graph's own. A
// declaration that already has a registered name succeeds without work.
bool Shader_tree_helper_imp::load_ambr(DB::Typed_tag<FUNCDECL::Function_decl> declaration,
                                       DB::Transaction* transaction)
{
    DB::Access<FUNCDECL::Function_decl> decl;
    if (!read_as(declaration, transaction, decl))
        return false;
    if (!m_manager.get_name_from_shader(declaration).empty())
        return true;
    const DB::Typed_tag<FUNCTION::Function> root = decl->get_ambr_root();
    if (!root.is_valid()) {
        QV_SHDB_WARNING(15, "No ambrel root '%s'.", decl->get_name().c_str());
        return false;
    }
    const std::string name = get_shader_decl_name(transaction, declaration);
    // Classes are found by name, so a name already registered for a tag cannot be used for a
    // second graph.
    if (m_manager.get_tag_from_shader(name.c_str()).is_valid()) {
        QV_SHDB_WARNING(21, "Ambrel already loaded '%s'.", name.c_str());
        return false;
    }
    // From here on an entry is on the stack, and both the failure and the success path below have
    // to pop it.
    start_ambrel(name);
    Interface_ptr<IAmbrel_node_class> ambrel = m_state.get_current_ambr();
    bool ok = false;
    if (ambrel) {
        std::vector<std::string> unsupported;
        // The inputs must exist before the tree is loaded, because nodes in the tree may be
        // connected to them by name.
        ok = add_qv_func_parameters(decl->get_input(), IGraph_node_class::INPUTS, transaction, &unsupported) &&
             load_shader_tree(root, transaction);
        // Loading the tree may have merged a new library and rebound the open graphs, so the
        // pointer from before is not reused.
        ambrel = m_state.get_current_ambr();
        ok = ok && ambrel &&
             add_qv_func_parameters(decl->get_output(), IGraph_node_class::OUTPUTS, transaction, nullptr);
        if (ok) {
            // The lookup runs while the graph is still open, and so searches the graph's own nodes
            // and not the library's top level.
            Interface_ptr<IGraph_node> root_node = lookup_node(get_shader_inst_name(transaction, root));
            Tag root_decl;
            {
                DB::Access<FUNCTION::Function> function;
                if (read_as(root, transaction, function))
                    root_decl = function->get_decl();
            }
            // With neither a requested name nor a wanted type, this is the plain name of the first
            // output, even when that is a struct.
            const std::string root_output = get_qv_output_param_name(root_decl, transaction, nullptr, nullptr);
            const std::string own_output = get_qv_output_param_name(declaration, transaction, nullptr, nullptr);
            ok = !root_output.empty() && !own_output.empty() &&
                 ambrel->set_internal_input_attachment(own_output.c_str(), root_node.get(), root_output.c_str());
        }
    }
    if (!ok) {
        // Undoes the work: the class is fetched again, since it may have been rebound, and removed
        // so that no half-built graph stays in the library. The declaration has not been
        // registered yet, so nothing is to be undone there.
        ambrel = m_state.get_current_ambr();
        if (ambrel) {
            Interface_ptr<IGraph_node_class> node_class(
                static_cast<IGraph_node_class*>(ambrel->get_interface(IGraph_node_class::INTERFACE_ID)));
            if (IGraph_library* library = m_manager.get_library())
                if (node_class)
                    library->remove_class(node_class.get());
        }
        m_state.end_ambr();
        return false;
    }
    end_ambrel(declaration, name);
    dump("loaded_ambr_", name);
    if (fix_long_parameter_names(get_vesk_access().get_graph(), m_manager.get_library(), name.c_str()))
        dump("loaded_ambr_fixed_", name);
    return true;
}

// Returns true even when no class could be made; load_ambr learns of that by asking m_state for
// the current graph.
bool Shader_tree_helper_imp::start_ambrel(const std::string& class_name)
{
    Interface_ptr<IAmbrel_node_class> ambrel;
    if (IGraph_library* library = m_manager.get_library()) {
        Interface_ptr<IGraph_node_class> node_class(
            library->create_class(IGraph_node_class::PACKAGED_GRAPH, class_name.c_str()));
        if (node_class)
            ambrel.reset(static_cast<IAmbrel_node_class*>(node_class->get_interface(IAmbrel_node_class::INTERFACE_ID)));
    }
    // The entry goes on even without a class, so that the caller's end pops what it pushed.
    m_state.start_ambr(std::move(ambrel), class_name);
    return true;
}

bool Shader_tree_helper_imp::end_ambrel(DB::Typed_tag<FUNCDECL::Function_decl> declaration, const std::string& name)
{
    // Registration comes only after a complete build. From then on has_shader and
    // get_name_from_shader are expected to know the declaration, which ends later loads early.
    m_manager.insert_tag_name(declaration, name.c_str());
    m_state.end_ambr();
    return true;
}

// Loads all the declarations before the first instance, because add_qv_func_def looks up an
// instance's class in the library and fails without it. The functions must be listed with attached
// ones before their users, since connections are made by looking up nodes that already exist. The
// first failure stops the load, and what was loaded until then stays.
bool Shader_tree_helper_imp::load_ordered(const std::vector<Tag>& functions, const std::vector<Tag>& declarations,
                                          DB::Transaction* transaction)
{
    for (Tag declaration : declarations) {
        if (!load_func_decl(DB::Typed_tag<FUNCDECL::Function_decl>(declaration), transaction))
            return false;
        // Needed after each declaration, not once at the end: the next one may itself be a
        // packaged graph, and the nodes made below go into the graph that is open now.
        rebind_open_ambrels();
    }
    for (Tag function : functions)
        if (!add_qv_func_def(function, transaction))
            return false;
    return true;
}

// Serves a top-level tree as well as the inside of a packaged graph; the stack in m_state decides
// where the nodes end up.
bool Shader_tree_helper_imp::load_shader_tree(DB::Typed_tag<FUNCTION::Function> root, DB::Transaction* transaction)
{
    std::vector<Tag> functions, declarations;
    if (!get_shadertree_functions_in_order(root, transaction, &functions, &declarations))
        return false;
    return load_ordered(functions, declarations, transaction);
}

// Loads the shaders attached to a material's inputs and then connects them to a node supplied by
// the caller. With a null node, or for a material already registered, only the tree is loaded and
// the call still succeeds.
bool Shader_tree_helper_imp::load_material_tree(IGraph_node* material_node, DB::Typed_tag<MATERIAL::Material> material,
                                                DB::Transaction* transaction)
{
    DB::Access<MATERIAL::Material> element;
    if (!read_as(material, transaction, element))
        return false;
    std::vector<Tag> functions, declarations;
    if (!get_shadertree_functions_in_order(element->get_input(), transaction, &functions, &declarations))
        return false;
    if (!load_ordered(functions, declarations, transaction))
        return false;
    if (m_manager.has_shader(material) || !material_node)
        return true;
    DETAIL::set_parameter_values_of_graph_node(material_node, element->get_input());
    // No packaged graph is passed, so an attachment to a graph input is skipped with a warning,
    // while attachments to shader instances are connected.
    for (const auto& entry : element->get_input().get_attributes())
        if (entry.second)
            add_attachments(material_node, nullptr, *entry.second, transaction);
    m_manager.insert_tag_name(material, text_or_empty(material_node->get_name()));
    return true;
}

// Makes the node of one function instance, with its values and connections. An instance used in
// several places is listed under one tag, so the second request finds it registered and makes no
// second node.
bool Shader_tree_helper_imp::add_qv_func_def(Tag tag, DB::Transaction* transaction)
{
    DB::Access<FUNCTION::Function> function;
    if (!read_as(tag, transaction, function))
        return false;
    if (m_manager.has_shader(tag))
        return true;
    IGraph_library* library = m_manager.get_library();
    if (!library)
        return false;
    const std::string class_name = get_shader_decl_name(transaction, function->get_decl());
    {
        Interface_ptr<IGraph_node_class> node_class(library->get_class(class_name.c_str()));
        if (!node_class)
            return false;
    }
    const std::string name = get_shader_inst_name(transaction, tag);
    if (!start_node(name, class_name, tag) || !set_parameter_values(function->get_input(), transaction))
        return false;
    end_node();
    m_manager.insert_tag_name(tag, name.c_str());
    return true;
}

// Creates a node of a class already in the library and opens it. It is pushed only as the last
// step, so a false return leaves the stack as it was and needs no end_node.
bool Shader_tree_helper_imp::start_node(const std::string& node_name, const std::string& class_name, Tag)
{
    IGraph_library* library = m_manager.get_library();
    if (!library)
        return false;
    Interface_ptr<IGraph_node_class> node_class(library->get_class(class_name.c_str()));
    if (!node_class)
        return false;
    Interface_ptr<IGraph_node> node(library->create_node(node_class.get(), node_name.c_str()));
    if (!node)
        return false;
    if (Interface_ptr<IAmbrel_node_class> ambrel = m_state.get_current_ambr()) {
        // A packaged graph takes only nodes that left the library's top level.
        library->remove_node(node.get());
        if (!ambrel->add_node(node.get()))
            return false;
    }
    m_state.start_node(std::move(node));
    return true;
}

bool Shader_tree_helper_imp::end_node()
{
    m_state.end_node();
    return true;
}

// Declares the attributes of a set as inputs or outputs of the packaged graph being built. A type
// that cannot be expressed is logged and, if a list is given, noted there, but it does not make
// the call fail.
bool Shader_tree_helper_imp::add_qv_func_parameters(const ATTR::Attribute_set& set, int kind,
                                                    DB::Transaction* transaction,
                                                    std::vector<std::string>* unsupported)
{
    Interface_ptr<IGraph_node> node = m_state.get_current_node();
    Interface_ptr<IAmbrel_node_class> ambrel = m_state.get_current_ambr();
    // A node takes its parameters from its class; only a packaged graph being built gets new ones.
    if (node || !ambrel)
        return false;
    Interface_ptr<IGraph_node_class> node_class(
        static_cast<IGraph_node_class*>(ambrel->get_interface(IGraph_node_class::INTERFACE_ID)));
    if (!node_class)
        return false;
    const std::string class_name = text_or_empty(node_class->get_class_name());
    for (const auto& entry : set.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute)
            continue;
        const std::string name = text_or_empty(attribute->get_name());
        const ATTR::Type_code code = attribute->get_type_code();
        // These messages do not skip the parameter; whether it is added depends on the type
        // conversion below.
        if (code == ATTR::TYPE_STRING)
            QV_SHDB_WARNING(29, "String shader parameter, not yet supported");
        else if (code == ATTR::TYPE_TAG)
            QV_SHDB_WARNING(27, "Unknown tag type as shader parameter (%s).", name.c_str());
        else if (code == ATTR::TYPE_LIGHT_PROFILE)
            QV_SHDB_WARNING(42, "Lightprofile shader parameter, not yet supported");
        // A default is copied only for inputs that hold values. Arrays, strings, tags, lights and
        // light profiles are declared without one.
        const bool passes_value = kind == IGraph_node_class::INPUTS && code != ATTR::TYPE_ARRAY &&
                                  code != ATTR::TYPE_STRING && code != ATTR::TYPE_TAG && code != ATTR::TYPE_LIGHT &&
                                  code != ATTR::TYPE_LIGHT_PROFILE && attribute->get_values() &&
                                  !attribute->get_type().is_dynamic_array();
        // The class name keeps equally named struct parameters of different graphs apart:
        // parameter "uv" of class "mix" gets the type name "mix::uv".
        const std::string struct_name = code == ATTR::TYPE_STRUCT ? class_name + "::" + name : std::string();
        std::vector<IType*> nested;
        Interface_ptr<IType> type(DETAIL::type_to_vsdk_type(&attribute->get_type(), struct_name, &nested));
        if (type) {
            // The struct type and the types nested in it are added to the graph before the
            // parameter that uses them.
            if (code == ATTR::TYPE_STRUCT) {
                ambrel->add_user_type(type.get());
                for (IType* made : nested)
                    ambrel->add_user_type(made);
            }
            // The value can only be set once the parameter exists, so it is added first and then
            // found again by name.
            if (node_class->add_parameter(kind, name.c_str(), type.get(), nullptr) && passes_value) {
                Interface_ptr<IParameter_iterator> parameter = find_parameter(node_class.get(), kind, name);
                if (parameter && !parameter->at_end())
                    DETAIL::set_vsdk_parameter_value(parameter.get(), attribute);
            }
        } else {
            if (unsupported)
                unsupported->push_back(name);
            QV_SHDB_WARNING(38, "Parameter type unsupported: '%s'.", ATTR::Type::type_name(code));
        }
        add_attachments(*attribute, transaction);
    }
    return true;
}

// Writes the plain values to the open node first, then connects its inputs. Fails only when no
// node is open; the result of a single connection is not passed on.
bool Shader_tree_helper_imp::set_parameter_values(const ATTR::Attribute_set& set, DB::Transaction* transaction)
{
    Interface_ptr<IGraph_node> node = m_state.get_current_node();
    if (!node)
        return false;
    DETAIL::set_parameter_values_of_graph_node(node.get(), set);
    Interface_ptr<IAmbrel_node_class> ambrel = m_state.get_current_ambr();
    for (const auto& entry : set.get_attributes())
        if (entry.second)
            add_attachments(node.get(), ambrel.get(), *entry.second, transaction);
    return true;
}

// Without an open node there is nothing to connect, and that counts as success.
bool Shader_tree_helper_imp::add_attachments(const ATTR::Attribute& attribute, DB::Transaction* transaction)
{
    Interface_ptr<IGraph_node> node = m_state.get_current_node();
    if (!node)
        return true;
    Interface_ptr<IAmbrel_node_class> ambrel = m_state.get_current_ambr();
    return add_attachments(node.get(), ambrel.get(), attribute, transaction);
}

// Connects the inputs of one attribute to their sources, either the output of another shader
// instance or an input of the enclosing packaged graph. It stops with false when an attached
// element is not a readable function; connections made before that stay.
bool Shader_tree_helper_imp::add_attachments(IGraph_node* node, IAmbrel_node_class* ambrel,
                                             const ATTR::Attribute& attribute, DB::Transaction* transaction)
{
    if (!node)
        return false;
    const auto& attachments = attribute.get_attachments();
    for (std::uint64_t i = 0; i < attachments.size(); ++i) {
        const ATTR::Attachment& attachment = attachments[i];
        // An attachment may feed one member only: attribute "color" with member "r" gives the
        // input path "color.r".
        std::string input = text_or_empty(attribute.get_name());
        const char* member = attachment.get_name();
        if (member && *member)
            input += std::string(".") + member;
        const std::string output_name = text_or_empty(attachment.get_parameter());
        if (!attachment.is_interface()) {
            DB::Access<FUNCTION::Function> function;
            if (!read_as(attachment.get_shader(), transaction, function))
                return false;
            Interface_ptr<IGraph_node> source = lookup_node(get_shader_inst_name(transaction, attachment.get_shader()));
            // The attribute's type is passed along so that, when no output is named, a struct
            // output can be narrowed to a field of that type.
            const std::string output = get_qv_output_param_name(function->get_decl(), transaction,
                                                                output_name.c_str(), &attribute.get_type());
            node->set_input_attachment(input.c_str(), source.get(), output.c_str());
            continue;
        }
        if (!ambrel) {
            QV_SHDB_WARNING(55, "Internal attachment to ambrel input, enclosing ambrel missing.  %s %s",
                            text_or_empty(node->get_name()), input.c_str());
            continue;
        }
        // The type check is made for whole parameters only, since a path with a dot names a member
        // and not an entry of the parameter list. It does nothing but warn about types that are
        // equal but named differently; the connection is made in either case.
        if (output_name.find('.') == std::string::npos && input.find('.') == std::string::npos) {
            Interface_ptr<IGraph_node_class> node_class(
                static_cast<IGraph_node_class*>(ambrel->get_interface(IGraph_node_class::INTERFACE_ID)));
            Interface_ptr<IParameter_iterator> outer;
            Interface_ptr<IParameter_iterator> inner(node->get_parameters(IGraph_node_class::INPUTS));
            if (node_class)
                outer.reset(node_class->get_parameters(IGraph_node_class::INPUTS));
            if (outer && inner) {
                outer->to_next(output_name.c_str());
                inner->to_next(input.c_str());
                if (!outer->at_end() && !inner->at_end()) {
                    Interface_ptr<IType> outer_type(outer->get_type());
                    Interface_ptr<IType> inner_type(inner->get_type());
                    if (outer_type && inner_type && outer_type->equals(inner_type.get()) &&
                        std::string(text_or_empty(outer_type->get_name())) != text_or_empty(inner_type->get_name()))
                        QV_SHDB_WARNING(40, "Parameter type fixup needed: '%s' != '%s'.",
                                        text_or_empty(outer_type->get_name()), text_or_empty(inner_type->get_name()));
                }
            }
        }
        // A null source node makes output_name refer to an input of the enclosing graph.
        node->set_input_attachment(input.c_str(), nullptr, output_name.c_str());
    }
    return true;
}

// Inside a packaged graph only that graph's nodes are searched, with no fall back to the library,
// because start_node has taken them off its top level. Outside one the library is asked.
Interface_ptr<IGraph_node> Shader_tree_helper_imp::lookup_node(const std::string& name)
{
    if (Interface_ptr<IAmbrel_node_class> ambrel = m_state.get_current_ambr()) {
        for (int i = 0; i < ambrel->get_node_count(); ++i) {
            Interface_ptr<IGraph_node> node(ambrel->get_node(i));
            if (node && name == text_or_empty(node->get_name()))
                return node;
        }
        return Interface_ptr<IGraph_node>();
    }
    IGraph_library* library = m_manager.get_library();
    return Interface_ptr<IGraph_node>(library ? library->get_node(name.c_str()) : nullptr);
}

// Chooses the output path to connect to. With a struct as first output named "out", a request for
// "color" gives "out.color"; without a request the first field of the wanted type is taken, or
// "out" itself if none fits. If the first output is no struct, a requested name is returned
// unchanged, and without a request the output's own name is used.
std::string Shader_tree_helper_imp::get_qv_output_param_name(Tag declaration, DB::Transaction* transaction,
                                                             const char* requested, const ATTR::Type* wanted)
{
    std::string result;
    const bool named = requested && *requested;
    DB::Access<FUNCDECL::Function_decl> decl;
    if (declaration.is_valid() && read_as(declaration, transaction, decl)) {
        const auto& outputs = decl->get_output().get_attributes();
        const ATTR::Attribute* first = outputs.empty() ? nullptr : outputs.begin()->second.get();
        if (first && (first->get_type_code() == ATTR::TYPE_STRUCT || !named)) {
            if (outputs.size() > 1) {
                const char* name = transaction->tag_to_name(declaration);
                QV_SHDB_WARNING(40, "Shader %s has more than one output parameters, only first is used in .qv",
                                name ? name : "<?>");
            }
            const std::string output = text_or_empty(first->get_name());
            if (output.empty()) {
                QV_SHDB_WARNING(22, "Output parameter type name empty.");
            } else {
                result = output;
                if (first->get_type_code() == ATTR::TYPE_STRUCT) {
                    if (named) {
                        result += std::string(".") + requested;
                    } else if (wanted) {
                        std::string found;
                        if (recursive_find_type_match(&first->get_type(), wanted, result, found)) {
                            result = found;
                            QV_SHDB_DEBUG("Connecting first matching field of struct attachment '%s' for shader '%s'",
                                          result.c_str(), decl->get_name().c_str());
                        } else {
                            QV_SHDB_WARNING(37, "Could not apply first-struct-field workaround (%s)", output.c_str());
                        }
                    }
                }
            }
        }
    }
    // Also covers a declaration that is missing, unreadable or without outputs: the requested name
    // is then passed through, and without one the result is empty.
    if (result.empty() && named)
        result = requested;
    return result;
}

// The public calls below only forward to this one object, so its stack and its set of open loads
// are shared between them.
Shader_tree_helper::Shader_tree_helper(IGraph_library_manager& manager, bool trace, const std::string& dump_prefix)
    : m_imp(new Shader_tree_helper_imp(manager, trace, dump_prefix))
{
}

Shader_tree_helper::~Shader_tree_helper() = default;

bool Shader_tree_helper::load_func_decl(DB::Typed_tag<FUNCDECL::Function_decl> declaration,
                                        DB::Transaction* transaction)
{
    return m_imp->load_func_decl(declaration, transaction);
}

bool Shader_tree_helper::load_ambr(DB::Typed_tag<FUNCDECL::Function_decl> declaration, DB::Transaction* transaction)
{
    return m_imp->load_ambr(declaration, transaction);
}

// The plain tag is wrapped as a function tag without looking up the element here.
bool Shader_tree_helper::load_shader_tree(Tag root, DB::Transaction* transaction)
{
    return m_imp->load_shader_tree(DB::Typed_tag<FUNCTION::Function>(root), transaction);
}

bool Shader_tree_helper::load_material_tree(IGraph_node* material_node, DB::Typed_tag<MATERIAL::Material> material,
                                            DB::Transaction* transaction)
{
    return m_imp->load_material_tree(material_node, material, transaction);
}

} // namespace SHADERDB
} // namespace QV
