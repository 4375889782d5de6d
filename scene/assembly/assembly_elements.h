// The database side of an assembly: the loaded assembly element ('_AsI', which importers
// store into), its named reference ('_AsR', stored under prefix_tag_name(name)) and the
// resource that lists importer directories ('_Asr', stored under name + "--resource").
#ifndef SCENE_ASSEMBLY_ASSEMBLY_ELEMENTS_H
#define SCENE_ASSEMBLY_ASSEMBLY_ELEMENTS_H

#include "db/core/element.h"
#include "db/core/types.h"
#include "scene/element/dbassembly.h"
#include "scene/element/scene.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace qv {
class ICstate;
}

namespace QV {
namespace ASSEMBLY {

const char* const ASSEMBLY_PREFIX = "::int::assembly::";
// "::int::assembly::" followed by the name: the database name of the assembly's reference.
std::string prefix_tag_name(const std::string& name);

class Assembly_impl
    : public SCENE::Assembly_base,
      public SCENE::Scene_element<Assembly_impl, SCENE::make_class_id('_', 'A', 's', 'I')> {
public:
    Assembly_impl() = default;
    Assembly_impl(const char* name, const char* file, DB::Tag reference, DB::Tag scene);
    // The attribute set and every field; the importer interface base holds nothing.
    Assembly_impl(const Assembly_impl& other);
    Assembly_impl& operator=(const Assembly_impl&) = delete;

    // Assembly_base: what importers store lands in the members.
    DB::Tag get_tag() const override { return m_reference; }
    DB::Tag store_member(DB::Transaction* transaction, const char* name,
                         SCENE::Scene_element_base* element, uint8_t privacy_level) override;
    void store_member(DB::Transaction* transaction, const char* name,
                      SCENE::Scene_element_base* element, DB::Tag tag,
                      uint8_t privacy_level) override;
    void modify_member(DB::Transaction*, DB::Tag) override {}
    void delete_member(DB::Transaction* transaction, DB::Tag tag) override;
    DB::Tag get_context() const override { return m_context; }

    size_t get_size() const override;
    unsigned int bundle(DB::Tag* results, unsigned int size) const override;
    void get_scene_element_references(std::set<DB::Tag>* result) const override;
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    std::string get_class_name() const override { return "Assembly_impl"; }

    // Loads the scene file (given or already known) through the host's importer callback;
    // false, with the reason logged, when nothing was loaded.
    bool file_load(const std::string& caller, DB::Transaction* transaction, const char* file,
                   qv::ICstate* state);

    // Stores the render scene data of a top-level assembly: its traversed scene, to which
    // renderers attach their own data.
    void create_frames(DB::Transaction* transaction);

    const char* get_name() const { return m_name.empty() ? nullptr : m_name.c_str(); }
    const char* get_file() const { return m_file.empty() ? nullptr : m_file.c_str(); }
    void set_file(const char* file) { m_file = file ? file : ""; }
    DB::Tag get_root() const { return m_root; }
    DB::Tag get_camera_inst() const { return m_camera_instance; }
    DB::Tag get_options() const { return m_options; }
    DB::Tag get_scene() const { return m_scene; }
    DB::Tag get_render_scene_data() const { return m_render_scene_data; }
    void set_root(DB::Tag tag) { m_root = tag; }
    void set_camera_inst(DB::Tag tag) { m_camera_instance = tag; }
    void set_options(DB::Tag tag) { m_options = tag; }
    void set_context(DB::Tag tag) { m_context = tag; }
    const std::set<DB::Tag>& get_members() const { return m_members; }

private:
    DB::Tag m_reference;
    std::string m_name;
    std::string m_file;
    std::uint32_t m_format = 1;
    DB::Tag m_root;
    DB::Tag m_camera_instance;
    DB::Tag m_options;
    DB::Tag m_scene;
    std::set<DB::Tag> m_members;
    DB::Tag m_render_scene_data;
    DB::Tag m_context;
    // The importer that read the file, of the import/export module's own type; it lives until
    // the next load attempt or the element's end. Not streamed: it belongs to this host.
    std::shared_ptr<void> m_importer;
};

class Assembly_reference
    : public DB::Element<Assembly_reference, SCENE::make_class_id('_', 'A', 's', 'R')> {
public:
    Assembly_reference() = default;
    // Load count 0, touched now.
    Assembly_reference(DB::Tag assembly, double expire_interval, DB::Tag scene);

    std::uint32_t increment_load_count() { return ++m_load_count; }
    std::uint32_t decrement_load_count() { return m_load_count ? --m_load_count : 0; }
    std::uint32_t get_load_count() const { return m_load_count; }
    // The time stamp becomes the cluster's synchronized time (0 without a data module).
    void touch();
    double get_expire_interval() const { return m_expire_interval; }
    double get_timestamp() const { return m_timestamp; }
    DB::Tag get_assembly_impl_tag() const { return m_assembly; }
    DB::Tag get_scene_tag() const { return m_scene; }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    unsigned int bundle(DB::Tag* results, unsigned int size) const override;
    void get_references(std::set<DB::Tag>* result) const override;
    std::string get_class_name() const override { return "Assembly_reference"; }

private:
    DB::Tag m_assembly;
    DB::Tag m_scene;
    std::uint32_t m_load_count = 0;
    double m_expire_interval = 0.0;
    double m_timestamp = 0.0;
};

class Assembly_resource
    : public DB::Element<Assembly_resource, SCENE::make_class_id('_', 'A', 's', 'r')> {
public:
    void register_importer_directory(const std::string& path) { m_dirs.insert(path); }
    const std::set<std::string>& get_importer_dirs() const { return m_dirs; }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    size_t get_size() const override { return 48 + 32 * m_dirs.size(); }
    std::string get_class_name() const override { return "Assembly_resource"; }

private:
    std::set<std::string> m_dirs;
};

// Reads a text of an assembly's stream forms. Texts are written as C strings, so one read with
// a zero byte inside ends there: what is kept is what the next write gives.
void read_text(SERIAL::Deserializer* deserializer, std::string* text);

// Registers '_AsI', '_AsR', '_Asr', '_AsL' and '_AsT' where their ids are free.
void register_assembly_classes(SERIAL::Deserialization_manager* manager);

} // namespace ASSEMBLY
} // namespace QV

#endif
