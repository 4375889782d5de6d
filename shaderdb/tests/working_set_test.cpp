/*
 * Drives the shader working set through scene edits and checks what it derives from them: which
 * shader instances share code, which parameters are constant across those instances, and when a
 * code's version rises. Most tests build the same small scene, update the set, edit the scene and
 * update again, since the set learns of an edit only through update_shader_set(). Keys lead from a
 * leaf to its shader and from there to its code. Other tests damage the set's containers on
 * purpose to see that the integrity check names the broken rule, or compare its text output.
 */
#include "shaderdb/shaderdb_working_set.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/function.h"
#include "shaderdb/testing/scene_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace QV;
using QV::DB::Tag;
using namespace QV::SHADERDB;
using namespace QV::SHADERDB::TESTING;
using QV::TRAVERSE::Leaf_id;

namespace QV {
namespace SHADERDB {

// Hands out writable references to the working set's own containers, so that a test can break a
// rule which the public calls keep. What is changed through them is the set under test itself and
// not a copy, and nothing is recomputed until the next update.
struct Working_set_test_access {
    static std::map<Shader_key, DETAIL::Shader_info_ptr>& shaders(Shader_working_set_imp& s) { return s.m_shaders; }
    static DETAIL::Code_users& users(Shader_working_set_imp& s) { return s.m_code_users; }
    static std::map<Shader_code_key, DETAIL::Shader_code_info>& infos(Shader_working_set_imp& s)
    {
        return s.m_code_infos;
    }
};

} // namespace SHADERDB
} // namespace QV

namespace {

// Two instances of "plastic" (inputs p and q) and one of "glass" (input r), each on an object.
struct Two_codes {
    Scene_fixture f;
    Tag plastic, glass;
    Tag a, b, c;
    std::uint32_t leaf_a, leaf_b, leaf_c;

    Two_codes()
    {
        plastic = f.declare("plastic", {scalar("p", 0.5f), scalar("q", 1.0f)});
        glass = f.declare("glass", {scalar("r", 1.5f)});
        // Both plastic instances have p = 0.25 but differ in q, 1 against 2. So p is constant for
        // their common code and q is not, which is the starting point that the tests build on.
        a = f.instance(plastic, {scalar("p", 0.25f), scalar("q", 1.0f)});
        b = f.instance(plastic, {scalar("p", 0.25f), scalar("q", 2.0f)});
        // The instance is given no inputs of its own; r is still listed among its parameters, as
        // the declaration has it.
        c = f.instance(glass, {});
        leaf_a = f.add_leaf(a);
        leaf_b = f.add_leaf(b);
        leaf_c = f.add_leaf(c);
        // The order a, b, c matters: tests remove objects by position, so the last one is glass
        // and the one at index 1 is the second plastic instance.
        f.add_object(leaf_a);
        f.add_object(leaf_b);
        f.add_object(leaf_c);
    }
    // The key is made from a fresh access to the scene on each call, so after an edit it belongs
    // to the edited scene.
    Shader_key key(std::uint32_t leaf) const { return make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, leaf), f.access()); }
    // p and q of an instance as "p:flag q:flag", in the list's order.
    std::string flags(const Shader_working_set& set, std::uint32_t leaf) const
    {
        std::string out;
        auto range = set.get_parameter_info(key(leaf));
        for (const Parameter_info* p = range.first; p != range.second; ++p)
            out += (out.empty() ? "" : " ") + p->m_name + ":" + (p->m_is_constant ? "1" : "0");
        return out;
    }
    std::uint32_t version(const Shader_working_set& set, std::uint32_t leaf) const
    {
        // Goes from leaf to shader key to code key to version. Leaves a and b share a code, so
        // they report the same version.
        return set.imp().get_code_version(set.imp().get_code_key(key(leaf)));
    }
    // p's flag alone.
    bool p_constant(const Shader_working_set& set, std::uint32_t leaf) const
    {
        // Searches by name, because the position of p in the list depends on the order of ids and
        // not on the order of declaration.
        auto range = set.get_parameter_info(key(leaf));
        for (const Parameter_info* p = range.first; p != range.second; ++p)
            if (p->m_name == "p")
                return p->m_is_constant;
        // GoogleTest's ASSERT macros return without a value and cannot be used in a function that
        // returns bool, so the failure is recorded this way and a value is still returned.
        ADD_FAILURE() << "no p";
        return false;
    }
    // Stores the instance again under its existing tag, so leaves and objects that refer to it
    // need no change. Both inputs are given each time, which is why callers repeat the q they want
    // to keep.
    void set_p(Tag instance, float p, float q) { f.instance(plastic, {scalar("p", p), scalar("q", q)}, instance); }
};

TEST(Working_set, constants_and_code_versions_follow_the_values)
{
    Two_codes s;
    Shader_working_set set;
    // Two counters are followed here. The set's version goes up with each update, even when the
    // scene is unchanged; a code's version starts at 1 and goes up only when its constants change,
    // in which parameters they are or in value.
    EXPECT_EQ(set.get_version(), 0u);
    set.update_shader_set(s.f.access());
    EXPECT_EQ(set.get_version(), 1u);
    EXPECT_EQ(set.imp().get_shader_count(), 3u);
    EXPECT_EQ(set.imp().get_code_count(), 2u);
    EXPECT_EQ(set.imp().get_code_key(s.key(s.leaf_a)), set.imp().get_code_key(s.key(s.leaf_b)));
    EXPECT_TRUE(s.p_constant(set, s.leaf_a));
    EXPECT_TRUE(s.p_constant(set, s.leaf_b));
    EXPECT_EQ(s.version(set, s.leaf_a), 1u);
    // A code of a single instance has every parameter constant.
    EXPECT_EQ(s.flags(set, s.leaf_c), "r:1");
    const DETAIL::Shader_code_info& info =
        set.imp().get_code_infos().at(set.imp().get_code_key(s.key(s.leaf_a)));
    // Constant indexes and constant values are parallel lists. With q differing between the
    // instances p is the only entry, and its value is at position 0.
    ASSERT_EQ(info.m_constant_indexes.size(), 1u);
    const float* value = nullptr;
    info.m_constant_values[0].get_value_p(value);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 0.25f);

    struct Step {
        const char* title;
        std::function<void()> edit;
        bool p_constant;
        std::uint32_t plastic_version;
        float constant_p; // 0 when p is not constant
    };
    // The steps build on each other and cannot be reordered: each one edits the scene the last one
    // left. The version goes 1, 2, 3, 4, since losing the constant, regaining it and giving it a
    // new value each count as a change. Going back to 0.25 does not bring back version 1.
    const std::vector<Step> steps = {
        {"an unchanged scene raises no code version", [] {}, true, 1, 0.25f},
        {"p changed in one instance is no longer constant", [&] { s.set_p(s.b, 0.75f, 2.0f); }, false, 2, 0},
        {"changed back it is constant again", [&] { s.set_p(s.b, 0.25f, 2.0f); }, true, 3, 0.25f},
        {"changed alike in both it stays constant with the new value",
         [&] {
             // Both instances are edited before the single update that follows, so the set never
             // sees them differ. An update in between would make p non-constant for a while and
             // cost an extra version.
             s.set_p(s.a, 0.5f, 1.0f);
             s.set_p(s.b, 0.5f, 2.0f);
         },
         true, 4, 0.5f},
    };
    // Starts at 1 for the update already made above.
    std::uint32_t updates = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        step.edit();
        set.update_shader_set(s.f.access());
        EXPECT_EQ(set.get_version(), ++updates);
        EXPECT_EQ(s.p_constant(set, s.leaf_a), step.p_constant);
        EXPECT_EQ(s.p_constant(set, s.leaf_b), step.p_constant);
        EXPECT_EQ(s.version(set, s.leaf_a), step.plastic_version);
        // The other code is left alone.
        EXPECT_EQ(s.version(set, s.leaf_c), 1u);
        // The record is looked up again after each update instead of relying on the reference
        // taken before the steps.
        const DETAIL::Shader_code_info& code =
            set.imp().get_code_infos().at(set.imp().get_code_key(s.key(s.leaf_a)));
        EXPECT_EQ(code.m_constant_values.size(), step.p_constant ? 1u : 0u);
        if (step.p_constant) {
            code.m_constant_values[0].get_value_p(value);
            EXPECT_EQ(*value, step.constant_p);
        }
        // Zero means that no rule is broken; other results are the code of a rule, as listed in
        // integrity_rules.
        EXPECT_EQ(set.imp().check_workingset_integrity_imp(), 0);
        EXPECT_EQ(set.imp().get_shader_count(), 3u);
    }
}

TEST(Working_set, a_code_whose_instances_went_keeps_its_constants)
{
    Two_codes s;
    Shader_working_set set;
    set.update_shader_set(s.f.access());
    // Kept now, because once the glass shader has left the set its code can no longer be found
    // through the shader key.
    const Shader_code_key glass_code = set.imp().get_code_key(s.key(s.leaf_c));
    EXPECT_FALSE(set.get_parameter_info(Shader_key()).first);

    // The glass object leaves the scene: its code stays, and that is no broken rule.
    s.f.scene().m_objects.pop_back();
    LOG::TESTING::Log_capture log;
    set.update_shader_set(s.f.access());
    EXPECT_EQ(set.imp().get_shader_count(), 2u);
    EXPECT_EQ(set.imp().get_code_count(), 2u);
    EXPECT_EQ(set.get_parameter_info(s.key(s.leaf_c)).first, nullptr);
    // Two shaders and two codes remain, but both shaders use the plastic code. A record without
    // users has to pass the check, while a user without a record does not.
    EXPECT_TRUE(set.imp().check_workingset_integrity(7));
    // Leaves only the first object, so the plastic code goes from two instances to one.
    s.f.scene().m_objects.resize(1);
    set.update_shader_set(s.f.access());
    EXPECT_EQ(set.imp().check_workingset_integrity_imp(), 0);
    EXPECT_FALSE(log.contains("integrity error"));

    // It comes back: the instance starts from the stored decision, and nothing changed.
    s.f.add_object(s.leaf_c);
    set.update_shader_set(s.f.access());
    // The flag is the one from before the object left, and the version below is still 1: leaving
    // and returning is not a change of the code.
    EXPECT_EQ(s.flags(set, s.leaf_c), "r:1");
    EXPECT_EQ(set.imp().get_code_version(glass_code), 1u);
    EXPECT_EQ(set.imp().check_workingset_integrity_imp(), 0);

    set.clear_workingset();
    EXPECT_EQ(set.imp().get_shader_count(), 0u);
    EXPECT_EQ(set.imp().get_code_count(), 0u);
    // Four updates have run by now. Clearing empties the shaders and codes but neither resets nor
    // raises the set's version.
    EXPECT_EQ(set.get_version(), 4u);
    EXPECT_EQ(set.imp().check_workingset_integrity_imp(), 0);
}

TEST(Working_set, a_declaration_stored_again_moves_its_instances_to_new_code)
{
    Two_codes s;
    // plastic's "q" is fed by an instance of "feeder", upstream of both plastic instances.
    const Tag feeder_decl = s.f.declare("feeder", {scalar("x", 1.0f)});
    const Tag feeder = s.f.instance(feeder_decl, {});
    // Stores both plastic instances again with q wired to the feeder, keeping their tags. This has
    // to come before the first update, so that the feeder is already part of the code key saved as
    // before.
    s.f.instance(s.plastic, {scalar("p", 0.25f), wired(scalar("q", 1.0f), feeder)}, s.a);
    s.f.instance(s.plastic, {scalar("p", 0.25f), wired(scalar("q", 2.0f), feeder)}, s.b);
    Shader_working_set set;
    set.update_shader_set(s.f.access());
    const Shader_code_key before = set.imp().get_code_key(s.key(s.leaf_a));
    // Glass has no link to the feeder and serves as the control: its key and version must survive
    // the change.
    const Shader_code_key glass = set.imp().get_code_key(s.key(s.leaf_c));
    EXPECT_EQ(set.imp().get_code_key(s.key(s.leaf_b)), before);

    // The instances are the same versions; the declaration upstream is new.
    s.f.transaction().store(feeder_decl, new FUNCDECL::Function_decl, "feeder");
    set.update_shader_set(s.f.access());
    const Shader_code_key after = set.imp().get_code_key(s.key(s.leaf_a));
    // The code key takes in declarations further up the graph, not just the instance's own. Both
    // plastic instances move together to the same new key, and the new code starts again at
    // version 1 instead of carrying on from the old one.
    EXPECT_NE(after, before);
    EXPECT_EQ(set.imp().get_code_key(s.key(s.leaf_b)), after);
    EXPECT_EQ(set.imp().get_code_version(after), 1u);
    EXPECT_EQ(set.imp().get_code_key(s.key(s.leaf_c)), glass);
    EXPECT_EQ(set.imp().get_code_version(glass), 1u);
    EXPECT_EQ(set.imp().get_shader_count(), 3u);
    EXPECT_EQ(set.imp().check_workingset_integrity_imp(), 0);
}

TEST(Working_set, instances_without_a_declaration_share_the_empty_code_without_parameters)
{
    Two_codes s;
    auto* no_declaration = new FUNCTION::Function;
    // The input is there on purpose: the instance has a value for p, yet no parameter may be
    // listed for it.
    no_declaration->get_input().attach(ATTR::Attribute_ptr(scalar("p", 1.0f)));
    const std::uint32_t leaf = s.f.add_leaf(s.f.transaction().store(no_declaration));
    s.f.add_object(leaf);
    // Another one fed by an instance of plastic, whose parameters its graph walk would meet.
    s.f.add_object(s.f.add_leaf(s.f.instance(Tag(), {wired(scalar("q", 2.0f), s.a)})));
    Shader_working_set set;
    set.update_shader_set(s.f.access());
    // The three shaders of the common scene plus the two added here. Neither addition is dropped
    // for want of a declaration.
    EXPECT_EQ(set.imp().get_shader_count(), 5u);
    EXPECT_EQ(set.imp().get_code_key(s.key(leaf)), Shader_code_key());
    EXPECT_EQ(set.get_parameter_info(s.key(leaf)).first, nullptr);
    EXPECT_EQ(set.imp().check_workingset_integrity_imp(), 0);
}

TEST(Working_set, constness_of_one_instance)
{
    Two_codes s;
    const TRAVERSE::Access_scene scene = s.f.access();
    std::vector<Parameter_info> parameters;
    // The receiver fills the vector it points to. The constness is then worked out straight from
    // the scene, over the range from data() up to but not including data() + size(), with no
    // working set involved.
    DETAIL::Parameter_array_receiver receiver(&parameters);
    collect_leaf_parameters(receiver, s.key(s.leaf_a), scene);
    ASSERT_EQ(parameters.size(), 2u);
    generate_parameter_constness_info(parameters.data(), parameters.data() + parameters.size(), s.key(s.leaf_a),
                                      scene);
    for (const Parameter_info& p : parameters)
        EXPECT_EQ(p.m_is_constant, p.m_name == "p") << p.m_name;
    // Alone in the scene every parameter is constant.
    s.f.scene().m_objects.erase(s.f.scene().m_objects.begin() + 1);
    generate_parameter_constness_info(parameters.data(), parameters.data() + parameters.size(), s.key(s.leaf_a),
                                      s.f.access());
    for (const Parameter_info& p : parameters)
        EXPECT_TRUE(p.m_is_constant) << p.m_name;
}

// Makes a separate record with the same keys and parameters. The integrity cases need one that is
// equal in content but is another object, since the set expects its code users to point to the
// very records in its shader map.
DETAIL::Shader_info_ptr copy_of(const DETAIL::Shader_info& info)
{
    DETAIL::Shader_info_ptr copy(new DETAIL::Shader_info);
    copy->m_shader_key = info.m_shader_key;
    copy->m_code_key = info.m_code_key;
    copy->m_parameters = info.m_parameters;
    return copy;
}

TEST(Working_set, integrity_rules)
{
    typedef Working_set_test_access A;
    struct Case {
        const char* title;
        std::function<void(Shader_working_set_imp&)> damage;
        int code;
    };
    // Each case breaks one rule and lists the code that the check must return. A damage is shaped
    // to leave the other rules it touches intact, so that the expected one is reported. Where
    // std::next(begin()) is used, the second plastic user is damaged and the first remains as the
    // reference to compare with.
    const std::vector<Case> cases = {
        {"intact", [](Shader_working_set_imp&) {}, 0},
        {"more codes in use than shaders",
         [](Shader_working_set_imp& s) {
             // A third code is put in use while the shaders drop from three to two, giving 3 codes
             // against 2 shaders. The empty key also gets a record, so that a code without its
             // record is not what is found.
             auto& users = A::users(s);
             users.emplace(Shader_code_key(), users.begin()->second);
             A::infos(s)[Shader_code_key()];
             A::shaders(s).erase(std::prev(A::shaders(s).end()));
         },
         1689},
        {"shaders without any code", [](Shader_working_set_imp& s) { A::infos(s).clear(); }, 1692},
        {"a user under another code key",
         [](Shader_working_set_imp& s) { A::users(s).begin()->second->m_code_key = Shader_code_key(); }, 1705},
        {"a user whose shader is not in the set",
         [](Shader_working_set_imp& s) {
             // Changing the shader key on the shared record would alter the shader map's entry
             // too. A copy keeps that entry whole, and its code key still matches the one it is
             // filed under.
             DETAIL::Shader_info_ptr copy = copy_of(*A::users(s).begin()->second);
             copy->m_shader_key = Shader_key();
             A::users(s).begin()->second = copy;
         },
         1707},
        {"a user that is not the set's record",
         [](Shader_working_set_imp& s) {
             A::users(s).begin()->second = copy_of(*A::users(s).begin()->second);
         },
         1709},
        {"a code in use without its record",
         [](Shader_working_set_imp& s) { A::infos(s).erase(A::users(s).begin()->first); }, 1718},
        {"an instance with a parameter less",
         [](Shader_working_set_imp& s) { std::next(A::users(s).begin())->second->m_parameters.pop_back(); }, 1742},
        {"another name", [](Shader_working_set_imp& s) { std::next(A::users(s).begin())->second->m_parameters[0].m_name = "z"; },
         1747},
        {"another node",
         [](Shader_working_set_imp& s) { std::next(A::users(s).begin())->second->m_parameters[0].m_node_number = 2; },
         1748},
        {"another flag",
         [](Shader_working_set_imp& s) {
             auto& p = std::next(A::users(s).begin())->second->m_parameters;
             // Every flag is turned round, so the case does not depend on whether p or q comes
             // first.
             for (Parameter_info& info : p)
                 info.m_is_constant = !info.m_is_constant;
         },
         1749},
        {"a constant of another value",
         [](Shader_working_set_imp& s) {
             // Only constants are touched, because a parameter that is not constant may differ
             // between instances without breaking a rule.
             for (Parameter_info& info : std::next(A::users(s).begin())->second->m_parameters)
                 if (info.m_is_constant)
                     info.m_value = Leaf_parameter_value(3u);
         },
         1752},
        {"a constant index too few",
         [](Shader_working_set_imp& s) { A::infos(s).begin()->second.m_constant_indexes.clear(); }, 1763},
        {"a constant value too few",
         [](Shader_working_set_imp& s) { A::infos(s).begin()->second.m_constant_values.clear(); }, 1764},
        {"an index past the list",
         [](Shader_working_set_imp& s) { A::infos(s).begin()->second.m_constant_indexes[0] = 9; }, 1768},
        {"a stored value that differs",
         [](Shader_working_set_imp& s) { A::infos(s).begin()->second.m_constant_values[0] = Leaf_parameter_value(3u); },
         1770},
    };
    // Scene and set are built anew for each case, so no damage carries over to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Two_codes s;
        Shader_working_set set;
        set.update_shader_set(s.f.access());
        // The plastic code, of two instances, comes first: its declaration has the lower tag.
        ASSERT_EQ(A::users(set.imp()).begin()->first.get_declaration(), s.plastic);
        c.damage(set.imp());
        EXPECT_EQ(set.imp().check_workingset_integrity_imp(), c.code);
        if (c.code == 0)
            continue;
        LOG::TESTING::Log_capture log;
        // The number passed in comes back in brackets at the start of the message, which tells
        // apart the places that ask for the check. The dump of the set is logged along with it, as
        // its first line shows.
        EXPECT_FALSE(set.imp().check_workingset_integrity(3));
        EXPECT_TRUE(log.contains("(3) Shader_workingset integrity error " + std::to_string(c.code)));
        EXPECT_TRUE(log.contains("Shader_working_set 1"));
    }
}

TEST(Working_set, dump_report_and_estimate)
{
    Two_codes s;
    Shader_working_set set;
    set.update_shader_set(s.f.access());
    const std::string p = std::to_string(s.plastic.get_uint());
    const std::string g = std::to_string(s.glass.get_uint());
    // The width set by setw holds for one output only, so it is given again before the leaf
    // number.
    auto shk = [&](Tag t, std::uint32_t leaf) {
        std::ostringstream out;
        out << "shk(" << std::setw(3) << t.get_uint() << "  -1." << std::setw(3) << leaf << ")";
        return out.str();
    };
    // Right-aligns to three characters: "7" gets two spaces, and longer numbers stay whole. The
    // size is compared first because 3 - n.size() is unsigned and would wrap for a longer text.
    auto pad = [](const std::string& n) { return std::string(n.size() < 3 ? 3 - n.size() : 0, ' ') + n; };
    // Which of p and q is constant depends on the order of their ids; the flags read 10 or 01.
    std::string plastic_flags;
    for (const Parameter_info* it = set.get_parameter_info(s.key(s.leaf_a)).first;
         it != set.get_parameter_info(s.key(s.leaf_a)).second; ++it)
        plastic_flags += it->m_is_constant ? '1' : '0';
    EXPECT_EQ(set.imp().dump_text(),
              "Shader_working_set 1\n\n  shaders    : 3\n  shader code: 2\n"
              "shc(" + pad(p) + ") " + shk(s.a, s.leaf_a) + " param(2)[" + plastic_flags + "] g:1 .\n"
              "shc(" + pad(p) + ") " + shk(s.b, s.leaf_b) + " param(2)[" + plastic_flags + "] g:1 .\n"
              "shc(" + pad(g) + ") " + shk(s.c, s.leaf_c) + " param(1)[1] g:1 .\n\n");

    const Shader_code_key plastic_code = set.imp().get_code_key(s.key(s.leaf_a));
    EXPECT_TRUE(set.imp().check_parameter_sets(plastic_code));
    EXPECT_EQ(set.imp().parameter_set_report(plastic_code), "");
    // The second instance loses a parameter: the report lists both columns.
    auto second = std::next(Working_set_test_access::users(set.imp()).find(plastic_code));
    // Both names are read from the first instance, which stays complete, and before the second one
    // is damaged.
    const std::string first_name = set.get_parameter_info(s.key(s.leaf_a)).first[0].m_name;
    const std::string second_name = set.get_parameter_info(s.key(s.leaf_a)).first[1].m_name;
    // Removes the last parameter in list order, so row 0 of the report has a name in both columns
    // and row 1 has an empty right one.
    second->second->m_parameters.pop_back();
    LOG::TESTING::Log_capture log;
    EXPECT_FALSE(set.imp().check_parameter_sets(plastic_code));
    const std::string report = "Parameter set non-matchable  code:'' paramkey:''\n"
                               "    Ref parameters(2) - bug parameters(1):\n"
                               "        0 " + first_name + " - \t" + first_name + "\n"
                               "        1 " + second_name + " - \t\n";
    EXPECT_EQ(set.imp().parameter_set_report(plastic_code), report);
    EXPECT_TRUE(log.contains("Parameter set non-matchable  code:'' paramkey:''"));

    const std::string estimate = set.imp().memory_estimate_text();
    const std::string dashes(63, '-');
    EXPECT_EQ(estimate.substr(0, 64), dashes + "\n");
    // Byte counts depend on the platform's type sizes, so only the labels and entry counts are
    // fixed. Code counts the three uses of a code, one for each shader, and code info the two
    // records.
    EXPECT_NE(estimate.find("\n  shader instances: 3 = "), std::string::npos);
    EXPECT_NE(estimate.find(" Bytes.\n  code: 3 = "), std::string::npos);
    EXPECT_NE(estimate.find(" Bytes.\n  code info: 2 = "), std::string::npos);
    // A rule is 63 dashes and a newline, hence the 64 characters compared at either end.
    EXPECT_EQ(estimate.substr(estimate.size() - 64), dashes + "\n");
}

TEST(Working_set, names_and_graph_lines)
{
    Scene_fixture f;
    const Tag below_decl = f.declare("below", {scalar("x", 1.0f)});
    const Tag top_decl = f.declare("top", {scalar("base", 0.0f)});
    const Tag below = f.instance(below_decl, {});
    const Tag top = f.instance(top_decl, {wired(scalar("base", 0.0f), below)});
    // An empty tag has a fixed text of its own. A stored element without a name gives an empty
    // one, and so does a null transaction, even for a tag that has a name.
    EXPECT_EQ(Tag_name(Tag(), &f.transaction()), "<invalid>");
    EXPECT_EQ(Tag_name(top_decl, &f.transaction()), "top");
    EXPECT_EQ(Tag_name(top, &f.transaction()), "");
    EXPECT_EQ(Tag_name(top_decl, nullptr), "");
    std::ostringstream out;
    // The walk starts at the given instance with depth 1 and goes on to what feeds it. The name in
    // angle brackets is that of the declaration, as the instances have none.
    format_shadergraph(out, top, &f.transaction());
    EXPECT_EQ(out.str(), "(1)_SHDB_tag_" + std::to_string(top.get_uint()) + " <top>\n(2)_SHDB_tag_" +
                             std::to_string(below.get_uint()) + " <below>\n");
}

} // namespace
