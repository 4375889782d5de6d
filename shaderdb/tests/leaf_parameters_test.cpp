/*
 * Builds small scenes of declarations and instances and checks which leaf values the collector
 * reports for them, in text form. The collector calls a receiver once per leaf with node number,
 * name and value; Recorder turns each call into a line, and the last test feeds the three
 * receivers used with Parameter_info arrays and keys. The tests fix how instance and declaration
 * values combine, how compound types split into leaves, how attachments suppress values, and how
 * nodes are numbered.
 */
#include "shaderdb/shaderdb_leaf_params.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "shaderdb/testing/scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace QV;
using QV::DB::Tag;
using namespace QV::SHADERDB;
using namespace QV::SHADERDB::TESTING;

namespace {

// Every report as "node name type[count]=values", values as the receiver saw them.
class Recorder : public Leaf_parameter_receiver {
public:
    void add_parameter(int node, const char* name, const Leaf_parameter_value& value) override
    {
        std::ostringstream line;
        line << node << " " << name << " " << value.get_type_name();
        // An array-size value carries a length but no items, so it is written without "=" and
        // values.
        if (value.type() == Leaf_parameter_value::ARRAY_SIZE) {
            line << "[" << value.get_array_size() << "]";
        } else {
            line << "[" << value.get_count() << "]=";
            const float* f = nullptr;
            const int* i = nullptr;
            const unsigned* t = nullptr;
            const bool* b = nullptr;
            const double* d = nullptr;
            // Each getter sets its pointer to null when the value has another type, so trying all
            // five leaves just the matching one set, and the chain below prints through that one.
            value.get_value_p(f);
            value.get_value_p(i);
            value.get_value_p(t);
            value.get_value_p(b);
            value.get_value_p(d);
            // Runs over item_count and not get_count, because an array value holds the count times
            // the array size.
            for (unsigned k = 0; k < value.item_count(); ++k) {
                if (k)
                    line << ",";
                if (f)
                    line << f[k];
                else if (i)
                    line << i[k];
                else if (t)
                    line << t[k];
                else if (b)
                    line << b[k];
                else if (d)
                    line << d[k];
            }
        }
        if (value.is_default())
            line << " default";
        lines.push_back(line.str());
    }
    std::vector<std::string> lines;
};

std::vector<std::string> collect(Scene_fixture& f, Tag function)
{
    Recorder recorder;
    collect_leaf_parameters(recorder, function, &f.transaction());
    return recorder.lines;
}

// struct s { color a; array of 2 scalars b; }
ATTR::Attribute* struct_attribute(const char* name, const float values[6])
{
    ATTR::Type type(ATTR::TYPE_STRUCT, name);
    ATTR::Type a(ATTR::TYPE_COLOR, "a");
    ATTR::Type b(ATTR::TYPE_ARRAY, "b");
    b.set_child(ATTR::Type(ATTR::TYPE_SCALAR, "b"));
    // Two scalars, so the struct holds six floats in all: four for a, then two for b. Each type is
    // completed before it is linked into its parent.
    b.set_arraysize(2);
    a.set_next(b);
    type.set_child(a);
    auto* attribute = new ATTR::Attribute(ATTR::Attribute::id_create(name), type);
    // Copies the six floats in one go: values[0] to values[3] become a, values[4] and values[5]
    // become b[0] and b[1].
    std::memcpy(attribute->set_values(0), values, 6 * sizeof(float));
    return attribute;
}

TEST(Leaf_parameters, values_of_a_node_in_declaration_order)
{
    // The lists declared and set hold the attributes of the declaration and of the instance;
    // expected holds the lines of the single node, which is number 1.
    struct Case {
        const char* title;
        std::vector<ATTR::Attribute*> declared;
        std::vector<ATTR::Attribute*> set;
        std::vector<std::string> expected;
    };
    const float s_values[6] = {1, 2, 3, 4, 5, 6};
    const float t_values[6] = {9, 8, 7, 6, 5, 4};
    std::vector<Case> cases;
    cases.push_back({"a struct reports its members, array elements by index",
                     {struct_attribute("s", s_values)},
                     {},
                     {"1 s.a float32[4]=1,2,3,4", "1 s.b[0] float32[1]=5", "1 s.b[1] float32[1]=6"}});
    // Only s is overridden, so its members come from t_values (9,8,7,6 then 5,4), while k falls
    // back to the declaration's 0.5.
    cases.push_back({"the instance's value wins over the declaration's",
                     {struct_attribute("s", s_values), scalar("k", 0.5f)},
                     {struct_attribute("s", t_values)},
                     {"1 k float32[1]=0.5", "1 s.a float32[4]=9,8,7,6", "1 s.b[0] float32[1]=5",
                      "1 s.b[1] float32[1]=4"}});
    // The length comes from the instance: the declaration is empty, yet three elements are
    // reported.
    cases.push_back({"a variable-length array reports its length, then its elements",
                     {int_array("v", {})},
                     {int_array("v", {4, 5, 6})},
                     {"1 v array_size[3]", "1 v[0] int32[1]=4", "1 v[1] int32[1]=5", "1 v[2] int32[1]=6"}});
    cases.push_back({"an empty variable-length array reports nothing", {int_array("v", {})}, {}, {}});
    // The instance sets k to 3, but the attachment replaces that value, and the declaration's 1
    // must not return in its place. Nothing is stored under tag 999 in this scene, so no second
    // node shows up.
    cases.push_back({"a wired input has no value of its own",
                     {scalar("k", 1.0f), scalar("m", 2.0f)},
                     {wired(scalar("k", 3.0f), Tag(999))},
                     {"1 m float32[1]=2"}});
    cases.push_back({"an interface link does not hide the value",
                     {scalar("k", 1.0f)},
                     {[] {
                         // The true in the attachment marks it as an interface link; compare the
                         // wired case above, where the value disappears.
                         auto* a = scalar("k", 3.0f);
                         a->add_attachment(ATTR::Attachment(nullptr, Tag(999), "x", true));
                         return a;
                     }()},
                     {"1 k float32[1]=3"}});
    // The attachment names member a, so only s.a is dropped; both elements of b still come from
    // the instance as 5 and 4.
    cases.push_back({"a wired member hides only that member",
                     {struct_attribute("s", s_values)},
                     {wired(struct_attribute("s", t_values), Tag(999), "result", "a")},
                     {"1 s.b[0] float32[1]=5", "1 s.b[1] float32[1]=4"}});
    cases.push_back({"an attachment to tag 0 feeds nothing",
                     {scalar("k", 1.0f)},
                     {wired(scalar("k", 3.0f), Tag())},
                     {"1 k float32[1]=3"}});
    // A struct is set where a scalar is declared. Its bytes are not reinterpreted as a float; the
    // declared 1 is reported.
    cases.push_back({"an instance value of another type gives way to the declaration's",
                     {scalar("k", 1.0f)},
                     {struct_attribute("k", t_values)},
                     {"1 k float32[1]=1"}});
    // The last constructor argument makes an attribute without values. The declaration decides
    // whether a parameter has leaves at all, so the instance's 3 is not reported either.
    cases.push_back({"a parameter the declaration holds no value of has no leaves",
                     {new ATTR::Attribute(ATTR::TYPE_SCALAR, "k", 1, 0)},
                     {scalar("k", 3.0f)},
                     {}});
    // The reverse of the case before: an instance attribute without values does not hide the
    // declared value.
    cases.push_back({"an instance attribute without a value counts as not set",
                     {scalar("k", 1.0f)},
                     {new ATTR::Attribute(ATTR::TYPE_SCALAR, "k", 1, 0)},
                     {"1 k float32[1]=1"}});
    cases.push_back({"inputs the declaration does not list are left out",
                     {scalar("k", 1.0f)},
                     {scalar("extra", 7.0f)},
                     {"1 k float32[1]=1"}});
    // Eight floats form two colours, and each becomes a leaf of four floats; with a fixed length
    // no array_size line comes first.
    cases.push_back({"each element of a fixed array of colours has a name of its own",
                     {[] {
                         auto* a = new ATTR::Attribute(ATTR::TYPE_COLOR, "c", 2);
                         const float v[8] = {1, 1, 1, 1, 0, 0, 0, 1};
                         std::memcpy(a->set_values(0), v, sizeof v);
                         return a;
                     }()},
                     {},
                     {"1 c[0] float32[4]=1,1,1,1", "1 c[1] float32[4]=0,0,0,1"}});
    // The 64-bit value is 5 in the high half and 7 in the low half, so 7 is reported; the 8-bit -3
    // keeps its sign. The three flags arrive as one leaf of bools, not as three leaves.
    cases.push_back({"small integers are widened, 64-bit ones cut to their low half",
                     {[] {
                         auto* a = new ATTR::Attribute(ATTR::TYPE_INT8, "i8");
                         const std::int8_t v = -3;
                         std::memcpy(a->set_values(0), &v, 1);
                         return a;
                     }(),
                      [] {
                          auto* a = new ATTR::Attribute(ATTR::TYPE_INT64, "i64");
                          const std::int64_t v = (std::int64_t(5) << 32) | 7;
                          std::memcpy(a->set_values(0), &v, 8);
                          return a;
                      }(),
                      [] {
                          auto* a = new ATTR::Attribute(ATTR::TYPE_VECTOR3B, "flags");
                          const char v[3] = {1, 0, 1};
                          std::memcpy(a->set_values(0), v, 3);
                          return a;
                      }(),
                      [] {
                          auto* a = new ATTR::Attribute(ATTR::TYPE_DSCALAR, "d");
                          const double v = 0.25;
                          std::memcpy(a->set_values(0), &v, 8);
                          return a;
                      }(),
                      [] {
                          auto* a = new ATTR::Attribute(ATTR::TYPE_TEXTURE2D, "map");
                          const std::uint32_t v = 42;
                          std::memcpy(a->set_values(0), &v, 4);
                          return a;
                      }()},
                     {},
                     {"1 d float64[1]=0.25", "1 flags bool[3]=1,0,1", "1 i64 int32[1]=7", "1 i8 int32[1]=-3",
                      "1 map tag[1]=42"}});
    cases.push_back({"a light profile of tag 0 reports three zero leaves",
                     {new ATTR::Attribute(ATTR::TYPE_LIGHT_PROFILE, "lp")},
                     {},
                     {"1 lp.sampler tag[1]=0", "1 lp.angle_range float32[4]=0,0,0,0", "1 lp.multiplier float32[1]=0"}});

    for (Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A new scene for each case keeps stored elements and tags of one case out of the next.
        Scene_fixture f;
        const Tag decl = f.declare("d", c.declared);
        const Tag function = f.instance(decl, c.set);
        // Sorting both sides checks only which lines appear, so rules about order, such as the
        // length before the elements, need a case with a single declared attribute.
        const bool several = c.declared.size() > 1;
        std::vector<std::string> lines = collect(f, function);
        // Attributes come in id order, which follows their names' checksums; the order within
        // one attribute is what the expected lines give.
        if (several) {
            std::sort(lines.begin(), lines.end());
            std::sort(c.expected.begin(), c.expected.end());
        }
        EXPECT_EQ(lines, c.expected);
    }
}

// Node numbers start at 1 for the element the walk begins with and go on along the attachments.
// The second half shows that starting from a component of a material makes the material node 1
// instead.
TEST(Leaf_parameters, a_graph_numbers_its_nodes_and_a_component_reports_its_material)
{
    Scene_fixture f;
    const Tag below_decl = f.declare("below", {scalar("x", 1.0f)});
    const Tag top_decl = f.declare("top", {scalar("base", 0.0f), scalar("gain", 2.0f)});
    const Tag below = f.instance(below_decl, {scalar("x", 4.0f)});
    const Tag top = f.instance(top_decl, {wired(scalar("base", 0.0f), below)});
    // The wired base has no line; gain is not set on the instance and comes from the declaration
    // as 2. The node feeding base becomes number 2 and reports the 4 set on it.
    EXPECT_EQ(collect(f, top), (std::vector<std::string>{"1 gain float32[1]=2", "2 x float32[1]=4"}));

    // A surface component of a material: the material is node 1, its graph follows.
    DB::TESTING::Map_transaction& t = f.transaction();
    auto* mdecl = new MATERIAL::Material_decl;
    mdecl->get_input().attach(ATTR::Attribute_ptr(scalar("roughness", 0.3f)));
    const Tag material_decl = t.store(mdecl, "md");
    // The surface function and the material refer to each other, so the material's tag has to
    // exist before the material is stored under it further down.
    const Tag material_tag = t.reserve_tag();
    auto* surface = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(top_decl));
    surface->set_material(DB::Typed_tag<MATERIAL::Material>(material_tag));
    surface->set_material_decl(DB::Typed_tag<MATERIAL::Material_decl>(material_decl));
    const Tag surface_tag = t.store(surface);
    auto* material = new MATERIAL::Material(DB::Typed_tag<MATERIAL::Material_decl>(material_decl));
    // Roughness is the material's only input and it is wired, so node 1 has no line of its own,
    // and the numbers move up by one: top is 2, below is 3.
    material->get_input().attach(ATTR::Attribute_ptr(wired(scalar("roughness", 0.0f), top)));
    material->edit_group(MATERIAL::SHADER_SURFACE)->attach(surface_tag);
    t.store(material_tag, material);
    EXPECT_EQ(collect(f, surface_tag),
              (std::vector<std::string>{"2 gain float32[1]=2", "3 x float32[1]=4"}));
    // The material itself reports the same graph as its component.
    EXPECT_EQ(collect(f, material_tag), collect(f, surface_tag));
    // A tag of another element kind and the null tag both give an empty result.
    EXPECT_TRUE(collect(f, material_decl).empty());
    EXPECT_TRUE(collect(f, Tag()).empty());
}

TEST(Leaf_parameters, receivers_and_the_unsupported_type_warning)
{
    // Captures messages from here on, so that the warning for the string parameter can be checked.
    LOG::TESTING::Log_capture log;
    Scene_fixture f;
    // A string has no leaf form: the collector warns and goes on with the other parameters.
    auto* text = new ATTR::Attribute(ATTR::TYPE_STRING, "label");
    const Tag decl = f.declare("d", {scalar("a", 1.0f), text, int_array("v", {1, 2})});
    const Tag function = f.instance(decl, {});
    std::vector<Parameter_info> infos;
    DETAIL::Parameter_array_receiver array(&infos);
    collect_leaf_parameters(array, function, &f.transaction());
    EXPECT_TRUE(log.contains("Add_leaf_parameters - type string:string[1] for 'label' unsupported"));
    std::vector<std::string> names;
    for (const Parameter_info& info : infos) {
        names.push_back(info.m_name);
        EXPECT_EQ(info.m_node_number, 1);
        EXPECT_FALSE(info.m_is_constant);
    }
    std::sort(names.begin(), names.end());
    // The array gives three entries, one for its length and one per element; label is missing
    // because its type is not supported. The names are sorted because the attributes do not come
    // in declaration order.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "v", "v[0]", "v[1]"}));

    // The updater assigns by position and drops what does not fit.
    std::vector<Parameter_info> two(2);
    two[0].m_name = "kept";
    DETAIL::Parameter_value_updater updater(&two);
    collect_leaf_parameters(updater, function, &f.transaction());
    // Only values are replaced; the updater leaves the names as they were. It therefore depends on
    // the leaves coming in the same order as when the array was filled.
    EXPECT_EQ(two[0].m_name, "kept");
    EXPECT_EQ(two[0].m_value, infos[0].m_value);
    EXPECT_EQ(two[1].m_value, infos[1].m_value);

    DETAIL::Parameter_key_maker maker;
    collect_leaf_parameters(maker, function, &f.transaction());
    // The key holds the node number, the array's name and its length, but nothing of the scalar a
    // or of the elements, so changing just those values leaves the key as it is.
    EXPECT_EQ(maker.get_key(), "1_v[2]");
}

} // namespace
