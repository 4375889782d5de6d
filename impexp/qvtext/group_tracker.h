// The "group" block of an object: vectors, vertex lines that name vectors, and polygons that
// name vertex lines. At the end of the object the group becomes a polygon object whose
// vectors are only those the polygons use, each once, with normals, materials and texture
// coordinates laid out as the scene objects take them.
//
//   Group_tracker& group = *object.create_group_tracker(scene);
//   group.add_vector_to_cache(0, 0, 0); ...
//   group.add_vertex_to_cache(0); ...
//   group.create_polygon_tracker()->add_polygon_to_cache(polygon, "mat");
//   SCENE::Object_poly* mesh = group.create_poly_object();   // owned by the caller
#ifndef IMPEXP_QVTEXT_GROUP_TRACKER_H
#define IMPEXP_QVTEXT_GROUP_TRACKER_H

#include "db/core/types.h"
#include "scene/element/bbox.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_ffs.h"
#include "scene/element/scene_object_sds.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace IMPQV {

class Context;
class Object_tracker;
class Scene_tracker;

enum Vertex_flag : uint32_t { VERTEX_NONE = 0, VERTEX_CUSP = 1, VERTEX_CONIC = 2, VERTEX_CORNER = 3,
                              VERTEX_DART = 4 };

const uint32_t NO_INDEX = 0xFFFFFFFFu;

struct Vertex_data {
    Vertex_data(uint32_t vector, uint32_t normal) : vector(vector), normal(normal) {}
    uint32_t vector;
    uint32_t normal;
    // [texture vector] or [texture vector, x bump basis vector, y bump basis vector]
    std::vector<std::vector<uint32_t>> textures;
    Vertex_flag flag = VERTEX_NONE;
};

struct Polygon_data {
    std::vector<uint32_t> polygon;
    std::vector<std::vector<uint32_t>> holes;
    uint32_t material_offset = 0;
    DB::Tag material;
    bool convex = false;

    // Tagged: the first index is the polygon's material label.
    void set_polygon(const std::vector<uint32_t>& indexes, bool tagged);
    void add_hole(const std::vector<uint32_t>& indexes) { holes.push_back(indexes); }
    void reset() { *this = Polygon_data(); }
};

// The polygons of a group with their materials: a name holds for its polygon and every one
// after it until the next name.
class Polygon_tracker {
public:
    Polygon_tracker(const Scene_tracker& scene, bool tagged, const char* object_name);
    void add_polygon_to_cache(Polygon_data polygon, const char* material_name);
    const std::vector<Polygon_data>& get_polygons_cache() const { return m_polygons; }
    bool has_materials() const { return m_has_materials; }

private:
    const Scene_tracker& m_scene;
    std::vector<Polygon_data> m_polygons;
    DB::Tag m_current_material;
    bool m_has_materials = false;
    bool m_tagged;
    std::string m_object_name;
};

// Renumbers a group's vertex lines into the compact lists a polygon object holds: only used
// vectors, each shared vertex once, normals and texture vectors deduplicated.
class Geo_corrector {
public:
    Geo_corrector(const std::vector<SCENE::Vector3>& vectors, const std::vector<Vertex_data>& vertices);

    void activate_normals() { m_normals_active = true; }
    void activate_materials() { m_materials_active = true; }
    void activate_textures(uint32_t n);
    void process_polygon(const Polygon_data& polygon);

    const std::vector<SCENE::Vector3>& get_final_vectors() const { return m_final_vectors; }
    const std::vector<Polygon_data>& get_final_polys() const { return m_final_polygons; }
    const std::vector<SCENE::Vector3>* get_final_normals() const
    {
        return m_normals_active ? &m_final_normals : nullptr;
    }
    const std::vector<uint32_t>& get_final_normals_indices() const { return m_final_normal_indexes; }
    const std::vector<DB::Tag>* get_final_materials() const
    {
        return m_materials_active ? &m_final_materials : nullptr;
    }
    uint32_t get_texture_count() const { return m_texture_count; }
    const std::vector<std::vector<SCENE::Vector3>>& get_final_textures() const { return m_final_textures; }
    const std::vector<std::vector<uint32_t>>& get_final_textures_indices() const
    {
        return m_final_texture_indexes;
    }
    // Per final vertex its bump basis pairs (x, y); null when no vertex had any.
    const std::vector<std::vector<SCENE::Vector3>>* get_final_bump_vecs() const
    {
        return m_bump_active ? &m_final_bumps : nullptr;
    }
    bool has_ignored_geometry() const { return m_ignored; }
    bool has_vertex_sharing() const { return m_sharing; }

private:
    int64_t process_vertex(uint32_t index);
    void process_texture(const Vertex_data& vertex);

    const std::vector<SCENE::Vector3>& m_vectors;
    const std::vector<Vertex_data>& m_vertices;
    std::vector<int64_t> m_vertex_map;
    std::vector<SCENE::Vector3> m_final_vectors;
    bool m_normals_active = false;
    std::vector<SCENE::Vector3> m_final_normals;
    std::vector<int64_t> m_normal_map;
    std::vector<uint32_t> m_final_normal_indexes;
    std::vector<Polygon_data> m_final_polygons;
    bool m_materials_active = false;
    std::vector<DB::Tag> m_final_materials;
    uint32_t m_texture_count = 0;
    std::vector<std::vector<SCENE::Vector3>> m_final_textures;
    std::vector<std::unordered_map<uint32_t, uint32_t>> m_texture_maps;
    std::vector<std::vector<uint32_t>> m_final_texture_indexes;
    bool m_bump_active = false;
    std::vector<std::vector<SCENE::Vector3>> m_final_bumps;
    bool m_sharing = false;
    bool m_ignored = false;
    bool m_texture_warning = false;
};

// The control points of a curve, a surface or a texture surface; once one point has a
// weight every point has one (1 where none was given).
struct Control_points {
    std::vector<uint32_t> indexes;
    std::vector<float> weights;
    bool weighted = false;

    void set_weighting_on()
    {
        weighted = true;
        weights.resize(indexes.size(), 1.0f);
    }
    void add_index(uint32_t index)
    {
        indexes.push_back(index);
        if (weighted)
            weights.push_back(1.0f);
    }
    void add_index(uint32_t index, float weight)
    {
        set_weighting_on();
        indexes.push_back(index);
        weights.push_back(weight);
    }
    void clear() { *this = Control_points(); }
};

// A "curve" statement, or a surface's reference to one (name, type and range only).
struct Curve_data {
    std::string name, basis_name;
    double range_min = 0.0, range_max = 0.0;
    std::vector<double> parameters;
    bool rational = false;
    Control_points control_points;
    int32_t curve_type = 4; // undefined
    int32_t approx_index = -1;
    void clear() { *this = Curve_data(); }
};

struct Surface_data {
    std::string name;
    DB::Tag material;
    int32_t material_label = -1;
    std::string u_basis, v_basis;
    double u_range[2] = {0, 0}, v_range[2] = {0, 0};
    std::vector<double> u_parameters, v_parameters;
    std::vector<Curve_data> curves;
    bool u_rational = false, v_rational = false;
    Control_points control_points, texture_points;
    int32_t approx_index = -1;
    std::string texture_u_basis, texture_v_basis;
    std::vector<double> texture_u_parameters, texture_v_parameters;
    bool texture_u_rational = false, texture_v_rational = false;

    void add_curve(const char* curve, int32_t type, double low, double high)
    {
        Curve_data reference;
        reference.name = curve ? curve : "";
        reference.curve_type = type;
        reference.range_min = low;
        reference.range_max = high;
        curves.push_back(reference);
    }
    void clear() { *this = Surface_data(); }
};

// The subdivision surface of a group: its triangles and quads (vertex indexes), materials and
// creases, in the order the polygons came.
struct Sds_data {
    struct Crease {
        int32_t bitmap = 0;
        std::vector<float> values;
    };
    std::string name;
    std::vector<std::vector<uint32_t>> triangles, quads;
    std::vector<DB::Tag> materials;
    std::vector<uint32_t> triangle_material_ids, quad_material_ids;
    std::vector<Crease> triangle_creases, quad_creases;
    uint32_t current_material = 0;
    int32_t approx_index = -1;
    // The last polygon was not kept: its creases go nowhere.
    bool last_dropped = false;

    // Only the first name holds.
    void set_name(const char* text)
    {
        if (name.empty())
            name = text ? text : "";
    }
    uint32_t handle_material(DB::Tag tag);
    // False, with nothing added, for a polygon that is neither a triangle nor a quad.
    bool add_polygon(const std::vector<uint32_t>& indexes, DB::Tag material, bool tagged);
    void synch_creases();
    void add_crease_bitmap(int32_t bitmap, size_t count);
    void add_crease(float value, size_t count);
};

// Renumbers a subdivision surface's corners: vertices merge by their position vector, and
// normals and texture vectors get lists of their own.
class New_geo_corrector {
public:
    New_geo_corrector(const std::vector<SCENE::Vector3>& vectors, const std::vector<Vertex_data>& vertices);
    void has_normals() { m_normals = true; }
    void has_textures(uint32_t n);
    // The final vector of the vertex; -1 when the vertex is refused.
    int64_t handle_vertex(uint32_t vertex);
    // The final vector of a source vector; -1 for one no corner uses.
    int64_t map_id_to_new_id(uint32_t vector) const;
    const std::vector<SCENE::Vector3>& get_final_vectors() const { return m_final_vectors; }
    const std::vector<SCENE::Vector3>& get_final_textures() const { return m_final_textures; }
    const std::vector<std::vector<uint32_t>>& get_final_texture_ids() const { return m_final_texture_ids; }
    const std::vector<uint32_t>& get_dimensions() const { return m_dimensions; }

private:
    const std::vector<SCENE::Vector3>& m_vectors;
    const std::vector<Vertex_data>& m_vertices;
    std::vector<int64_t> m_position_map, m_texture_map;
    std::vector<SCENE::Vector3> m_final_vectors, m_final_textures;
    std::vector<std::vector<uint32_t>> m_final_texture_ids;
    std::vector<uint32_t> m_dimensions;
    uint32_t m_texture_count = 0;
    bool m_normals = false;
    bool m_texture_warning = false;
};

class Group_tracker {
public:
    Group_tracker(Context& context, Scene_tracker& scene, Object_tracker& object);
    ~Group_tracker();

    void add_vector_to_cache(double x, double y, double z);
    void add_vertex_to_cache(uint32_t vector);
    // These name the last vertex; without one they do nothing.
    void add_normal_to_cache(uint32_t vector);
    void add_texture_to_cache(uint32_t vector);
    void add_texture_to_cache(uint32_t vector, uint32_t x, uint32_t y);
    void add_vertex_flag_to_cache(Vertex_flag flag);

    Polygon_tracker* create_polygon_tracker();
    Sds_data* create_subdivsurf_tracker();
    void add_curve(const Curve_data& curve) { m_curves.push_back(curve); }
    void add_surface(const Surface_data& surface)
    {
        m_surfaces.push_back(surface);
        m_has_surfaces = true;
    }
    std::vector<Surface_data>& get_surfaces() { return m_surfaces; }
    std::vector<Curve_data>& get_curves() { return m_curves; }
    void create_spacecurve_tracker() { m_space_curves = true; }
    const Curve_data* get_curve(const std::string& name) const;
    // The first surface, curve or subdivision surface of that name (by the kind) takes the
    // index of an approximation; trims and kinds without elements take none.
    void set_approx_index(int32_t kind, const std::string& name, int32_t index);
    Sds_data* get_subdivsurf_tracker() const { return m_sds.get(); }
    Polygon_tracker* get_polygon_tracker() const { return m_polygons.get(); }
    uint32_t get_object_type() const;
    bool has_materials() const { return m_polygons && m_polygons->has_materials(); }
    bool is_object_invalid() const { return m_invalid; }
    // Null when no polygon made a primitive.
    SCENE::Object_poly* create_poly_object();
    SCENE::Object_sds* create_sds_object();
    // Null when no surface, or a basis is missing (then the object is invalid).
    SCENE::Object_ffs* create_ffs_object();
    void clear();

private:
    void copy_convert();
    bool room_for_texture();

    Context& m_context;
    Scene_tracker& m_scene;
    Object_tracker& m_object;
    std::unique_ptr<Polygon_tracker> m_polygons;
    std::unique_ptr<Sds_data> m_sds;
    std::vector<Curve_data> m_curves;
    std::vector<Surface_data> m_surfaces;
    bool m_has_surfaces = false;
    bool m_space_curves = false;
    std::vector<SCENE::Vector3> m_float_vectors;
    std::vector<double> m_vectors; // three per vector
    std::vector<Vertex_data> m_vertices;
    bool m_tagged;
    bool m_has_normals = false;
    bool m_has_textures = false;
    uint32_t m_texture_count = 0;
    bool m_invalid = false;
    bool m_texture_spaces_warned = false;
};

} // namespace IMPQV
} // namespace QV

#endif
