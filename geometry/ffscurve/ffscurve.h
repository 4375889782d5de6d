// Trim-curve loops of one surface of a free-form leaf: one polyline per trimming curve, in the
// surface's (u, v) parameter space, held by the element '_FCA' that the job '*FCu' yields.
#ifndef GEOMETRY_FFSCURVE_FFSCURVE_H
#define GEOMETRY_FFSCURVE_FFSCURVE_H

#include "base/system/module.h"
#include "db/core/element.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "geometry/gaplib/gaplib_object_job.h"
#include "scene/element/scene_object_ffs.h"

#include <vector>

namespace QV {
namespace FFSCURVE {

const uint32_t NO_LABEL = 0xFFFFFFFFu;

class Curve_point : public SERIAL::Serializable {
public:
    static const uint32_t CLASS_ID = SCENE::make_class_id('_', 'F', 'C', 'P');
    static const uint32_t STORED_SIZE = 36;

    Curve_point() {}
    explicit Curve_point(double t) : m_t(t), m_flags(1) {}
    Curve_point(double t, double u, double v) : m_u(u), m_v(v), m_t(t), m_flags(3) {}
    Curve_point(double t, double u, double v, uint32_t flags, uint32_t a, uint32_t b)
        : m_u(u), m_v(v), m_t(t), m_flags(flags | 3), m_label_a(a), m_label_b(b)
    {
    }

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    static SERIAL::Serializable* factory() { return new Curve_point; }

    double m_u = 0, m_v = 0, m_t = 0;
    uint32_t m_flags = 0;
    uint32_t m_label_a = NO_LABEL, m_label_b = NO_LABEL;
};

struct Bbox2d {
    double min[2];
    double max[2];
};

class Curve_loop {
public:
    explicit Curve_loop(SCENE::Curve_type type = 4);
    // Grows the box by every point; it is not reset first.
    void set_bbox();
    bool inside(const Curve_loop&) const { return false; }
    void dump() const;

    SCENE::Curve_type m_type;
    std::vector<Curve_point> m_points;
    Bbox2d m_bbox;
};

class Curve_approx : public DB::Element<Curve_approx, SCENE::make_class_id('_', 'F', 'C', 'A')> {
public:
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Refuses counts the rest of the input cannot hold.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    size_t get_size() const override;

    uint32_t get_nloops() const { return uint32_t(m_loops.size()); }
    Curve_loop* get_loop_ptr(uint32_t i) { return &m_loops[i]; }
    const Curve_loop* const_get_loop_ptr(uint32_t i) const { return &m_loops[i]; }
    Curve_loop get_loop(uint32_t i) const { return m_loops[i]; }
    void resize(uint32_t n) { m_loops.resize(n); }

    std::vector<Curve_loop> m_loops;
};

class Curve_approx_job
    : public SCHED::Job_template<Curve_approx_job, SCENE::make_class_id('*', 'F', 'C', 'u'),
                                 GAPLIB::Leaf_object_job> {
public:
    Curve_approx_job() {}
    Curve_approx_job(DB::Tag scene, uint32_t leaf, uint32_t surface) : m_surface(surface)
    {
        m_scene_tag = scene;
        m_leaf_index = leaf;
    }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    uint32_t m_surface = 0;
};

typedef qv::math::Vector<double, 2> Vector2d;

// A trimming curve in Bezier form cut to its own parameter range: the parameter values and
// control points (as stored, homogeneous when rational) of just the part inside the range.
class Curve_trim {
public:
    Curve_trim(const SCENE::Curve* curve, const SCENE::Object_ffs& object);
    // An empty or illegal range is warned about and collapsed; a range that is not a
    // number is taken as the whole curve.
    void trim();
    // Euclidean control point i of the cut curve.
    Vector2d point(uint32_t i) const;

    const SCENE::Curve* m_curve;
    const SCENE::Object_ffs& m_object;
    double m_t0, m_t1;
    std::vector<Vector2d> m_points;
    std::vector<double> m_weights;
    std::vector<double> m_params;
};

// The loops of one surface's trimming curves: each curve sampled from the start to the end of
// its range (per span const_u times its degree for "parametric", by distance ratio for
// "dist_ratio"; any other method, or a displaced object, samples once per degree and span),
// curves joined into loops (a trim or hole curve begins one, a continuing curve extends it)
// and each loop clipped to the surface's parameter range.
class Curve_approximation {
public:
    Curve_approximation(Curve_approx* output, const SCENE::Object_ffs& object,
                        const GAPLIB::Approx_evaluator& curve_approx, bool displacement,
                        uint32_t surface);
    void run();

    // The points of one curve, appended to list.
    void approximate_curve(const SCENE::Curve* curve, std::vector<Curve_point>* list);
    void curv_parm_pnts(const SCENE::Curve* curve, std::vector<Curve_point>* list);
    void curv_adapt_pnts(const SCENE::Curve* curve, std::vector<Curve_point>* list);

private:
    void approximate_segments();
    void create_loops();

    Curve_approx* m_output;
    const SCENE::Object_ffs& m_object;
    const SCENE::Surface* m_surface;
    uint32_t m_surface_index;
    GAPLIB::Approx_evaluator m_approx;
};

class Ffscurve_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init();
    void exit() {}
    // Stores a shared, local curve approximation job for one surface of the context's leaf.
    static DB::Tag create_curve_approximation_job(DB::Transaction* transaction, DB::Tag object,
                                                  const GAPLIB::Default_gap_context& context,
                                                  uint32_t surface);
    // Cuts a closed polyline to the closed rectangle, following its border where the loop
    // leaves it; *drop comes back true when nothing of the loop is inside.
    static void clip_loop_to_range(std::vector<Curve_point>* points, double umin, double umax,
                                   double vmin, double vmax, bool* drop);
};

} // namespace FFSCURVE
} // namespace QV

#endif
