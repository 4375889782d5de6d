// The editor's shader library: the node classes a user can drop on the canvas. It owns the
// main palette toolbox, whose graph library holds the classes (other toolboxes are its
// children), and keeps for every Korvid source file that contributed classes a record of the
// file's state when it was read, so that files edited outside the editor are reloaded.
//
//   std::vector<Korvid_error> errors;
//   std::unique_ptr<Veskgui_library_manager> library(
//       Veskgui_library_manager::load_default_file(host, errors, nullptr));
//   ...
//   library->reload_changed_files(changed, added, removed, errors);
//   library->save_to_disk();
//
// Source files are recorded by their whole path: two files of the same name in different
// folders are both read and both watched. A user toolbox that is there but reads with errors
// is never saved over: it stays as it is, and the run saves no toolbox.
#ifndef PROD_VESKGUI_LIBRARY_MANAGER_VESKGUI_LIBRARY_MANAGER_H
#define PROD_VESKGUI_LIBRARY_MANAGER_VESKGUI_LIBRARY_MANAGER_H

#include "base/disk/disk.h"
#include "prod/veskgui/itemview/vexplore_library_manager_if.h"
#include "prod/veskgui/vtool/vtool_toolbox.h"
#include "shadergraph/model/compiler_graph_io.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class wxWindow;

namespace QV {
namespace VSDK {
class IType;
}
namespace VESKGUI {

// What the library needs of the editor around it.
struct Library_host {
    // The user data folder ("" when there is none).
    std::function<std::string()> userdata_dir;
    // A file on a kind's search paths, "" when not found.
    std::function<std::string(const std::string& kind, const std::string& file)> path_search;
    // Told after a Korvid source file was read.
    std::function<void()> library_changed;
    // The folders of a kind's search path, in search order.
    std::function<std::vector<std::string>(const std::string& kind)> search_paths;
    // The compiler and file search of the libraries the manager makes and reads.
    COMPILER::Graph_library_services services;
};

// The host over the running editor module.
Library_host editor_module_library_host();

class Veskgui_library_manager : public COMPILER::Graph_library_manager, public VEXPLORE::Vexplore_library_manager_if
{
public:
    struct Library_record {
        Library_record() {}
        // Slashes made forward, the file's state read now (zero when it cannot be).
        explicit Library_record(const std::string& path);

        void add_node_class(COMPILER::Source_node_class* node_class);
        void remove_node_class(const COMPILER::Graph_node_class* node_class);
        bool has_node_class(const COMPILER::Graph_node_class* node_class) const;
        std::size_t get_num_node_classes() const { return classes.size(); }
        COMPILER::Source_node_class* find_node_class(const std::string& name) const;
        // True when the file can be examined and its time grew; its state goes to status.
        bool file_changed(DISK::Stat& status) const;
        // Sorts the record's classes by the shader names the file now declares.
        void check_shaders(const std::vector<std::string>& names, std::vector<std::string>& new_names,
                           std::vector<COMPILER::Source_node_class*>& removed,
                           std::vector<COMPILER::Source_node_class*>& kept) const;

        std::string path;
        DISK::Stat status;
        std::vector<COMPILER::Source_node_class*> classes;
    };

    explicit Veskgui_library_manager(const Library_host& host);
    ~Veskgui_library_manager() override;
    const Library_host& get_host() const { return m_host; }

    // Graph_library_manager
    COMPILER::Graph_node_class* find_node_class(const std::string& name) const override;
    bool has_intrinsics() const override;
    std::vector<std::string> source_files() const override;

    std::vector<COMPILER::Source_node_class*> get_kvd_node_classes() const;
    std::vector<COMPILER::Ambrel_node_class*> get_ambrel_classes() const;
    bool is_default_node(const std::string& class_name, const std::string& directory) const;
    // The first enumeration of that name among the user types of the source-code classes'
    // sources, in class order; null when none declares one.
    VSDK::IType* get_enum_type(const std::string& name) const;
    // Whether a packaged graph of the toolboxes holds an instance of the class, at any depth.
    bool node_class_referenced(const COMPILER::Graph_node_class* node_class) const;
    // Logs every folder of the "shader" search path: "shader path: '<folder>'".
    void check_shader_path() const;
    // A new library holding copies of every class; copied graphs use the copied classes.
    std::unique_ptr<COMPILER::Graph_library> create_graph_library() const;

    COMPILER::Graph_library* get_graph_library() const;
    VTOOL::Toolbox* get_toolbox() const { return m_toolbox.get(); }
    bool contains_node_class(const std::string& name) const;
    bool contains_file(const std::string& path) const;
    const std::map<std::string, Library_record>& get_records() const { return m_records; }
    bool add_node_class(std::unique_ptr<COMPILER::Graph_node_class> node_class);
    bool add_kvd_node_class(std::unique_ptr<COMPILER::Source_node_class> node_class,
                            const std::string& path);
    // A packaged graph goes into library; a source-code class into this manager, under its
    // source file found on the "shader" search path when the path is relative (false, with
    // the error logged, when it is not found there). False for anything else.
    bool add(COMPILER::Graph_library& library, std::unique_ptr<COMPILER::Graph_node_class> node_class);
    void set_image(const std::string& class_name, const char* image);
    const char* find_image(const COMPILER::Graph_node_class* node_class) const;
    // Saves the main toolbox and its library; false when either cannot be written, then with
    // the toolbox's file in `failed` and errno telling why (`failed` stays empty when the
    // toolbox is not saved on purpose).
    bool save_to_disk(std::string* failed = nullptr);
    std::string get_toolbox_string() const override;

    // The first toolbox becomes the main one, later ones its children.
    bool add_toolbox(VTOOL::Toolbox* toolbox);
    VTOOL::Toolbox* add_toolbox_internal(const std::string& path, std::vector<COMPILER::Korvid_error>& errors);
    VTOOL::Toolbox* add_toolbox(const std::string& path, std::vector<COMPILER::Korvid_error>& errors);
    void add_file_map(const VTOOL::Toolbox* toolbox);
    void add_default_user_palette(VTOOL::Toolbox* toolbox);
    bool load_toolbox_file(const std::string& path, std::vector<COMPILER::Korvid_error>& errors);
    void load_startup_toolbox(std::vector<COMPILER::Korvid_error>& errors, const char* name);
    static Veskgui_library_manager* load_file(const Library_host& host, const std::string& path,
                                              std::vector<COMPILER::Korvid_error>& errors);
    static Veskgui_library_manager* load_default_file(const Library_host& host,
                                                      std::vector<COMPILER::Korvid_error>& errors,
                                                      const char* name);

    void add_record(const std::string& path, COMPILER::Source_node_class* node_class);
    // Compiles the file and adds one class per shader it declares; false for a file read
    // already or one that does not compile (its messages appended to errors).
    bool read_korvid_file(const std::string& path, std::vector<COMPILER::Source_node_class*>& classes,
                          std::vector<COMPILER::Korvid_error>& errors);
    void remove_from_records(const COMPILER::Graph_node_class* node_class, bool delete_empty);
    bool remove_node_class(const std::string& name);

    // Reloads every recorded file whose time grew since it was read.
    void reload_changed_files(std::vector<COMPILER::Source_node_class*>& changed,
                              std::vector<COMPILER::Source_node_class*>& added,
                              std::vector<std::string>& removed,
                              std::vector<COMPILER::Korvid_error>& errors);
    // A class that vanished from its file: out of the records (the record kept unless
    // delete_empty), onto the deleted-classes list, its file among the broken files.
    bool remove_node_class(COMPILER::Graph_node_class* node_class, bool delete_empty);
    void delete_class_from_deleted_classes_list(const COMPILER::Graph_node_class* node_class);
    void get_file_path_of_deleted_class(const std::string& name, std::string& path) const;
    std::size_t get_deleted_class_count() const { return m_deleted.size(); }

    // A file name as the shader search resolves it; an absolute readable path unchanged.
    std::string find_shader_file(const std::string& name) const;

private:
    Library_host m_host;
    std::map<std::string, Library_record> m_records;
    // Newest first; each keeps its class alive so that its name and file stay readable.
    std::deque<std::unique_ptr<COMPILER::Graph_node_class>> m_deleted;
    std::unique_ptr<VTOOL::Toolbox> m_toolbox;
    // A user toolbox that was there but could not be read, to be moved aside before the first
    // save over it.
    std::string m_unreadable_toolbox;
    bool m_unreadable_toolbox_told = false;
};

// Lets the user choose source files over parent (which files replaces) and adds them as
// add_shader_to_library does; 0 when the choice is cancelled.
int add_shader_to_library_with_filechooser(wxWindow* parent, Veskgui_library_manager& library,
                                           std::vector<std::string>& added, std::vector<std::string>& present,
                                           std::vector<std::string>& files,
                                           const std::function<void(const std::vector<COMPILER::Korvid_error>&)>& show_errors);

// Reads the files into the library: added receives the names of the new classes, present the
// class names of files the library has already; errors of files that do not compile go to
// show_errors once. The number of names added.
int add_shader_to_library(Veskgui_library_manager& library, const std::vector<std::string>& files,
                          std::vector<std::string>& added, std::vector<std::string>& present,
                          const std::function<void(const std::vector<COMPILER::Korvid_error>&)>& show_errors);

} // namespace VESKGUI
} // namespace QV

#endif
