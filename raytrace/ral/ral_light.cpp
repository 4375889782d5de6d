/*
 * Turns one light leaf of a traversed scene, together with its light element, into a plain
 * description that needs no further lookups for shape, size, flags or frame. Construction, copying
 * and stepping an iterator all end in reset, which first points the private access at the wanted
 * scene and transaction, then checks the leaf, and only then overwrites the description. The
 * emission kind follows the light's type and the shape class its area shape. The frame starts as
 * the leaf's matrix and is adjusted afterwards, because some shapes need the original axes first.
 */
#include "raytrace/ral/ral_light.h"

#include "db/core/transaction.h"
#include "scene/element/light.h"
#include "scene/traverse/traverse_scene_element.h"

#include <cmath>

namespace QV {
namespace RAL {

namespace {
Vector3f vec(float x, float y, float z)
{
    Vector3f v;
    v[0] = x;
    v[1] = y;
    v[2] = z;
    return v;
}
} // namespace

// With these axes the light shines against the cross product of LIGHT_U and LIGHT_V, which is +z.
const Vector3f Light::LIGHT_DIR = vec(0.0f, 0.0f, -1.0f);
const Vector3f Light::LIGHT_U = vec(1.0f, 0.0f, 0.0f);
const Vector3f Light::LIGHT_V = vec(0.0f, 1.0f, 0.0f);

// The access must exist before reset runs, since reset compares against it. A bad index is not
// reported here: the view just keeps its default values.
Light::Light(const Light_params& params)
    : m_access(new TRAVERSE::Access_scene_impl(params.scene, params.transaction))
{
    reset(params);
}

// The access is owned by one view, so a copy opens its own and reads the light again.
Light::Light(const Light& other)
    : Light(Light_params(other.m_access->get_scene_tag(), other.m_index, other.m_access->get_transaction()))
{
}

const TRAVERSE::Leaf_light* Light::get_leaf_light() const
{
    return m_access->get_light(get_light_def());
}

bool Light::reset(const Light_params& params)
{
    // A view kept across transactions must not read through the one it was made in, which
    // may be closed by now.
    if (params.scene != m_access->get_scene_tag() || params.transaction != m_access->get_transaction())
        m_access->set(params.scene, params.transaction);
    // Both early returns come before any described value is written, so a failed step keeps the
    // last light's description.
    if (params.index >= m_access->nr_of_lights())
        return false;
    const TRAVERSE::Leaf_light* leaf = m_access->get_light(
        TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, static_cast<std::uint32_t>(params.index)));
    if (!leaf)
        return false;
    DB::Access<LIGHT::Light> element(DB::Typed_tag<LIGHT::Light>(leaf->m_tag), params.transaction);

    // The name lookup needs a transaction; without one, or without a name, a placeholder is used.
    const char* name = params.transaction ? params.transaction->tag_to_name(leaf->m_tag) : nullptr;
    m_name = name ? name : "<unknown>";
    m_flags = 0;
    m_radius = m_size_x = m_size_y = 0.0f;
    m_index = params.index;
    m_transform = leaf->m_obj2world;

    const TRAVERSE::Leaf_options& options = m_access->get_scene().m_options;
    // Disabling by the scene or by the leaf wins over visibility, so DISABLED and VISIBLE are not
    // set together.
    if ((options.flag_values | leaf->m_flags) & FLAG_DISABLE)
        m_flags |= DISABLED;
    else if (inherit_flags(options.flag_values, options.flag_override, nullptr, *leaf) & FLAG_VISIBLE)
        m_flags |= VISIBLE;

    const LIGHT::Light* light = element.get_ptr();
    // A leaf whose element is gone describes a plain point light.
    const int type = light ? light->get_type() : LIGHT::POINT;
    // A missing element gives AREA_NONE, which keeps the shape cases below from dereferencing a
    // null light.
    const int shape = light ? light->get_area_shape() : LIGHT::AREA_NONE;
    m_spread = light ? light->get_spread() : 0.0f;

    switch (type) {
    case LIGHT::SPOT:
        m_emission = EMIT_SPOT;
        m_flags |= POSITIONAL;
        break;
    case LIGHT::INFINITE:
        m_emission = EMIT_DIRECTIONAL;
        m_flags |= DIRECTIONAL_FLAG;
        break;
    case LIGHT::PLANAR:
        m_emission = EMIT_DIRECTIONAL;
        m_flags |= POSITIONAL | DIRECTIONAL_FLAG;
        break;
    default:
        m_emission = shape == LIGHT::AREA_NONE ? EMIT_POINT : EMIT_AREA_POINT;
        m_flags |= POSITIONAL;
        break;
    }

    switch (shape) {
    case LIGHT::AREA_RECTANGLE: {
        m_type = RECTANGLE;
        m_size_x = light->get_area_size_x();
        m_size_y = light->get_area_size_y();
        const float x = float(m_transform(2, 0)), y = float(m_transform(2, 1)), z = float(m_transform(2, 2));
        // The small term keeps a zero axis from dividing by zero. Only the third axis is made unit
        // length, so (0, 0, 3) becomes (0, 0, 1) while scale in the other two rows stays in the
        // frame.
        const float length = std::sqrt(x * x + y * y + z * z + 1e-12f);
        m_transform(2, 0) = double(x / length);
        m_transform(2, 1) = double(y / length);
        m_transform(2, 2) = double(z / length);
        break;
    }
    case LIGHT::AREA_DISC:
        m_type = DISC;
        m_radius = light->get_area_radius();
        break;
    case LIGHT::AREA_SPHERE: {
        m_type = SPHERE;
        // A sphere has no single direction, so the flag an INFINITE or PLANAR type set above is
        // dropped; the emission kind stays.
        m_flags &= ~std::uint32_t(DIRECTIONAL_FLAG);
        const Matrix4d& t = m_transform;
        const double det = t(0, 0) * (t(1, 1) * t(2, 2) - t(1, 2) * t(2, 1)) -
                           t(0, 1) * (t(1, 0) * t(2, 2) - t(1, 2) * t(2, 0)) +
                           t(0, 2) * (t(1, 0) * t(2, 1) - t(1, 1) * t(2, 0));
        // The cube root of the volume change acts as a uniform scale: axes scaled by 1, 1 and 8
        // count as 2. The absolute value lets mirrored frames through. This must come before the
        // rows are replaced, as t refers to the same matrix.
        m_radius = float(std::cbrt(std::fabs(det)) * light->get_area_radius());
        static const double rows[3][3] = {{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}};
        // The fixed rotation replaces only the axes; the last row keeps the sphere's position.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m_transform(r, c) = rows[r][c];
        break;
    }
    case LIGHT::AREA_CYLINDER:
        m_type = CYLINDER;
        m_flags &= ~std::uint32_t(DIRECTIONAL_FLAG);
        m_radius = light->get_area_radius();
        m_size_x = light->get_area_size_x();
        break;
    case LIGHT::AREA_OBJECT:
        m_type = OBJECT;
        break;
    case LIGHT::AREA_USER:
        m_type = USER;
        break;
    default:
        // A spot without an area shape is also a POINT here; its emission kind tells it apart.
        m_type = (type == LIGHT::INFINITE || type == LIGHT::PLANAR) ? DIRECTIONAL : POINT;
        break;
    }

    if (type == LIGHT::POINT && shape == LIGHT::AREA_NONE) {
        // A point light shines along its frame's second axis; turn it onto the light direction.
        for (int c = 0; c < 3; ++c) {
            // The old row is saved because the next line overwrites it. From an identity frame the
            // rows become (0, 0, 1) and (0, -1, 0), so LIGHT_DIR now maps to +y.
            const double second = m_transform(1, c);
            m_transform(1, c) = m_transform(2, c);
            m_transform(2, c) = -second;
        }
    }
    return true;
}

// The view is the last member declared, so the scene and transaction it is built from are already
// set. An end iterator's index is past the lights, so its view stays at its defaults.
Light_const_iterator::Light_const_iterator(const Scene* scene, std::uint64_t index)
    : m_scene(scene->get_params().scene), m_transaction(scene->get_transaction()), m_index(index),
      m_light(Light_params(m_scene, index, m_transaction))
{
}

} // namespace RAL
} // namespace QV
