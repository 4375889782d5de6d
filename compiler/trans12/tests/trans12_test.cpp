/*
 * Checks translation end to end: source text is parsed, handed to the translator, and the
 * resulting unit is inspected for merged declarations, imports and messages. The fixture starts
 * logging, the syntax tree and the translator before a test and shuts them down in reverse order
 * afterwards. Imports go through a fake resolver that compiles sources held in one global map and
 * caches the units in another, so a test has to register a module's source before it translates
 * text that imports it. Small helpers turn lists of nodes and messages into plain vectors that can
 * be compared in one step.
 */
#include "compiler/trans12/trans12.h"

#include "base/log/log.h"
#include "compiler/front12/front12.h"
#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::SYNTAX_TREE::Compilation_unit;
using QV::SYNTAX_TREE::Compiler_error;
using QV::SYNTAX_TREE::Compiler_services;
using QV::SYNTAX_TREE::St_node;
using QV::SYNTAX_TREE::St_node_list;
using QV::TRANS12::Mod_trans12;
using QV::TRANS12::mod_trans12;
typedef Compilation_unit::Shader_decl Shader_decl;
typedef QV::VSDK::ISyntax_tree Ist;

// Units are reference counted, so the smart pointer gives up its reference with release() and must
// not delete the unit: a test may share it with an importing unit.
struct Unit_releaser {
    void operator()(Compilation_unit* unit) const { unit->release(); }
};
typedef std::unique_ptr<Compilation_unit, Unit_releaser> Unit;

// Module sources the fake import resolver compiles, by name.
std::map<std::string, std::string> g_sources;
// Owns one reference per entry, the one translate() returned. TearDown gives it back, so callers
// of the resolver must not release what they get from here.
std::map<std::string, Compilation_unit*> g_compiled;

St_node* parse(const std::string& text, const char* file = "t.kvd")
{
    // A syntax error is recorded as a test failure but does not stop the test, so the tree is
    // returned either way and a broken source shows up with its text.
    std::vector<Compiler_error> errors;
    QV::FRONT12::Parser_korvid_12 parser;
    St_node* tree = parser.parse(text.c_str(), file, &errors, nullptr, nullptr);
    EXPECT_TRUE(errors.empty()) << text;
    return tree;
}

// Compiles an import the way the driver does, translation included, so that a module that
// imports itself comes back into the prepass.
Compilation_unit* compile_module(void*, const char* name, std::vector<Compiler_error>* errors,
                                 std::string*)
{
    // The cache is filled after translate() returns, so a request for a module that is still being
    // translated finds no entry here. An unregistered name yields null, which stands for an import
    // that cannot be resolved.
    auto cached = g_compiled.find(name);
    if (cached != g_compiled.end())
        return cached->second;
    auto source = g_sources.find(name);
    if (source == g_sources.end())
        return nullptr;
    St_node* tree = parse(source->second, name);
    // No standard unit is passed, so imported modules have only the imports they name themselves.
    Compilation_unit* unit = mod_trans12->translate(tree, nullptr, nullptr, nullptr, nullptr, false);
    g_compiled[name] = unit;
    if (errors)
        *errors = unit->get_errors();
    return unit;
}

// Each test gets freshly initialised modules and, because TearDown clears both maps, starts with
// no sources or cached units from an earlier one.
class Trans12_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_TRUE(QV::SYNTAX_TREE::Mod_syntax_tree::init());
        // A local is enough here because init() copies the struct; what must outlive this call is
        // the callback function.
        Compiler_services services = {};
        services.get_compiled_module = &compile_module;
        ASSERT_TRUE(Mod_trans12::init(&services));
    }
    void TearDown() override
    {
        // Cached units are released while the syntax tree module is still up; the modules then
        // exit in the reverse of their start order.
        for (auto& entry : g_compiled)
            entry.second->release();
        g_compiled.clear();
        g_sources.clear();
        Mod_trans12::exit();
        QV::SYNTAX_TREE::Mod_syntax_tree::exit();
        QV::LOG::Vsdk_log::exit();
    }

    // The returned Unit owns the translation result. translate() hands back a unit even when it
    // fails, so tests read the messages from it without a null check.
    Unit translate(const std::string& text, Compilation_unit* standard = nullptr)
    {
        return Unit(mod_trans12->translate(parse(text), nullptr, nullptr, standard, nullptr,
                                           false));
    }
};

// The declared names of a variable list, in list order.
std::vector<std::string> names_of(const St_node_list& list)
{
    std::vector<std::string> names;
    for (St_node_list::Cell* cell = list.get_first(); cell; cell = cell->next) {
        // One declaration may introduce several names, so `float b, a;` is a single cell that
        // contributes "b" and "a".
        const St_node* identifiers = cell->node->get_child(Ist::INIT_IDENTIFIER_LIST);
        for (const St_node* name = identifiers ? identifiers->get_first_child() : nullptr; name;
             name = name->get_sibling())
            names.push_back(QV::SYNTAX_TREE::node_text(name));
    }
    return names;
}

// Renders a method as name/parameter count, so overloads that differ only in type look alike:
// g(int) and g(float) both give "g/1". The nodes must have a function declaration child, as
// methods with a body do.
std::vector<std::string> methods_of(const St_node_list& list)
{
    std::vector<std::string> names;
    for (St_node_list::Cell* cell = list.get_first(); cell; cell = cell->next) {
        const St_node* parameters =
            cell->node->get_child(Ist::FUNCTION_DECLARATION)->get_child(Ist::PARAMETER_LIST);
        names.push_back(std::string(Mod_trans12::get_method_name(cell->node)) + "/" +
                        std::to_string(parameters ? parameters->get_child_count() : 0));
    }
    return names;
}

// Reduces messages to their codes in the order they were logged, so one comparison checks number,
// order and kind.
std::vector<int> codes_of(const Compilation_unit& unit)
{
    std::vector<int> codes;
    for (const Compiler_error& error : unit.get_messages())
        codes.push_back(error.code);
    return codes;
}

// A walk that starts at C records C to B and B to A, then merges backwards: B becomes a, b first,
// and C then receives a, b in front of its own c. Merging C first would lose a, since B would not
// hold it yet.
TEST_F(Trans12_test, ParentsDeclaredAfterTheirChildrenAreFlattenedFirst)
{
    Unit unit = translate("shader C : B { input: float c; };\n"
                          "shader B : A { input: float b; output: Color o; };\n"
                          "shader A { input: float a; member: int m; void main() { } };\n");
    ASSERT_TRUE(unit->get_messages().empty());
    Shader_decl* c = unit->get_shader_decl("C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(names_of(c->inputs), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(names_of(c->outputs), (std::vector<std::string>{"o"}));
    EXPECT_EQ(names_of(c->members), (std::vector<std::string>{"m"}));
    ASSERT_NE(c->main_method, nullptr);
    EXPECT_NE(c->main_method, unit->get_shader_decl("A")->main_method); // a copy of its own
    // Flattening deletes the superclass node, so a flattened shader no longer reports a parent.
    EXPECT_EQ(c->get_parent_name(), nullptr);
    EXPECT_EQ(unit->get_shader_decl("B")->get_parent_name(), nullptr);
}

// Parameter names do not matter, types do: f(float y) replaces the parent's f(float x), while
// g(int x) leaves g(float x) to be inherited as a second overload.
TEST_F(Trans12_test, MethodsOverriddenOnlyWithEqualParameters)
{
    Unit unit = translate("shader P { member: float f(float x) { return x; } "
                          "float g(float x) { return x; } void main() { } };\n"
                          "shader S : P { member: float f(float y) { return y; } "
                          "float g(int x) { return 1.0; } void main() { } };\n");
    ASSERT_TRUE(unit->get_messages().empty());
    Shader_decl* s = unit->get_shader_decl("S");
    // Own methods come first and inherited ones are appended. The main method is kept apart from
    // this list, so it does not appear.
    EXPECT_EQ(methods_of(s->methods), (std::vector<std::string>{"f/1", "g/1", "g/1"}));
    // S keeps its own main method.
    EXPECT_NE(s->main_method, nullptr);
    St_node* member = Mod_trans12::get_decl_block(s->class_node->get_child(Ist::CLASS_BLOCK_LIST),
                                                  "member");
    EXPECT_EQ(member->get_child_count(), 4); // f, g(int), main and the inherited g(float)
}

// Each case expects exactly one message, because a failed flattening returns before the semantic
// pass could add more.
TEST_F(Trans12_test, FlatteningMessagesStopTheTranslation)
{
    struct Case {
        const char* text;
        int code;
        const char* argument;
    };
    // In the second case b passes and a clashes, so the argument is "a". In the third, the
    // parent's main does not count for the technique. In the last, the walk goes A, B, A and names
    // the shader it meets twice.
    const Case cases[] = {
        {"shader S : Nowhere { };", 44, "Nowhere"},
        {"shader P { input: float a; };\nshader S : P { input: float b, a; };", 45, "a"},
        {"shader P { void main() { } };\ntechnique T : P { };", 50, "T"},
        {"shader P { void main() { } };\ntechnique T : P { input: float a; void main() { } };",
         51, "T"},
        {"shader S : S { };", 58, "shader \"S\" inherits from itself"},
        {"shader A : B { };\nshader B : A { };", 58, "shader \"A\" inherits from itself"},
    };
    for (const Case& c : cases) {
        Unit unit = translate(c.text);
        ASSERT_EQ(codes_of(*unit), std::vector<int>{c.code}) << c.text;
        EXPECT_STREQ(unit->get_messages()[0].argument, c.argument) << c.text;
    }
    // A redeclared parent variable leaves the child's list as it was.
    Unit unit = translate("shader P { input: float a; };\nshader S : P { input: float a; };");
    EXPECT_EQ(names_of(unit->get_shader_decl("S")->inputs), std::vector<std::string>{"a"});
    EXPECT_EQ(unit->get_messages()[0].line, 2);
}

// The standard unit is added before the prepass meets the #import, which puts it at index 0 and
// lib.kvd at index 1.
TEST_F(Trans12_test, StandardUnitIsTheFirstImportAndImportsAreMerged)
{
    g_sources["lib.kvd"] = "struct Lib_struct { float x; };\nshader Base { input: float k; };\n";
    Compilation_unit* standard = new Compilation_unit();
    Unit unit = translate("#import <lib.kvd>\nshader S : Base { };", standard);
    standard->release(); // the unit keeps what it imports
    ASSERT_TRUE(unit->get_messages().empty());
    ASSERT_EQ(unit->get_import_count(), 2);
    EXPECT_STREQ(unit->get_import_file_name(0), "standard");
    EXPECT_STREQ(unit->get_import_file_name(1), "lib.kvd");
    EXPECT_NE(unit->m_type_definitions.lookup("Lib_struct"), nullptr);
    ASSERT_EQ(unit->get_shader_count(), 2); // its own, then the imported copy
    EXPECT_STREQ(unit->get_shader_name(1), "Base");
    EXPECT_EQ(names_of(unit->get_shader_decl("S")->inputs), std::vector<std::string>{"k"});

    // Without a standard unit no placeholder import is made, so the count is zero.
    Unit alone = translate("shader S { };");
    EXPECT_EQ(alone->get_import_count(), 0);
}

// Two units are checked: the outer one is told that its import has errors, and the cached inner
// one holds the message about the self import.
TEST_F(Trans12_test, ModuleImportingItselfGetsAMessage)
{
    g_sources["self.kvd"] = "#import <self.kvd>\nshader S { };\n";
    Unit unit = translate("#import <self.kvd>\nshader T { };");
    ASSERT_FALSE(unit->get_messages().empty());
    // The import failed inside the module, so the module comes back with errors.
    EXPECT_EQ(unit->get_messages()[0].code, 57);
    // Asserted before the lookup below, since operator[] on a missing key would insert a null unit
    // that is then dereferenced.
    ASSERT_EQ(g_compiled.count("self.kvd"), 1u);
    const std::vector<Compiler_error>& inner = g_compiled["self.kvd"]->get_messages();
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].code, 58);
}

// The first shader declared is S3000, so a walk from it collects 3000 links before the first
// merge. A recursive walk would need as many stack frames. The variable v0 then has to pass
// through all the merges to reach S3000.
TEST_F(Trans12_test, LongInheritanceChainIsFlattenedWithoutRecursion)
{
    std::string text = "shader S0 { input: float v0; void main() { } };\n";
    const int depth = 3000;
    // Declared from the deepest child up, so every parent comes after its child.
    std::string chain;
    for (int k = depth; k >= 1; --k)
        chain += "shader S" + std::to_string(k) + " : S" + std::to_string(k - 1) + " { };\n";
    Unit unit = translate(chain + text);
    ASSERT_TRUE(unit->get_messages().empty());
    Shader_decl* last = unit->get_shader_decl(("S" + std::to_string(depth)).c_str());
    EXPECT_EQ(names_of(last->inputs), std::vector<std::string>{"v0"});
    EXPECT_NE(last->main_method, nullptr);
}

// The first call creates the block at the list's own line, 3, and the second finds that same node,
// so the list still has one child.
TEST_F(Trans12_test, DeclBlockIsCreatedWhenMissing)
{
    St_node* list = new St_node(Ist::CLASS_BLOCK_LIST, "f.kvd", 3, 7, nullptr, 0, -1);
    St_node* made = Mod_trans12::get_decl_block(list, "input");
    EXPECT_STREQ(QV::SYNTAX_TREE::node_text(made), "input");
    EXPECT_EQ(made->get_line(), 3);
    EXPECT_EQ(Mod_trans12::get_decl_block(list, "input"), made);
    EXPECT_EQ(list->get_child_count(), 1);
    // No unit owns this hand-made list, so the test deletes it; the created block is its child and
    // goes with it.
    list->delete_tree();
}

} // namespace

namespace {

// The unique_ptr takes over the allocated buffer, and the std::string result is copied from it
// before the buffer is freed.
std::string text_of(const Compiler_error& error)
{
    std::unique_ptr<char[]> text(error.get_error_string());
    return text.get();
}

TEST_F(Trans12_test, DeclarationMessagesOfParsedShaders)
{
    struct Case {
        const char* source;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"float g;\n", {"t.kvd:1: error: global variable declarations are not allowed"}},
        {"shader S {\n input: float a;\n};\nenum E { a, b };\nenum E { c };\n",
         {"t.kvd:5: error: redefinition of type \"E\""}},
        {"enum E { a, b = 1.5 };\n",
         {"t.kvd:1: error: enum value \"b\" assigned a non-integer value"}},
        {"typedef float3 vec;\ntypedef int vec;\n",
         {"t.kvd:2: error: redefinition of identifier: vec"}},
        {"struct P {\n  Nothing n;\n};\n", {"t.kvd:2: error: unknown type: \"Nothing\""}},
        {"shader S {\n output: Trace_options o;\n};\n",
         {"t.kvd:2: error: Type Trace_options is not allowed as an output"}},
        {"shader S {\n  void m(float x);\n};\nvoid S::m(int x) { }\n",
         {"t.kvd:4: error: shader method defined outside shader but not declared: \"S::m(int)\"",
          "t.kvd:2: error: shader method declared but not defined outside shader: "
          "\"S::m(float)\""}},
        // The stand-in resolver knows no such module and names no reason.
        {"#import <nowhere.kvd>\nshader S { };\n",
         {"t.kvd:1: error: imported file: \"nowhere.kvd\" contains errors"}},
    };
    for (const Case& c : cases) {
        // Adds the shader source to any failure in this iteration, as the expected texts alone do
        // not tell which case broke.
        SCOPED_TRACE(c.source);
        Unit unit = translate(c.source);
        std::vector<std::string> texts;
        for (const Compiler_error& error : unit->get_messages())
            texts.push_back(text_of(error));
        EXPECT_EQ(texts, c.messages);
    }
}

// The method is declared with Color and defined outside the shader with float4, and the two must
// be matched without a message. The nested struct is found under its qualified name, S::P.
TEST_F(Trans12_test, ParsedDeclarationsAreCollected)
{
    Unit unit = translate(
        "typedef float3 vec;\n"
        "shader S {\n"
        "  struct P { vec v; };\n"
        "  input: vec a;\n"
        "  member: P p;\n"
        "  void m(Color c);\n"
        "  void main() { }\n"
        "};\n"
        "void S::m(float4 c) { }\n");
    // Prints each unexpected message as its own failure, which says more than a check that the
    // list is empty.
    for (const Compiler_error& error : unit->get_messages())
        ADD_FAILURE() << text_of(error);
    Shader_decl* s = unit->get_shader_decl("S");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(names_of(s->inputs), std::vector<std::string>{"a"});
    EXPECT_NE(s->main_method, nullptr);
    EXPECT_NE(unit->m_type_definitions.lookup("S::P"), nullptr);
}

} // namespace
