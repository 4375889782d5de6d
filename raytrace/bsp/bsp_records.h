// Records handed between the builders, the stored forms and the intersectors of the ray
// tracer's BSP levels: nodes, splits, queue entries, regions, build arguments, hits, and the
// scene access the build and the triangle tests read through.
#ifndef RAYTRACE_BSP_BSP_RECORDS_H
#define RAYTRACE_BSP_BSP_RECORDS_H

#include "base/serial/serial.h"
#include "raytrace/ral/ral_types.h"

#include <qv/math.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace QV {
namespace BSP {

typedef qv::math::Vector<float, 3> Vector3f;
typedef qv::math::Vector<double, 3> Vector3d;
typedef qv::math::Bbox<float, 3> Bbox3f;
typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// "None" of the 64-bit index fields: all ones in the low half only, so that it survives the
// 32-bit stored forms.
const std::uint64_t NO_INDEX = 0xFFFFFFFFull;
// The largest float, the bound of an empty box.
const float FLOAT_BIG = 3.4028235e38f;

inline Bbox3f empty_box()
{
    return Bbox3f(Vector3f{FLOAT_BIG, FLOAT_BIG, FLOAT_BIG},
                  Vector3f{-FLOAT_BIG, -FLOAT_BIG, -FLOAT_BIG});
}

// Two words. Inner node: bit 31 set, bits 0-1 the axis (3 = time), bits 2-29 the first child
// relative to the root, value the plane. Leaf: bit 30 marks moving triangles, bits 0-29 the
// triangle count, value the run (an index while building, a word offset once packed).
struct Node {
    std::uint32_t bits = 0;
    std::uint32_t value = 0;

    bool is_inner() const { return (bits & 0x80000000u) != 0; }
    bool is_moving() const { return (bits & 0x40000000u) != 0; }
    std::uint32_t axis() const { return bits & 3u; }
    std::uint32_t child() const { return (bits >> 2) & 0x0FFFFFFFu; }
    std::uint32_t count() const { return bits & 0x3FFFFFFFu; }
    // Inline: the tree walks read it at every inner node.
    float position() const
    {
        float p;
        std::memcpy(&p, &value, sizeof p);
        return p;
    }
    void set_position(float p) { std::memcpy(&value, &p, sizeof p); }
    void set_inner(std::uint32_t axis, std::uint32_t first_child, float position);
};

struct Split {
    float position = 0.0f;
    std::uint8_t axis = 0;
};

// An entry of the subdivision queue.
struct Leaf_entry {
    std::uint32_t node = 0;
    Bbox3f bbox;
    std::uint32_t depth = 0;
    std::uint32_t count = 0;
    std::uint8_t flag = 0;
};

// A piece of an object's static geometry as the BSP levels see it. region_index NO_INDEX
// stands for all regions of the object.
struct Region {
    std::uint64_t object_index = NO_INDEX;
    std::uint64_t region_index = NO_INDEX;
    Bbox3f bbox = empty_box();
    Matrix4d transform;
    std::uint64_t triangle_count = NO_INDEX;
    bool moving = false;

    Region() {}
    explicit Region(std::uint64_t object) : object_index(object) {}
    Region(std::uint64_t object, std::uint64_t region, const Bbox3f& box, const Matrix4d& m,
           std::uint64_t triangles, bool is_moving)
        : object_index(object), region_index(region), bbox(box), transform(m),
          triangle_count(triangles), moving(is_moving)
    {
    }
    Region(std::uint64_t object, const Bbox3f& box, const Matrix4d& m, std::uint64_t triangles,
           bool is_moving)
        : Region(object, NO_INDEX, box, m, triangles, is_moving)
    {
    }
    bool is_valid_region() const { return region_index != NO_INDEX; }

    void serialize(SERIAL::Serializer* s) const;
    void deserialize(SERIAL::Deserializer* d);
};

// The build request of one triangle BSP.
struct Triangle_bsp_arguments {
    std::string name;
    std::uint64_t id = ~0ull;
    std::uint32_t space = 0; // 0 parent space, 1 object space
    std::uint64_t assembly = ~0ull;
    RAL::Scene_params scene_params;
    Bbox3f bbox = empty_box();
    float time_begin = 0.0f;
    float time_end = 0.0f;
    bool fold = false;
    bool motion = false;
    std::uint32_t reserved = 0; // in memory only
    bool reserved_flag = true;
    std::uint32_t layout_id = 0;
    std::string cache_prefix;
    std::int32_t disk_cache_mode = 0;
    bool region_transforms = false;

    void serialize(SERIAL::Serializer* s) const;
    void deserialize(SERIAL::Deserializer* d);
};

struct Bsp_instance;

// What the BSP build and the triangle tests read of a scene: the regions of the objects of
// an assembly with their tessellated triangles, the objects' transformations and flags.
struct Cache_set_state;

class Bsp_geometry {
public:
    virtual ~Bsp_geometry() = default;
    virtual std::uint64_t region_count(std::uint64_t assembly, std::uint64_t object) = 0;
    virtual std::uint64_t triangle_count(std::uint64_t assembly, std::uint64_t object,
                                         std::uint64_t region) = 0;
    // The triangle's vertices in object space; false (and zero vertices) when there is no
    // such triangle.
    virtual bool get_triangle(std::uint64_t assembly, std::uint64_t object, std::uint64_t region,
                              std::uint64_t triangle, Vector3f out[3]) = 0;
    // Object to world, row-vector convention; false when the object has none.
    virtual bool get_object_to_world(std::uint64_t assembly, std::uint64_t object,
                                     Matrix4d* out) = 0;
    // From world into the space of the movable group the object moves with, row-vector
    // convention; false when it moves with none.
    virtual bool get_world_to_group(std::uint64_t assembly, std::uint64_t object, Matrix4d* out)
    {
        (void)assembly;
        (void)object;
        (void)out;
        return false;
    }
    // The traversal flags of the object leaf (sub-assembly index, leaf index).
    virtual std::uint32_t get_object_flags(std::uint32_t subassembly, std::uint32_t leaf) = 0;
    // Objects of the assembly (NO_INDEX: the top level; otherwise a sub-assembly slot).
    virtual std::uint64_t object_count(std::uint64_t assembly)
    {
        (void)assembly;
        return 0;
    }
    // The region's box in object space and its approximate triangle count; the master BSP
    // cuts space by these estimates. By default both come from the triangles.
    virtual Bbox3f get_region_bbox(std::uint64_t assembly, std::uint64_t object,
                                   std::uint64_t region);
    virtual std::uint64_t get_region_triangle_estimate(std::uint64_t assembly,
                                                       std::uint64_t object, std::uint64_t region)
    {
        return triangle_count(assembly, object, region);
    }
    // The flag word of a placed instance with what it inherits from its sub-assembly and the
    // scene: bit 0 disables it, the rest are matched against ray masks. Visible by default.
    virtual std::uint32_t get_instance_flags(const Bsp_instance& instance)
    {
        (void)instance;
        return 0xFFFFFFFEu;
    }
    // Changes whenever the object's tessellation or placement changes; what cache files of
    // trees over the object are checked against.
    virtual std::uint64_t get_geometry_version(std::uint64_t assembly, std::uint64_t object)
    {
        (void)assembly;
        (void)object;
        return 0;
    }
    // The box of the region's triangles at every motion sample after the first, in object
    // space; empty without motion.
    virtual Bbox3f get_region_motion_bbox(std::uint64_t assembly, std::uint64_t object,
                                          std::uint64_t region);
    // Whether the object moves: any of its motion bounds differs from zero.
    virtual bool is_object_moving(std::uint64_t assembly, std::uint64_t object)
    {
        (void)assembly;
        (void)object;
        return false;
    }
    // How many motion samples each vertex of the object carries: s samples make s + 1 keys,
    // key k at normalised shutter time k / s. 0 for an object that does not move.
    virtual std::uint32_t get_motion_steps(std::uint64_t assembly, std::uint64_t object)
    {
        (void)assembly;
        (void)object;
        return 0;
    }
    // The triangle at one motion step: 0 is the positions, k >= 1 the k-th sample of the
    // object's motion. Geometry without motion has the positions at every step.
    virtual bool get_triangle_at_step(std::uint64_t assembly, std::uint64_t object,
                                      std::uint64_t region, std::uint64_t triangle,
                                      std::uint64_t step, Vector3f out[3])
    {
        (void)step;
        return get_triangle(assembly, object, region, triangle, out);
    }
    // The state the vertices read now depend on, for sharing caches between intersectors;
    // false when the geometry cannot say, and then nothing read from it is shared.
    virtual bool get_cache_set_state(Cache_set_state* out)
    {
        (void)out;
        return false;
    }
};

// The point p (row vector, w = 1) times m, divided by w unless w is 0 or exactly 1.
Vector3f transform_point(const Matrix4d& m, const Vector3f& p);

} // namespace BSP

namespace RAL {

// How the run intersection reads an object's flags for a candidate triangle.
struct Object_flags_checker {
    BSP::Bsp_geometry* scene = nullptr;
    std::uint32_t subassembly_index = 0xFFFFFFFFu;
    std::uint32_t leaf_index = 0xFFFFFFFFu;
    std::uint32_t ray_mask = 0;

    // The flags of the object named by a triangle's object number; inside an instance query
    // the instance's leaf stands for it.
    std::uint32_t flags_of(std::uint32_t object) const
    {
        if (!scene)
            return 0xFFFFFFFFu;
        return scene->get_object_flags(subassembly_index,
                                       leaf_index == 0xFFFFFFFFu ? object : leaf_index);
    }
};

} // namespace RAL

namespace BSP {

// One placed instance: a sub-assembly, a movable group or an object with a master BSP of its
// own, with the transformation into its space and its (enlarged) world box.
struct Bsp_instance {
    std::uint64_t subassembly_index = NO_INDEX;
    std::uint64_t leaf_index = NO_INDEX;
    RAL::Object_id group_id;
    Matrix4d world_to_instance = Matrix4d::identity();
    Bbox3f bbox = empty_box();
    DB::Tag master_bsp;

    bool is_subassembly() const { return subassembly_index != NO_INDEX; }
    bool is_group() const
    {
        return !is_subassembly() && !(group_id == RAL::Object_id());
    }
    void serialize(SERIAL::Serializer* s) const;
    void deserialize(SERIAL::Deserializer* d);
};

// The result of one ray query.
struct Bsp_hit {
    std::int32_t kind = 0; // 0 none, 1 static triangle, 2 moving triangle
    double distance = double(1e36f);
    double u = 0.0;
    double v = 0.0;
    std::uint64_t subassembly_index = NO_INDEX;
    std::uint64_t leaf_index = NO_INDEX;
    std::uint64_t region_index = NO_INDEX;
    std::uint64_t triangle_index = NO_INDEX;
    bool time_dependent = false;
    float triangle[9] = {};
    double triangle_d[9] = {};
};

// Grows a box on all axes by factor times its largest of |min| + |max| + extent, in float.
void enlarge_box(Bbox3f* box, float factor);

} // namespace BSP
} // namespace QV

#endif
