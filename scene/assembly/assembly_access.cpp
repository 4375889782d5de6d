/*
 * Opens an assembly in two hops: the given tag names a reference, the reference holds the tag of
 * the assembly, and the read handle is put on that second tag. The getters go through m_element,
 * which is null when either hop yields nothing. The edit handle runs the same resolution first,
 * then opens an edit on the resolved tag and points m_element at the edited object, so reads
 * through it see its own changes.
 */
#include "scene/assembly/assembly_access.h"

namespace QV {
namespace ASSEMBLY {

Access_assembly::Access_assembly(DB::Tag reference, DB::Transaction* transaction)
{
    set(reference, transaction);
}

Access_assembly::Access_assembly(const std::string& name, DB::Transaction* transaction)
{
    set(transaction->name_to_tag(prefix_tag_name(name).c_str()), transaction);
}

Access_assembly::Access_assembly(const Access_assembly& other)
    : m_access(other.m_access), m_reference(other.m_reference)
{
    // Taken from this object's own handle: the pointer in other may belong to an edit or end with
    // other's access.
    m_element = other.m_element ? m_access.get_ptr() : nullptr;
}

void Access_assembly::set(DB::Tag reference, DB::Transaction* transaction)
{
    // For an unchanged reference the resolved assembly tag is reused, and only the access is
    // renewed for the transaction.
    if (reference == m_reference && m_access.get_tag().is_valid()) {
        m_access.set_access(m_access.get_tag(), transaction);
    } else {
        m_reference = reference;
        DB::Tag element;
        if (reference.is_valid()) {
            DB::Access<Assembly_reference> ref(reference, transaction);
            if (ref.get_ptr() && !ref.is_empty_stand_in())
                element = ref->get_assembly_impl_tag();
        }
        m_access.set_access(element, transaction);
    }
    m_element = m_access.get_ptr() && !m_access.is_empty_stand_in() ? m_access.get_ptr() : nullptr;
}

Edit_assembly::Edit_assembly(DB::Tag reference, DB::Transaction* transaction)
    : Access_assembly(reference, transaction)
{
    // The base constructor calls its own set(), since virtual calls do not reach a derived class
    // during construction, so the edit is opened here.
    open_edit(transaction);
}

Edit_assembly::Edit_assembly(const std::string& name, DB::Transaction* transaction)
    : Access_assembly(name, transaction)
{
    open_edit(transaction);
}

// The edit, a member of this class, is published before the base releases the read handle.
Edit_assembly::~Edit_assembly() = default;

void Edit_assembly::open_edit(DB::Transaction* transaction)
{
    m_edited = nullptr;
    if (!m_element)
        return;
    const DB::Tag tag = m_access.get_tag();
    m_edited = m_edit.set_edit(tag, transaction, DB::JOURNAL_ALL);
    m_element = m_edited;
}

void Edit_assembly::set(DB::Tag reference, DB::Transaction* transaction)
{
    m_edit.finish_edit();
    Access_assembly::set(reference, transaction);
    open_edit(transaction);
}

bool Edit_assembly::file_load(const std::string& caller, DB::Transaction* transaction,
                              const char* file, qv::ICstate* state)
{
    return m_edited && m_edited->file_load(caller, transaction, file, state);
}

void Edit_assembly::set_root(DB::Tag tag)
{
    if (m_edited)
        m_edited->set_root(tag);
}

void Edit_assembly::set_camera_inst(DB::Tag tag)
{
    if (m_edited)
        m_edited->set_camera_inst(tag);
}

void Edit_assembly::set_options(DB::Tag tag)
{
    if (m_edited)
        m_edited->set_options(tag);
}

DB::Tag Edit_assembly::store_member(DB::Transaction* transaction, const char* name,
                                    SCENE::Scene_element_base* element, uint8_t privacy_level)
{
    if (!m_edited) {
        // Ownership of the element passes in even on an invalid handle, so it is freed here.
        delete element;
        return DB::Tag();
    }
    return m_edited->store_member(transaction, name, element, privacy_level);
}

} // namespace ASSEMBLY
} // namespace QV
