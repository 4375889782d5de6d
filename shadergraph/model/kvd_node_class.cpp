#include "shadergraph/model/kvd_node_class.h"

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
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

} // namespace COMPILER

namespace VSDK {

void check_global_vsdk_lock() {}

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
    (void)id;
    return nullptr;
}

Interface* Generated_shader_wrapper::get_interface(int id)
{
    (void)id;
    return nullptr;
}

} // namespace VSDK
} // namespace QV
