/*
 * Stores and reads shader state variables through a table of byte offsets, and supplies coordinate
 * transforms and texture lookups. A setter consults the write table, marks the symbol as set and
 * copies the bytes into the state object; a getter finds the same place only while that mark
 * stands, and otherwise yields zero. Transforms are built from the context's current leaves on
 * first request and kept per pair of spaces. init() has to fill the shared default tables before
 * states rely on them, and begin_setup() starts each new use by dropping marks and cached
 * transforms.
 */
#include "softshader/runtime/shader_state.h"

#include "softshader/runtime/shader_context.h"

#include <cstring>

namespace QV {
namespace SWSHADER {

unsigned Shader_state::s_offset_table[TABLE_SIZE];
bool Shader_state::s_writeable_table[TABLE_SIZE];

const Transform_matrix& Transform_matrix::identity()
{
    static const Transform_matrix unit = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    return unit;
}

// The tables are kept by pointer, not copied, so they must outlive the state and hold TABLE_SIZE
// entries: symbols up to 63 index them.
Shader_state::Shader_state(Shader_context* context, const unsigned* offsets, const bool* writeable)
    : m_context(context)
    , m_offsets(offsets ? offsets : s_offset_table)
    , m_writeable(writeable ? writeable : s_writeable_table)
{
}

Shader_state::Shader_state() {}

void Shader_state::init()
{
    init_offset_table();
}

void Shader_state::init_offset_table()
{
    const Shader_state prototype;
    // Offsets are counted from the Shader_state part of an object, the same base value_of() adds
    // them to; a subclass's table must measure from there too, even for members that lie further
    // on.
    const unsigned char* base = reinterpret_cast<const unsigned char*>(&prototype);
    const unsigned point = unsigned(reinterpret_cast<const unsigned char*>(prototype.m_point) - base);
    const unsigned normal = unsigned(reinterpret_cast<const unsigned char*>(prototype.m_normal) - base);
    const unsigned scratch = unsigned(reinterpret_cast<const unsigned char*>(prototype.m_scratch) - base);
    for (int symbol = 0; symbol < TABLE_SIZE; ++symbol) {
        // Symbols without a place of their own share the scratch value and cannot be written,
        // so they read as unset; ids past the listed ones are never set and never read.
        s_offset_table[symbol] = symbol <= 36 || symbol == State_sym::INSIDE ? scratch : 0;
        s_writeable_table[symbol] = false;
    }
    s_offset_table[State_sym::POINT] = point;
    s_offset_table[State_sym::NORMAL] = normal;
    s_writeable_table[State_sym::POINT] = true;
    s_writeable_table[State_sym::NORMAL] = true;
}

const unsigned char* Shader_state::value_of(int symbol) const
{
    if (symbol < 0 || symbol >= TABLE_SIZE || !m_set[symbol] || !m_offsets)
        return nullptr;
    return reinterpret_cast<const unsigned char*>(this) + m_offsets[symbol];
}

unsigned char* Shader_state::writeable_value_of(int symbol)
{
    if (symbol < 0 || symbol >= TABLE_SIZE || !m_writeable || !m_offsets || !m_writeable[symbol])
        return nullptr;
    // Marked only after the checks, so a refused write leaves the symbol unset. The caller has to
    // write the value at once, because readers rely on the mark.
    m_set[symbol] = true;
    return reinterpret_cast<unsigned char*>(this) + m_offsets[symbol];
}

namespace {

// The value starts as T(), so a null place, meaning an unset or unknown symbol, reads as zero.
// Copying bytes avoids reading the raw storage through a pointer of another type.
template <typename T> T read_value(const unsigned char* at)
{
    T value = T();
    if (at)
        std::memcpy(static_cast<void*>(&value), at, sizeof(T));
    return value;
}

template <typename T> void write_value(unsigned char* at, const T& value)
{
    if (at)
        std::memcpy(at, static_cast<const void*>(&value), sizeof(T));
}

} // namespace

int Shader_state::get_int(State_sym::Id symbol) const
{
    return read_value<int>(value_of(symbol));
}
float Shader_state::get_scalar(State_sym::Id symbol) const
{
    return read_value<float>(value_of(symbol));
}
Vector2 Shader_state::get_vector2(State_sym::Id symbol) const
{
    const auto at = value_of(symbol);
    float c[2] = {};
    if (at)
        std::memcpy(c, at, sizeof c);
    return Vector2(c[0], c[1]);
}
Vector3 Shader_state::get_vector3(State_sym::Id symbol) const
{
    const auto at = value_of(symbol);
    float c[3] = {};
    if (at)
        std::memcpy(c, at, sizeof c);
    return Vector3(c[0], c[1], c[2]);
}
Vector4 Shader_state::get_vector4(State_sym::Id symbol) const
{
    const auto at = value_of(symbol);
    float c[4] = {};
    if (at)
        std::memcpy(c, at, sizeof c);
    return Vector4(c[0], c[1], c[2], c[3]);
}

void Shader_state::set_int(State_sym::Id symbol, int value)
{
    write_value(writeable_value_of(symbol), value);
}
void Shader_state::set_scalar(State_sym::Id symbol, float value)
{
    write_value(writeable_value_of(symbol), value);
}
void Shader_state::set_vector2(State_sym::Id symbol, const Vector2& value)
{
    const float c[2] = {value.x, value.y};
    // T is deduced as float[2] here, so sizeof(T) covers the whole array and 8 bytes are copied;
    // the setters for three and four components copy 12 and 16 in the same way.
    write_value(writeable_value_of(symbol), c);
}
void Shader_state::set_vector3(State_sym::Id symbol, const Vector3& value)
{
    const float c[3] = {value.x, value.y, value.z};
    write_value(writeable_value_of(symbol), c);
}
void Shader_state::set_vector4(State_sym::Id symbol, const Vector4& value)
{
    const float c[4] = {value.x, value.y, value.z, value.w};
    write_value(writeable_value_of(symbol), c);
}

bool Shader_state::get_world_frame(int space, Transform_matrix* to_world, Transform_matrix* from_world) const
{
    const int OBJECT = 1;
    const int LIGHT = 4;
    // Spaces 0, 2 and 3 coincide with world space, so they succeed even without a context; only
    // object and light space depend on the scene.
    if (space != OBJECT && space != LIGHT) {
        *to_world = *from_world = Transform_matrix::identity();
        return true;
    }
    const Shader_scene* scene = m_context ? m_context->get_shader_scene() : nullptr;
    if (!scene)
        return false;
    const Current_leaves& current = m_context->get_current_leaves();
    if (space == OBJECT)
        return current.object.is_leaf() && scene->get_object_transforms(current.object, to_world, from_world);
    return current.light.is_leaf() && scene->get_light_transforms(current.light, to_world, from_world);
}

const Transform_matrix* Shader_state::load_transform(int from, int to) const
{
    if (from == to || from < 0 || to < 0 || from >= SPACE_COUNT || to >= SPACE_COUNT)
        return &Transform_matrix::identity();
    Transform_matrix from_to_world, unused, world_to_to;
    if (!get_world_frame(from, &from_to_world, &unused) || !get_world_frame(to, &unused, &world_to_to))
        return &Transform_matrix::identity();
    // Row vectors: a point goes through the first space's matrix to world space first.
    Transform_matrix& product = m_loaded[from][to];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Each entry is row r of the first matrix times column c of the second. If
            // object-to-world only moves by 2 along x and world-to-light only by -5, entry [3][0]
            // is 2*1 + 1*(-5) = -3, so the object's origin lies at x = -3 in light space.
            double v = 0.0;
            for (int k = 0; k < 4; ++k)
                v += from_to_world.m[r][k] * world_to_to.m[k][c];
            product.m[r][c] = v;
        }
    return &product;
}

const Transform_matrix* Shader_state::get_cached_transform(int from, int to) const
{
    if (from < 0 || from >= SPACE_COUNT || to < 0 || to >= SPACE_COUNT)
        return nullptr;
    // This is a reference into the table, so the assignment below fills the cache. The current
    // object and light must be set before the first request: changing them later does not alter a
    // filled entry until begin_setup() empties it. An overriding load_transform() must return a
    // matrix that lives that long.
    const Transform_matrix*& entry = m_transforms[from][to];
    if (!entry)
        entry = load_transform(from, to);
    return entry;
}

SOFTSHAD::Matrix4x4f Shader_state::get_transform(int from, int to) const
{
    // Starts as the identity, which is what a space outside the range gets. The loop below
    // transposes, so a translation moves from m[3][0..2] to result[0..2][3].
    SOFTSHAD::Matrix4x4f result(SOFTSHAD::Matrix4x4f::IDENTITY_TAG);
    const Transform_matrix* m = get_cached_transform(from, to);
    if (!m)
        return result;
    // The cache holds matrices for row vectors; the interface's act on column vectors.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result[r][c] = static_cast<float>(m->m[c][r]);
    return result;
}

Vector4 Shader_state::tex1D(Tag texture, float c)
{
    // Unused coordinates are padded with zero, and false goes with the empty derivatives; without
    // a context the result is a default Vector4. Only the tex2D overload that takes dx and dy
    // passes true.
    return m_context ? m_context->lookup_texture(TEXTURE_1D, texture, Vector3(c, 0.0f, 0.0f), Vector3(), Vector3(),
                                                 false, SOFTSHAD::Texture_filter::FAST)
                     : Vector4();
}
Vector4 Shader_state::tex2D(Tag texture, const Vector2& c)
{
    return m_context ? m_context->lookup_texture(TEXTURE_2D, texture, Vector3(c.x, c.y, 0.0f), Vector3(), Vector3(),
                                                 false, SOFTSHAD::Texture_filter::FAST)
                     : Vector4();
}
Vector4 Shader_state::tex3D(Tag texture, const Vector3& c)
{
    return m_context ? m_context->lookup_texture(TEXTURE_3D, texture, c, Vector3(), Vector3(), false,
                                                 SOFTSHAD::Texture_filter::FAST)
                     : Vector4();
}
Vector4 Shader_state::texCUBE(Tag texture, const Vector3& c)
{
    return m_context ? m_context->lookup_texture(TEXTURE_CUBE, texture, c, Vector3(), Vector3(), false,
                                                 SOFTSHAD::Texture_filter::FAST)
                     : Vector4();
}
Vector4 Shader_state::tex2D(Tag texture, const Vector2& c, const Vector2& dx, const Vector2& dy)
{
    return m_context ? m_context->lookup_texture(TEXTURE_2D, texture, Vector3(c.x, c.y, 0.0f),
                                                 Vector3(dx.x, dx.y, 0.0f), Vector3(dy.x, dy.y, 0.0f), true,
                                                 SOFTSHAD::Texture_filter::FAST)
                     : Vector4();
}

SOFTSHAD::Spectrum Shader_state::lookup_light_profile(SOFTSHAD::Light_profile_tag profile, const Vector2& angles,
                                                      bool normalized)
{
    if (profile == 0 || !m_context)
        return SOFTSHAD::Spectrum(0.0f);
    return SOFTSHAD::Spectrum(m_context->lookup_light_profile(profile, angles.x, angles.y, normalized));
}

bool Shader_state::get_texture_size(Tag texture, int* width, int* height, int* depth)
{
    return m_context && m_context->get_texture_size(texture, width, height, depth);
}

SOFTSHAD::Log* Shader_state::get_log() const
{
    return m_context ? &m_context->get_log() : nullptr;
}

void Shader_state::release()
{
    // A count of 1 means this call drops the last reference. clear() has to come before the base
    // call, after which the pool may hand the state out again.
    if (get_count() == 1)
        clear();
    SHADER::Pool<SHADER::State>::Pooled::release();
}

void Shader_state::begin_setup()
{
    // Only the marks are cleared; the stored bytes stay, but value_of() hides them until the
    // symbol is marked again. The matrices in m_loaded also stay and are overwritten by the next
    // load.
    std::memset(m_set, 0, sizeof m_set);
    for (auto& row : m_transforms)
        for (auto& entry : row)
            entry = nullptr;
}

} // namespace SWSHADER
} // namespace QV
