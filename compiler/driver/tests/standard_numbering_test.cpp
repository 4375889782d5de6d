// Compiles that enter the standard functions after the first few take their type numbers from
// an earlier compile, and the first compile after a start is handed the standard unit before
// its environment is built. Whatever order shaders come in, and on several threads at once,
// each must end with the messages, instance types and GLSL of a compile that was given the
// whole standard unit and looked every type up.
#include "qv/vesk_compiler.h"

#include "base/log/log.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QV::VSDK;

struct Case {
    const char* name;
    const char* text;
};

// Plain ones start entering from the same instance types; a structure of the unit's own adds
// its type first, so those numbers differ; calls that need conversions, calls that fit no
// overload and an ambiguous call show how overloads entered that way are scored.
const Case CASES[] = {
    {"plain", R"(
shader Plain {
    input:
        Color tint = Color(1.0, 0.5, 0.25, 1.0);
        float gain = 2.0;
    output:
        Color result;
    void main() { result = tint * gain; }
};
)"},
    {"library calls with conversions", R"(
shader Calls {
    input:
        Color tint = Color(1.0, 0.5, 0.25, 1.0);
        float gain = 2;
        int steps = 3;
    output:
        Color result;
    void main()
    {
        float a = clamp(gain * steps, 0, 1);
        float b = pow(max(a, 0.5), steps);
        result = mix(tint, tint * b, a);
    }
};
)"},
    {"own structure", R"(
struct Layer { Color color; float weight; };
shader With_struct {
    input:
        Color tint = Color(1.0, 0.5, 0.25, 1.0);
    output:
        Color result;
    void main()
    {
        Layer layer = Layer(tint, 0.5);
        result = layer.color * clamp(layer.weight, 0.0, 1.0);
    }
};
)"},
    {"no overload fits", R"(
shader Misfit {
    output:
        Color result;
    void main() { result = Color(clamp(1.0), 0.0, 0.0, 1.0); }
};
)"},
    {"ambiguous call", R"(
float pick(float a, int b) { return a; }
float pick(int a, float b) { return b; }
shader Ambiguous {
    output:
        Color result;
    void main() { float v = pick(1, 2); result = Color(v, v, v, 1.0); }
};
)"},
    // Translation stops before the semantic pass: the standard unit must be whole all the same
    // when the unit leaves.
    {"unknown parent", R"(
shader Orphan : Nowhere {
    output:
        Color result;
    void main() { result = Color(0.0, 0.0, 0.0, 1.0); }
};
)"},
};
const size_t CASE_COUNT = sizeof CASES / sizeof CASES[0];

// What a compile ends with: its messages, the unit's instance types in order, and the
// fragment part of its GLSL.
struct Outcome {
    std::string messages;
    std::string instance_types;
    std::string glsl;
    bool operator==(const Outcome& other) const
    {
        return messages == other.messages && instance_types == other.instance_types &&
               glsl == other.glsl;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    return out << "messages:\n" << outcome.messages << "types: " << outcome.instance_types
               << "\nGLSL:\n" << outcome.glsl;
}

Outcome compile(IVesk_compiler* compiler, const char* text)
{
    Outcome outcome;
    ICompiler_errors* errors = compiler->create_errors();
    ICompiler_options* options = compiler->create_options();
    ICompilation_unit* unit = compiler->compile_string(text, errors, options);
    for (int k = 0; k < errors->count(); ++k) {
        std::vector<char> buffer(static_cast<size_t>(errors->get_error_string_length(k)) + 1);
        errors->get_error_string(k, buffer.data(), static_cast<int>(buffer.size()));
        outcome.messages += std::string(buffer.data()) + "\n";
    }
    if (unit) {
        const auto* own = static_cast<const QV::SYNTAX_TREE::Compilation_unit*>(unit);
        const QV::SYNTAX_TREE::Type_list& types = own->get_instance_type_list();
        for (int k = 0; k < types.get_count(); ++k)
            outcome.instance_types += std::string(types.get(k) ? types.get(k)->get_name() : "?") + ";";
        if (Interface* generated = unit->generate_shader("GL", options)) {
            auto* code = static_cast<IGenerated_shader*>(
                generated->get_interface(IGenerated_shader::INTERFACE_ID));
            if (code && code->get_source_code_count() == 2) {
                std::vector<char> buffer(static_cast<size_t>(code->get_source_code_size(1)) + 1);
                code->get_source_code(1, buffer.data(), static_cast<int>(buffer.size()));
                outcome.glsl = buffer.data();
            }
            if (code)
                code->release();
            generated->release();
        }
        unit->release();
    }
    options->release();
    errors->release();
    return outcome;
}

class Standard_numbering_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QV::LOG::Vsdk_log::init()); }
    void TearDown() override { QV::LOG::Vsdk_log::exit(); }

    // A compiler started afresh, whose first compile looks every type up.
    void start()
    {
        ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
        m_compiler = get_vesk_compiler_interface();
        ASSERT_NE(m_compiler, nullptr);
    }
    void stop()
    {
        m_compiler->release();
        m_compiler = nullptr;
        QV::COMPILER::Mod_compiler::exit();
    }

    // Each case compiled first thing after a start, given the standard unit whole.
    std::vector<Outcome> first_compiles()
    {
        std::vector<Outcome> outcomes;
        for (const Case& one : CASES) {
            start();
            EXPECT_NE(QV::COMPILER::Mod_compiler::get_std_cunit(), nullptr);
            outcomes.push_back(compile(m_compiler, one.text));
            stop();
        }
        return outcomes;
    }

    IVesk_compiler* m_compiler = nullptr;
};

TEST_F(Standard_numbering_test, compiles_in_any_order_end_as_a_first_compile_does)
{
    const std::vector<Outcome> expected = first_compiles();
    // Each order repeats cases, so numbers are noted down, taken, and noted down afresh after a
    // case that starts from other instance types.
    const std::vector<std::vector<size_t>> orders = {
        {0, 0, 0, 1, 1, 2, 2, 0, 3, 4, 4, 0},
        {2, 2, 1, 0, 4, 3, 2, 1},
        {4, 3, 2, 1, 0, 0, 1, 2, 3, 4},
        {5, 0, 5, 1},
    };
    for (const std::vector<size_t>& order : orders) {
        start();
        for (size_t k = 0; k < order.size(); ++k)
            EXPECT_EQ(compile(m_compiler, CASES[order[k]].text), expected[order[k]])
                << CASES[order[k]].name << ", compile " << k;
        stop();
    }
}

// Threads released together, each starting from another case, so that units with different
// instance types enter the standard functions at the same moment.
void compile_on_threads(IVesk_compiler* compiler, const std::vector<Outcome>& expected)
{
    const size_t THREADS = 4, ROUNDS = 3;
    std::vector<std::vector<Outcome>> seen(THREADS);
    std::vector<std::thread> threads;
    std::atomic<size_t> waiting{THREADS};
    for (size_t t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() != 0)
                std::this_thread::yield();
            for (size_t k = 0; k < ROUNDS * CASE_COUNT; ++k)
                seen[t].push_back(compile(compiler, CASES[(k + t) % CASE_COUNT].text));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < THREADS; ++t)
        for (size_t k = 0; k < seen[t].size(); ++k)
            EXPECT_EQ(seen[t][k], expected[(k + t) % CASE_COUNT])
                << CASES[(k + t) % CASE_COUNT].name << ", thread " << t << ", compile " << k;
}

TEST_F(Standard_numbering_test, compiles_on_several_threads_end_as_a_first_compile_does)
{
    const std::vector<Outcome> expected = first_compiles();
    // From a fresh start: the threads' first compiles are handed the standard unit while its
    // environment is being built, and one of them notes the numbers down.
    start();
    compile_on_threads(m_compiler, expected);
    stop();
    // Two compiles first, so that the threads meet numbers noted down already.
    start();
    compile(m_compiler, CASES[0].text);
    compile(m_compiler, CASES[2].text);
    compile_on_threads(m_compiler, expected);
    stop();
}

} // namespace
