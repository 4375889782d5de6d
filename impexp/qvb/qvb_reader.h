// The binary scene reader: the importer for ".qvb" names and the deserializer that checks the
// header, reads the table of contents, gives every element of the file a new tag in the load
// transaction under its (namespaced) name, then reads each element's data into its entry,
// translating every tag reference from the writer's numbers to the new tags.
//
// The file is outside input: every count, offset, name length and class id is checked
// against the file before anything is allocated or stored, and nothing enters the database
// until the header and the whole table of contents have passed.
#ifndef IMPEXP_QVB_QVB_READER_H
#define IMPEXP_QVB_QVB_READER_H

#include "base/attr/dict/dictionary.h"
#include "base/disk/file.h"
#include "base/path/path.h"
#include "base/serial/serial.h"
#include "impexp/core/impexp.h"
#include "impexp/qvb/qvb_format.h"
#include "sched/data/data_module.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace QV {
namespace IMPQVB {

// Whether importers read element data at once (true) or leave the entries deferred.
extern bool g_batch_qvb_import;

class Impqvb_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init();
    void exit() {}
};

class Content_record_tag {
public:
    virtual ~Content_record_tag() = default;
    void set_content_record(const EXPQVB::Content_record& record) { m_record = record; }
    const EXPQVB::Content_record& peek_content_record() const { return m_record; }
    void set_real_tag(DB::Tag tag) { m_real_tag = tag; }
    DB::Tag get_real_tag() const { return m_real_tag; }
    std::string to_string() const;

private:
    EXPQVB::Content_record m_record;
    DB::Tag m_real_tag;
};

// "" for a null or empty namespace, else the namespace and "::".
std::string initialize_wrap_namespace_string(const char* name_space);
std::string get_namespace_scoped_name(const char* name, bool wrap, const std::string& wrap_namespace);

class Scene_file_deserializer : public SERIAL::File_deserializer {
public:
    explicit Scene_file_deserializer(SERIAL::Deserialization_manager* manager);
    ~Scene_file_deserializer() override;

    bool initialize(DB::Tag assembly_tag, CONT::Dictionary* options);
    bool open_file(const std::string& name);
    bool close_file();
    std::string get_last_error() const { return m_last_error; }
    bool deserialize_and_store_scene(DB::Transaction* transaction, const std::string& wrap,
                                     CONT::Dictionary* options);

    bool read_header();
    bool read_scene_table_of_contents(DB::Transaction* transaction, const std::string& wrap);
    bool deserialize_content_record();
    bool check_content_record_consistency();
    bool reconstruct_db_data_space(DB::Transaction* transaction, const std::string& wrap);
    bool read_scene(DB::Transaction* transaction);
    bool deserialize_scene_element(DB::Transaction* transaction, size_t index);

    bool can_raw_to_real_tag_mapping() const
    {
        return !m_content_record_tags.empty() && !m_raw_to_real.empty();
    }
    bool lookup_raw_to_real_tag(const unsigned& raw, DB::Tag& real) const;

    using SERIAL::File_deserializer::read;
    void read(DB::Tag* tag) override;

    // The file is read once into memory when it is opened, and every value comes from
    // there: a scene of many small elements costs no stream call per value.
    void read(char* bytes, size_t count) override;
    // Any byte other than 0 reads as true, as in every other reader.
    void read(bool* value) override
    {
        SERIAL::u8 byte = 0;
        get_value(&byte);
        *value = byte != 0;
    }
    void read(SERIAL::u8* value) override { get_value(value); }
    void read(SERIAL::u16* value) override { get_value(value); }
    void read(SERIAL::u32* value) override { get_value(value); }
    void read(SERIAL::u64* value) override { get_value(value); }
    void read(SERIAL::i8* value) override { get_value(value); }
    void read(SERIAL::i16* value) override { get_value(value); }
    void read(SERIAL::i32* value) override { get_value(value); }
    void read(SERIAL::i64* value) override { get_value(value); }
    void read(float* value) override { get_value(value); }
    void read(double* value) override { get_value(value); }
    void read_array(SERIAL::u8* values, size_t count) override { get_bytes(values, count, 1); }
    void read_array(SERIAL::u16* values, size_t count) override { get_bytes(values, count, 2); }
    void read_array(SERIAL::u32* values, size_t count) override { get_bytes(values, count, 4); }
    void read_array(SERIAL::u64* values, size_t count) override { get_bytes(values, count, 8); }
    void read_array(SERIAL::i8* values, size_t count) override { get_bytes(values, count, 1); }
    void read_array(SERIAL::i16* values, size_t count) override { get_bytes(values, count, 2); }
    void read_array(SERIAL::i32* values, size_t count) override { get_bytes(values, count, 4); }
    void read_array(SERIAL::i64* values, size_t count) override { get_bytes(values, count, 8); }
    void read_array(float* values, size_t count) override { get_bytes(values, count, 4); }
    void read_array(double* values, size_t count) override { get_bytes(values, count, 8); }
    bool can_read(size_t count) const override
    {
        return is_valid() && count <= m_bytes.size() - m_position;
    }

    DB::Tag get_rootgroup_tag() const;
    DB::Tag get_camera_inst_tag() const;
    DB::Tag get_options_tag() const;
    const EXPQVB::Qvb_header_data& get_header_data() const { return m_header_data; }
    const std::vector<Content_record_tag>& get_content_record_tags() const
    {
        return m_content_record_tags;
    }

protected:
    std::string describe_position() const override;

private:
    void update_option();
    DB::Tag root_of(const char* key) const;
    bool seek(int64_t offset);
    // Removes the entries from `first` on and marks the scene lost.
    void drop_unread(DB::Transaction* transaction, size_t first);
    template <typename T>
    void get_value(T* value)
    {
        if (sizeof(T) <= m_bytes.size() - m_position && is_valid()) {
            std::memcpy(value, m_bytes.data() + m_position, sizeof(T));
            m_position += sizeof(T);
            return;
        }
        *value = T();
        short_read(sizeof(T));
    }
    void get_bytes(void* values, size_t count, size_t size);
    void short_read(size_t count);

    std::vector<char> m_bytes;
    size_t m_position = 0;

    DISK::File m_file{true};
    std::vector<Content_record_tag> m_content_record_tags;
    std::map<uint32_t, int32_t> m_raw_to_real;
    // The end of each element record: the next record's offset or the table's.
    std::vector<int64_t> m_record_ends;
    std::string m_last_error = "no_error";
    CONT::Dictionary m_options;
    bool m_is_verbose = false;
    uint32_t m_null_tag_count = 0;
    // The read stopped before every element had its data; the entries without data are gone.
    bool m_scene_lost = false;
    bool m_is_use_scoped_namespace = true;
    EXPQVB::Qvb_header_data m_header_data;
    DB::Tag m_assembly_tag;
};

class Impqvb_importer : public IMPEXP::Importer {
public:
    // Elements are made through manager; null takes the data module's.
    explicit Impqvb_importer(SERIAL::Deserialization_manager* manager = nullptr);
    bool open(DB::Transaction* transaction, const char* file_name, DB::Tag path_context,
              SCENE::Assembly_base* assembly, const char* scope_name,
              std::set<std::string>* dir_list) override;
    bool read(DB::Transaction* transaction) override;
    void close() override;
    DB::Tag get_rootgroup() const override { return m_deserializer.get_rootgroup_tag(); }
    DB::Tag get_camera_inst() const override { return m_deserializer.get_camera_inst_tag(); }
    DB::Tag get_options() const override { return m_deserializer.get_options_tag(); }
    const Scene_file_deserializer& peek_deserializer() const { return m_deserializer; }

private:
    static SYSTEM::Access_module<DATA::Data_module> bind_data_module(
        SERIAL::Deserialization_manager* manager);
    static SERIAL::Deserialization_manager* manager_of(
        SERIAL::Deserialization_manager* manager,
        const SYSTEM::Access_module<DATA::Data_module>& data);

    // Declared ahead of the deserializer, which is made through the module's manager. Held
    // from the reader's making to its close.
    SYSTEM::Access_module<DATA::Data_module> m_data_module;
    bool m_uses_data_module;
    Scene_file_deserializer m_deserializer;
    SCENE::Assembly_base* m_assembly = nullptr;
    std::string m_wrap_namespace;
    SYSTEM::Access_module<PATH::Path_module> m_path_module;
};

} // namespace IMPQVB
} // namespace QV

#endif
