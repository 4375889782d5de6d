// Meshes built from untrusted bytes go through the exact welder (alone and as two inputs with
// a transform), the shared-vertex test, both normal operations, derivatives (with a refined
// mesh), the hardware layout, reordering and the material sort. The bytes choose every
// coordinate bit pattern (NaN, infinities, signed zeros), indexes beyond the vectors, material
// runs with huge indexes that cover too few or too many triangles, and per-vector attributes
// shorter than the vector list. Whatever they say, the welded mesh names only its own vectors.
#include "base/log/log.h"
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_derivatives.h"
#include "geometry/geolib/testing/byte_mesh.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace QV;
using QV::GEOLIB_TESTING::Byte_reader;
using QV::GEOLIB_TESTING::names_own_vectors;

namespace {

void check(const SCENE::Object_tri* welded)
{
    if (!welded)
        return;
    for (uint32_t v : welded->get_corners())
        if (v >= welded->get_vector_count())
            std::abort();
}

// Texture space 0 for a mesh: none, plain per vector (perhaps fewer values than vectors) or
// indexed with indexes that may name no value.
void add_texture(Byte_reader& in, SCENE::Object_tri& mesh)
{
    const uint8_t kind = in.next<uint8_t>() % 3;
    const uint32_t values = in.next<uint8_t>() % 64;
    const uint32_t width = 1 + in.next<uint8_t>() % 3;
    if (kind == 0)
        return;
    ATTR::Attribute_ptr texture;
    if (kind == 1) {
        texture = ATTR::Attribute_ptr(new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, width,
                                                                  values, SCENE::OBJ_PER_VECTOR));
    } else {
        auto* shared = new SCENE::Attribute_object_shared(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, width, values, 0);
        const uint32_t indexes = in.next<uint8_t>();
        for (uint32_t i = 0; i < indexes; ++i) {
            const uint8_t b = in.next<uint8_t>();
            shared->get_indices().push_back(b == 0xFF ? 0xFFFFFFFFu : b);
        }
        texture = ATTR::Attribute_ptr(shared);
    }
    for (uint32_t i = 0; i < values; ++i)
        for (uint32_t k = 0; k < width; ++k) {
            const float value = in.next<float>();
            std::memcpy(texture->set_values(i) + k * sizeof value, &value, sizeof value);
        }
    mesh.get_attributes().attach(texture);
}

// A permutation of n drawn from the bytes; one byte in eight asks for a broken one.
std::vector<uint32_t> permutation(Byte_reader& in, uint32_t n)
{
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i)
        order[i] = i;
    for (uint32_t i = n; i > 1; --i)
        std::swap(order[i - 1], order[in.next<uint8_t>() % i]);
    if (n && in.next<uint8_t>() % 8 == 0)
        order[0] = order[n - 1];
    return order;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        LOG::Vsdk_log::init();
        LOG::vsdk_log->set_severity_limit(1u << LOG::SEV_FATAL);
        return true;
    }();
    (void)quiet;
    Byte_reader in{data, size};
    SCENE::Object_tri first, second;
    GEOLIB_TESTING::build_mesh(in, first);
    GEOLIB_TESTING::build_mesh(in, second);
    SCENE::Access_object<SCENE::Object_tri> a(&first, nullptr), b(&second, nullptr);

    std::unique_ptr<SCENE::Object_tri> welded(GEOLIB::Geolib_module::weld_mesh(a));
    check(welded.get());

    CONT::Array<GEOLIB::Welder_mesh_input> inputs;
    inputs.append(GEOLIB::Welder_mesh_input(a));
    GEOLIB::Welder_mesh_input other(b);
    for (double& m : other.m_transform)
        m = in.next<float>();
    other.m_material_tags.append(DB::Tag(7));
    inputs.append(other);
    std::unique_ptr<SCENE::Object_tri> both(GEOLIB::Geolib_module::weld_mesh(inputs));
    check(both.get());

    GEOLIB::Geolib_module::has_shared_vertices(a);
    SCENE::Object_tri target;
    GEOLIB::Geolib_module::attach_face_normals(a, &target);
    std::vector<SCENE::Vector3> normals(first.get_vector_count(), SCENE::make_vector3(0, 0, 0));
    GEOLIB::Geolib_module::get_geometric_mean_normals(a, normals.data(), &second);

    add_texture(in, first);
    add_texture(in, second);
    SCENE::Access_object<SCENE::Object_tri> textured(&first, nullptr);
    SCENE::Attribute_object derivs(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, 0, SCENE::OBJ_PER_VECTOR);
    GEOLIB::compute_derivatives(SCENE::Access_object<SCENE::Object>(textured), &derivs, &second);
    GEOLIB::compute_derivatives(SCENE::Access_object<SCENE::Object>(textured), &derivs, &second);

    const uint32_t materials = in.next<uint8_t>() % 2 ? in.next<uint32_t>() : 0xFFFFFFFFu;
    SCENE::Object_tri layout;
    const bool sound = names_own_vectors(first);
    GEOLIB::Geolib_module::make_hw_conform(textured, &layout, materials);
    // The layout of a mesh that names only its own vectors does the same.
    if (sound && !names_own_vectors(layout))
        std::abort();
    SCENE::Access_object<SCENE::Object_tri> laid(&layout, nullptr);
    laid.get_derivatives(0);

    const std::vector<uint32_t> order = permutation(in, first.get_tri_count());
    GEOLIB::Geolib_module::reorder_triangles(&first, order.data(), true);
    GEOLIB::Geolib_module::reorder_vectors_from_triangles(&first, in.next<uint8_t>() / 255.0f);
    GEOLIB::Geolib_module::sort_triangles_by_material(&first, materials);
    GEOLIB::Geolib_module::is_material_sorted(first, materials);
    return 0;
}
