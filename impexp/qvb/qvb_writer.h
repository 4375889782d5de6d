// The binary scene writer: the exporter for ".qvb" names and the serializer that writes every
// element reachable from a scene's options, root group and camera instance, then the table of
// contents, then the header over the reserved area at the start.
//
// The file is written under a temporary name beside the target and renamed over it once the
// header is in place, so a failed export leaves the user's earlier file untouched.
#ifndef IMPEXP_QVB_QVB_WRITER_H
#define IMPEXP_QVB_QVB_WRITER_H

#include "base/attr/dict/dictionary.h"
#include "base/disk/file.h"
#include "base/serial/serial.h"
#include "impexp/core/impexp.h"
#include "impexp/qvb/qvb_format.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace EXPQVB {

class Expqvb_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    Expqvb_module();
    bool init() { return true; }
    void exit() {}
};

class Expqvb_exporter : public IMPEXP::Exporter {
public:
    using IMPEXP::Exporter::write;
    bool write(DB::Transaction* transaction, DB::Tag root_group, DB::Tag camera_instance,
               DB::Tag options, const char* file_name, const char* prefix) override;
};

// The name without a leading "prefix::" (one level); unchanged otherwise.
std::string remove_prefix(const std::string& name, const std::string& prefix);

struct Tag_info {
    DB::Tag tag;
    int64_t file_offset;
};

class Scene_file_serializer : public SERIAL::File_serializer {
public:
    explicit Scene_file_serializer(const std::string& prefix);
    ~Scene_file_serializer();

    bool initialize(DB::Tag root_group, DB::Tag camera_instance, DB::Tag options,
                    CONT::Dictionary* extra_options);
    bool open_file(const std::string& file_name);
    bool serialize_and_write_scene(DB::Transaction* transaction, CONT::Dictionary* extra_options);
    std::string get_last_error() const { return m_last_error; }
    // The temporary file being written; empty when none is open.
    const std::string& get_partial_name() const { return m_partial_name; }

    using SERIAL::File_serializer::write;
    // Every tag an element writes: the raw tag, and the element joins the queue.
    void write(const DB::Tag& tag) override;

private:
    void update_option();
    bool write_scene(DB::Transaction* transaction);
    bool write_scene_element(DB::Transaction* transaction, const DB::Tag& tag);
    bool write_toc(DB::Transaction* transaction);
    bool write_header();
    std::string get_header();
    int64_t get_scene_offset_size();
    void enqueue_tag(DB::Tag tag);
    std::string file_error_text() const;

    DB::Tag m_root_group;
    DB::Tag m_camera_instance;
    DB::Tag m_options_tag;
    std::string m_file_name = "<none>";
    std::string m_partial_name;
    DISK::File m_file{true};
    bool m_is_verbose = false;
    int64_t m_scene_offset = 0;
    int64_t m_toc_offset = 0;
    std::set<DB::Tag> m_referenced;
    std::vector<DB::Tag> m_queue;
    std::vector<Tag_info> m_contents;
    int32_t m_invalid_tag_count = 0;
    bool m_is_remove_prefix = true;
    Qvb_header_data m_header;
    std::string m_last_error;
    CONT::Dictionary m_options;
    std::string m_prefix;
};

} // namespace EXPQVB
} // namespace QV

#endif
