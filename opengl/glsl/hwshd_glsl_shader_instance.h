// The parameter set of one traversed shader instance, shared by every material program that
// draws it, and the keys under which each of those programs receives the parameters. Keys
// are cached per program: two programs compiled from different code may declare different
// subsets of the instance's parameters, so one program's keys must not stand for another's.
//
//   instance.set_parameters(collected);
//   instance.update_uniforms(shader_id, key_of, find);   // per activation
#ifndef OPENGL_GLSL_HWSHD_GLSL_SHADER_INSTANCE_H
#define OPENGL_GLSL_HWSHD_GLSL_SHADER_INSTANCE_H

#include "opengl/glsl/hwshd_glsl_uniform_kvd.h"
#include "shaderdb/shaderdb_leaf_params.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {

class Glsl_shader_instance {
public:
    struct Variable_info {
        std::size_t parameter_index;
        std::string uniform_name;
    };
    // The uniform key of a parameter (the one naming rule of the generated code).
    typedef std::function<std::string(const SHADERDB::Parameter_info&)> Key_of;
    // The program's uniform object under a key, or null.
    typedef std::function<Uniform_kvd_variable_base*(const std::string& key)> Finder;

    void set_use_number(unsigned n) { m_use_number = n; }
    unsigned get_use_number() const { return m_use_number; }

    // New parameters: every program's cached keys go.
    void set_parameters(std::vector<SHADERDB::Parameter_info> parameters);
    const std::vector<SHADERDB::Parameter_info>& get_parameters() const { return m_parameters; }

    // Hands every parameter's value to the program's uniform object for it. The first update
    // for a program that finds any object keeps that program's keys; later ones use them.
    void update_uniforms(std::uint64_t program, const Key_of& key_of, const Finder& find);
    // The cached keys of a program, null before its first successful update.
    const std::vector<Variable_info>* get_variable_infos(std::uint64_t program) const;
    // Changes each time the parameters are replaced, which drops every program's keys.
    unsigned get_parameters_version() const { return m_parameters_version; }
    // The program is gone.
    void forget(std::uint64_t program) { m_variable_infos.erase(program); }

private:
    unsigned m_use_number = 0;
    unsigned m_parameters_version = 0;
    std::vector<SHADERDB::Parameter_info> m_parameters;
    std::map<std::uint64_t, std::vector<Variable_info>> m_variable_infos;
};

} // namespace HWSHADER
} // namespace QV

#endif
