/*
 * Answers a shader's texture colour, texture size and light profile queries from database
 * elements. A colour lookup narrows the tag, picks a coordinate type from the texture kind and
 * runs a short-lived sampler, which is handed this object as its host. Size queries skip the
 * sampler and read the mipmap through the shared access cache. Light profiles bypass that cache
 * and use the transaction directly, so cache and transaction have to be replaced together.
 */
#include "softshader/texture/texture_shader_context.h"

#include "image/core/mipmap.h"
#include "scene/element/lightprofile.h"

namespace QV {
namespace SWSHADER {

namespace {

typedef qv::math::Vector<float, 2> float2;
typedef qv::math::Vector<float, 3> float3;
typedef qv::math::Vector<float, 4> float4;

float2 two(const Vector3& v)
{
    return float2(v.x, v.y);
}
float3 three(const Vector3& v)
{
    return float3(v.x, v.y, v.z);
}

// Coord sets the dimension of the sampler, its blur and its derivatives alike; dx and dy are
// ignored unless derivatives is true.
template <class Coord> Vector4 look(Texture_sampler_host* host, CONT::Block_memory_pool* pool, DB::Tag tag,
                                    const Coord& blur, int filter, const Coord& c, const Coord& dx, const Coord& dy,
                                    bool derivatives)
{
    // The sampler goes back to the context's block pool at its last release.
    Shader_texture_sampler<float4, Coord>* sampler =
        create_texture_sampler<float4, Coord>(host, tag, blur, filter, pool);
    sampler->add_ref();
    const float4 colour = derivatives ? sampler->lookup(c, dx, dy) : sampler->lookup(c);
    // The colour is already held by value here, so nothing reads the sampler after this release.
    sampler->release();
    return Vector4(colour.x, colour.y, colour.z, colour.w);
}

} // namespace

Texture_shader_context::Texture_shader_context(DB::Transaction* transaction)
    : m_transaction(transaction), m_textures(new DB::Access_cache<SCENE::Access_texture>(transaction, CACHE_SIZE))
{
}

void Texture_shader_context::set_transaction(DB::Transaction* transaction)
{
    // Destroys the old cache, so a reference obtained earlier from get_texture_access must not be
    // used after this call.
    m_textures.reset(new DB::Access_cache<SCENE::Access_texture>(transaction, CACHE_SIZE));
    m_transaction = transaction;
}

SCENE::Access_texture& Texture_shader_context::get_texture_access(DB::Tag tag)
{
    return m_textures->lookup(tag);
}

void Texture_shader_context::warning_once(Warning kind)
{
    // Any kind other than INVALID_TEXTURE is logged as a coordinate warning, so a new kind needs
    // its own case here.
    get_log().warning_once(kind == INVALID_TEXTURE ? Shader_log::WARNING_INVALID_TEXTURE
                                                   : Shader_log::WARNING_INVALID_TEXTURE_COORDINATE,
                           get_current_shader_name());
}

Vector4 Texture_shader_context::lookup_texture(Texture_kind kind, Tag tag, const Vector3& c, const Vector3& dx,
                                               const Vector3& dy, bool derivatives,
                                               SOFTSHAD::Texture_filter::Id filter)
{
    // Tags of the database are 32 bits; a wider one names no texture of it.
    const DB::Tag texture(tag <= 0xFFFFFFFFu ? std::uint32_t(tag) : 0u);
    switch (kind) {
    case TEXTURE_1D:
        return look<float>(this, &get_block_pool(), texture, 1.0f, filter, c.x, dx.x, dy.x, derivatives);
    case TEXTURE_2D:
        return look<float2>(this, &get_block_pool(), texture, float2(1.0f, 1.0f), filter, two(c), two(dx), two(dy),
                            derivatives);
    // A cube lookup passes all three components of c on unchanged, just as a 3D one does.
    case TEXTURE_3D:
    case TEXTURE_CUBE:
        return look<float3>(this, &get_block_pool(), texture, float3(1.0f, 1.0f, 1.0f), filter, three(c), three(dx),
                            three(dy), derivatives);
    }
    return Vector4();
}

// On false the three outputs are left unwritten, so callers must test the result first. Sizes are
// those of mip level 0, with its layer count as depth.
bool Texture_shader_context::get_texture_size(Tag tag, int* width, int* height, int* depth)
{
    if (tag == 0 || tag > 0xFFFFFFFFu)
        return false;
    const IMAGE::Mipmap* mipmap = m_textures->lookup(DB::Tag(std::uint32_t(tag))).get_mipmap();
    const IMAGE::Miplevel* top = mipmap && mipmap->get_level_count() > 0 ? mipmap->get_miplevel(0) : nullptr;
    if (!top)
        return false;
    *width = int(top->get_resolution_x());
    *height = int(top->get_resolution_y());
    *depth = int(top->get_layers());
    return true;
}

float Texture_shader_context::lookup_light_profile(Tag profile, float horizontal, float vertical, bool normalized)
{
    if (profile == 0 || profile > 0xFFFFFFFFu || !m_transaction)
        return 0.0f;
    const DB::Tag tag(static_cast<std::uint32_t>(profile));
    // The class is compared before the typed access is opened, so a tag of some other element type
    // yields 0.
    if (m_transaction->get_class_id(tag) != LIGHTPROFILE::Lightprofile::CLASS_ID)
        return 0.0f;
    DB::Access<LIGHTPROFILE::Lightprofile> access(tag, m_transaction);
    if (!access.get_ptr())
        return 0.0f;
    // The element's switch scales to candela; a normalised value is the grid's own.
    return access->sample(horizontal, vertical, !normalized, m_transaction);
}

} // namespace SWSHADER
} // namespace QV
