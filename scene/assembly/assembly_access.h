// Read and edit handles on an assembly, opened with the tag of its reference or its plain name.
//
//   Access_assembly assembly(reference, transaction);
//   if (assembly.is_valid()) use(assembly.get_root());
#ifndef SCENE_ASSEMBLY_ASSEMBLY_ACCESS_H
#define SCENE_ASSEMBLY_ASSEMBLY_ACCESS_H

#include "db/core/access.h"
#include "scene/assembly/assembly_elements.h"

#include <string>

namespace QV {
namespace ASSEMBLY {

class Access_assembly {
public:
    Access_assembly(DB::Tag reference, DB::Transaction* transaction);
    // The reference named prefix_tag_name(name), even when marked removed.
    Access_assembly(const std::string& name, DB::Transaction* transaction);
    Access_assembly(const Access_assembly& other);
    Access_assembly& operator=(const Access_assembly&) = delete;
    virtual ~Access_assembly() = default;

    virtual void set(DB::Tag reference, DB::Transaction* transaction);
    virtual bool is_valid() const { return m_element != nullptr; }
    virtual DB::Tag get_tag() const { return m_reference; }
    // The getters below only on a valid handle.
    virtual DB::Tag get_root() const { return m_element->get_root(); }
    virtual DB::Tag get_camera_inst() const { return m_element->get_camera_inst(); }
    virtual DB::Tag get_options() const { return m_element->get_options(); }
    virtual DB::Tag get_scene() const { return m_element->get_scene(); }
    const char* get_name() const { return m_element->get_name(); }
    DB::Tag get_render_scene_data() const { return m_element->get_render_scene_data(); }
    const Assembly_impl* get_element() const { return m_element; }

protected:
    DB::Access<Assembly_impl> m_access;
    const Assembly_impl* m_element = nullptr;
    DB::Tag m_reference;
};

// Publishes its changes, with the journal "all" bits, when destroyed.
class Edit_assembly : public Access_assembly {
public:
    Edit_assembly(DB::Tag reference, DB::Transaction* transaction);
    Edit_assembly(const std::string& name, DB::Transaction* transaction);
    ~Edit_assembly() override;

    void set(DB::Tag reference, DB::Transaction* transaction) override;
    virtual bool file_load(const std::string& caller, DB::Transaction* transaction,
                           const char* file, qv::ICstate* state);
    void set_root(DB::Tag tag);
    void set_camera_inst(DB::Tag tag);
    void set_options(DB::Tag tag);
    DB::Tag store_member(DB::Transaction* transaction, const char* name,
                         SCENE::Scene_element_base* element, uint8_t privacy_level);

private:
    void open_edit(DB::Transaction* transaction);

    DB::Edit<Assembly_impl> m_edit;
    Assembly_impl* m_edited = nullptr;
};

} // namespace ASSEMBLY
} // namespace QV

#endif
