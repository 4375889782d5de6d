// The palette toolbox: named palettes of entries that name node classes, the graph library
// that holds the node classes of the toolbox file, icon names by class name, the collapsed
// state of palettes of referenced toolboxes, and the child toolboxes a toolbox file pulls in.
// Lookups search the toolbox itself first, then its children in order.
//
//   std::unique_ptr<Toolbox> toolbox(Toolbox::create_empty_toolbox("user/user_toolbox.tbx"));
//   toolbox->set_graph_library_ref(new Graph_library());
//   toolbox->add_palette("commonly used")->add_item("Math_color_mix");
//   toolbox->resolve_node_classes();
//
// A toolbox owns its library, palettes, children and every palette item it made; palettes
// only point to items.
#ifndef PROD_VESKGUI_VTOOL_VTOOL_TOOLBOX_H
#define PROD_VESKGUI_VTOOL_VTOOL_TOOLBOX_H

#include "shadergraph/model/compiler_library.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VTOOL {

class Palette_item
{
public:
    Palette_item() {}
    explicit Palette_item(const char* name) : m_name(name ? name : "") {}
    explicit Palette_item(const COMPILER::Graph_node_class* node_class)
        : m_class(node_class), m_name(node_class ? node_class->get_name() : "")
    {
    }
    const COMPILER::Graph_node_class* get_node_class() const { return m_class; }
    void set_node_class(const COMPILER::Graph_node_class* node_class) { m_class = node_class; }
    std::string get_node_class_name() const { return m_name; }
    void set_node_class_name(const char* name) { m_name = name ? name : ""; }

private:
    const COMPILER::Graph_node_class* m_class = nullptr;
    std::string m_name;
};

class Toolbox;

class Palette
{
public:
    const std::string& get_name() const { return m_name; }
    void set_name(const char* name) { m_name = name ? name : ""; }
    bool get_collapsed() const { return m_collapsed; }
    void set_collapsed(bool collapsed) { m_collapsed = collapsed; }
    bool is_empty() const { return m_items.empty(); }
    // A new unresolved item of that name; null for a null name.
    Palette_item* add_item(const char* name);
    Palette_item* add_item(const COMPILER::Graph_node_class* node_class);
    // Removes the first position of the item; false when it is not in the palette.
    bool delete_item(Palette_item* item);
    Palette_item* get_item(const char* name) const;
    std::vector<Palette_item*> get_item_list() const { return m_items; }

private:
    friend class Toolbox;
    Palette(Toolbox* owner, const char* name) : m_owner(owner), m_name(name ? name : "") {}

    Toolbox* m_owner;
    std::string m_name;
    std::vector<Palette_item*> m_items;
    bool m_collapsed = false;
};

class Toolbox
{
public:
    Toolbox() {}
    ~Toolbox();
    Toolbox(const Toolbox&) = delete;
    Toolbox& operator=(const Toolbox&) = delete;

    // A toolbox bound to path (backslashes made forward slashes); no file is made.
    static Toolbox* create_empty_toolbox(const char* path);
    std::string get_file_path() const { return m_file_path; }
    void set_file_path(const std::string& path);

    // Takes the library (may be null) and destroys the one held before.
    void set_graph_library_ref(COMPILER::Graph_library* library);
    COMPILER::Graph_library* get_graph_library_ref() const { return m_library.get(); }
    // Into or out of the own library; false without a library or class, or when refused.
    bool add_node_class(std::unique_ptr<COMPILER::Graph_node_class> node_class);
    std::unique_ptr<COMPILER::Graph_node_class> remove_node_class(const COMPILER::Graph_node_class* node_class);

    bool add_child(Toolbox* child);
    std::vector<Toolbox*> get_children() const;
    std::size_t get_num_children() const { return m_children.size(); }

    COMPILER::Graph_node_class* find_node_class(const char* name) const;
    bool has_intrinsics() const;
    Palette* find_palette(const char* name) const;
    Palette* add_palette(const char* name);
    bool delete_palette(const char* name);
    // Own palettes, or with all those of the children after them, depth first.
    std::vector<Palette*> get_palette_list(bool all) const;
    std::size_t get_num_palettes(bool all) const { return get_palette_list(all).size(); }
    // A new palette of the name with one item per class of the own library, its Korvid
    // classes first, then its packaged ones; empty without a library.
    Palette* create_palette_from_library(const char* name);
    void get_kvd_node_classes(std::vector<COMPILER::Source_node_class*>& out) const;
    void get_ambrel_classes(std::vector<COMPILER::Ambrel_node_class*>& out) const;
    // Binds every named palette item of the tree to the class the whole tree finds for it.
    void resolve_node_classes();

    void set_image(const char* class_name, const char* image);
    const char* find_image(const char* class_name) const;
    const std::map<std::string, std::string>& get_image_map() const { return m_images; }
    void referenced_palette_collapsed(const char* palette_name, bool collapsed);
    const std::map<std::string, bool>& get_collapse_map() const { return m_collapse; }
    bool is_default_node(const std::string& class_name, const std::string& directory) const;

private:
    friend class Palette;
    Palette_item* keep(std::unique_ptr<Palette_item> item);
    // Every toolbox of the tree, this one first, children in order, depth first.
    std::vector<const Toolbox*> tree() const;

    std::unique_ptr<COMPILER::Graph_library> m_library;
    std::vector<std::unique_ptr<Palette>> m_palettes;
    std::vector<std::unique_ptr<Toolbox>> m_children;
    std::vector<std::unique_ptr<Palette_item>> m_items;
    std::string m_file_path;
    std::map<std::string, std::string> m_images;
    std::map<std::string, bool> m_collapse;
};

} // namespace VTOOL
} // namespace QV

#endif
