// Finds the faces around a region of a small triangle/quad mesh through a dual graph whose
// records come from untrusted bytes (a graph read back from another host or a broken store):
// neighbour words past the mesh, edge numbers past a face's corners and rings that never
// close. The collection must end, list each outside face once with a flag, and leave the
// region's faces marked as such.
//
// Bytes: triangles (low 4 bits), quads (next 3 bits), whether to start from the true graph
// (bit 7); vector count; the corners; the region's faces (count, then one byte each, bit 7 a
// quad); then words that replace graph words in turn, each with the index it lands at.
#include "geometry/topology/topology_dual.h"
#include "geometry/triqreg/triqreg_border.h"
#include "geometry/triqtess/triqtess_data_manager.h"
#include "scene/element/access_object.h"

#include <cstdlib>
#include <cstring>
#include <set>

using namespace QV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const uint8_t shape = byte();
    const uint32_t triangles = shape & 15u, quads = (shape >> 4) & 7u;
    const bool true_graph = shape & 128u;
    const uint32_t vectors = 1 + byte() % 32;
    SCENE::Object_triquad mesh;
    for (uint32_t v = 0; v < vectors; ++v)
        mesh.add_vector(SCENE::make_vector3(float(v), float(v * v % 7), 0));
    for (uint32_t t = 0; t < triangles; ++t) {
        const uint32_t a = byte() % vectors, b = byte() % vectors, c = byte() % vectors;
        mesh.add_tri(SCENE::Tri{{a, b, c}});
    }
    for (uint32_t q = 0; q < quads; ++q) {
        const uint32_t a = byte() % vectors, b = byte() % vectors, c = byte() % vectors, d = byte() % vectors;
        mesh.add_quad(SCENE::Quad{{a, b, c, d}});
    }
    std::vector<uint32_t> region;
    const uint32_t count = byte() % 16;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t f = byte();
        region.push_back((f & 128u) ? ((f & 127u) | TRIQTESS::QUAD_FACE) : f);
    }
    TOPOLOGY::Dual_triquad dual;
    if (true_graph) {
        TOPOLOGY::Dualizer build(&dual, SCENE::Access_object<SCENE::Object_tri>(&mesh, nullptr), false);
    } else {
        dual.m_tri_dual.assign(size_t(triangles) * TOPOLOGY::TRI_WORDS, TOPOLOGY::NO_NEIGHBOUR);
        dual.m_quad_dual.assign(size_t(quads) * TOPOLOGY::QUAD_WORDS, TOPOLOGY::NO_NEIGHBOUR);
    }
    const size_t words = dual.m_tri_dual.size() + dual.m_quad_dual.size();
    while (words && at + 5 <= size) {
        const size_t index = data[at] % words;
        uint32_t w;
        std::memcpy(&w, data + at + 1, 4);
        at += 5;
        if (index < dual.m_tri_dual.size())
            dual.m_tri_dual[index] = w;
        else
            dual.m_quad_dual[index - dual.m_tri_dual.size()] = w;
    }
    TRIQREG::Region_border border;
    TRIQREG::collect_base_border_faces(mesh, dual, region.data(), uint32_t(region.size()), &border);
    if (border.flags.size() != size_t(triangles) + quads)
        abort();
    std::set<uint32_t> listed, in_region;
    for (uint32_t f : region)
        in_region.insert(f);
    for (uint32_t f : border.faces) {
        if (!listed.insert(f).second)
            abort();
        const uint32_t index = f & ~TRIQTESS::QUAD_FACE;
        if (index >= ((f & TRIQTESS::QUAD_FACE) ? quads : triangles))
            abort();
        // A quad with all its edges on the region reads 255 like a region face; it is no
        // region face all the same.
        if (border.flag(f) == 0 || in_region.count(f))
            abort();
    }
    for (uint32_t f : region)
        if ((f & ~TRIQTESS::QUAD_FACE) < ((f & TRIQTESS::QUAD_FACE) ? quads : triangles) &&
            border.flag(f) != TRIQREG::REGION_FACE)
            abort();
    return 0;
}
