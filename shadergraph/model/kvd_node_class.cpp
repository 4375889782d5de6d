/*
 * Keeps node classes, the unit source they share and the interface wrappers alive by reference
 * counts. A wrapper holds a reference on its class and the class holds one on its source, so
 * dropping the last wrapper can free the whole chain. A generated shader is instead owned outright
 * by its wrapper. The getters accept a null class or shader and then answer null, zero or an empty
 * text.
 */
#include "shadergraph/model/kvd_node_class.h"

#include "compiler/generated_shader/generated_shader.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

namespace QV {
namespace COMPILER {

Precompiled_src_code::Precompiled_src_code(SYNTAX_TREE::Compilation_unit* unit)
    : m_unit(unit), m_references(0)
{
}

void Precompiled_src_code::add_reference(Kvd_node_class* user)
{
    (void)user;
    ++m_references;
}

void Precompiled_src_code::remove_reference(Kvd_node_class* user)
{
    (void)user;
    // The object may be gone when this returns, so a caller must not touch it again. The count
    // starts at zero, so a removal without an earlier add also deletes it.
    if (--m_references <= 0)
        delete this;
}

Kvd_node_class::Kvd_node_class(Precompiled_src_code* source, const char* shader)
    : m_source(source), m_shader(shader ? shader : ""), m_count(1)
{
    if (m_source)
        m_source->add_reference(this);
}

Kvd_node_class::~Kvd_node_class()
{
    if (m_source)
        m_source->remove_reference(this);
}

void Kvd_node_class::release()
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last holder.
    // Acquire-release order makes what other threads wrote before their release visible to the
    // destructor.
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

} // namespace COMPILER

namespace VSDK {

void check_global_vsdk_lock() {}

namespace {
bool s_global_vsdk_lock_enabled = false;
bool s_global_vsdk_lock = false;
} // namespace

void enable_vsdk_lock() { s_global_vsdk_lock_enabled = true; }
bool is_vsdk_lock_enabled() { return s_global_vsdk_lock_enabled; }
void acquire_vsdk_lock() { s_global_vsdk_lock = true; }
void release_vsdk_lock() { s_global_vsdk_lock = false; }
bool is_vsdk_locked() { return s_global_vsdk_lock; }

Kvd_node_class_wrapper::Kvd_node_class_wrapper(COMPILER::Kvd_node_class* node_class)
    : m_class(node_class)
{
    if (m_class)
        m_class->reference();
}

Kvd_node_class_wrapper::~Kvd_node_class_wrapper()
{
    if (m_class)
        m_class->release();
}

Interface* Kvd_node_class_wrapper::get_interface(int id)
{
    if (id != INTERFACE_ID)
        return nullptr;
    // The caller receives a reference of its own and has to release it.
    reference();
    return this;
}

const char* Kvd_node_class_wrapper::get_file_name() const
{
    // The pointer leads into the class's own string, so it holds only until the file name is set
    // again or the class goes.
    return m_class && !m_class->get_file_name().empty() ? m_class->get_file_name().c_str() : nullptr;
}

COMPILER::Kvd_node_class* unwrap_kvd_node_class(const IKvd_node_class* node_class)
{
    // The cast gives null for a null pointer as well as for a foreign implementation. No reference
    // is added to the class returned.
    const auto* wrapper = dynamic_cast<const Kvd_node_class_wrapper*>(node_class);
    return wrapper ? wrapper->get_node_class() : nullptr;
}

Generated_shader_wrapper::~Generated_shader_wrapper()
{
    delete m_shader;
}

Interface* Generated_shader_wrapper::get_interface(int id)
{
    if (id == IGenerated_shader::INTERFACE_ID) {
        reference();
        return this;
    }
    // This test is what permits the static_cast to Software_shader below.
    if (!m_shader || m_shader->get_type() != COMPILER::Generated_shader::SOFTWARE)
        return nullptr;
    // A plug-in marks the object it offers by the id it answers as its target.
    IGenerated_shader* attached =
        static_cast<COMPILER::Software_shader*>(m_shader)->get_plugin_shader();
    if (!attached ||
        reinterpret_cast<std::intptr_t>(attached->get_interface_target()) != id)
        return nullptr;
    // The reference goes to the plug-in's object, not to this wrapper, since that is what the
    // caller will release.
    attached->reference();
    return attached;
}

const char* Generated_shader_wrapper::get_language() const
{
    return m_shader ? m_shader->get_language_id() : nullptr;
}

ICompiler_options* Generated_shader_wrapper::get_compilation_options() const
{
    return m_shader ? m_shader->get_compilation_options() : nullptr;
}

int Generated_shader_wrapper::get_source_code_count() const
{
    return m_shader ? m_shader->get_part_count() : 0;
}

const char* Generated_shader_wrapper::get_source_code_ext(int index) const
{
    return m_shader ? m_shader->get_part_extension(index) : nullptr;
}

int Generated_shader_wrapper::get_source_code_size(int index) const
{
    const std::string* code = m_shader ? m_shader->get_part_code(index) : nullptr;
    return code ? static_cast<int>(code->size()) : 0;
}

void Generated_shader_wrapper::get_source_code(int index, char* buffer, int size) const
{
    if (!buffer || size <= 0)
        return;
    const std::string* code = m_shader ? m_shader->get_part_code(index) : nullptr;
    if (!code) {
        buffer[0] = '\0';
        return;
    }
    // Room is kept for the terminator: ten characters of code and a size of 5 copy four and put
    // the zero at index 4. get_source_code_size() does not count that zero, so a full copy needs
    // one byte more. The check for a positive size keeps the subtraction from wrapping.
    const size_t length = std::min(code->size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, code->data(), length);
    buffer[length] = '\0';
}

} // namespace VSDK
} // namespace QV
