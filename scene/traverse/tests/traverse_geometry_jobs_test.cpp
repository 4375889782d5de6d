// The geometry jobs of object leaves: what the traversal asks of the geometry approximation
// for every occurrence of an object, and which occurrences share a tessellation, on a full
// traversal and when an update changes an approximation.
#include "scene/traverse/traverse_geometry_jobs.h"
#include "scene/traverse/traverse_run.h"
#include "scene/traverse/traverse_update.h"
#include "scene/traverse/tests/traversal_db_fixture.h"

#include "db/core/access.h"
#include "scene/element/options.h"
#include "scene/element/scene_object.h"
#include "scene/traverse/traverse_access.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

namespace {

using namespace QV::TRAVERSE;
using namespace traversal_testing;
using QV::DB::Tag;

// Hands out numbered stand-in tags and records every request.
class Recording_jobs : public Geometry_jobs {
public:
    // Writes both results into the leaf, where the tests later compare them between occurrences.
    // The logged text holds the leaf index, so the order and number of requests can be checked as
    // plain strings.
    void create_preprocess_jobs(QV::DB::Transaction*, Tag object, std::uint32_t leaf_index,
                                Leaf_object* leaf) override
    {
        calls.push_back("preprocess " + std::to_string(leaf_index));
        leaf->m_geometry_tag = next();
        leaf->m_dual_graph = next();
        (void)object;
    }
    // Sets only the geometry tag and leaves the leaf's dual graph as it was.
    void create_preprocess_jobs_for_animated_mesh(QV::DB::Transaction*, Tag, std::uint32_t leaf_index,
                                                  Leaf_object* leaf) override
    {
        calls.push_back("animated " + std::to_string(leaf_index));
        leaf->m_geometry_tag = next();
    }
    // Returns the tag instead of writing it to the leaf. The shared argument becomes part of the
    // text, so "static 0 shared" and "static 0" are different requests to a test.
    Tag create_static_region_list_job(QV::DB::Transaction*, Tag, std::uint32_t leaf_index,
                                      bool shared) override
    {
        calls.push_back("static " + std::to_string(leaf_index) + (shared ? " shared" : ""));
        return next();
    }
    Tag create_dynamic_region_list_job(QV::DB::Transaction*, Tag, std::uint32_t leaf_index) override
    {
        calls.push_back("dynamic " + std::to_string(leaf_index));
        return next();
    }
    // Numbers run upward from 900001 and do not repeat within a fixture, so two leaves with equal
    // tags must have got them from the same request.
    Tag next() { return Tag(++m_last); }

    std::vector<std::string> calls;

private:
    std::uint32_t m_last = 900000;
};

class Geometry_jobs_test : public Traversal_db_test {
protected:
    // Installs the address of a member, so the destructor has to take it out again. Its body runs
    // before jobs is destroyed, and no dangling pointer stays behind for the next test.
    Geometry_jobs_test() { install_geometry_jobs(&jobs); }
    ~Geometry_jobs_test() override { install_geometry_jobs(nullptr); }

    // Gives the element one approximation with u in both directions. The old attribute of the same
    // id is detached first, because the update test calls this on instances that already have one.
    static void set_approx(QV::SCENE::Scene_element_base* element, float u, std::uint8_t method)
    {
        QV::SCENE::Approx approx;
        approx.const_u = approx.const_v = u;
        approx.method = method;
        Attribute* attribute = QV::SCENE::Approx::create_attribute(&approx, 1, nullptr, false);
        element->get_attributes().detach(attribute->get_id());
        element->get_attributes().attach(Attribute_ptr(attribute));
    }
    // Instances of one cube, each with the approximation given (u < 0: none).
    Tag scene_of(const std::vector<std::pair<float, std::uint8_t>>& approximations)
    {
        object = cube("cube");
        std::vector<Tag> members;
        for (std::size_t i = 0; i < approximations.size(); ++i) {
            QV::INSTANCE::Instance* element = nullptr;
            // All instances refer to the same cube and differ only in their move along x, so
            // sharing can depend on nothing but their approximations.
            members.push_back(instance(("i" + std::to_string(i)).c_str(), object,
                                       translate(double(i), 0, 0), &element));
            if (approximations[i].first >= 0)
                set_approx(element, approximations[i].first, approximations[i].second);
        }
        // Copied before the camera joins the members, so instances[i] is the i-th occurrence of
        // the cube.
        instances = members;
        camera = camera_instance("cam", Matrix4d::identity());
        members.push_back(camera);
        root = group("root", members);
        options = store(new QV::OPTIONS::Options, "opt");
        // The traversal is given the scene's own tag while it runs, so the tag is reserved ahead
        // and the finished scene is stored under it.
        const Tag tag = transaction->reserve_tag();
        auto* scene = new Scene;
        do_traverse(scene, "test", transaction, Tag(), tag, true, root, camera, options);
        transaction->store(tag, scene, nullptr, Tag(), 255, QV::DB::JOURNAL_ALL, 255);
        return tag;
    }
    // Lists the static region list tag of each top-level object in index order. The tests rely on
    // entry i belonging to instance i.
    std::vector<Tag> static_jobs(Tag scene_tag)
    {
        Access_scene scene(scene_tag, transaction);
        std::vector<Tag> out;
        for (std::uint32_t i = 0; i < scene.nr_of_objects(Leaf_id::TOP_LEVEL); ++i)
            out.push_back(scene.get_object(Leaf_id(Leaf_id::TOP_LEVEL, i))->m_static_region_list);
        return out;
    }

    Recording_jobs jobs;
    Tag object, camera, root, options;
    std::vector<Tag> instances;
};

const std::uint8_t PARAMETRIC = QV::SCENE::Approx::PARAMETRIC;
const std::uint8_t LENGTH_PIXEL = QV::SCENE::Approx::LENGTH_PIXEL;

} // namespace

TEST_F(Geometry_jobs_test, occurrences_share_a_tessellation_while_their_approximations_agree)
{
    struct Case {
        const char* what;
        std::vector<std::pair<float, std::uint8_t>> approximations;
        // Which earlier occurrence's static job each occurrence shares (-1: its own).
        std::vector<int> shares;
    } const cases[] = {
        {"no approximation anywhere", {{-1, 0}, {-1, 0}, {-1, 0}}, {-1, 0, 0}},
        {"equal approximations", {{4, PARAMETRIC}, {4, PARAMETRIC}}, {-1, 0}},
        {"another approximation", {{4, PARAMETRIC}, {8, PARAMETRIC}, {4, PARAMETRIC}}, {-1, -1, 0}},
        {"one with and one without", {{4, PARAMETRIC}, {-1, 0}}, {-1, -1}},
        {"a view-dependent approximation is never shared", {{4, LENGTH_PIXEL}, {4, LENGTH_PIXEL}},
         {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the requests of the case before must go before the next
        // traversal.
        jobs.calls.clear();
        const Tag scene_tag = scene_of(c.approximations);
        const std::vector<Tag> statics = static_jobs(scene_tag);
        ASSERT_EQ(statics.size(), c.shares.size());
        int own = 0;
        for (std::size_t i = 0; i < statics.size(); ++i) {
            EXPECT_TRUE(statics[i].is_valid());
            if (c.shares[i] < 0) {
                ++own;
                // A job of its own must differ from those of all earlier occurrences, not just
                // from the first one's.
                for (std::size_t k = 0; k < i; ++k)
                    EXPECT_NE(statics[i], statics[k]) << "occurrence " << i;
            } else {
                EXPECT_EQ(statics[i], statics[std::size_t(c.shares[i])]) << "occurrence " << i;
            }
        }
        // The object is preprocessed once; every occurrence has its dynamic region list.
        std::vector<std::string> expected{"preprocess 0", "static 0 shared", "dynamic 0"};
        // For the approximations 4, 8, 4 the list becomes preprocess 0, static 0 shared, dynamic
        // 0, static 1 shared, dynamic 1, dynamic 2. The third occurrence reuses the first one's
        // job, so it has no static entry. The word "shared" is expected even for view-dependent
        // occurrences, whose jobs nobody else takes.
        for (std::size_t i = 1; i < statics.size(); ++i) {
            if (c.shares[i] < 0)
                expected.push_back("static " + std::to_string(i) + " shared");
            expected.push_back("dynamic " + std::to_string(i));
        }
        EXPECT_EQ(jobs.calls, expected);
        Access_scene scene(scene_tag, transaction);
        // Geometry and dual graph come from the single preprocess request, so they agree even
        // where the static jobs differ.
        const Leaf_object* first = scene.get_object(Leaf_id(Leaf_id::TOP_LEVEL, 0));
        for (std::uint32_t i = 1; i < statics.size(); ++i) {
            const Leaf_object* leaf = scene.get_object(Leaf_id(Leaf_id::TOP_LEVEL, i));
            EXPECT_EQ(leaf->m_geometry_tag, first->m_geometry_tag);
            EXPECT_EQ(leaf->m_dual_graph, first->m_dual_graph);
        }
    }
}

// Starts from three occurrences that share one static job, edits one instance and updates the
// scene in place. The checks compare tags after the update with each other and with those from
// before.
TEST_F(Geometry_jobs_test, an_update_that_changes_an_approximation_ends_the_sharing_it_breaks)
{
    struct Case {
        const char* what;
        std::size_t edited;
        float u;
        // Static jobs after the update: equal to the first occurrence's, per occurrence.
        std::vector<bool> shares_first;
    } const cases[] = {
        {"the later occurrence changes", 1, 8, {true, false, true}},
        {"the first occurrence changes", 0, 8, {true, false, false}},
        {"a change to the same value", 1, 4, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tag scene_tag = scene_of({{4, PARAMETRIC}, {4, PARAMETRIC}, {4, PARAMETRIC}});
        const std::vector<Tag> before = static_jobs(scene_tag);
        ASSERT_EQ(before[1], before[0]);
        ASSERT_EQ(before[2], before[0]);
        {
            // The edit lives only in this block, so it is over before the update looks at the
            // instance.
            QV::DB::Edit<QV::INSTANCE::Instance> edited(instances[c.edited], transaction,
                                                        QV::DB::JOURNAL_ALL);
            set_approx(edited.get_ptr(), c.u, PARAMETRIC);
        }
        jobs.calls.clear();
        ASSERT_TRUE(Scene::update("test", transaction, scene_tag, root, camera, options))
            << log.all_text();
        const std::vector<Tag> after = static_jobs(scene_tag);
        ASSERT_EQ(after.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(after[i].is_valid());
            // Entry 0 is compared with itself and is true in every row; the other entries tell who
            // still shares with it.
            EXPECT_EQ(after[i] == after[0], c.shares_first[i]) << "occurrence " << i;
        }
        // The occurrences that still agree with each other keep their one job.
        if (c.edited == 0) {
            EXPECT_EQ(after[1], after[2]);
        }
        // The first occurrence keeps its tag even when it is the one edited. In that row the other
        // two leave the old job and meet on a new one, which is why they equal each other but not
        // the first.
        EXPECT_EQ(after[0], before[0]);
    }
}

TEST(Geometry_jobs, sharing_compares_approximations_exactly)
{
    Leaf_object a, b;
    a.m_has_approx = b.m_has_approx = true;
    a.m_approx.const_u = b.m_approx.const_u = 2;
    EXPECT_TRUE(can_share_tessellation(a, b, 0));
    // A difference of one in a single field is enough to refuse sharing, though const_u and
    // const_v still agree.
    a.m_approx.sharp = std::uint8_t(b.m_approx.sharp + 1);
    EXPECT_FALSE(can_share_tessellation(a, b, 0));
    a.m_approx.sharp = b.m_approx.sharp;
    // NaN is unequal to itself, so two leaves with the same NaN do not share. The outcome is an
    // extra tessellation, not a wrongly shared one.
    a.m_approx.const_v = b.m_approx.const_v = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(can_share_tessellation(a, b, 0));
    // Puts the field back to equal values; with the NaN left in, the checks below would refuse for
    // that reason alone.
    a.m_approx.const_v = b.m_approx.const_v = 0;
    // Trimming curves count for free-form objects only.
    a.m_has_approx_curve = true;
    // Only one of the two leaves has a curve approximation now. The same pair may share under the
    // class id ending in T and may not under the one ending in F.
    EXPECT_TRUE(can_share_tessellation(a, b, QV::SCENE::make_class_id('_', 'O', 'b', 'T')));
    EXPECT_FALSE(can_share_tessellation(a, b, QV::SCENE::make_class_id('_', 'O', 'b', 'F')));
}
