// Korvid source files compiled into the node classes of graph libraries, and stored paths
// found again, through the compiler module.
#include "compiler/driver/graph_compiler_host.h"
#include "compiler/driver/graph_source_compiler.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/tests/compiler_files_fixture.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/compiler_library.h"

#include "base/log/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QV::COMPILER;

// Compiles Korvid text written to files by the tests and checks what graph libraries make of it. A
// library names a source file, the running compiler module supplies the services that find and
// compile it, and the resulting node classes follow the file when their source is reloaded. The
// graph compiler's units are checked beside them, since they hold the syntax trees for the same
// classes. A file has to be written before the library or the reload that reads it. The last test
// starts the module itself, because it needs a library that existed before.
const char* const SOURCE =
    "annotation range(float low, float high, String label);\n"
    "enum Mode { Flat, Smooth };\n"
    "struct Light_desc { float intensity; float3 tint; };\n"
    "shader Tinted {\n"
    "  input:\n"
    "    float gain = 2.5 { range(0.0, 4.0, \"gain & <more>\"); };\n"
    "    float3 offset = float3(0.5, 0.25, 1.0);\n"
    "    float twice = gain * 2.0;\n"
    "    float3 facing = normal;\n"
    "    int count = 3;\n"
    "    String label = \"plain\";\n"
    "    Mode mode;\n"
    "    Mode smooth = Smooth;\n"
    "    bool flag = true;\n"
    "    double fine = 0.375;\n"
    "    float weights[3] = {0.5, 0.25, 0.125};\n"
    "    float3x3 frame = float3x3(1, 0, 0, 0, 1, 0, 0, 0, 2);\n"
    "    Light_desc light = Light_desc(2.0, float3(1, 2, 3));\n"
    "  output:\n"
    "    float result;\n"
    "  void main() { result = gain * twice; }\n"
    "} { range(-1.0, 1.0, \"whole\"); };\n"
    "brdf Matte { output: float m; void main() { m = 1.0; } };\n"
    "shader Lit {\n"
    "  output:\n"
    "    float lit;\n"
    "  void main() { lit = dot(normal, direction); foreach (Light_iterator(Light_iterator_options())) { lit += 1.0; } }\n"
    "};\n";

class Graph_source_compiler_test : public Compiler_files_test {
protected:
    Graph_source_compiler_test() : Compiler_files_test("graph_source") {}

    // Wraps the body in a version 2.0 library and reads it with the running module's services,
    // which resolve the source files the body names. The file name is fixed, so a second call in
    // one test overwrites the first library's file. Messages are collected in errors.
    std::unique_ptr<Graph_library> read_library(const std::string& body, std::vector<Korvid_error>& errors)
    {
        const std::string path = write("lib.xkvd", "<root><version major=\"2\" minor=\"0\"/>" + body + "</root>");
        return graph_library_from_file(path, mod_compiler->get_graph_library_services(), &errors);
    }
};

// Gives a readable word for a null parameter or a missing type, so a failed find shows up as a
// mismatch and not as a crash.
std::string type_name(const Graph_parameter* parameter)
{
    return parameter && parameter->get_type() ? parameter->get_type()->name : "<none>";
}

TEST_F(Graph_source_compiler_test, LibraryTakesItsClassesFromASourceOnTheShaderPath)
{
    write("shaders.kvd", SOURCE);
    std::vector<Korvid_error> errors;
    // The library contains a node of the class as well, because some of the answers below belong
    // to the node and not to its class.
    std::unique_ptr<Graph_library> library =
        read_library("<korvid_code file_name=\"shaders.kvd\"/><node name=\"t1\" class=\"Tinted\"/>", errors);
    ASSERT_TRUE(library);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0].first().text);
    Graph_node_class* tinted = library->lookup_class("Tinted");
    ASSERT_TRUE(tinted);
    ASSERT_EQ(tinted->get_kind(), Graph_node_class::Kind::Source_code);

    // One row per input. Where has_value is false the value is not compared, and the empty one
    // named zero fills the place.
    struct Expected {
        const char* name;
        const char* type;
        bool has_value;
        Graph_value value;
    };
    Graph_value gain, offset, count, label, zero, smooth, flag, fine, weights, frame, light;
    gain.numbers = {2.5};
    // An enum value is stored as its number: Smooth is the second name in Mode, hence 1.
    smooth.numbers = {1};
    flag.numbers = {1};
    fine.numbers = {0.375};
    // An array holds one element per entry, each with a single number. These fractions are exact
    // in binary, so comparing for equality is sound.
    for (double w : {0.5, 0.25, 0.125}) {
        weights.elements.emplace_back();
        weights.elements.back().numbers = {w};
    }
    // A matrix is not split into elements: its nine numbers lie flat, in the order the constructor
    // lists them.
    frame.numbers = {1, 0, 0, 0, 1, 0, 0, 0, 2};
    // A struct has one element per field in declaration order, so the float and the float3 of
    // Light_desc end up with one and three numbers.
    light.elements.resize(2);
    light.elements[0].numbers = {2.0};
    light.elements[1].numbers = {1, 2, 3};
    offset.numbers = {0.5, 0.25, 1.0};
    count.numbers = {3};
    // Strings use the text member and leave the numbers empty.
    label.text = "plain";
    // In the order of the declaration, as the loop below compares by index. Inputs computed from
    // gain or normal have no value, and neither has mode, which has no default.
    const Expected inputs[] = {
        {"gain", "float", true, gain},      {"offset", "float3", true, offset},
        {"twice", "float", false, zero},    {"facing", "float3", false, zero},
        {"count", "int", true, count},      {"label", "String", true, label},
        {"mode", "Mode", false, zero},      {"smooth", "Mode", true, smooth},
        {"flag", "bool", true, flag},       {"fine", "double", true, fine},
        {"weights", "float[3]", true, weights}, {"frame", "float3x3", true, frame},
        {"light", "Light_desc", true, light},
    };
    // Stops the test on a different count, which keeps the index into the table in range.
    ASSERT_EQ(tinted->inputs().size(), sizeof inputs / sizeof inputs[0]);
    for (size_t i = 0; i < tinted->inputs().size(); ++i) {
        const Graph_parameter& input = tinted->inputs()[i];
        EXPECT_EQ(input.get_name(), inputs[i].name);
        EXPECT_EQ(type_name(&input), inputs[i].type) << inputs[i].name;
        EXPECT_EQ(input.has_value(), inputs[i].has_value) << inputs[i].name;
        if (inputs[i].has_value) {
            EXPECT_EQ(input.get_value(), inputs[i].value) << inputs[i].name;
        }
    }
    ASSERT_EQ(tinted->outputs().size(), 1u);
    EXPECT_EQ(type_name(&tinted->outputs()[0]), "float");

    // Defaults that read another input or the shading state are left to the shader.
    Graph_node* node = library->lookup_node("t1");
    ASSERT_TRUE(node);
    // The node marks such inputs so that its own stored value is not used; gain has a constant
    // default and is not marked.
    EXPECT_TRUE(node->inputs().find("twice")->get_ignore_value());
    EXPECT_TRUE(node->inputs().find("facing")->get_ignore_value());
    EXPECT_FALSE(node->inputs().find("gain")->get_ignore_value());

    // Annotations of an input and of the declaration, with their declared fields.
    const std::vector<Graph_annotation>& on_gain = tinted->inputs().find("gain")->annotations();
    ASSERT_EQ(on_gain.size(), 1u);
    EXPECT_EQ(on_gain[0].get_name(), "range");
    // The field names come from the annotation's declaration, the values from its use; both are in
    // the same order, so index 1 is high with 4.0.
    ASSERT_EQ(on_gain[0].type->fields.size(), 3u);
    EXPECT_EQ(on_gain[0].type->fields[1].name, "high");
    EXPECT_EQ(on_gain[0].type->fields[2].type->name, "String");
    ASSERT_EQ(on_gain[0].value.elements.size(), 3u);
    EXPECT_EQ(on_gain[0].value.elements[1].numbers, std::vector<double>{4.0});
    // The characters special to XML arrive as they stand in the source.
    EXPECT_EQ(on_gain[0].value.elements[2].text, "gain & <more>");
    // The annotation after the shader's closing brace belongs to the class and is kept apart from
    // those of its inputs.
    ASSERT_EQ(tinted->annotations().size(), 1u);
    EXPECT_EQ(tinted->annotations()[0].value.elements[0].numbers, std::vector<double>{-1.0});

    // State the shaders' code reads.
    Graph_node_class* lit = library->lookup_class("Lit");
    ASSERT_TRUE(lit);
    // The query for state variables exists on the source class only, hence the cast.
    auto* lit_class = static_cast<Source_node_class*>(lit);
    EXPECT_TRUE(lit_class->is_state_variable_referenced("normal"));
    EXPECT_TRUE(lit_class->is_state_variable_referenced("direction"));
    EXPECT_FALSE(lit_class->is_state_variable_referenced("position"));
    // No variable called lights appears in the source; the loop over a Light_iterator is what
    // counts as reading it.
    EXPECT_TRUE(lit_class->is_state_variable_referenced("lights"));
    // References are kept per class: Tinted stands in the same file as Lit but has no light loop
    // and does not read direction.
    EXPECT_FALSE(static_cast<Source_node_class*>(tinted)->is_state_variable_referenced("lights"));
    EXPECT_FALSE(static_cast<Source_node_class*>(tinted)->is_state_variable_referenced("direction"));
    EXPECT_FALSE(lit_class->is_abstract());
    // A brdf declaration counts as a bsdf class; a shader does not, even if it loops over lights.
    EXPECT_TRUE(is_bsdf_class(library->lookup_class("Matte")));
    EXPECT_FALSE(is_bsdf_class(lit));

    // The library's user types came along, and the library saves with the bare file name.
    EXPECT_TRUE(library->types().find("Light_desc"));
    EXPECT_NE(graph_library_to_string(*library).find("<korvid_code file_name=\"shaders.kvd\"/>"),
              std::string::npos);
}

TEST_F(Graph_source_compiler_test, UnreadableOrBrokenSourceIsAnError)
{
    // Used directly here, without a library, to see the plain error; the same failure is then
    // provoked through a library.
    Graph_source_compiler compiler;
    Korvid_source_info info;
    compiler.compile_file(m_dir + "/missing.kvd", info);
    ASSERT_EQ(info.errors.size(), 1u);
    EXPECT_EQ(info.errors[0].code, 28);
    // The message repeats the path just as it was passed in.
    EXPECT_EQ(info.errors[0].text, "Unable to open file '" + m_dir + "/missing.kvd'.");
    EXPECT_TRUE(info.shaders.empty());

    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> library = read_library("<korvid_code file_name=\"missing.kvd\"/>", errors);
    bool unreadable = false;
    // The library may report further errors around this one, so the code is looked for among all
    // of them.
    for (const Korvid_error& error : errors)
        unreadable = unreadable || error.first().code == 28;
    EXPECT_TRUE(unreadable);

    write("broken.kvd", "shader Broken { input: float k = ; };\n");
    Korvid_source_info broken;
    compiler.compile_file("broken.kvd", broken);
    // A syntax error leaves no partial result: there are errors and no shaders.
    EXPECT_FALSE(broken.errors.empty());
    EXPECT_TRUE(broken.shaders.empty());
}

TEST_F(Graph_source_compiler_test, ReloadDerivesTheClassesAgain)
{
    const std::string path = write("changing.kvd", "shader Change { input: float a = 1.0; output: float o; "
                                                   "void main() { o = a; } };\n");
    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> library =
        read_library("<korvid_code file_name=\"changing.kvd\"/><node name=\"n\" class=\"Change\"/>", errors);
    ASSERT_TRUE(library);
    // This pointer is used across all the reloads below: classes are updated in place and not
    // replaced.
    auto* change = static_cast<Source_node_class*>(library->lookup_class("Change"));
    ASSERT_TRUE(change);
    ASSERT_EQ(change->inputs().size(), 1u);

    // The stream is a temporary, destroyed at the end of the statement, so the text is written and
    // the file closed before the reload reads it.
    std::ofstream(path) << "shader Change { input: float a = 2.0; float3 b = float3(1, 2, 3); output: float o; "
                           "void main() { o = a; } };\n";
    change->get_source()->reload();
    ASSERT_EQ(change->inputs().size(), 2u);
    EXPECT_EQ(change->inputs()[0].get_value().numbers, std::vector<double>{2.0});
    EXPECT_EQ(type_name(change->inputs().find("b")), "float3");
    // The nodes made from the class receive the new input too.
    EXPECT_TRUE(library->lookup_node("n")->inputs().find("b"));

    // Warnings (here an unused variable) do not stop the classes from following the file.
    std::ofstream(path) << "shader Change { input: float a = 2.0; float3 b = float3(1, 2, 3); int c = 4; "
                           "output: float o; void main() { float unused = 1.0; o = a; } };\n";
    change->get_source()->reload();
    // Only errors count here; the class goes from two inputs to three despite the warning.
    EXPECT_FALSE(change->get_source()->has_errors());
    EXPECT_EQ(change->inputs().size(), 3u);
    EXPECT_TRUE(library->lookup_node("n")->inputs().find("c"));

    // A reload into a broken file keeps what the classes had.
    std::ofstream(path) << "shader Change { input: float a = ; };\n";
    change->get_source()->reload();
    // Still a, b and c from the last good text, while the source reports that it has errors.
    EXPECT_EQ(change->inputs().size(), 3u);
    EXPECT_TRUE(change->get_source()->has_errors());
}

TEST_F(Graph_source_compiler_test, TheGraphCompilerFlattensTheTextOfTheLastReload)
{
    const std::string path = write("units.kvd", "shader Unit { output: float o; void main() { o = 1.0; } };\n");
    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> library = read_library("<korvid_code file_name=\"units.kvd\"/>", errors);
    ASSERT_TRUE(library);
    auto* unit_class = static_cast<Source_node_class*>(library->lookup_class("Unit"));
    ASSERT_TRUE(unit_class);
    Graph_compiler_units& units = mod_compiler->get_graph_compiler_units();
    // The pointer is asked for again after each reload, and the one obtained before is not used
    // any more.
    const QV::SYNTAX_TREE::Compilation_unit* first = units.get_class_unit(*unit_class);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->get_shader_decl("Later"));

    // A file that no longer compiles gives the graph compiler no unit to flatten.
    std::ofstream(path) << "shader Unit { output: float o = ; };\n";
    unit_class->get_source()->reload();
    // Differs from the node class, which keeps its old inputs after a broken reload: here the
    // answer is null.
    EXPECT_FALSE(units.get_class_unit(*unit_class));

    std::ofstream(path) << "shader Unit { output: float o; void main() { o = 2.0; } };\n"
                           "shader Later { output: float p; void main() { p = 3.0; } };\n";
    unit_class->get_source()->reload();
    const QV::SYNTAX_TREE::Compilation_unit* again = units.get_class_unit(*unit_class);
    ASSERT_TRUE(again);
    // The second shader exists only in the newest text, so finding it shows that the unit was
    // built from that text.
    EXPECT_TRUE(again->get_shader_decl("Later"));
}

TEST_F(Graph_source_compiler_test, TheFirstBuiltInClassesGetUnitsOfTheirOwnTheRestTheWholeSet)
{
    Korvid_source_compiler* installed = mod_compiler->get_graph_library_services().compiler;
    ASSERT_TRUE(installed);
    Graph_compiler_units& units = mod_compiler->get_graph_compiler_units();
    Korvid_source_info described;
    installed->intrinsic_shaders(described);
    ASSERT_TRUE(described.errors.empty());
    // At least two are needed, so that the front and the back of the list are different classes.
    ASSERT_GE(described.shaders.size(), 2u);
    // The description is copied, because the original serves as the reference for the comparisons
    // below.
    auto source = std::make_shared<Compiled_korvid_source>(std::string(), Korvid_source_info(described));
    const Source_node_class first(source, described.shaders.front().name);
    const Source_node_class last(source, described.shaders.back().name);
    ASSERT_TRUE(first.is_intrinsic());

    // Describing the classes while compiles ask for their units, on several threads at once:
    // every one of them meets the same unit of a class, and every description is the first one.
    const int threads = 4;
    // Sized before the threads start. Each thread writes only to its own index and nothing
    // reallocates, so the test needs no lock of its own.
    std::vector<const QV::SYNTAX_TREE::Compilation_unit*> asked(threads);
    std::vector<Korvid_source_info> infos(threads);
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i)
        running.emplace_back([&, i] {
            // Threads 1 and 3 describe the classes before asking for the unit; 0 and 2 only ask,
            // so both kinds of call overlap.
            if (i % 2)
                installed->intrinsic_shaders(infos[i]);
            asked[i] = units.get_class_unit(first);
        });
    // All results are read after the join, which also makes the threads' writes visible here.
    for (std::thread& thread : running)
        thread.join();
    const QV::SYNTAX_TREE::Compilation_unit* unit = units.get_class_unit(first);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->get_shader_count(), 1);
    EXPECT_TRUE(unit->get_shader_decl(described.shaders.front().name.c_str()));
    for (int i = 0; i < threads; ++i) {
        EXPECT_EQ(asked[i], unit);
        // Even threads never filled their description, so there is nothing to compare.
        if (!(i % 2))
            continue;
        EXPECT_TRUE(infos[i].errors.empty());
        // Has to hold before the loop indexes both lists with the same k.
        ASSERT_EQ(infos[i].shaders.size(), described.shaders.size());
        for (size_t k = 0; k < described.shaders.size(); ++k) {
            EXPECT_EQ(infos[i].shaders[k].name, described.shaders[k].name);
            EXPECT_EQ(infos[i].shaders[k].inputs.size(), described.shaders[k].inputs.size());
            EXPECT_EQ(infos[i].shaders[k].outputs.size(), described.shaders[k].outputs.size());
        }
        EXPECT_EQ(infos[i].user_types.size(), described.user_types.size());
    }
    // The last class of the set still gets a unit of its own, as it is the second one asked for:
    // the order of asking decides, not the position in the set.
    const QV::SYNTAX_TREE::Compilation_unit* other = units.get_class_unit(last);
    ASSERT_TRUE(other);
    EXPECT_NE(other, unit);
    EXPECT_EQ(other->get_shader_count(), 1);
    EXPECT_TRUE(other->get_shader_decl(described.shaders.back().name.c_str()));
    EXPECT_FALSE(other->get_shader_decl(described.shaders.front().name.c_str()));

    // Past the few classes with units of their own, every class reads the whole set's unit.
    const size_t separate = Graph_compiler_units::SEPARATE_BUILTIN_UNITS;
    // The loop below reads the descriptions up to index separate + 1.
    ASSERT_GE(described.shaders.size(), separate + 2);
    std::vector<std::unique_ptr<Source_node_class>> classes;
    // Starts at 1 because index 0 is the class already held by first, so classes[k] belongs to
    // shaders[k + 1]. This makes separate + 1 classes.
    for (size_t k = 1; k < separate + 2; ++k)
        classes.push_back(std::make_unique<Source_node_class>(source, described.shaders[k].name));
    // Filled in one pass from front to back; since the order of asking matters, the indices below
    // depend on it.
    std::vector<const QV::SYNTAX_TREE::Compilation_unit*> read;
    for (const auto& node_class : classes)
        read.push_back(units.get_class_unit(*node_class));
    // `first` and `last` had theirs; the classes after them up to the limit get theirs too.
    for (size_t k = 0; k + 2 < separate; ++k) {
        ASSERT_TRUE(read[k]);
        EXPECT_EQ(read[k]->get_shader_count(), 1);
    }
    const QV::SYNTAX_TREE::Compilation_unit* set = read[separate - 2];
    ASSERT_TRUE(set);
    // The shared unit holds every built-in shader, including those that also have a unit of their
    // own.
    EXPECT_EQ(set->get_shader_count(), static_cast<int>(described.shaders.size()));
    for (size_t k = separate - 2; k < read.size(); ++k)
        EXPECT_EQ(read[k], set);
    // Asking again returns the same pointers, so a class keeps the unit it was first given and
    // uses up no further place.
    for (size_t k = 0; k < classes.size(); ++k)
        EXPECT_EQ(units.get_class_unit(*classes[k]), read[k]);
    // Passing the limit does not move the early classes over to the shared unit.
    EXPECT_EQ(units.get_class_unit(first), unit);
    EXPECT_EQ(units.get_class_unit(last), other);
    // A name that is not in the set gives null and does not fall back to the whole set's unit.
    const Source_node_class unknown(source, "Math_no_such_class");
    EXPECT_EQ(units.get_class_unit(unknown), nullptr);
}

TEST_F(Graph_source_compiler_test, StateVariablesAndFileSearch)
{
    Korvid_source_compiler* installed = mod_compiler->get_graph_library_services().compiler;
    ASSERT_TRUE(installed);
    EXPECT_TRUE(installed->is_state_variable("normal"));
    EXPECT_TRUE(installed->is_state_variable("direction"));
    // Not a variable of the shading state, although a class with a light loop reports lights as
    // referenced.
    EXPECT_FALSE(installed->is_state_variable("lights"));
    EXPECT_FALSE(installed->is_state_variable("gain"));

    // Only searched for, never compiled in this test; what matters is that it exists.
    const std::string path = write("found.kvd", "shader Found { };\n");
    File_search* search = mod_compiler->get_graph_library_services().search;
    ASSERT_TRUE(search);
    // A search takes a kind and a name. A hit returns the full path; an unknown file or an empty
    // kind returns an empty string.
    EXPECT_EQ(search->search("shader", "found.kvd"), path);
    EXPECT_EQ(search->search("shader", "nothing.kvd"), "");
    EXPECT_EQ(search->search("", "found.kvd"), "");
    // Turns a full path back into the name that finds it, the reverse of the search above.
    EXPECT_EQ(File_finder(search).crop_path("shader", path), "found.kvd");
}

// The compiler hands its source compiler and search to whoever asks while it runs, and to
// nobody once it stopped; a host's own services are never replaced.
class Host_services : public Korvid_source_compiler, public File_search {
public:
    // Reports the same unreadable file whatever it is asked for, so the message in the test tells
    // which compiler did the work.
    void compile_file(const std::string&, Korvid_source_info& info) override
    {
        info.errors.push_back(Korvid_message::unreadable_file("host"));
    }
    std::string search(const std::string&, const std::string&) override { return ""; }
};

TEST(Graph_source_compiler_services_test, LibrariesKeepTheServicesTheyAreGiven)
{
    ASSERT_TRUE(QV::LOG::Vsdk_log::init());
    // Declared before the library, so it is destroyed after it; the library refers to it by plain
    // pointers.
    Host_services host;
    Graph_library_services own;
    own.compiler = &host;
    own.search = &host;
    // Created before the compiler starts, so that starting it could have an effect on a library
    // that already has services.
    Graph_library hosted(own);
    ASSERT_TRUE(Mod_compiler::init());
    const Graph_library_services running = mod_compiler->get_graph_library_services();
    EXPECT_TRUE(running.compiler && running.search);
    // The running compiler has services of its own, so the next check can tell the two apart.
    EXPECT_NE(running.compiler, own.compiler);
    EXPECT_EQ(hosted.get_services().compiler, &host);
    std::vector<Korvid_error> errors;
    EXPECT_FALSE(hosted.read_korvid("any.kvd", errors));
    ASSERT_EQ(errors.size(), 1u);
    // The text names 'host' and not any.kvd, which shows that the call reached the host's compiler
    // and not the module's.
    EXPECT_EQ(errors[0].first().text, "Unable to open file 'host'.");
    Mod_compiler::exit();
    // Stopping the compiler does not clear the services either. Those copied into running are not
    // used from here on.
    EXPECT_EQ(hosted.get_services().compiler, &host);
    QV::LOG::Vsdk_log::exit();
}

} // namespace
