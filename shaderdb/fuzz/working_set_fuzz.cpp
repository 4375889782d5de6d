// A traversed scene of shader elements made from untrusted bytes: declarations whose inputs are
// scalars, colours, structs, fixed and variable-length arrays (with headers that disagree with
// their storage), strings and light profiles; instances and materials wired in any shape
// (cycles, wide diamonds, tag 0 targets, interface links, members, material components); and a
// scene record whose leaves, lights, camera, objects and sub-assemblies point anywhere, with
// material lists shorter or longer than their material counts. The working set is updated, the
// scene edited and updated again: after every update the set must keep all its rules and every
// code's instances the same parameters, and the keys, lists and diagnostics must be made.
#include "base/log/testing/log_capture.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "shaderdb/shaderdb_collect_shaders.h"
#include "shaderdb/shaderdb_shader_version.h"
#include "shaderdb/shaderdb_working_set.h"
#include "shaderdb/testing/scene_fixture.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace QV;
using QV::DB::Tag;

// Hands out the input one byte at a time; the choices below are all drawn from it. It borrows the
// buffer and must not outlive it.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_pos < m_size; }
    // Past the end it yields 0 rather than failing, so an input of any length, even an empty one,
    // builds a complete scene: counts fall to their minimum and masks to no bits.
    unsigned byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    float number() { return static_cast<float>(byte()) / 16.0f; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// The first eight are the names input() gives its attributes, so a wire can hit an input that is
// there; the empty and the dotted name are ones it never gives.
const char* const NAMES[] = {"x", "c", "v", "s", "ca", "label", "lp", "i8", "", "s.a"};
const unsigned NAME_COUNT = sizeof NAMES / sizeof NAMES[0];

// An input of one of the kinds the menu offers, its values from the bytes.
ATTR::Attribute* input(Reader& in, unsigned kind)
{
    switch (kind % 8) {
    case 0:
        return SHADERDB::TESTING::scalar("x", in.number());
    case 1:
        return SHADERDB::TESTING::color("c", in.number(), in.number(), in.number());
    case 2: {
        const unsigned count = in.byte() % 6;
        std::vector<int> values;
        for (unsigned i = 0; i < count; ++i)
            values.push_back(static_cast<int>(in.byte()));
        ATTR::Attribute* attribute = SHADERDB::TESTING::int_array("v", values);
        // The extra byte is read only for an empty array. If it is odd, the header is overwritten
        // to claim 1 to 256 elements while the storage holds none.
        if (count == 0 && (in.byte() & 1)) {
            // A header that announces elements it does not have.
            const std::uint32_t claimed = 1 + in.byte();
            std::memcpy(attribute->set_values(0), &claimed, sizeof claimed);
        }
        return attribute;
    }
    case 3: {
        ATTR::Type type(ATTR::TYPE_STRUCT, "s");
        // An even byte names the first member "b" as well, so the struct can hold two members of
        // one name.
        ATTR::Type a(ATTR::TYPE_COLOR, in.byte() & 1 ? "a" : "b");
        ATTR::Type b(ATTR::TYPE_ARRAY, "b");
        b.set_child(ATTR::Type(ATTR::TYPE_SCALAR, "b"));
        b.set_arraysize(1 + in.byte() % 3);
        a.set_next(b);
        type.set_child(a);
        auto* attribute = new ATTR::Attribute(ATTR::Attribute::id_create("s"), type);
        char* values = attribute->set_values(0);
        for (std::size_t i = 0; values && i < type.sizeof_all(); ++i)
            values[i] = static_cast<char>(in.byte());
        return attribute;
    }
    case 4: {
        auto* attribute = new ATTR::Attribute(ATTR::TYPE_COLOR, "ca", 1 + in.byte() % 3);
        char* values = attribute->set_values(0);
        for (std::size_t i = 0; values && i < attribute->get_type().sizeof_all(); ++i)
            values[i] = static_cast<char>(in.byte());
        return attribute;
    }
    case 5:
        return new ATTR::Attribute(ATTR::TYPE_STRING, "label");
    case 6: {
        auto* attribute = new ATTR::Attribute(ATTR::TYPE_LIGHT_PROFILE, "lp");
        const std::uint32_t tag = in.byte() % 4;
        std::memcpy(attribute->set_values(0), &tag, sizeof tag);
        return attribute;
    }
    default: {
        auto* attribute = new ATTR::Attribute(ATTR::TYPE_INT8, "i8", 1, in.byte() % 2);
        if (char* values = attribute->set_values(0))
            values[0] = static_cast<char>(in.byte());
        return attribute;
    }
    }
}

// Function-leaf indexes of a list: mostly real leaves, sometimes 0, all ones or past the end.
std::uint32_t leaf_index(Reader& in, std::size_t leaves)
{
    const unsigned b = in.byte();
    if (b == 255)
        return 0xFFFFFFFFu;
    // The divisor is not zero even for an empty list, and results run up to leaves + 1: with 5
    // leaves, byte 6 gives 6, which lies past the end, and byte 7 wraps to 0.
    return static_cast<std::uint32_t>(b % (leaves + 2));
}

// Fills three of the function lists. Each length, 0 to 4, is drawn apart from the count, 0 to 3,
// so a count of 3 can meet an empty list and a count of 0 a list of four.
void fill_lists(Reader& in, TRAVERSE::Leaf_material& lists, std::size_t leaves)
{
    lists.m_material_count = in.byte() % 4;
    for (int type : {1, 4, 9}) {
        const unsigned length = in.byte() % 5; // shorter or longer than the count
        for (unsigned i = 0; i < length; ++i)
            lists.m_functions[type].push_back(leaf_index(in, leaves));
    }
}

// Runs after each update. A trap ends the process at once, which the fuzzer reports as a crash
// together with the input. The texts are made only to run the code behind them; their content is
// not compared.
void check_set(const SHADERDB::Shader_working_set& set)
{
    if (set.imp().check_workingset_integrity_imp() != 0)
        __builtin_trap(); // an update breaks a rule of the set
    for (const auto& code : set.imp().get_code_infos())
        if (!set.imp().check_parameter_sets(code.first))
            __builtin_trap(); // instances of one code with other parameters
    (void)set.imp().dump_text();
    (void)set.imp().memory_estimate_text();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool started = (LOG::TESTING::start_quiet_logger(), true);
    (void)started;
    Reader in(data, size);
    SHADERDB::TESTING::Scene_fixture f;
    DB::TESTING::Map_transaction& t = f.transaction();

    // At least one declaration and one function exist, which keeps the later modulo by
    // decls.size(), all.size() and function_count away from zero.
    const unsigned decl_count = 1 + in.byte() % 3;
    const unsigned function_count = 1 + in.byte() % 16;
    const unsigned material_count = in.byte() % 3;
    std::vector<Tag> decls;
    for (unsigned d = 0; d < decl_count; ++d) {
        std::vector<ATTR::Attribute*> inputs;
        const unsigned kinds = in.byte();
        // One bit per kind, so a declaration has each kind at most once; a mask of 5 gives "x" and
        // "v".
        for (unsigned k = 0; k < 8; ++k)
            if (kinds & (1u << k))
                inputs.push_back(input(in, k));
        // The names alternate, so with three declarations the first and the third are both "even".
        decls.push_back(f.declare(d % 2 ? "odd" : "even", inputs));
    }
    std::vector<Tag> functions;
    std::vector<Tag> materials;
    // Tags are reserved before any instance is stored, so a wire can point to an instance made
    // later or to its own; that is where cycles come from.
    for (unsigned i = 0; i < function_count; ++i)
        functions.push_back(t.reserve_tag());
    for (unsigned i = 0; i < material_count; ++i)
        materials.push_back(t.reserve_tag());
    std::vector<Tag> all = functions;
    all.insert(all.end(), materials.begin(), materials.end());
    // Bytes 250 to 255 give the raw tags 0 to 5, which need not name anything; lower bytes pick
    // one of the functions or materials.
    auto any_tag = [&](unsigned b) { return b >= 250 ? Tag(b - 250) : all[b % all.size()]; };

    // Instances: their declaration, inputs, wires and the material they belong to.
    auto make_instance = [&](unsigned i) {
        auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decls[in.byte() % decls.size()]));
        const unsigned kinds = in.byte();
        // The bit only says that an input is added; its kind comes from a further byte. Unlike a
        // declaration, an instance can thus get one kind twice, or kinds its declaration lacks.
        for (unsigned k = 0; k < 8; ++k)
            if (kinds & (1u << k))
                function->get_input().attach(ATTR::Attribute_ptr(input(in, in.byte())));
        const unsigned wires = in.byte() % 4;
        for (unsigned w = 0; w < wires; ++w) {
            const char* name = NAMES[in.byte() % NAME_COUNT];
            auto* attribute = const_cast<ATTR::Attribute*>(function->get_input().lookup(name));
            if (!attribute) {
                // A name that is not found gets a scalar to carry the wire. The second lookup
                // fetches the attribute as the input set holds it and may still find nothing,
                // hence the test before the wire is added.
                function->get_input().attach(ATTR::Attribute_ptr(SHADERDB::TESTING::scalar(name, 0.0f)));
                attribute = const_cast<ATTR::Attribute*>(function->get_input().lookup(name));
            }
            // Bit 0 sets the last flag of the attachment, bit 1 passes "a" and bit 2 empties the
            // result name, in any mix: 6 gives "a" with an empty name.
            const unsigned flags = in.byte();
            if (attribute)
                attribute->add_attachment(ATTR::Attachment(flags & 2 ? "a" : nullptr, any_tag(in.byte()),
                                                           flags & 4 ? "" : "result", flags & 1));
        }
        if (!materials.empty() && (in.byte() & 1)) {
            function->set_material(DB::Typed_tag<MATERIAL::Material>(materials[in.byte() % materials.size()]));
            function->set_material_decl(DB::Typed_tag<MATERIAL::Material_decl>(any_tag(in.byte())));
        }
        t.store(functions[i], function);
    };
    for (unsigned i = 0; i < function_count; ++i)
        make_instance(i);
    for (Tag material_tag : materials) {
        auto* mdecl = new MATERIAL::Material_decl;
        mdecl->get_input().attach(ATTR::Attribute_ptr(input(in, in.byte())));
        const Tag mdecl_tag = t.store(mdecl);
        auto* material = new MATERIAL::Material(DB::Typed_tag<MATERIAL::Material_decl>(mdecl_tag));
        ATTR::Attribute* wired = input(in, in.byte());
        wired->add_attachment(ATTR::Attachment(nullptr, any_tag(in.byte()), "result", false));
        material->get_input().attach(ATTR::Attribute_ptr(wired));
        const unsigned members = in.byte() % 3;
        for (unsigned m = 0; m < members; ++m)
            material->edit_group(static_cast<MATERIAL::Shader_type>(in.byte() % MATERIAL::SHADER_TYPE_COUNT))
                ->attach(any_tag(in.byte()));
        t.store(material_tag, material);
    }

    // The traversed scene.
    SHADERDB::TESTING::Scene_record& scene = f.scene();
    scene.m_flags = in.byte() | (in.byte() << 24);
    scene.m_override_mask = in.byte() & 1 ? 0x2u : 0u;
    // A zero byte puts a leaf without a tag in the element's place. Once the input has run out,
    // all further leaves are of that kind.
    for (Tag tag : all)
        f.add_leaf(in.byte() == 0 ? Tag() : tag, 1 + in.byte() % 2);
    const std::size_t leaves = scene.m_function_leaves.size();
    const unsigned assemblies = in.byte() % 3;
    for (unsigned a = 0; a < assemblies; ++a) {
        SHADERDB::TESTING::Assembly_record assembly;
        assembly.m_flags = in.byte() | (in.byte() << 24);
        assembly.m_set_mask = in.byte() | (in.byte() << 24);
        assembly.m_override_mask = in.byte() & 3;
        assembly.m_override_materials = in.byte() & 1;
        fill_lists(in, assembly.m_materials, leaves);
        for (unsigned i = 0; i < in.byte() % 4; ++i)
            assembly.m_function_leaves.push_back(SHADERDB::TESTING::function_leaf(any_tag(in.byte())));
        for (unsigned i = 0; i < in.byte() % 3; ++i) {
            SHADERDB::TESTING::Object_record object;
            object.m_flags = in.byte() | (in.byte() << 24);
            object.m_set_mask = in.byte();
            fill_lists(in, object.m_materials, assembly.m_function_leaves.size());
            assembly.m_objects.push_back(object);
        }
        // Lights of sub-assemblies are never traversed; the top-level list gets one more.
        SHADERDB::TESTING::Light_record light;
        light.m_flags = in.byte();
        light.m_set_mask = in.byte();
        light.m_functions.push_back(leaf_index(in, leaves));
        scene.m_lights.push_back(light);
        scene.m_assemblies.push_back(assembly);
    }
    // With i at 0 the bound is at least 1, so the scene gets one object or more, which the
    // pop_back further down relies on.
    for (unsigned i = 0; i < 1 + in.byte() % 6; ++i) {
        SHADERDB::TESTING::Object_record object;
        object.m_flags = in.byte() | 0x2u;
        object.m_set_mask = in.byte();
        fill_lists(in, object.m_materials, leaves);
        scene.m_objects.push_back(object);
    }
    SHADERDB::TESTING::Light_record light;
    light.m_functions.push_back(leaf_index(in, leaves));
    scene.m_lights.push_back(light);
    scene.m_camera.m_volume = leaf_index(in, leaves);
    scene.m_camera.m_environment = leaf_index(in, leaves);

    SHADERDB::Shader_working_set set;
    set.update_shader_set(f.access());
    check_set(set);

    // Edits: an instance stored again, a declaration stored again, an object gone.
    make_instance(in.byte() % function_count);
    const Tag redeclared = decls[in.byte() % decls.size()];
    {
        std::vector<ATTR::Attribute*> inputs;
        if (in.byte() & 1)
            inputs.push_back(input(in, in.byte()));
        // The tag gets the name "even" and one input or none, whatever it had before, so its
        // instances may carry inputs it no longer declares.
        auto* declaration = new FUNCDECL::Function_decl;
        for (ATTR::Attribute* attribute : inputs)
            declaration->add_input(attribute);
        t.store(redeclared, declaration, "even");
    }
    if (in.byte() & 1)
        scene.m_objects.pop_back();
    // One access object, made after the edits, serves the second update, the key queries and the
    // rebuild, so all of them work on the same scene.
    const TRAVERSE::Access_scene access = f.access();
    set.update_shader_set(access);
    check_set(set);

    std::set<SHADERDB::Shader_key> keys;
    SHADERDB::DETAIL::Shader_set_receiver receiver(&keys);
    SHADERDB::DETAIL::collect_shaders(receiver, access);
    for (const SHADERDB::Shader_key& key : keys) {
        std::vector<SHADERDB::Parameter_info> parameters;
        SHADERDB::DETAIL::Parameter_array_receiver array(&parameters);
        SHADERDB::collect_leaf_parameters(array, key, access);
        // Works in place on the range the receiver filled, so it must follow the collection;
        // without parameters the range is empty.
        SHADERDB::generate_parameter_constness_info(parameters.data(), parameters.data() + parameters.size(), key,
                                                    access);
        (void)SHADERDB::make_parameter_key(key, access);
        std::ostringstream graph;
        // Wires may form cycles, so these walks have to end on their own. The results are dropped:
        // a crash or a hang is what would show here.
        SHADERDB::format_shadergraph(graph, key.get_shader_tag(), &t);
        (void)SHADERDB::Shadergraph_info(key.get_shader_tag(), &t);
        (void)SHADERDB::Shader_tags_version(key.get_shader_tag(), &t).get_info();
    }
    for (Tag tag : all)
        (void)SHADERDB::Shader_code_key(tag, &t);
    // Built again from an emptied set, the edited scene must pass the same checks as after the
    // update that started from earlier results.
    set.clear_workingset();
    set.update_shader_set(access);
    check_set(set);
    return 0;
}
