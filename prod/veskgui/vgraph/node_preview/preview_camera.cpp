/*
 * Computes the viewing geometry for node previews and decides, by variable type, what a preview
 * needs. The view and projection matrices are built from a record's camera fields and composed
 * into conversions between spaces; points and directions then pass through these as row vectors.
 * The type queries tell how many float textures the values take, whether a position goes with them
 * and whether arrows apply. The arrow builder joins both halves: it asks the type query first,
 * then uses the view matrix to scale arrows at the probe. Nothing here keeps state between calls.
 */
#include "prod/veskgui/vgraph/node_preview/preview_camera.h"

#include "prod/veskgui/gwindow/ogl_graphics_window.h"

#include <cmath>

namespace QV {
namespace VGRAPH {

VESKGUI::Matrix4 preview_view_transform(const Preview_variable_data& record)
{
    const float o = record.orbit, t = record.tilt;
    // Near zero the sine is its angle, which keeps tiny angles exact.
    const float so = std::fabs(o) <= 0.00024f ? o : std::sin(o), co = std::fabs(o) <= 0.00024f ? 1.0f : std::cos(o);
    const float st = std::fabs(t) <= 0.00024f ? t : std::sin(t), ct = std::fabs(t) <= 0.00024f ? 1.0f : std::cos(t);
    // The rows are the camera's x, y and z axes in world coordinates: orbit turns about world z,
    // then tilt about the camera's x. With both at zero this is the identity and the camera looks
    // down world -z.
    const float rotation[3][3] = {{co, so, 0}, {-so * ct, co * ct, st}, {so * st, -co * st, ct}};
    // The rotation is orthonormal: its inverse is its transpose.
    VESKGUI::Matrix4 view = VESKGUI::Matrix4::identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            view(std::size_t(i), std::size_t(j)) = rotation[j][i];
    // Row 3 is the translation for row vectors. It is added after the rotation, so pan and zoom
    // act along camera axes: the world origin always lands at (pan[0], pan[1], -zoom).
    view(3, 0) += record.pan[0];
    view(3, 1) += record.pan[1];
    view(3, 2) -= record.zoom;
    return view;
}

VESKGUI::Matrix4 preview_projection(const Preview_variable_data& record, double aspect)
{
    // Degrees to radians. The field of view is vertical, since only x is divided by aspect below:
    // 90 degrees gives f = 1. The record needs distinct clip distances and a nonzero field of
    // view, and aspect must not be zero, as all of these end up in divisors.
    const float angle = 0.017453292f * record.fov;
    const float f = float(1.0 / std::tan(double(angle * 0.5f)));
    const float n = record.near_clip, r = record.far_clip;
    VESKGUI::Matrix4 m;
    m(0, 0) = float(f / aspect);
    m(1, 1) = f;
    m(2, 2) = (r + n) / (n - r);
    // Makes w equal to -z, the depth in front of the camera. With the two z terms, a point at z =
    // -near comes out at -1 after the divide and one at z = -far at +1.
    m(2, 3) = -1;
    m(3, 2) = 2 * r * n / (n - r);
    return m;
}

VESKGUI::Matrix4 preview_space_transform(const Preview_variable_data& record, int from, int to, double aspect)
{
    typedef Preview_variable_data D;
    // Object space is folded into world before the equality test, so object to world also yields
    // the identity.
    if (from == D::SPACE_OBJECT)
        from = D::SPACE_WORLD;
    if (to == D::SPACE_OBJECT)
        to = D::SPACE_WORLD;
    if (from == to || from < 0 || from > D::SPACE_RASTER || to < 0 || to > D::SPACE_RASTER)
        return VESKGUI::Matrix4::identity();
    const VESKGUI::Matrix4 view = preview_view_transform(record);
    const VESKGUI::Matrix4 projection = preview_projection(record, aspect);
    // Spaces in the order world, camera, raster: forwards through V and P, backwards through
    // their inverses.
    VESKGUI::Matrix4 result = VESKGUI::Matrix4::identity();
    // Relies on the numeric order of the space constants, world below camera below raster. World
    // to raster gives V x P; raster to world gives inverse(P) x inverse(V), the reverse order that
    // undoes it.
    if (from < to) {
        if (from == D::SPACE_WORLD)
            result = view;
        if (to == D::SPACE_RASTER)
            result = VESKGUI::multiply(result, projection);
    } else {
        if (from == D::SPACE_RASTER)
            result = VESKGUI::inverse(projection);
        if (to == D::SPACE_WORLD)
            result = VESKGUI::multiply(result, VESKGUI::inverse(view));
    }
    return result;
}

VESKGUI::Vec3 transform_preview_point(const VESKGUI::Matrix4& m, const VESKGUI::Vec3& p)
{
    float out[4];
    for (std::size_t j = 0; j < 4; ++j)
        out[j] = p.x * m(0, j) + p.y * m(1, j) + p.z * m(2, j) + m(3, j);
    // A w of 0 has no finite point, so the undivided coordinates are returned instead of dividing
    // by zero.
    if (out[3] != 0.0f && out[3] != 1.0f)
        return VESKGUI::Vec3(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
    return VESKGUI::Vec3(out[0], out[1], out[2]);
}

VESKGUI::Vec3 transform_preview_direction(const VESKGUI::Matrix4& m, const VESKGUI::Vec3& v)
{
    float out[3];
    // Row 3 is left out, so translation has no effect and no w divide takes place.
    for (std::size_t j = 0; j < 3; ++j)
        out[j] = v.x * m(0, j) + v.y * m(1, j) + v.z * m(2, j);
    return VESKGUI::Vec3(out[0], out[1], out[2]);
}

unsigned preview_texture_side(unsigned pixels, int maximum_resolution)
{
    if (pixels == 0)
        return 0;
    // 64 bits wide because for pixels of 2^31 or more high must reach 2^32, which would wrap to 0
    // in 32 bits and never end the loop.
    unsigned long long high = 1;
    while (high <= pixels)
        high <<= 1;
    const unsigned long long low = high / 2;
    // For 300, high is 512 and low 256; the distances are 212 and 44, so 256 wins. For 384 both
    // are 128 and the strict comparison keeps 256.
    unsigned long long side = high - pixels < pixels - low ? high : low;
    // With a maximum of 1024 the cap is 512, so 800 pixels, nearest to 1024, still get 512. A
    // maximum of 1 or less gives a cap of 1, so a nonzero request never becomes 0.
    const unsigned long long cap = maximum_resolution > 1 ? unsigned(maximum_resolution) / 2 : 1;
    if (side > cap)
        side = cap;
    return unsigned(side);
}

int preview_float_texture_count(const VSDK::IType* type)
{
    // Aliases of aliases are possible; a cycle is not, but the walk is bounded all the same.
    for (int depth = 0; type && type->is_alias() && depth < 64; ++depth)
        type = type->as_alias() ? type->as_alias()->get_aliased_type() : nullptr;
    if (!type)
        return 0;
    if (const VSDK::IType_atomic* atomic = type->as_atomic()) {
        switch (atomic->get_code()) {
        case VSDK::IType_atomic::CODE_BOOL:
        case VSDK::IType_atomic::CODE_INT:
        case VSDK::IType_atomic::CODE_HALF:
        case VSDK::IType_atomic::CODE_FLOAT:
        case VSDK::IType_atomic::CODE_DOUBLE:
        case VSDK::IType_atomic::CODE_SPECTRUM: return 1;
        default: return 0;
        }
    }
    if (type->is_vector() || type->is_enum())
        return 1;
    // One texture per row, so a matrix with more than four rows gets none rather than a partial
    // set.
    if (const VSDK::IType_matrix* matrix = type->as_matrix())
        return matrix->get_rows() > 0 && matrix->get_rows() <= 4 ? matrix->get_rows() : 0;
    return 0;
}

bool preview_uses_position(const VSDK::IType* type)
{
    // An alias answers for its target's shape, but a colour is no place in space.
    if (!type || type->is_alias())
        return false;
    if (const VSDK::IType_vector* vector = type->as_vector()) {
        const VSDK::IType_atomic* element = vector->get_element_type();
        const int code = element ? element->get_code() : 0;
        // Integer vectors count here, while preview_shows_axes takes floating elements only; such
        // a vector keeps a position but gets no arrows.
        const bool numeric = code == VSDK::IType_atomic::CODE_INT || VSDK::IType_atomic::is_floating_code(code);
        return numeric && (vector->get_size() == 3 || vector->get_size() == 4);
    }
    if (const VSDK::IType_matrix* matrix = type->as_matrix())
        return matrix->get_rows() == 3 || matrix->get_rows() == 4;
    return false;
}

const char* preview_object_name(int preview_object)
{
    switch (preview_object) {
    case 0: return "plane";
    case 1: return "cube";
    case 3: return "torus";
    case 4: return "terrain";
    case 5: return "custom";
    default: return "sphere";
    }
}

bool preview_shows_axes(const VSDK::IType* type)
{
    if (!type || type->is_color() || type->is_color3())
        return false;
    // Colour is tested at each alias step, not just at the end, because once the alias is followed
    // its target may look like a plain vector.
    for (int depth = 0; type && type->is_alias() && depth < 64; ++depth) {
        type = type->as_alias() ? type->as_alias()->get_aliased_type() : nullptr;
        if (type && (type->is_color() || type->is_color3()))
            return false;
    }
    if (!type)
        return false;
    if (const VSDK::IType_vector* vector = type->as_vector()) {
        const VSDK::IType_atomic* element = vector->get_element_type();
        return element && VSDK::IType_atomic::is_floating_code(element->get_code()) &&
               (vector->get_size() == 3 || vector->get_size() == 4);
    }
    if (const VSDK::IType_matrix* matrix = type->as_matrix())
        return matrix->get_rows() == matrix->get_columns() && (matrix->get_rows() == 3 || matrix->get_rows() == 4);
    return false;
}

std::vector<Preview_arrow> preview_axis_arrows(const Preview_variable_data& record)
{
    std::vector<Preview_arrow> arrows;
    if (!record.debug_values_valid || !preview_shows_axes(record.type.get()))
        return arrows;
    const VESKGUI::Matrix4 view = preview_view_transform(record);
    const VESKGUI::Matrix4 back = VESKGUI::inverse(view);
    // The last row of the inverse view is where the camera's origin lands in world space, which is
    // the camera position.
    const VESKGUI::Vec3 c(back[12], back[13], back[14]);
    // The view's third column is the camera's z axis in world space; the camera looks along its
    // negative.
    const VESKGUI::Vec3 d(-view[2], -view[6], -view[10]);
    const VESKGUI::Vec3 p(record.probe_world_position[0], record.probe_world_position[1], record.probe_world_position[2]);
    // Scaling by depth keeps arrows about the same size on screen as the zoom changes. Without
    // orbit, tilt or pan and with zoom 4, c is (0, 0, 4) and d is (0, 0, -1); a probe at the
    // origin has depth 4, so L is 2.
    const float L = 0.5f * ((p.x - c.x) * d.x + (p.y - c.y) * d.y + (p.z - c.z) * d.z);
    auto axis = [&](int k) { return VESKGUI::Vec3(record.axes[k][0], record.axes[k][1], record.axes[k][2]); };
    const bool matrix = record.type->as_matrix() != nullptr || !record.type->as_vector();
    Preview_arrow first;
    first.colour = matrix ? VESKGUI::Colour(1, 0, 0, 1) : VESKGUI::Colour(1, 1, 1, 1);
    first.origin = p;
    if (record.vector_type != Preview_variable_data::VECTOR_POSITIONAL) {
        first.axis = axis(0);
        first.length = record.axis_length * L;
    } else {
        // Here axes[0] holds a place, not a direction, so the arrow spans the difference from the
        // probe and its length is the true distance, free of axis_length and L.
        const VESKGUI::Vec3 to = axis(0);
        first.axis = VESKGUI::Vec3(to.x - p.x, to.y - p.y, to.z - p.z);
        first.length = std::sqrt(first.axis.x * first.axis.x + first.axis.y * first.axis.y + first.axis.z * first.axis.z);
    }
    arrows.push_back(first);
    if (matrix)
        for (int k = 1; k < 3; ++k) {
            Preview_arrow more;
            more.colour = k == 1 ? VESKGUI::Colour(0, 1, 0, 1) : VESKGUI::Colour(0, 0, 1, 1);
            more.origin = p;
            more.axis = axis(k);
            more.length = record.axis_length * L;
            arrows.push_back(more);
        }
    return arrows;
}

} // namespace VGRAPH
} // namespace QV
