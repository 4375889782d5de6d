/*
 * Answers a material's request for its two lighting textures from a cache, filling it on demand.
 * get_ibl() checks the scene and the material, gets the map from the registered finder, and builds
 * a Cache_key from the map version and the options. A changed key drops the cached textures;
 * missing ones are then computed by the map and turned into textures by the registered maker.
 * Finder and maker are shared by all objects: without a finder the outputs stay null, and without
 * a maker nothing new can be made. The cache fields have no lock, so calls on one object must not
 * overlap.
 */
#include "hwrender/ibltab/hwshd_ibl.h"

#include "hwrender/hwlib/hw_texture.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_options.h"
#include "softshader/simplify/simplify_shader.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace QV {
namespace HWSHADER {

namespace {

// Atomic, so the hooks can be set on one thread while another renders. get_ibl() and
// create_texture() load the pointer once and then test and call that same copy.
std::atomic<Ibl_map_finder> s_finder{nullptr};
std::atomic<Ibl_texture_maker> s_maker{nullptr};

// Reads a float scene option. The fallback is returned both when the name is absent and when the
// value cannot be read as a float.
float option(const TRAVERSE::Leaf_options& options, const char* name, float fallback)
{
    if (!options.get_attributes().lookup(name))
        return fallback;
    float value = fallback;
    return TRAVERSE::get_scene_option(options, name, value) ? value : fallback;
}

// Counts two NaNs as equal, and also 0.0 and -0.0. With a plain == a NaN option would make a key
// differ from itself, and the textures would be freed and rebuilt on each call.
bool same_bits(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

void set_ibl_map_finder(Ibl_map_finder finder)
{
    s_finder.store(finder);
}

void set_ibl_texture_maker(Ibl_texture_maker maker)
{
    s_maker.store(maker);
}

// Compares the version and all the options. A field added to Ibl_options must be added here too,
// or a change in it would go on serving the old textures.
bool Hwshd_ibl::Cache_key::operator==(const Cache_key& other) const
{
    const Ibl_options& a = options;
    const Ibl_options& b = other.options;
    return version == other.version && same_bits(a.diffuse_scale, b.diffuse_scale) &&
           same_bits(a.glossy_scale, b.glossy_scale) && same_bits(a.specular, b.specular) &&
           same_bits(a.max_error, b.max_error) && a.resolution == b.resolution && a.jitter == b.jitter &&
           same_bits(a.desaturation, b.desaturation) && same_bits(a.gamma, b.gamma) && a.last == b.last;
}

// Before C++17 a static constexpr member needs this definition as soon as a reference is bound to
// it.
constexpr std::size_t Hwshd_ibl::MAX_GLOSSY_TEXTURES;

// Drops only the pointers; the textures stay with the texture manager that owns them.
Hwshd_ibl::~Hwshd_ibl()
{
    m_glossy.clear();
}

HWLIB::Hw_texture* Hwshd_ibl::create_texture(const std::vector<float>& table, int width, int height)
{
    const Ibl_texture_maker maker = s_maker.load();
    // The table must hold three floats per texel: 768 for 256 x 1, 196,608 for 256 x 256. The
    // casts come before the product so that it is not computed in int.
    if (!maker || !m_rc || table.size() < std::size_t(width) * std::size_t(height) * 3)
        return nullptr;
    return maker(m_rc, table, width, height);
}

void Hwshd_ibl::get_ibl(const HWLIB::Scene_context& context, const Material_key& key, HWLIB::Hw_texture** lambertian,
                        HWLIB::Hw_texture** glossy)
{
    HWLIB::Hw_texture* dummy_first = nullptr;
    HWLIB::Hw_texture* dummy_second = nullptr;
    if (!lambertian)
        lambertian = &dummy_first;
    if (!glossy)
        glossy = &dummy_second;
    *lambertian = *glossy = nullptr;
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    const TRAVERSE::Leaf_options& options = scene.get_scene().m_options;
    if (options.ibl.mode == 0)
        return;
    const SHADERDB::Shader_key surface = key.get_submat(SURFACE);
    if (!surface.get_shader_tag().is_valid())
        return;
    // Stays 1.0 when the surface has no function or no simplified form.
    float shininess = 1.0f;
    if (const TRAVERSE::Leaf_func* function = scene.function_ptr(surface.get_leaf_id()))
        if (function->m_simplified)
            shininess = function->m_simplified->shininess;
    // A NaN would never find itself again in the cache and would add a texture per call.
    if (std::isnan(shininess))
        return;

    const Ibl_map_finder finder = s_finder.load();
    // The shared pointer keeps the map alive until this call returns, even if the scene changes
    // its map meanwhile.
    const std::shared_ptr<const Ibl_table_source> map = finder ? finder(context) : nullptr;
    if (!map)
        return;

    Cache_key wanted{map->get_version(), Ibl_options()};
    const TRAVERSE::Leaf_func* environment = scene.function_ptr(key.get_submat(ENVIRONMENT).get_leaf_id());
    if (environment) {
        float brightness = 1.0f;
        float gamma = 1.0f;
        if (environment->m_simplified) {
            brightness = environment->m_simplified->env_brightness;
            gamma = environment->m_simplified->env_gamma;
        }
        Ibl_options& o = wanted.options;
        // The environment's brightness scales both tables: an option of 0.5 with brightness 2.0
        // gives 1.0. Its gamma multiplies the gamma option in the same way.
        o.diffuse_scale = option(options, "ext_ibl_diffuse", 1.0f) * brightness;
        o.glossy_scale = brightness * option(options, "ext_ibl_glossy", 1.0f);
        o.specular = option(options, "ext_ibl_specular", 0.125f);
        o.max_error = option(options, "ext_ibl_max_error", 0.02f);
        const float samples = options.ibl.samples;
        // Fractions are cut off, so 99.7 becomes 99. Converting NaN, infinity or a value outside
        // the int32 range is undefined, so anything not below 2.0e9 in size becomes 128.
        o.resolution = std::isfinite(samples) && std::fabs(samples) < 2.0e9f ? static_cast<std::int32_t>(samples) : 128;
        o.jitter = options.ibl_jitter;
        o.desaturation = option(options, "ext_ibl_desaturation", 0.0f);
        o.gamma = option(options, "ext_ibl_gamma", 1.0f) * gamma;
    } else if (m_have_key && m_key.version == wanted.version) {
        // Without an environment the options cannot be read again; the textures made for
        // this map still serve.
        wanted = m_key;
    } else {
        return;
    }

    // The textures all belong to one key, so a new map version or a single changed option empties
    // the whole cache. The key is stored before anything is made; if making fails, the next call
    // finds the key equal and tries again.
    if (!m_have_key || !(wanted == m_key)) {
        HWLIB::Hw_texture_manager* textures = m_rc ? m_rc->get_texture_manager() : nullptr;
        if (textures) {
            textures->free_texture_buffer(m_lambertian);
            for (const auto& entry : m_glossy)
                textures->free_texture_buffer(entry.second);
        }
        // The pointers are forgotten even when there is no manager, as they belong to the old key.
        m_lambertian = nullptr;
        m_glossy.clear();
        m_glossy_order.clear();
        m_key = wanted;
        m_have_key = true;
    }

    // Made once per key and shared by all shininess values. While it cannot be made, no glossy
    // texture is tried and both outputs stay null.
    if (!m_lambertian) {
        if (!environment)
            return;
        std::vector<float> table;
        if (map->get_lambertian_table(table, m_key.options))
            m_lambertian = create_texture(table, 256, 1);
        if (!m_lambertian)
            return;
    }
    // Exact float match: 10.0 and 10.001 get separate textures. A hit does not change the order,
    // so eviction goes by age and not by use.
    auto found = m_glossy.find(shininess);
    if (found != m_glossy.end()) {
        *lambertian = m_lambertian;
        *glossy = found->second;
        return;
    }
    if (!environment)
        return;
    std::vector<float> table;
    HWLIB::Hw_texture* texture = nullptr;
    if (map->get_glossy_table(table, shininess, m_key.options))
        texture = create_texture(table, 256, 256);
    // Both outputs stay null here although the Lambertian texture is ready; it is kept for the
    // next call.
    if (!texture)
        return;
    // Room is made only once the new texture exists, so a failure evicts nothing. With 64 held,
    // the 65th shininess frees the front of the order and the count returns to 64. A pointer
    // handed out earlier for the freed shininess is no longer valid.
    if (m_glossy.size() >= MAX_GLOSSY_TEXTURES) {
        const float oldest = m_glossy_order.front();
        m_glossy_order.erase(m_glossy_order.begin());
        auto old = m_glossy.find(oldest);
        if (old != m_glossy.end()) {
            if (HWLIB::Hw_texture_manager* textures = m_rc ? m_rc->get_texture_manager() : nullptr)
                textures->free_texture_buffer(old->second);
            m_glossy.erase(old);
        }
    }
    // The map and the order list change together: each shininess in the map stands once in the
    // list, which lets the front name the oldest entry.
    m_glossy[shininess] = texture;
    m_glossy_order.push_back(shininess);
    *lambertian = m_lambertian;
    *glossy = texture;
}

} // namespace HWSHADER
} // namespace QV
