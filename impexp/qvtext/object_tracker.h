// What one object block of a text scene collects until its "end object": flags and boxes,
// basis definitions, the geometry section's tracker (a triangle list, a polygon group or a
// hair block) and the approximations, and the scene object made of them at the end.
//
//   Object_tracker& object = tracker.create_object_tracker("cube");
//   Trilist_tracker_new* list = object.create_trilist_new();
//   ... the grammar fills the list ...
//   std::unique_ptr<SCENE::Object> made(object.create_object());   // null: nothing to store
//   object.clear();
#ifndef IMPEXP_QVTEXT_OBJECT_TRACKER_H
#define IMPEXP_QVTEXT_OBJECT_TRACKER_H

#include "impexp/qvtext/trilist_tracker.h"
#include "scene/element/bbox.h"
#include "scene/element/scene_object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace IMPQV {

class Context;
class Group_tracker;
class Scene_tracker;

// The approximations of one object: at most one for curves or trims and one for surfaces or
// displacement (the first of each), and every other one with a usable technique.
class Approx_tracker {
public:
    enum Type : int32_t {
        SURFACE = 0,
        DISPLACE = 1,
        CURVE = 2,
        TRIM = 3,
        SUBDIVISION = 4,
        TRILIST = 5,
        SPACE_CURVE = 6,
        NONE = 7
    };
    enum Technique : int32_t { PARAMETRIC = 0, LENGTH = 2, DISTANCE_RATIO = 7, NO_TECHNIQUE = 10 };

    void add_approx(Type type, Technique technique, const SCENE::Approx& approx);
    const std::vector<SCENE::Approx>& get_approximations() const { return m_approximations; }
    int32_t get_trim_or_curve_index() const { return m_curve_index; }
    int32_t get_displace_or_surface_index() const { return m_surface_index; }
    // The approximation attributes of the object: "approx" of all but the curve's, and
    // "approx_curve" of that one.
    void attach_to(ATTR::Attribute_set& attributes) const;

private:
    std::vector<SCENE::Approx> m_approximations;
    int32_t m_curve_index = -1;
    int32_t m_surface_index = -1;
};

enum Basis_type : uint32_t { BASIS_BEZIER = 0, BASIS_BSPLINE = 1, BASIS_NONE = 2 };

struct Basis_data {
    Basis_data() {}
    Basis_data(const char* name, bool rational, Basis_type type, uint32_t degree)
        : name(name ? name : ""), type(type), rational(rational), degree(degree)
    {
    }
    std::string name;
    Basis_type type = BASIS_NONE;
    bool rational = false;
    uint32_t degree = 3;
};

class Basis_tracker {
public:
    void add_basis(const Basis_data& basis) { m_bases.push_back(basis); }
    // The first basis of that name; null for none.
    const Basis_data* get_basis(const std::string& name) const;
    const std::vector<Basis_data>& get_basis_list() const { return m_bases; }

private:
    std::vector<Basis_data> m_bases;
};

class Object_tracker {
public:
    explicit Object_tracker(Context& context);
    ~Object_tracker();
    Object_tracker(const Object_tracker&) = delete;
    Object_tracker& operator=(const Object_tracker&) = delete;

    void set_transaction(DB::Transaction* transaction) { m_transaction = transaction; }
    void set_name(const char* name) { m_name = name ? name : ""; }
    const char* get_name() const { return m_name.c_str(); }
    void set_tagged(bool tagged) { m_tagged = tagged; }
    bool is_tagged() const { return m_tagged; }
    void set_label(int32_t label) { m_label = label; }
    int32_t get_label() const { return m_label; }
    void set_max_disp(double value) { m_max_disp = value; }
    double get_max_disp() const { return m_max_disp; }
    void set_bbox(const SCENE::Bbox& box) { m_bbox = box; }
    const SCENE::Bbox& get_bbox() const { return m_bbox; }
    void set_motion(const SCENE::Bbox& box) { m_motion = box; }
    const SCENE::Bbox& get_motion() const { return m_motion; }

    Basis_tracker* get_basis_tracker() const { return m_basis.get(); }
    Group_tracker* get_group_tracker() const { return m_group.get(); }
    Approx_tracker* get_approx_tracker() const { return m_approx.get(); }
    Trilist_tracker* get_trilist_tracker() const { return m_trilist.get(); }

    Basis_tracker* create_basis_tracker();
    Group_tracker* create_group_tracker(Scene_tracker& scene);
    void create_hair_tracker() { m_hair = true; }
    Trilist_tracker_old* create_trilist_old();
    Trilist_tracker_new* create_trilist_new();
    Approx_tracker* create_approx_tracker();

    // The class id of what create_object makes; 0 for an object without geometry.
    uint32_t get_object_type() const;
    // The object, checked, owned by the caller; null when its data is inconsistent.
    SCENE::Object* create_object();
    void init();
    void clear() { init(); }

private:
    Context& m_context;
    DB::Transaction* m_transaction = nullptr;
    bool m_tagged = false;
    int32_t m_label = 0;
    double m_max_disp = 0.0;
    SCENE::Bbox m_bbox;
    SCENE::Bbox m_motion;
    std::unique_ptr<Basis_tracker> m_basis;
    std::unique_ptr<Group_tracker> m_group;
    bool m_hair = false;
    std::unique_ptr<Trilist_tracker> m_trilist;
    std::unique_ptr<Approx_tracker> m_approx;
    std::string m_name;
};

} // namespace IMPQV
} // namespace QV

#endif
