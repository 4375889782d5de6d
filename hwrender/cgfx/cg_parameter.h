// Shader values onto Cg parameters: the naming rule from a shader parameter path to the
// parameter the effect code declares for it, the setter that hands a value of any type to the
// runtime (texture tags become bound textures with a companion property parameter), the
// texture lookup with its default, and the list of values a material instance holds.
#ifndef HWRENDER_CGFX_CG_PARAMETER_H
#define HWRENDER_CGFX_CG_PARAMETER_H

#include "db/core/types.h"
#include "hwrender/cg/cg_runtime.h"
#include "shaderdb/shaderdb_leaf_value.h"

#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace DB {
class Transaction;
}
namespace HWLIB {
class Hw_texture_manager;
}
namespace SHADERDB {
class Shader_parameter_mapping;
}
namespace HWSHADER {

class Cg_context;

// "kvd_" + [shader + "_"] + the internal name of the path's head + its tail, with "kvd_"
// after every "."; `is_light_array` tells whether the head is "lights".
std::string get_cg_parameter_name(const std::string& path, const char* shader, bool use_shader_name,
                                  const SHADERDB::Shader_parameter_mapping& mapping, bool* is_light_array);

struct Texture_shading_properties {
    int width = 0;
    int height = 0;
    int depth = 0;
    int own_texture = 0;
    float scaling[3] = {0, 0, 0};
};

// The texture type a sampler of this Cg type reads (Hw_texture_type numbering).
int texture_type_of_sampler(CGtype type);

// True when a non-zero tag gave no GPU texture. The handle is cleared by the caller; a
// non-zero handle on entry keeps the default texture away.
bool get_texture_for_sampler(DB::Tag tag, DB::Transaction* transaction, CGparameter sampler,
                             HWLIB::Hw_texture_manager* textures, unsigned* handle,
                             Texture_shading_properties* properties);

class Cg_parameter_setter {
public:
    Cg_parameter_setter() = default;
    Cg_parameter_setter(const Cg_parameter_setter&) = delete;
    Cg_parameter_setter& operator=(const Cg_parameter_setter&) = delete;

    void set_context(Cg_context* context);
    // The rendering context's, asked at each use: a context makes its texture manager after
    // its shader manager, whose paths set their setters up.
    HWLIB::Hw_texture_manager* get_texture_manager() const;
    // True only when a texture was set through a struct parameter.
    bool set_cg_parameter(CGparameter parameter, CGparameter struct_parameter,
                          const SHADERDB::Leaf_parameter_value& value, DB::Transaction* transaction);

private:
    Cg_context* m_context = nullptr;
    std::vector<float> m_scratch;
};

class Leaf_parameter_list {
public:
    void add(const SHADERDB::Leaf_parameter_value& value) { m_values.push_back(value); }
    void clear() { m_values.clear(); }
    // Both null when the list is empty.
    std::pair<const SHADERDB::Leaf_parameter_value*, const SHADERDB::Leaf_parameter_value*> get_values() const
    {
        if (m_values.empty())
            return {nullptr, nullptr};
        return {m_values.data(), m_values.data() + m_values.size()};
    }

private:
    std::vector<SHADERDB::Leaf_parameter_value> m_values;
};

} // namespace HWSHADER
} // namespace QV

#endif
