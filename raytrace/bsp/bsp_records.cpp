/*
 * Packs inner tree nodes, writes and reads the build records, and supplies default region boxes
 * and small point and box helpers. Each deserialize mirrors its serialize field by field, so a
 * change of order or width in one needs the same change in the other.
 */
#include "raytrace/bsp/bsp_records.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace BSP {

// Keeps the moving bit 30 and overwrites the rest, so a leaf turned into an inner node loses its
// count. Axis 1 with first child 5 gives 0x80000000 | 5 << 2 | 1 = 0x80000015 when bit 30 is
// clear. The child has 28 bits; higher ones are masked off.
void Node::set_inner(std::uint32_t axis, std::uint32_t first_child, float p)
{
    bits = 0x80000000u | (bits & 0x40000000u) | ((first_child & 0x0FFFFFFFu) << 2) | (axis & 3u);
    set_position(p);
}

void Region::serialize(SERIAL::Serializer* s) const
{
    s->write(static_cast<std::uint32_t>(object_index));
    s->write(static_cast<std::uint32_t>(region_index));
    s->write(bbox.min);
    s->write(bbox.max);
    s->write(transform);
    s->write(static_cast<std::uint32_t>(triangle_count));
    s->write(moving);
}

void Region::deserialize(SERIAL::Deserializer* d)
{
    std::uint32_t v = 0;
    d->read(&v);
    object_index = v;
    d->read(&v);
    region_index = v;
    d->read(&bbox.min);
    d->read(&bbox.max);
    d->read(&transform);
    d->read(&v);
    triangle_count = v;
    d->read(&moving);
}

void Triangle_bsp_arguments::serialize(SERIAL::Serializer* s) const
{
    s->write(name);
    // The id keeps all 64 bits, unlike the assembly below: an assembly of ~0ull is written as
    // 0xFFFFFFFF and read back as NO_INDEX.
    s->write(static_cast<std::uint64_t>(id));
    s->write(space);
    s->write(static_cast<std::uint32_t>(assembly));
    scene_params.serialize(s);
    s->write(bbox.min);
    s->write(bbox.max);
    s->write(time_begin);
    s->write(time_end);
    s->write(fold);
    s->write(motion);
    s->write(reserved_flag);
    s->write(layout_id);
    s->write(cache_prefix);
    s->write(disk_cache_mode);
    s->write(region_transforms);
}

void Triangle_bsp_arguments::deserialize(SERIAL::Deserializer* d)
{
    d->read(&name);
    std::uint64_t id64 = 0;
    d->read(&id64);
    id = id64;
    d->read(&space);
    std::uint32_t a = 0;
    d->read(&a);
    assembly = a;
    scene_params.deserialize(d);
    d->read(&bbox.min);
    d->read(&bbox.max);
    d->read(&time_begin);
    d->read(&time_end);
    d->read(&fold);
    d->read(&motion);
    d->read(&reserved_flag);
    d->read(&layout_id);
    d->read(&cache_prefix);
    d->read(&disk_cache_mode);
    d->read(&region_transforms);
}

void Bsp_instance::serialize(SERIAL::Serializer* s) const
{
    s->write(static_cast<std::uint32_t>(subassembly_index));
    s->write(static_cast<std::uint32_t>(leaf_index));
    group_id.serialize(s);
    s->write(world_to_instance);
    s->write(bbox.min);
    s->write(bbox.max);
    s->write(master_bsp);
}

void Bsp_instance::deserialize(SERIAL::Deserializer* d)
{
    std::uint32_t v = 0;
    d->read(&v);
    subassembly_index = v;
    d->read(&v);
    leaf_index = v;
    group_id.deserialize(d);
    d->read(&world_to_instance);
    d->read(&bbox.min);
    d->read(&bbox.max);
    d->read(&master_bsp);
}

Bbox3f Bsp_geometry::get_region_bbox(std::uint64_t assembly, std::uint64_t object,
                                     std::uint64_t region)
{
    // Starts inverted, so the first vertex inserted sets both bounds; a region without triangles
    // returns this empty box.
    Bbox3f box = empty_box();
    const std::uint64_t n = triangle_count(assembly, object, region);
    for (std::uint64_t i = 0; i < n; ++i) {
        Vector3f v[3];
        if (get_triangle(assembly, object, region, i, v))
            for (const Vector3f& p : v)
                box.insert(p);
    }
    return box;
}

Bbox3f Bsp_geometry::get_region_motion_bbox(std::uint64_t assembly, std::uint64_t object,
                                            std::uint64_t region)
{
    Bbox3f box = empty_box();
    const std::uint64_t steps = get_motion_steps(assembly, object);
    // An object without motion gets a count of 0, which skips the triangle query and leaves the
    // box empty.
    const std::uint64_t n = steps ? triangle_count(assembly, object, region) : 0;
    for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t k = 1; k <= steps; ++k) {
            Vector3f v[3];
            if (get_triangle_at_step(assembly, object, region, i, k, v))
                for (const Vector3f& p : v)
                    box.insert(p);
        }
    return box;
}

Vector3f transform_point(const Matrix4d& m, const Vector3f& p)
{
    // With an identity matrix changed to m(3, 0) = 10, the point (1, 2, 3) becomes (11, 2, 3) and
    // w stays 1, so no division follows. Sums stay in double until the return.
    double r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = double(p.x) * m(0, j) + double(p.y) * m(1, j) + double(p.z) * m(2, j) + m(3, j);
    if (r[3] != 0.0 && r[3] != 1.0) {
        r[0] /= r[3];
        r[1] /= r[3];
        r[2] /= r[3];
    }
    return Vector3f{float(r[0]), float(r[1]), float(r[2])};
}

// One margin serves all axes. The box (-1, 0, 0) to (3, 2, 1) sums to 8, 4 and 2 per axis, so
// factor 0.001 moves each side out by 0.008. An empty box must not come in: its sum overflows to
// infinity, and a positive factor would spread it over all space.
void enlarge_box(Bbox3f* box, float factor)
{
    float s = 0.0f;
    for (int j = 0; j < 3; ++j) {
        const float h = std::fabs(box->min[j]) + std::fabs(box->max[j]) +
                        std::fabs(box->max[j] - box->min[j]);
        if (h > s)
            s = h;
    }
    const float e = s * factor;
    for (int j = 0; j < 3; ++j) {
        box->min[j] -= e;
        box->max[j] += e;
    }
}

} // namespace BSP
} // namespace QV
