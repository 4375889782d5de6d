#include "geometry/ffscurve/ffscurve.h"

#include "base/log/log.h"
#include "sched/data/data_module.h"

#include <cfloat>
#include <cmath>

namespace QV {
namespace FFSCURVE {

namespace {
SYSTEM::Module_registration<Ffscurve_module> s_registration(SYSTEM::M_FFSC, "FFSCURVE", "FFSC");
}

const SERIAL::Serializable* Curve_point::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(m_u);
    serializer->write(m_v);
    serializer->write(m_t);
    serializer->write(static_cast<SERIAL::u32>(m_flags));
    serializer->write(static_cast<SERIAL::u32>(m_label_a));
    serializer->write(static_cast<SERIAL::u32>(m_label_b));
    return this + 1;
}

SERIAL::Serializable* Curve_point::deserialize(SERIAL::Deserializer* deserializer)
{
    deserializer->read(&m_u);
    deserializer->read(&m_v);
    deserializer->read(&m_t);
    SERIAL::u32 value = 0;
    deserializer->read(&value);
    m_flags = value;
    deserializer->read(&value);
    m_label_a = value;
    deserializer->read(&value);
    m_label_b = value;
    return this + 1;
}

Curve_loop::Curve_loop(SCENE::Curve_type type) : m_type(type)
{
    m_bbox.min[0] = m_bbox.min[1] = DBL_MAX;
    m_bbox.max[0] = m_bbox.max[1] = -DBL_MAX;
}

void Curve_loop::set_bbox()
{
    for (const Curve_point& p : m_points) {
        m_bbox.min[0] = std::min(m_bbox.min[0], p.m_u);
        m_bbox.min[1] = std::min(m_bbox.min[1], p.m_v);
        m_bbox.max[0] = std::max(m_bbox.max[0], p.m_u);
        m_bbox.max[1] = std::max(m_bbox.max[1], p.m_v);
    }
}

void Curve_loop::dump() const
{
    LOG::ILogger* log = LOG::mod_log;
    if (!log)
        return;
    log->vdebug(SYSTEM::M_FFSC, LOG::ILogger::GEO, "loop");
    for (size_t i = 0; i < m_points.size(); ++i)
        log->vdebug(SYSTEM::M_FFSC, LOG::ILogger::GEO, "    %d %f %f", int(i), m_points[i].m_u,
                    m_points[i].m_v);
}

const SERIAL::Serializable* Curve_approx::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(static_cast<SERIAL::u32>(m_loops.size()));
    for (const Curve_loop& loop : m_loops) {
        serializer->write(static_cast<SERIAL::i32>(loop.m_type));
        serializer->write(static_cast<SERIAL::u32>(loop.m_points.size()));
        for (const Curve_point& p : loop.m_points)
            p.serialize(serializer);
    }
    return this + 1;
}

SERIAL::Serializable* Curve_approx::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    if (!deserializer->check_count(count, 8, "curve loops")) {
        m_loops.clear();
        return this + 1;
    }
    m_loops.resize(count);
    for (Curve_loop& loop : m_loops) {
        SERIAL::i32 type = 0;
        deserializer->read(&type);
        loop.m_type = type;
        SERIAL::u32 points = 0;
        deserializer->read(&points);
        if (!deserializer->check_count(points, Curve_point::STORED_SIZE, "curve points"))
            break;
        loop.m_points.resize(points);
        for (Curve_point& p : loop.m_points)
            p.deserialize(deserializer);
        if (!deserializer->is_valid())
            break;
    }
    if (!deserializer->is_valid())
        m_loops.clear();
    return this + 1;
}

size_t Curve_approx::get_size() const
{
    size_t size = 0;
    for (const Curve_loop& loop : m_loops)
        size += 4 + 28 * loop.m_points.size();
    return size;
}

const SERIAL::Serializable* Curve_approx_job::serialize(SERIAL::Serializer* serializer) const
{
    Leaf_object_job::serialize(serializer);
    serializer->write(static_cast<SERIAL::u32>(m_surface));
    return this + 1;
}

SERIAL::Serializable* Curve_approx_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Leaf_object_job::deserialize(deserializer);
    SERIAL::u32 surface = 0;
    deserializer->read(&surface);
    m_surface = surface;
    return this + 1;
}

namespace {

// A point of one rational or plain Bezier segment, by de Casteljau in homogeneous form.
void evaluate(const std::vector<double>& hx, const std::vector<double>& hy,
              const std::vector<double>& hw, double t, double* u, double* v)
{
    std::vector<double> x(hx), y(hy), w(hw);
    for (size_t n = x.size(); n > 1; --n)
        for (size_t i = 0; i + 1 < n; ++i) {
            x[i] = (1 - t) * x[i] + t * x[i + 1];
            y[i] = (1 - t) * y[i] + t * y[i + 1];
            w[i] = (1 - t) * w[i] + t * w[i + 1];
        }
    const double weight = w[0] != 0 ? w[0] : 1.0;
    *u = x[0] / weight;
    *v = y[0] / weight;
}

} // namespace

void Curve_approximation(Curve_approx* out, const SCENE::Object_ffs& object,
                         const GAPLIB::Approx_evaluator& criterion, uint32_t surface)
{
    out->resize(0);
    if (surface >= object.get_surfaces().size())
        return;
    const SCENE::Surface& s = object.get_surfaces()[surface];
    const auto& curves = object.get_curves();
    const auto& params = object.get_parameters();
    const auto& points = object.get_curve_points();
    const auto& weights = object.get_curve_weights();
    if (uint64_t(s.first_curve) + s.curve_count > curves.size())
        return;
    out->resize(s.curve_count);
    for (uint32_t c = 0; c < s.curve_count; ++c) {
        const SCENE::Curve& curve = curves[s.first_curve + c];
        Curve_loop* loop = out->get_loop_ptr(c);
        *loop = Curve_loop(curve.type);
        const uint32_t p = curve.basis.degree;
        // Only curves in Bezier form and within the object's lists give points.
        if (curve.basis.type != SCENE::BASIS_BEZIER || p == 0 || curve.param_count < 2 ||
            uint64_t(curve.param_index) + curve.param_count > params.size() ||
            uint64_t(curve.ctl_index) + curve.ctl_count > points.size() ||
            uint64_t(curve.param_count - 1) * p + 1 != curve.ctl_count)
            continue;
        const bool rational = curve.basis.rational && weights.size() == points.size();
        for (uint32_t seg = 0; seg + 1 < curve.param_count; ++seg) {
            std::vector<double> hx(p + 1), hy(p + 1), hw(p + 1);
            for (uint32_t k = 0; k <= p; ++k) {
                const uint32_t i = curve.ctl_index + seg * p + k;
                hx[k] = points[i].x;
                hy[k] = points[i].y;
                hw[k] = rational ? weights[i] : 1.0;
            }
            const double t0 = params[curve.param_index + seg];
            const double t1 = params[curve.param_index + seg + 1];
            std::vector<double> fractions;
            if (criterion.method == SCENE::Approx::LENGTH_3D ||
                criterion.method == SCENE::Approx::LENGTH_PIXEL) {
                // Halve while the chord is too long, at most 12 times per segment.
                std::vector<std::pair<double, int>> stack = {{1.0, 0}};
                double from = 0;
                double fu = 0, fv = 0;
                evaluate(hx, hy, hw, 0, &fu, &fv);
                while (!stack.empty()) {
                    const double to = stack.back().first;
                    const int depth = stack.back().second;
                    double tu = 0, tv = 0;
                    evaluate(hx, hy, hw, to, &tu, &tv);
                    const GAPLIB::Vector3f a(float(fu), float(fv), 0), b(float(tu), float(tv), 0);
                    if (depth < 12 && criterion.needs_refinement(a, b)) {
                        stack.back().second = depth + 1;
                        stack.push_back({(from + to) / 2, depth + 1});
                        continue;
                    }
                    fractions.push_back(to);
                    from = to;
                    fu = tu;
                    fv = tv;
                    stack.pop_back();
                }
            } else {
                const float steps = criterion.const_u >= 1 ? std::min(criterion.const_u, 4096.0f) : 8.0f;
                const int n = int(steps);
                for (int k = 1; k <= n; ++k)
                    fractions.push_back(double(k) / n);
            }
            if (seg == 0) {
                double u = 0, v = 0;
                evaluate(hx, hy, hw, 0, &u, &v);
                loop->m_points.push_back(Curve_point(t0, u, v));
            }
            for (double f : fractions) {
                double u = 0, v = 0;
                evaluate(hx, hy, hw, f, &u, &v);
                loop->m_points.push_back(Curve_point(t0 + f * (t1 - t0), u, v));
            }
        }
    }
}

DB::Element_base* Curve_approx_job::execute(DB::Transaction* transaction) const
{
    Curve_approx* result = new Curve_approx;
    if (!transaction || !transaction->is_open()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_FFSC, LOG::ILogger::GEO, 1,
                                  "Transaction is aborted: aborted curve approximation job with leaf index %d surface %d",
                                  int(m_leaf_index), int(m_surface));
        return result;
    }
    GAPLIB::Default_gap_context context(transaction, m_scene_tag, m_leaf_index);
    DB::Access<SCENE::Object_ffs> object(
        DB::Typed_tag<SCENE::Object_ffs>(context.m_object.get_tag()), transaction);
    const SCENE::Object_ffs* ffs = object.get_ptr();
    if (ffs && ffs->get_vector_count() > 0 && m_surface < ffs->get_surfaces().size() &&
        !ffs->get_curves().empty())
        Curve_approximation(result, *ffs, context.m_approx_curve, m_surface);
    return result;
}

SYSTEM::Module_registration_entry* Ffscurve_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

bool Ffscurve_module::init()
{
    if (DATA::mod_data)
        if (SERIAL::Deserialization_manager* manager = DATA::mod_data->get_deserialization_manager())
            manager->register_class(Curve_approx_job::CLASS_ID, &Curve_approx_job::factory);
    return true;
}

DB::Tag Ffscurve_module::create_curve_approximation_job(DB::Transaction* transaction, DB::Tag,
                                                       const GAPLIB::Default_gap_context& context,
                                                       uint32_t surface)
{
    Curve_approx_job* job =
        new Curve_approx_job(context.m_scene.get_scene_tag(), context.m_leaf_index, surface);
    job->set_isshared(true);
    job->set_islocal(true);
    return transaction->store(job, nullptr, DB::Tag(), 0, 255);
}

} // namespace FFSCURVE
} // namespace QV
