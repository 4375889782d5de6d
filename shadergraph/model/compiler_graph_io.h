// Reading and writing graph libraries as ".xkvd" text.
#pragma once

#include "shadergraph/model/compiler_io.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace COMPILER {

// The kind of library being read or written; toolbox libraries are kind 2.
using Xkvd_type = int;

struct Broken_file_with_xkvd_type {
    std::string file;
    Xkvd_type type;
    struct Compare {
        bool operator()(const Broken_file_with_xkvd_type& a, const Broken_file_with_xkvd_type& b) const
        {
            return a.file != b.file ? a.file < b.file : a.type < b.type;
        }
    };
};
// Source files that failed to load, process-wide. One thread at a time.
std::set<Broken_file_with_xkvd_type, Broken_file_with_xkvd_type::Compare>& broken_source_files();

// The language version named when a file from a newer compiler is refused.
void set_compiler_language_version(const std::string& version);
const std::string& get_compiler_language_version();

// With a callback, each node's (or the library's) block is written by it inside a
// "gui_data" (or "render_data") element; without, the block read with the library is
// written back as it was.
struct Graph_write_options {
    std::function<void(const Graph_node&, Gui_data_writer&)> gui_data_writer;
    std::function<void(Render_data_writer&)> render_data_writer;
};

class Xml_graph_library_writer : public Xml_writer {
public:
    explicit Xml_graph_library_writer(const Graph_library& library, Xkvd_type type = 0,
                                      Graph_write_options options = Graph_write_options())
        : m_library(library), m_type(type), m_options(std::move(options)) {}

protected:
    void write_data() override;

private:
    void write_class(const Ambrel_node_class& node_class);
    void write_nodes(const std::vector<std::unique_ptr<Graph_node>>& nodes);
    void write_node(const Graph_node& node);
    void write_parameter(const char* element, const Graph_parameter& parameter, bool write_type,
                         bool write_value, bool all_attachments);
    void write_value_elements(const Graph_type& type, const Graph_value& value);
    void write_annotation(const Graph_annotation& annotation);

    const Graph_library& m_library;
    Xkvd_type m_type;
    Graph_write_options m_options;
};

// Where the reader finds classes a text uses but does not declare: the editor's shader
// library. The reader never owns it.
class Graph_library_manager {
public:
    virtual ~Graph_library_manager() = default;
    virtual Graph_node_class* find_node_class(const std::string& name) const = 0;
    // Whether the manager's own library already holds the intrinsic classes.
    virtual bool has_intrinsics() const = 0;
    // The source files of the manager's source-code classes; a text naming one of them (by
    // base name) uses the manager's classes instead of compiling it again.
    virtual std::vector<std::string> source_files() const { return {}; }
};

struct Graph_read_options {
    Graph_read_options() = default;
    // Options that differ from the defaults only by the library's services.
    Graph_read_options(const Graph_library_services& with) : services(with) {}

    // The compiler and file search of the library read and of the libraries it imports.
    Graph_library_services services;
    Graph_library_manager* manager = nullptr;
    // Classes found through the manager are copied into the library read.
    bool clone_manager_classes = true;
    // The library read gets the intrinsic classes when the manager has none.
    bool add_intrinsics = false;
    // Each node's editor block (null node: a block outside any node), and the library's
    // render block, as XML text valid during the call. The model keeps the blocks as well,
    // so that saving writes them back.
    std::function<void(Graph_node*, const std::string&)> gui_data_callback;
    std::function<void(const std::string&)> render_data_callback;
};

// Entry points. Null answers leave the reasons in errors (and messages when given).
std::unique_ptr<Graph_library> graph_library_from_file(const std::string& path, std::vector<Korvid_error>* errors,
                                                       std::vector<Reader_message>* messages = nullptr,
                                                       Xkvd_type type = 0);
std::unique_ptr<Graph_library> graph_library_from_string(const char* text, std::vector<Korvid_error>* errors,
                                                         std::vector<Reader_message>* messages = nullptr,
                                                         Xkvd_type type = 0);
std::unique_ptr<Graph_library> graph_library_from_file(const std::string& path, const Graph_read_options& options,
                                                       std::vector<Korvid_error>* errors,
                                                       std::vector<Reader_message>* messages = nullptr,
                                                       Xkvd_type type = 0);
std::unique_ptr<Graph_library> graph_library_from_string(const char* text, const Graph_read_options& options,
                                                         std::vector<Korvid_error>* errors,
                                                         std::vector<Reader_message>* messages = nullptr,
                                                         Xkvd_type type = 0);
std::string graph_library_to_string(const Graph_library& library, Xkvd_type type = 0);
// The old file stays whole when the save fails, and errno then tells why. A read-only
// (imported) library is not saved (false, nothing written); a saved library's file path
// becomes `path`.
bool graph_library_to_file(Graph_library& library, const std::string& path, Xkvd_type type = 0);
std::string graph_library_to_string(const Graph_library& library, const Graph_write_options& options,
                                    Xkvd_type type = 0);
bool graph_library_to_file(Graph_library& library, const std::string& path,
                           const Graph_write_options& options, Xkvd_type type = 0);

// Whether a class, node or parameter name is valid: letters, digits and "_", at least one.
bool name_is_valid(const char* name);

} // namespace COMPILER
} // namespace QV
