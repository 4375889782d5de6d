// A free-form object made from untrusted bytes, records and indexes unchecked, goes through
// the conversion to Bezier form, the trim-curve approximation of each surface, the clipping of
// loops from the bytes, and then through the parametric tessellator on the Bezier
// spans, with trim loops from the bytes, in grid mode against its exact trimming curves, and
// on the distance-ratio strips.
// Nothing may crash, hang or read outside the object's lists, and every mesh names only its
// own vertices and carries one normal per vertex.
#include "base/log/testing/log_capture.h"
#include "geometry/ffsconv/ffsconv.h"
#include "geometry/ffstess/ffstess_tess.h"
#include "scene/element/scene_object_attr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    template <typename T>
    T take()
    {
        T value{};
        if (at + sizeof(T) <= size) {
            std::memcpy(&value, data + at, sizeof(T));
            at += sizeof(T);
        } else {
            at = size;
        }
        return value;
    }
    bool done() const { return at >= size; }
};

QV::SCENE::Basis basis(Bytes& in)
{
    const uint8_t bits = in.take<uint8_t>();
    return QV::SCENE::Basis(QV::SCENE::Basis_type(bits & 3), (bits & 4) != 0, (bits >> 3) % 6);
}

double value(Bytes& in)
{
    const int8_t v = in.take<int8_t>();
    // A few special values: NaN, infinities, huge.
    switch (uint8_t(v)) {
    case 0x80: return std::nan("");
    case 0x81: return INFINITY;
    case 0x82: return -INFINITY;
    case 0x83: return 1e300;
    default: return double(v) / 8;
    }
}

void check(const QV::SCENE::Object_tri& mesh)
{
    for (uint32_t c : mesh.get_corners())
        if (c >= mesh.get_vector_count())
            abort();
    if (mesh.get_tri_count() > 0) {
        const QV::ATTR::Attribute* normals = mesh.get_attributes().lookup(QV::SCENE::ATTR_OBJ_NORMAL);
        if (!normals || normals->get_listsize() != mesh.get_vector_count())
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger(QV::LOG::TESTING::Quiet::FATAL_ONLY);
    Bytes in{data, size};
    QV::SCENE::Object_ffs object;
    const uint32_t params = in.take<uint8_t>() % 48, vectors = in.take<uint8_t>() % 64;
    const uint32_t points = in.take<uint8_t>() % 32;
    for (uint32_t i = 0; i < params; ++i)
        object.edit_parameters().push_back(value(in));
    for (uint32_t i = 0; i < vectors; ++i) {
        object.add_vector(QV::SCENE::make_vector3(float(value(in)), float(value(in)), float(value(in))));
        object.edit_weights().push_back(float(in.take<uint8_t>()) / 64);
    }
    for (uint32_t i = 0; i < points; ++i) {
        object.edit_curve_points().push_back(QV::SCENE::Vector2d(value(in), value(in)));
        object.edit_curve_weights().push_back(double(in.take<uint8_t>()) / 64);
    }
    while (!in.done() && object.get_surfaces().size() + object.get_curves().size() < 8) {
        if (in.take<uint8_t>() & 1) {
            QV::SCENE::Surface s;
            s.basis_u = basis(in);
            s.basis_v = basis(in);
            s.u_min = value(in);
            s.u_max = value(in);
            s.v_min = value(in);
            s.v_max = value(in);
            s.param_index = in.take<uint8_t>();
            s.param_u = in.take<uint8_t>() % 16;
            s.param_v = in.take<uint8_t>() % 16;
            s.ctl_index = in.take<uint8_t>();
            s.ctl_count = in.take<uint16_t>();
            s.first_curve = in.take<uint8_t>() % 8;
            s.curve_count = in.take<uint8_t>() % 4;
            object.edit_surfaces().push_back(s);
        } else {
            QV::SCENE::Curve c;
            c.type = in.take<uint8_t>() % 5;
            c.basis = basis(in);
            c.min = value(in);
            c.max = value(in);
            c.param_index = in.take<uint8_t>();
            c.param_count = in.take<uint8_t>() % 16;
            c.ctl_index = in.take<uint8_t>();
            c.ctl_count = in.take<uint8_t>();
            object.edit_curves().push_back(c);
        }
    }
    const float constant = float(in.take<uint8_t>() % 9) / 4;
    std::vector<QV::FFSCURVE::Curve_loop> loops(in.take<uint8_t>() % 3);
    for (QV::FFSCURVE::Curve_loop& loop : loops) {
        const uint32_t n = in.take<uint8_t>() % 24;
        for (uint32_t k = 0; k < n; ++k)
            loop.m_points.push_back(QV::FFSCURVE::Curve_point(k, value(in), value(in)));
    }

    // Loops clipped to a rectangle stay inside it.
    for (const QV::FFSCURVE::Curve_loop& loop : loops) {
        std::vector<QV::FFSCURVE::Curve_point> points = loop.m_points;
        if (points.empty())
            continue;
        bool drop = false;
        QV::FFSCURVE::Ffscurve_module::clip_loop_to_range(&points, 0, 1, 0, 1, &drop);
        if (!drop && points.size() > 2)
            for (const QV::FFSCURVE::Curve_point& p : points)
                if (p.m_u < 0 || p.m_u > 1 || p.m_v < 0 || p.m_v > 1)
                    if (std::isfinite(p.m_u) && std::isfinite(p.m_v))
                        abort();
    }

    // The tessellators read only objects in Bezier form, checked or converted.
    for (int converted = 0; converted < 2; ++converted) {
        std::unique_ptr<QV::SCENE::Object_ffs> bezier;
        const QV::SCENE::Object_ffs* source = &object;
        if (converted) {
            bezier.reset(QV::FFSCONV::convert_to_bezier(object, "fuzz"));
            source = bezier.get();
        }
        QV::SCENE::Approx approx;
        approx.const_u = approx.const_v = constant;
        const QV::GAPLIB::Approx_evaluator criterion(approx);
        for (uint32_t s = 0; s < source->get_surfaces().size(); ++s) {
            // The trim loops of the surface, both placements; every loop point within the
            // surface's clip rectangle or the loop empty.
            for (uint8_t method : {QV::SCENE::Approx::PARAMETRIC, QV::SCENE::Approx::DIST_RATIO}) {
                QV::SCENE::Approx curves;
                curves.method = method;
                curves.const_u = method == QV::SCENE::Approx::PARAMETRIC ? constant * 2 : constant / 16;
                QV::FFSCURVE::Curve_approx out;
                QV::FFSCURVE::Curve_approximation(&out, *source, QV::GAPLIB::Approx_evaluator(curves),
                                                  false, s)
                    .run();
            }
            const QV::SCENE::Surface& record = source->get_surfaces()[s];
            const QV::FFSTESS::Bbox2d range(QV::FFSTESS::Vector2d(record.u_min, record.v_min),
                                            QV::FFSTESS::Vector2d(record.u_max, record.v_max));
            {
                QV::SCENE::Object_tri mesh;
                QV::FFSTESS::Ffs_parm_tessellator t(&mesh, *source, nullptr, s, QV::DB::Tag(),
                                                    criterion, range, false);
                t.state().m_loops = loops;
                t.run();
                check(mesh);
            }
            {
                std::unique_ptr<QV::SCENE::Object_tri> mesh(
                    QV::FFSTESS::tessellate_grid(*source, s, range, constant * 4, constant * 2));
                check(*mesh);
            }
            {
                // dist_ratio's strips per span, as its tessellator runs them.
                QV::SCENE::Approx ratio;
                ratio.method = QV::SCENE::Approx::DIST_RATIO;
                ratio.const_u = constant / 8;
                QV::SCENE::Object_tri mesh;
                QV::FFSTESS::Ffs_parm_tessellator t(&mesh, *source, nullptr, s, QV::DB::Tag(),
                                                    QV::GAPLIB::Approx_evaluator(ratio), range, false);
                if (!t.state().check_surface()) {
                    QV::FFSTESS::choose_span_lines(&t.state());
                    t.state().create_iso();
                    t.state().adjust_face_range(false);
                    t.state().tessellate();
                }
                check(mesh);
            }
            // dist_ratio on iso trees, over the whole surface and over a part of it, and the
            // trimmed cutter when loops are given.
            // One of the three per surface, and never a tolerance of 0, which refines every
            // patch to the split limit and makes each input cost seconds; the split limit that
            // bounds it is held by the unit tests.
            {
                const int part = int(s % 3);
                QV::SCENE::Approx ratio;
                ratio.method = QV::SCENE::Approx::DIST_RATIO;
                ratio.const_u = (constant + 0.25f) / 8;
                QV::FFSTESS::Bbox2d piece = range;
                if (part == 1)
                    piece.max.x = (range.min.x + range.max.x) * 0.5;
                QV::SCENE::Object_tri mesh;
                QV::FFSTESS::Ffs_adaptive_tessellator t(&mesh, *source, nullptr, s, QV::DB::Tag(),
                                                        QV::GAPLIB::Approx_evaluator(ratio), piece);
                if (part == 2)
                    t.state().m_loops = loops;
                t.run();
                check(mesh);
            }
        }
    }
    return 0;
}
