/*
 * Builds and searches a tree of toolboxes, each with its own palettes, graph library and icon
 * names. Items enter through Palette::add_item(), which gives the toolbox ownership and keeps only
 * a pointer; an item made from a name has no class until resolve_node_classes() binds it. That
 * call belongs after the libraries and children are in place, because it searches the tree as it
 * stands then. Searches that include children follow the order of tree(), which decides which of
 * two equal names wins.
 */
#include "prod/veskgui/vtool/vtool_toolbox.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>

namespace QV {
namespace VTOOL {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node_class;
using COMPILER::Source_node_class;

namespace {

// Swaps character for character, so a position found in the result also holds in the original
// path; is_default_node() relies on that.
std::string forward_slashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

Palette_item* Palette::add_item(const char* name)
{
    if (!name)
        return nullptr;
    Palette_item* item = m_owner->keep(std::unique_ptr<Palette_item>(new Palette_item(name)));
    m_items.push_back(item);
    return item;
}

// A null class is accepted and gives an item with an empty name, which resolve_node_classes()
// passes over.
Palette_item* Palette::add_item(const Graph_node_class* node_class)
{
    Palette_item* item =
        m_owner->keep(std::unique_ptr<Palette_item>(new Palette_item(node_class)));
    m_items.push_back(item);
    return item;
}

bool Palette::delete_item(Palette_item* item)
{
    std::vector<Palette_item*>::iterator found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end())
        return false;
    // Only the pointer leaves the palette. The item lives on in the owner's m_items, so pointers
    // to it held elsewhere stay valid until the toolbox goes.
    m_items.erase(found);
    return true;
}

Palette_item* Palette::get_item(const char* name) const
{
    const std::string wanted = name ? name : "";
    for (Palette_item* item : m_items)
        if (item->get_node_class_name() == wanted)
            return item;
    return nullptr;
}

Toolbox::~Toolbox()
{
    // Children first, then the palettes and their items; the library last, since the items
    // and the children's classes may point into it.
    m_children.clear();
    m_palettes.clear();
    m_items.clear();
    m_library.reset();
}

Toolbox* Toolbox::create_empty_toolbox(const char* path)
{
    Toolbox* toolbox = new Toolbox();
    if (path)
        toolbox->set_file_path(path);
    return toolbox;
}

void Toolbox::set_file_path(const std::string& path) { m_file_path = forward_slashes(path); }

void Toolbox::set_graph_library_ref(COMPILER::Graph_library* library) { m_library.reset(library); }

bool Toolbox::add_node_class(std::unique_ptr<Graph_node_class> node_class)
{
    if (!node_class || !m_library)
        return false;
    return m_library->add_class(std::move(node_class)) != nullptr;
}

std::unique_ptr<Graph_node_class> Toolbox::remove_node_class(const Graph_node_class* node_class)
{
    if (!node_class || !m_library)
        return nullptr;
    // Palette items that point to the class are not updated, so the caller has to keep the
    // returned class alive while they still use it.
    return m_library->remove_class(node_class);
}

// Takes ownership. The child must not be this toolbox or contain it, since tree() keeps no record
// of visited toolboxes and would not end.
bool Toolbox::add_child(Toolbox* child)
{
    if (!child)
        return false;
    m_children.emplace_back(child);
    return true;
}

std::vector<Toolbox*> Toolbox::get_children() const
{
    std::vector<Toolbox*> children;
    for (const std::unique_ptr<Toolbox>& child : m_children)
        children.push_back(child.get());
    return children;
}

std::vector<const Toolbox*> Toolbox::tree() const
{
    std::vector<const Toolbox*> order;
    std::vector<const Toolbox*> pending(1, this);
    while (!pending.empty()) {
        const Toolbox* toolbox = pending.back();
        pending.pop_back();
        order.push_back(toolbox);
        // Pushed last to first, so that the first child is popped next. With children A and B, and
        // A1 below A, the order is this toolbox, A, A1, B.
        for (std::size_t i = toolbox->m_children.size(); i-- > 0;)
            pending.push_back(toolbox->m_children[i].get());
    }
    return order;
}

Graph_node_class* Toolbox::find_node_class(const char* name) const
{
    if (!name)
        return nullptr;
    for (const Toolbox* toolbox : tree())
        if (toolbox->m_library)
            if (Graph_node_class* found = toolbox->m_library->lookup_class(name))
                return found;
    return nullptr;
}

bool Toolbox::has_intrinsics() const
{
    for (const Toolbox* toolbox : tree())
        if (toolbox->m_library && toolbox->m_library->has_intrinsics())
            return true;
    return false;
}

// Looks at this toolbox's own palettes only, and a null name looks for the empty one. Names may
// repeat, as add_palette() does not check them; the earliest added wins.
Palette* Toolbox::find_palette(const char* name) const
{
    const std::string wanted = name ? name : "";
    for (const std::unique_ptr<Palette>& palette : m_palettes)
        if (palette->get_name() == wanted)
            return palette.get();
    return nullptr;
}

Palette* Toolbox::add_palette(const char* name)
{
    m_palettes.emplace_back(new Palette(this, name));
    return m_palettes.back().get();
}

bool Toolbox::delete_palette(const char* name)
{
    Palette* palette = find_palette(name);
    if (!palette)
        return false;
    for (std::size_t i = 0; i < m_palettes.size(); ++i)
        if (m_palettes[i].get() == palette) {
            m_palettes.erase(m_palettes.begin() + long(i));
            break;
        }
    return true;
}

std::vector<Palette*> Toolbox::get_palette_list(bool all) const
{
    std::vector<Palette*> list;
    for (const Toolbox* toolbox : all ? tree() : std::vector<const Toolbox*>(1, this))
        for (const std::unique_ptr<Palette>& palette : toolbox->m_palettes)
            list.push_back(palette.get());
    return list;
}

Palette* Toolbox::create_palette_from_library(const char* name)
{
    Palette* palette = add_palette(name);
    if (!palette || !m_library)
        return palette;
    // Two passes, each keeping the library's order: an Ambrel class X, a source class A, an Ambrel
    // class Y and a source class B become A, B, X, Y.
    for (const bool source : {true, false})
        for (const std::unique_ptr<Graph_node_class>& node_class : m_library->classes())
            if ((node_class->get_kind() == Graph_node_class::Kind::Source_code) == source)
                palette->add_item(node_class.get());
    return palette;
}

void Toolbox::get_kvd_node_classes(std::vector<Source_node_class*>& out) const
{
    for (const Toolbox* toolbox : tree()) {
        if (!toolbox->m_library)
            continue;
        for (const std::unique_ptr<Graph_node_class>& node_class : toolbox->m_library->classes())
            if (node_class->get_kind() == Graph_node_class::Kind::Source_code) {
                Source_node_class* source = static_cast<Source_node_class*>(node_class.get());
                // The test also covers what the caller already had in out, so results of several
                // calls can gather in one vector without repeats.
                if (std::find(out.begin(), out.end(), source) == out.end())
                    out.push_back(source);
            }
    }
}

void Toolbox::get_ambrel_classes(std::vector<Ambrel_node_class*>& out) const
{
    for (const Toolbox* toolbox : tree()) {
        if (!toolbox->m_library)
            continue;
        for (const std::unique_ptr<Graph_node_class>& node_class : toolbox->m_library->classes())
            if (node_class->get_kind() == Graph_node_class::Kind::Ambrel)
                out.push_back(static_cast<Ambrel_node_class*>(node_class.get()));
    }
}

void Toolbox::resolve_node_classes()
{
    for (const Toolbox* toolbox : tree())
        for (const std::unique_ptr<Palette>& palette : toolbox->m_palettes)
            for (Palette_item* item : palette->m_items) {
                const std::string name = item->get_node_class_name();
                if (name.empty())
                    continue;
                // The search starts at this toolbox even for a child's items, so a class here
                // takes precedence over one of the same name in the child's own library.
                if (const Graph_node_class* found = find_node_class(name.c_str()))
                    item->set_node_class(found);
                else if (LOG::mod_log)
                    LOG::mod_log->warning(SYSTEM::M_VTOOL, LOG::ILogger::IO, 8,
                                          "Could not find node class '%s'", name.c_str());
            }
}

void Toolbox::set_image(const char* class_name, const char* image)
{
    // A null image is stored as empty text; find_image() then returns that text and does not go on
    // to the children.
    if (class_name)
        m_images[class_name] = image ? image : "";
}

const char* Toolbox::find_image(const char* class_name) const
{
    if (!class_name)
        return nullptr;
    for (const Toolbox* toolbox : tree()) {
        std::map<std::string, std::string>::const_iterator found = toolbox->m_images.find(class_name);
        if (found != toolbox->m_images.end())
            return found->second.c_str();
    }
    return nullptr;
}

void Toolbox::referenced_palette_collapsed(const char* palette_name, bool collapsed)
{
    if (palette_name)
        m_collapse[palette_name] = collapsed;
}

// True when the class needs no source file of its own kind checked, or when its file lies directly
// in directory. For "C:\nodes", the source "C:/nodes/mix.kvd" matches, while
// "C:/nodes/sub/mix.kvd" is compared with "C:/nodes/mix.kvd" and fails. The comparison is textual,
// so directory must come without a trailing separator. Only this toolbox's library is asked, not
// the children's.
bool Toolbox::is_default_node(const std::string& class_name, const std::string& directory) const
{
    if (!m_library)
        return false;
    const Graph_node_class* node_class = m_library->lookup_class(class_name);
    if (!node_class)
        return false;
    if (node_class->get_kind() != Graph_node_class::Kind::Source_code)
        return true;
    const std::string& source = static_cast<const Source_node_class*>(node_class)->get_source_file();
    if (source.empty())
        return true;
    // Without a slash find_last_of() gives npos, and npos + 1 wraps to 0, so the whole source is
    // the base name.
    const std::string base = source.substr(forward_slashes(source).find_last_of('/') + 1);
    return forward_slashes(directory + "\\" + base) == forward_slashes(source);
}

Palette_item* Toolbox::keep(std::unique_ptr<Palette_item> item)
{
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

} // namespace VTOOL
} // namespace QV
