// Reads one element or job of the approximation framework from untrusted bytes, as it arrives
// from another host or a swap file: the first byte picks the class, the rest is its body.
// Reading ends with an object or a refusal; an object that was read writes back to bytes that
// read to the same bytes again.
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "geometry/ffscurve/ffscurve.h"
#include "geometry/ffsreg/ffsreg_dynamic.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "geometry/gaplib/gaplib_object_job.h"
#include "geometry/topology/topology.h"
#include "geometry/topology/topology_job.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Built once, by the initialiser of the static local, and shared by all inputs after that; nothing
// here deletes it.
QV::SERIAL::Deserialization_manager* manager()
{
    static QV::SERIAL::Deserialization_manager* m = [] {
        QV::LOG::Vsdk_log::init();
        QV::LOG::vsdk_log->set_severity_limit(1u << QV::LOG::SEV_FATAL);
        QV::SERIAL::Deserialization_manager* made = QV::SERIAL::Deserialization_manager::create();
        QV::GAP::Gap_module::register_classes(made);
        QV::TOPOLOGY::Topology_module::register_classes(made);
        QV::GAP::TESTING::register_box_region(made);
        // A region inside a list needs both steps: this one lets the manager construct the class,
        // and the next one lets Dynamic_region_list::deserialize() accept its class id.
        made->register_class(QV::FFSREG::Ffs_dynamic_region::CLASS_ID, &QV::FFSREG::Ffs_dynamic_region::factory);
        QV::GAP::Dynamic_region_list::register_region_class(QV::FFSREG::Ffs_dynamic_region::CLASS_ID);
        return made;
    }();
    return m;
}

// The selector wraps at 17, so 20 gives case 3, 255 gives case 0, and the remainder 16 lands in
// the default. A new class needs both a case and a larger modulus, which also changes the class
// that existing inputs select. The caller owns the result.
QV::SERIAL::Serializable* make(uint8_t selector)
{
    switch (selector % 17) {
    case 0: return new QV::GAP::Static_region_list;
    case 1: return new QV::GAP::Static_region_list_job;
    case 2: return new QV::GAP::Dynamic_region_list;
    case 3: return new QV::GAP::Dynamic_region_list_job;
    case 4: return new QV::GAPLIB::Object_job;
    case 5: return new QV::GAPLIB::Leaf_object_job;
    case 6: return new QV::GAP::To_bezier_job;
    case 7: return new QV::TOPOLOGY::Dual_tri;
    case 8: return new QV::TOPOLOGY::Dual_triquad;
    case 9: return new QV::TOPOLOGY::Dual_graph_job;
    case 10: return new QV::GAP::Static_region;
    case 11: return new QV::GAP::TESTING::Box_region;
    case 12: return new QV::TRAVERSE::Scene_leaf_camera;
    case 13: return new QV::FFSCURVE::Curve_approx;
    case 14: return new QV::FFSCURVE::Curve_point;
    case 15: return new QV::FFSCURVE::Curve_approx_job;
    default: return new QV::FFSREG::Ffs_dynamic_region;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::unique_ptr<QV::SERIAL::Serializable> object(make(data[0]));
    QV::SERIAL::Buffer_deserializer reader(manager());
    // A one-byte input gets here with an empty body. A refusal is a normal end, not a failure.
    if (!reader.deserialize(object.get(), data + 1, size - 1))
        return 0;
    QV::SERIAL::Buffer_serializer writer;
    object->serialize(&writer);
    // The written bytes hold the body without a selector, so the first input byte has to pick the
    // class again.
    std::unique_ptr<QV::SERIAL::Serializable> again(make(data[0]));
    QV::SERIAL::Buffer_deserializer second(manager());
    // These bytes were written by an object that had been accepted, so refusing them is a failure,
    // unlike refusing the input itself.
    if (!second.deserialize(again.get(), writer.get_buffer(), writer.get_buffer_size()))
        abort();
    QV::SERIAL::Buffer_serializer rewriter;
    again->serialize(&rewriter);
    // Two writes are compared with each other, not a write with the input. The sizes go first so
    // that memcmp stays within both buffers.
    if (rewriter.get_buffer_size() != writer.get_buffer_size() ||
        memcmp(rewriter.get_buffer(), writer.get_buffer(), writer.get_buffer_size()) != 0)
        abort();
    return 0;
}
