// The shader system that generated plug-ins call back into: built-in BSDF models on request,
// and small integer ids for the texts a plug-in registers. One lives with the software-shader
// module; the registry has no lock, so callers serialise registrations.
//
//   Shader_system_impl system;
//   std::uint64_t id = system.register_string("diffuse");   // 0 for the first text
//   system.deregister_string("diffuse");
#ifndef SOFTSHADER_LOADER_SHADER_SYSTEM_IMPL_H
#define SOFTSHADER_LOADER_SHADER_SYSTEM_IMPL_H

#include <qv/korvid_runtime.h>

#include <cstdint>
#include <map>
#include <string>

namespace QV {
namespace SOFTSHAD {

class Shader_system_impl : public Shader_system {
public:
    // The built-in BSDF model id that stays hidden while the switch is 0.
    static const unsigned int GATED_BRDF_ID = 11;

    Shader_system_impl() = default;
    Shader_system_impl(const Shader_system_impl&) = delete;
    Shader_system_impl& operator=(const Shader_system_impl&) = delete;
    // Warns (module SWSH, number 0) about texts still registered.
    ~Shader_system_impl() override;

    // Null for id 11 while the switch is 0, and for an id outside 1 to 16; the adapter then
    // stays with the caller.
    Brdf* get_builtin_brdf(unsigned int id, Kvd_brdf_adapter* adapter) override;
    void release_builtin_brdf(Brdf* brdf) override;

    // The text's id: a new one, counted from 0, for a text not registered.
    std::uint64_t register_string(const char* text);
    // One registration fewer; the text goes at none, and ids start at 0 again once no text
    // is left.
    void deregister_string(const char* text);
    std::size_t registered_count() const { return m_strings.size(); }

    void set_builtin_brdf_switch(int value) { m_builtin_brdf_switch = value; }
    int get_builtin_brdf_switch() const { return m_builtin_brdf_switch; }

private:
    struct Entry {
        std::uint64_t id;
        int count;
    };
    int m_builtin_brdf_switch = 0;
    std::map<std::string, Entry> m_strings;
    std::uint64_t m_next_id = 0;
};

} // namespace SOFTSHAD
} // namespace QV

#endif
