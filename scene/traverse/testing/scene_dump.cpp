/*
 * Turns a traversed scene into text that can be compared as a string. Both public functions open
 * the scene and then its inheritance data, walk the live tree nodes, and key each leaf by its path
 * of tags. The full dump also copies each record, clears or reduces the fields that may differ
 * between equal scenes, and appends the remaining bytes with any names taken out of them. Leaf
 * lines are sorted, because node order depends on how the tree was built.
 */
#include "scene/traverse/testing/scene_dump.h"

#include "base/serial/serial.h"
#include "db/core/access.h"
#include "scene/traverse/traverse_inheritance.h"
#include "scene/traverse/traverse_scene_element.h"
#include "scene/traverse/traverse_select.h"

#include <algorithm>
#include <string>
#include <vector>

namespace QV {
namespace TRAVERSE {
namespace TESTING {

namespace {

template <class R>
std::string bytes_of(const R& record)
{
    SERIAL::Buffer_serializer out;
    record.serialize(&out);
    // The size is passed explicitly because the stream may contain zero bytes, which would
    // otherwise cut the string short.
    return std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
}

// Writes the tags of elements: by number, or, with a namer, by name. A named tag leaves the
// record it was taken from as tag 0, so the record's bytes no longer depend on it.
class Tag_writer {
public:
    explicit Tag_writer(const Tag_namer& namer) : m_namer(namer) {}

    std::string text(DB::Tag tag) const
    {
        // Names are quoted and numbers are not: tag 12 gives 12 without a namer and 'box' with one
        // that calls it box.
        return m_namer ? "'" + m_namer(tag) + "'" : std::to_string(tag.get_uint());
    }
    // The tag's text when tags are named (the tag is then cleared), else nothing.
    std::string take(DB::Tag* tag) const
    {
        // Without a namer the tag stays in the record, so its number is compared as part of the
        // record's bytes.
        if (!m_namer)
            return std::string();
        const std::string out = " " + text(*tag);
        *tag = DB::Tag();
        return out;
    }

private:
    // Held by reference, so the namer must outlive the writer. Here each writer is a local of the
    // function that received the namer.
    const Tag_namer& m_namer;
};

// A function leaf as what it holds, without its slot and version: its function, sizes, maps,
// values and simplified form, then the chain after it.
std::string function_text(const Function_set& table, Function_set::Page::Access_cache& cache,
                          std::uint32_t index, const Tag_writer& tags)
{
    std::string out;
    // Slot 0 ends a chain, and so does an index beyond the table. The step limit stops a chain
    // that loops: 5 to 9 and back to 5 ends after 64 leaves.
    for (std::size_t steps = 0; index != 0 && index < table.m_count && steps < 64; ++steps) {
        Leaf_func leaf = PAGER::get(table, cache, index);
        // The link is read before it is cleared. Slot numbers depend on the order in which leaves
        // were stored, so the next leaf's contents stand in for its number.
        index = leaf.m_next;
        leaf.m_next = 0;
        leaf.m_version = Leaf_func_version();
        // Taken in its own statement because the operands of + may be evaluated in either order,
        // and the bytes must be written after the tag is cleared.
        const std::string function = tags.take(&leaf.m_function);
        out += "[" + bytes_of(leaf) + function + "]";
    }
    return out;
}

// The material's function slots replaced by what their leaves hold.
std::string materials_text(Leaf_material* material, const Function_set& table,
                           Function_set::Page::Access_cache& cache, const Tag_writer& tags)
{
    std::string out;
    // An empty slot still writes its type and a colon, so the number of slots per type is compared
    // too. A type 2 with one empty slot gives " 2:".
    for (unsigned int k = 0; k < SHADER_TYPE_COUNT; ++k)
        for (std::uint32_t& f : material->m_functions[k]) {
            out += " " + std::to_string(k) + ":" + function_text(table, cache, f, tags);
            f = 0;
        }
    return out;
}

// The path is collected from the node upwards and read backwards, so the topmost element comes
// first: collected tags 7, 3, 1 give /1/3/7.
std::string path_text(const Inheritance_tree& tree, std::uint32_t node, const Tag_writer& tags)
{
    std::vector<DB::Tag> path;
    tree.get_up_path(node, &path);
    std::string line;
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        line += "/" + tags.text(*it);
    return line;
}

// The traversed scene and its inheritance data, or why they cannot be read.
struct Opened_scene {
    DB::Access<Scene> scene;
    DB::Access<Inheritance_data> data;
    // Stays null only when both records can be read. Callers must test it before they touch scene
    // or data.
    const char* problem = nullptr;

    Opened_scene(DB::Tag tag, DB::Transaction* transaction) : scene(tag, transaction)
    {
        // Returning here keeps the next step from reading the inheritance tag through a null
        // scene.
        if (!scene.get_ptr()) {
            problem = "no scene";
            return;
        }
        data.set(DB::Typed_tag<Inheritance_data>(scene->m_inheritance), transaction);
        if (!data.get_ptr())
            problem = "no inheritance data";
    }
};

// One line each, in sorted order.
std::string sorted_lines(std::vector<std::string>* lines)
{
    // Sorts the caller's vector in place. Equal lines are all kept, so a leaf that appears twice
    // still shows up as a difference.
    std::sort(lines->begin(), lines->end());
    std::string out;
    for (const std::string& line : *lines)
        out += line + "\n";
    return out;
}

} // namespace

// The kind is written before the path, so sorting groups the lines as assemblies, lights, objects.
// Nodes of other types are passed over. If the scene cannot be opened, the reason is returned in
// place of the lines.
std::string leaf_paths(DB::Tag scene_tag, DB::Transaction* transaction, const Tag_namer& namer)
{
    Opened_scene opened(scene_tag, transaction);
    if (opened.problem)
        return opened.problem;
    const Tag_writer tags(namer);
    const Inheritance_tree& tree = opened.data->m_tree;
    std::vector<std::string> leaves;
    for (std::uint32_t i = 0; i < tree.m_nodes.size(); ++i) {
        if (!tree.is_live(i))
            continue;
        const std::int32_t type = tree.m_nodes[i].type;
        const char* kind = type == NODE_LEAF_OBJECT ? "object " : type == NODE_LEAF_LIGHT ? "light "
                           : type == NODE_LEAF_ASSEMBLY ? "assembly " : nullptr;
        if (kind)
            leaves.push_back(kind + path_text(tree, i, tags));
    }
    return sorted_lines(&leaves);
}

// Every record is edited in a local copy, so the stored scene is not changed. Within each record
// the order matters: fields are normalised and function slots and tags are taken out first, and
// only then are the bytes written.
std::string canonical_dump(DB::Tag scene_tag, DB::Transaction* transaction, const Tag_namer& namer)
{
    const Tag_writer tags(namer);
    Opened_scene opened(scene_tag, transaction);
    if (opened.problem)
        return opened.problem;
    DB::Access<Scene>& scene = opened.scene;
    Object_vector::Page::Access_cache objects(transaction);
    Light_vector::Page::Access_cache lights(transaction);
    Assembly_set::Page::Access_cache assemblies(transaction);
    Group_vector::Page::Access_cache groups(transaction);
    Function_set::Page::Access_cache functions(transaction);
    std::vector<std::string> leaves;
    const Inheritance_tree& tree = opened.data->m_tree;
    for (std::uint32_t i = 0; i < tree.m_nodes.size(); ++i) {
        if (!tree.is_live(i))
            continue;
        const Node& node = tree.m_nodes[i];
        std::string line = path_text(tree, i, tags) + " ";
        if (node.type == NODE_LEAF_OBJECT) {
            Leaf_object leaf = PAGER::get(scene->m_objects, objects, node.leaf_index);
            leaf.m_inheritance_node = 0;
            // A full traversal asks the approximation module for new jobs where an update
            // keeps the leaf's: which jobs a leaf has is compared, not their tags.
            for (DB::Tag* job : {&leaf.m_dual_graph, &leaf.m_static_region_list, &leaf.m_dynamic_region_list})
                *job = DB::Tag(job->is_valid() ? 1u : 0u);
            // This comparison must come before the leaf's own tag is taken, which may clear it. A
            // separate geometry tag is reduced to 1, or 0 if invalid; with a namer, the object's
            // own becomes 2, so the two cases stay distinct.
            if (leaf.m_geometry_tag != leaf.m_tag)
                leaf.m_geometry_tag = DB::Tag(leaf.m_geometry_tag.is_valid() ? 1u : 0u);
            else if (namer)
                leaf.m_geometry_tag = DB::Tag(2u); // the object's own, whatever its tag
            const std::string shaders = materials_text(&leaf.m_materials, scene->m_functions, functions, tags);
            const std::string tag = tags.take(&leaf.m_tag);
            line += "object " + bytes_of(leaf) + tag + shaders;
        } else if (node.type == NODE_LEAF_LIGHT) {
            Leaf_light leaf = PAGER::get(scene->m_lights, lights, node.leaf_index);
            const std::string shaders = materials_text(&leaf.m_materials, scene->m_functions, functions, tags);
            const std::string tag = tags.take(&leaf.m_tag);
            line += "light " + bytes_of(leaf) + tag + shaders;
        } else if (node.type == NODE_LEAF_ASSEMBLY) {
            Leaf_assembly leaf = PAGER::get(scene->m_assemblies, assemblies, node.leaf_index);
            leaf.m_inheritance_node = 0;
            // The traversed scene of the assembly is made anew with each traversal.
            if (namer)
                leaf.m_scene = DB::Tag(leaf.m_scene.is_valid() ? 1u : 0u);
            const std::string shaders = materials_text(&leaf.m_materials, scene->m_functions, functions, tags);
            std::string tag = tags.take(&leaf.m_tag);
            tag += tags.take(&leaf.m_assembly);
            line += "assembly " + bytes_of(leaf) + tag + shaders;
        } else {
            continue;
        }
        leaves.push_back(line);
    }
    std::string out = sorted_lines(&leaves);
    // Groups are written in table order and not sorted, so a different group order counts as a
    // difference.
    for (std::uint64_t g = 0; g < scene->m_movable_groups.m_count; ++g) {
        Movable_group group = PAGER::get(scene->m_movable_groups, groups, g);
        group.m_transform_version = Group_object_transform_version();
        const std::string tag = tags.take(&group.m_tag);
        out += "group " + bytes_of(group) + tag + "\n";
    }
    out += "choices";
    for (std::uint32_t choice : scene->m_select_choices)
        out += " " + std::to_string(choice);
    out += "\n";
    if (scene->m_select_data.is_valid()) {
        DB::Access<Select_data> selects(scene->m_select_data, transaction);
        if (selects.get_ptr()) {
            Select_data records(*selects.get_ptr());
            std::string named;
            // Node numbers are dropped and the names gathered in record order after the bytes, so
            // both the records and their order are compared.
            for (Select_info& info : records.m_infos) {
                info.node = 0;
                named += tags.take(&info.select);
            }
            out += "selects " + bytes_of(records) + named + "\n";
        }
    }
    if (scene->m_camera.is_valid()) {
        DB::Access<Scene_leaf_camera> camera(scene->m_camera, transaction);
        if (camera.get_ptr()) {
            Scene_leaf_camera leaf(*camera.get_ptr());
            Leaf_camera& c = leaf.m_camera;
            std::string shaders;
            // Each function adds a space even when it is empty, which keeps the four positions
            // apart: a lone volume function has two spaces before its text and two after.
            for (std::uint32_t* f : {&c.m_lens_function, &c.m_volume_function,
                                     &c.m_environment_function, &c.m_output_function}) {
                shaders += " " + function_text(scene->m_functions, functions, *f, tags);
                *f = 0;
            }
            const std::string tag = tags.take(&c.m_tag);
            out += "camera " + bytes_of(leaf) + tag + shaders + "\n";
        }
    }
    return out;
}


} // namespace TESTING
} // namespace TRAVERSE
} // namespace QV
