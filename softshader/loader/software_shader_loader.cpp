/*
 * Connects the software-shader module with the shader database, the shader system and the manager
 * that builds and caches shaders. A static registration passes on install_software_shader_loader,
 * which sets make_loader as the module's builder factory; a loader made that way forwards shader
 * requests to its manager. The loader's constructor and destructor also set and clear the built-in
 * shader factories of the scene traversal.
 */
#include "softshader/loader/software_shader_loader.h"

#include "scene/traverse/traverse_func.h"
#include "softshader/builtin/displace_builtin_shader.h"
#include "softshader/builtin/simp_phong_brdf.h"
#include "softshader/builtin/surface_shaders.h"

namespace QV {
namespace SOFTSHAD {

namespace {

std::unique_ptr<Software_shader_builder> make_loader()
{
    return std::unique_ptr<Software_shader_builder>(new Software_shader_loader);
}

// Lets the render module install the loader in every program this library is linked into.
Software_shader_loader_registration s_linked(install_software_shader_loader);

SHADER::Shader* make_builtin_surface(int surface_type, const SSHAD::Simplify_shader* simplified)
{
    return SWBUILTIN::surface_shader_factory(SWBUILTIN::Surface_shader_type(surface_type), simplified);
}

SHADER::Shader* make_builtin_displace(const SSHAD::Simplify_shader* simplified)
{
    // The shader only reads the record it is bound to.
    return SWBUILTIN::displace_shader_factory(const_cast<SSHAD::Simplify_shader*>(simplified));
}

// The traversal is handed this table's address, so the table needs static storage. The entries go
// by position: surface shader, displacement shader, surface BRDF.
const TRAVERSE::Builtin_shader_factories s_builtin_factories = {make_builtin_surface, make_builtin_displace,
                                                                 SWBUILTIN::surface_brdf_factory};

} // namespace

// Members are built in the order of their declaration, so m_shaderdb and m_system are ready when
// the manager receives its pointers to them. If the module access is empty, the manager gets a
// null database.
Software_shader_loader::Software_shader_loader()
    : m_manager(new Sw_shader_mgr(m_shaderdb.get() ? m_shaderdb->get_shaderdb() : nullptr, &m_system))
{
    TRAVERSE::set_builtin_shader_factories(&s_builtin_factories);
}

Software_shader_loader::~Software_shader_loader()
{
    // The built-ins already made stay with their leaves; they need nothing of this loader.
    TRAVERSE::set_builtin_shader_factories(nullptr);
}

Software_shader* Software_shader_loader::create_shader(const Sw_shader_settings& settings,
                                                       DB::Transaction* transaction, const DB::Tag& tag)
{
    return m_manager->create_shader(settings, transaction, tag);
}

SHADERDB::IShader_db* Software_shader_loader::get_shaderdb()
{
    return m_shaderdb.get() ? m_shaderdb->get_shaderdb() : nullptr;
}

bool Software_shader_loader::is_korvid_trace()
{
    return m_shaderdb.get() && m_shaderdb->is_korvid_trace();
}

void Software_shader_loader::set_temp_directory(const std::string& directory)
{
    // Without the shader-database module the directory is dropped, not kept for later.
    if (m_shaderdb.get())
        m_shaderdb->set_temp_directory(directory.c_str());
}

void install_software_shader_loader()
{
    set_software_shader_builder_factory(make_loader);
}

} // namespace SOFTSHAD
} // namespace QV
