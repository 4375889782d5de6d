// Meshes built from untrusted bytes, with normal lists shorter than the vectors, indexes beyond
// them, material runs with huge indexes and any float bit pattern, displaced (with a border
// mesh) by built-in and compiled shaders whose results and maximum displacement the bytes
// choose, of every result type. Whatever they say, no vector moves farther than the maximum
// displacement, and a vector no triangle names stays where it was.
#include "base/log/log.h"
#include "geometry/displace/displace_displacer.h"
#include "geometry/displace/testing/displace_fixtures.h"
#include "geometry/geolib/testing/byte_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace QV;
using QV::GEOLIB_TESTING::Byte_reader;

namespace {

void check_moves(const std::vector<SCENE::Vector3>& before, const SCENE::Object_tri& mesh, unsigned int first,
                 const std::vector<uint32_t>& corners, float max_displace)
{
    std::vector<bool> named(before.size(), false);
    for (uint32_t c : corners)
        if (c >= first && c - first < named.size())
            named[c - first] = true;
    for (size_t v = 0; v < before.size(); ++v) {
        const SCENE::Vector3& a = before[v];
        const SCENE::Vector3& b = mesh.get_vectors()[v];
        if (!named[v]) {
            if (std::memcmp(&a, &b, sizeof a) != 0)
                std::abort();
            continue;
        }
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z))
            continue;
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
        const double moved = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double scale = std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z) + 1.0;
        if (std::isnan(moved) || moved > double(max_displace) * (1 + 1e-5) + 1e-6 * scale)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LOG::mod_log = nullptr;
    Byte_reader in{data, size};
    SCENE::Object_tri mesh;
    GEOLIB_TESTING::build_mesh(in, mesh);
    const uint8_t choice = in.next<uint8_t>();
    if (choice & 128) {
        // Float-triple normals, perhaps fewer than the vectors.
        const uint32_t count = in.next<uint8_t>();
        ATTR::Attribute_ptr normals(new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, count,
                                                                SCENE::OBJ_PER_VECTOR));
        for (uint32_t i = 0; i < count; ++i) {
            const float n[3] = {in.next<float>(), in.next<float>(), in.next<float>()};
            std::memcpy(normals->set_values(i), n, sizeof n);
        }
        mesh.get_attributes().detach(SCENE::ATTR_OBJ_NORMAL);
        mesh.get_attributes().attach(normals);
    }
    float max_displace = std::fabs(in.next<float>());
    if (!std::isfinite(max_displace))
        max_displace = 1.0f;
    const float value[3] = {in.next<float>(), in.next<float>(), in.next<float>()};
    const float direction[3] = {in.next<float>(), in.next<float>(), in.next<float>()};
    const unsigned int types[] = {ATTR::TYPE_SCALAR, ATTR::TYPE_VECTOR3, ATTR::TYPE_COLOR, ATTR::TYPE_INT32};

    DISPLACE_TEST::Constant_shader shader(value[0], value[1], value[2], 3);
    shader.m_write_normal = (choice & 8) != 0;
    std::copy(direction, direction + 3, shader.m_normal);
    DISPLACE_TEST::Table_source source;
    source.m_max_displace = max_displace;
    source.m_use_compiled = (choice & 16) == 0;
    DISPLACE::Displace_source::Function function;
    function.leaf = &shader;
    function.compiled = &shader;
    function.builtin = (choice & 32) ? &shader : nullptr;
    // Materials 0 and 1 have a shader; others have none.
    source.m_functions[0] = function;
    source.m_functions[1] = function;
    DISPLACE::Displace_source::Output result;
    result.offset = int(in.next<uint8_t>() % 80);
    result.type = types[choice & 3];
    source.m_outputs["result"] = result;
    DISPLACE::Displace_source::Output normal;
    normal.offset = int(in.next<uint8_t>() % 80);
    normal.type = ATTR::TYPE_VECTOR3;
    source.m_outputs["displacement_normal"] = normal;
    source.m_output_size = in.next<uint8_t>() % 96;
    // The shader writes three floats into "result" whatever its type, more than a scalar's
    // layout holds; the displacement normal is a vector, which the displacer itself keeps
    // inside the block.
    if (size_t(result.offset) + 12 > source.m_output_size)
        source.m_outputs.erase("result");

    SCENE::Object_tri border;
    const bool with_border = (choice & 64) != 0;
    if (with_border)
        GEOLIB_TESTING::build_mesh(in, border);

    const std::vector<SCENE::Vector3> before = mesh.get_vectors();
    const std::vector<SCENE::Vector3> border_before = border.get_vectors();
    DISPLACE::Mesh_displacer displacer(source);
    displacer.displace(SCENE::Access_object<SCENE::Object_tri>(&mesh, nullptr), &mesh, with_border ? &border : nullptr);
    displacer.dump_max_displace_message();
    const ATTR::Attribute* normals = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    if (!normals || normals->get_listsize() == 0 || normals->get_type().sizeof_all() < 12) {
        if (!before.empty() &&
            std::memcmp(before.data(), mesh.get_vectors().data(), before.size() * sizeof(SCENE::Vector3)) != 0)
            std::abort();
        return 0;
    }
    check_moves(before, mesh, 0, mesh.get_corners(), max_displace);
    if (with_border)
        check_moves(border_before, border, mesh.get_vector_count(), border.get_corners(), max_displace);
    return 0;
}
