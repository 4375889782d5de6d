// Trim loops from untrusted bytes (any types, point counts and coordinates: on grid and leaf
// lines, near them, far outside, repeated, not finite) cut a fixed wavy bicubic net whose x
// and y are its u and v through the adaptive tessellator's iso trees. Nothing may crash or
// hang; every mesh names only its own vertices and carries one normal per vertex, and unless
// a warning says a loop could not be used, every triangle turns counter-clockwise in (u, v)
// (up to the rounding of its corners to floats) and lies in the unit square.
#include "base/log/testing/log_capture.h"
#include "geometry/ffstess/ffstess_tess.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t take()
    {
        return at < size ? data[at++] : 0;
    }
    bool done() const { return at >= size; }
};

// Mostly sixteenths and their near misses, so that points land on the lines of the trees.
double coordinate(Bytes& in)
{
    const uint8_t a = in.take();
    switch (a) {
    case 0xF0: return std::nan("");
    case 0xF1: return INFINITY;
    case 0xF2: return -1e300;
    case 0xF3: return 1e-300;
    default: break;
    }
    const double base = double(a % 40) / 32 - 0.125;
    const uint8_t b = in.take();
    switch (b & 3) {
    case 0: return base;
    case 1: return base + (double(b >> 2) - 32) * 1e-9;
    case 2: return base + (double(b >> 2) - 32) * 1e-3;
    default: return base + double(b >> 2) / 2048;
    }
}

std::unique_ptr<QV::SCENE::Object_ffs> net()
{
    std::unique_ptr<QV::SCENE::Object_ffs> object(new QV::SCENE::Object_ffs);
    QV::SCENE::Surface s;
    s.basis_u = QV::SCENE::Basis(QV::SCENE::BASIS_BEZIER, false, 3);
    s.basis_v = QV::SCENE::Basis(QV::SCENE::BASIS_BEZIER, false, 3);
    s.u_min = s.v_min = 0;
    s.u_max = s.v_max = 1;
    s.param_u = s.param_v = 3;
    for (int k = 0; k < 2; ++k)
        for (double t : {0.0, 0.5, 1.0})
            object->edit_parameters().push_back(t);
    s.ctl_count = 49;
    for (uint32_t j = 0; j < 7; ++j)
        for (uint32_t i = 0; i < 7; ++i)
            object->add_vector(QV::SCENE::make_vector3(float(i) / 6, float(j) / 6,
                                                       0.3f * float(std::sin(1.7 * i) * std::cos(1.3 * j))));
    // One curve record stands for the loops: the tessellator reads the loops it is given.
    object->edit_parameters().push_back(0);
    object->edit_parameters().push_back(1);
    QV::SCENE::Curve c;
    c.type = 1;
    c.basis = QV::SCENE::Basis(QV::SCENE::BASIS_BEZIER, false, 1);
    c.param_index = 6;
    c.param_count = 2;
    c.ctl_count = 2;
    c.max = 1;
    object->edit_curve_points().push_back(QV::SCENE::Vector2d(0, 0));
    object->edit_curve_points().push_back(QV::SCENE::Vector2d(1, 0));
    object->edit_curves().push_back(c);
    s.curve_count = 1;
    object->edit_surfaces().push_back(s);
    return object;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger(QV::LOG::TESTING::Quiet::FATAL_ONLY);
    static const std::unique_ptr<QV::SCENE::Object_ffs> object = net();
    Bytes in{data, size};
    // Coarse trees: building them is not what is searched here, and fine ones cost most of a run.
    const float tolerance = 0.03f + float(in.take() % 16) / 128;
    std::vector<QV::FFSCURVE::Curve_loop> loops(in.take() % 7);
    for (QV::FFSCURVE::Curve_loop& loop : loops) {
        loop.m_type = in.take() % 5;
        const uint32_t n = in.take() % 48;
        for (uint32_t k = 0; k < n && !in.done(); ++k) {
            const double u = coordinate(in);
            loop.m_points.push_back(QV::FFSCURVE::Curve_point(k, u, coordinate(in)));
        }
    }
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::SCENE::Approx approx;
    approx.method = QV::SCENE::Approx::DIST_RATIO;
    approx.const_u = tolerance;
    QV::SCENE::Object_tri mesh;
    QV::FFSTESS::Ffs_adaptive_tessellator t(&mesh, *object, nullptr, 0, QV::DB::Tag(),
                                            QV::GAPLIB::Approx_evaluator(approx),
                                            QV::FFSTESS::Bbox2d(QV::FFSTESS::Vector2d(0, 0),
                                                                QV::FFSTESS::Vector2d(1, 1)));
    t.state().m_loops = loops;
    t.run();
    for (uint32_t c : mesh.get_corners())
        if (c >= mesh.get_vector_count())
            abort();
    if (mesh.get_tri_count() == 0)
        return 0;
    const QV::ATTR::Attribute* normals = mesh.get_attributes().lookup(QV::SCENE::ATTR_OBJ_NORMAL);
    if (!normals || normals->get_listsize() != mesh.get_vector_count())
        abort();
    if (!log.with_severity(QV::LOG::SEV_WARNING).empty())
        return 0;
    const auto& p = mesh.get_vectors();
    for (const auto& v : p)
        if (!(v.x >= -1e-6f && v.x <= 1 + 1e-6f && v.y >= -1e-6f && v.y <= 1 + 1e-6f))
            abort();
    for (uint32_t k = 0; k < mesh.get_tri_count(); ++k) {
        const uint32_t* c = mesh.get_corners().data() + 3 * k;
        const double ax = double(p[c[1]].x) - p[c[0]].x, ay = double(p[c[1]].y) - p[c[0]].y;
        const double bx = double(p[c[2]].x) - p[c[0]].x, by = double(p[c[2]].y) - p[c[0]].y;
        // A triangle of no area in (u, v) may turn either way once its corners are evaluated
        // in floats (about 1e-7 off).
        if (ax * by - ay * bx < -1e-6 * (std::hypot(ax, ay) + std::hypot(bx, by)))
            abort();
    }
    return 0;
}
