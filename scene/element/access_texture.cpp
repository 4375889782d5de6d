/*
 * Turns texture coordinates into filtered colours, from single texels up to elliptical footprints,
 * volumes and cube maps. Binding a tag pins an image, with or without a texture's placement
 * settings over it, and builds missing mipmap levels before the reader is attached, so it has to
 * come before any lookup. A 2D lookup transforms the coordinates, picks one or two levels from the
 * footprint, and hands texel positions to a sampler that wraps, clamps or crops each index before
 * reading. The reader and the pyramid builder share one pin cache. Lookups return false when no
 * colour could be obtained.
 */
#include "scene/element/access_texture.h"

#include "base/thread/thread.h"
#include "db/core/transaction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace QV {
namespace SCENE {

namespace {

const float INDEX_LIMIT = 1073741824.0f; // 2^30

float length(const Vector2& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1]);
}

// floor(log2 s) and the fraction of s's mantissa, from its bit pattern.
void split_log2(float s, int* exponent, float* fraction)
{
    // For 6.0, which is 1.5 times 4, this gives exponent 2 and fraction 0.5. The fraction runs
    // linearly between powers of two, which suits it as a blend weight. Zero gives -127 and 0.
    uint32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    *exponent = int((bits >> 23) & 0xFF) - 127;
    // Replacing the exponent field with that of 1.0 leaves a number in [1, 2), so subtracting one
    // yields the fraction.
    const uint32_t mantissa_bits = (bits & 0x007FFFFFu) | 0x3F800000u;
    float mantissa;
    std::memcpy(&mantissa, &mantissa_bits, sizeof mantissa);
    *fraction = mantissa - 1.0f;
}

void add_scaled(Color& sum, const Color& c, float weight)
{
    sum.r += c.r * weight;
    sum.g += c.g * weight;
    sum.b += c.b * weight;
    sum.a += c.a * weight;
}

Color blend(const Color& a, const Color& b, float t)
{
    return Color(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                 a.a + (b.a - a.a) * t);
}

// Brings an index into 0 to n - 1, or to 0 for an empty axis, which also protects the division. An
// image without a texture always repeats; a texture repeats only with its torus flag and otherwise
// clamps, so with n = 4 index 9 becomes 3.
int remap_axis(int c, int n, bool has_texture, bool torus, bool alt)
{
    if (n <= 0)
        return 0;
    // Inside the axis every rule keeps the index; most lookups are, and need no division.
    if (c >= 0 && c < n)
        return c;
    if (!has_texture || torus) {
        // Division truncates, so r takes the sign of c. texel_index truncates as well: -1 comes
        // from a coordinate such as -1.5, whose floor is -2, hence the extra -1 for negative
        // indices. With n = 4, index -1 becomes 2.
        const int q = c / n;
        const int r = c % n;
        if (!has_texture)
            return c < 0 ? n + r - 1 : r;
        // Odd repeats run backwards when alt is set. With n = 4, index 5 has q = 1 and r = 1, so
        // it becomes -1 + 3 = 2; without alt it becomes 1.
        const bool mirror = (q % 2 != 0) && alt;
        int out = mirror ? -r : r;
        if (mirror != (c < 0))
            out += n - 1;
        return out;
    }
    return c < 0 ? 0 : (c >= n ? n - 1 : c);
}

} // namespace

// Truncates towards zero, so 3.9 gives 3 and -0.5 gives 0. Converting NaN or an out-of-range float
// to int is undefined, so NaN becomes 0 and large values are clamped first.
int texel_index(float coordinate)
{
    if (!(coordinate == coordinate))
        return 0;
    coordinate = std::min(INDEX_LIMIT, std::max(-INDEX_LIMIT, coordinate));
    return static_cast<int>(coordinate);
}

// Approximates e^q by building the bits of a float: a is the power of two wanted, and the
// quadratic term bends the straight line between powers towards the true curve. For q = 0, scaled
// is 127 * 2^23, the bit pattern of 1.0. The filters here pass values between -2 and 0.
float fast_exp(float q)
{
    const float a = q * 1.442695f;
    const float f = a - std::floor(a);
    const float scaled = (a + 127.0f - 0.33971f * (f - f * f)) * 8388608.0f;
    // Strongly negative input and NaN both end here as weight 0.
    if (!(scaled > 0.0f))
        return 0.0f;
    // The cast is undefined from 2^32 upwards, so the value is capped at the largest float below
    // that.
    const uint32_t bits = scaled >= 4294967040.0f ? 0xFFFFFF00u : static_cast<uint32_t>(scaled);
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

// ---------------------------------------------------------------------------------------------

void Pyramid::create(int max_level)
{
    if (max_level <= 0)
        return;
    const IMAGE::Miplevel* level0 = m_mipmap.get_miplevel(0);
    if (!level0) {
        m_mipmap.create_level(m_mipmap.get_type_code(), 0, 0, 1, 0, 0, 0, false);
        return;
    }
    if (level0->get_layers() > 1)
        return;
    if (level0->get_resolution_x() > 3 && level0->get_resolution_y() > 3)
        make_level(1, max_level);
}

// Builds each level from the one below it by averaging 2 by 2 texels, first vertically into a
// scratch picture and then horizontally. Level - 1 must be complete before level is started,
// because the reader fetches it back through the mipmap.
void Pyramid::make_level(int first, int max_level)
{
    const IMAGE::Miplevel* level0 = m_mipmap.get_miplevel(0);
    const IMAGE::Image* layer0 = level0 ? level0->get_image(0) : nullptr;
    if (!layer0)
        return;
    IMAGE::Access_image reader(&m_mipmap, m_cache);
    const ATTR::Type_code type = layer0->get_attr_type();
    for (int level = first; level < int(IMAGE::MAX_MIPLEVELS); ++level) {
        const IMAGE::Miplevel* previous = m_mipmap.get_miplevel(unsigned(level - 1));
        if (!previous)
            return;
        const int pw = int(previous->get_resolution_x());
        const int ph = int(previous->get_resolution_y());
        // Halving rounds down, so the last row or column of an odd size is not used: a width of 5
        // gives 2, made from columns 0 to 3.
        const int w = pw / 2, h = ph / 2;
        if (!m_mipmap.get_miplevel(unsigned(level)))
            m_mipmap.create_level(type, unsigned(w), unsigned(h), 1, unsigned(level),
                                  unsigned(layer0->get_tile_size_x()),
                                  unsigned(layer0->get_tile_size_y()), false);
        IMAGE::Miplevel* target = m_mipmap.get_miplevel(unsigned(level));
        if (!target)
            return;
        // Vertical pass into a scratch picture of the same pixel type.
        IMAGE::Image scratch(type, pw, std::max(h, 1), 0, 0, pw, std::max(h, 1), nullptr);
        IMAGE::Image_tile* temp = scratch.create_tile(0, 0, 0);
        for (int r = 0; r < h && temp; ++r)
            for (int i = 0; i < pw; ++i) {
                Color a(0, 0, 0, 0), b(0, 0, 0, 0);
                // A texel that cannot be read counts as transparent black and still takes its half
                // share of the mean.
                if (!reader.lookup_2d(a, i, 2 * r, level - 1))
                    a = Color(0, 0, 0, 0);
                if (!reader.lookup_2d(b, i, 2 * r + 1, level - 1))
                    b = Color(0, 0, 0, 0);
                const float mean[4] = {0.5f * (a.r + b.r), 0.5f * (a.g + b.g), 0.5f * (a.b + b.b),
                                       0.5f * (a.a + b.a)};
                temp->set_pixel(i, r, mean);
            }
        // Horizontal pass into the level's tiles.
        for (int r = 0; r < h && temp; ++r)
            for (int c = 0; c < w; ++c) {
                float a[4], b[4];
                temp->get_pixel(2 * c, r, a);
                temp->get_pixel(2 * c + 1, r, b);
                const float mean[4] = {0.5f * (a[0] + b[0]), 0.5f * (a[1] + b[1]),
                                       0.5f * (a[2] + b[2]), 0.5f * (a[3] + b[3])};
                auto* tile = dynamic_cast<IMAGE::Image_tile*>(
                    m_mipmap.create_tile(unsigned(c), unsigned(r), 0, unsigned(level), false));
                if (!tile)
                    continue;
                // The mean is stored at tile-local coordinates, so the level position is reduced
                // by the tile's origin in x and by the remainder of the tile height in y.
                const int tx = c - tile->get_origin_x();
                const int ty = r % tile->get_tilesize_y();
                tile->set_pixel(tx, ty, mean);
                // The row-by-row walk meets a tile's first texel before its others, so the flag is
                // set once per tile.
                if (tx == 0 && ty == 0)
                    tile->set_loaded(true);
            }
        target->set_is_flushed(false);
        // A 16 by 16 picture gets sides 8, 4, 2 and 1: the level made from side 4 still continues,
        // the one made from side 2 is the last. Only this exit sets the created flag, so after an
        // early return a later bind tries again.
        if (!(level < max_level && pw > 3 && ph > 3)) {
            const_cast<IMAGE::Mipmap&>(m_mipmap).set_pyramid_created(true);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------

Access_texture::Access_texture(DB::Tag tag, DB::Transaction* transaction) : m_pins(8)
{
    set(tag, transaction);
}

Access_texture::~Access_texture()
{
    // The reader was given the pin cache, so it goes before the pins are released.
    m_reader.reset();
    m_pins.unpin_all();
}

// Accepts an image tag or a texture tag. An image alone leaves the texture empty, and then no
// transform, blur, clamping or crop applies.
void Access_texture::set(DB::Tag tag, DB::Transaction* transaction)
{
    m_tag = tag;
    // Both accesses are emptied first so that a null tag, or a tag of another class, leaves
    // nothing of the previous binding.
    m_texture.set_access(DB::Tag(), transaction, TEXTURE::Texture::CLASS_ID);
    m_image.set_access(DB::Tag(), transaction, DBIMAGE::Image::CLASS_ID);
    if (tag.is_valid() && transaction) {
        const unsigned int class_id = transaction->get_class_id(tag);
        if (class_id == DBIMAGE::Image::CLASS_ID) {
            m_image.set(DB::Typed_tag<DBIMAGE::Image>(tag), transaction);
        } else if (class_id == TEXTURE::Texture::CLASS_ID) {
            m_texture.set(DB::Typed_tag<TEXTURE::Texture>(tag), transaction);
            const DB::Tag image = has_texture() ? m_texture->get_image() : DB::Tag();
            if (image.is_valid() && transaction->get_class_id(image) == DBIMAGE::Image::CLASS_ID)
                m_image.set(DB::Typed_tag<DBIMAGE::Image>(image), transaction);
            // A texture without a usable image is dropped as a whole, so later code never finds
            // placement settings without a picture.
            if (!has_image()) {
                m_texture.set_access(DB::Tag(), transaction, TEXTURE::Texture::CLASS_ID);
                m_image.set_access(DB::Tag(), transaction, DBIMAGE::Image::CLASS_ID);
            }
        }
    }
    const IMAGE::Mipmap* mipmap = get_mipmap();
    // The pyramid-created flag is a plain one written under the pyramid lock, so it is read
    // only under that lock too; binds are rare next to lookups.
    if (mipmap && mipmap->get_mipmapping() && mipmap->get_miplevels_in_file() == 1) {
        THREAD::Lock::Block hold(&mipmap->get_pyramid_lock());
        // Testing the flag under the lock makes threads that bind the same mipmap wait for the one
        // building it, then find the work done.
        if (!mipmap->get_pyramid_created())
            Pyramid(*mipmap, &m_pins).create(10);
    }
    if (!m_reader)
        m_reader.reset(new IMAGE::Access_image(mipmap, &m_pins));
    else
        m_reader->set(mipmap);
}

// A missing level reports zero sizes, which remap_axis turns into index 0.
void Access_texture::level_size(int level, int* w, int* h, int* d) const
{
    *w = *h = *d = 0;
    const IMAGE::Mipmap* mipmap = get_mipmap();
    if (!mipmap || level < 0 || unsigned(level) >= mipmap->get_level_count())
        return;
    if (const IMAGE::Miplevel* l = mipmap->get_miplevel(unsigned(level))) {
        *w = int(l->get_resolution_x());
        *h = int(l->get_resolution_y());
        *d = int(l->get_layers());
    }
}

int Access_texture::level_count() const
{
    const IMAGE::Mipmap* mipmap = get_mipmap();
    return mipmap ? int(mipmap->get_level_count()) : 0;
}

bool Access_texture::read(Color& out, int x, int y, int level)
{
    return m_reader && m_reader->lookup_2d(out, x, y, level);
}

bool Access_texture::read_3d(Color& out, int x, int y, int z, int level)
{
    return m_reader && m_reader->lookup_3d(out, x, y, z, level);
}

// Treats p as a row vector with z = 0, so the translation sits in elements 12 and 13. A direction
// takes only the linear part, as a difference of two points is not moved by a translation. The
// repeat factors follow the matrix and scale directions too.
void Access_texture::coord_trafo(Vector2& p, bool is_direction) const
{
    if (!has_texture())
        return;
    const TEXTURE::Texture& t = *m_texture;
    const uint32_t flags = t.get_flags();
    if (flags & TEXTURE::TRANSFORM) {
        const TEXTURE::Matrix4x4f& m = t.get_transform();
        // Both inputs are copied because p[0] is overwritten before p[1] is computed.
        const float x = p[0], y = p[1];
        if (is_direction) {
            p[0] = x * m[0] + y * m[4];
            p[1] = x * m[1] + y * m[5];
        } else {
            const float h = x * m[3] + y * m[7] + m[15];
            p[0] = x * m[0] + y * m[4] + m[12];
            p[1] = x * m[1] + y * m[5] + m[13];
            // An affine matrix gives h = 1 and needs no division; h = 0 would divide by zero and
            // leaves the point undivided.
            if (h != 0.0f && h != 1.0f) {
                p[0] /= h;
                p[1] /= h;
            }
        }
    }
    if (flags & TEXTURE::REPEAT)
        for (size_t i = 0; i < 2; ++i)
            if (t.get_repeat()[i] != 0.0f)
                p[i] *= t.get_repeat()[i];
}

void Access_texture::coord_trafo(Vector3& p, bool is_direction) const
{
    if (!has_texture())
        return;
    const TEXTURE::Texture& t = *m_texture;
    const uint32_t flags = t.get_flags();
    if (flags & TEXTURE::TRANSFORM) {
        const TEXTURE::Matrix4x4f& m = t.get_transform();
        const float x = p[0], y = p[1], z = p[2];
        p[0] = x * m[0] + y * m[4] + z * m[8];
        p[1] = x * m[1] + y * m[5] + z * m[9];
        p[2] = x * m[2] + y * m[6] + z * m[10];
        // Only points get the translation and the homogeneous division.
        if (!is_direction) {
            p[0] += m[12];
            p[1] += m[13];
            p[2] += m[14];
            const float h = x * m[3] + y * m[7] + z * m[11] + m[15];
            if (h != 0.0f && h != 1.0f)
                for (size_t i = 0; i < 3; ++i)
                    p[i] /= h;
        }
    }
    if (flags & TEXTURE::REPEAT)
        for (size_t i = 0; i < 3; ++i)
            if (t.get_repeat()[i] != 0.0f)
                p[i] *= t.get_repeat()[i];
}

// Wrapping comes before cropping, so the crop maps an index already inside the level into the
// window. With 100 texels and a crop from 0.25 to 0.75, index 0 gives 24.75 and index 99 gives
// 74.25, hence texels 24 and 74.
void Access_texture::coord_remap_2d(int xy[2], int level) const
{
    int w, h, d;
    level_size(level, &w, &h, &d);
    const bool textured = has_texture();
    const uint32_t flags = textured ? m_texture->get_flags() : 0;
    xy[0] = remap_axis(xy[0], w, textured, flags & TEXTURE::TORUS_X, flags & TEXTURE::ALT_X);
    xy[1] = remap_axis(xy[1], h, textured, flags & TEXTURE::TORUS_Y, flags & TEXTURE::ALT_Y);
    if (textured && (flags & TEXTURE::CROP)) {
        const Vector3& lo = m_texture->get_crop_min();
        const Vector3& hi = m_texture->get_crop_max();
        const int n[2] = {w, h};
        for (int i = 0; i < 2; ++i)
            xy[i] = texel_index(xy[i] * (hi[i] - lo[i]) + lo[i] * float(n[i] - 1));
    }
}

void Access_texture::coord_remap_3d(int xyz[3], int level) const
{
    int n[3];
    level_size(level, &n[0], &n[1], &n[2]);
    const bool textured = has_texture();
    const uint32_t flags = textured ? m_texture->get_flags() : 0;
    const uint32_t torus[3] = {TEXTURE::TORUS_X, TEXTURE::TORUS_Y, TEXTURE::TORUS_Z};
    const uint32_t alt[3] = {TEXTURE::ALT_X, TEXTURE::ALT_Y, TEXTURE::ALT_Z};
    for (int i = 0; i < 3; ++i)
        xyz[i] = remap_axis(xyz[i], n[i], textured, flags & torus[i], flags & alt[i]);
    if (textured && (flags & TEXTURE::CROP)) {
        const Vector3& lo = m_texture->get_crop_min();
        const Vector3& hi = m_texture->get_crop_max();
        // The crop offset is scaled by n here: with n = 100 and a lower bound of 0.25, index 0
        // lands on 25.
        for (int i = 0; i < 3; ++i)
            xyz[i] = texel_index(xyz[i] * (hi[i] - lo[i]) + lo[i] * float(n[i]));
    }
}

// Takes x and y in texels of the given level, already transformed. Filters other than nearest and
// bilinear return false, and out is not written when the first corner cannot be read.
bool Access_texture::lookup_2d_s(Color& out, Texfilter filter, float x, float y, int level)
{
    if (filter == TEXFILTER_NEAREST) {
        int xy[2] = {texel_index(x), texel_index(y)};
        coord_remap_2d(xy, level);
        return read(out, xy[0], xy[1], level);
    }
    // Texel centres lie at half positions, so x = 2.5 falls wholly on texel 2, while x = 3.0 mixes
    // texels 2 and 3 equally.
    const float xs = x - 0.5f, ys = y - 0.5f;
    int p0[2] = {texel_index(xs), texel_index(ys)};
    coord_remap_2d(p0, level);
    if (filter != TEXFILTER_BILINEAR)
        return false;
    if (!m_reader)
        return false;
    // The second corner is remapped on its own, so it follows the edge rule: in 4 texels, x = 4.0
    // gives columns 3 and 4, and 4 becomes 0 when repeating or 3 when clamping.
    int p1[2] = {texel_index(xs + 1.0f), texel_index(ys + 1.0f)};
    coord_remap_2d(p1, level);
    // A corner that cannot be read takes the first corner's colour.
    const int columns[2] = {p0[0], p1[0]}, rows[2] = {p0[1], p1[1]};
    Color corner[4];
    bool found[4];
    m_reader->lookup_2d_quad(corner, columns, rows, level, found);
    if (!found[0])
        return false;
    const Color& c00 = corner[0];
    const Color& c10 = found[1] ? corner[1] : c00;
    const Color& c01 = found[2] ? corner[2] : c00;
    const Color& c11 = found[3] ? corner[3] : c00;
    float fx = xs - std::floor(xs), fy = ys - std::floor(ys);
    // An infinite coordinate makes the subtraction NaN; a fraction of 0 keeps NaN out of the
    // colour.
    if (!std::isfinite(fx))
        fx = 0.0f;
    if (!std::isfinite(fy))
        fy = 0.0f;
    out = blend(blend(c00, c10, fx), blend(c01, c11, fx), fy);
    return true;
}

// Expects u and v after coord_trafo and only scales them to the level, so the transform is not
// applied a second time.
bool Access_texture::bilinear_on(Color& out, float u, float v, int level)
{
    int w, h, d;
    level_size(level, &w, &h, &d);
    return lookup_2d_s(out, TEXFILTER_BILINEAR, u * float(w), v * float(h), level);
}

bool Access_texture::lookup_2d(Color& out, Texfilter filter, float u, float v, const Vector2& width)
{
    int w0, h0, d0;
    level_size(0, &w0, &h0, &d0);
    // Wraps by itself and reads level 0 directly, bypassing transform, edge rules and crop: with 4
    // texels, u = -0.25 becomes 0.75 and reads texel 3.
    if (filter == TEXFILTER_NEAREST_PLAIN)
        return read(out, texel_index((u - std::floor(u)) * float(w0)),
                    texel_index((v - std::floor(v)) * float(h0)), 0);
    float sx = width[0], sy = width[1];
    if (has_texture()) {
        sx *= m_texture->get_blur();
        sy *= m_texture->get_blur();
    }
    // A footprint wider than one texel goes to the pyramid, with one level 0 texel as the step.
    // The unscaled width and untransformed u and v are passed on because lookup_2d_deriv applies
    // blur and transform itself.
    if ((sx > 1.0f || sy > 1.0f) && level_count() > 1 && w0 > 0 && h0 > 0) {
        const Vector2 step(1.0f / float(w0), 1.0f / float(h0));
        return lookup_2d_deriv(out, filter == TEXFILTER_NEAREST ? TEXFILTER_MIP_BILINEAR : TEXFILTER_TRILINEAR,
                               u, v, step, step, width);
    }
    Vector2 p(u, v);
    coord_trafo(p, false);
    return lookup_2d_s(out, filter, p[0] * float(w0), p[1] * float(h0), 0);
}

bool Access_texture::lookup_2d_deriv(Color& out, Texfilter filter, float u, float v, Vector2 dx,
                                     Vector2 dy, const Vector2& width)
{
    // Cannot loop back endlessly: lookup_2d calls this method only with the two pyramid filters,
    // never with these.
    if (filter == TEXFILTER_NEAREST || filter == TEXFILTER_BILINEAR)
        return lookup_2d(out, filter, u, v, Vector2(1.0f, 1.0f));
    float sx = width[0], sy = width[1];
    if (has_texture()) {
        sx *= m_texture->get_blur();
        sy *= m_texture->get_blur();
    }
    dx[0] *= sx;
    dx[1] *= sx;
    dy[0] *= sy;
    dy[1] *= sy;
    Vector2 p(u, v);
    coord_trafo(p, false);
    coord_trafo(dx, true);
    coord_trafo(dy, true);
    u = p[0];
    v = p[1];
    int w0, h0, d0;
    level_size(0, &w0, &h0, &d0);
    // Combines both steps, measured in level 0 texels. If they span no more than one texel there
    // is nothing to average, and plain bilinear on level 0 is enough.
    const float ex = (dx[0] + dy[0]) * float(w0), ey = (dx[1] + dy[1]) * float(h0);
    if (ex * ex + ey * ey <= 1.0f)
        return lookup_2d_s(out, TEXFILTER_BILINEAR, u * float(w0), v * float(h0), 0);
    const int n = level_count();
    // Maps a footprint in texture units to a level; size 1 covers the whole picture and gives the
    // coarsest. With 9 levels over 256 texels, 1/64 gives 8 - 6 = level 2, whose texels are 1/64
    // wide; 1.5/64 gives the same level with t = 0.5.
    auto level_of = [n](float s, float* t) {
        int e = 0;
        split_log2(s, &e, t);
        return n - 1 + e;
    };
    if (filter == TEXFILTER_EWA || filter == TEXFILTER_EWA_APPROX) {
        // From here dx is the longer axis of the ellipse and dy the shorter.
        if (length(dy) > length(dx))
            std::swap(dx, dy);
        const float major = length(dx);
        float minor = length(dy);
        if (minor == 0.0f) {
            // No second axis: take the perpendicular at the largest anisotropy.
            dy = Vector2(-dx[1] / 30.0f, dx[0] / 30.0f);
            minor = length(dy);
        } else if (major > 30.0f * minor) {
            // Stretching the short axis limits the ratio to 30 and so the number of samples: major
            // 0.6 with minor 0.01 gives scale 2 and minor 0.02.
            const float scale = major / (30.0f * minor);
            dy[0] *= scale;
            dy[1] *= scale;
            minor = length(dy);
        }
        // Written so that NaN fails as well; without a usable ellipse the coarsest level answers.
        if (!(minor > 0.0f) || !std::isfinite(major))
            return bilinear_on(out, u, v, n - 1);
        auto run = [&](Color& c, int level) {
            return filter == TEXFILTER_EWA ? ewa(c, u, v, dx, dy, level)
                                           : ewa_approx(c, u, v, dx, dy, level);
        };
        float t = 0.0f;
        // The short axis picks the level, keeping detail across the ellipse, while the filter
        // itself averages along the long axis.
        const int level = level_of(minor, &t);
        if (level < 0)
            return run(out, 0);
        // Near the top the coarsest level is used alone, which also guarantees that level + 1
        // exists for the blend below.
        if (level >= n - 2)
            return bilinear_on(out, u, v, n - 1);
        Color first = out;
        if (!run(first, level))
            return false;
        Color second = first;
        run(second, level + 1);
        out = blend(first, second, t);
        return true;
    }
    if (filter == TEXFILTER_TRILINEAR || filter == TEXFILTER_MIP_BILINEAR) {
        // The largest component of either step stands for the footprint, so a stretched footprint
        // is blurred equally in both directions.
        const float m = std::max(std::max(std::fabs(dx[0]), std::fabs(dy[0])),
                                 std::max(std::fabs(dx[1]), std::fabs(dy[1])));
        float t = 0.0f;
        int level = level_of(m, &t);
        if (filter == TEXFILTER_MIP_BILINEAR) {
            level = level < 0 ? 0 : (level >= n - 2 ? n - 1 : level);
            return bilinear_on(out, u, v, level);
        }
        if (level < 0)
            return bilinear_on(out, u, v, 0);
        if (level >= n - 2)
            return bilinear_on(out, u, v, n - 1);
        Color first = out;
        if (!bilinear_on(first, u, v, level))
            return false;
        // Starting from the first colour means that a failed read of the coarser level leaves the
        // blend at the finer level's result.
        Color second = first;
        bilinear_on(second, u, v, level + 1);
        out = blend(first, second, t);
        return true;
    }
    return false;
}

// Averages the texels inside an ellipse spanned by dx and dy, with weights falling off from the
// centre. The half texel is subtracted so that integer positions are texel centres.
bool Access_texture::ewa(Color& out, float u, float v, Vector2 dx, Vector2 dy, int level)
{
    int w, h, d;
    level_size(level, &w, &h, &d);
    const float cx = u * float(w) - 0.5f, cy = v * float(h) - 0.5f;
    const float ax = dx[0] * float(w), ay = dx[1] * float(h);
    const float bx = dy[0] * float(w), by = dy[1] * float(h);
    // Adding 1 to each squared extent keeps the ellipse at least one texel in radius, so a tiny
    // footprint still reaches neighbouring texels.
    const float A = ax * ax + bx * bx + 1.0f, C = ay * ay + by * by + 1.0f;
    const float ra = std::sqrt(A), rc = std::sqrt(C);
    const int x0 = texel_index(std::ceil(cx - ra)), x1 = texel_index(std::floor(cx + ra));
    const int y0 = texel_index(std::ceil(cy - rc)), y1 = texel_index(std::floor(cy + rc));
    // The half texel is added back because lookup_2d_s subtracts it itself.
    if (x0 == x1 && y0 == y1)
        return lookup_2d_s(out, TEXFILTER_BILINEAR, cx + 0.5f, cy + 0.5f, level);
    out = Color(0, 0, 0, 0);
    float total = 0.0f;
    // Each bound can lie 2^30 from zero on either side, so their difference may not fit an int.
    const int64_t rx = int64_t(x1) - x0, ry = int64_t(y1) - y0;
    // A large box is sampled on a coarse grid with equal weights, at most 25 positions per axis.
    // For rx = 40 the step is 2 and the start 4, giving 19 columns.
    if (rx > 16 || ry > 16) {
        const int64_t step_x = rx > 16 ? rx >> 4 : 1, start_x = rx > 16 ? (rx & 15) >> 1 : 0;
        const int64_t step_y = ry > 16 ? ry >> 4 : 1, start_y = ry > 16 ? (ry & 15) >> 1 : 0;
        for (int64_t y = y0 + start_y; y <= y1; y += step_y)
            for (int64_t x = x0 + start_x; x <= x1; x += step_x) {
                int xy[2] = {int(x), int(y)};
                coord_remap_2d(xy, level);
                Color c(0, 0, 0, 0);
                if (read(c, xy[0], xy[1], level)) {
                    add_scaled(out, c, 1.0f);
                    total += 1.0f;
                }
            }
    } else {
        const float B = std::fabs(ax * ay) + std::fabs(bx * by);
        const float det = A * C - B * B;
        if (!(det > 0.0f))
            return lookup_2d_s(out, TEXFILTER_BILINEAR, cx + 0.5f, cy + 0.5f, level);
        // Scales the form so that q is 0 at the centre and -2 on the rim. With A = C = 4 and B =
        // 0, k is -1/8: a texel 1 away gets q = -0.5 and weight about 0.61, one 2 away is left
        // out.
        const float k = -2.0f / det;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float ex = float(x) - cx, ey = float(y) - cy;
                const float q = k * (C * ex * ex - 2.0f * B * ex * ey + A * ey * ey);
                if (!(q > -2.0f))
                    continue;
                int xy[2] = {x, y};
                coord_remap_2d(xy, level);
                Color c(0, 0, 0, 0);
                if (read(c, xy[0], xy[1], level)) {
                    const float weight = fast_exp(q);
                    add_scaled(out, c, weight);
                    total += weight;
                }
            }
    }
    if (total == 0.0f)
        return false;
    // Dividing by the weights actually read keeps unreadable texels from darkening the result.
    const float inverse = 1.0f / total;
    out = Color(out.r * inverse, out.g * inverse, out.b * inverse, out.a * inverse);
    return true;
}

// Replaces the sum over the ellipse by a row of bilinear probes along the long axis, weighted by
// distance. No half texel is subtracted here, since the bilinear lookup does that.
bool Access_texture::ewa_approx(Color& out, float u, float v, Vector2 dx, Vector2 dy, int level)
{
    int w, h, d;
    level_size(level, &w, &h, &d);
    const float cx = u * float(w), cy = v * float(h);
    const Vector2 a(dx[0] * float(w), dx[1] * float(h));
    const Vector2 b(dy[0] * float(w), dy[1] * float(h));
    const float major = length(a), minor = length(b);
    // The anisotropy is held at 30, so at most 61 samples lie along the major axis.
    const float ratio = minor > 0.0f ? 2.0f * major / minor + 0.5f : 0.0f;
    const int n = std::isfinite(ratio) ? std::min(61, texel_index(std::floor(ratio))) : 0;
    const int half = n / 2;
    // Counts of 0 and 1 leave here, which also keeps the divisor n - 1 below from being zero.
    if (half == 0)
        return lookup_2d_s(out, TEXFILTER_BILINEAR, cx, cy, level);
    // With major 8 and minor 2, ratio is 8.5, n is 8 and half is 4: nine probes 1.5 / 7, about
    // 0.21, apart. The outermost lie at about 0.86 of the long axis.
    const float step = (2.0f - 2.0f * minor / major) / float(n - 1);
    out = Color(0, 0, 0, 0);
    float total = 0.0f;
    for (int i = -half; i <= half; ++i) {
        const float s = float(i) * step;
        const float q = -2.0f * s * s;
        if (!(q > -2.0f))
            continue;
        Color c(0, 0, 0, 0);
        if (lookup_2d_s(c, TEXFILTER_BILINEAR, cx + s * a[0], cy + s * a[1], level)) {
            const float weight = fast_exp(q);
            add_scaled(out, c, weight);
            total += weight;
        }
    }
    if (total == 0.0f)
        return false;
    const float inverse = 1.0f / total;
    out = Color(out.r * inverse, out.g * inverse, out.b * inverse, out.a * inverse);
    return true;
}

// Reads level 0 only. For a cube map the third coordinate selects a face rather than a depth.
bool Access_texture::lookup_3d(Color& out, Texfilter filter, float u, float v, float w, bool cube)
{
    Vector3 p = make_vector3(u, v, w);
    coord_trafo(p, false);
    int n[3];
    level_size(0, &n[0], &n[1], &n[2]);
    float x = p[0] * float(n[0]), y = p[1] * float(n[1]), z = p[2] * float(n[2]);
    if (filter == TEXFILTER_NEAREST) {
        int xyz[3] = {texel_index(x), texel_index(y), texel_index(z)};
        coord_remap_3d(xyz, 0);
        return read_3d(out, xyz[0], xyz[1], xyz[2], 0);
    }
    x -= 0.5f;
    y -= 0.5f;
    // Faces must not be mixed, so z keeps its whole value: with six layers, face 3 gives z = 3 and
    // a blend fraction of 0.
    if (!cube)
        z -= 0.5f;
    int i0[3] = {texel_index(x), texel_index(y), texel_index(z)};
    int i1[3] = {i0[0], i0[1], i0[2]};
    coord_remap_3d(i0, 0);
    if (filter != TEXFILTER_BILINEAR)
        return false;
    Color c000(0, 0, 0, 0);
    if (!read_3d(c000, i0[0], i0[1], i0[2], 0))
        return false;
    i1[0] = i0[0] + 1;
    i1[1] = i0[1] + 1;
    i1[2] = i0[2] + 1;
    coord_remap_3d(i1, 0);
    Color c[8];
    for (int k = 1; k < 8; ++k) {
        c[k] = c000;
        // The bits of k choose the far index in x, y and z; k = 5 reads far x, near y, far z.
        read_3d(c[k], (k & 1) ? i1[0] : i0[0], (k & 2) ? i1[1] : i0[1], (k & 4) ? i1[2] : i0[2], 0);
    }
    c[0] = c000;
    auto fraction = [](float value) {
        const float f = value - std::floor(value);
        return std::isfinite(f) ? f : 0.0f;
    };
    const float fx = fraction(x), fy = fraction(y), fz = fraction(z);
    const Color x00 = blend(c[0], c[1], fx), x10 = blend(c[2], c[3], fx);
    const Color x01 = blend(c[4], c[5], fx), x11 = blend(c[6], c[7], fx);
    out = blend(blend(x00, x10, fy), blend(x01, x11, fy), fz);
    return true;
}

// The component of largest size selects the face and divides the other two, which brings u and v
// into 0 to 1. Direction (1, 0.5, -0.25) gives face 0, u = 0.5 + 0.25 / 2 = 0.625 and v = 0.5 -
// 0.5 / 2 = 0.25.
bool Access_texture::lookup_cm(Color& out, Texfilter filter, const Vector3& dir)
{
    const float ax = std::fabs(dir[0]), ay = std::fabs(dir[1]), az = std::fabs(dir[2]);
    int axis = 0;
    float ma = ax;
    // The strict comparisons settle ties in favour of x, then y.
    if (ay > ax) {
        axis = 1;
        ma = ay;
    }
    if (az > std::max(ax, ay)) {
        axis = 2;
        ma = az;
    }
    // Faces come in pairs per axis, the positive side first, so (0, 0, -2) gives face 5.
    const int face = 2 * axis + (dir[axis] < 0.0f ? 1 : 0);
    float sc = 0.0f, tc = 0.0f;
    switch (face) {
    case 0: sc = -dir[2]; tc = -dir[1]; break;
    case 1: sc = dir[2]; tc = -dir[1]; break;
    case 2: sc = dir[0]; tc = dir[2]; break;
    case 3: sc = dir[0]; tc = -dir[2]; break;
    case 4: sc = dir[0]; tc = -dir[1]; break;
    default: sc = -dir[0]; tc = -dir[1]; break;
    }
    // A zero direction points at no face, and dividing by ma would fail.
    if (!(ma > 0.0f))
        return false;
    const float u = 0.5f + sc / (2.0f * ma), v = 0.5f + tc / (2.0f * ma);
    // The face number divided by six is its position along the layers of the volume.
    return lookup_3d(out, filter, u, v, float(face) * 0.16666667f, true);
}

} // namespace SCENE
} // namespace QV
