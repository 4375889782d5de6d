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
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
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
    // The element's class, kept from its write so that the table needs no second look-up.
    uint32_t class_id;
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

    // Values gather in a buffer that goes to the file in large pieces, so that a scene of
    // many small elements costs no stream call per value; a piece the file does not take
    // whole clears the validity flag.
    void write(const char* bytes, size_t count) override { put_bytes(bytes, count); }
    void write(bool value) override { put_value(static_cast<SERIAL::u8>(value ? 1 : 0)); }
    void write(SERIAL::u8 value) override { put_value(value); }
    void write(SERIAL::u16 value) override { put_value(value); }
    void write(SERIAL::u32 value) override { put_value(value); }
    void write(SERIAL::u64 value) override { put_value(value); }
    void write(SERIAL::i8 value) override { put_value(value); }
    void write(SERIAL::i16 value) override { put_value(value); }
    void write(SERIAL::i32 value) override { put_value(value); }
    void write(SERIAL::i64 value) override { put_value(value); }
    void write(float value) override { put_value(value); }
    void write(double value) override { put_value(value); }
    void write_array(const SERIAL::u8* v, size_t n) override { put_bytes(v, n); }
    void write_array(const SERIAL::u16* v, size_t n) override { put_bytes(v, n * 2); }
    void write_array(const SERIAL::u32* v, size_t n) override { put_bytes(v, n * 4); }
    void write_array(const SERIAL::u64* v, size_t n) override { put_bytes(v, n * 8); }
    void write_array(const SERIAL::i8* v, size_t n) override { put_bytes(v, n); }
    void write_array(const SERIAL::i16* v, size_t n) override { put_bytes(v, n * 2); }
    void write_array(const SERIAL::i32* v, size_t n) override { put_bytes(v, n * 4); }
    void write_array(const SERIAL::i64* v, size_t n) override { put_bytes(v, n * 8); }
    void write_array(const float* v, size_t n) override { put_bytes(v, n * 4); }
    void write_array(const double* v, size_t n) override { put_bytes(v, n * 8); }

private:
    template <typename T>
    void put_value(T value)
    {
        put_bytes(&value, sizeof value);
    }
    void put_bytes(const void* bytes, size_t count);
    // Hands the buffer to the file; false (validity cleared) when it takes less.
    bool flush_buffer();
    // Where the next value goes in the file.
    int64_t position() const { return m_flushed + static_cast<int64_t>(m_buffered); }
    void write_through(const void* bytes, size_t count);

    static const size_t BUFFER_SIZE = size_t(1) << 16;
    std::unique_ptr<char[]> m_buffer;
    size_t m_buffered = 0;
    int64_t m_flushed = 0;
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
    std::unordered_set<uint32_t> m_referenced;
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
