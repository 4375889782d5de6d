// Control meshes from untrusted bytes through the set-up, refinement, limit and normals: no
// crash, bounded work, every refined face names a vertex of its level, and the faces rebuilt
// from the last level's kits are those the refiner makes of that level.
//
// Bytes: flags (dimension, level), vertex count, the vertices (one signed byte per component,
// or a raw float when the flags ask for it), triangle count with three corner bytes and one
// sharpness byte per edge, quad count with four corner bytes and sharpness bytes likewise, then
// corner vertex bytes.
#include "base/log/testing/log_capture.h"
#include "geometry/sdstess/sdstess_kit.h"
#include "geometry/sdstess/sdstess_surface.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace QV;

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    float real()
    {
        uint8_t b[4] = {byte(), byte(), byte(), byte()};
        float f;
        std::memcpy(&f, b, 4);
        return f;
    }
};

const float s_sharpness[8] = {0.0f, 0.25f, 0.5f, 0.9f, 1.0f, 2.5f, -1.0f, NAN};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LOG::TESTING::start_quiet_logger(LOG::TESTING::Quiet::FATAL_ONLY);
    if (size > 4096)
        return 0;
    Reader r{data, size};
    const uint8_t flags = r.byte();
    SDSTESS::Control_mesh mesh;
    mesh.dimension = (flags & 0x80) ? uint32_t(flags & 3) : 3 + (flags & 3);
    const bool raw = (flags & 0x40) != 0;
    const double level = (flags & 0x20) ? double(r.real()) : double((flags >> 2) & 7);
    const unsigned nv = r.byte();
    for (unsigned i = 0; i < nv * mesh.dimension; ++i)
        mesh.vertices.push_back(raw ? r.real() : float(int8_t(r.byte())));
    const unsigned nt = r.byte();
    const uint8_t kinds = r.byte();
    const bool sharp = kinds & 1;
    for (unsigned t = 0; t < nt; ++t) {
        for (unsigned c = 0; c < 3; ++c)
            mesh.triangles.push_back(r.byte());
        if (sharp)
            for (unsigned e = 0; e < 3; ++e)
                mesh.edge_sharpness.push_back(s_sharpness[r.byte() & 7]);
    }
    const unsigned nq = r.byte();
    for (unsigned q = 0; q < nq; ++q) {
        for (unsigned c = 0; c < 4; ++c)
            mesh.quads.push_back(r.byte());
        if (sharp)
            for (unsigned e = 0; e < 4; ++e)
                mesh.quad_edge_sharpness.push_back(s_sharpness[r.byte() & 7]);
    }
    // Materials for the first faces when the flags ask for them; the lists may fall short.
    if (flags & 0x10)
        for (unsigned t = 0; t < nt / 2; ++t)
            mesh.triangle_materials.push_back(t);
    // A region: the first half of each kind its own faces, the rest its ring with the bytes
    // that follow, right or wrong.
    const bool region = (kinds & 2) != 0;
    if (region) {
        mesh.own_triangles = nt / 2;
        mesh.own_quads = nq / 2;
        for (unsigned t = nt / 2; t < nt; ++t)
            mesh.triangle_ring_flags.push_back(r.byte());
        for (unsigned q = nq / 2; q < nq; ++q)
            mesh.quad_ring_flags.push_back(r.byte());
    }
    while (r.at < r.size)
        mesh.corners.push_back(r.byte());

    SDSTESS::Subdiv_surface surface(mesh);
    surface.refine_real(level, 20000);
    const SDSTESS::Level& fine = surface.finest();
    const uint32_t n = fine.vertex_count();
    for (const SDSTESS::Face& f : fine.faces)
        for (unsigned c = 0; c < 3; ++c)
            if (f.v[c] >= n)
                std::abort();
    if (surface.compute_limit().size() != fine.points.size())
        std::abort();
    // The last level is made only as kits, and its faces rebuilt from them; one level deeper
    // the refiner makes that level as faces, which its kits hold as their parents: the two
    // must agree field for field.
    const unsigned done = surface.level_count() - 1;
    SDSTESS::Subdiv_surface deeper(mesh);
    if (done > 0 && deeper.refine(done + 1, 4 * 20000) == done + 1) {
        const SDSTESS::Kit_store& kits = deeper.kits();
        const size_t triangles = kits.triangles().size();
        if (triangles + kits.quads().size() != fine.faces.size() || surface.kits().face_count() != fine.faces.size())
            std::abort();
        for (size_t f = 0; f < fine.faces.size(); ++f) {
            const uint32_t ref = f < triangles ? uint32_t(f) : uint32_t(f - triangles) | SDSTESS::KIT_QUAD;
            const SDSTESS::Face want = kits.parent_face(ref);
            const SDSTESS::Face& got = fine.faces[f];
            if (kits.parent_number(ref) != f || got.face_flags != want.face_flags ||
                got.crease_flags != want.crease_flags || surface.kits().crease_flags(f) != got.crease_flags ||
                SDSTESS::base_face(fine, done, f) != kits.origin(ref))
                std::abort();
            for (unsigned k = 0; k < got.corners(); ++k) {
                const SDSTESS::Crease_id a = fine.crease_id(uint32_t(f), k), b = kits.crease_id(kits.kit(ref), k);
                if ((want.v[k] != SDSTESS::Kit_store::NONE && got.v[k] != want.v[k]) ||
                    surface.kits().vertex(f, k) != got.v[k] || got.neighbor[k] != want.neighbor[k] ||
                    a.crease != b.crease || (a.valid() && (a.node != b.node || a.reversed != b.reversed)))
                    std::abort();
            }
        }
    }
    const SDSTESS::Triangle_mesh out = surface.triangle_mesh();
    // Vertices on sharp creases are output once per side, so the output may hold more or
    // (leaving out vertices no face uses) fewer vertices than the finest level.
    const size_t m = out.positions.size() / 3;
    if (out.normals.size() != out.positions.size() || out.positions.size() % 3)
        std::abort();
    for (uint32_t i : out.triangles)
        if (i >= m)
            std::abort();
    if (!out.materials.empty() && out.materials.size() * 3 != out.triangles.size())
        std::abort();
    if (region) {
        // The band holds every point the region's rules read: refining the ring whole gives
        // the region the same points, bit for bit.
        SDSTESS::Control_mesh wide = mesh;
        wide.whole_rings = true;
        SDSTESS::Subdiv_surface whole_rings(wide);
        whole_rings.refine_real(level, 20000);
        const SDSTESS::Triangle_mesh same = whole_rings.triangle_mesh();
        if (same.triangles != out.triangles || same.positions.size() != out.positions.size() ||
            (!out.positions.empty() &&
             std::memcmp(same.positions.data(), out.positions.data(), out.positions.size() * sizeof(float)) != 0))
            std::abort();
    }
    // Displaced before assembly, the mesh keeps its vertex and triangle counts (a quad may
    // split along its other diagonal).
    struct Along_normal : SDSTESS::Point_displacer {
        void displace(const SDSTESS::Refined_point& point, float moved[3]) override
        {
            for (int k = 0; k < 3; ++k)
                moved[k] = point.position[k] + 0.25f * point.normal[k];
        }
    } along;
    const SDSTESS::Triangle_mesh displaced = surface.triangle_mesh(&along);
    if (displaced.positions.size() != out.positions.size() || displaced.triangles.size() != out.triangles.size() ||
        displaced.normals.size() != out.normals.size())
        std::abort();
    return 0;
}
