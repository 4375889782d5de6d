// Tolerance welding of triangle meshes: every vector of every input, in world space, is
// clustered with those within the tolerance along each axis, and each cluster gets one
// representative position, the centroid of its corners or the point that best fits the
// planes of the triangles meeting there.
#ifndef GEOMETRY_WELD_WELD_EPS_WELD_H
#define GEOMETRY_WELD_WELD_EPS_WELD_H

#include "geometry/geolib/geolib_weld.h"
#include "geometry/weld/weld_attributes.h"
#include "geometry/weld/weld_options.h"
#include "geometry/weld/weld_partitioner.h"
#include "qv/math.h"
#include "scene/element/bbox.h"

#include <cstdint>
#include <map>
#include <vector>

namespace QV {
namespace WELD {

// 0: the centroid of a cluster's corners; any other value: the quadric representative.
typedef uint32_t Representative_type;
const Representative_type CENTROID = 0;
const Representative_type QUADRIC = 1;

// One corner of an input triangle; bit 2 of the corner byte marks a dropped triangle.
struct Orig_vertex {
    uint32_t input;
    uint32_t triangle;
    uint8_t corner;

    unsigned int get_corner() const { return corner & 3u; }
    bool is_dropped() const { return (corner & 4u) != 0; }
};

// One cluster: the input corners that use one of its points and its position.
struct Merged_points {
    std::vector<Orig_vertex> corners;
    SCENE::Vector3 position = SCENE::make_vector3(0, 0, 0);
};

class Tolerance_welder {
public:
    struct Point {
        float x, y, z;
        uint32_t input;
        uint32_t vector;
    };
    struct Point_swo {
        static float coordinate(const Point& p, unsigned int i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; }
    };
    typedef Nd_Partitioner<float, Point, Point_swo> Partitioner;
    // The input triangle an output triangle came from.
    struct Orig_tri {
        uint32_t input;
        uint32_t triangle;
    };
    typedef std::vector<std::map<unsigned, unsigned>> Material_maps;

    // Copies the inputs and clusters their vectors.
    Tolerance_welder(const std::vector<GEOLIB::Welder_mesh_input>& inputs, float tolerance,
                     const Attribute_weld_options& options);
    Tolerance_welder(const SCENE::Access_object<SCENE::Object_tri>& mesh, float tolerance,
                     const Attribute_weld_options& options);
    Tolerance_welder(const Tolerance_welder&) = delete;
    Tolerance_welder& operator=(const Tolerance_welder&) = delete;

    // The welded mesh, owned by the caller: cluster positions as vectors, the input triangles
    // that keep three clusters, their materials (through the maps when given) and every
    // attribute all inputs carry; aligned to the position index when asked. Once per welder.
    SCENE::Object_tri* to_obj_tri(const Material_maps* material_maps, bool align, Representative_type type);
    void weld_attributes(SCENE::Object_tri* output, const std::vector<Orig_tri>& orig_tris, bool align,
                         std::vector<Merged_points>& clusters, const std::vector<std::vector<int>>& triangle_map);
    void merge_per_prim_attribute(SCENE::Object_tri* output, const std::vector<Orig_tri>& orig_tris, unsigned id);
    // One value per output corner of attribute id: each corner's own, a dropped corner's
    // handed to the nearest live corner of its vertex within the tolerance, and the corners
    // of a vertex averaged when all of them lie within it.
    void import_attribute(unsigned id, std::vector<float>& values, std::vector<Attribute_value_ptr>& slots,
                          const std::vector<Orig_tri>& orig_tris, std::vector<Merged_points>& clusters,
                          const std::vector<std::vector<int>>& triangle_map);

    // Numbers the clusters in cell order, records each input vector's cluster and lists every
    // input corner under its vector's cluster. Consumes the partition: once per welder.
    std::vector<Merged_points> number_clusters();
    // Sets every cluster's position and grows bbox (given empty) to hold them.
    void compute_cluster_representatives(std::vector<Merged_points>& clusters, SCENE::Bbox& bbox,
                                         Representative_type type) const;
    void compute_cluster_centroids(std::vector<Merged_points>& clusters, SCENE::Bbox& bbox) const;
    void compute_cluster_quadric(std::vector<Merged_points>& clusters, SCENE::Bbox& bbox) const;

    uint32_t get_point_count() const { return m_point_count; }
    uint32_t get_triangle_count() const { return m_triangle_count; }
    const SCENE::Bbox& get_bbox() const { return m_bbox; }
    const std::vector<GEOLIB::Welder_mesh_input>& get_inputs() const { return m_inputs; }
    const Attribute_weld_options& get_options() const { return *m_options; }
    // The cluster of vector v of input i, once clusters are numbered.
    uint32_t cluster_of(uint32_t input, uint32_t vector) const { return m_cluster_index[input][vector]; }
    // The transformed position of vector v of input i.
    SCENE::Vector3 transformed(uint32_t input, uint32_t vector) const;
    // The vector a corner names; false when its triangle names no vector of its input.
    bool corner_vector(const Orig_vertex& corner, uint32_t* vector) const;

private:
    void attach_materials(SCENE::Object_tri* output, const std::vector<Orig_tri>& orig_tris,
                          const Material_maps* material_maps) const;
    void check_flags() const;
    void weld();
    void import_vertices();
    // The world-space centroid of one cluster's corners; false without corners.
    bool centroid(const Merged_points& cluster, SCENE::Vector3* out) const;

    uint32_t m_point_count = 0;
    uint32_t m_triangle_count = 0;
    std::vector<GEOLIB::Welder_mesh_input> m_inputs;
    std::vector<Point> m_points;
    Partitioner m_partitioner;
    const Attribute_weld_options* m_options;
    std::vector<std::vector<uint32_t>> m_cluster_index;
    float m_tolerance;
    SCENE::Bbox m_bbox;
};

} // namespace WELD
} // namespace QV

#endif
