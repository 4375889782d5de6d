// Free-form objects and meshes made from untrusted bytes, records and indexes unchecked, as
// an importer might hand them over: the first byte chooses the dual graph, Bezier
// conversion, or conversion and then static and dynamic regions. Neither may crash, hang or read outside the object's lists.
#include "base/log/log.h"
#include "geometry/ffsconv/ffsconv.h"
#include "geometry/ffsreg/ffsreg_dynamic.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "geometry/topology/topology_dual.h"

#include <cstring>
#include <memory>

namespace {

// A cursor over bytes it does not own; the input has to outlive it.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    template <typename T>
    T take()
    {
        // A read past the end gives zero instead of failing, so a record that is cut short is
        // still filled, with zeros in its remaining fields.
        T value{};
        if (at + sizeof(T) <= size) {
            std::memcpy(&value, data + at, sizeof(T));
            at += sizeof(T);
        } else {
            // Too few bytes for T use up the rest, so done() turns true and the loops that depend
            // on it end. With size 5 and at 4, a two-byte take returns 0 and moves at to 5.
            at = size;
        }
        return value;
    }
    bool done() const { return at >= size; }
};

void start_quiet_logger()
{
    static bool started = [] {
        QV::LOG::Vsdk_log::init();
        QV::LOG::vsdk_log->set_severity_limit(1u << QV::LOG::SEV_FATAL);
        return true;
    }();
    (void)started;
}

// Unpacks one byte: bits 0 and 1 give the type, bit 2 the flag, and bits 3 to 5 the last argument,
// 0 to 7; the top two bits are ignored. For example 0x2D gives type 1, true and 5.
QV::SCENE::Basis basis(Bytes& in)
{
    const uint8_t bits = in.take<uint8_t>();
    return QV::SCENE::Basis(QV::SCENE::Basis_type(bits & 3), (bits & 4) != 0, (bits >> 3) % 8);
}

// Fills an object from the bytes, converts it, and with regions set also cuts region lists from
// the unconverted object. The lists stay below 64 entries while the indexes in the records reach
// 255, so records can point past the lists on purpose.
void convert(Bytes& in, bool regions)
{
    QV::SCENE::Object_ffs object;
    const uint32_t params = in.take<uint8_t>() % 64, vectors = in.take<uint8_t>() % 64;
    const uint32_t points = in.take<uint8_t>() % 64;
    // A signed byte divided by 8 gives values from -16 to 15.875, in no particular order.
    for (uint32_t i = 0; i < params; ++i)
        object.edit_parameters().push_back(double(in.take<int8_t>()) / 8);
    for (uint32_t i = 0; i < vectors; ++i) {
        object.add_vector(QV::SCENE::make_vector3(in.take<int8_t>(), in.take<int8_t>(), 0));
        // The weight is optional for each vector, so the weight list can end up shorter than the
        // vector list.
        if (in.take<uint8_t>() & 1)
            object.edit_weights().push_back(float(in.take<uint8_t>()) / 64);
    }
    for (uint32_t i = 0; i < points; ++i) {
        object.edit_curve_points().push_back(QV::SCENE::Vector2d(in.take<int8_t>(), in.take<int8_t>()));
        if (in.take<uint8_t>() & 1)
            object.edit_curve_weights().push_back(double(in.take<uint8_t>()) / 64);
    }
    // Surfaces and curves together stop at 16, which bounds the work for a long input. Each turn
    // takes at least the byte that picks the kind, so the loop also ends when the bytes run out.
    while (!in.done() && object.get_surfaces().size() + object.get_curves().size() < 16) {
        if (in.take<uint8_t>() & 1) {
            QV::SCENE::Surface s;
            s.basis_u = basis(in);
            s.basis_v = basis(in);
            s.param_index = in.take<uint8_t>();
            s.param_u = in.take<uint8_t>();
            s.param_v = in.take<uint8_t>();
            s.ctl_index = in.take<uint8_t>();
            // Two bytes wide, unlike the other fields, so a count of up to 65535 can far exceed
            // the vectors.
            s.ctl_count = in.take<uint16_t>();
            s.first_curve = in.take<uint8_t>();
            s.curve_count = in.take<uint8_t>() % 4;
            object.edit_surfaces().push_back(s);
        } else {
            QV::SCENE::Curve c;
            c.basis = basis(in);
            c.param_index = in.take<uint8_t>();
            c.param_count = in.take<uint8_t>();
            c.ctl_index = in.take<uint8_t>();
            c.ctl_count = in.take<uint8_t>();
            object.edit_curves().push_back(c);
        }
    }
    // Regions are cut from the raw records too: a Bezier object needs no conversion first.
    std::unique_ptr<QV::SCENE::Object_ffs> out(QV::FFSCONV::convert_to_bezier(object, "fuzz"));
    if (regions) {
        QV::GAP::TESTING::Job_transaction transaction;
        QV::GAP::TESTING::Scene_builder scene;
        auto* camera = new QV::CAMERA::Camera;
        camera->set_clip_min(0.1f);
        QV::TRAVERSE::Matrix4d world_to_camera = QV::TRAVERSE::Matrix4d::identity();
        // Row 3 holds the translation, so this shifts the scene by 0 to 255 along negative z, in
        // front of the camera. It is nonzero only if the record loop stopped at 16 records with
        // bytes left; otherwise take() returns 0.
        world_to_camera(3, 2) = -double(in.take<uint8_t>());
        scene.camera_leaf = transaction.store(
            QV::GAP::TESTING::make_camera_leaf(transaction.store(camera), world_to_camera));
        // The box has to be current before the next line copies the object into the transaction.
        object.bbox_recalculate(nullptr);
        scene.add_leaf(transaction.store(new QV::SCENE::Object_ffs(object)));
        const QV::DB::Tag tag = scene.store(&transaction);
        QV::GAPLIB::Default_gap_context context(&transaction, tag, 0);
        delete QV::FFSREG::Ffsreg_module::create_static_region_list(context);
        QV::GAPLIB::Dynamic_region_context dynamic(&transaction, tag, 0);
        delete QV::FFSREG::create_dynamic_region_list(dynamic);
    }
    // What comes out is in Bezier form and within its own lists.
    for (const auto& s : out->get_surfaces())
        if (s.basis_u.type != QV::SCENE::BASIS_BEZIER ||
            uint64_t(s.ctl_index) + s.ctl_count > out->get_vectors().size())
            abort();
}

void dualize(Bytes& in)
{
    QV::SCENE::Object_triquad mesh;
    // All vectors are the same point, since the dual graph is about shared indexes. Corner indexes
    // reach 255 and can lie beyond this count.
    const uint32_t vectors = in.take<uint8_t>();
    for (uint32_t i = 0; i < vectors; ++i)
        mesh.add_vector(QV::SCENE::make_vector3(0, 0, 0));
    const bool check = in.take<uint8_t>() & 1;
    while (!in.done()) {
        // Braced initialisers are evaluated from left to right, so the bytes fill the corners in
        // input order.
        if (in.take<uint8_t>() & 1)
            mesh.add_quad(QV::SCENE::Quad{{in.take<uint8_t>(), in.take<uint8_t>(),
                                          in.take<uint8_t>(), in.take<uint8_t>()}});
        else
            mesh.add_tri(QV::SCENE::Tri{{in.take<uint8_t>(), in.take<uint8_t>(), in.take<uint8_t>()}});
    }
    QV::TOPOLOGY::Dual_triquad dual;
    QV::SCENE::Access_object<QV::SCENE::Object_tri> access(&mesh, nullptr);
    QV::TOPOLOGY::build_dual(&dual, access, check);
    // Every joined slot names a face that points back through the edge it names.
    for (uint32_t t = 0; t < mesh.get_tri_count(); ++t)
        for (uint32_t k = 0; k < 3; ++k) {
            // A triangle has four entries: three neighbour codes and one word of edge numbers. A
            // code is the face index times two, plus one for a quad, so 6 is triangle 3 and 7 is
            // quad 3.
            const uint32_t code = dual.m_tri_dual[t * 4 + k];
            // The marker is not a face index and must be skipped before the code is used to look
            // one up.
            if (code == QV::TOPOLOGY::NO_NEIGHBOUR)
                continue;
            // The fourth entry packs the neighbour's edge number in two bits per slot: with 36,
            // binary 100100, slots 0, 1 and 2 give edges 0, 1 and 2.
            const uint32_t l = (dual.m_tri_dual[t * 4 + 3] >> (2 * k)) & 3;
            // Quads have five entries, four codes and the edge word, hence the different stride.
            const uint32_t back = (code & 1) ? dual.m_quad_dual[(code >> 1) * 5 + l]
                                             : dual.m_tri_dual[(code >> 1) * 4 + l];
            // The neighbour must hold this triangle's own code, t * 2, with the low bit clear
            // because it is not a quad.
            if (back != t * 2)
                abort();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    start_quiet_logger();
    Bytes in{data + 1, size - 1};
    switch (data[0] % 3) {
    case 0: dualize(in); break;
    case 1: convert(in, false); break;
    default: convert(in, true); break;
    }
    return 0;
}
