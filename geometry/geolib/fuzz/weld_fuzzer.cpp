// Meshes built from untrusted bytes go through the exact welder (alone and as two inputs with
// a transform), the shared-vertex test and both normal operations. The bytes choose every
// coordinate bit pattern (NaN, infinities, signed zeros), indexes beyond the vectors, material
// runs with huge indexes that cover too few or too many triangles, and per-vector attributes
// shorter than the vector list. Whatever they say, the welded mesh names only its own vectors.
#include "base/log/log.h"
#include "geometry/geolib/geolib.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace QV;

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    template <class T>
    T next()
    {
        T value{};
        if (at + sizeof(T) <= size)
            std::memcpy(&value, data + at, sizeof(T));
        at += sizeof(T);
        return value;
    }
    bool done() const { return at >= size; }
};

// Header: vector count, triangle count, attribute length, material run count (one byte each);
// then the vectors' floats, the corners (a byte each, beyond the vectors now and then), the
// attribute's floats and the runs (value, length).
void build(Reader& in, SCENE::Object_tri& mesh)
{
    const uint32_t vectors = in.next<uint8_t>();
    const uint32_t triangles = in.next<uint8_t>();
    const uint32_t attribute = in.next<uint8_t>();
    const uint32_t runs = in.next<uint8_t>() % 8;
    for (uint32_t i = 0; i < vectors && !in.done(); ++i) {
        const float x = in.next<float>(), y = in.next<float>(), z = in.next<float>();
        mesh.add_vector(SCENE::make_vector3(x, y, z));
    }
    for (uint32_t t = 0; t < triangles && !in.done(); ++t) {
        SCENE::Tri tri;
        for (uint32_t& v : tri.v) {
            const uint8_t b = in.next<uint8_t>();
            v = b == 0xFF ? 0xFFFFFFFFu : b;
        }
        mesh.add_tri(tri);
    }
    if (attribute) {
        ATTR::Attribute_ptr normals(new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_SCALAR, 1,
                                                                attribute, SCENE::OBJ_PER_VECTOR));
        for (uint32_t i = 0; i < attribute; ++i) {
            const float value = in.next<float>();
            std::memcpy(normals->set_values(i), &value, sizeof value);
        }
        mesh.get_attributes().attach(normals);
    }
    if (runs) {
        auto* array = new ATTR::Rle_uint_array;
        for (uint32_t r = 0; r < runs; ++r) {
            const uint32_t value = in.next<uint32_t>();
            array->push_back(value, in.next<uint8_t>());
        }
        ATTR::Attribute_ptr material(new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX,
                                                                 ATTR::TYPE_RLE_UINT_PTR, 1, 1,
                                                                 SCENE::OBJ_PER_OBJECT));
        std::memcpy(material->set_values(0), &array, sizeof array);
        mesh.get_attributes().attach(material);
    }
}

void check(const SCENE::Object_tri* welded)
{
    if (!welded)
        return;
    for (uint32_t v : welded->get_corners())
        if (v >= welded->get_vector_count())
            std::abort();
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
    Reader in{data, size};
    SCENE::Object_tri first, second;
    build(in, first);
    build(in, second);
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
    return 0;
}
