// The open project: the graph library the canvas edits, the canvas's top-level view position
// and scale, the project file path, the views that show the project, and the Korvid source
// files whose classes the project uses. It gives the rules by which node and class names are
// made unique, finds nodes by dotted paths and merges an imported library into its own.
//
//   Project project;                        // edits an empty placeholder library
//   project.set_graph_lib(renderer_library);
//   std::string name = project.make_unique_node_name("Mix", nullptr);   // "Mix_1"
//   std::vector<Graph_node*> moved = project.merge(imported.get());
//
// What the graph editor knows of its nodes (which are selected, how a source class's compile
// messages are shown) is handed over by the editor; without it nothing counts as selected and
// messages are not shown.
#ifndef PROD_VESKGUI_PROJECT_PROJECT_H
#define PROD_VESKGUI_PROJECT_PROJECT_H

#include "shadergraph/model/compiler_library.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace VESKGUI {

class Project_view
{
public:
    virtual ~Project_view() {}
    virtual void invalidate() = 0;
};

// Sorts the classes a packaged graph needs (the classes of its inner nodes at any depth, then
// the graph itself) by whether by_name has a class of the same name, and whether that
// namesake is the same class. Classes already in visited are skipped. A class without a
// namesake goes to to_add and is mapped to null in visited; one with a namesake is mapped to
// it, and goes to to_rename when it is not equivalent to it (the equivalence test records the
// packaged-graph pairs it finds equivalent in equivalent). Walked without recursion; a graph
// that holds itself is examined once.
void sort_needed_classes(const COMPILER::Graph_node_class* node_class,
                         const std::map<std::string, COMPILER::Graph_node_class*>& by_name,
                         std::vector<const COMPILER::Graph_node_class*>& to_add,
                         std::vector<const COMPILER::Graph_node_class*>& to_rename,
                         COMPILER::Graph_class_map& equivalent,
                         COMPILER::Graph_class_map& visited);

class Project
{
public:
    typedef std::map<std::string, std::set<std::string>> File_classes;

    Project();
    ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // The project edits library (not owned); a placeholder that is not library and holds no
    // top-level node is deleted.
    void set_graph_lib(COMPILER::Graph_library* library);
    void make_placeholder_graph_lib();
    COMPILER::Graph_library* get_graph_lib() const { return m_library; }
    // Changes whenever the project starts to edit another library (a load, a new project, an
    // undo step), so that holders of pointers into the old one know to let them go.
    unsigned get_library_generation() const { return m_library_generation; }

    const std::string& get_file_path() const { return m_file_path; }
    void set_file_path(const std::string& path) { m_file_path = path; }
    void set_view_position(float x, float y) { m_view_x = x, m_view_y = y; }
    float get_view_x() const { return m_view_x; }
    float get_view_y() const { return m_view_y; }
    void set_view_scale(float scale) { m_view_scale = scale; }
    float get_view_scale() const { return m_view_scale; }

    void add_project_view(Project_view* view) { m_views.push_back(view); }
    void remove_project_view(Project_view* view);
    void invalidate_views();
    // Every top-level node, then every node inside every packaged graph of the library: its
    // editor data drops its previews.
    void invalidate_node_previews();

    // Whether the graph editor shows a node as selected.
    void set_selection_test(std::function<bool(const COMPILER::Graph_node*)> test)
    {
        m_is_selected = std::move(test);
    }
    bool is_selected(const COMPILER::Graph_node* node) const { return m_is_selected && m_is_selected(node); }
    // Shows a source class's compile messages when the class is added.
    void set_compile_error_display(std::function<void(const COMPILER::Source_node_class&)> show)
    {
        m_show_compile_errors = std::move(show);
    }

    COMPILER::Graph_node* find_node(const std::string& name) const;
    // path lists node names from the innermost to the outermost, as dotted names do; level
    // says how far out the node name lies (at least the path's last index: the top level).
    COMPILER::Graph_node* find_node(const std::string& name, const std::vector<std::string>& path,
                                    int level) const;
    bool contains_node(const COMPILER::Graph_node* node) const;
    COMPILER::Graph_node* add_node(std::unique_ptr<COMPILER::Graph_node> node);
    std::unique_ptr<COMPILER::Graph_node> remove_node(COMPILER::Graph_node* node);
    COMPILER::Graph_node_class* find_node_class(const std::string& name) const;
    bool contains_node_class(const COMPILER::Graph_node_class* node_class) const;
    COMPILER::Graph_node_class* add_node_class(std::unique_ptr<COMPILER::Graph_node_class> node_class);
    std::unique_ptr<COMPILER::Graph_node_class> remove_node_class(const COMPILER::Graph_node_class* node_class);
    // The top-level nodes and the nodes inside packaged graphs at any depth.
    void get_nodes_recursively(std::set<COMPILER::Graph_node*>& nodes) const;
    // Unselected nodes first, then the selected ones, each group in its order; the inner
    // nodes of the packaged graphs among them are sorted the same way first, at every depth.
    void sort_by_selection(std::vector<COMPILER::Graph_node*>& nodes) const;
    // The library's own top-level nodes sorted so, for drawing.
    void sort_graphnodes();

    // Moves the classes and top-level nodes of imported into the project's library, renaming
    // what clashes; returns the moved nodes. imported keeps what it did not give up.
    std::vector<COMPILER::Graph_node*> merge(COMPILER::Graph_library* imported);

    bool is_node_class_name_unique(const std::string& name) const;
    // base when unique, else base_2, base_3, ...
    std::string make_unique_node_class_name(const std::string& base) const;
    // node: the node to be named, or null.
    bool is_node_name_unique(const std::string& name, const COMPILER::Graph_node* node) const;
    // base_1, base_2, ...: never base itself.
    std::string make_unique_node_name(const std::string& base, const COMPILER::Graph_node* node) const;

    void add_file_to_shader_files(const std::string& file, const std::string& class_name);
    void add_file_to_broken_shader_files(const std::string& file, const std::string& class_name);
    void remove_file_from_shader_files(const std::string& file) { m_shader_files.erase(file); }
    void remove_file_from_broken_shader_files(const std::string& file) { m_broken_files.erase(file); }
    void remove_class_from_shader_files(const std::string& class_name);
    void remove_class_from_broken_shader_files(const std::string& class_name);
    const File_classes& get_shader_files() const { return m_shader_files; }
    const File_classes& get_broken_shader_files() const { return m_broken_files; }

private:
    // Moves a class of imported into the project's library; false (the class stays in
    // imported) when the library refuses it.
    bool move_class(COMPILER::Graph_library& imported, COMPILER::Graph_node_class* node_class);

    COMPILER::Graph_library* m_library = nullptr;
    unsigned m_library_generation = 0;
    std::unique_ptr<COMPILER::Graph_library> m_placeholder;
    std::string m_file_path;
    float m_view_x = 0.0f;
    float m_view_y = 0.0f;
    float m_view_scale = 0.075f;
    std::vector<Project_view*> m_views;
    File_classes m_broken_files;
    File_classes m_shader_files;
    std::function<bool(const COMPILER::Graph_node*)> m_is_selected;
    std::function<void(const COMPILER::Source_node_class&)> m_show_compile_errors;
};

} // namespace VESKGUI
} // namespace QV

#endif
