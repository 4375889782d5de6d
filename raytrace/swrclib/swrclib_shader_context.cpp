#include "raytrace/swrclib/swrclib_shader_context.h"

#include "db/core/transaction.h"
#include "raytrace/swrclib/swrclib_shader_state.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"

namespace QV {
namespace SWRCLIB {

Swrclib_context::Swrclib_context(DB::Transaction* transaction, DB::Tag scene)
    : m_transaction(transaction), m_scene(scene)
{
}

Swrclib_context::~Swrclib_context() = default;

void Swrclib_context::set(DB::Transaction* transaction, DB::Tag scene)
{
    m_transaction = transaction;
    m_scene = scene;
    m_scene_access.reset();
}

const TRAVERSE::Access_scene* Swrclib_context::get_scene_access() const
{
    if (!m_scene_access && m_transaction && m_scene.is_valid())
        m_scene_access.reset(new TRAVERSE::Access_scene(m_scene, m_transaction));
    return m_scene_access.get();
}

SHADER::Pool<SHADER::State>::Pooled* Swrclib_context::create_shader_state()
{
    return new Swrclib_state(this);
}

void Swrclib_context::pop_shader()
{
    if (!m_shader_stack.empty())
        m_shader_stack.pop_back();
}

const char* Swrclib_context::get_current_shader_name() const
{
    if (m_shader_stack.empty() || !m_shader_stack.back() || !m_transaction)
        return nullptr;
    return m_transaction->tag_to_name(m_shader_stack.back()->m_function);
}

} // namespace SWRCLIB
} // namespace QV
