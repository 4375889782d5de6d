// The state of one text scene export and the write toolbox of every element writer.
//
// A context owns the scene file and the shader-declaration file, both written under a
// temporary name and renamed into place by finish() only when every write succeeded; a
// failed export leaves neither file behind. Elements are written after the elements they
// need, each once, walked with an explicit stack so that deep scene graphs need no deep
// recursion; a prerequisite whose write is already in progress (a cycle) stops that
// element's prerequisites with an error.
//
//   File_context context(transaction, "room.qv", "room");
//   if (context.open_scene_file()) {
//       context.write_tag(options, true);
//       context.finish();
//   }
//
// Names are written below the skip prefix; a name the format cannot hold (a quote, a line
// break, too long) is made legal the same way wherever it is written.
#ifndef IMPEXP_QVEXPORT_FILE_CONTEXT_H
#define IMPEXP_QVEXPORT_FILE_CONTEXT_H

#include "base/attr/attribute_set.h"
#include "base/disk/file.h"
#include "db/core/transaction.h"
#include "db/core/types.h"
#include "qv/math.h"

#include <cstdarg>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace EXPQV {

class File_context;

typedef std::deque<DB::Tag> Tag_queue;

// Leading "::" pairs removed: "::::a" gives "a", ":a" stays.
std::string remove_leading_empty_ns(const std::string& name);

// The namespace blocks of the scene file: which path is open, the statements that switch
// it, and the names elements and references are written with.
class Prefix_handler {
public:
    Prefix_handler(File_context& context, const std::string& skip_prefix);

    const std::string& get_skip_prefix() const { return m_skip_prefix; }
    const std::string& get_current_ns() const { return m_current_ns; }
    // `name` without `prefix` when it begins with it and is longer.
    static std::string remove_prefix(const std::string& name, const std::string& prefix);
    // The components of a name's namespace part (before its last "::").
    static std::vector<std::string> namespace_path(const std::string& name);

    // Closes and opens namespaces so that the one of `name` (below the skip prefix) is open.
    void write_intro(const std::string& name);
    void write_ns_init(const std::vector<std::string>& components);
    void write_ns_exit(const std::vector<std::string>& components);
    void write_exit();
    // How an element named `name` (below the skip prefix) is referred to from the open
    // namespace: relative inside it, else from the top with a leading "::".
    std::string reference(const std::string& name) const;

private:
    File_context& m_context;
    std::string m_skip_prefix;
    std::string m_current_ns;
};

class File_context {
public:
    File_context(DB::Transaction* transaction, const char* file_name,
                 const std::string& skip_prefix);
    ~File_context();
    File_context(const File_context&) = delete;
    File_context& operator=(const File_context&) = delete;

    DB::Transaction* get_transaction() const { return m_transaction; }
    const std::string& get_filename() const { return m_filename; }
    const std::set<std::string>& get_shader_decls() const { return m_shader_decls; }
    const std::set<std::string>& get_shader_decls_no_files() const { return m_shader_decls_no_files; }
    bool has_geometry_errors() const { return m_geometry_errors; }
    bool is_file_ok() const { return !m_write_failed; }
    bool has_decl_file() const { return m_decl_file.is_open(); }
    const std::string& get_decl_filename() const { return m_decl_filename; }
    Prefix_handler& get_prefix_handler() { return m_prefix_handler; }

    // The files are written under temporary names next to their final ones.
    bool open_scene_file(int* error);
    bool open_decl_file(const std::string& path, int* error);
    // Closes both files; renames them into place when all went well, else removes them.
    // False when anything failed to be written.
    bool finish();

    // Formatted text into the scene file, of any length. False once a write failed.
    bool printf(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    bool write_text(const std::string& text);
    bool write_bytes(const void* data, size_t size);

    // Head line "type "name"" (namespace lines first), an optional second quoted name, then
    // the flag lines when asked.
    void write_element_intro(DB::Tag tag, const std::string& type, const std::string& extra,
                             bool with_flags);
    void write_element_intro(DB::Tag tag, const std::string& type, DB::Tag reference,
                             bool with_flags);
    // The flag lines of the element's reserved flag attributes; every flag attribute they
    // cannot say exactly is written as an attribute line instead.
    void do_element_intro(DB::Tag tag, const std::string& type, bool attribute_prefix);
    // "attribute" lines for the attributes of `set` not in `skip` and not flags.
    void write_attribute_lines(const ATTR::Attribute_set& set, const char* indent,
                               const std::set<unsigned>& skip);
    void write_element_exit(DB::Tag tag, const std::string& type, bool write);
    void write_matrix(const char* prefix, const qv::math::Matrix<double, 4, 4>* matrix,
                      const char* suffix);
    void write_ns_intro(DB::Tag tag, std::string* name);
    void finalize_ns();

    // The tag's name below the skip prefix, made legal; "tag_%u" without a name.
    std::string tag_to_name(DB::Tag tag, bool* found = nullptr);
    // The name a statement uses for a reference to the tag from the open namespace; "" for 0.
    std::string reference_name(DB::Tag tag);

    void write_tag(DB::Tag tag, bool with_prerequisites);
    void enqueue_prereq(DB::Tag tag, Tag_queue& queue);
    bool is_tag_written(DB::Tag tag) const { return m_written_tags.count(tag) != 0; }
    void set_tag_written(DB::Tag tag);

    // The element being written: its name, and whether a value in it had to be replaced.
    const std::string& get_element_name() const { return m_element_name; }
    void set_has_nan_values();
    void add_shader_decl(const std::string& name, const std::string& source_file);

private:
    struct Frame {
        DB::Tag tag;
        Tag_queue queue;
        std::set<DB::Tag> known;
        bool stopped = false;
    };

    bool vwrite(const char* format, va_list args);
    void note_write_error(int error);
    void collect_prereqs(DB::Tag tag, Tag_queue& queue);
    void write_one(DB::Tag tag);
    std::string raw_name(DB::Tag tag);
    std::string legal_name(const std::string& name);

    DB::Transaction* m_transaction;
    std::string m_filename;
    std::string m_decl_filename;
    std::string m_scene_partial;
    std::string m_decl_partial;
    DISK::File m_file{true};
    DISK::File m_decl_file{true};
    std::set<DB::Tag> m_written_tags;
    std::set<DB::Tag> m_in_progress;
    std::vector<Frame> m_frames;
    std::set<std::string> m_shader_decls;
    std::set<std::string> m_decl_sources;
    std::set<std::string> m_shader_decls_no_files;
    std::map<std::string, std::string> m_legal_names;
    Prefix_handler m_prefix_handler;
    std::string m_element_name;
    bool m_element_nan = false;
    bool m_geometry_errors = false;
    bool m_nan_reported = false;
    bool m_write_failed = false;
};

} // namespace EXPQV
} // namespace QV

#endif
