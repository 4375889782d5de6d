/*
 * Serves in-memory triangle soups to the BSP builds and puts soups into Embree scenes whose hits
 * can be compared with a tree's. Soups come from OBJ files or generators; Mesh_geometry hands them
 * out triangle by triangle, and its flattened world-space soup keeps an order in which a
 * triangle's position is also its Embree primitive number. Each Embree class builds and commits
 * its scenes in the constructor, and its queries copy the ray into Embree's form, trace it and
 * translate the result back. Immediate_jobs runs build jobs as they arrive and finds their trees
 * by tag, while grazes picks out rays too close to an edge for two tracers to agree on.
 */
#include "raytrace/bsp/testing/bsp_fixtures.h"

#include "base/serial/serial.h"

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace QV {
namespace BSP {
namespace TESTING {

std::uint64_t Mesh_geometry::region_count(std::uint64_t, std::uint64_t object)
{
    return object < objects.size() ? objects[object].regions.size() : 0;
}

// Counts whole triangles only: a region of 7 vertices gives 7 / 3 = 2, and the last vertex is
// ignored. get_triangle applies the same bound. An object or region out of range counts as empty.
std::uint64_t Mesh_geometry::triangle_count(std::uint64_t, std::uint64_t object,
                                            std::uint64_t region)
{
    if (object >= objects.size() || region >= objects[object].regions.size())
        return 0;
    return objects[object].regions[region].size() / 3;
}

bool Mesh_geometry::get_triangle(std::uint64_t, std::uint64_t object, std::uint64_t region,
                                 std::uint64_t triangle, Vector3f out[3])
{
    // Counted before the range checks, so refused reads are included. Reads of motion keys in
    // get_triangle_at_step do not pass through here and are not counted.
    ++triangle_reads;
    if (object >= objects.size() || region >= objects[object].regions.size())
        return false;
    const Soup& s = objects[object].regions[region];
    if (triangle >= s.size() / 3)
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = s[3 * triangle + k];
    return true;
}

// Returns false and leaves out untouched when the object has no matrix, even though to_world holds
// an identity by default. world_soup likewise uses the points as they are in that case.
bool Mesh_geometry::get_object_to_world(std::uint64_t, std::uint64_t object, Matrix4d* out)
{
    if (object >= objects.size() || !objects[object].has_matrix)
        return false;
    *out = objects[object].to_world;
    return true;
}

// A leaf number is taken directly as an index into objects; numbers past the end get
// other_leaf_flags, which is 0 unless a test sets it.
std::uint32_t Mesh_geometry::get_object_flags(std::uint32_t, std::uint32_t leaf)
{
    return leaf < objects.size() ? objects[leaf].flags : other_leaf_flags;
}

// Counts the keys beyond the static pose: an object with 2 motion entries reports 2 and can be
// read at steps 0, 1 and 2. A result of 0 means the object stands still.
std::uint32_t Mesh_geometry::get_motion_steps(std::uint64_t, std::uint64_t object)
{
    return object < objects.size() ? std::uint32_t(objects[object].motion.size()) : 0u;
}

bool Mesh_geometry::get_triangle_at_step(std::uint64_t assembly, std::uint64_t object,
                                         std::uint64_t region, std::uint64_t triangle,
                                         std::uint64_t step, Vector3f out[3])
{
    // Step 0 is the static pose in regions, and a step past the last key falls back to it as well,
    // so a still object answers for whatever step is asked. An unknown object also goes this way
    // and is refused by get_triangle.
    if (step == 0 || object >= objects.size() || step > objects[object].motion.size())
        return get_triangle(assembly, object, region, triangle, out);
    // Keys are stored from step 1 on, so step 1 reads motion[0]. The region and triangle are
    // checked against this key's own soups, not against the static ones.
    const std::vector<Soup>& key = objects[object].motion[step - 1];
    if (region >= key.size() || triangle >= key[region].size() / 3)
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = key[region][3 * triangle + k];
    return true;
}

std::vector<Region> Mesh_geometry::all_objects_moving() const
{
    std::vector<Region> r;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        Region e(i);
        e.moving = !objects[i].motion.empty();
        r.push_back(e);
    }
    return r;
}

std::vector<Region> Mesh_geometry::all_objects() const
{
    std::vector<Region> r;
    for (std::size_t i = 0; i < objects.size(); ++i)
        r.push_back(Region(i));
    return r;
}

// Flattens the static pose only; motion keys are left out, and so bounds does not cover them
// either. The nesting order of the loops fixes the triangle numbers: with regions of 4 and 3
// triangles in the first object, triangle 1 of its second region becomes number 5. That number
// relies on each region holding a multiple of 3 vertices.
Soup Mesh_geometry::world_soup() const
{
    Soup out;
    for (const Mesh_object& o : objects)
        for (const Soup& s : o.regions)
            for (const Vector3f& p : s)
                out.push_back(o.has_matrix ? transform_point(o.to_world, p) : p);
    return out;
}

// With no vertices at all the result stays what empty_box returns.
Bbox3f Mesh_geometry::bounds() const
{
    Bbox3f b = empty_box();
    for (const Vector3f& p : world_soup())
        b.insert(p);
    return b;
}

std::vector<Soup> load_obj(const std::string& path)
{
    std::vector<Soup> out;
    // Splits polygons into triangles. Points and lines keep their 1 or 2 indices, which is why
    // faces are still checked for 3 below.
    const aiScene* scene = aiImportFile(path.c_str(), aiProcess_Triangulate);
    if (!scene)
        return out;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        Soup s;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3)
                continue;
            for (int k = 0; k < 3; ++k) {
                const aiVector3D& v = mesh->mVertices[face.mIndices[k]];
                // Vertices are copied out per corner, so a shared vertex appears once for each
                // triangle using it. They are taken as the mesh stores them, without any node
                // transformation.
                s.push_back(Vector3f{v.x, v.y, v.z});
            }
        }
        // A mesh without triangles adds no soup, so positions in the result can differ from the
        // mesh numbers: if mesh 1 holds only lines, mesh 2 lands in out[1].
        if (!s.empty())
            out.push_back(s);
    }
    aiReleaseImport(scene);
    return out;
}

Soup random_soup(std::mt19937& rng, std::size_t n, float size)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::uniform_real_distribution<float> d(-size, size);
    Soup s;
    for (std::size_t i = 0; i < n; ++i) {
        // Only the centre is drawn from the unit cube; each corner then moves by up to size along
        // each axis and may lie outside it. Braced lists are evaluated left to right, so the order
        // of draws from rng is fixed.
        const Vector3f c{u(rng), u(rng), u(rng)};
        for (int k = 0; k < 3; ++k)
            s.push_back(Vector3f{c.x + d(rng), c.y + d(rng), c.z + d(rng)});
    }
    return s;
}

// Emits cells row by row, two triangles each, so cell (i, j) owns triangles 2 * (j * cells + i)
// and the next one. With cells = 2 this gives 8 triangles in 24 vertices.
Soup height_field(std::size_t cells)
{
    Soup s;
    s.reserve(6 * cells * cells);
    auto h = [](float x, float y) {
        return 0.1f * std::sin(12.0f * x) * std::cos(9.0f * y) + 0.05f * std::sin(40.0f * x * y);
    };
    const float step = 1.0f / float(cells);
    for (std::size_t j = 0; j < cells; ++j) {
        for (std::size_t i = 0; i < cells; ++i) {
            // The right side is computed as float(i + 1) * step, the same expression the next cell
            // uses for its left side. Neighbours therefore get identical coordinates and heights,
            // and the surface has no cracks; adding step to x0 could round differently.
            const float x0 = float(i) * step, x1 = float(i + 1) * step;
            const float y0 = float(j) * step, y1 = float(j + 1) * step;
            const Vector3f a{x0, y0, h(x0, y0)}, b{x1, y0, h(x1, y0)};
            const Vector3f c{x1, y1, h(x1, y1)}, d{x0, y1, h(x0, y1)};
            // Both triangles use the diagonal from a to c and wind the same way round.
            s.insert(s.end(), {a, b, c, a, c, d});
        }
    }
    return s;
}

Triangle_bsp::Arguments whole_arguments(const Bbox3f& bounds, bool fold, std::uint32_t space)
{
    Triangle_bsp::Arguments a;
    a.name = "Test";
    a.id = 1;
    a.space = space;
    a.assembly = NO_INDEX;
    a.bbox = bounds;
    // Works on the copy in the arguments; the caller's bounds stay as they were.
    enlarge_box(&a.bbox, 1e-4f);
    a.fold = fold;
    return a;
}

std::vector<SWRCLIB::Ray_data> random_rays(std::mt19937& rng, const Soup& world, const Bbox3f& box,
                                           std::size_t n)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<SWRCLIB::Ray_data> rays;
    rays.reserve(n);
    Vector3f c, e;
    for (int j = 0; j < 3; ++j) {
        c[j] = 0.5f * (box.min[j] + box.max[j]);
        e[j] = box.max[j] - box.min[j];
    }
    // A flat mesh still gets rays from off its plane.
    const float longest = std::max(e.x, std::max(e.y, e.z));
    // Raises each thin extent to a tenth of the longest: a flat mesh with extents 1, 1, 0 gets 1,
    // 1, 0.1, so origins spread 0.1 to either side of its plane.
    for (int j = 0; j < 3; ++j)
        e[j] = std::max(e[j], 0.1f * longest);
    const std::size_t triangles = world.size() / 3;
    for (std::size_t i = 0; i < n; ++i) {
        Vector3f o;
        // The offset runs to a full extent either side of the centre, twice the box's width. For a
        // box from 0 to 1 the origins lie between -0.5 and 1.5, some inside the box and some
        // outside.
        for (int j = 0; j < 3; ++j)
            o[j] = c[j] + (u(rng) - 0.5f) * 2.0f * e[j];
        Vector3f d;
        // Even rays are aimed, so n = 5 gives three aimed and two free ones. An empty world makes
        // all of them free.
        if (triangles && (i & 1) == 0) {
            // The float product can round up to the triangle count itself; the remainder brings it
            // back into range.
            const std::size_t t = std::size_t(u(rng) * float(triangles)) % triangles;
            float a = u(rng), b = u(rng);
            // Folds the far half of the unit square back onto the triangle, so that points spread
            // evenly over it: a = 0.7, b = 0.6 becomes 0.3, 0.4, whose sum is within 1.
            if (a + b > 1.0f) {
                a = 1.0f - a;
                b = 1.0f - b;
            }
            for (int j = 0; j < 3; ++j) {
                const float p = world[3 * t][j] + a * (world[3 * t + 1][j] - world[3 * t][j]) +
                                b * (world[3 * t + 2][j] - world[3 * t][j]);
                // Left unnormalised, so the chosen point lies at distance parameter 1 along the
                // ray.
                d[j] = p - o[j];
            }
        } else {
            std::normal_distribution<float> g(0.0f, 1.0f);
            // Three independent normal values favour no direction, unlike a point drawn from a
            // cube, which would favour the corners.
            d = Vector3f{g(rng), g(rng), g(rng)};
        }
        SWRCLIB::Ray_data r;
        r.set(o, d);
        r.min_distance = 0.0;
        r.max_distance = double(1e36f);
        rays.push_back(r);
    }
    return rays;
}

// Gives every triangle its own three vertices and numbers them 0, 1, 2, ... in the index buffer,
// which makes Embree's primitive i the soup's triangle i. The scene can be traced only after the
// geometry and then the scene have been committed.
Embree_reference::Embree_reference(const Soup& soup, const char* config)
{
    m_device = rtcNewDevice(config);
    m_scene = rtcNewScene(m_device);
    RTCGeometry g = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const std::size_t n = soup.size() / 3;
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0,
                                                          RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                          soup.size()));
    for (std::size_t i = 0; i < soup.size(); ++i) {
        v[3 * i] = soup[i].x;
        v[3 * i + 1] = soup[i].y;
        v[3 * i + 2] = soup[i].z;
    }
    auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0,
                                                               RTC_FORMAT_UINT3,
                                                               3 * sizeof(unsigned), n));
    for (std::size_t i = 0; i < 3 * n; ++i)
        idx[i] = unsigned(i);
    rtcCommitGeometry(g);
    rtcAttachGeometry(m_scene, g);
    // Attaching gave the scene its own reference, so releasing this one leaves the geometry alive
    // until the scene goes.
    rtcReleaseGeometry(g);
    rtcCommitScene(m_scene);
}

Embree_reference::~Embree_reference()
{
    rtcReleaseScene(m_scene);
    rtcReleaseDevice(m_device);
}

namespace {

// Fills every field, since RTCRay has no defaults. The ray's own mask is not passed on: all bits
// are set, so masks make no difference to the reference results. Time is 0 here, and the motion
// queries overwrite it afterwards.
RTCRay to_embree(const SWRCLIB::Ray_data& r)
{
    RTCRay e;
    e.org_x = r.ray.origin.x;
    e.org_y = r.ray.origin.y;
    e.org_z = r.ray.origin.z;
    e.dir_x = r.ray.direction.x;
    e.dir_y = r.ray.direction.y;
    e.dir_z = r.ray.direction.z;
    e.tnear = float(r.min_distance);
    // A double beyond float's range has no defined conversion, so distances above 3e38 become
    // infinity. The default of 1e36 fits and passes through as it is.
    e.tfar = r.max_distance > 3e38 ? std::numeric_limits<float>::infinity() : float(r.max_distance);
    e.time = 0.0f;
    e.mask = 0xFFFFFFFFu;
    e.id = 0;
    e.flags = 0;
    return e;
}

} // namespace

bool Embree_reference::intersect(const SWRCLIB::Ray_data& ray, float* t, unsigned* prim) const
{
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRayHit rh;
    rh.ray = to_embree(ray);
    // Embree writes the hit only when it finds one, so the invalid id set here is what still marks
    // a miss after the call. On a hit it also shortens tfar to the hit distance.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(m_scene, &ctx, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        return false;
    *t = rh.ray.tfar;
    *prim = rh.hit.primID;
    return true;
}

bool Embree_reference::occluded(const SWRCLIB::Ray_data& ray) const
{
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRay r = to_embree(ray);
    rtcOccluded1(m_scene, &ctx, &r);
    // Embree reports an occluded ray by setting tfar to negative infinity and leaves it alone
    // otherwise, so the sign tells the answer.
    return r.tfar < 0.0f;
}

// Builds one geometry per entry, with one vertex buffer per time step and a single index buffer
// shared by all steps. Each entry therefore needs at least one soup, and all its soups must hold
// the same number of vertices in the same order.
Embree_motion_reference::Embree_motion_reference(
    const std::vector<std::vector<Soup>>& geometries, const char* config)
{
    m_device = rtcNewDevice(config);
    m_scene = rtcNewScene(m_device);
    unsigned first = 0;
    for (const std::vector<Soup>& keys : geometries) {
        // Embree numbers attached geometries from 0 in order, so m_first can be indexed by geomID.
        // Geometries of 5 and 3 triangles store 0 and 5, and a hit on primitive 1 of the second is
        // reported as 5 + 1 = 6.
        m_first.push_back(first);
        RTCGeometry g = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetGeometryTimeStepCount(g, unsigned(keys.size()));
        const std::size_t n = keys[0].size() / 3;
        for (unsigned step = 0; step < keys.size(); ++step) {
            const Soup& soup = keys[step];
            auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(
                g, RTC_BUFFER_TYPE_VERTEX, step, RTC_FORMAT_FLOAT3, 3 * sizeof(float), soup.size()));
            for (std::size_t i = 0; i < soup.size(); ++i) {
                v[3 * i] = soup[i].x;
                v[3 * i + 1] = soup[i].y;
                v[3 * i + 2] = soup[i].z;
            }
        }
        auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), n));
        for (std::size_t i = 0; i < 3 * n; ++i)
            idx[i] = unsigned(i);
        rtcCommitGeometry(g);
        rtcAttachGeometry(m_scene, g);
        rtcReleaseGeometry(g);
        first += unsigned(n);
    }
    rtcCommitScene(m_scene);
}

// Clamps t to [0, 1] and blends the two keys around it. With 3 keys and t = 0.75, f is 1.5, so k =
// 1 and w = 0.5: halfway between keys[1] and keys[2]. All keys need equally many vertices; no keys
// give an empty soup.
Soup soup_at_time(const std::vector<Soup>& keys, float t)
{
    if (keys.size() < 2)
        return keys.empty() ? Soup() : keys[0];
    const float s = float(keys.size() - 1);
    const float f = s * std::min(1.0f, std::max(0.0f, t));
    std::size_t k = std::size_t(f);
    // At t = 1 k is the last key and has no successor to blend with.
    if (k >= keys.size() - 1)
        return keys.back();
    const float w = f - float(k);
    Soup out(keys[k].size());
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = (1.0f - w) * keys[k][i][j] + w * keys[k + 1][i][j];
    return out;
}

Embree_motion_reference::~Embree_motion_reference()
{
    rtcReleaseScene(m_scene);
    rtcReleaseDevice(m_device);
}

bool Embree_motion_reference::intersect(const SWRCLIB::Ray_data& ray, float* t,
                                        unsigned* prim) const
{
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRayHit rh;
    rh.ray = to_embree(ray);
    // Replaces the 0 from to_embree; without it each query would see the first key.
    rh.ray.time = ray.time;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(m_scene, &ctx, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        return false;
    *t = rh.ray.tfar;
    *prim = m_first[rh.hit.geomID] + rh.hit.primID;
    return true;
}

bool Embree_motion_reference::occluded(const SWRCLIB::Ray_data& ray) const
{
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRay r = to_embree(ray);
    r.time = ray.time;
    rtcOccluded1(m_scene, &ctx, &r);
    return r.tfar < 0.0f;
}

DB::Tag Immediate_jobs::store(std::unique_ptr<Triangle_bsp_job> job)
{
    m_elements.push_back(job->run(m_scene));
    // The tag is the element's position plus one, so the first job gets 1 and 0 stays free to mean
    // no tree. Elements are never removed, which keeps earlier tags valid.
    return DB::Tag(static_cast<std::uint32_t>(m_elements.size()));
}

const Triangle_bsp* Immediate_jobs::get_triangle_bsp(DB::Tag tag)
{
    if (tag.m_tag == 0 || tag.m_tag > m_elements.size())
        return nullptr;
    // The tree belongs to the stored element, which stays in place when the vector grows, so the
    // pointer holds as long as this object does.
    return &m_elements[tag.m_tag - 1]->get_tree();
}

// Builds the triangles once in m_object and places that scene in m_top through one instance
// geometry per matrix. The object scene is committed first because the instances are built over
// its finished bounds. Instance numbers follow the order of to_world.
Embree_instances::Embree_instances(const Soup& local, const std::vector<Matrix4d>& to_world,
                                   const char* config)
{
    m_device = rtcNewDevice(config);
    m_object = rtcNewScene(m_device);
    RTCGeometry g = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0,
                                                          RTC_FORMAT_FLOAT3, 12, local.size()));
    for (std::size_t i = 0; i < local.size(); ++i)
        for (int j = 0; j < 3; ++j)
            v[3 * i + j] = local[i][j];
    auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0,
                                                               RTC_FORMAT_UINT3, 12, local.size() / 3));
    // The index buffer has room for size / 3 triples, so local must consist of whole triangles.
    for (std::size_t i = 0; i < local.size(); ++i)
        idx[i] = unsigned(i);
    rtcCommitGeometry(g);
    rtcAttachGeometry(m_object, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(m_object);
    m_top = rtcNewScene(m_device);
    for (const Matrix4d& m : to_world) {
        RTCGeometry inst = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(inst, m_object);
        float xfm[16];
        // Row-vector matrices stored by rows are the column-major form of their transpose.
        for (int k = 0; k < 16; ++k)
            xfm[k] = float(m[k]);
        // A row-vector matrix keeps its translation in elements 12 to 14, just where the
        // column-major form expects its fourth column, so the values need no reordering.
        rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, xfm);
        rtcCommitGeometry(inst);
        rtcAttachGeometry(m_top, inst);
        rtcReleaseGeometry(inst);
    }
    rtcCommitScene(m_top);
}

Embree_instances::~Embree_instances()
{
    rtcReleaseScene(m_top);
    rtcReleaseScene(m_object);
    rtcReleaseDevice(m_device);
}

bool Embree_instances::intersect(const SWRCLIB::Ray_data& ray, float* t, unsigned* instance,
                                 unsigned* prim) const
{
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRayHit rh;
    rh.ray = to_embree(ray);
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    // The geomID of a hit refers to the geometry inside m_object and is the same for all
    // placements; instID[0] tells which placement was hit.
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(m_top, &ctx, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        return false;
    *t = rh.ray.tfar;
    *instance = rh.hit.instID[0];
    *prim = rh.hit.primID;
    return true;
}

bool Embree_instances::occluded(const SWRCLIB::Ray_data& ray) const
{
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRay r = to_embree(ray);
    rtcOccluded1(m_top, &ctx, &r);
    return r.tfar < 0.0f;
}

// Intersects the ray's whole line with the triangle's plane, then asks how near that point is to
// the border, first in barycentric and then in world units. The distance interval is not
// considered, so a crossing behind the origin counts too.
bool grazes(const SWRCLIB::Ray_data& ray, const Vector3f* tri, double tolerance)
{
    const double O[3] = {ray.ray.origin.x, ray.ray.origin.y, ray.ray.origin.z};
    const double D[3] = {ray.ray.direction.x, ray.ray.direction.y, ray.ray.direction.z};
    double e1[3], e2[3], T[3];
    for (int j = 0; j < 3; ++j) {
        e1[j] = double(tri[1][j]) - tri[0][j];
        e2[j] = double(tri[2][j]) - tri[0][j];
        T[j] = O[j] - tri[0][j];
    }
    const double p[3] = {D[1] * e2[2] - D[2] * e2[1], D[2] * e2[0] - D[0] * e2[2],
                         D[0] * e2[1] - D[1] * e2[0]};
    // The determinant scales with the lengths of the direction and both edges, so the test below
    // multiplies the tolerance by them and does not depend on the scene's size. A triangle with a
    // zero edge gives 0 <= 0 and counts as a graze, which also keeps the divisions by det away
    // from zero.
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    const double dl = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    const double l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
    // Nearly parallel to the plane counts as a graze too.
    if (std::fabs(det) <= tolerance * dl * l1 * l2)
        return true;
    const double u = (T[0] * p[0] + T[1] * p[1] + T[2] * p[2]) / det;
    const double q[3] = {T[1] * e1[2] - T[2] * e1[1], T[2] * e1[0] - T[0] * e1[2],
                         T[0] * e1[1] - T[1] * e1[0]};
    const double v = (D[0] * q[0] + D[1] * q[1] + D[2] * q[2]) / det;
    const double w = 1.0 - u - v;
    // The smallest barycentric coordinate is positive inside, negative outside and near 0 on the
    // border. With u = 0.5, v = 0.5 it is w = 0: the point lies on the edge opposite the first
    // vertex.
    const double m = std::min(u, std::min(v, w));
    if (std::fabs(m) <= tolerance)
        return true;
    // The same in world units: the ray's point on the plane lies within rounding distance of
    // an edge, rounding measured against the coordinates involved.
    const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    double point[3], scale = 0.0;
    for (int j = 0; j < 3; ++j) {
        point[j] = O[j] + t * D[j];
        // Takes the largest magnitudes that went into the point, since rounding grows with them:
        // far from the world origin a larger gap still counts as touching.
        scale = std::max(scale, std::fabs(O[j]) + std::fabs(t * D[j]));
        for (int k = 0; k < 3; ++k)
            scale = std::max(scale, std::fabs(double(tri[k][j])));
    }
    double nearest = 1e300;
    for (int k = 0; k < 3; ++k) {
        const Vector3f& a = tri[k];
        const Vector3f& b = tri[(k + 1) % 3];
        double ab[3], ap[3], ab2 = 0.0, dot = 0.0;
        for (int j = 0; j < 3; ++j) {
            ab[j] = double(b[j]) - a[j];
            ap[j] = point[j] - a[j];
            ab2 += ab[j] * ab[j];
            dot += ab[j] * ap[j];
        }
        // Clamping keeps the nearest point on the edge itself rather than on its extension. An
        // edge of zero length uses its start vertex.
        const double s = ab2 > 0.0 ? std::min(1.0, std::max(0.0, dot / ab2)) : 0.0;
        double d2 = 0.0;
        for (int j = 0; j < 3; ++j) {
            const double c = ap[j] - s * ab[j];
            d2 += c * c;
        }
        nearest = std::min(nearest, std::sqrt(d2));
    }
    // With a tolerance of 1e-4 and coordinates up to 10, the limit is 1e-4 * 0.1 * 10 = 1e-4 world
    // units.
    return nearest <= tolerance * 0.1 * scale;
}

std::vector<std::uint8_t> stored(const Triangle_bsp& tree)
{
    SERIAL::Buffer_serializer s;
    tree.serialize(&s);
    // Copies the bytes out, since the serializer goes away on return.
    return std::vector<std::uint8_t>(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
}

bool read_back(const std::vector<std::uint8_t>& bytes, Triangle_bsp* tree)
{
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(bytes.data(), bytes.size());
    tree->deserialize(&d);
    // Leftover bytes count as failure too, so a reader that stops short of what serialize wrote is
    // noticed. The tree has been written to by then, whatever the result.
    return d.is_valid() && d.get_remaining() == 0;
}

} // namespace TESTING
} // namespace BSP
} // namespace QV
