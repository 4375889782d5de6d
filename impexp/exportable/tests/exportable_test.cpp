/*
 * Runs the exportables and the export context against elements held in a Map_transaction. The
 * helpers build tag attributes in both memory layouts and reduce a result to names or plain
 * floats, so that a case can state its expectation as a literal list. Tests that look up
 * exportables hold a Table, because the static table is empty outside its lifetime; a Log_capture
 * records the messages checked next to the results. The value tests pass attribute memory straight
 * to the retrieve functions and need neither.
 */
#include "impexp/exportable/exportable.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/qv/anonymous_shader.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/element/options.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/select.h"
#include "scene/element/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using QV::DB::Tag;
using QV::DB::TESTING::Map_transaction;
using QV::IMPEXP::Exportable;
using QV::IMPEXP::Export_context;
using QV::IMPEXP::Tag_queue;
using QV::LOG::TESTING::Log_capture;
namespace ATTR = QV::ATTR;

namespace {

typedef std::vector<std::string> Names;

// The exportable table for the length of a test.
struct Table {
    // Filling and clearing in constructor and destructor leaves no entries for the next test, even
    // when an assertion ends this one early.
    Table() { Exportable::init_exportables(); }
    ~Table() { Exportable::exit_exportables(); }
};

// Names the prerequisites of one element, in the order queued.
Names queued(Map_transaction& t, Tag tag)
{
    // Calls collect_prereqs() directly, so only one level shows and the element itself is missing
    // from the names. Recursive mode makes the context mark tags in its set.
    Export_context context(&t, true, QV::DB::Tag_version());
    Tag_queue queue;
    context.collect_prereqs(tag, queue);
    Names names;
    for (; !queue.empty(); queue.pop())
        names.push_back(t.tag_to_name(queue.front()) ? t.tag_to_name(queue.front()) : "?");
    return names;
}

Names collect(Map_transaction& t, const std::vector<Tag>& tags, bool recursive,
              const QV::DB::Tag_version& since = QV::DB::Tag_version())
{
    // One context serves all the tags, so what an earlier one marked affects the later ones.
    Export_context context(&t, recursive, since);
    for (Tag tag : tags)
        context.collect_tag(tag);
    return context.get_elements();
}

ATTR::Attribute_ptr tag_attribute(uint32_t id, ATTR::Type_code code, const std::vector<Tag>& tags)
{
    // The array size is the number of tags, so this is the static layout, with 4 bytes per tag in
    // place.
    ATTR::Attribute_ptr a(new ATTR::Attribute(id, code, uint32_t(tags.size())));
    for (size_t i = 0; i < tags.size(); ++i) {
        const uint32_t raw = tags[i].get_uint();
        std::memcpy(a->set_values() + 4 * i, &raw, 4);
    }
    return a;
}

// A dynamic array of tags: the slot's count and element pointer.
ATTR::Attribute_ptr dynamic_tags(uint32_t id, const std::vector<Tag>& tags)
{
    // Array size 0 selects the dynamic layout: the slot holds a header and the tags live
    // elsewhere.
    ATTR::Attribute_ptr a(new ATTR::Attribute(id, ATTR::TYPE_TAG, 0));
    char* slot = a->set_values();
    const int32_t count = int32_t(tags.size());
    // Must stay allocated after this function returns, since the slot keeps just the address.
    char* elements = new char[tags.size() * 4];
    for (size_t i = 0; i < tags.size(); ++i) {
        const uint32_t raw = tags[i].get_uint();
        std::memcpy(elements + 4 * i, &raw, 4);
    }
    std::memcpy(slot, &count, 4);
    std::memcpy(slot + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, &elements, sizeof elements);
    return a;
}

} // namespace

TEST(Exportable, prerequisites_of_each_class)
{
    Log_capture log(0xFFF);
    Table table;
    Map_transaction t;
    const Tag decl = t.store(new QV::FUNCDECL::Function_decl, "decl");
    const Tag texture = t.store(new QV::TEXTURE::Texture, "tex");
    const Tag other = t.store(new QV::TEXTURE::Texture, "tex_in_struct");
    const Tag attached = t.store(new QV::FUNCTION::Function, "attached");
    // Names its tags in three ways: as a direct value under 1000, inside a structure under 1001
    // and as a shader attached to 1001.
    auto* named = new QV::FUNCTION::Function(QV::DB::Typed_tag<QV::FUNCDECL::Function_decl>(decl));
    named->get_input().attach(tag_attribute(1000, ATTR::TYPE_TEXTURE2D, {texture}));
    // A structure holding a texture, and a parameter with a shader attached.
    ATTR::Type member(ATTR::TYPE_TEXTURE2D, "t");
    ATTR::Type record(ATTR::TYPE_STRUCT, "params");
    record.set_child(member);
    ATTR::Attribute_ptr in_struct(new ATTR::Attribute(1001, record));
    const uint32_t raw = other.get_uint();
    std::memcpy(in_struct->set_values(), &raw, 4);
    in_struct->add_attachment(ATTR::Attachment(nullptr, attached, "result", false));
    named->get_input().attach(in_struct);
    const Tag shader = t.store(named, "surface_shader");
    // Anonymous by its name, so a group contributes its declaration and texture but not the
    // function. The light by_def shows this on its own.
    auto* anonymous = new QV::FUNCTION::Function(QV::DB::Typed_tag<QV::FUNCDECL::Function_decl>(decl));
    anonymous->get_input().attach(tag_attribute(1000, ATTR::TYPE_TAG, {texture}));
    const Tag hidden = t.store(anonymous, ("m" + QV::IMPQV::get_anonymous_shader_term() + "1").c_str());

    auto* material = new QV::MATERIAL::Material;
    material->edit_group(QV::MATERIAL::SHADER_SURFACE)->attach(shader);
    material->edit_group(QV::MATERIAL::SHADER_DISPLACEMENT)->attach(hidden);
    const Tag mtl = t.store(material, "mtl");
    auto* light_def = new QV::MATERIAL::Material;
    light_def->edit_group(QV::MATERIAL::SHADER_LIGHT)->attach(hidden);
    const Tag def = t.store(light_def, "light_def");
    // Has both a shader and a light_def; the shader takes precedence. The next light has only the
    // light_def and falls back to it.
    auto* lit = new QV::LIGHT::Light;
    lit->edit_light_shader().attach(shader);
    lit->set_light_def(QV::DB::Typed_tag<QV::MATERIAL::Material>(def));
    const Tag with_shader = t.store(lit, "lit");
    auto* bare = new QV::LIGHT::Light;
    bare->set_light_def(QV::DB::Typed_tag<QV::MATERIAL::Material>(def));
    const Tag by_def = t.store(bare, "by_def");
    auto* group = new QV::GROUP::Group;
    group->attach(mtl);
    group->attach(Tag());
    group->attach(texture);
    const Tag grp = t.store(group, "grp");
    auto* instance = new QV::INSTANCE::Instance(grp);
    // 34 is the id exportable.cpp reads materials from. The invalid tag in the middle is dropped
    // while the one after it is kept.
    instance->get_attributes().attach(tag_attribute(34, ATTR::TYPE_TAG, {mtl, Tag(), def}));
    const Tag inst = t.store(instance, "inst");
    auto* dynamic_instance = new QV::INSTANCE::Instance(grp);
    dynamic_instance->get_attributes().attach(dynamic_tags(34, {mtl, def}));
    const Tag dyn_inst = t.store(dynamic_instance, "dyn_inst");
    const Tag empty_inst = t.store(new QV::INSTANCE::Instance, "empty_inst");
    auto* object = new QV::SCENE::Object_tri;
    object->get_attributes().attach(dynamic_tags(34, {mtl, def}));
    const Tag obj = t.store(object, "obj");

    struct Case {
        Tag tag;
        Names expected;
    };
    // Order matters: in mtl the surface group queues decl, surface_shader and the parameters'
    // tags. The displacement group then adds nothing, because its function is anonymous and its
    // declaration and texture are already marked.
    const Case cases[] = {
        {mtl, {"decl", "surface_shader", "tex", "attached", "tex_in_struct"}},
        {shader, {"decl", "tex", "attached", "tex_in_struct"}},
        {hidden, {"decl", "tex"}},
        {with_shader, {"decl", "surface_shader", "tex", "attached", "tex_in_struct"}},
        {by_def, {"decl", "tex"}},
        {grp, {"mtl", "tex"}},
        {inst, {"grp", "mtl", "light_def"}},
        // Both forms of the material list are read.
        {dyn_inst, {"grp", "mtl", "light_def"}},
        {empty_inst, {}},
        {obj, {"mtl", "light_def"}},
        {decl, {}},
        {texture, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(t.tag_to_name(c.tag));
        // A fresh context per case keeps the marks of one from hiding tags in the next.
        EXPECT_EQ(queued(t, c.tag), c.expected);
    }
    EXPECT_TRUE(log.contains("Cannot export the instance \"empty_inst\" without an item,"));
    // An unregistered class yields an empty pointer; the object class below comes from the loop in
    // init_exportables().
    EXPECT_FALSE(Exportable::get_exportable(QV::SCENE::make_class_id('_', 'S', 'c', 'n')));
    EXPECT_TRUE(Exportable::get_exportable(QV::SCENE::make_class_id('_', 'O', 'b', 'T')));
}

TEST(Export_context, lists_cycles_filters_and_names)
{
    Log_capture log(0xFFF);
    Table table;
    Map_transaction t;
    auto* a = new QV::GROUP::Group;
    auto* b = new QV::GROUP::Group;
    // Stored empty at first, because each group needs the other's tag. The block below stores new
    // groups under the same tags and closes the cycle.
    const Tag ta = t.store(a, "a");
    const Tag tb = t.store(b, "b");
    auto* self = new QV::GROUP::Group;
    const Tag tself = t.reserve_tag();
    const Tag unnamed = t.store(new QV::OPTIONS::Options, nullptr);
    const Tag after = t.store(new QV::OPTIONS::Options, "after");
    const Tag deep = t.store(new QV::GROUP::Group, "deep");
    {
        auto* e = new QV::GROUP::Group;
        e->attach(tb);
        t.store(ta, e, "a");
        auto* f = new QV::GROUP::Group;
        f->attach(ta);
        t.store(tb, f, "b");
        auto* g = new QV::GROUP::Group;
        g->attach(deep);
        t.store(after, g, "after");
    }
    self->attach(tself);
    self->attach(after);
    self->attach(unnamed);
    t.store(tself, self, "self");
    const Tag selection = t.store(new QV::SELECT::Select, "selection");
    (void)a;
    (void)b;

    EXPECT_EQ(collect(t, {ta, ta}, false), (Names{"a", "a"}));
    // The root a queues b, b queues a because the root is not marked yet, and the second visit to
    // a finds b marked, so the cycle ends. Such a cycle over two elements is no error.
    EXPECT_EQ(collect(t, {ta, ta}, true), (Names{"a", "b"}));
    EXPECT_FALSE(log.contains("cyclic reference"));
    // A self-reference is skipped with an error; what follows it is still followed. With
    // prerequisites the names come in ascending tag order.
    EXPECT_EQ(collect(t, {tself}, true), (Names{"self", "after", "deep"}));
    EXPECT_TRUE(log.contains("cannot export element \"self\": cyclic reference of this tag on itself found"));
    EXPECT_TRUE(log.contains("Found Tag has no name and hence cannot be exported."));
    // A class without an exportable is listed after a warning.
    EXPECT_EQ(collect(t, {selection}, true), (Names{"selection"}));
    EXPECT_TRUE(log.contains("There is no implementation for collect_prereqs() for this class"));
    // The version filter leaves out what did not change since.
    EXPECT_EQ(collect(t, {ta, after}, false, t.get_tag_version(after)), (Names{}));
    // A zero version switches the filter off. With the version of `after` itself nothing passed
    // above, since an equal version does not count as newer.
    EXPECT_EQ(collect(t, {ta}, false, QV::DB::Tag_version()), (Names{"a"}));

    Export_context context(&t, false, QV::DB::Tag_version());
    context.collect_tag(ta);
    const Names first = context.get_elements();
    // Collected after the names were asked for, so tb joins the tags but cannot change the
    // finished list.
    context.collect_tag(tb);
    EXPECT_EQ(context.get_elements(), first);
}

TEST(Export_context, a_long_chain_is_followed_without_recursion)
{
    Log_capture log(0xFFF);
    Table table;
    Map_transaction t;
    Tag previous;
    // Each group refers to the one before, so the walk starts at the last and holds up to 20000
    // levels at once. The first group gets an invalid tag, which adds nothing.
    const int length = 20000;
    for (int i = 0; i < length; ++i) {
        auto* g = new QV::GROUP::Group;
        g->attach(previous);
        previous = t.store(g, ("g" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(collect(t, {previous}, true).size(), size_t(length));
}

TEST(Exportable, value_functions)
{
    Map_transaction t;
    const Tag lamp = t.store(new QV::OPTIONS::Options, "scene::room::lamp");
    const Tag plain = t.store(new QV::OPTIONS::Options, "plain");
    // Four tags give three names: the zero tag is dropped, while 99 was never stored and keeps a
    // place as empty text.
    ATTR::Attribute_ptr a = tag_attribute(34, ATTR::TYPE_TAG, {lamp, Tag(), plain, Tag(99)});
    EXPECT_EQ(QV::IMPEXP::retrieve_elem_names_from_values(a->get_type(), a->get_values(), &t),
              (Names{"lamp", "plain", ""}));
    EXPECT_EQ(QV::IMPEXP::correct_type_name("int32"), "integer");
    EXPECT_EQ(QV::IMPEXP::correct_type_name("vector3"), "vector");
    EXPECT_EQ(QV::IMPEXP::correct_type_name("tag"), "# unresolved shader parameter");
    EXPECT_EQ(QV::IMPEXP::correct_type_name("int64"), "int64");
    // A null name counts as anonymous and an empty one does not; the term may stand at the end and
    // its case matters.
    EXPECT_TRUE(QV::IMPQV::is_shader_anonymous(nullptr));
    EXPECT_TRUE(QV::IMPQV::is_shader_anonymous("x_anonymous_shader_3"));
    EXPECT_TRUE(QV::IMPQV::is_shader_anonymous("x_anonymous_shader_"));
    EXPECT_FALSE(QV::IMPQV::is_shader_anonymous("_anonymous"));
    EXPECT_FALSE(QV::IMPQV::is_shader_anonymous(""));
    EXPECT_FALSE(QV::IMPQV::is_shader_anonymous("_ANONYMOUS_SHADER_"));
    EXPECT_EQ(&QV::IMPQV::get_anonymous_shader_term(), &QV::IMPQV::get_anonymous_shader_term());

    ATTR::Attribute_set set;
    set.attach(ATTR::Attribute_ptr(new ATTR::Attribute(2000, ATTR::TYPE_SCALAR, 2)));
    reinterpret_cast<float*>(set.lookup(2000)->set_values())[0] = 2.75f;
    reinterpret_cast<float*>(set.lookup(2000)->set_values())[1] = -1.5f;
    // Filled with 7 so that the third entry, past the array's two floats, shows that it was set to
    // 0.
    int ints[3] = {7, 7, 7};
    EXPECT_TRUE(Exportable::lookup(&set, 2000, ints, 3));
    EXPECT_EQ(ints[0], 2);
    EXPECT_EQ(ints[1], -1);
    EXPECT_EQ(ints[2], 0);
    float f = 0;
    EXPECT_TRUE(Exportable::lookup(&set, 2000, &f));
    EXPECT_EQ(f, 2.75f);
    // Starts as true to show that a missing attribute resets it. The text below starts non-empty
    // for the same reason, with an attribute of the wrong type.
    bool flag = true;
    EXPECT_FALSE(Exportable::lookup(&set, 2001, &flag));
    EXPECT_FALSE(flag);
    std::string text = "x";
    EXPECT_FALSE(Exportable::lookup(&set, 2000, &text));
    EXPECT_EQ(text, "");
}

namespace {

// A list of `list` vector3 arrays of `size` values (0: one dynamic array) holding 1, 2, 3, ...
struct Vector_values {
    // `list` applies to static arrays; a dynamic one has a single header, however often the reader
    // is asked to go over it.
    Vector_values(uint32_t size, int32_t dynamic_count, uint32_t list)
        : attribute(new ATTR::Attribute(3000, ATTR::TYPE_VECTOR3, size, size ? list : 1))
    {
        float* target = reinterpret_cast<float*>(attribute->set_values());
        if (size == 0) {
            // Sized before its address goes into the slot; growing the vector later would leave
            // that address stale.
            elements.resize(size_t(dynamic_count) * 3);
            target = elements.data();
            char* slot = attribute->set_values();
            std::memcpy(slot, &dynamic_count, 4);
            float* pointer = elements.data();
            std::memcpy(slot + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, &pointer, sizeof pointer);
        }
        const size_t floats = size ? size_t(size) * 3 * list : elements.size();
        for (size_t i = 0; i < floats; ++i)
            target[i] = float(i + 1);
    }
    ~Vector_values()
    {
        // The elements belong to this record, not to the attribute.
        if (attribute->get_type().get_arraysize() == 0)
            std::memset(attribute->set_values(), 0, ATTR::DYNAMIC_ARRAY_SLOT_SIZE);
    }
    ATTR::Attribute_ptr attribute;
    std::vector<float> elements;
};

std::vector<float> flatten(const std::vector<QV::SCENE::Vector3>& vectors)
{
    std::vector<float> flat;
    for (const auto& v : vectors)
        flat.insert(flat.end(), {v[0], v[1], v[2]});
    return flat;
}

} // namespace

TEST(Exportable, vectors_from_values)
{
    struct Case {
        const char* what;
        uint32_t array_size;
        int32_t dynamic_count;
        unsigned long count;
        std::vector<float> expected;
    };
    // With array size 1 and count 2 the second vector starts one record on. A dynamic array with
    // the same count repeats its one vector instead, 1, 2, 3 twice.
    const Case cases[] = {
        {"two of one value", 2, 0, 1, {1, 2, 3, 4, 5, 6}},
        {"the reading position moves on", 1, 0, 2, {1, 2, 3, 4, 5, 6}},
        {"no values", 2, 0, 0, {}},
        {"a dynamic array", 0, 2, 1, {1, 2, 3, 4, 5, 6}},
        {"a dynamic array once per value", 0, 1, 2, {1, 2, 3, 1, 2, 3}},
        {"an empty dynamic array", 0, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vector_values values(c.array_size, c.dynamic_count, uint32_t(c.count));
        const ATTR::Attribute& a = *values.attribute;
        EXPECT_EQ(flatten(QV::IMPEXP::retrieve_gvector3_from_values(a.get_type(), a.get_values(),
                                                                    c.count)),
                  c.expected);
    }
    // Records smaller than a vector, a nested array and no values give nothing.
    ATTR::Attribute scalars(3001, ATTR::TYPE_SCALAR, 6);
    // Six floats could fill two vectors, but the record size decides: 4 bytes is less than 12.
    EXPECT_TRUE(
        QV::IMPEXP::retrieve_gvector3_from_values(scalars.get_type(), scalars.get_values(), 1).empty());
    ATTR::Type nested(ATTR::TYPE_ARRAY, "a", 2);
    nested.set_child(ATTR::Type(ATTR::TYPE_VECTOR3, "v", 2));
    std::vector<char> block(nested.sizeof_all());
    // Refused by its type code, before the memory is read.
    EXPECT_TRUE(QV::IMPEXP::retrieve_gvector3_from_values(nested, block.data(), 1).empty());
    EXPECT_TRUE(QV::IMPEXP::retrieve_gvector3_from_values(scalars.get_type(), nullptr, 1).empty());
}

TEST(Exportable, approximations_from_values)
{
    QV::SCENE::Approx first, second;
    first.const_u = 0.25f;
    first.const_v = 4.0f;
    first.method = QV::SCENE::Approx::LENGTH_PIXEL;
    first.sharp = 1;
    // const_v and sharp of the second record keep their initial values, which must survive the
    // round trip as well.
    second.const_u = -1.5f;
    second.method = QV::SCENE::Approx::DIST_RATIO;
    std::unique_ptr<ATTR::Attribute> a(
        QV::SCENE::Approx::create_attribute({first, second}, nullptr, false));
    const auto records = QV::IMPEXP::retrieve_approx_from_values(a->get_type(), a->get_values(), 1);
    ASSERT_EQ(records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const QV::SCENE::Approx& want = i == 0 ? first : second;
        EXPECT_EQ(records[i].const_u, want.const_u);
        EXPECT_EQ(records[i].const_v, want.const_v);
        EXPECT_EQ(records[i].method, want.method);
        EXPECT_EQ(records[i].sharp, want.sharp);
    }
    // Records smaller than an approximation give nothing.
    ATTR::Attribute floats(3002, ATTR::TYPE_SCALAR, 4);
    // The 16 bytes would hold one 10-byte record, but the stride of one scalar is 4 and stops it.
    EXPECT_TRUE(
        QV::IMPEXP::retrieve_approx_from_values(floats.get_type(), floats.get_values(), 1).empty());
}
