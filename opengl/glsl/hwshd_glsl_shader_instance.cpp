/*
 * Sends one instance's parameter values to the uniform objects of several programs. The first
 * update for a program builds a key per parameter and remembers those that found an object; later
 * updates go straight through that list. Replacing the parameters empties the lists of all
 * programs.
 */
#include "opengl/glsl/hwshd_glsl_shader_instance.h"

namespace QV {
namespace HWSHADER {

void Glsl_shader_instance::set_parameters(std::vector<SHADERDB::Parameter_info> parameters)
{
    m_parameters = std::move(parameters);
    // The cached entries are indices into the old vector and would pair keys with the wrong
    // values.
    m_variable_infos.clear();
    ++m_parameters_version;
}

void Glsl_shader_instance::update_uniforms(std::uint64_t program, const Key_of& key_of,
                                           const Finder& find)
{
    if (!find)
        return;
    const auto cached = m_variable_infos.find(program);
    if (cached != m_variable_infos.end()) {
        for (const Variable_info& info : cached->second) {
            if (info.parameter_index >= m_parameters.size())
                continue;
            // Only the key is cached, not the object, so each update looks the object up again.
            if (Uniform_kvd_variable_base* u = find(info.uniform_name))
                u->set_uniform_variable_values(m_parameters[info.parameter_index].m_value);
        }
        return;
    }
    if (!key_of)
        return;
    std::vector<Variable_info> infos;
    for (std::size_t i = 0; i < m_parameters.size(); ++i) {
        std::string key = key_of(m_parameters[i]);
        if (Uniform_kvd_variable_base* u = find(key)) {
            u->set_uniform_variable_values(m_parameters[i].m_value);
            infos.push_back({i, std::move(key)});
        }
    }
    // With nothing found the keys are built again next time.
    if (!infos.empty())
        m_variable_infos[program] = std::move(infos);
}

const std::vector<Glsl_shader_instance::Variable_info>*
Glsl_shader_instance::get_variable_infos(std::uint64_t program) const
{
    // The pointer stays valid until set_parameters() or forget() removes the entry.
    const auto found = m_variable_infos.find(program);
    return found == m_variable_infos.end() ? nullptr : &found->second;
}

} // namespace HWSHADER
} // namespace QV
