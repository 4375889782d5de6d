/*
 * Stores and restores the leaves of a traversed scene, gives access to their attributes by numeric
 * id, and computes the matrices for shadow maps and for the camera raster. Each leaf writes its
 * Leaf part first and its own members after it, and the reading side repeats that order, since the
 * stream carries no field names. Attribute lookup also starts at Leaf and goes on to the derived
 * class only when the id is not found there. Matrices act on row vectors, with the translation in
 * row 3. The shadow map setup reads m_obj2world, so that matrix must be in place before it is
 * called.
 */
#include "scene/traverse/traverse_leaves.h"

#include "base/log/log.h"
#include "db/core/access.h"
#include "scene/element/bbox_io.h"
#include "scene/element/camera.h"
#include "scene/element/light.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

namespace QV {
namespace TRAVERSE {

namespace {

using SCENE::read_box;
using SCENE::write_box;

// The method and the sharp value take one byte each. read_approx expects the same order and
// widths.
void write_approx(SERIAL::Serializer* serializer, const SCENE::Approx& approx)
{
    serializer->write(approx.const_u);
    serializer->write(approx.const_v);
    serializer->write(SERIAL::u8(approx.method));
    serializer->write(SERIAL::u8(approx.sharp));
}

void read_approx(SERIAL::Deserializer* deserializer, SCENE::Approx* approx)
{
    deserializer->read(&approx->const_u);
    deserializer->read(&approx->const_v);
    SERIAL::u8 method = 0;
    deserializer->read(&method);
    // Methods past the last are read as parametric: renderers switch on the value.
    approx->method = method <= SCENE::Approx::DIST_RATIO ? SCENE::Approx::Method(method)
                                                         : SCENE::Approx::PARAMETRIC;
    deserializer->read(&approx->sharp);
}

// Both approximations of a new Leaf_object start from this value, so they differ from a plain
// Approx in having sharp at 255.
SCENE::Approx default_approx()
{
    SCENE::Approx approx;
    approx.sharp = 255;
    return approx;
}

// One row of an attribute table: the type and element count reported for an id. The address is not
// part of the row; it comes from a separate position function that must know the same ids.
struct Field_entry {
    unsigned int id;
    ATTR::Type_code type;
    std::uint64_t count;
};

// Scans the table for the id, fills in type and count from the row and asks position for the
// address inside the record. An unknown id resets the descriptor and returns null, so a caller
// does not see values left from an earlier lookup.
template <class R>
void* find_field(R* record, unsigned int id, Field_descriptor* out,
                 void* (*position)(R*, unsigned int), const Field_entry* table, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        if (table[i].id == id) {
            out->type = table[i].type;
            out->count = table[i].count;
            return position(record, id);
        }
    *out = Field_descriptor();
    return nullptr;
}

typedef qv::math::Vector<double, 3> Vector3d;

Vector3d vec3(double x, double y, double z)
{
    Vector3d v;
    v[0] = x;
    v[1] = y;
    v[2] = z;
    return v;
}

Vector3d cross(const Vector3d& a, const Vector3d& b)
{
    return vec3(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

double dot(const Vector3d& a, const Vector3d& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero vector stays zero.
Vector3d normalize(const Vector3d& v)
{
    // For a zero vector the inverse is infinite, and multiplying by it would turn the components
    // into NaN. The test below returns such a vector unchanged, and also one so short that its
    // squared length underflows to zero.
    const double inverse = 1.0 / std::sqrt(dot(v, v));
    if (!std::isfinite(inverse))
        return v;
    return vec3(v[0] * inverse, v[1] * inverse, v[2] * inverse);
}

} // namespace

// A row vector multiplied by the result passes through p first and then through q, so the order of
// the arguments matters.
Matrix4d multiply(const Matrix4d& p, const Matrix4d& q)
{
    Matrix4d m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += p(r, k) * q(k, c);
            m(r, c) = sum;
        }
    return m;
}

// Takes the determinant of the upper left 3x3 part; the translation plays no role. Scaling by (-1,
// 1, 1) gives -1 and counts as mirrored, while (-1, -1, 1) gives 1 and is a plain rotation. A
// matrix and its inverse have the same sign, so either direction of a transform gives the same
// answer. A determinant of 0 counts as not mirrored.
bool is_mirrored(const Matrix4d& m)
{
    const double det = m(0, 0) * m(1, 1) * m(2, 2) + m(0, 1) * m(1, 2) * m(2, 0) +
                       m(0, 2) * m(1, 0) * m(2, 1) - m(1, 2) * m(0, 0) * m(2, 1) -
                       m(1, 0) * m(2, 2) * m(0, 1) - m(1, 1) * m(2, 0) * m(0, 2);
    return det < 0.0;
}

// ---- Leaf

Leaf::Leaf()
    : m_bbox(SCENE::Bbox::empty()), m_bbox_m(SCENE::Bbox::empty()),
      m_world2obj(Matrix4d::identity()), m_obj2world(Matrix4d::identity()),
      m_transform_motion(Matrix4d::identity())
{
}

// The mirrored state is stored with the matrices and is not computed again on reading. Any change
// to the order here has to be made in deserialize too, and it affects every derived leaf, because
// they all begin with this part.
const SERIAL::Serializable* Leaf::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(SERIAL::u32(m_flags));
    serializer->write(SERIAL::u32(m_flags_present));
    serializer->write(m_tag);
    serializer->write(SERIAL::u32(m_label));
    write_box(serializer, m_bbox);
    write_box(serializer, m_bbox_m);
    serializer->write(m_world2obj);
    serializer->write(m_obj2world);
    serializer->write(m_transform_motion);
    serializer->write(m_mirrored);
    return this + 1;
}

SERIAL::Serializable* Leaf::deserialize(SERIAL::Deserializer* deserializer)
{
    deserializer->read(&m_flags);
    deserializer->read(&m_flags_present);
    deserializer->read(&m_tag);
    SERIAL::u32 label = 0;
    deserializer->read(&label);
    // The label travels as an unsigned value: -1 is written as 4294967295 and the cast makes it -1
    // again.
    m_label = static_cast<std::int32_t>(label);
    read_box(deserializer, &m_bbox);
    read_box(deserializer, &m_bbox_m);
    deserializer->read(&m_world2obj);
    deserializer->read(&m_obj2world);
    deserializer->read(&m_transform_motion);
    deserializer->read(&m_mirrored);
    return this + 1;
}

// Keeps two bits per flag: one for the value and one telling that it was set at all, so a flag set
// to false differs from one that was not set. Ids are reduced modulo 32: id 34 uses bit 2, the
// same bit as id 2.
void Leaf::set_flag(unsigned int id, bool value)
{
    const std::uint32_t bit = 1u << (id % 32);
    m_flags_present |= bit;
    if (value)
        m_flags |= bit;
    else
        m_flags &= ~bit;
}

// Keeps m_mirrored in step with the matrix; assigning m_world2obj directly would leave it stale.
// m_obj2world is not touched, so the caller has to set the inverse separately.
void Leaf::set_world2obj(const Matrix4d& matrix)
{
    m_world2obj = matrix;
    m_mirrored = is_mirrored(matrix);
}

// The returned pointer leads into the leaf itself, so writing through it changes the leaf, and it
// is valid only as long as the leaf lives.
void* Leaf::get_field(unsigned int id, Field_descriptor* out)
{
    if (id == ATTR_LABEL) {
        out->type = ATTR::TYPE_INT32;
        out->count = 1;
        return &m_label;
    }
    *out = Field_descriptor();
    return nullptr;
}

// ---- Leaf_material

void Leaf_material::set_shader_kind_present(unsigned int type, bool present)
{
    if (type >= SHADER_TYPE_COUNT)
        return;
    // The list gets one entry per material, so m_material_count has to be set first. Entries
    // already there keep their values and new ones start at 0. An empty list stands for an absent
    // kind, which is also what a material count of 0 produces.
    if (present)
        m_functions[type].resize(m_material_count, 0u);
    else
        m_functions[type].clear();
}

// Returns 0 for an unknown or absent shader kind. A slot out of range falls back to the first
// material: with 3 materials, slot 5 reads entry 0. The test for an empty list must come first,
// since it guarantees that entry 0 exists.
std::uint32_t Leaf_material::lookup(unsigned int type, std::uint32_t slot) const
{
    if (type >= SHADER_TYPE_COUNT || m_functions[type].empty())
        return 0;
    const std::vector<std::uint32_t>& list = m_functions[type];
    const std::uint32_t position = slot < m_material_count && slot < list.size() ? slot : 0;
    return list[position];
}

// Compares the lists themselves, not the results of lookup: an absent kind and a present one
// filled with zeros both look up as 0 but compare as different.
bool Leaf_material::operator==(const Leaf_material& other) const
{
    if (m_material_count != other.m_material_count)
        return false;
    for (unsigned int t = 0; t < SHADER_TYPE_COUNT; ++t)
        if (m_functions[t] != other.m_functions[t])
            return false;
    return true;
}

// Each list is preceded by its length, but the number of lists is not written. Writer and reader
// therefore have to agree on the set of shader types.
void write(SERIAL::Serializer* serializer, const Leaf_material& material)
{
    serializer->write(SERIAL::u32(material.m_material_count));
    for (const std::vector<std::uint32_t>& list : material.m_functions) {
        serializer->write(SERIAL::u64(list.size()));
        serializer->write_array(list.data(), list.size());
    }
}

void read(SERIAL::Deserializer* deserializer, Leaf_material* material)
{
    deserializer->read(&material->m_material_count);
    for (std::vector<std::uint32_t>& list : material->m_functions) {
        SERIAL::u64 length = 0;
        deserializer->read(&length);
        // The length comes from the stream, so it is checked, with 4 bytes per entry, before it
        // decides how much memory the list takes. A rejected length leaves the list empty, as for
        // an absent kind.
        if (!deserializer->check_count(length, 4, "material function list")) {
            list.clear();
            continue;
        }
        list.assign(static_cast<std::size_t>(length), 0u);
        deserializer->read_array(list.data(), list.size());
    }
}

// ---- Leaf_object

Leaf_object::Leaf_object() : m_approx(default_approx()), m_approx_curve(default_approx()) {}

// Both approximations are written whether or not their m_has flags are set, so the layout does not
// depend on the flags.
const SERIAL::Serializable* Leaf_object::serialize(SERIAL::Serializer* serializer) const
{
    Leaf::serialize(serializer);
    serializer->write(m_geometry_tag);
    serializer->write(m_dual_graph);
    serializer->write(m_static_region_list);
    serializer->write(m_dynamic_region_list);
    serializer->write(m_has_approx);
    serializer->write(m_has_approx_curve);
    serializer->write(m_animated_mesh);
    serializer->write(m_ray_offset);
    serializer->write(SERIAL::u32(m_inheritance_node));
    serializer->write(SERIAL::u32(m_movable_group));
    write(serializer, m_materials);
    write_approx(serializer, m_approx);
    write_approx(serializer, m_approx_curve);
    return this + 1;
}

SERIAL::Serializable* Leaf_object::deserialize(SERIAL::Deserializer* deserializer)
{
    Leaf::deserialize(deserializer);
    deserializer->read(&m_geometry_tag);
    deserializer->read(&m_dual_graph);
    deserializer->read(&m_static_region_list);
    deserializer->read(&m_dynamic_region_list);
    deserializer->read(&m_has_approx);
    deserializer->read(&m_has_approx_curve);
    deserializer->read(&m_animated_mesh);
    deserializer->read(&m_ray_offset);
    deserializer->read(&m_inheritance_node);
    deserializer->read(&m_movable_group);
    read(deserializer, &m_materials);
    read_approx(deserializer, &m_approx);
    read_approx(deserializer, &m_approx_curve);
    return this + 1;
}

// The leaf's own tag is reported only for an animated mesh. The geometry tag is left out when it
// equals the leaf's tag, so an ordinary object that is its own geometry adds nothing for either.
// The remaining tags are added when valid, and the set removes duplicates.
void Leaf_object::get_references(std::set<DB::Tag>* result) const
{
    if (m_animated_mesh && m_tag.is_valid())
        result->insert(m_tag);
    if (m_geometry_tag.is_valid() && m_geometry_tag != m_tag)
        result->insert(m_geometry_tag);
    const DB::Tag jobs[] = {m_dual_graph, m_static_region_list, m_dynamic_region_list};
    for (const DB::Tag& tag : jobs)
        if (tag.is_valid())
            result->insert(tag);
}

void* Leaf_object::get_field(unsigned int id, Field_descriptor* out)
{
    if (void* field = Leaf::get_field(id, out))
        return field;
    if (id == ATTR_RAY_OFFSET) {
        out->type = ATTR::TYPE_SCALAR;
        out->count = 1;
        return &m_ray_offset;
    }
    // The call to Leaf::get_field has already reset the descriptor, so it is empty when null is
    // returned.
    return nullptr;
}

// ---- Leaf_light

Leaf_light::Leaf_light() : m_world2light(Matrix4d::identity())
{
    set_default_attribute_values();
}

// Resets the attribute values reachable by id. The materials, m_shmap_frustum_width and
// m_world2light keep their contents, so calling this on a light in use does not undo
// set_shadowmap_parameters.
void Leaf_light::set_default_attribute_values()
{
    for (std::size_t i = 0; i < 4; ++i)
        m_color[i] = 0.0f;
    m_energy = 0.0f;
    m_c_photons_store = m_c_photons_emit = m_gi_photons_store = m_gi_photons_emit = 0;
    m_area_samples = 0.0f;
    m_shmap_type = m_shmap_mode = 0;
    m_shmap_bias = 0.0f;
    m_shmap_resolution_x = m_shmap_resolution_y = 512;
    for (std::int32_t& w : m_shmap_window)
        w = 0;
    m_shmap_samples = 1.0f;
    m_shmap_light_diam = m_shmap_softness = m_shmap_filter = 0.0f;
    m_shmap_motion = false;
}

// The frustum width and m_world2light are stored along with the attributes, so a light that is
// read back needs no new shadow map setup.
const SERIAL::Serializable* Leaf_light::serialize(SERIAL::Serializer* serializer) const
{
    Leaf::serialize(serializer);
    write(serializer, m_materials);
    serializer->write(m_color);
    serializer->write(m_energy);
    serializer->write(SERIAL::u32(m_c_photons_store));
    serializer->write(SERIAL::u32(m_c_photons_emit));
    serializer->write(SERIAL::u32(m_gi_photons_store));
    serializer->write(SERIAL::u32(m_gi_photons_emit));
    serializer->write(m_area_samples);
    serializer->write(SERIAL::i32(m_shmap_type));
    serializer->write(SERIAL::i32(m_shmap_mode));
    serializer->write(m_shmap_bias);
    serializer->write(SERIAL::u32(m_shmap_resolution_x));
    serializer->write(SERIAL::u32(m_shmap_resolution_y));
    for (std::int32_t w : m_shmap_window)
        serializer->write(SERIAL::u32(w));
    serializer->write(m_shmap_samples);
    serializer->write(m_shmap_light_diam);
    serializer->write(m_shmap_softness);
    serializer->write(m_shmap_filter);
    serializer->write(m_shmap_motion);
    serializer->write(m_shmap_frustum_width);
    serializer->write(m_world2light);
    return this + 1;
}

SERIAL::Serializable* Leaf_light::deserialize(SERIAL::Deserializer* deserializer)
{
    Leaf::deserialize(deserializer);
    read(deserializer, &m_materials);
    deserializer->read(&m_color);
    deserializer->read(&m_energy);
    deserializer->read(&m_c_photons_store);
    deserializer->read(&m_c_photons_emit);
    deserializer->read(&m_gi_photons_store);
    deserializer->read(&m_gi_photons_emit);
    deserializer->read(&m_area_samples);
    deserializer->read(&m_shmap_type);
    deserializer->read(&m_shmap_mode);
    deserializer->read(&m_shmap_bias);
    deserializer->read(&m_shmap_resolution_x);
    deserializer->read(&m_shmap_resolution_y);
    // Window values travel as unsigned numbers, like the label, and the cast restores negative
    // ones.
    for (std::int32_t& w : m_shmap_window) {
        SERIAL::u32 value = 0;
        deserializer->read(&value);
        w = static_cast<std::int32_t>(value);
    }
    deserializer->read(&m_shmap_samples);
    deserializer->read(&m_shmap_light_diam);
    deserializer->read(&m_shmap_softness);
    deserializer->read(&m_shmap_filter);
    deserializer->read(&m_shmap_motion);
    deserializer->read(&m_shmap_frustum_width);
    deserializer->read(&m_world2light);
    return this + 1;
}

namespace {

// Maps an attribute id to the address of its member. The ids run from 44 to 62 without 54. Since
// the result is an untyped pointer, each case must agree with the type given for the same id in
// light_fields.
void* light_position(Leaf_light* light, unsigned int id)
{
    switch (id) {
    case 44: return &light->m_color;
    case 45: return &light->m_energy;
    case 46: return &light->m_c_photons_store;
    case 47: return &light->m_c_photons_emit;
    case 48: return &light->m_gi_photons_store;
    case 49: return &light->m_gi_photons_emit;
    case 50: return &light->m_area_samples;
    case 51: return &light->m_shmap_type;
    case 52: return &light->m_shmap_mode;
    case 53: return &light->m_shmap_bias;
    case 55: return &light->m_shmap_resolution_x;
    case 56: return &light->m_shmap_resolution_y;
    case 57: return light->m_shmap_window;
    case 58: return &light->m_shmap_samples;
    case 59: return &light->m_shmap_light_diam;
    case 60: return &light->m_shmap_softness;
    case 61: return &light->m_shmap_filter;
    case 62: return &light->m_shmap_motion;
    default: return nullptr;
    }
}

// An id needs a row here as well as a case in light_position: without the row the lookup ends
// before the position is asked for, and without the case it returns null with a filled descriptor.
// Id 57 has count 4 because it names the whole window array.
const Field_entry light_fields[] = {
    {44, ATTR::TYPE_COLOR, 1},  {45, ATTR::TYPE_SCALAR, 1}, {46, ATTR::TYPE_INT32, 1},
    {47, ATTR::TYPE_INT32, 1},  {48, ATTR::TYPE_INT32, 1},  {49, ATTR::TYPE_INT32, 1},
    {50, ATTR::TYPE_SCALAR, 1}, {51, ATTR::TYPE_INT32, 1},  {52, ATTR::TYPE_INT32, 1},
    {53, ATTR::TYPE_SCALAR, 1}, {55, ATTR::TYPE_INT32, 1},  {56, ATTR::TYPE_INT32, 1},
    {57, ATTR::TYPE_INT32, 4},  {58, ATTR::TYPE_SCALAR, 1}, {59, ATTR::TYPE_SCALAR, 1},
    {60, ATTR::TYPE_SCALAR, 1}, {61, ATTR::TYPE_SCALAR, 1}, {62, ATTR::TYPE_BOOLEAN, 1},
};

} // namespace

void* Leaf_light::get_field(unsigned int id, Field_descriptor* out)
{
    if (void* field = Leaf::get_field(id, out))
        return field;
    return find_field<Leaf_light>(this, id, out, &light_position, light_fields,
                                  sizeof(light_fields) / sizeof(light_fields[0]));
}

// Works in two steps: first the width of the shadow map frustum from the light type, then a view
// matrix from the light's placement. For point and spot lights the width is measured at distance
// 1; for directional lights it is a width in world units. A type that is none of the four handled
// here keeps width 1 and is placed like a point light.
void Leaf_light::set_shadowmap_parameters(int type, float spread, const SCENE::Bbox& box)
{
    float width = 1.0f;
    const bool directional = type == LIGHT_INFINITE || type == LIGHT_PLANAR;
    if (type == LIGHT_POINT) {
        // 2 * tan(45 degrees) = 2, a frustum with an opening of 90 degrees.
        width = 2.0f;
    } else if (type == LIGHT_SPOT) {
        // The spread is the cosine of the cone's half angle: outside (0, 1] the cone has no
        // finite width.
        if (!(spread > 0.0f && spread <= 1.0f)) {
            // The negated test above also catches NaN, which ends up at 1e-3 together with zero
            // and negative values. The lower limit keeps the tangent finite, giving a width of
            // about 2000; the upper limit of 1 gives width 0.
            const float clamped = spread > 1.0f ? 1.0f : 1e-3f;
            if (LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::DB, 20,
                                      "spot light spread %g is outside (0, 1], using %g",
                                      double(spread), double(clamped));
            spread = clamped;
        }
        // A spread of 0.5 means a half angle of 60 degrees and a width of 2 * 1.732 = 3.46.
        width = 2.0f * std::tan(std::acos(spread));
    } else if (directional) {
        // The diagonal of the box is its largest extent in any direction, so this width covers the
        // scene however the light is turned. A box of 3 by 4 by 12 gives 13.
        const float dx = box.max[0] - box.min[0];
        const float dy = box.max[1] - box.min[1];
        const float dz = box.max[2] - box.min[2];
        width = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    m_shmap_frustum_width = width;

    const Matrix4d& m = m_obj2world;
    // Row 2 of m_obj2world is the light's z axis in world space; the light shines along the
    // negative of it.
    const Vector3d d = vec3(-m(2, 0), -m(2, 1), -m(2, 2));
    Vector3d e;
    if (directional) {
        const float c[3] = {(box.min[0] + box.max[0]) * 0.5f, (box.min[1] + box.max[1]) * 0.5f,
                            (box.min[2] + box.max[2]) * 0.5f};
        // A directional light has no position of its own, so the eye is moved back from the centre
        // of the box against the light direction. With the centre at the origin, d = (0, 0, -1)
        // and width 13, the eye is at (0, 0, 13), outside the box.
        e = vec3(c[0] - d[0] * width, c[1] - d[1] * width, c[2] - d[2] * width);
    } else {
        e = vec3(m(3, 0), m(3, 1), m(3, 2));
    }
    const Vector3d t = vec3(e[0] + d[0], e[1] + d[1], e[2] + d[2]);
    // The target t lies one step along d, so z points from the target back to the eye and the view
    // looks along negative z.
    const Vector3d z = normalize(vec3(e[0] - t[0], e[1] - t[1], e[2] - t[2]));
    // Along the y axis the usual up vector gives no frame: z is taken as up instead.
    Vector3d up = vec3(0.0, 1.0, 0.0);
    // The squared length of this product is the squared sine of the angle between up and z, as
    // both have length 1. Near zero the product has no usable direction and x could not be derived
    // from it. For z = (0, 1, 0) the replacement gives x = (-1, 0, 0) and y = (0, 0, 1).
    const Vector3d probe = cross(up, z);
    if (dot(probe, probe) < 1e-20)
        up = vec3(0.0, 0.0, 1.0);
    const Vector3d x = normalize(cross(up, z));
    const Vector3d y = normalize(cross(z, x));
    Matrix4d& w = m_world2light;
    w = Matrix4d::identity();
    // The axes go into the columns, so multiplying a row vector by the matrix takes its dot
    // product with each axis. For perpendicular unit axes this is the inverse of the rotation.
    for (int i = 0; i < 3; ++i) {
        w(i, 0) = x[i];
        w(i, 1) = y[i];
        w(i, 2) = z[i];
        w(i, 3) = 0.0;
    }
    // Moves the eye to the origin: for the point e the rotated x is dot(x, e), and this entry
    // cancels it.
    w(3, 0) = -dot(x, e);
    w(3, 1) = -dot(y, e);
    w(3, 2) = -dot(z, e);
    w(3, 3) = 1.0;
}

void Leaf_light::set_shadowmap_parameters(const LIGHT::Light& light, const SCENE::Bbox& box)
{
    set_shadowmap_parameters(light.get_type(), light.get_spread(), box);
}

void Leaf_light::prepare_shadowmap(DB::Transaction* transaction, const SCENE::Bbox& scene_box)
{
    DB::Access<LIGHT::Light> light(m_tag, transaction);
    if (light.get_ptr() && !light.is_empty_stand_in())
        set_shadowmap_parameters(*light, scene_box);
}

// ---- Leaf_assembly

Leaf_assembly::Leaf_assembly() {}

const SERIAL::Serializable* Leaf_assembly::serialize(SERIAL::Serializer* serializer) const
{
    Leaf::serialize(serializer);
    serializer->write(m_assembly);
    serializer->write(m_scene);
    serializer->write(SERIAL::u32(m_inheritance_node));
    serializer->write(SERIAL::u32(m_override_flags));
    write(serializer, m_materials);
    // Values above 2 are folded into 3, so 7 is written as 3. The reader applies the same rule,
    // which keeps the value in the range 0 to 3 even if the stream holds something else.
    serializer->write(SERIAL::u32(m_material_propagation <= 2 ? m_material_propagation : 3));
    return this + 1;
}

SERIAL::Serializable* Leaf_assembly::deserialize(SERIAL::Deserializer* deserializer)
{
    Leaf::deserialize(deserializer);
    deserializer->read(&m_assembly);
    deserializer->read(&m_scene);
    deserializer->read(&m_inheritance_node);
    deserializer->read(&m_override_flags);
    read(deserializer, &m_materials);
    SERIAL::u32 propagation = 0;
    deserializer->read(&propagation);
    m_material_propagation = propagation <= 2 ? propagation : 3;
    return this + 1;
}

// Reports the assembly only. The tag in m_scene is stored with the leaf but not listed here.
void Leaf_assembly::get_references(std::set<DB::Tag>* result) const
{
    if (m_assembly.is_valid())
        result->insert(m_assembly);
}

// ---- Movable_group

const SERIAL::Serializable* Movable_group::serialize(SERIAL::Serializer* serializer) const
{
    Leaf::serialize(serializer);
    // The version writes itself between the Leaf part and m_first_object, so a change to its own
    // format also changes the layout of a group.
    m_transform_version.serialize(serializer);
    serializer->write(SERIAL::u32(m_first_object));
    return this + 1;
}

SERIAL::Serializable* Movable_group::deserialize(SERIAL::Deserializer* deserializer)
{
    Leaf::deserialize(deserializer);
    m_transform_version.deserialize(deserializer);
    deserializer->read(&m_first_object);
    return this + 1;
}

// ---- Scene_leaf_camera

const SERIAL::Serializable* Scene_leaf_camera::serialize(SERIAL::Serializer* serializer) const
{
    // The qualified call writes just the Leaf part of the camera; the camera's own members follow
    // here one by one. A member added to the camera leaf has to be added to both functions of this
    // class to be kept.
    m_camera.Leaf::serialize(serializer);
    serializer->write(SERIAL::u32(m_camera.m_lens_function));
    serializer->write(SERIAL::u32(m_camera.m_volume_function));
    serializer->write(SERIAL::u32(m_camera.m_environment_function));
    serializer->write(SERIAL::u32(m_camera.m_output_function));
    serializer->write(m_camera.m_instance_transform);
    return this + 1;
}

SERIAL::Serializable* Scene_leaf_camera::deserialize(SERIAL::Deserializer* deserializer)
{
    m_camera.Leaf::deserialize(deserializer);
    deserializer->read(&m_camera.m_lens_function);
    deserializer->read(&m_camera.m_volume_function);
    deserializer->read(&m_camera.m_environment_function);
    deserializer->read(&m_camera.m_output_function);
    deserializer->read(&m_camera.m_instance_transform);
    return this + 1;
}

// Builds the projection to pixels for row vectors. In the perspective case w becomes -z, and depth
// runs from 0 at the near plane to 1 at the far plane. With near 1 and far 2, q is -2: z = -1
// gives (2 - 2) / 1 = 0 and z = -2 gives (4 - 2) / 2 = 1.
Matrix4d camera_to_raster(const Camera_view& view)
{
    Matrix4d m = Matrix4d::identity();
    if (!view.orthographic) {
        const float near_clip = view.clip_min;
        const float far_clip = view.clip_max;
        const float q = far_clip / (near_clip - far_clip);
        m(2, 2) = q;
        m(2, 3) = -1.0;
        m(3, 2) = static_cast<float>(near_clip * q);
        m(3, 3) = 0.0;
    }
    const float s = view.focal / view.aperture;
    m(0, 0) = double(view.resolution_x) * double(s);
    m(1, 1) = double(view.resolution_y) * double(s) * double(view.aspect);
    // The image centre sits in row 2 because the perspective division by -z turns it into a
    // constant shift. With resolution 640, focal 1, aperture 2 and no offset, the scale is 320 and
    // this entry -320: at z = -1, x = -1 lands on pixel 0 and x = 1 on pixel 640.
    m(2, 0) = static_cast<float>(float(view.resolution_x) * -0.5f + view.offset_x);
    m(2, 1) = static_cast<float>(float(view.resolution_y) * -0.5f + view.offset_y);
    return m;
}

void Scene_leaf_camera::get_camera_to_raster(DB::Transaction* transaction, Matrix4d* out) const
{
    DB::Access<CAMERA::Camera> camera(m_camera.m_tag, transaction);
    // A missing camera yields the identity, so the output is filled on both paths.
    if (!camera.get_ptr()) {
        *out = Matrix4d::identity();
        return;
    }
    Camera_view view;
    view.orthographic = camera->get_orthographic();
    view.clip_min = camera->get_clip_min();
    view.clip_max = camera->get_clip_max();
    view.focal = camera->get_focal();
    view.aperture = camera->get_aperture();
    view.aspect = camera->get_aspect();
    view.resolution_x = camera->get_resolution_x();
    view.resolution_y = camera->get_resolution_y();
    view.offset_x = camera->get_offset_x();
    view.offset_y = camera->get_offset_y();
    *out = camera_to_raster(view);
}

void register_leaf_classes(SERIAL::Deserialization_manager* manager)
{
    PAGER::register_page_class<Object_vector>(manager);
    PAGER::register_page_class<Light_vector>(manager);
    PAGER::register_page_class<Assembly_set>(manager);
    PAGER::register_page_class<Group_vector>(manager);
    // The test keeps the camera class from being registered twice when this function runs again.
    if (!manager->is_registered(SCENE_LEAF_CAMERA_CLASS_ID))
        manager->register_class(SCENE_LEAF_CAMERA_CLASS_ID, &Scene_leaf_camera::factory);
}

} // namespace TRAVERSE
} // namespace QV
