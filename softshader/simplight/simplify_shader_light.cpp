/*
 * Flattens the flags, the light element and the input values of a light's first shader into one
 * plain record. The retrieval resets the record, settles the shadow bit, reads the element and
 * then walks the shader values, which may replace or narrow what came before. Values that depend
 * on one another, such as attenuation and its mode or the two cone angles, are only collected in
 * the walk and combined after it, whichever of them is met first. The last steps blank the cone
 * fields of lights that are not spots and scale the colour.
 */
#include "softshader/simplight/simplify_shader_light.h"

#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "scene/element/function.h"
#include "scene/element/light.h"
#include "shaderdb/shaderdb.h"
#include "softshader/simplify/param_info.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace SSHAD {

namespace {

// These bit positions hold in the flag words and in the override masks alike, so the two can be
// combined with plain bit operations.
const std::uint32_t FLAG_DISABLE = 1u << 0;
const std::uint32_t FLAG_SHADOW_CAST = 1u << 8;

// Reserved attribute ids of the photon counts.
const unsigned int ID_C_PHOTONS_STORE = 46;
const unsigned int ID_C_PHOTONS_EMIT = 47;
const unsigned int ID_GI_PHOTONS_STORE = 48;
const unsigned int ID_GI_PHOTONS_EMIT = 49;

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
// The caller must have checked the type and that `data` is not null.
template <class T> T first(const char* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// The integer an attribute of the light element holds: its first int32, or its first scalar
// truncated toward zero; 0 for other types and for no value.
int photon_count(const ATTR::Attribute* attribute)
{
    const char* data = attribute->get_values(0);
    if (!data || attribute->get_arraysize() == 0)
        return 0;
    if (attribute->get_type_code() == ATTR::TYPE_INT32)
        return first<std::int32_t>(data);
    if (attribute->get_type_code() == ATTR::TYPE_SCALAR)
        return truncate_to_int(first<float>(data));
    return 0;
}

// Compares whole names and respects case, so "Color" does not match "color".
bool is_one_of(const char* name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names)
        if (std::strcmp(name, candidate) == 0)
            return true;
    return false;
}

// Works out the shadow bit from two or three levels. A level's override bit hides the bit from the
// level above, unless that level overrides too; bits that are not hidden are ORed, so one casting
// level is enough. Example without a sub-assembly: the options cast, the light's bit is 0 and its
// override bit is set, which gives no shadow; if the options override as well, their bit wins and
// the shadow stays.
bool shadow_from_flags(const Light_leaf_view& view)
{
    const std::uint32_t o = view.options_flags, mo = view.options_override;
    const std::uint32_t l = view.light_flags, ml = view.light_override;
    if (!view.in_sub_assembly) {
        // A disabled level decides at once, whatever the override masks say.
        if ((o | l) & FLAG_DISABLE)
            return false;
        return (((o & (~ml | mo)) | (l & ~mo)) & FLAG_SHADOW_CAST) != 0;
    }
    const std::uint32_t a = view.assembly_flags, ma = view.assembly_override;
    if ((o | a | l) & FLAG_DISABLE)
        return false;
    // `p` merges options and sub-assembly, and then takes the place the options have for a
    // top-level light.
    const std::uint32_t p = (o & (~ma | mo)) | (a & ~mo);
    // The inherited override counts against the light only; it has no part in `p`.
    const std::uint32_t m = mo | view.assembly_inherited_override;
    return (((p & (~ml | m)) | (l & ~m)) & FLAG_SHADOW_CAST) != 0;
}

} // namespace

// The fields have no initialisers in the class, so both constructors depend on this to give each
// of them a value.
void Simplify_shader_light::reset()
{
    light_type = 0;
    color = qv::math::Color(0.99f, 0.0f, 0.8f, 1.0f);
    cone = 0.8f;
    spread = 0.0f;
    distance = 0.0f;
    attenuation_type = 0;
    attenuation_start = 0.0f;
    attenuation_stop = 0.0f;
    attenuation_decay = 0.0f;
    factor = 0.0f;
    shadow = false;
    gi_photons_store = 0;
    gi_photons_emit = 0;
    c_photons_store = 0;
    c_photons_emit = 0;
    input_is_power = false;
}

// The element has to be read before the shader values, because the "spread" parameter is applied
// to the element's spread.
void Simplify_shader_light::retrieve_light_parameters(const Light_leaf_view& view)
{
    reset();
    // Without a leaf the plain defaults stay: the cone is 0.8 and is not set to -1 as for other
    // lights that are not spots.
    if (!view.has_leaf)
        return;
    shadow = shadow_from_flags(view);

    DB::Transaction* transaction = view.transaction;
    // The class is checked first because the access is typed; with any other element the type,
    // spread and distance stay 0.
    if (transaction && view.light.is_valid() && transaction->get_class_id(view.light) == LIGHT::Light::CLASS_ID) {
        DB::Access<LIGHT::Light> light(view.light, transaction);
        if (light.get_ptr()) {
            light_type = light->get_type();
            spread = light->get_spread();
            distance = light->get_distance();
            if (distance <= 0.0f)
                distance = 1e36f;
            const ATTR::Attribute_set& attributes = light->get_attributes();
            // Pairs each reserved id with its field; an id the element lacks leaves the 0 from the
            // reset.
            const struct {
                unsigned int id;
                int* field;
            } photons[] = {{ID_GI_PHOTONS_STORE, &gi_photons_store},
                           {ID_GI_PHOTONS_EMIT, &gi_photons_emit},
                           {ID_C_PHOTONS_STORE, &c_photons_store},
                           {ID_C_PHOTONS_EMIT, &c_photons_emit}};
            for (const auto& photon : photons)
                if (const ATTR::Attribute* attribute = attributes.lookup(photon.id))
                    *photon.field = photon_count(attribute);
        }
    }

    float intensity = 1.0f, cone_angle = 0.0f, penumbra_angle = 0.0f;
    // -1 matches neither mode tested below, so a missing mode changes nothing.
    int mode = -1;
    bool attenuation_seen = false, shadow_seen = false, shadow_requested = false;
    if (view.shader.is_valid()) {
        set_defaults_by_shader_class_name(get_light_shader_class_name(transaction, view.shader));
        if (view.shader_values)
            for (const auto& entry : view.shader_values->get_attributes()) {
                const ATTR::Attribute* value = entry.second.get();
                const char* name = value ? value->get_name() : nullptr;
                const char* data = value ? value->get_values(0) : nullptr;
                // Only named single values with data pass; the fixed-size copies below rely on
                // this.
                if (!name || !data || value->get_arraysize() != 1 || value->get_type_code() == ATTR::TYPE_ARRAY)
                    continue;
                const ATTR::Type_code code = value->get_type_code();
                const unsigned int components = ATTR::Type::component_count(code);
                const bool boolean = code == ATTR::TYPE_BOOLEAN, scalar = code == ATTR::TYPE_SCALAR,
                           int32 = code == ATTR::TYPE_INT32;
                if (is_one_of(name, {"color", "light_color"})) {
                    if (components == 4 && ATTR::Type::component_type(code) == ATTR::TYPE_SCALAR) {
                        float rgba[4];
                        std::memcpy(rgba, data, sizeof rgba);
                        color = qv::math::Color(rgba[0], rgba[1], rgba[2], rgba[3]);
                    }
                } else if (is_one_of(name, {"atten", "attenuation"})) {
                    if (components != 1)
                        continue;
                    // Set even for a type that is not read below: a scalar "atten" leaves type 0
                    // and still keeps the decay from choosing type 2.
                    attenuation_seen = true;
                    if (boolean) {
                        attenuation_type = *data != 0 ? 1 : 0;
                    } else if (int32) {
                        const std::int32_t v = first<std::int32_t>(data);
                        attenuation_type = v == 1 ? 1 : v == 2 ? 2 : 0;
                    }
                } else if (is_one_of(name, {"decayRate", "attenuation_exponent", "distance_falloff_exponent"})) {
                    // An integer loses its sign, in double so that even the lowest int32 has a
                    // positive counterpart; a scalar is taken as it is.
                    if (int32)
                        attenuation_decay = float(std::fabs(double(first<std::int32_t>(data))));
                    else if (scalar)
                        attenuation_decay = first<float>(data);
                } else if (std::strcmp(name, "mode") == 0) {
                    if (int32)
                        mode = first<std::int32_t>(data);
                } else if (is_one_of(name, {"shadow", "use_shadows", "useShadows", "useRayTraceShadows",
                                            "useDepthMapShadows", "cast_shadows"})) {
                    if (boolean) {
                        shadow_seen = true;
                        // Several switches may be present, and one that is on outweighs those that
                        // are off.
                        shadow_requested = shadow_requested || *data != 0;
                    }
                } else if (std::strcmp(name, "input_is_power") == 0) {
                    if (boolean)
                        input_is_power = *data != 0;
                } else if (!scalar) {
                    // The names tested after this point all need a scalar, so other types stop
                    // here.
                    continue;
                } else if (is_one_of(name, {"intensity", "multiplier"})) {
                    const float v = first<float>(data);
                    // Zero, negative values and NaN fail the test and count as 1.
                    intensity = v > 0.0f ? v : 1.0f;
                } else if (std::strcmp(name, "factor") == 0) {
                    factor = first<float>(data);
                } else if (std::strcmp(name, "start") == 0) {
                    attenuation_start = first<float>(data);
                } else if (std::strcmp(name, "stop") == 0) {
                    attenuation_stop = first<float>(data);
                } else if (std::strcmp(name, "spread") == 0) {
                    // The parameter narrows the element's cone by an angle in degrees.
                    const float x = std::acos(spread) * 57.29578f - first<float>(data);
                    // An element spread of 0.8 is about 36.87 degrees; less 10 that is 26.87,
                    // whose cosine is about 0.892. Less 50 it is negative, and the cone closes at
                    // 1.
                    cone = x < 0.0f ? 1.0f : std::cos(x * 0.017453292f);
                } else if (std::strcmp(name, "cone") == 0) {
                    cone = first<float>(data);
                } else if (is_one_of(name, {"coneAngle", "cone_angle"})) {
                    cone_angle = first<float>(data);
                } else if (is_one_of(name, {"penumbraAngle", "penumbra_angle"})) {
                    penumbra_angle = first<float>(data);
                }
            }
    }
    // The shader can only take a shadow away; one that the flags deny stays off even with a switch
    // on.
    if (shadow_seen && !shadow_requested)
        shadow = false;
    if (!attenuation_seen && attenuation_decay > 0.0f)
        attenuation_type = 2;
    // The mode refines attenuation that is already on; mode 1 also replaces any exponent given.
    if (attenuation_type != 0) {
        if (mode == 0) {
            attenuation_type = 1;
        } else if (mode == 1) {
            attenuation_type = 2;
            attenuation_decay = 2.0f;
        }
    }
    // Replaces a cone set in the walk. The cosines take radians: angles 0.6 and 0.2 give cos 0.3 -
    // cos 0.5, about 0.078, plus the element's spread.
    if (penumbra_angle > 0.0f && cone_angle > 0.0f) {
        const double half = double(cone_angle) * 0.5;
        cone = float(std::cos(half) - std::cos(double(penumbra_angle) + half)) + spread;
    }
    // Type 1 is the spot light. This has to follow the steps above, which still use the element's
    // spread.
    if (light_type != 1) {
        cone = -1.0f;
        spread = -1.0f;
    }
    // Done after the walk because the intensity may be met before or after the colour. The default
    // colour is scaled too, and so is alpha.
    color = qv::math::Color(color.r * intensity, color.g * intensity, color.b * intensity, color.a * intensity);
}

std::string get_light_shader_class_name(DB::Transaction* transaction, DB::Tag shader)
{
    // The class test comes before the typed access, so a tag of another kind, such as a
    // declaration, gives an empty name.
    if (!transaction || !shader.is_valid() || transaction->get_class_id(shader) != FUNCTION::Function::CLASS_ID)
        return std::string();
    DB::Access<FUNCTION::Function> function(shader, transaction);
    if (!function.get_ptr() || !DB::Tag(function->get_decl()).is_valid())
        return std::string();
    return SHADERDB::get_shader_decl_name(transaction, function->get_decl());
}

} // namespace SSHAD
} // namespace QV
