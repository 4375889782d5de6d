// Function leaves: their parameter blocks and maps as the traversal makes them from stored
// functions, their stream form (values that own storage travel by value), what a reader
// refuses, the software shaders made on first use, and the leaves of a traversed scene read
// back by leaf id.
#include "scene/traverse/traverse_data_block.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/tests/traversal_db_fixture.h"

#include "base/attr/attribute.h"
#include "base/serial/serial.h"
#include "base/system/module.h"
#include "scene/element/light.h"
#include "scene/element/options.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_module.h"
#include "scene/traverse/traverse_run.h"
#include "softshader/runtime/softshader_module.h"
#include "softshader/runtime/state_symbols.h"
#include "softshader/runtime/testing/test_shaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QV;
using namespace traversal_testing;
using QV::TRAVERSE::Leaf_data_block;
using QV::TRAVERSE::Leaf_func;
using QV::TRAVERSE::Leaf_id;

std::string bytes_of(const Leaf_func& leaf)
{
    SERIAL::Buffer_serializer out;
    leaf.serialize(&out);
    return std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
}

// Reads bytes into the record; whether the reader stayed valid.
bool read_into(const std::string& bytes, Leaf_func* leaf)
{
    // The record is deserialized directly and not through the reader's own call, so success has to
    // be asked of the reader afterwards. Whatever was filled in before a failure stays visible to
    // the caller.
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    leaf->deserialize(&in);
    return in.is_valid();
}

// The result is a raw pointer; the callers pass it straight on to add_input() or wrap it in an
// Attribute_ptr.
Attribute* scalar(const char* name, float value)
{
    auto* a = new Attribute(ATTR::TYPE_SCALAR, name);
    std::memcpy(a->set_values(0), &value, 4);
    return a;
}

// A dynamic array's value slot holds a 32-bit element count and, at DYNAMIC_ARRAY_POINTER_OFFSET,
// a pointer to elements stored elsewhere. The stream test below reads the slot back in the same
// way.
Attribute* ints(const char* name, const std::vector<std::int32_t>& values)
{
    auto* a = new Attribute(ATTR::TYPE_INT32, name, 0, 1);
    const std::uint32_t count = std::uint32_t(values.size());
    // The extra byte keeps the size above zero for an empty list: {3, 4, 5} takes 13 bytes and {}
    // takes 1.
    char* storage = new char[values.size() * 4 + 1]();
    // data() of an empty vector may be null, which memcpy must not be given even for a length of
    // zero.
    if (!values.empty())
        std::memcpy(storage, values.data(), values.size() * 4);
    std::memcpy(a->set_values(0), &count, sizeof count);
    // Copies the pointer itself into the slot, not the elements it points to.
    std::memcpy(a->set_values(0) + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, &storage, sizeof storage);
    return a;
}

class Leaf_func_test : public Traversal_db_test {
protected:
    // Inputs (scalar a, color b, boolean c, dscalar d, string name, int32[] values) and
    // outputs (color result, scalar alpha), in that id order by construction of the names.
    Tag declaration()
    {
        auto* decl = new FUNCDECL::Function_decl;
        decl->add_input(scalar("a", 0.25f));
        decl->add_input(new Attribute(ATTR::TYPE_COLOR, "b"));
        decl->add_input(new Attribute(ATTR::TYPE_BOOLEAN, "c"));
        decl->add_input(new Attribute(ATTR::TYPE_DSCALAR, "d"));
        auto* text = new Attribute(ATTR::TYPE_STRING, "name");
        text->set_value_string("default");
        decl->add_input(text);
        decl->add_input(ints("values", {}));
        decl->add_output(new Attribute(ATTR::TYPE_COLOR, "result"));
        decl->add_output(new Attribute(ATTR::TYPE_SCALAR, "alpha"));
        return store(decl, "decl");
    }
    // Sets a, name and values to something other than the declaration's defaults (0.5 against
    // 0.25, "hello" against "default", three elements against none), so that a test can tell which
    // of the two a leaf has taken. c and d are left to the declaration, and so is b unless
    // attach_b gives it an attachment.
    Tag function(Tag decl, const char* name, bool attach_b = false)
    {
        auto* f = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl));
        f->get_input().attach(Attribute_ptr(scalar("a", 0.5f)));
        auto* text = new Attribute(ATTR::TYPE_STRING, "name");
        text->set_value_string("hello");
        f->get_input().attach(Attribute_ptr(text));
        f->get_input().attach(Attribute_ptr(ints("values", {3, 4, 5})));
        if (attach_b) {
            auto* b = new Attribute(ATTR::TYPE_COLOR, "b");
            b->add_attachment(ATTR::Attachment(nullptr, Tag(77), "result", false));
            f->get_input().attach(Attribute_ptr(b));
        }
        return store(f, name);
    }
    // The ids of the names decide the walk's order; the test needs a fixed one.
    static std::vector<std::string> walk_order()
    {
        // Pairs compare by their first member, so the sort below orders the names by id.
        std::vector<std::pair<std::uint32_t, std::string>> names;
        for (const char* n : {"a", "b", "c", "d", "name", "values"})
            names.emplace_back(Attribute::id_create(n), n);
        std::sort(names.begin(), names.end());
        std::vector<std::string> out;
        for (auto& n : names)
            out.push_back(n.second);
        return out;
    }
};

// A record without a function writes its 16-byte header and nothing else: m_next comes back, but
// the input entry set on the writer does not.
TEST(Leaf_func_record, an_unused_record_is_16_bytes_and_reads_back_empty)
{
    Leaf_func leaf;
    leaf.m_next = 7;
    leaf.m_inputs[1] = Leaf_func::Param_info(0, ATTR::TYPE_SCALAR);
    const std::string bytes = bytes_of(leaf);
    EXPECT_EQ(bytes.size(), 16u);
    Leaf_func back;
    // A stale entry, there to show that reading clears what the record held before.
    back.m_inputs[5] = Leaf_func::Param_info(0, ATTR::TYPE_SCALAR);
    ASSERT_TRUE(read_into(bytes, &back));
    EXPECT_EQ(back.m_next, 7u);
    EXPECT_TRUE(back.m_inputs.empty());
    EXPECT_FALSE(back.m_data);
}

// Whatever order the ids give, each value starts at the layout's aligned offset, none
// overlaps the one before, and the block covers them all.
TEST_F(Leaf_func_test, the_block_follows_the_top_level_layout_and_holds_the_instance_values)
{
    const Tag f = function(declaration(), "f");
    Leaf_func leaf;
    ASSERT_TRUE(TRAVERSE::make_function_leaf(&leaf, f, transaction, nullptr));
    ASSERT_TRUE(leaf.m_data);
    EXPECT_EQ(leaf.m_data->size(), leaf.m_input_size);
    // Sizes and alignments stand in the order of names. A string is an 8-byte pointer and a
    // dynamic array a 16-byte slot, so the numbers hold for 64-bit pointers.
    const std::size_t sizes[] = {4, 16, 1, 8, 8, 16};
    const std::size_t aligns[] = {4, 4, 1, 8, 8, 8};
    const char* names[] = {"a", "b", "c", "d", "name", "values"};
    std::size_t end = 0;
    for (const std::string& n : walk_order()) {
        // Finds the row for n in the tables above; walk_order() gives the same six names, so the
        // search always succeeds.
        const int i = int(std::find(std::begin(names), std::end(names), n) - std::begin(names));
        const std::int32_t offset = leaf.get_offset_for_in_parameter(n.c_str());
        ASSERT_GE(offset, 0) << n;
        EXPECT_EQ(std::size_t(offset) % aligns[i], 0u) << n;
        EXPECT_GE(std::size_t(offset), end) << n;
        // The next value may start here at the earliest. A boolean at 0 ends at 1, for instance,
        // so a scalar after it has to wait until 4 for its alignment.
        end = std::size_t(offset) + sizes[i];
    }
    // Not an equality, since the block may be padded beyond its last value.
    EXPECT_LE(end, leaf.m_input_size);
    Leaf_data_block block(&leaf);
    float a = 0;
    std::memcpy(&a, block.get_field("a"), 4);
    EXPECT_EQ(a, 0.5f);
    // The block holds a pointer to the text, so it is the pointer that gets copied out, not the
    // characters.
    const char* text = nullptr;
    std::memcpy(&text, block.get_field("name"), sizeof text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    EXPECT_FALSE(block.has_error());
    // Emptied so that the message checked below can only come from the lookup of the unknown name.
    log.clear();
    // An unknown name gives null and also sets the block's error state, which was still clear just
    // above.
    EXPECT_EQ(block.get_field("nothing"), nullptr);
    EXPECT_TRUE(block.has_error());
    EXPECT_TRUE(log.contains("unknown parameter 'nothing'")) << log.all_text();
}

TEST_F(Leaf_func_test, an_input_attached_as_a_whole_takes_no_room)
{
    const Tag decl = declaration();
    Leaf_func plain, attached;
    ASSERT_TRUE(TRAVERSE::make_function_leaf(&plain, function(decl, "plain"), transaction, nullptr));
    ASSERT_TRUE(TRAVERSE::make_function_leaf(&attached, function(decl, "attached", true),
                                             transaction, nullptr));
    // b's 16 bytes drop out of the block. The exact difference is not checked because the padding
    // around the other values may change as well.
    EXPECT_LT(attached.m_input_size, plain.m_input_size);
    // b keeps an entry: where the next input begins.
    EXPECT_GE(attached.get_offset_for_in_parameter("b"), 0);
    float a = 0;
    Leaf_data_block block(&attached);
    std::memcpy(&a, block.get_field("a"), 4);
    EXPECT_EQ(a, 0.5f);
}

TEST_F(Leaf_func_test, outputs_are_found_by_name_and_by_the_special_strings)
{
    Leaf_func leaf;
    ASSERT_TRUE(TRAVERSE::make_function_leaf(&leaf, function(declaration(), "f"), transaction,
                                             nullptr));
    // The ids decide which output comes first. If the color leads, it fills 0 to 15 and the scalar
    // follows at 16; if the scalar leads, it fills 0 to 3 and the color follows at 4.
    const bool result_first = Attribute::id_create("result") < Attribute::id_create("alpha");
    const std::int32_t result_at = result_first ? 0 : 4;
    const std::int32_t alpha_at = result_first ? 16 : 0;
    for (auto scope : {Leaf_func::INTERNAL_NAMES, Leaf_func::DECLARED_NAMES}) {
        EXPECT_EQ(leaf.get_offset_for_out_parameter(SHADER::get_result_string(), scope), result_at);
        // Holds the same characters at another address, so the lookup has to compare text and
        // cannot rely on recognising the special pointer alone.
        const std::string same_text = "result";
        EXPECT_EQ(leaf.get_offset_for_out_parameter(same_text.c_str(), scope), result_at);
        EXPECT_EQ(leaf.get_offset_for_out_parameter("alpha", scope), alpha_at);
        // The declaration has no such output, so the info is null and the offset -1, whether it is
        // asked for by the special string or by plain text.
        EXPECT_EQ(leaf.get_info_for_out_parameter(SHADER::get_transparency_string(), scope), nullptr);
        EXPECT_EQ(leaf.get_offset_for_out_parameter("transparency", scope), -1);
        // A shader run whose block the leaf lays out finds the same places.
        SWSHADER::Shader_eval eval;
        eval.function = &leaf;
        eval.builtin = false;
        const bool declared = scope == Leaf_func::DECLARED_NAMES;
        EXPECT_EQ(eval.get_output_offset(SHADER::get_result_string(), declared), result_at);
        EXPECT_EQ(eval.get_output_offset("alpha", declared), alpha_at);
        EXPECT_EQ(eval.get_output_offset("transparency", declared), -1);
    }
}

// The stream carries texts and arrays by value: the copy read back owns its own storage and
// writes the same bytes again.
TEST_F(Leaf_func_test, texts_and_dynamic_arrays_survive_the_stream)
{
    std::string bytes;
    {
        // The leaf goes away at the end of this scope and leaves only the bytes, so the text and
        // the elements read below cannot be the writer's storage.
        Leaf_func leaf;
        ASSERT_TRUE(TRAVERSE::make_function_leaf(&leaf, function(declaration(), "f"), transaction,
                                                 nullptr));
        bytes = bytes_of(leaf);
    }
    Leaf_func back;
    ASSERT_TRUE(read_into(bytes, &back));
    // Writing the copy again must give the same bytes; no address may therefore have found its way
    // into the stream.
    EXPECT_EQ(bytes_of(back), bytes);
    Leaf_data_block block(&back);
    const char* text = nullptr;
    std::memcpy(&text, block.get_field("name"), sizeof text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    const char* slot = static_cast<const char*>(block.get_field("values"));
    ASSERT_NE(slot, nullptr);
    std::uint32_t count = 0;
    const std::int32_t* elements = nullptr;
    // Mirrors the layout that ints() writes: the count at the start of the slot, the element
    // pointer further on.
    std::memcpy(&count, slot, 4);
    std::memcpy(&elements, slot + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, sizeof elements);
    ASSERT_EQ(count, 3u);
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(elements[0], 3);
    EXPECT_EQ(elements[2], 5);
    // A copy shares the block; the record read back keeps its outputs.
    const Leaf_func copy(back);
    // Compares the pointers, so this shows one shared block and not two equal ones.
    EXPECT_EQ(copy.m_data, back.m_data);
    EXPECT_EQ(copy.get_offset_for_out_parameter(SHADER::get_result_string(), Leaf_func::DECLARED_NAMES),
              back.get_offset_for_out_parameter(SHADER::get_result_string(), Leaf_func::DECLARED_NAMES));
}

// Bad data are treated in two ways. An input entry that does not fit is dropped and reading goes
// on, while a value with storage of its own at an impossible offset, or a block size beyond the
// input, makes the whole stream invalid.
TEST(Leaf_func_record, a_reader_drops_offsets_outside_the_block_and_refuses_misplaced_values)
{
    Leaf_func leaf;
    leaf.m_function = DB::Tag(5);
    leaf.m_input_size = 16;
    leaf.m_data = std::make_shared<TRAVERSE::Parameter_block>(16);
    const char* text = "x";
    ATTR::Type string_type(ATTR::TYPE_STRING, "s");
    // The 8-byte pointer fits exactly at 8, as 8 + 8 = 16, the size of the block. At 12 it would
    // end at 20, so copy_value() refuses it.
    ASSERT_TRUE(leaf.m_data->copy_value(8, string_type, reinterpret_cast<const char*>(&text)));
    EXPECT_FALSE(leaf.m_data->copy_value(12, string_type, reinterpret_cast<const char*>(&text)));
    // The one entry that survives: a scalar at 4 ends at 8, inside the block. The next ends at 14
    // + 4 = 18, the third starts below zero, and the fourth has an offset that fits but a type
    // code that is not accepted.
    leaf.m_inputs[1] = Leaf_func::Param_info(4, ATTR::TYPE_SCALAR);
    leaf.m_inputs[2] = Leaf_func::Param_info(14, ATTR::TYPE_SCALAR);  // reaches past the end
    leaf.m_inputs[3] = Leaf_func::Param_info(-4, ATTR::TYPE_SCALAR);
    leaf.m_inputs[4] = Leaf_func::Param_info(0, ATTR::Type_code(200));
    const std::string bytes = bytes_of(leaf);
    Leaf_func back;
    ASSERT_TRUE(read_into(bytes, &back));
    ASSERT_EQ(back.m_inputs.size(), 1u);
    EXPECT_EQ(back.m_inputs.begin()->first, 1);

    // The owned value's offset sits after the header (16), the version (8), the block (16) and
    // the count (4); moved to 12 it would reach past the block.
    std::string patched = bytes;
    const std::uint32_t bad = 12;
    // 16 + 8 + 16 + 4 = 44 is where that offset begins.
    std::memcpy(&patched[44], &bad, 4);
    Leaf_func refused;
    EXPECT_FALSE(read_into(patched, &refused));
    // A block longer than the input is not allocated.
    std::string longer = bytes.substr(0, 16);
    const std::uint32_t huge = 0x7FFFFFFF;
    // Bytes 12 to 15, the last four of the header, give the size of the block.
    std::memcpy(&longer[12], &huge, 4);
    Leaf_func big;
    // The eight zero bytes stand where the version goes, so the reader gets past it and fails at
    // the block.
    EXPECT_FALSE(read_into(longer + std::string(8, '\0'), &big));
    // Still null: the size was refused before any memory was set aside for it.
    EXPECT_FALSE(big.m_data);
}

// A software shader that makes what the test asks for and counts how often it is built.
class Fake_software_shader : public SOFTSHAD::TESTING::Test_software_shader {
public:
    // Decides which kind of function the shader claims to be; a test sets it before the leaf asks.
    bool brdf = false;
    // Handed by address to the instances made below, which report their end through it. The shader
    // must therefore outlive the leaves, which is why the tests keep their leaves in an inner
    // scope.
    std::atomic<int> destroyed{0};
    bool is_brdf_shader() const override { return brdf; }
    SHADER::Shader* new_shader_instance(SHADER::Data_block*) override
    {
        return new SOFTSHAD::TESTING::Test_shader(&destroyed);
    }
    SHADER::Brdf* new_brdf_instance(SHADER::Data_block*) override
    {
        return new SOFTSHAD::TESTING::Test_brdf(&destroyed);
    }
};

struct Fake_state {
    Fake_software_shader* shader = nullptr;
    std::atomic<int> builds{0};
};
// Global because the factory is a plain function without arguments, which leaves the builder no
// other way to reach the shader of the current test.
Fake_state g_fake;

class Fake_builder : public SOFTSHAD::Software_shader_builder {
public:
    SOFTSHAD::Software_shader* create_shader(const SOFTSHAD::Sw_shader_settings&, DB::Transaction*,
                                             const DB::Tag&) override
    {
        ++g_fake.builds;
        // Every request gets the same shader, which lives on the stack of the test; a null pointer
        // here plays a failed build.
        return g_fake.shader;
    }
    SHADER::Shader_system* get_system() override { return nullptr; }
    SHADERDB::IShader_db* get_shaderdb() override { return nullptr; }
    bool is_korvid_trace() override { return false; }
    void set_temp_directory(const std::string&) override {}
    void set_builtin_brdf_switch(int) override {}
};

std::unique_ptr<SOFTSHAD::Software_shader_builder> make_fake_builder()
{
    return std::unique_ptr<SOFTSHAD::Software_shader_builder>(new Fake_builder);
}

class Leaf_func_shaders : public Leaf_func_test {
protected:
    Leaf_func_shaders()
    {
        // The factory is installed before the modules are acquired and withdrawn only after they
        // are released, so they do not run without it.
        SOFTSHAD::set_software_shader_builder_factory(&make_fake_builder);
        m_soft.reset(new SYSTEM::Access_module<SOFTSHAD::Softshader_module>());
        // The leaves' deleters give instances back through the traversal's module.
        m_traversal.reset(new SYSTEM::Access_module<TRAVERSE::Traverse_module>());
        // The count is global and would otherwise carry over from the test before.
        g_fake.builds = 0;
    }
    ~Leaf_func_shaders() override
    {
        // Released by hand, in the reverse order of acquisition. Left to the members' own
        // destructors, the modules would go away only after this body, and so after the factory
        // had been withdrawn.
        m_traversal.reset();
        m_soft.reset();
        SOFTSHAD::set_software_shader_builder_factory(nullptr);
        // The shader was a local variable of the test body and is already gone, so the pointer to
        // it must not stay behind.
        g_fake.shader = nullptr;
    }
    std::unique_ptr<SYSTEM::Access_module<SOFTSHAD::Softshader_module>> m_soft;
    std::unique_ptr<SYSTEM::Access_module<TRAVERSE::Traverse_module>> m_traversal;
};

// One build answers all three questions: the function is a BSDF, there is no shader for it, and
// there is a BSDF instance.
TEST_F(Leaf_func_shaders, a_bsdf_function_gives_a_bsdf_and_no_shader)
{
    Fake_software_shader shader;
    shader.brdf = true;
    g_fake.shader = &shader;
    {
        Leaf_func leaf;
        ASSERT_TRUE(TRAVERSE::make_function_leaf(&leaf, function(declaration(), "f"), transaction,
                                                 nullptr));
        EXPECT_TRUE(leaf.is_brdf(transaction));
        EXPECT_EQ(leaf.get_sw_shader(transaction), nullptr);
        EXPECT_NE(leaf.get_sw_brdf_shader(transaction), nullptr);
        EXPECT_EQ(g_fake.builds.load(), 1);
        // Copies share the BSDF; it goes back to its shader with the last of them.
        const Leaf_func copy(leaf);
        EXPECT_EQ(copy.has_sw_shader_failed(), false);
    }
    // Two leaves held the instance, yet it was given back once, after both had gone.
    EXPECT_EQ(shader.m_released.size(), 1u);
}

// The first request builds the shader and later ones return the same pointer. Asking for the BSDF
// side gives null and starts no second build.
TEST_F(Leaf_func_shaders, a_shader_function_gives_a_shader_made_once)
{
    Fake_software_shader shader;
    g_fake.shader = &shader;
    {
        Leaf_func leaf;
        ASSERT_TRUE(TRAVERSE::make_function_leaf(&leaf, function(declaration(), "f"), transaction,
                                                 nullptr));
        SHADER::Shader* first = leaf.get_sw_shader(transaction);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(leaf.get_sw_shader(transaction), first);
        EXPECT_EQ(leaf.get_sw_brdf_shader(transaction), nullptr);
        EXPECT_FALSE(leaf.is_brdf(transaction));
        EXPECT_EQ(g_fake.builds.load(), 1);
    }
    // The instance ends together with its leaf; the shader that made it is still alive to count
    // this.
    EXPECT_EQ(shader.destroyed.load(), 1);
}

// Threads that ask at once share one build: the slots are read atomically and filled under
// the leaf's lock.
TEST_F(Leaf_func_shaders, threads_asking_at_once_share_one_shader)
{
    Fake_software_shader shader;
    g_fake.shader = &shader;
    {
        Leaf_func leaf;
        ASSERT_TRUE(TRAVERSE::make_function_leaf(&leaf, function(declaration(), "f"), transaction,
                                                 nullptr));
        // Sized before the threads start, so each of them writes to an element of its own and the
        // vector needs no lock.
        std::vector<SHADER::Shader*> seen(8, nullptr);
        std::vector<std::thread> threads;
        // The index is captured by value, because the loop variable moves on while the threads
        // run.
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] { seen[i] = leaf.get_sw_shader(transaction); });
        // All threads have to be joined before their results are read or the leaf goes out of
        // scope.
        for (std::thread& t : threads)
            t.join();
        ASSERT_NE(seen[0], nullptr);
        for (SHADER::Shader* s : seen)
            EXPECT_EQ(s, seen[0]);
        EXPECT_EQ(g_fake.builds.load(), 1);
        EXPECT_FALSE(leaf.has_sw_shader_failed());
    }
    EXPECT_EQ(shader.destroyed.load(), 1);
}

// Built-in shaders come from the runtime's factories with the leaf's simplified form; the first
// one made stays, and a factory that makes nothing is asked again next time.
std::atomic<int> g_builtin_calls{0};
std::atomic<int> g_builtin_destroyed{0};
// Makes the factory return nothing, so that a test can watch the leaf ask again.
bool g_builtin_refuse = false;

// Counts the call before deciding, so refusals are counted too. It also returns nothing without a
// simplified form, which means that a shader coming back proves the leaf has passed one.
SHADER::Shader* fake_surface(int, const SSHAD::Simplify_shader* simplified)
{
    ++g_builtin_calls;
    if (g_builtin_refuse || !simplified)
        return nullptr;
    return new SOFTSHAD::TESTING::Test_shader(&g_builtin_destroyed);
}

TEST_F(Leaf_func_test, built_in_shaders_are_made_once_from_the_simplified_form)
{
    // Only the surface factory is filled in; because of the two null slots, the displacement and
    // BRDF requests below come back empty.
    static const TRAVERSE::Builtin_shader_factories factories = {&fake_surface, nullptr, nullptr};
    TRAVERSE::set_builtin_shader_factories(&factories);
    g_builtin_calls = 0;
    g_builtin_destroyed = 0;
    {
        Leaf_func leaf;
        ASSERT_TRUE(TRAVERSE::make_function_leaf(&leaf, function(declaration(), "f"), transaction,
                                                 nullptr));
        g_builtin_refuse = true;
        EXPECT_EQ(leaf.get_sw_builtin_shader(transaction, 0), nullptr);
        g_builtin_refuse = false;
        SHADER::Shader* first = leaf.get_sw_builtin_shader(transaction, 0);
        ASSERT_NE(first, nullptr);
        // Another number is passed, but the shader made first is returned all the same.
        EXPECT_EQ(leaf.get_sw_builtin_shader(transaction, 3), first);
        // One refused call and one that made the shader; the request with 3 never reached the
        // factory.
        EXPECT_EQ(g_builtin_calls.load(), 2);
        // No displacement factory: nothing, every time.
        EXPECT_EQ(leaf.get_displace_builtin_shader(transaction), nullptr);
        EXPECT_EQ(leaf.get_sw_builtin_brdf(transaction), nullptr);
        const Leaf_func copy(leaf);
        // Leaf and copy both hold the shader at this point, and making the copy has destroyed
        // nothing.
        EXPECT_EQ(g_builtin_destroyed.load(), 0);
    }
    EXPECT_EQ(g_builtin_destroyed.load(), 1);
    // The table is withdrawn so that later tests do not run with this factory.
    TRAVERSE::set_builtin_shader_factories(nullptr);
}

// A null shader from the builder counts as a failure and is remembered, so the later requests
// return at once and the count of builds stays at 1. This differs from the built-in factories,
// which are asked again after they return nothing.
TEST_F(Leaf_func_shaders, a_failed_build_is_tried_once)
{
    g_fake.shader = nullptr;
    Leaf_func leaf;
    ASSERT_TRUE(TRAVERSE::make_function_leaf(&leaf, function(declaration(), "f"), transaction,
                                             nullptr));
    EXPECT_EQ(leaf.get_sw_shader(transaction), nullptr);
    EXPECT_TRUE(leaf.has_sw_shader_failed());
    EXPECT_EQ(leaf.get_sw_shader(transaction), nullptr);
    EXPECT_EQ(leaf.get_sw_brdf_shader(transaction), nullptr);
    EXPECT_FALSE(leaf.is_brdf(transaction));
    EXPECT_EQ(g_fake.builds.load(), 1);
}

// A scene through the real database: materials share a function leaf, a light's chain of two
// is linked, the camera's lens has its own, and a reader finds each by leaf id in the stored
// scene.
TEST_F(Leaf_func_test, a_traversed_scene_holds_its_function_leaves_by_id)
{
    using namespace QV::TRAVERSE;
    const Tag decl = declaration();
    const Tag shared = function(decl, "shared");
    const Tag lamp1 = function(decl, "lamp1");
    const Tag lamp2 = function(decl, "lamp2");
    const Tag lens = function(decl, "lens");
    // Makes a material whose surface group holds just the given function. Two materials made with
    // the same function are separate elements that refer to one function tag.
    auto material_with = [&](const char* name, Tag f) {
        auto* m = new MATERIAL::Material;
        m->edit_group(MATERIAL::SHADER_SURFACE)->attach(f);
        return store(m, name);
    };
    const Tag m1 = material_with("m1", shared);
    const Tag m2 = material_with("m2", shared);
    // Each object gets a cube of its own, named after it, while the material is set on the
    // instance above the cube.
    auto object_with = [&](const char* name, Tag material) {
        QV::INSTANCE::Instance* i = nullptr;
        const Tag tag = instance(name, cube((std::string(name) + "_cube").c_str()),
                                 Matrix4d::identity(), &i);
        set_materials(i, {material});
        return tag;
    };
    const Tag o1 = object_with("o1", m1);
    const Tag o2 = object_with("o2", m2);
    auto* light = new QV::LIGHT::Light;
    // Two functions in one light shader group form a chain, which the leaves express through
    // m_next.
    light->edit_light_shader().attach(lamp1);
    light->edit_light_shader().attach(lamp2);
    const Tag light_instance = instance("li", store(light, "light"), Matrix4d::identity());
    auto* camera = new QV::CAMERA::Camera;
    camera->edit_lens().attach(lens);
    const Tag cam = instance("cam", store(camera, "camera"), Matrix4d::identity());
    const Tag root = group("root", {o1, o2, light_instance, cam});
    const Tag options = store(new QV::OPTIONS::Options, nullptr);

    log.clear();
    auto* scene = new Scene;
    // The traversal needs the scene's tag while it runs, so the tag is reserved first and the
    // finished scene is stored under it afterwards.
    const Tag scene_tag = transaction->reserve_tag();
    do_traverse(scene, "test", transaction, Tag(), scene_tag, true, root, cam, options);
    transaction->store(scene_tag, scene, nullptr, Tag(), 255, DB::JOURNAL_ALL, 255);
    // The light's second function sets off this message, yet both leaves are made and linked, as
    // the checks on lamp1 and lamp2 show.
    EXPECT_TRUE(log.contains("Chaining of shaders is not supported.")) << log.all_text();

    Access_scene access(scene_tag, transaction);
    const std::uint64_t f1 = access.get_leaf_object(Leaf_id(Leaf_id::TOP_LEVEL, 0))
                                 .get_function_i(MATERIAL::SHADER_SURFACE, 0);
    const std::uint64_t f2 = access.get_leaf_object(Leaf_id(Leaf_id::TOP_LEVEL, 1))
                                 .get_function_i(MATERIAL::SHADER_SURFACE, 0);
    // All ones is the answer for an object without such a function. Without this check, two
    // missing functions would compare equal below.
    ASSERT_NE(f1, ~0ull);
    // The words are packed leaf ids, so equal words mean that both objects use the same leaf.
    EXPECT_EQ(f1, f2);
    const Leaf_func* surface = access.function_ptr(from_word(f1));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->m_function, shared);
    Leaf_data_block block(surface);
    float a = 0;
    std::memcpy(&a, block.get_field("a"), 4);
    EXPECT_EQ(a, 0.5f);

    const Leaf_light* lit = access.get_leaf_light(0u).get_record();
    ASSERT_NE(lit, nullptr);
    // The light holds only the index of its first function; the second is reached through that
    // leaf's m_next, an index at the same level.
    const std::uint32_t first = lit->m_materials.lookup(MATERIAL::SHADER_LIGHT, 0);
    const Leaf_func* one = access.function_ptr(Leaf_id(Leaf_id::TOP_LEVEL, first));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->m_function, lamp1);
    const Leaf_func* two = access.function_ptr(Leaf_id(Leaf_id::TOP_LEVEL, one->m_next));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->m_function, lamp2);
    // The two leaves come from the same declaration but from different functions, and their
    // versions must tell them apart.
    EXPECT_NE(one->m_version, two->m_version);

    // The camera leaf is a database element of its own, and the scene holds just its tag, so it
    // takes a separate access.
    DB::Access<Scene_leaf_camera> camera_leaf(access.get_scene().m_camera, transaction);
    ASSERT_TRUE(camera_leaf.get_ptr());
    const Leaf_func* lens_leaf =
        access.function_ptr(Leaf_id(Leaf_id::TOP_LEVEL, camera_leaf->m_camera.m_lens_function));
    ASSERT_NE(lens_leaf, nullptr);
    EXPECT_EQ(lens_leaf->m_function, lens);
    // Shared, chained and own: four leaves past the default slot.
    EXPECT_EQ(access.get_scene().m_functions.m_count, 5u);
    // The default slot holds no function and reads as null, and so does an index beyond the count.
    EXPECT_EQ(access.function_ptr(Leaf_id(Leaf_id::TOP_LEVEL, 0)), nullptr);
    EXPECT_EQ(access.function_ptr(Leaf_id(Leaf_id::TOP_LEVEL, 99)), nullptr);
}

} // namespace
