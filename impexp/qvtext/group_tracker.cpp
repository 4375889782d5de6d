/*
 * Collects the vectors, vertices, faces, surfaces and curves of one object group as they are read,
 * then builds a polygon, subdivision or free-form object from them. The add and create calls of
 * Group_tracker fill its caches, and one of the create_*_object methods turns the caches into a
 * new object. Polygons pass through Geo_corrector, which numbers the output by vertex; subdivision
 * faces pass through New_geo_corrector, which numbers it by vector; surfaces read the cached
 * doubles directly. Faces with a bad index are left out, while a bad control point becomes zero.
 * The free-form object must be built before the other two, whose conversion to float empties the
 * cache of doubles.
 */
#include "impexp/qvtext/group_tracker.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "impexp/qvtext/object_tracker.h"
#include "impexp/qvtext/qv_context.h"
#include "impexp/qvtext/qv_log.h"
#include "impexp/qvtext/scene_tracker.h"
#include "scene/element/scene_object_attr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV {
namespace IMPQV {

using LOG::ILogger;
using LOG::mod_log;

// In a tagged object the first index is not a corner but the material label: {7, 0, 1, 2} gives
// label 7 and the triangle 0, 1, 2. The untagged form replaces the corners held so far, the tagged
// form appends to them.
void Polygon_data::set_polygon(const std::vector<uint32_t>& indexes, bool tagged)
{
    if (!tagged) {
        polygon = indexes;
        return;
    }
    if (indexes.empty())
        return; // no label to take
    material_offset = indexes.front();
    polygon.insert(polygon.end(), indexes.begin() + 1, indexes.end());
}

// -------------------------------------------------------------------------------------------

Polygon_tracker::Polygon_tracker(const Scene_tracker& scene, bool tagged, const char* object_name)
    : m_scene(scene), m_tagged(tagged),
      m_object_name(object_name ? object_name : "<unknown>")
{
}

// Materials stick: a polygon without a name takes that of the last one named, so a, none, b gives
// a, a, b. Polygons before the first name keep the material they came with.
void Polygon_tracker::add_polygon_to_cache(Polygon_data copy, const char* material_name)
{
    if (material_name) {
        if (m_tagged && mod_log)
            mod_log->error(SYSTEM::M_IQV, ILogger::IO, 23,
                           "qv incorrectness - while the object %s is tagged has a polygon a material %s",
                           m_object_name.c_str(), material_name);
        // A name that is not found leaves the current material in force, and the polygon takes
        // that one.
        const DB::Tag tag = m_scene.get_tag(material_name);
        if (tag.is_valid())
            m_current_material = tag;
        else if (mod_log)
            mod_log->warning(SYSTEM::M_IQV, ILogger::IO, 49, "In object %s: Cannot find tag for material shader %s",
                             m_object_name.c_str(), material_name);
        copy.material = m_current_material;
        m_has_materials = true;
    } else if (m_has_materials) {
        copy.material = m_current_material;
    }
    m_polygons.push_back(std::move(copy));
}

// -------------------------------------------------------------------------------------------

Geo_corrector::Geo_corrector(const std::vector<SCENE::Vector3>& vectors,
                             const std::vector<Vertex_data>& vertices)
    : m_vectors(vectors), m_vertices(vertices), m_vertex_map(vertices.size(), -1)
{
}

// Sizes the tables that process_texture indexes by texture space, so it has to run before the
// first process_polygon.
void Geo_corrector::activate_textures(uint32_t n)
{
    m_texture_count = n;
    m_final_textures.resize(n);
    m_texture_maps.resize(n);
    m_final_texture_indexes.resize(n);
}

// Takes over a polygon with its holes whole or not at all. Vertices mapped before a bad one turns
// up stay in the final lists, so these can hold vectors that no polygon uses. An empty polygon is
// passed over without counting as ignored.
void Geo_corrector::process_polygon(const Polygon_data& source)
{
    if (source.polygon.empty())
        return;
    Polygon_data polygon;
    polygon.polygon.reserve(source.polygon.size());
    for (uint32_t index : source.polygon) {
        const int64_t final_index = process_vertex(index);
        if (final_index < 0) {
            // Remembered for create_poly_object, which gives one warning for the whole object in
            // place of one per polygon.
            m_ignored = true;
            if (mod_log)
                mod_log->debug(SYSTEM::M_IQV, ILogger::IO, "Polygon will be ignored due to some errors");
            return;
        }
        polygon.polygon.push_back(uint32_t(final_index));
    }
    // Holes go through the same vertex map as the outer loop, so a vertex used by both keeps one
    // final number.
    for (const std::vector<uint32_t>& hole : source.holes) {
        std::vector<uint32_t> mapped;
        for (uint32_t index : hole) {
            const int64_t final_index = process_vertex(index);
            if (final_index < 0) {
                m_ignored = true;
                if (mod_log)
                    mod_log->debug(SYSTEM::M_IQV, ILogger::IO,
                                   "Polygon will be ignored due to some errors in holes");
                return;
            }
            mapped.push_back(uint32_t(final_index));
        }
        polygon.add_hole(mapped);
    }
    polygon.material = source.material;
    polygon.material_offset = source.material_offset;
    polygon.convex = source.convex;
    // With materials active the offset is a position in the list of distinct materials in order of
    // first use: A, B, A gives 0, 1, 0. Otherwise the label copied above stays.
    if (m_materials_active) {
        const auto found = std::find(m_final_materials.begin(), m_final_materials.end(), source.material);
        // Taken before the push_back, which may move the list and make the iterator useless. For a
        // new material this is the old size, exactly the place it gets.
        polygon.material_offset = uint32_t(found - m_final_materials.begin());
        if (found == m_final_materials.end())
            m_final_materials.push_back(source.material);
    }
    m_final_polygons.push_back(std::move(polygon));
}

// Returns the final number of a vertex, or -1 when it cannot be used. Numbers are given at first
// use: vertices 5, 2, 5 become 0, 1, 0. Two vertices that name the same vector still get two
// numbers, since their normals or textures may differ. All refusals come before the first push,
// which keeps the final vectors, normal indexes and texture indexes the same length.
int64_t Geo_corrector::process_vertex(uint32_t index)
{
    if (index >= m_vertices.size())
        return -1;
    if (m_vertex_map[index] >= 0) {
        m_sharing = true;
        return m_vertex_map[index];
    }
    const Vertex_data& vertex = m_vertices[index];
    if (vertex.vector >= m_vectors.size()) {
        if (mod_log)
            mod_log->error(SYSTEM::M_IQV, ILogger::IO, 29, "Illegal vector index used for vertex %d", int(index));
        return -1;
    }
    if (vertex.normal != NO_INDEX && vertex.normal >= m_vectors.size()) {
        if (mod_log)
            mod_log->error(SYSTEM::M_IQV, ILogger::IO, 30, "Illegal vector index used for normal of vertex %d",
                           int(index));
        return -1;
    }
    // Checks just the spaces that process_texture will read. An empty list is refused too, because
    // its first entry is read there without a test.
    for (size_t s = 0; s < vertex.textures.size() && s < m_texture_count; ++s)
        if (vertex.textures[s].empty() || vertex.textures[s][0] >= m_vectors.size()) {
            if (mod_log)
                mod_log->error(SYSTEM::M_IQV, ILogger::IO, 25,
                               "Illegal vector index used for a texture of vertex %d", int(index));
            return -1;
        }
    // Must come before process_texture, which sizes the bump list by the number of final vectors
    // and takes the last entry as this vertex's.
    m_final_vectors.push_back(m_vectors[vertex.vector]);
    if (m_normals_active) {
        // A vertex without a normal shares one zero normal, so that every vertex has an entry.
        if (m_normal_map.empty())
            m_normal_map.assign(m_vectors.size() + 1, -1);
        // The map has one slot more than there are vectors, for vertices without a normal: with 8
        // vectors that is key 8. Normals are shared by source vector, so there can be fewer of
        // them than vertices, with an index per vertex.
        const size_t key = vertex.normal == NO_INDEX ? m_vectors.size() : vertex.normal;
        if (m_normal_map[key] < 0) {
            m_normal_map[key] = int64_t(m_final_normals.size());
            m_final_normals.push_back(key == m_vectors.size() ? SCENE::Vector3(0, 0, 0) : m_vectors[key]);
        }
        m_final_normal_indexes.push_back(uint32_t(m_normal_map[key]));
    }
    process_texture(vertex);
    // Entered last, once the vertex is complete in all lists; from now on the short way at the top
    // answers for it.
    m_vertex_map[index] = int64_t(m_final_vectors.size() - 1);
    return m_vertex_map[index];
}

// Appends exactly one index per active space for this vertex, real or made up, so that each index
// list stays parallel to the final vectors. Runs once per vertex, after process_vertex has checked
// the first entry of each list it reads.
void Geo_corrector::process_texture(const Vertex_data& vertex)
{
    if (m_texture_count == 0)
        return;
    const size_t present = std::min<size_t>(vertex.textures.size(), m_texture_count);
    for (size_t s = 0; s < present; ++s) {
        const std::vector<uint32_t>& list = vertex.textures[s];
        const uint32_t h = list[0];
        // Keyed by the vectors in use: many spaces over many vectors stay small.
        auto inserted = m_texture_maps[s].emplace(h, uint32_t(m_final_textures[s].size()));
        // emplace leaves a known vector alone and hands back its earlier position; just a new one
        // is stored. The size passed to it is therefore the right position for a new entry.
        if (inserted.second)
            m_final_textures[s].push_back(m_vectors[h]);
        m_final_texture_indexes[s].push_back(inserted.first->second);
        if (list.size() > 1) {
            if (list.size() != 3 && mod_log)
                mod_log->error(SYSTEM::M_IQV, ILogger::IO, 5,
                               "Some XY basis vector pairs for bump maps have not exactly two entries!");
            // The entries after the coordinate are the x and y bump vectors. A missing y or a bad
            // index falls back to vector 0, which exists because the coordinate's own index has
            // already been found in range.
            uint32_t u = list[1];
            uint32_t v = list.size() > 2 ? list[2] : 0;
            if (u >= m_vectors.size()) {
                if (mod_log)
                    mod_log->error(SYSTEM::M_IQV, ILogger::IO, 9, "Illegal bump vector index used");
                u = 0;
            }
            if (v >= m_vectors.size()) {
                if (mod_log)
                    mod_log->error(SYSTEM::M_IQV, ILogger::IO, 10, "Illegal bump vector index used");
                v = 0;
            }
            m_bump_active = true;
            // Growing to the number of final vectors gives earlier vertices without bump vectors
            // an empty entry and makes the last entry this vertex's. Pairs of further spaces are
            // appended to the same entry, so two spaces with bumps give four vectors.
            m_final_bumps.resize(m_final_vectors.size());
            m_final_bumps.back().push_back(m_vectors[u]);
            m_final_bumps.back().push_back(m_vectors[v]);
        }
    }
    if (present < m_texture_count) {
        if (!m_texture_warning && mod_log)
            mod_log->debug(SYSTEM::M_IQV, ILogger::IO, "Not all vertices have same number of tex coord!");
        m_texture_warning = true;
        // Each missing space gets a zero of its own rather than a shared one. It is not entered in
        // the map, so no source vector is ever mistaken for it.
        for (size_t s = present; s < m_texture_count; ++s) {
            m_final_texture_indexes[s].push_back(uint32_t(m_final_textures[s].size()));
            m_final_textures[s].push_back(SCENE::Vector3(0, 0, 0));
        }
    }
}

// -------------------------------------------------------------------------------------------

uint32_t Sds_data::handle_material(DB::Tag tag)
{
    // Numbers the materials in order of first use, so a number stays valid while the list grows.
    const auto found = std::find(materials.begin(), materials.end(), tag);
    if (found != materials.end())
        return uint32_t(found - materials.begin());
    materials.push_back(tag);
    return uint32_t(materials.size() - 1);
}

// Takes triangles and quads and refuses other sizes. Tagged indexes carry the label first: {4, 0,
// 1, 2} has first = 1 and n = 3, a triangle with id 4. Untagged faces take the number of the
// current material, which an invalid tag leaves unchanged. A refused face does not change it
// either.
bool Sds_data::add_polygon(const std::vector<uint32_t>& indexes, DB::Tag material, bool tagged)
{
    // Set before the tests so that each early return leaves it true. The crease calls that follow
    // a refused face are then ignored and do not land on the face before it.
    last_dropped = true;
    // Without a label the subtraction below would wrap around.
    if (tagged && indexes.empty())
        return false;
    const size_t first = tagged ? 1 : 0;
    const size_t n = indexes.size() - first;
    if (n != 3 && n != 4)
        return false;
    if (!tagged && material.is_valid())
        current_material = handle_material(material);
    const uint32_t id = tagged ? indexes[0] : current_material;
    std::vector<uint32_t> vertices(indexes.begin() + long(first), indexes.end());
    if (n == 3) {
        triangles.push_back(vertices);
        triangle_material_ids.push_back(id);
    } else {
        quads.push_back(vertices);
        quad_material_ids.push_back(id);
    }
    last_dropped = false;
    return true;
}

// Brings the crease lists to the length of the face lists, so that the last entry belongs to the
// face added last and faces without creases get an entry too. It runs when a crease arrives, so at
// the end the lists may still be shorter than the face lists.
void Sds_data::synch_creases()
{
    triangle_creases.resize(triangles.size());
    quad_creases.resize(quads.size());
}

// `count` is the number of corners of the face and picks the list: 3 for triangles, otherwise
// quads. The bitmap goes to the last face of that list, so this has to follow its add_polygon.
void Sds_data::add_crease_bitmap(int32_t bitmap, size_t count)
{
    if (last_dropped)
        return;
    synch_creases();
    std::vector<Crease>& list = count == 3 ? triangle_creases : quad_creases;
    if (!list.empty())
        list.back().bitmap = bitmap;
}

// Values are kept in the order they arrive. Which edge a value belongs to is settled in
// create_sds_object by the set bits of the bitmap.
void Sds_data::add_crease(float value, size_t count)
{
    if (last_dropped)
        return;
    synch_creases();
    std::vector<Crease>& list = count == 3 ? triangle_creases : quad_creases;
    // No more values than edges: the rest have no edge to go to.
    if (!list.empty() && list.back().values.size() < 4)
        list.back().values.push_back(value);
}

// -------------------------------------------------------------------------------------------

New_geo_corrector::New_geo_corrector(const std::vector<SCENE::Vector3>& vectors,
                                     const std::vector<Vertex_data>& vertices)
    : m_vectors(vectors), m_vertices(vertices), m_position_map(vectors.size(), -1)
{
}

// One vector map serves all spaces, while the dimension is kept per space; 0 means that no vertex
// has used the space yet. Has to be called before the first handle_vertex.
void New_geo_corrector::has_textures(uint32_t n)
{
    m_texture_count = n;
    m_dimensions.assign(n, 0);
    m_texture_map.assign(m_vectors.size(), -1);
}

// Returns the final position number for one corner, or -1. Positions are keyed by vector, not
// vertex: if vertices 0 and 4 both name vector 2, both get the same number and their faces stay
// connected. With textures on, each successful call also adds one row of texture ids, so a vertex
// used by three faces adds three rows. All tests come before the first change, so a refused corner
// adds nothing.
int64_t New_geo_corrector::handle_vertex(uint32_t index)
{
    if (index >= m_vertices.size())
        return -1;
    const Vertex_data& vertex = m_vertices[index];
    if (vertex.vector >= m_vectors.size()) {
        if (mod_log)
            mod_log->error(SYSTEM::M_IQV, ILogger::IO, 31, "Illegal vector index used for vertex %d", int(index));
        return -1;
    }
    // The normal index is checked when normals are on, but no normal is collected here.
    if (m_normals && vertex.normal != NO_INDEX && vertex.normal >= m_vectors.size()) {
        if (mod_log)
            mod_log->error(SYSTEM::M_IQV, ILogger::IO, 32, "Illegal vector index used for normal of vertex %d",
                           int(index));
        return -1;
    }
    if (m_texture_count)
        for (const std::vector<uint32_t>& list : vertex.textures)
            if (list.empty() || list[0] >= m_vectors.size()) {
                if (mod_log)
                    mod_log->error(SYSTEM::M_IQV, ILogger::IO, 25,
                                   "Illegal vector index used for a texture of vertex %d", int(index));
                return -1;
            }
    // A reference into the map, so that the assignment below also records the number for later
    // corners.
    int64_t& position = m_position_map[vertex.vector];
    if (position < 0) {
        position = int64_t(m_final_vectors.size());
        m_final_vectors.push_back(m_vectors[vertex.vector]);
    }
    if (m_texture_count) {
        // Spaces this vertex lacks keep id 0, that is, the first texture vector.
        std::vector<uint32_t> ids(m_texture_count, 0);
        const size_t present = std::min<size_t>(m_texture_count, vertex.textures.size());
        for (size_t s = 0; s < present; ++s) {
            const uint32_t u = vertex.textures[s][0];
            // The map is shared by the spaces, so a vector used in two of them is stored once.
            if (m_texture_map[u] < 0) {
                m_texture_map[u] = int64_t(m_final_textures.size());
                m_final_textures.push_back(m_vectors[u]);
            }
            const SCENE::Vector3& t = m_vectors[u];
            // A space goes to 3 with the first nonzero z and stays there: z values 0, 0.5, 0 give
            // 2, 3, 3.
            m_dimensions[s] = t.z != 0.0f ? 3 : std::max<uint32_t>(m_dimensions[s], 2);
            ids[s] = uint32_t(m_texture_map[u]);
        }
        if (present < m_texture_count) {
            if (!m_texture_warning && mod_log)
                mod_log->debug(SYSTEM::M_IQV, ILogger::IO, "Not all vertices have same number of tex coord!");
            m_texture_warning = true;
            // Id 0 has to name something even if no texture vector has been stored so far.
            if (m_final_textures.empty())
                m_final_textures.push_back(SCENE::Vector3(0, 0, 0));
        }
        m_final_texture_ids.push_back(std::move(ids));
    }
    return position;
}

// Takes the index of a vector, not of a vertex, and gives -1 for one that no accepted corner has
// named.
int64_t New_geo_corrector::map_id_to_new_id(uint32_t vector) const
{
    return vector < m_position_map.size() ? m_position_map[vector] : -1;
}

// -------------------------------------------------------------------------------------------

Group_tracker::Group_tracker(Context& context, Scene_tracker& scene, Object_tracker& object)
    : m_context(context), m_scene(scene), m_object(object), m_tagged(object.is_tagged())
{
}

Group_tracker::~Group_tracker() {}

// Kept as a flat list of doubles, vector i starting at 3 * i, because surfaces and trim curves use
// them before any rounding to float.
void Group_tracker::add_vector_to_cache(double x, double y, double z)
{
    m_vectors.push_back(x);
    m_vectors.push_back(y);
    m_vectors.push_back(z);
}

void Group_tracker::add_vertex_to_cache(uint32_t vector) { m_vertices.emplace_back(vector, NO_INDEX); }

// Belongs to the vertex added last; before the first vertex it is ignored.
void Group_tracker::add_normal_to_cache(uint32_t vector)
{
    if (m_vertices.empty())
        return;
    m_vertices.back().normal = vector;
    m_has_normals = true;
}

// Every vertex gets an entry in every space, so the number of spaces multiplies the data:
// more than a scene uses are dropped.
const size_t TEXTURE_SPACES = 16;

// Each call adds the next texture space to the last vertex. The group's count is the largest of
// any vertex; the correctors fill in the spaces that other vertices lack.
void Group_tracker::add_texture_to_cache(uint32_t vector)
{
    if (m_vertices.empty() || !room_for_texture())
        return;
    m_vertices.back().textures.push_back({vector});
    m_has_textures = true;
    m_texture_count = std::max(m_texture_count, uint32_t(m_vertices.back().textures.size()));
}

// The three entries are the texture coordinate and the x and y bump vectors, in the order in which
// Geo_corrector::process_texture reads them.
void Group_tracker::add_texture_to_cache(uint32_t vector, uint32_t x, uint32_t y)
{
    if (m_vertices.empty() || !room_for_texture())
        return;
    m_vertices.back().textures.push_back({vector, x, y});
    m_has_textures = true;
    m_texture_count = std::max(m_texture_count, uint32_t(m_vertices.back().textures.size()));
}

// Looks at the last vertex, so callers test for an empty list first. The 17th space of a vertex is
// refused, with one warning however many more follow.
bool Group_tracker::room_for_texture()
{
    if (m_vertices.back().textures.size() < TEXTURE_SPACES)
        return true;
    if (!m_texture_spaces_warned)
        qv_log(m_context, LOG_WARNING, 33, "A vertex of object %s has more than %zu texture spaces; the rest are dropped.",
               m_object.get_name(), TEXTURE_SPACES);
    m_texture_spaces_warned = true;
    return false;
}

void Group_tracker::add_vertex_flag_to_cache(Vertex_flag flag)
{
    if (!m_vertices.empty())
        m_vertices.back().flag = flag;
}

// The group owns the tracker. The pointer is good until the next call or clear(), both of which
// delete it.
Polygon_tracker* Group_tracker::create_polygon_tracker()
{
    m_polygons.reset(new Polygon_tracker(m_scene, m_tagged, m_object.get_name()));
    return m_polygons.get();
}

// Starts afresh: the faces and creases of an earlier tracker are deleted with it, and pointers to
// it are no longer good.
Sds_data* Group_tracker::create_subdivsurf_tracker()
{
    m_sds.reset(new Sds_data);
    return m_sds.get();
}

uint32_t Group_tracker::get_object_type() const
{
    // Space curves are read and dropped: they take nothing away from the surfaces beside them.
    if (m_polygons)
        return SCENE::Object_poly::CLASS_ID;
    if (m_has_surfaces)
        return SCENE::Object_ffs::CLASS_ID;
    return m_sds ? SCENE::Object_sds::CLASS_ID : 0;
}

// Returns the first curve of that name, or null. The pointer goes into the curve list and must not
// be kept while curves are added.
const Curve_data* Group_tracker::get_curve(const std::string& name) const
{
    for (const Curve_data& curve : m_curves)
        if (curve.name == name)
            return &curve;
    return nullptr;
}

// The kind picks the list to search and the first entry of that name takes the index. A name that
// is not found is ignored without a message, so the surface or curve has to be there before its
// approximation.
void Group_tracker::set_approx_index(int32_t kind, const std::string& name, int32_t index)
{
    switch (kind) {
    case Approx_tracker::SURFACE:
    case Approx_tracker::DISPLACE:
        for (Surface_data& surface : m_surfaces)
            if (surface.name == name) {
                surface.approx_index = index;
                return;
            }
        return;
    case Approx_tracker::CURVE:
    case Approx_tracker::SPACE_CURVE:
        for (Curve_data& curve : m_curves)
            if (curve.name == name) {
                curve.approx_index = index;
                return;
            }
        return;
    case Approx_tracker::SUBDIVISION:
        if (m_sds && m_sds->name == name)
            m_sds->approx_index = index;
        return;
    default:
        return;
    }
}

namespace {

// The checks of one direction of a curve or surface: increasing parameters and enough of
// them; the number of control points the basis expects.
uint64_t check_direction(const SCENE::Basis& basis, const std::vector<double>& values, size_t index)
{
    // Equal neighbours are fine, as knots may repeat. The first decrease is reported and ends the
    // loop.
    for (size_t j = 1; j < values.size(); ++j)
        if (values[j - 1] > values[j]) {
            if (mod_log)
                mod_log->error(SYSTEM::M_SCENE, ILogger::DB, 1, "surface #%d: parameter vector not increasing, %g > %g",
                               int(index), values[j - 1], values[j]);
            break;
        }
    const uint64_t k = values.size(), d = basis.degree;
    uint64_t requirement = 0, expected = 0;
    // With k parameters and degree d, a Bezier direction expects (k - 1) * d + 1 points: 3
    // parameters of degree 3 give 7.
    if (basis.type == SCENE::BASIS_BEZIER) {
        requirement = 2;
        expected = k == 0 ? 0 : (k - 1) * d + 1;
    } else {
        // A B-spline expects k - d - 1 points: 8 knots of degree 3 give 4, and 8 is also the least
        // allowed. Too few knots give 0, as the unsigned subtraction would wrap.
        requirement = 2 * d + 2;
        expected = k < d + 1 ? 0 : k - d - 1;
    }
    if (k < requirement && mod_log)
        mod_log->error(SYSTEM::M_SCENE, ILogger::DB, 2, "surface #%d: parameter vector too short, length %d, need at least %d",
                       int(index), int(k), int(requirement));
    return expected;
}

// Fills `out` and returns true if the name stands for a usable basis; otherwise warns and leaves
// `out` alone. Degrees above 255 are cut to 255.
bool find_basis(const Basis_tracker& bases, const std::string& name, SCENE::Basis* out)
{
    const Basis_data* found = bases.get_basis(name);
    if (!found || found->type == BASIS_NONE) {
        if (mod_log)
            mod_log->warning(SYSTEM::M_IQV, ILogger::IO, 44, "Cannot find basis %s in current object", name.c_str());
        return false;
    }
    *out = SCENE::Basis(found->type == BASIS_BEZIER ? SCENE::BASIS_BEZIER : SCENE::BASIS_BSPLINE, found->rational,
                        std::min<uint32_t>(found->degree, 255));
    return true;
}

} // namespace

// Builds the free-form object, which the caller then owns. Null means there is nothing to build
// from, or a surface or curve names an unknown basis; in the second case the group is also marked
// invalid. Wrong counts and parameter orders are logged but do not stop the work.
SCENE::Object_ffs* Group_tracker::create_ffs_object()
{
    auto warn = [](int number, const char* text) {
        if (mod_log)
            mod_log->warning(SYSTEM::M_IQV, ILogger::IO, number, "%s", text);
    };
    if (m_surfaces.empty()) {
        warn(40, "Current ffs obj does not contain any surfaces - will be ignored");
        return nullptr;
    }
    const Basis_tracker* bases = m_object.get_basis_tracker();
    if (!bases) {
        warn(41, "There seems to be no basis tracker");
        return nullptr;
    }
    if (bases->get_basis_list().empty()) {
        warn(42, "Current ffs obj does not contain any bases - will be ignored");
        return nullptr;
    }
    std::unique_ptr<SCENE::Object_ffs> object(new SCENE::Object_ffs);
    std::vector<DB::Tag> materials;
    std::unique_ptr<ATTR::Rle_uint_array> runs(new ATTR::Rle_uint_array);
    // Runs over all surfaces, so each textured surface gets a texture attribute with an id of its
    // own.
    uint32_t texture_counter = 0;
    bool failed = false;
    const size_t vectors = m_vectors.size() / 3;
    // Control points name vertices, and vertices vectors: a bad index of either is skipped.
    auto vertex_vector = [&](uint32_t vertex, double out[3]) {
        // The second test relies on the first: the vertex must exist before its vector can be
        // looked up.
        if (vertex >= m_vertices.size() || m_vertices[vertex].vector >= vectors)
            return false;
        const size_t v = m_vertices[vertex].vector;
        for (int c = 0; c < 3; ++c)
            out[c] = m_vectors[3 * v + size_t(c)];
        return true;
    };
    bool bad_index = false;
    for (size_t i = 0; i < m_surfaces.size() && !failed; ++i) {
        const Surface_data& surface = m_surfaces[i];
        SCENE::Surface record;
        // Both directions are looked up before giving up, so that two missing bases are both
        // reported.
        if (!find_basis(*bases, surface.u_basis, &record.basis_u))
            failed = true;
        if (!find_basis(*bases, surface.v_basis, &record.basis_v))
            failed = true;
        if (failed) {
            if (mod_log)
                mod_log->debug(SYSTEM::M_IQV, ILogger::IO, "Stop Surface_handler::handle_surface()");
            break;
        }
        // One list holds the parameters of all surfaces and curves; a record finds its own by the
        // start index, noted before the u values and then the v values are appended.
        std::vector<double>& parameters = object->edit_parameters();
        record.param_index = uint32_t(parameters.size());
        parameters.insert(parameters.end(), surface.u_parameters.begin(), surface.u_parameters.end());
        parameters.insert(parameters.end(), surface.v_parameters.begin(), surface.v_parameters.end());
        // If either direction or the points call for weights, every control point gets one, 1
        // where the file gave none. Surfaces that are not rational add no weights at all.
        const bool rational = surface.u_rational || surface.v_rational || surface.control_points.weighted;
        record.ctl_index = object->get_vector_count();
        const Control_points& points = surface.control_points;
        for (size_t k = 0; k < points.indexes.size(); ++k) {
            double p[3];
            if (!vertex_vector(points.indexes[k], p)) {
                bad_index = true;
                // The point stays in as zero, since leaving it out would shift the rest of the
                // grid and upset the count.
                p[0] = p[1] = p[2] = 0.0;
            }
            object->add_vector(SCENE::Vector3(float(p[0]), float(p[1]), float(p[2])));
            if (rational)
                object->edit_weights().push_back(points.weighted && k < points.weights.size() ? points.weights[k] : 1.0f);
        }
        record.ctl_count = uint32_t(points.indexes.size());

        // The texture surface, of degree-1 bases only; its points name vectors.
        SCENE::Basis tu, tv;
        const Basis_data* texture_u = bases->get_basis(surface.texture_u_basis);
        const Basis_data* texture_v = bases->get_basis(surface.texture_v_basis);
        if (texture_u && texture_v && texture_u->degree == 1 && texture_v->degree == 1 &&
            texture_u->type != BASIS_NONE && texture_v->type != BASIS_NONE) {
            // The number of texture points in one direction, from the same formulas as
            // check_direction with degree 1: k for Bezier and k - 2 for a B-spline, so 4 knots
            // give 2 points.
            auto count = [&](const Basis_data& basis, const std::vector<double>& values, int short_number) {
                if (basis.type == BASIS_BEZIER)
                    return uint64_t(values.size());
                if (values.size() < 2) {
                    warn(short_number, "wrong dimension in bspline tex coordinate");
                    return uint64_t(0);
                }
                return uint64_t(values.size() - 2);
            };
            const uint64_t nu = count(*texture_u, surface.texture_u_parameters, 45);
            const uint64_t nv = count(*texture_v, surface.texture_v_parameters, 47);
            const std::vector<uint32_t>& tex = surface.texture_points.indexes;
            // Two components are enough unless some third component exceeds 1e-6 in magnitude.
            bool flat = true;
            for (uint32_t index : tex)
                if (index < vectors && std::fabs(float(m_vectors[3 * index + 2])) > 1e-6f)
                    flat = false;
            const uint32_t dim = flat ? 2 : 3;
            // The counts come from the parameters: an element of the attribute per pair, but no
            // more than a file of this size could mean.
            if (nu * nv > 0 && nu * nv <= (1u << 20)) {
                auto* attribute = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0 + texture_counter++, ATTR::TYPE_SCALAR,
                                                              dim, uint32_t(nu * nv), SCENE::OBJ_PER_OBJECT);
                // The attribute's word holds the number of points in u; with the total of nu * nv
                // this gives the shape of the grid.
                attribute->set_word(uint32_t(nu));
                char* out = attribute->set_values(0);
                // Points that the file leaves out or that name no vector stay zero. Surplus points
                // are not read.
                std::memset(out, 0, size_t(nu * nv) * dim * sizeof(float));
                for (size_t j = 0; j < nu * nv && j < tex.size(); ++j) {
                    if (tex[j] >= vectors) {
                        bad_index = true;
                        continue;
                    }
                    for (uint32_t c = 0; c < dim; ++c) {
                        const float value = float(m_vectors[3 * tex[j] + c]);
                        std::memcpy(out + (j * dim + c) * sizeof(float), &value, sizeof value);
                    }
                }
                object->get_attributes().attach(ATTR::Attribute_ptr(attribute));
            }
        }

        // Trims and holes, by the curves of the group.
        record.first_curve = uint32_t(object->get_curves().size());
        // The surface's entry gives the name, the kind and the range, while the curve it names
        // gives the basis, parameters and points. An unknown curve is skipped with a warning; an
        // unknown basis gives up the whole object.
        for (const Curve_data& reference : surface.curves) {
            const Curve_data* curve = get_curve(reference.name);
            if (!curve) {
                const char* kind = reference.curve_type == 0 || reference.curve_type == 2   ? "trim"
                                   : reference.curve_type == 1 || reference.curve_type == 3 ? "hole"
                                                                                              : "undefined type>";
                if (mod_log)
                    mod_log->warning(SYSTEM::M_IQV, ILogger::IO, 43, "Cannot associate %s curve %s to a prior read one.",
                                     kind, reference.name.c_str());
                continue;
            }
            SCENE::Curve entry;
            if (!find_basis(*bases, curve->basis_name, &entry.basis)) {
                failed = true;
                if (mod_log)
                    mod_log->debug(SYSTEM::M_IQV, ILogger::IO, "Stop Surface_handler::handle_surface()");
                break;
            }
            entry.type = reference.curve_type;
            entry.min = reference.range_min;
            entry.max = reference.range_max;
            entry.param_index = uint32_t(parameters.size());
            entry.param_count = uint32_t(curve->parameters.size());
            parameters.insert(parameters.end(), curve->parameters.begin(), curve->parameters.end());
            entry.ctl_index = uint32_t(object->get_curve_points().size());
            // Curve points live in the parameter plane, so x and y are taken, as doubles, and z is
            // dropped.
            for (uint32_t index : curve->control_points.indexes) {
                double p[3];
                if (!vertex_vector(index, p)) {
                    bad_index = true;
                    p[0] = p[1] = 0.0;
                }
                object->edit_curve_points().push_back(SCENE::Vector2d(p[0], p[1]));
            }
            entry.ctl_count = uint32_t(curve->control_points.indexes.size());
            const uint64_t expected =
                check_direction(entry.basis, curve->parameters, object->get_curves().size());
            if (expected != entry.ctl_count && mod_log)
                mod_log->error(SYSTEM::M_SCENE, ILogger::DB, 5, "curve %d has wrong number of control points, has %d, expected %d",
                               int(object->get_curves().size()), int(entry.ctl_count), int(expected));
            object->edit_curves().push_back(entry);
            ++record.curve_count;
        }
        if (failed)
            break;

        // The runs hold one material number per surface: the label if tagged, else a position in
        // `materials`.
        if (m_tagged) {
            runs->push_back(uint32_t(surface.material_label), 1);
        } else if (surface.material.is_valid()) {
            // Surfaces without a material are filled in when the next one with a material comes,
            // and take the last number before it. For surfaces a, none, b the third finds one
            // entry where two are due, adds another 0 and then its own 1.
            if (runs->size() < i)
                runs->push_back(materials.empty() || runs->empty() ? 0 : runs->get_values()[runs->get_run_count() - 1],
                                i - runs->size());
            const auto found = std::find(materials.begin(), materials.end(), surface.material);
            const uint32_t position = uint32_t(found - materials.begin());
            if (found == materials.end())
                materials.push_back(surface.material);
            runs->push_back(position, 1);
        }

        if (!surface.u_parameters.empty() && !surface.v_parameters.empty()) {
            const size_t index = object->get_surfaces().size();
            record.u_min = surface.u_range[0];
            record.u_max = surface.u_range[1];
            record.v_min = surface.v_range[0];
            record.v_max = surface.v_range[1];
            record.param_u = uint32_t(surface.u_parameters.size());
            record.param_v = uint32_t(surface.v_parameters.size());
            // The grid needs the product of both directions: two cubic B-splines with 8 knots each
            // expect 4 * 4 = 16 points.
            const uint64_t expected = check_direction(record.basis_u, surface.u_parameters, index) *
                                      check_direction(record.basis_v, surface.v_parameters, index);
            if (expected != record.ctl_count && mod_log)
                mod_log->error(SYSTEM::M_SCENE, ILogger::DB, 3, "surface %d has wrong number of control points, has %d, expected %d",
                               int(index), int(record.ctl_count), int(expected));
            if (record.basis_u.rational != record.basis_v.rational && mod_log)
                mod_log->error(SYSTEM::M_SCENE, ILogger::DB, 4, "surface %d has one rational and one nonrational basis",
                               int(index));
            object->edit_surfaces().push_back(record);
        }
    }
    // One warning for the object, whatever the number of bad indexes in its surfaces, textures and
    // curves.
    if (bad_index)
        qv_log(m_context, LOG_WARNING, 32, "Object %s contains invalid geometry which will be ignored.",
               m_object.get_name());
    // The half-built object is deleted by its unique_ptr on return.
    if (failed) {
        m_invalid = true;
        return nullptr;
    }
    ATTR::Attribute_set& attributes = object->get_attributes();
    if (!m_tagged && !materials.empty()) {
        ATTR::Attribute_ptr material(new ATTR::Attribute(SCENE::ATTR_MATERIAL, ATTR::TYPE_TAG, uint32_t(materials.size()),
                                                         1, ATTR::PROPAGATION_STANDARD, true));
        char* values = material->set_values(0);
        for (size_t i = 0; i < materials.size(); ++i) {
            // Tags are stored in the attribute as plain 32-bit numbers, one array element per
            // material.
            const uint32_t raw = materials[i].get_uint();
            std::memcpy(values + i * sizeof raw, &raw, sizeof raw);
        }
        attributes.attach(material);
    }
    // Labels that are all 0 say nothing, so a tagged object with a single run of 0 gets no index
    // attribute.
    const bool single_zero = runs->get_run_count() == 1 && runs->get_values()[0] == 0;
    if (!runs->empty() && !(m_tagged && single_zero)) {
        // The attribute stores the bare pointer to the array. The unique_ptr has to let go of it,
        // or the array would be deleted on return with the attribute still pointing to it.
        ATTR::Rle_uint_array* raw = runs.release();
        ATTR::Attribute_ptr index(
            new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
        std::memcpy(index->set_values(0), &raw, sizeof raw);
        attributes.attach(index);
    }
    return object.release();
}

// Rounds the cached doubles to float vectors and empties the cache. A second call finds the cache
// empty and returns at once, which keeps the floats of the first; without that test they would be
// cleared.
void Group_tracker::copy_convert()
{
    if (m_vectors.empty())
        return;
    m_float_vectors.clear();
    m_float_vectors.reserve(m_vectors.size() / 3);
    for (size_t i = 0; i + 2 < m_vectors.size(); i += 3)
        m_float_vectors.push_back(
            SCENE::Vector3(float(m_vectors[i]), float(m_vectors[i + 1]), float(m_vectors[i + 2])));
    m_vectors.clear();
}

namespace {

// One value per object vector, packed without gaps. `components` floats are copied from the start
// of each Vector3, so code and array size must together come to that many floats: a vector3 once
// or a scalar three times for 3.
ATTR::Attribute_ptr per_vector(uint32_t id, ATTR::Type_code code, uint32_t array_size,
                               const std::vector<SCENE::Vector3>& values, uint32_t components)
{
    auto* attribute = new SCENE::Attribute_object(id, code, array_size, uint32_t(values.size()),
                                                  SCENE::OBJ_PER_VECTOR);
    char* out = attribute->set_values(0);
    for (size_t i = 0; i < values.size(); ++i)
        std::memcpy(out + i * components * sizeof(float), &values[i], components * sizeof(float));
    return ATTR::Attribute_ptr(attribute);
}

// One value per entry, and per corner the entry of the corner's vertex.
ATTR::Attribute_ptr per_corner(uint32_t id, ATTR::Type_code code, uint32_t array_size,
                               const std::vector<SCENE::Vector3>& values,
                               const std::vector<uint32_t>& corners, const std::vector<uint32_t>& entry_of_vertex)
{
    auto* attribute = new SCENE::Attribute_object_shared(id, code, array_size, uint32_t(values.size()),
                                                         uint32_t(corners.size()));
    // Copied in one block, so code and array size must come to three floats per entry.
    std::memcpy(attribute->set_values(0), values.data(), values.size() * sizeof(SCENE::Vector3));
    // Goes from corner to vertex to entry: corners {0, 1, 2, 2, 1, 3} with entries {0, 0, 1, 1}
    // give the indexes {0, 0, 1, 1, 0, 1}.
    for (size_t i = 0; i < corners.size(); ++i)
        if (corners[i] < entry_of_vertex.size())
            attribute->get_indices()[i] = entry_of_vertex[corners[i]];
    return ATTR::Attribute_ptr(attribute);
}

} // namespace

// Runs the cached polygons through a Geo_corrector and builds the object from its final lists. The
// caller owns the result, which is null if no primitive is left. What the corrector should track
// has to be switched on before the first polygon.
SCENE::Object_poly* Group_tracker::create_poly_object()
{
    copy_convert();
    Geo_corrector corrector(m_float_vectors, m_vertices);
    if (m_has_normals)
        corrector.activate_normals();
    // A tagged object keeps the labels of its polygons; activating materials would overwrite them
    // with list positions.
    const bool materials = !m_tagged && has_materials();
    if (materials)
        corrector.activate_materials();
    if (m_has_textures)
        corrector.activate_textures(m_texture_count);
    if (m_polygons)
        for (const Polygon_data& polygon : m_polygons->get_polygons_cache())
            corrector.process_polygon(polygon);
    if (corrector.has_ignored_geometry())
        qv_log(m_context, LOG_WARNING, 32, "Object %s contains invalid geometry which will be ignored.",
               m_object.get_name());

    std::unique_ptr<SCENE::Object_poly> object(new SCENE::Object_poly);
    // Starts true and is taken back for the whole object by a single hole or a polygon of four or
    // more corners not marked convex. Triangles have no say.
    object->set_convex(true);
    for (const SCENE::Vector3& v : corrector.get_final_vectors())
        object->add_vector(v);
    SCENE::Poly_connectivity& connectivity = object->edit_connectivity();
    std::vector<uint32_t> corners;
    unsigned long degenerate = 0;
    // Records the corners in the very order of the primitives, holes included, since per_corner
    // lines its indexes up with them.
    auto add = [&](SCENE::Object_prim_type kind, const std::vector<uint32_t>& indexes) {
        connectivity.add_prim_shared(kind, int(indexes.size()), indexes.data());
        corners.insert(corners.end(), indexes.begin(), indexes.end());
    };
    // The polygons that became primitives, so that the material runs below skip the same ones. The
    // pointers go into the corrector's list, which no longer changes.
    std::vector<const Polygon_data*> kept;
    for (const Polygon_data& polygon : corrector.get_final_polys()) {
        const size_t n = polygon.polygon.size();
        if (!polygon.holes.empty()) {
            // A hole keeps its outer loop, also on a convex polygon.
            add(SCENE::PRIM_POLY, polygon.polygon);
            object->set_convex(false);
            for (const std::vector<uint32_t>& hole : polygon.holes)
                add(SCENE::PRIM_POLY_HOLE, hole);
        } else if (n == 3) {
            add(SCENE::PRIM_TRI, polygon.polygon);
        } else if (n == 4) {
            add(SCENE::PRIM_QUAD, polygon.polygon);
            if (!polygon.convex)
                object->set_convex(false);
        } else if (n >= 5) {
            add(SCENE::PRIM_POLY, polygon.polygon);
            if (!polygon.convex)
                object->set_convex(false);
        } else {
            // Fewer than three corners make no face; these are counted for the warning at the end.
            ++degenerate;
            continue;
        }
        kept.push_back(&polygon);
    }
    if (connectivity.get_prim_count() == 0)
        return nullptr;

    ATTR::Attribute_set& attributes = object->get_attributes();
    const uint32_t vectors = object->get_vector_count();
    if (m_has_normals && corrector.get_final_normals()) {
        const std::vector<SCENE::Vector3>& normals = *corrector.get_final_normals();
        // As many normals as vectors means that no two vertices share one, so they can be bound
        // per vector. A box with 24 vertices and 6 normals goes the other way and gets indexes per
        // corner.
        if (normals.size() == vectors) {
            // Entry i is the normal of vertex i only when the corrector numbered them alike.
            std::vector<SCENE::Vector3> ordered(vectors);
            const std::vector<uint32_t>& index = corrector.get_final_normals_indices();
            for (uint32_t i = 0; i < vectors && i < index.size(); ++i)
                ordered[i] = normals[index[i]];
            attributes.attach(per_vector(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, ordered, 3));
        } else {
            attributes.attach(per_corner(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, normals, corners,
                                         corrector.get_final_normals_indices()));
        }
    }
    if (m_tagged || materials) {
        // Stays null for a tagged object, which gets label runs but no list of materials.
        const std::vector<DB::Tag>* list = materials ? corrector.get_final_materials() : nullptr;
        if (list && !list->empty()) {
            ATTR::Attribute_ptr material(new ATTR::Attribute(SCENE::ATTR_MATERIAL, ATTR::TYPE_TAG,
                                                             uint32_t(list->size()), 1,
                                                             ATTR::PROPAGATION_STANDARD, true));
            char* values = material->set_values(0);
            for (size_t i = 0; i < list->size(); ++i) {
                const uint32_t raw = (*list)[i].get_uint();
                std::memcpy(values + i * sizeof raw, &raw, sizeof raw);
            }
            attributes.attach(material);
        }
        std::unique_ptr<ATTR::Rle_uint_array> runs(new ATTR::Rle_uint_array);
        bool any = false;
        for (const Polygon_data* polygon : kept) {
            // The label of a tagged polygon is taken as it is. Otherwise it is a position in the
            // list, and one outside it becomes 0.
            uint32_t value = polygon->material_offset;
            if (!m_tagged && (!list || value >= list->size()))
                value = 0;
            any = any || value != 0;
            runs->push_back(value, 1);
            // Each hole is a primitive of its own and needs an entry to keep the runs in step. A
            // polygon of material 1 with two holes, then a triangle of material 0, gives 1,
            // NO_INDEX twice, 0.
            if (!polygon->holes.empty())
                runs->push_back(NO_INDEX, polygon->holes.size());
        }
        // Without labels, all zeros mean the first material throughout and need no index.
        if (m_tagged || any) {
            ATTR::Rle_uint_array* raw = runs.release();
            ATTR::Attribute_ptr index(new SCENE::Attribute_object(
                SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
            std::memcpy(index->set_values(0), &raw, sizeof raw);
            attributes.attach(index);
        }
    }
    if (m_has_textures) {
        const auto& textures = corrector.get_final_textures();
        for (uint32_t k = 0; k < corrector.get_texture_count() && k < textures.size(); ++k) {
            // The same choice as for normals, made for each space on its own.
            if (textures[k].size() == vectors) {
                std::vector<SCENE::Vector3> ordered(vectors);
                const std::vector<uint32_t>& index = corrector.get_final_textures_indices()[k];
                for (uint32_t i = 0; i < vectors && i < index.size(); ++i)
                    ordered[i] = textures[k][index[i]];
                attributes.attach(per_vector(SCENE::ATTR_TEXTURE_0 + k, ATTR::TYPE_SCALAR, 3, ordered, 3));
            } else {
                attributes.attach(per_corner(SCENE::ATTR_TEXTURE_0 + k, ATTR::TYPE_SCALAR, 3, textures[k],
                                             corners, corrector.get_final_textures_indices()[k]));
            }
        }
    }
    if (const auto* bumps = corrector.get_final_bump_vecs()) {
        size_t fewest = SIZE_MAX;
        // Counts pairs of bump vectors, so four vectors are two pairs. One vertex without a pair
        // brings the minimum to 0 and the object gets no derivatives, as the attribute needs
        // values for every vector.
        for (size_t i = 0; i < vectors; ++i)
            fewest = std::min(fewest, (i < bumps->size() ? (*bumps)[i].size() : 0) / 2);
        if (fewest > 1) {
            qv_log(m_context, LOG_WARNING, 2,
                   "Only the very first derivative of an object is considered. Further derivatives are not "
                   "supported.");
            fewest = 1;
        }
        if (fewest == 1) {
            auto* derivs = new SCENE::Attribute_object(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, vectors,
                                                       SCENE::OBJ_PER_VECTOR);
            char* out = derivs->set_values(0);
            // The minimum of 1 has shown that each vector has an entry with at least two bump
            // vectors, so no range test is needed here. The first pair is copied.
            for (size_t i = 0; i < vectors; ++i)
                std::memcpy(out + i * 2 * sizeof(SCENE::Vector3), (*bumps)[i].data(), 2 * sizeof(SCENE::Vector3));
            attributes.attach(ATTR::Attribute_ptr(derivs));
        }
    }
    if (degenerate)
        qv_log(m_context, LOG_WARNING, 1, "The current object %s has %lu degenerated polygons which are ignored.",
               m_object.get_name(), degenerate);
    return object.release();
}

// Builds the subdivision object from the cached triangles and quads, or returns null if no such
// faces were started. The caller owns the result. Faces come first, because the corrector gathers
// the vectors while it maps their corners.
SCENE::Object_sds* Group_tracker::create_sds_object()
{
    if (!m_sds)
        return nullptr;
    copy_convert();
    const Sds_data& sds = *m_sds;
    New_geo_corrector corrector(m_float_vectors, m_vertices);
    if (m_has_normals)
        corrector.has_normals();
    if (m_has_textures)
        corrector.has_textures(m_texture_count);
    std::unique_ptr<SCENE::Object_sds> object(new SCENE::Object_sds);
    // A face with a refused corner is left out, with everything that belongs to it.
    std::vector<size_t> kept_triangles, kept_quads;
    std::vector<std::vector<uint32_t>> texture_ids;
    bool refused = false;
    // Maps the corners of one face. Rows of texture ids reach `texture_ids` once all corners are
    // accepted; a face refused at its third corner leaves two rows in the corrector, and these are
    // not copied.
    auto corners = [&](const std::vector<uint32_t>& face, uint32_t* out) {
        const size_t before = corrector.get_final_texture_ids().size();
        for (size_t k = 0; k < face.size(); ++k) {
            const int64_t id = corrector.handle_vertex(face[k]);
            if (id < 0)
                return false;
            out[k] = uint32_t(id);
        }
        const auto& ids = corrector.get_final_texture_ids();
        texture_ids.insert(texture_ids.end(), ids.begin() + long(before), ids.end());
        return true;
    };
    for (size_t t = 0; t < sds.triangles.size(); ++t) {
        SCENE::Tri tri;
        if (!corners(sds.triangles[t], tri.v)) {
            refused = true;
            continue;
        }
        object->add_tri(tri);
        object->edit_base_tris().push_back(SCENE::Object_sds::Baseface());
        // Holds the old number of each face taken over. Material ids and creases are stored under
        // the old numbers, the object's faces under the new ones.
        kept_triangles.push_back(t);
    }
    for (size_t q = 0; q < sds.quads.size(); ++q) {
        SCENE::Quad quad;
        if (!corners(sds.quads[q], quad.v)) {
            refused = true;
            continue;
        }
        object->add_quad(quad);
        object->edit_base_quads().push_back(SCENE::Object_sds::Baseface());
        kept_quads.push_back(q);
    }
    if (refused)
        qv_log(m_context, LOG_WARNING, 32, "Object %s contains invalid geometry which will be ignored.",
               m_object.get_name());
    for (const SCENE::Vector3& v : corrector.get_final_vectors())
        object->add_vector(v);
    // One flag per final vector, so this waits until the vectors are in.
    object->edit_corner_flags().assign(object->get_vector_count(), 0);

    ATTR::Attribute_set& attributes = object->get_attributes();
    if (!m_tagged && !sds.materials.empty()) {
        ATTR::Attribute_ptr material(new ATTR::Attribute(SCENE::ATTR_MATERIAL, ATTR::TYPE_TAG,
                                                         uint32_t(sds.materials.size()), 1,
                                                         ATTR::PROPAGATION_STANDARD, true));
        char* values = material->set_values(0);
        for (size_t i = 0; i < sds.materials.size(); ++i) {
            const uint32_t raw = sds.materials[i].get_uint();
            std::memcpy(values + i * sizeof raw, &raw, sizeof raw);
        }
        attributes.attach(material);
    }
    // Writes one material number per kept face under the given attribute id; triangles and quads
    // have separate ids and lists. Untagged faces that all use number 0 need no index.
    auto material_runs = [&](uint32_t id, const std::vector<uint32_t>& ids, const std::vector<size_t>& kept) {
        if (kept.empty())
            return;
        std::unique_ptr<ATTR::Rle_uint_array> runs(new ATTR::Rle_uint_array);
        bool any = false;
        for (size_t k : kept) {
            uint32_t value = ids[k];
            // Without any named material the list is empty and the number 0 of the faces is
            // already out of range, hence the test.
            if (!m_tagged && value >= sds.materials.size())
                value = 0;
            any = any || value != 0;
            runs->push_back(value, 1);
        }
        if (!m_tagged && !any)
            return;
        ATTR::Rle_uint_array* raw = runs.release();
        ATTR::Attribute_ptr index(
            new SCENE::Attribute_object(id, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
        std::memcpy(index->set_values(0), &raw, sizeof raw);
        attributes.attach(index);
    };
    material_runs(SCENE::ATTR_OBJ_MATERIAL_INDEX, sds.triangle_material_ids, kept_triangles);
    material_runs(SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX, sds.quad_material_ids, kept_quads);

    const auto& textures = corrector.get_final_textures();
    // One row of ids is due per corner: two triangles and a quad need 10. The ids are used when
    // the count fits.
    const size_t corners_total = kept_triangles.size() * 3 + kept_quads.size() * 4;
    if (m_has_textures && !textures.empty() && texture_ids.size() == corners_total) {
        for (uint32_t h = 0; h < corrector.get_dimensions().size(); ++h) {
            // Every space stores the full list of texture vectors; spaces differ in the number of
            // components and in the indexes.
            const uint32_t dim = std::max<uint32_t>(corrector.get_dimensions()[h], 2);
            auto* attribute = new SCENE::Attribute_object_triquad(SCENE::ATTR_TEXTURE_0 + h, ATTR::TYPE_SCALAR, dim,
                                                                  uint32_t(textures.size()), 0);
            char* out = attribute->set_values(0);
            for (size_t j = 0; j < textures.size(); ++j)
                std::memcpy(out + j * dim * sizeof(float), &textures[j], dim * sizeof(float));
            // Walks the rows in the order they were collected, triangles first: with two triangles
            // and a quad the rows are 0 to 2, 3 to 5 and 6 to 9.
            size_t c = 0;
            for (size_t t = 0; t < kept_triangles.size(); ++t, c += 3)
                attribute->add_tri(SCENE::Tri{{texture_ids[c][h], texture_ids[c + 1][h], texture_ids[c + 2][h]}});
            for (size_t q = 0; q < kept_quads.size(); ++q, c += 4)
                attribute->add_quad(SCENE::Quad{{texture_ids[c][h], texture_ids[c + 1][h], texture_ids[c + 2][h],
                                                 texture_ids[c + 3][h]}});
            attributes.attach(ATTR::Attribute_ptr(attribute));
        }
    }

    auto creases = [&](const std::vector<Sds_data::Crease>& list, const std::vector<size_t>& kept,
                       std::vector<SCENE::Object_sds::Baseface>& bases, unsigned edges) {
        for (size_t k = 0; k < kept.size(); ++k) {
            // The list can be shorter than the faces, because it grows when a crease arrives; a
            // face beyond its end has none.
            if (kept[k] >= list.size() || list[kept[k]].bitmap == 0)
                continue;
            const Sds_data::Crease& crease = list[kept[k]];
            float values[4] = {0, 0, 0, 0};
            size_t next = 0;
            // Values are handed out to the edges whose bit is set, lowest bit first. Bitmap 5 with
            // values 2 and 3 on a triangle gives 2, 0, 3. A set bit without a value gets 0.
            for (unsigned e = 0; e < edges; ++e)
                if ((crease.bitmap >> e) & 1)
                    values[e] = next < crease.values.size() ? crease.values[next++] : 0.0f;
            bases[k].crease = object->add_crease(values, edges);
        }
    };
    creases(sds.triangle_creases, kept_triangles, object->edit_base_tris(), 3);
    creases(sds.quad_creases, kept_quads, object->edit_base_quads(), 4);

    for (const Vertex_data& vertex : m_vertices) {
        if (vertex.flag == VERTEX_NONE)
            continue;
        // Flags are given per vertex but kept per vector, so of several flagged vertices on one
        // vector the last decides. Vectors that no face uses have no number and are passed over.
        const int64_t id = corrector.map_id_to_new_id(vertex.vector);
        if (id >= 0 && size_t(id) < object->get_corner_flags().size())
            object->edit_corner_flags()[size_t(id)] = vertex.flag == VERTEX_CORNER ? 1 : 0;
    }
    return object.release();
}

// Ends the life of the trackers and curves, and with it that of the pointers handed out by the
// create_*_tracker methods and get_curve.
void Group_tracker::clear()
{
    m_polygons.reset();
    m_sds.reset();
    m_curves.clear();
    m_surfaces.clear();
    m_has_surfaces = m_space_curves = false;
    m_has_normals = m_has_textures = m_invalid = false;
    m_texture_count = 0;
}

} // namespace IMPQV
} // namespace QV
