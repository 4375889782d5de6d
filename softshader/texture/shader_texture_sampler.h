// The texture samplers through which software shaders read textures: one class template over
// the result type and the coordinate type (float for 1D, two floats for 2D, three for 3D and
// cube maps). A lookup finds the texture access of its tag anew through its host, guards
// against a missing texture and a coordinate that is NaN or infinite, picks the access's
// filter mode from the sampler's filter id and converts the colour the access delivers.
//
//   Shader_texture_sampler<float3, float2>* s = create_texture_sampler<float3, float2>(
//       host, tag, float2(1, 1), Texture_filter::BOX, &context.get_block_pool());
//   s->add_ref();
//   float3 c = s->lookup(uv, duv_dx, duv_dy);
//   s->release();
#ifndef SOFTSHADER_TEXTURE_SHADER_TEXTURE_SAMPLER_H
#define SOFTSHADER_TEXTURE_SHADER_TEXTURE_SAMPLER_H

#include "base/cont/block_memory_pool.h"
#include "db/core/types.h"
#include "scene/element/access_texture.h"

#include <qv/color.h>
#include <qv/korvid_runtime.h>
#include <qv/math.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace QV {
namespace SWSHADER {

using Texture_filter = SOFTSHAD::Texture_filter;

// What samplers need of their shader context: the texture access of a tag from its cache
// (the empty access for tag 0) and the log that warns about each kind once.
class Texture_sampler_host {
public:
    enum Warning { INVALID_TEXTURE = 0, INVALID_COORDINATE = 1 };
    virtual SCENE::Access_texture& get_texture_access(DB::Tag tag) = 0;
    // "tried to access invalid texture!" or "invalid texture coordinate for lookup (NaN or
    // inf)!", the first time of each kind.
    virtual void warning_once(Warning kind) = 0;

protected:
    ~Texture_sampler_host() = default;
};

namespace DETAIL {

// All eight exponent bits set: infinite or NaN.
inline bool is_special(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7F800000u) == 0x7F800000u;
}

template <class Coord> struct Coord_traits;

template <> struct Coord_traits<float> {
    static const int dimensions = 1;
    static bool special(float c) { return is_special(c); }
};
template <> struct Coord_traits<qv::math::Vector<float, 2>> {
    static const int dimensions = 2;
    static bool special(const qv::math::Vector<float, 2>& c) { return is_special(c.x) || is_special(c.y); }
};
template <> struct Coord_traits<qv::math::Vector<float, 3>> {
    static const int dimensions = 3;
    static bool special(const qv::math::Vector<float, 3>& c)
    {
        return is_special(c.x) || is_special(c.y) || is_special(c.z);
    }
};

template <class Result> struct Result_traits;

template <> struct Result_traits<float> {
    static float from(const qv::math::Color& c) { return c.r; }
    static float fallback() { return 1.0f; }
};
template <> struct Result_traits<double> {
    static double from(const qv::math::Color& c) { return double(c.r); }
    static double fallback() { return 1.0; }
};
template <class T> struct Result_traits<qv::math::Vector<T, 2>> {
    static qv::math::Vector<T, 2> from(const qv::math::Color& c)
    {
        qv::math::Vector<T, 2> v;
        v.x = T(c.r);
        v.y = T(c.g);
        return v;
    }
    static qv::math::Vector<T, 2> fallback() { return from(qv::math::Color(1, 1, 1, 1)); }
};
template <class T> struct Result_traits<qv::math::Vector<T, 3>> {
    static qv::math::Vector<T, 3> from(const qv::math::Color& c)
    {
        qv::math::Vector<T, 3> v;
        v.x = T(c.r);
        v.y = T(c.g);
        v.z = T(c.b);
        return v;
    }
    static qv::math::Vector<T, 3> fallback() { return from(qv::math::Color(1, 1, 1, 1)); }
};
template <class T> struct Result_traits<qv::math::Vector<T, 4>> {
    static qv::math::Vector<T, 4> from(const qv::math::Color& c)
    {
        qv::math::Vector<T, 4> v;
        v.x = T(c.r);
        v.y = T(c.g);
        v.z = T(c.b);
        v.w = T(c.a);
        return v;
    }
    static qv::math::Vector<T, 4> fallback() { return from(qv::math::Color(1, 1, 1, 1)); }
};
template <> struct Result_traits<qv::math::Color> {
    static qv::math::Color from(const qv::math::Color& c) { return c; }
    static qv::math::Color fallback() { return qv::math::Color(1, 1, 1, 1); }
};

// The 2D point and blur of a 1D or 2D coordinate.
inline SCENE::Vector2 as_2d(float c, float other)
{
    return SCENE::Vector2(c, other);
}
inline SCENE::Vector2 as_2d(const qv::math::Vector<float, 2>& c, float)
{
    return SCENE::Vector2(c.x, c.y);
}

// The access's mode for a lookup without derivatives.
inline SCENE::Texfilter plain_mode(int filter)
{
    if (filter == Texture_filter::NONE)
        return SCENE::TEXFILTER_NEAREST;
    if (filter == Texture_filter::DATA)
        return SCENE::TEXFILTER_NEAREST_PLAIN;
    return SCENE::TEXFILTER_BILINEAR;
}

} // namespace DETAIL

template <class Result, class Coord> class Shader_texture_sampler {
public:
    // A sampler whose memory comes from `pool` goes back there; without one, to the heap.
    Shader_texture_sampler(Texture_sampler_host* host, DB::Tag tag, const Coord& blur, int filter,
                           CONT::Block_memory_pool* pool = nullptr)
        : m_host(host), m_tag(tag), m_blur(blur), m_filter(filter), m_pool(pool)
    {
    }
    Shader_texture_sampler(const Shader_texture_sampler&) = delete;
    Shader_texture_sampler& operator=(const Shader_texture_sampler&) = delete;

    Result lookup(const Coord& coordinate) const { return look(coordinate, nullptr, nullptr); }
    Result lookup(const Coord& coordinate, const Coord& dx, const Coord& dy) const
    {
        return look(coordinate, &dx, &dy);
    }

    void add_ref() { ++m_count; }
    // Frees the sampler when the count reaches 0 or below; a fresh sampler goes at once.
    void release()
    {
        if (--m_count > 0)
            return;
        CONT::Block_memory_pool* pool = m_pool;
        if (!pool) {
            delete this;
            return;
        }
        this->~Shader_texture_sampler();
        pool->free(this);
    }

    DB::Tag get_tag() const { return m_tag; }
    int get_filter() const { return m_filter; }

private:
    ~Shader_texture_sampler() = default;

    Result look(const Coord& coordinate, const Coord* dx, const Coord* dy) const
    {
        typedef DETAIL::Result_traits<Result> R;
        SCENE::Access_texture& access = m_host->get_texture_access(m_tag);
        if (!access.has_image()) {
            m_host->warning_once(Texture_sampler_host::INVALID_TEXTURE);
            return R::fallback();
        }
        qv::math::Color colour(0, 0, 0, 0);
        if (DETAIL::Coord_traits<Coord>::special(coordinate))
            m_host->warning_once(Texture_sampler_host::INVALID_COORDINATE);
        else
            fetch(access, colour, coordinate, dx, dy);
        return R::from(colour);
    }

    template <class C>
    void fetch(SCENE::Access_texture& access, qv::math::Color& colour, const C& coordinate,
               const C* dx, const C* dy) const
    {
        const SCENE::Vector2 point = DETAIL::as_2d(coordinate, 0.0f);
        const SCENE::Vector2 blur = DETAIL::as_2d(m_blur, 1.0f);
        if (!dx || m_filter == Texture_filter::NONE || m_filter == Texture_filter::DATA) {
            access.lookup_2d(colour, DETAIL::plain_mode(m_filter), point[0], point[1], blur);
            return;
        }
        SCENE::Vector2 footprint_x, footprint_y(0.0f, 0.0f);
        if (DETAIL::Coord_traits<C>::dimensions == 1) {
            footprint_x = SCENE::Vector2(DETAIL::as_2d(*dx, 0.0f)[0], 0.0f);
        } else {
            footprint_x = DETAIL::as_2d(*dx, 0.0f);
            footprint_y = DETAIL::as_2d(*dy, 0.0f);
        }
        const SCENE::Texfilter mode =
            m_filter == Texture_filter::FAST ? SCENE::TEXFILTER_EWA_APPROX : SCENE::TEXFILTER_EWA;
        access.lookup_2d_deriv(colour, mode, point[0], point[1], footprint_x, footprint_y, blur);
    }

    void fetch(SCENE::Access_texture& access, qv::math::Color& colour,
               const qv::math::Vector<float, 3>& c, const qv::math::Vector<float, 3>*,
               const qv::math::Vector<float, 3>*) const
    {
        const IMAGE::Mipmap* mipmap = access.get_mipmap();
        if (mipmap && is_cube_map(*mipmap))
            access.lookup_cm(colour, SCENE::TEXFILTER_NEAREST, qv::math::Vector<float, 3>(c.x, c.y, c.z));
        else
            access.lookup_3d(colour, SCENE::TEXFILTER_NEAREST, c.x, c.y, c.z, false);
    }

    static bool is_cube_map(const IMAGE::Mipmap& mipmap);

    Texture_sampler_host* m_host;
    int m_count = 0;
    DB::Tag m_tag;
    Coord m_blur;
    int m_filter;
    CONT::Block_memory_pool* m_pool;
};

template <class Result, class Coord>
bool Shader_texture_sampler<Result, Coord>::is_cube_map(const IMAGE::Mipmap& mipmap)
{
    if (mipmap.get_level_count() < 1 || !mipmap.get_cubemap())
        return false;
    const IMAGE::Miplevel* top = mipmap.get_miplevel(0);
    return top && top->get_layers() == 6 && top->get_resolution_x() == top->get_resolution_y();
}

// A new sampler with count 0: in a block of the context's pool when one is given, so that a
// shading thread's lookups stop reaching the system allocator once the pool is warm.
template <class Result, class Coord>
Shader_texture_sampler<Result, Coord>* create_texture_sampler(Texture_sampler_host* host, DB::Tag tag,
                                                              const Coord& blur, int filter,
                                                              CONT::Block_memory_pool* pool = nullptr)
{
    typedef Shader_texture_sampler<Result, Coord> Sampler;
    if (!pool)
        return new Sampler(host, tag, blur, filter);
    return new (pool->alloc(sizeof(Sampler))) Sampler(host, tag, blur, filter, pool);
}

} // namespace SWSHADER
} // namespace QV

#endif
