/*
 * Turns leaves filled in by a test into stored scenes and region lists. A Scene_fixture gathers
 * leaves in memory, and store() copies them into pages, stores the pages and then the scene that
 * lists their tags, so a leaf edited after store() leaves the stored scene as it was. An object's
 * region list must be stored first, because the leaf refers to it by tag. Meshes given to
 * store_regions() must not be used by the caller afterwards.
 */
#include "raytrace/ral/testing/ral_fixtures.h"

#include "db/pager/pager.h"

namespace QV {
namespace RAL {
namespace TESTING {

// Shared by all jobs of the process, so a test that checks it has to reset it first.
std::atomic<unsigned> Mesh_job::runs{0};

DB::Element_base* Mesh_job::execute(DB::Transaction*) const
{
    ++runs;
    auto* mesh = new SCENE::Object_tri;
    mesh->edit_vectors() = m_positions;
    mesh->edit_corners() = m_corners;
    return mesh;
}

const SERIAL::Serializable* Mesh_job::serialize(SERIAL::Serializer* s) const
{
    SCHED::Job::serialize(s);
    // Each array is preceded by its length in 32 bits, and deserialize() must read in this same
    // order and with these widths.
    s->write(static_cast<std::uint32_t>(m_positions.size()));
    for (const SCENE::Vector3& v : m_positions)
        for (int a = 0; a < 3; ++a)
            s->write(v[a]);
    s->write(static_cast<std::uint32_t>(m_corners.size()));
    for (std::uint32_t c : m_corners)
        s->write(c);
    return this + 1;
}

SERIAL::Serializable* Mesh_job::deserialize(SERIAL::Deserializer* d)
{
    SCHED::Job::deserialize(d);
    std::uint32_t n = 0;
    d->read(&n);
    m_positions.clear();
    // The validity check ends the loop once reading fails, so a damaged length does not run on to
    // n.
    for (std::uint32_t i = 0; i < n && d->is_valid(); ++i) {
        SCENE::Vector3 v;
        for (int a = 0; a < 3; ++a)
            d->read(&v[a]);
        m_positions.push_back(v);
    }
    d->read(&n);
    m_corners.clear();
    for (std::uint32_t i = 0; i < n && d->is_valid(); ++i) {
        std::uint32_t c = 0;
        d->read(&c);
        m_corners.push_back(c);
    }
    return this + 1;
}

SCENE::Object_tri* make_grid(unsigned n, float dx, float dy, float dz)
{
    auto* mesh = new SCENE::Object_tri;
    // Vertices go row by row with x fastest, so vertex (x, y) has the index y * (n + 1) + x.
    for (unsigned y = 0; y <= n; ++y)
        for (unsigned x = 0; x <= n; ++x)
            mesh->add_vector(SCENE::make_vector3(float(x) + dx, float(y) + dy, dz));
    for (unsigned y = 0; y < n; ++y)
        for (unsigned x = 0; x < n; ++x) {
            // For n = 2 the last square has a = 4, b = 5, c = 7, d = 8, and its second triangle,
            // number 7 of 0 to 7, is (7, 5, 8).
            const std::uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            mesh->add_tri(SCENE::Tri{{a, b, c}});
            mesh->add_tri(SCENE::Tri{{c, b, d}});
        }
    return mesh;
}

TRAVERSE::Matrix4d translation(double x, double y, double z)
{
    TRAVERSE::Matrix4d m = TRAVERSE::Matrix4d::identity();
    // Vectors are rows, so the translation sits in the fourth row.
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

void set_flag(TRAVERSE::Leaf& leaf, std::uint32_t bit, bool value)
{
    // Presence is marked for false too; otherwise the leaf would inherit the bit instead of
    // clearing it.
    leaf.m_flags_present |= bit;
    if (value)
        leaf.m_flags |= bit;
    else
        leaf.m_flags &= ~bit;
}

namespace {

// Holds for pure translations, which is what the matrix of a fixture's sub-assembly has to be.
TRAVERSE::Matrix4d inverse_translation(const TRAVERSE::Matrix4d& m)
{
    return translation(-m(3, 0), -m(3, 1), -m(3, 2));
}

template <class Table, class Leaves>
void fill(DB::Transaction* transaction, const Leaves& leaves, Table* table)
{
    typedef typename Table::Page Page;
    table->m_count = leaves.size();
    // Leaf i lands in slot i % PAGE_SIZE of page i / PAGE_SIZE; without leaves no page is stored.
    for (std::size_t first = 0; first < leaves.size(); first += Page::PAGE_SIZE) {
        auto* page = new Page;
        for (std::size_t i = first; i < leaves.size() && i < first + Page::PAGE_SIZE; ++i)
            page->m_entries[i - first] = leaves[i];
        table->m_pages.push_back(transaction->store(page));
    }
}

} // namespace

TRAVERSE::Leaf_object& Scene_fixture::add_object(DB::Tag element)
{
    // Growing a deque at its end keeps references valid, so a test may go on filling earlier
    // leaves.
    objects.emplace_back();
    objects.back().m_tag = element;
    return objects.back();
}

TRAVERSE::Leaf_light& Scene_fixture::add_light(DB::Tag element)
{
    lights.emplace_back();
    lights.back().m_tag = element;
    return lights.back();
}

Sub_assembly& Scene_fixture::add_assembly()
{
    assemblies.emplace_back();
    return assemblies.back();
}

DB::Tag Scene_fixture::store(DB::Transaction* transaction, DB::Tag over) const
{
    auto* scene = new TRAVERSE::Scene;
    scene->m_valid = true;
    scene->m_options.flag_values = flag_values;
    scene->m_options.flag_override = flag_override;
    fill(transaction, objects, &scene->m_objects);
    fill(transaction, lights, &scene->m_lights);
    fill(transaction, groups, &scene->m_movable_groups);
    std::deque<TRAVERSE::Leaf_assembly> leaves;
    for (const Sub_assembly& a : assemblies) {
        auto* inner = new TRAVERSE::Scene;
        inner->m_valid = true;
        inner->m_top_level = false;
        fill(transaction, a.objects, &inner->m_objects);
        // The leaf is copied because store() is const; the scene tag and inverse set below replace
        // whatever the test put there.
        leaves.push_back(a.leaf);
        leaves.back().m_scene = transaction->store(inner);
        leaves.back().m_world2obj = inverse_translation(a.leaf.m_obj2world);
    }
    fill(transaction, leaves, &scene->m_assemblies);
    if (!over.is_valid())
        return transaction->store(scene, "scene");
    transaction->store(over, scene);
    return over;
}

DB::Tag store_regions(DB::Transaction* transaction, const std::vector<SCENE::Object_tri*>& meshes,
                      bool as_job, std::uint32_t estimate)
{
    auto* list = new GAP::Static_region_list;
    for (SCENE::Object_tri* mesh : meshes) {
        // The box is taken in object space and before the mesh may be deleted; a mesh without
        // vertices keeps the empty box.
        GAP::Bbox3f box = GAP::empty_bbox();
        for (const SCENE::Vector3& v : mesh->get_vectors())
            for (int a = 0; a < 3; ++a) {
                box.min[a] = std::min(box.min[a], v[a]);
                box.max[a] = std::max(box.max[a], v[a]);
            }
        DB::Tag tag;
        if (as_job) {
            tag = transaction->store(new Mesh_job(*mesh));
            // The job holds its own copy of the arrays, while a mesh stored directly must stay
            // alive.
            delete mesh;
        } else {
            tag = transaction->store(mesh);
        }
        list->append(GAP::Static_region(box, GAP::empty_bbox(), tag, estimate, 0));
    }
    return transaction->store(list);
}

} // namespace TESTING
} // namespace RAL
} // namespace QV
