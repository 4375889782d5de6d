/*
 * Turns shader parameter values into calls on the Cg runtime. A path is first translated into the
 * name the effect declares, and a value is then sorted by its type: numbers go straight to the
 * parameter, an array size resizes it, and a tag is looked up as a texture. The texture route runs
 * through get_texture_for_sampler, which can fall back to a default texture, then binds the handle
 * through the context and fills the companion "_props" parameter. Without a context from
 * set_context, numbers still go through but textures are skipped.
 */
#include "hwrender/cgfx/cg_parameter.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/transaction.h"
#include "hwrender/cgfx/cg_context.h"
#include "hwrender/hwlib/hw_rc.h"
#include "hwrender/hwlib/hw_texture.h"
#include "scene/element/texture.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

namespace QV {
namespace HWSHADER {

// The head ends at the first "." or "[", and only the head goes through the mapping; the tail is
// kept. If the mapping leaves "lights" as it is, "lights[2].color" without the shader name becomes
// "kvd_lights[2].kvd_color". A null shader counts as an empty name.
std::string get_cg_parameter_name(const std::string& path, const char* shader, bool use_shader_name,
                                  const SHADERDB::Shader_parameter_mapping& mapping, bool* is_light_array)
{
    const size_t split = path.find_first_of(".[");
    const std::string head = path.substr(0, split);
    const std::string tail = split == std::string::npos ? std::string() : path.substr(split);
    if (is_light_array)
        *is_light_array = head == "lights";
    const std::string shader_name = shader ? shader : "";
    std::string result = "kvd_";
    if (use_shader_name)
        result += shader_name + "_";
    result += mapping.get_internal_name(shader_name, head) + tail;
    // The search goes on five characters later, past the dot and the inserted "kvd_"; starting
    // again at the same place would find the same dot without end.
    for (size_t at = result.find('.'); at != std::string::npos; at = result.find('.', at + 5))
        result.insert(at + 1, "kvd_");
    return result;
}

// 0 stands for a type that is none of the listed samplers, and get_texture_for_sampler then asks
// for no default texture.
int texture_type_of_sampler(CGtype type)
{
    switch (type) {
    case CG_SAMPLER1D:
        return 1;
    case CG_SAMPLER2D:
        return 4;
    case CG_SAMPLER3D:
        return 6;
    case CG_SAMPLERRECT:
        return 3;
    case CG_SAMPLERCUBE:
        return 7;
    default:
        return 0;
    }
}

namespace {

void fill(Texture_shading_properties* properties, const HWLIB::Hw_texture* texture, int own)
{
    if (!properties)
        return;
    properties->width = static_cast<int>(texture->get_width());
    properties->height = static_cast<int>(texture->get_height());
    properties->depth = static_cast<int>(texture->get_depth());
    properties->own_texture = own;
    // GPU textures here carry no scaling of their own.
    for (float& s : properties->scaling)
        s = 1.0f;
}

} // namespace

// The handle is written only when a texture is found, so a failed lookup leaves it at its entry
// value, and the fallback runs only if that is 0. The properties tell the cases apart: own_texture
// is 1 for the tag's texture and 0 for a default one, and with no default to be had every field is
// cleared.
bool get_texture_for_sampler(DB::Tag tag, DB::Transaction* transaction, CGparameter sampler,
                             HWLIB::Hw_texture_manager* textures, unsigned* handle,
                             Texture_shading_properties* properties)
{
    const int type = texture_type_of_sampler(cgGetParameterType(sampler));
    bool missing = false;
    if (tag.is_valid() && textures) {
        if (HWLIB::Hw_texture* texture = textures->get_hwtexture_from_texture(tag, transaction, type)) {
            *handle = texture->get_api_texture();
            fill(properties, texture, 1);
        } else {
            missing = true;
        }
    } else if (tag.is_valid()) {
        missing = true;
    }
    if (*handle == 0) {
        HWLIB::Hw_texture* fallback = textures && type != 0 ? textures->get_default_texture(type, 0) : nullptr;
        if (fallback) {
            *handle = fallback->get_api_texture();
            fill(properties, fallback, 0);
        } else if (properties) {
            *properties = Texture_shading_properties();
        }
    }
    return missing;
}

void Cg_parameter_setter::set_context(Cg_context* context) { m_context = context; }

HWLIB::Hw_texture_manager* Cg_parameter_setter::get_texture_manager() const
{
    HWLIB::Hw_rc* rc = m_context ? m_context->get_rc() : nullptr;
    return rc ? rc->get_texture_manager() : nullptr;
}

bool Cg_parameter_setter::set_cg_parameter(CGparameter parameter, CGparameter struct_parameter,
                                           const SHADERDB::Leaf_parameter_value& value, DB::Transaction* transaction)
{
    using Value = SHADERDB::Leaf_parameter_value;
    const int count = static_cast<int>(value.item_count());
    // A value of no items sets nothing: the runtime would read an array that is not there.
    const bool empty = count <= 0;
    switch (value.type()) {
    case Value::BOOL: {
        const bool* data = nullptr;
        value.get_value_p(data);
        if (empty || !data)
            return false;
        // The booleans widen to 1.0 or 0.0 in a member buffer, which keeps its storage between
        // calls.
        m_scratch.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            m_scratch[static_cast<size_t>(i)] = data[i] ? 1.0f : 0.0f;
        cgSetParameterValuefc(parameter, count, m_scratch.data());
        return false;
    }
    case Value::INT32: {
        const int* data = nullptr;
        value.get_value_p(data);
        if (!empty && data)
            cgSetParameterValueir(parameter, count, data);
        return false;
    }
    case Value::FLOAT32: {
        const float* data = nullptr;
        value.get_value_p(data);
        if (!empty && data)
            cgSetParameterValuefr(parameter, count, data);
        return false;
    }
    case Value::FLOAT64: {
        const double* data = nullptr;
        value.get_value_p(data);
        if (!empty && data)
            cgSetParameterValuedr(parameter, count, data);
        return false;
    }
    case Value::ARRAY_SIZE: {
        const int size = static_cast<int>(value.get_array_size());
        // The size is compared first, so an array that already fits is not resized.
        if (cgGetArraySize(parameter, 0) != size) {
            if (size == 0)
                if (LOG::ILogger* log = LOG::mod_log)
                    log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 27,
                                 "Setting Cg array to size 0, will trigger an error.");
            cgSetArraySize(parameter, size);
        }
        return false;
    }
    case Value::TAG:
        break;
    default:
        if (LOG::ILogger* log = LOG::mod_log)
            log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 26, "Type %s unsupported in Cg", value.get_type_name());
        return false;
    }

    const unsigned* tags = nullptr;
    value.get_value_p(tags);
    const DB::Tag tag(tags && !empty ? tags[0] : 0u);
    bool is_texture;
    // A valid tag must name a texture element, which takes a transaction to check. Tag 0 has no
    // class, so the parameter decides: an unset sampler still goes on and can get the default
    // texture.
    if (tag.is_valid())
        is_texture = transaction && transaction->get_class_id(tag) == TEXTURE::Texture::CLASS_ID;
    else
        is_texture = cgGetParameterClass(parameter) == CG_PARAMETERCLASS_SAMPLER;
    if (!m_context || !is_texture)
        return false;
    const char* name = cgGetParameterName(parameter);
    const std::string props = std::string(name ? name : "") + "_props";
    CGparameter property = nullptr;
    bool result = false;
    if (struct_parameter) {
        // A member's name carries its path: "s.map" gives "s.map_props", and the part after the
        // first dot, "map_props", is looked up in the structure. The result is true whether or not
        // that member exists.
        const size_t dot = props.find('.');
        if (dot != std::string::npos)
            property = cgGetNamedStructParameter(struct_parameter, props.substr(dot + 1).c_str());
        result = true;
    } else {
        property = cgGetNamedEffectParameter(cgGetParameterEffect(parameter), props.c_str());
    }
    unsigned handle = 0;
    Texture_shading_properties properties;
    get_texture_for_sampler(tag, transaction, parameter, get_texture_manager(), &handle, &properties);
    m_context->set_texture(parameter, handle);
    if (property) {
        const int values[4] = {properties.width, properties.height, properties.depth, properties.own_texture};
        cgSetParameterValueic(property, 4, values);
    }
    return result;
}

} // namespace HWSHADER
} // namespace QV
