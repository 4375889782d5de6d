// Texture lookups for renderers and software shaders: binds to a texture or image element,
// completes the mip-map pyramid once, and answers filtered 2-D, derivative, 3-D and cube-map
// lookups through the texture's coordinate transform, repeat, wrapping and crop window.
//
//   SCENE::Access_texture texture(tag, transaction);
//   qv::math::Color colour;
//   if (texture.has_image() && texture.lookup_2d(colour, SCENE::TEXFILTER_BILINEAR, u, v, width))
//       ...
#ifndef SCENE_ELEMENT_ACCESS_TEXTURE_H
#define SCENE_ELEMENT_ACCESS_TEXTURE_H

#include "db/core/access.h"
#include "image/module/access_image.h"
#include "qv/color.h"
#include "qv/math.h"
#include "scene/element/dbimage.h"
#include "scene/element/texture.h"
#include "sched/cache/cache.h"

#include <memory>

namespace QV {
namespace SCENE {

enum Texfilter : int {
    TEXFILTER_NEAREST = 0,
    TEXFILTER_NEAREST_PLAIN = 1,
    TEXFILTER_BILINEAR = 2,
    TEXFILTER_MIP_BILINEAR = 3,
    TEXFILTER_TRILINEAR = 4,
    TEXFILTER_EWA = 5,
    TEXFILTER_EWA_APPROX = 6
};

typedef qv::math::Vector<float, 2> Vector2;
typedef qv::math::Color Color;

// Completes the levels of a mipmap whose file holds only level 0.
class Pyramid {
public:
    Pyramid(const IMAGE::Mipmap& mipmap, CACHE::Pin_cache* cache) : m_mipmap(mipmap), m_cache(cache) {}
    void create(int max_level);
    // Makes levels from level up to max_level, each halving the one before.
    void make_level(int level, int max_level);

private:
    const IMAGE::Mipmap& m_mipmap;
    CACHE::Pin_cache* m_cache;
};

class Access_texture {
public:
    // Bound to nothing, as the access caches of the software samplers make their handles.
    Access_texture() : Access_texture(DB::Tag(), nullptr) {}
    Access_texture(DB::Tag tag, DB::Transaction* transaction);
    ~Access_texture();
    Access_texture(const Access_texture&) = delete;
    Access_texture& operator=(const Access_texture&) = delete;

    void set(DB::Tag tag, DB::Transaction* transaction);
    bool has_image() const { return m_image.get_ptr() && !m_image.is_empty_stand_in(); }
    bool has_texture() const { return m_texture.get_ptr() && !m_texture.is_empty_stand_in(); }
    const IMAGE::Mipmap* get_mipmap() const { return has_image() ? m_image->get_img() : nullptr; }

    bool lookup_2d(Color& out, Texfilter filter, float u, float v, const Vector2& width);
    bool lookup_2d_deriv(Color& out, Texfilter filter, float u, float v, Vector2 dx, Vector2 dy,
                         const Vector2& width);
    bool lookup_3d(Color& out, Texfilter filter, float u, float v, float w, bool cube);
    bool lookup_cm(Color& out, Texfilter filter, const Vector3& direction);

    // The steps of the lookups, public for tests and for samplers that know their level.
    bool lookup_2d_s(Color& out, Texfilter filter, float x, float y, int level);
    bool ewa(Color& out, float u, float v, Vector2 dx, Vector2 dy, int level);
    bool ewa_approx(Color& out, float u, float v, Vector2 dx, Vector2 dy, int level);
    void coord_trafo(Vector2& point, bool is_direction) const;
    void coord_trafo(Vector3& point, bool is_direction) const;
    void coord_remap_2d(int xy[2], int level) const;
    void coord_remap_3d(int xyz[3], int level) const;

private:
    // Width, height and layers of a level; zeros when it does not exist.
    void level_size(int level, int* w, int* h, int* d) const;
    int level_count() const;
    bool read(Color& out, int x, int y, int level);
    bool read_3d(Color& out, int x, int y, int z, int level);
    bool bilinear_on(Color& out, float u, float v, int level);

    DB::Tag m_tag;
    DB::Access<TEXTURE::Texture> m_texture;
    DB::Access<DBIMAGE::Image> m_image;
    CACHE::Pin_cache m_pins;
    std::unique_ptr<IMAGE::Access_image> m_reader;
};

// The integer index of a texel coordinate, truncated toward zero; NaN gives 0 and values
// beyond what an index can be are held at +-2^30, so that no conversion is undefined.
int texel_index(float coordinate);
// The fast exponential of the Gaussian weights.
float fast_exp(float q);

} // namespace SCENE
} // namespace QV

#endif
