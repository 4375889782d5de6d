/*
 * Keeps one process-wide set of node classes built from a compiler's intrinsic shaders, and hands
 * out clones of them. init() must come first, since the other calls do nothing or answer empty
 * while the lists are null. prepare_builtin_classes() may then run the slow compiler query on
 * another thread, and generate_builtin_classes() takes that answer or asks for itself, fills the
 * lists once and clones from them. The worker only returns its result through the future, so the
 * lists are changed by the calling thread alone and carry no lock.
 */
#include "shadergraph/model/graph_node_class_generator.h"

#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"

#include <future>

namespace QV {
namespace COMPILER {

namespace {

struct Builtin_lists {
    std::vector<std::unique_ptr<Graph_node_class>> classes;
    std::vector<std::string> names;
    bool generated = false;
    // The intrinsic shaders asked of prepared_by on a thread of their own; the thread reads
    // nothing here.
    std::future<Korvid_source_info> prepared;
    // Compared by address to decide whether the pending answer belongs to the compiler that asks;
    // null when nothing is pending.
    Korvid_source_compiler* prepared_by = nullptr;

    void drop_prepared()
    {
        // A future whose result was already taken with get() is no longer valid, and wait() on it
        // would be undefined, hence the test.
        if (prepared.valid())
            prepared.wait();
        prepared = std::future<Korvid_source_info>();
        prepared_by = nullptr;
    }
};

// Touched by the compiler's start and stop only, on the thread that drives the compiler.
std::unique_ptr<Builtin_lists> lists;

const std::vector<std::unique_ptr<Graph_node_class>> no_classes;

} // namespace

void Graph_node_class_generator::init()
{
    if (!lists)
        lists.reset(new Builtin_lists);
}

void Graph_node_class_generator::cleanup_builtin_classes()
{
    if (!lists)
        return;
    lists->drop_prepared();
    lists->classes.clear();
    lists->names.clear();
    lists->generated = false;
}

void Graph_node_class_generator::exit()
{
    if (lists)
        lists->drop_prepared();
    lists.reset();
}

void Graph_node_class_generator::prepare_builtin_classes(Korvid_source_compiler* compiler)
{
    if (!lists || !compiler || lists->generated || lists->prepared.valid())
        return;
    lists->prepared_by = compiler;
    // The task holds just the raw pointer, so the compiler must outlive it until the result is
    // taken or dropped.
    lists->prepared = std::async(std::launch::async, [compiler] {
        Korvid_source_info info;
        compiler->intrinsic_shaders(info);
        return info;
    });
}

bool Graph_node_class_generator::is_initialized()
{
    return lists != nullptr;
}

const std::vector<std::unique_ptr<Graph_node_class>>& Graph_node_class_generator::get_builtin_classes()
{
    return lists ? lists->classes : no_classes;
}

bool Graph_node_class_generator::add_builtin_class(std::unique_ptr<Graph_node_class> node_class,
                                                   const std::string& name)
{
    if (!lists || !node_class)
        return false;
    lists->classes.push_back(std::move(node_class));
    lists->names.push_back(name);
    return true;
}

void Graph_node_class_generator::generate_builtin_classes(std::vector<std::unique_ptr<Graph_node_class>>& out,
                                                          Korvid_source_compiler* compiler)
{
    if (!lists)
        return;
    // Made by the first compiler that asks; a library without one gets what there is.
    if (!lists->generated && compiler) {
        // Set before the outcome is known: if the query reports errors, the list stays empty and
        // later calls don't ask again until cleanup_builtin_classes() resets the flag.
        lists->generated = true;
        {
            Korvid_source_info info;
            if (lists->prepared.valid() && lists->prepared_by == compiler)
                info = lists->prepared.get();
            else
                compiler->intrinsic_shaders(info);
            // After get() this merely clears prepared_by; a start made for a different compiler is
            // waited for here and its answer discarded.
            lists->drop_prepared();
            if (info.errors.empty()) {
                Graph_type_table types;
                for (const Itype_ref& type : info.user_types)
                    if (Graph_type_ptr made = from_itype(type.get(), &types))
                        types.add(made);
                // info is moved from here, so the types are gathered before this and the shaders
                // are read back through source, which the classes share.
                auto source = std::make_shared<Compiled_korvid_source>(std::string(), std::move(info), compiler);
                for (const Korvid_shader_info& shader : source->get_info().shaders)
                    add_builtin_class(std::make_unique<Source_node_class>(source, shader.name, &types), shader.name);
            }
        }
    }
    // One map serves the whole round of clones; a class whose clone() gives null is left out.
    Graph_class_map map;
    for (const auto& node_class : lists->classes)
        if (std::unique_ptr<Graph_node_class> copy = node_class->clone(map))
            out.push_back(std::move(copy));
}

} // namespace COMPILER
} // namespace QV
