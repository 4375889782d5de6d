/*
 * Connects the traversal to the jobs that prepare geometry and build region lists. Starting the
 * module binds the modules it depends on, starts the tessellators so that they can fill the shared
 * builders table, publishes the tuning values, and last installs the object through which the
 * traversal asks for jobs. Those requests create a job, set its flags and store it in the
 * transaction, and the leaf or the caller then holds the tag. The remaining functions edit a
 * triangle mesh in place: moving it, reordering it and attaching derivatives.
 */
#include "geometry/gap/gap.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "geometry/ffsconv/ffsconv.h"
#include "geometry/ffscurve/ffscurve.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib.h"
#include "geometry/geolib/geolib.h"
#include "geometry/topology/topology.h"
#include "geometry/topology/topology_job.h"
#include "sched/data/data_module.h"
#include "scene/element/scene_module.h"
#include "scene/element/scene_object_ffs.h"
#include "scene/element/scene_object_poly.h"
#include "scene/traverse/traverse_geometry_jobs.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace QV {
namespace GAP {

namespace {
SYSTEM::Module_registration<Gap_module> s_registration(SYSTEM::M_GAP, "GAP", "GAP");
}

// The table is made on the first call, so a tessellator can fill its entries whatever the order in
// which modules start.
Builders& get_builders()
{
    static Builders builders;
    return builders;
}

// The region builders and tessellators sit above this module and offer their builders when
// they start; they are started by name, so that the ones linked in serve their kinds.
const char* const s_tessellator_modules[] = {"FFSREG", "FFSTESS", "SDSTESS", "GEOLIB",
                                             "TRIANGULATE", "TRIQREG", "TRIQTESS"};

// Keeps the other modules in use for as long as this one lives. The destructor body runs before
// the members are destroyed, so the tessellators exit while the five modules below are still held.
struct Gap_module::Handles {
    // Holds just the names whose start succeeded, so that each exit_module() matches an
    // init_module(). They are undone in reverse order.
    std::vector<const char*> started;
    ~Handles()
    {
        for (auto it = started.rbegin(); it != started.rend(); ++it)
            SYSTEM::Module_registration_entry::exit_module(*it);
    }
    // init() binds the five handles in this order, and as members they are destroyed in the
    // reverse order.
    SYSTEM::Access_module<GAPLIB::Gaplib_module> gaplib{true};
    SYSTEM::Access_module<TOPOLOGY::Topology_module> topology{true};
    SYSTEM::Access_module<FFSCONV::Ffsconv_module> ffsconv{true};
    SYSTEM::Access_module<FFSCURVE::Ffscurve_module> ffscurve{true};
    SYSTEM::Access_module<NSCENE::Scene_module> scene{true};
};

Gap_module::Gap_module() : m_handles(new Handles) {}

// This body runs before m_handles is destroyed, so the settings are reset while the gaplib module
// is still held. It also has to be defined here, where Handles is a complete type.
Gap_module::~Gap_module()
{
    // The values go back to their defaults with the module.
    GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
}

SYSTEM::Module_registration_entry* Gap_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

// Makes the five classes constructible by class id when they are read back. Region classes are not
// among them: they are registered separately, with the manager and with Dynamic_region_list. A
// null manager is ignored.
void Gap_module::register_classes(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    manager->register_class(Static_region_list_job::CLASS_ID, &Static_region_list_job::factory);
    manager->register_class(Dynamic_region_list_job::CLASS_ID, &Dynamic_region_list_job::factory);
    manager->register_class(Static_region_list::CLASS_ID, &Static_region_list::factory);
    manager->register_class(Dynamic_region_list::CLASS_ID, &Dynamic_region_list::factory);
    manager->register_class(To_bezier_job::CLASS_ID, &To_bezier_job::factory);
}

namespace {

void bad_setting(const char* key)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_GAP, LOG::ILogger::GEO, 10,
                              "bad value for \"%s\" in the configuration, the default is kept", key);
}

} // namespace

// Starts from the defaults and overwrites a field only with a value that passes its check, so the
// result is usable even for a null or partly wrong configuration. When update_value() returns
// false, a non-empty get_value() tells a value of the wrong type, which gets a warning, from a
// missing one, which does not.
GAPLIB::Approx_settings Gap_module::read_settings(const CONFIG::Config_registry* config)
{
    GAPLIB::Approx_settings settings;
    if (!config)
        return settings;
    // Read as a signed int so that a negative entry can be recognised: -5 fails the test below
    // instead of wrapping to 4294967291.
    int size = int(settings.static_region_size);
    if (CONFIG::update_value(*config, "static_region_size", size)) {
        if (size > 0)
            settings.static_region_size = uint32_t(size);
        else
            bad_setting("static_region_size");
    } else if (!config->get_value("static_region_size").empty()) {
        bad_setting("static_region_size");
    }
    bool weld = settings.enable_vertex_welding;
    if (CONFIG::update_value(*config, "enable_vertex_welding", weld))
        settings.enable_vertex_welding = weld;
    else if (!config->get_value("enable_vertex_welding").empty())
        bad_setting("enable_vertex_welding");
    // A size must be a positive number; the outside factor divides by 1 + itself, so it must
    // not be negative.
    struct Float_key {
        // Points into the local settings, so the loop below writes straight to the result.
        const char* key;
        float* value;
        bool zero_allowed;
    } keys[] = {{"dynamic_region_size", &settings.dynamic_region_size, false},
                {"dynamic_region_size_outside_view_factor",
                 &settings.dynamic_region_size_outside_view_factor, true}};
    for (const Float_key& k : keys) {
        // A local copy takes the value first; the setting stays untouched until the range check
        // has passed.
        float value = *k.value;
        if (CONFIG::update_value(*config, k.key, value)) {
            // Infinity would pass the comparison with zero, so it is ruled out separately. A zero
            // is kept for the outside factor, where the divisor becomes 1, but brings a warning
            // for dynamic_region_size.
            if (std::isfinite(value) && (value > 0 || (k.zero_allowed && value == 0)))
                *k.value = value;
            else
                bad_setting(k.key);
        } else if (!config->get_value(k.key).empty()) {
            bad_setting(k.key);
        }
    }
    return settings;
}

namespace {

// What the traversal asks for every object leaf, answered by this module while it runs.
class Object_leaf_jobs : public TRAVERSE::Geometry_jobs {
public:
    void create_preprocess_jobs(DB::Transaction* transaction, DB::Tag object,
                                uint32_t leaf_index, TRAVERSE::Leaf_object* leaf) override
    {
        // The access supplies both the element and the transaction to the call below, so neither
        // is passed separately.
        const DB::Access<SCENE::Object> access(object, transaction);
        Gap_module::create_preprocess_jobs(access, leaf_index, leaf);
    }
    void create_preprocess_jobs_for_animated_mesh(DB::Transaction* transaction, DB::Tag scene,
                                                  uint32_t leaf_index,
                                                  TRAVERSE::Leaf_object* leaf) override
    {
        Gap_module::create_preprocess_jobs_for_animated_mesh(transaction, scene, leaf_index, leaf);
    }
    DB::Tag create_static_region_list_job(DB::Transaction* transaction, DB::Tag scene,
                                          uint32_t leaf_index, bool shared) override
    {
        return Gap_module::create_static_region_list_job(transaction, scene, leaf_index, shared);
    }
    DB::Tag create_dynamic_region_list_job(DB::Transaction* transaction, DB::Tag scene,
                                           uint32_t leaf_index) override
    {
        return Gap_module::create_dynamic_region_list_job(transaction, scene, leaf_index);
    }
};

// Has no state of its own. Static storage keeps the pointer that init() installs valid while the
// module starts and stops, and lets exit() recognise it.
Object_leaf_jobs s_object_leaf_jobs;

} // namespace

void Gap_module::exit()
{
    // Removes just this module's own object; if another one has been installed since, it stays.
    if (TRAVERSE::get_geometry_jobs() == &s_object_leaf_jobs)
        TRAVERSE::install_geometry_jobs(nullptr);
}

// The order matters: dependencies are bound before the tessellators start, and the traversal gets
// its job source last, when builders and settings are in place. A tessellator, data or
// configuration module that is absent does not make the start fail.
bool Gap_module::init()
{
    m_handles->gaplib.bind();
    m_handles->topology.bind();
    m_handles->ffsconv.bind();
    m_handles->ffscurve.bind();
    m_handles->scene.bind();
    // A name that cannot be started is skipped, which leaves its builders empty; the functions
    // below test the preprocessing builders before calling them.
    for (const char* name : s_tessellator_modules)
        if (SYSTEM::Module_registration_entry::init_module(name))
            m_handles->started.push_back(name);
    if (DATA::mod_data)
        register_classes(DATA::mod_data->get_deserialization_manager());
    SYSTEM::Access_module<CONFIG::Config_module, SYSTEM::OPTIONAL> config;
    const CONFIG::Config_registry* registry = nullptr;
    // Without an initialised configuration module the registry stays null, and read_settings()
    // then returns the defaults.
    if (config.get() && config.get_status() == SYSTEM::INITIALIZED)
        registry = config->get_configuration();
    GAPLIB::set_approx_settings(read_settings(registry));
    TRAVERSE::install_geometry_jobs(&s_object_leaf_jobs);
    return true;
}

namespace {

// Flags such as set_isshared() are set before this call, and the callers do not touch the job
// afterwards; they keep only the tag.
DB::Tag store(DB::Transaction* transaction, SCHED::Job* job)
{
    return transaction->store_for_reference_counting(job, nullptr, DB::Tag(), 0, 255);
}

} // namespace

// The object must be of the free-form class, since its tag is read as such;
// create_preprocess_jobs() checks the class id first. The job is given the tag, not the object's
// data.
To_bezier_job* Gap_module::convert_to_bezier_job(DB::Transaction* transaction, DB::Tag object)
{
    DB::Access<SCENE::Object_ffs> access(DB::Typed_tag<SCENE::Object_ffs>(object), transaction);
    if (!FFSCONV::Ffsconv_module::needs_conversion_to_bezier(&access))
        return nullptr;
    To_bezier_job* job = new To_bezier_job(object);
    job->set_isshared(true);
    return job;
}

// Works in two steps that must stay in this order. A preparation job, if one is needed, replaces
// the leaf's geometry tag; the dual graph job is then made from that new tag, so the graph
// describes the prepared mesh and not the one it came from. With a null element, transaction or
// leaf nothing is changed.
void Gap_module::create_preprocess_jobs(const DB::Access<SCENE::Object>& object, uint32_t,
                                        TRAVERSE::Leaf_object* leaf)
{
    const SCENE::Object* element = object.get_ptr();
    DB::Transaction* transaction = object.get_transaction();
    if (!element || !transaction || !leaf)
        return;
    // The exact class id of the stored object chooses the job. It still names the source kind
    // after the geometry tag has been replaced.
    const uint32_t kind = element->get_class_id();
    const Builders& builders = get_builders();
    SCHED::Job* job = nullptr;
    if (kind == SCENE::Object_ffs::CLASS_ID) {
        job = convert_to_bezier_job(transaction, leaf->m_geometry_tag);
    } else if (kind == SCENE::Object_poly::CLASS_ID) {
        if (builders.poly_triangulation)
            job = builders.poly_triangulation(transaction, leaf->m_geometry_tag,
                                              GAPLIB::get_approx_settings().enable_vertex_welding,
                                              true);
    } else if (kind == SCENE::Object_tri::CLASS_ID || kind == SCENE::Object_triquad::CLASS_ID) {
        // The last argument asks for the mesh to be checked, so the result can be null, in which
        // case the leaf keeps its tag.
        if (builders.triq_preprocessing)
            job = builders.triq_preprocessing(transaction, leaf->m_geometry_tag, true);
    }
    if (job)
        leaf->m_geometry_tag = store(transaction, job);
    // Polygon objects are tested by kind because the element is still the polygon object, not its
    // triangulation. Free-form objects get no dual graph here.
    if (element->is_type_of(SCENE::Object_tri::CLASS_ID) || kind == SCENE::Object_poly::CLASS_ID)
        leaf->m_dual_graph =
            store(transaction, TOPOLOGY::create_dual_job(transaction, leaf->m_geometry_tag, false));
}

// The same two steps for an animated mesh, with both jobs marked as not shared. The mesh is not
// checked first, and the dual graph again follows the leaf's current tag.
void Gap_module::create_preprocess_jobs_for_animated_mesh(DB::Transaction* transaction, DB::Tag,
                                                          uint32_t, TRAVERSE::Leaf_object* leaf)
{
    if (!transaction || !leaf)
        return;
    const Builders& builders = get_builders();
    if (builders.triq_preprocessing) {
        if (SCHED::Job* job = builders.triq_preprocessing(transaction, leaf->m_geometry_tag, false)) {
            job->set_isshared(false);
            leaf->m_geometry_tag = store(transaction, job);
        }
    }
    SCHED::Job* dual = TOPOLOGY::create_dual_job(transaction, leaf->m_geometry_tag, false);
    dual->set_isshared(false);
    leaf->m_dual_graph = store(transaction, dual);
}

// The caller decides on sharing; the job is marked as a parent and as local, and only its tag is
// returned.
DB::Tag Gap_module::create_static_region_list_job(DB::Transaction* transaction, DB::Tag scene,
                                                  uint32_t leaf_index, bool shared)
{
    Static_region_list_job* job = new Static_region_list_job(scene, leaf_index);
    job->set_isshared(shared);
    job->set_isparent(true);
    job->set_islocal(true);
    return store(transaction, job);
}

// Differs from the static list job in two flags: it is always shared, and it is not marked as
// local.
DB::Tag Gap_module::create_dynamic_region_list_job(DB::Transaction* transaction, DB::Tag scene,
                                                   uint32_t leaf_index)
{
    Dynamic_region_list_job* job = new Dynamic_region_list_job(scene, leaf_index);
    job->set_isshared(true);
    job->set_isparent(true);
    return store(transaction, job);
}

void Gap_module::transform(const Matrix4x4d& m, const Matrix4x4d& normals, SCENE::Object_tri* mesh,
                           bool recompute_bboxes)
{
    // Points are row vectors, so row 3 of the matrix is the translation: with the identity and
    // m(3, 0) = 2, the point (1, 0, 0) becomes (3, 0, 0).
    for (SCENE::Vector3& p : mesh->edit_vectors()) {
        double x[3];
        for (int j = 0; j < 3; ++j)
            x[j] = p.x * m(0, j) + p.y * m(1, j) + p.z * m(2, j) + m(3, j);
        // Computed from the old point, which is replaced only at the end of the loop body. With w
        // = 2 an x of 4 becomes 2; a w of 0 is left alone to avoid dividing by it.
        const double w = p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3);
        if (w != 0.0 && w != 1.0)
            for (double& c : x)
                c /= w;
        p = SCENE::make_vector3(float(x[0]), float(x[1]), float(x[2]));
    }
    auto empty_box = [] {
        SCENE::Bbox box = SCENE::Bbox::empty();
        return box;
    };
    // The old box no longer fits the moved points. A caller that declines the recomputation gets
    // an empty box and has to compute one before relying on it.
    if (recompute_bboxes)
        mesh->bbox_recalculate(nullptr);
    else
        mesh->set_bbox(empty_box());
    ATTR::Attribute_set& attributes = mesh->get_attributes();
    if (ATTR::Attribute* normal = attributes.lookup(SCENE::ATTR_OBJ_NORMAL)) {
        // An array size of 0 means one value per list entry: 100 entries count as 100 values with
        // size 0 and as 300 with size 3.
        const uint32_t count = normal->get_listsize() * std::max<uint32_t>(1, normal->get_arraysize());
        // Twelve bytes are three floats; normals stored in another form are left unchanged, as is
        // an empty list.
        if (normal->get_listsize() > 0 && normal->get_type().sizeof_elem() == 12) {
            float* values = reinterpret_cast<float*>(normal->set_values(0));
            for (uint32_t i = 0; i < count; ++i) {
                float* n = values + 3 * i;
                double out[3];
                // Rows times the normal is the transposed product of the one used for points, so
                // passing the inverse of the point matrix keeps normals perpendicular. For a scale
                // of 2 in x, the inverse turns (1, 1, 0) into (0.5, 1, 0); the length is not
                // restored. The temporary is needed because each component reads all three old
                // ones.
                for (int r = 0; r < 3; ++r)
                    out[r] = n[0] * normals(r, 0) + n[1] * normals(r, 1) + n[2] * normals(r, 2);
                for (int r = 0; r < 3; ++r)
                    n[r] = float(out[r]);
            }
        }
    }
    if (ATTR::Attribute* motion = attributes.lookup(SCENE::ATTR_OBJ_MOTION)) {
        const uint32_t count = motion->get_listsize() * std::max<uint32_t>(1, motion->get_arraysize());
        if (motion->get_listsize() > 0 && motion->get_type().sizeof_elem() == 12) {
            float* values = reinterpret_cast<float*>(motion->set_values(0));
            for (uint32_t i = 0; i < count; ++i) {
                float* v = values + 3 * i;
                double out[3];
                // Motion vectors are directions: they use the same row-vector product as the
                // points, but without the translation row and without dividing by w.
                for (int c = 0; c < 3; ++c)
                    out[c] = v[0] * m(0, c) + v[1] * m(1, c) + v[2] * m(2, c);
                for (int c = 0; c < 3; ++c)
                    v[c] = float(out[c]);
            }
        }
        // The motion box is touched only when the mesh has motion, and follows the same rule as
        // the plain box.
        if (recompute_bboxes)
            mesh->bbox_m_recalculate(nullptr);
        else
            mesh->set_bbox_m(empty_box());
    }
}

bool Gap_module::reorder(SCENE::Object_tri* mesh, const uint32_t* permutation, bool reorder_vectors,
                         float threshold)
{
    // Triangles go first because the vectors are renumbered by their first use in the new triangle
    // order. A false result concerns only the vectors; the triangles have been reordered either
    // way.
    GEOLIB::Geolib_module::reorder_triangles(mesh, permutation, true);
    if (!reorder_vectors)
        return false;
    return GEOLIB::Geolib_module::reorder_vectors_from_triangles(mesh, threshold);
}

void Gap_module::attach_derivatives(SCENE::Object_tri* mesh, DB::Transaction* transaction)
{
    if (!mesh)
        return;
    // The mesh is both the source that is read and the target that receives the derivatives.
    GEOLIB::Geolib_module::attach_derivatives(SCENE::Access_object<SCENE::Object_tri>(mesh, transaction), mesh);
}

} // namespace GAP
} // namespace QV
