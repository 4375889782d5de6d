// Symbols, definitions and scopes, the call graph with its recursion report, and the
// control-flow state of the semantic pass.
#include "compiler/syntax_tree/analysis/syntax_tree_definitions.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace QV {
namespace SYNTAX_TREE {
namespace {

using VSDK::ISyntax_tree;

// Each message becomes its code, a space and its text, as in "122 t.kv:4: warning: ...", so a test
// can compare code, position and wording at once. The error string comes as a new array that the
// caller owns.
std::vector<std::string> message_texts(const Compilation_unit& unit)
{
    std::vector<std::string> texts;
    for (const Compiler_error& message : unit.get_messages()) {
        std::unique_ptr<char[]> text(message.get_error_string());
        texts.push_back(std::string(std::to_string(message.code)) + " " + text.get());
    }
    return texts;
}

// ---- Symbols

TEST(SymbolTable, PredefinedIdsAndNames)
{
    Symbol_table table;
    // The entries sit at the edges of runs of names, so one name added or lost in between shifts
    // every later id and fails here. The half matrices fill 44 to 52, nine ids, and two more runs
    // of nine end at double2x4, 70. The samplers named half to color take 14 ids per shape: 90 to
    // 103, and four shapes end at 145.
    const struct {
        const char* name;
        unsigned id;
    } cases[] = {{"operator+", 1},      {"operator--", 22},    {"void", 23},
                 {"double4", 43},       {"half2x2", 44},       {"half4x2", 51},
                 {"half2x4", 52},       {"float2x2", 53},      {"double2x4", 70},
                 {"texture1D", 71},     {"textureCUBE", 74},   {"Bsdf", 75},
                 {"Light_profile", 89}, {"Texture1D_sampler_half", 90},
                 {"Texture1D_sampler_color", 103},             {"Texture2D_sampler_half", 104},
                 {"TextureCUBE_sampler_color", 145},           {"Color3", 146},
                 {"TextureCUBE_sampler_color3", 150},          {"count", 151},
                 {"INT_MIN", 155},      {"DOUBLE_MAX", 162},   {"const", 163},
                 {"shader", 168},       {"main", 182}};
    for (const auto& c : cases) {
        // Asking for a predefined name must find its fixed symbol and not create one; the next id
        // checked below would otherwise have moved.
        Symbol* symbol = table.get_symbol(c.name);
        EXPECT_EQ(symbol->id, c.id) << c.name;
        EXPECT_EQ(table.get_symbol_for_id(c.id), symbol) << c.name;
    }
    // "main" has the last predefined id, 182, and a fresh table is filled exactly, with no spare
    // slots.
    EXPECT_EQ(table.get_next_id(), 183u);
    EXPECT_EQ(table.get_id_capacity(), 183u);
    EXPECT_EQ(Symbol_table::predefined_name(183), nullptr);
}

TEST(SymbolTable, NewNamesCountOnAndGrowByBlocks)
{
    Symbol_table table;
    Symbol* first = table.get_symbol("alpha");
    Symbol* second = table.get_symbol(std::string("beta"));
    // New names continue right after the predefined ids, in the order they are first asked for.
    EXPECT_EQ(first->id, 183u);
    EXPECT_EQ(second->id, 184u);
    // A known name returns the same object, so symbols can be compared by address.
    EXPECT_EQ(table.get_symbol("alpha"), first);
    // The first new name found the table full at 183, and the capacity rose to 192, which is 3 *
    // 64.
    EXPECT_EQ(table.get_id_capacity(), 192u);
    // Three kinds of miss: 0 belongs to no symbol of the table, 185 has a slot but no symbol yet,
    // and 100000 lies past the capacity.
    EXPECT_EQ(table.get_symbol_for_id(0), nullptr);
    EXPECT_EQ(table.get_symbol_for_id(185), nullptr);
    EXPECT_EQ(table.get_symbol_for_id(100000), nullptr);
    // These take ids 185 to 204; passing 192 adds one more block of 64, which gives 256.
    for (int n = 0; n < 20; ++n)
        table.get_symbol("name" + std::to_string(n));
    EXPECT_EQ(table.get_id_capacity(), 256u);
}

TEST(SymbolTable, ErrorSymbolAndComparisons)
{
    // The error symbol is one shared object reached without a table, and its id 0 keeps it apart
    // from the ids a table hands out.
    Symbol* error = Symbol_table::get_error_symbol();
    EXPECT_EQ(error->id, 0u);
    EXPECT_EQ(error->name, "<ERROR>");
    EXPECT_EQ(Symbol_table::get_error_symbol(), error);
    // Comparing a symbol pointer with a predefined id accepts null, which is simply unequal, so
    // callers need no test of their own first.
    const Symbol* none = nullptr;
    EXPECT_TRUE(none != Symbol::SYM_MAIN);
    EXPECT_FALSE(none == Symbol::SYM_MAIN);
    Symbol_table table;
    EXPECT_TRUE(table.get_symbol("main") == Symbol::SYM_MAIN);
    // The comparison also works with the id on the left.
    EXPECT_TRUE(Symbol::SYM_SHADER_KW == table.get_symbol("shader"));
}

// ---- Analysis base

TEST(AnalysisBase, BuiltinHandlesInOrder)
{
    Compilation_unit unit;
    Analysis analysis(&unit, 3);
    // A matrix handle is the 2x2 handle plus 3 * (rows - 2) + (columns - 2): 2x4 is at 2, 3x2 at 3
    // and 4x4 at 8. The symbol ids run in another order, with half4x2 directly before half2x4, so
    // an offset must not be carried from one to the other.
    const struct {
        int index;
        const char* name;
    } cases[] = {{Analysis::T_VOID, "void"},         {Analysis::T_BSDF, "Bsdf"},
                 {Analysis::T_COLOR3, "Color3"},     {Analysis::T_BOOL2, "bool2"},
                 {Analysis::T_DOUBLE4, "double4"},   {Analysis::T_HALF2X2, "half2x2"},
                 {Analysis::T_HALF2X2 + 2, "half2x4"}, {Analysis::T_FLOAT2X2 + 3, "float3x2"},
                 {Analysis::T_DOUBLE2X2 + 8, "double4x4"}, {Analysis::T_TEXTURECUBE, "textureCUBE"},
                 {Analysis::T_RAY, "Ray"},           {Analysis::T_PARTICLE_MAP_OPTIONS,
                                                      "Particle_map_options"}};
    for (const auto& c : cases)
        EXPECT_STREQ(analysis.builtin(c.index)->get_name(), c.name) << c.index;
    EXPECT_TRUE(analysis.builtin(Analysis::T_ANY)->is_any());
    EXPECT_TRUE(analysis.builtin(Analysis::T_ERROR)->is_error());
    VSDK::IType* sampler = analysis.builtin(Analysis::T_SAMPLERS + 15 + 4);
    // A fatal check, as the next line dereferences the result of the cast.
    ASSERT_NE(sampler->as_texture_sampler(), nullptr);
    EXPECT_STREQ(sampler->as_texture_sampler()->get_return_type()->get_name(), "float");
}

TEST(AnalysisBase, DerivedTypesAreCachedPerAnalysis)
{
    Compilation_unit unit;
    Analysis analysis(&unit, 2);
    VSDK::IType* f = analysis.builtin(Analysis::T_FLOAT);
    // No qualifier bits means nothing to decorate, so the type itself comes back and not a copy.
    EXPECT_EQ(analysis.decorate_type(f, 0), f);
    VSDK::IType* decorated = analysis.decorate_type(f, 2);
    EXPECT_NE(decorated, f);
    // The same type with the same bits yields the same object, which lets types be compared by
    // address within one analysis.
    EXPECT_EQ(analysis.decorate_type(f, 2), decorated);
    VSDK::IType* sized = analysis.get_array_type(f, 4);
    EXPECT_EQ(analysis.get_array_type(f, 4), sized);
    EXPECT_NE(analysis.get_array_type(f), sized);
    // Leaving out the size means -1, the unsized array, which is a type of its own beside the
    // array of 4.
    EXPECT_EQ(analysis.get_array_type(f), analysis.get_array_type(f, -1));
}

TEST(AnalysisBase, SectionsAndStandardUnit)
{
    Compilation_unit unit;
    Symbol_table symbols;
    Analysis analysis(&unit, 3);
    // The order matters: "main" comes after "member", so its row also proves that a name which is
    // no section sets the section back to 1 instead of leaving it at 4.
    const struct {
        const char* name;
        unsigned section;
        bool result;
    } cases[] = {{"input", 2, true}, {"output", 3, true}, {"member", 4, true},
                 {"main", 1, false}, {"other", 1, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(analysis.set_section_from_symbol(symbols.get_symbol(c.name)), c.result);
        EXPECT_EQ(analysis.get_section(), c.section) << c.name;
    }
    // With no standard unit given, the unit under analysis counts as the standard one itself.
    EXPECT_TRUE(analysis.on_standard_cu());
    Compilation_unit standard;
    Analysis with_standard(&unit, 3, &standard);
    EXPECT_FALSE(with_standard.on_standard_cu());
    // With a separate standard unit the answer follows the importing flag.
    with_standard.set_importing(true);
    EXPECT_TRUE(with_standard.on_standard_cu());
}

TEST(AnalysisBase, ShaderScopes)
{
    Symbol_table symbols;
    Definition_table table;
    const struct {
        const char* keyword;
        bool shader;
    } cases[] = {{"shader", true}, {"technique", true}, {"brdf", true}, {"struct", false},
                 {"class", false}};
    table.enter_scope(nullptr);
    for (const auto& c : cases) {
        St_node node(ISyntax_tree::CLASS_DECLARATION, "t.kv");
        // The keyword that opened the class is stored as the node's symbol, and it alone differs
        // between the rows; the node type is the same for all five.
        node.set_symbol(symbols.get_symbol(c.keyword));
        Environment_scope* scope = table.enter_scope(&node);
        EXPECT_EQ(Analysis::is_shader_scope(scope), c.shader) << c.keyword;
        table.leave_scope();
    }
    // The outermost scope was entered without a node, and the test must cope with that.
    EXPECT_FALSE(Analysis::is_shader_scope(table.get_global_scope()));
}

// ---- Definitions and scopes

TEST(DefinitionTable, RedeclarationChainsAndLeaveRestores)
{
    Symbol_table symbols;
    Definition_table table;
    Symbol* f = symbols.get_symbol("f");
    table.enter_scope(nullptr);
    // "f" has id 183, so the table of visible definitions, indexed by symbol id, has grown to 192
    // slots.
    Definition* outer = table.enter_definition(f, nullptr);
    EXPECT_EQ(outer->flags, 0u);
    EXPECT_EQ(table.get_value_capacity(), 192u);
    table.enter_scope(nullptr);
    // One definition in the outer scope and two in the inner one: the second inner one is a
    // redeclaration and not a new shadowing.
    Definition* first = table.enter_definition(f, nullptr);
    Definition* second = table.enter_definition(f, nullptr);
    EXPECT_EQ(table.get_definition(f), second);
    EXPECT_EQ(second->previous_declaration, first);
    EXPECT_EQ(first->next_declaration, second);
    // Only the first of a chain remembers what it hides. Leaving the scope puts back that outer
    // definition, however many redeclarations came after it.
    EXPECT_EQ(second->shadowed, nullptr);
    EXPECT_EQ(first->shadowed, outer);
    // The scope lists the chain once, by its first member; the redeclaration is reached through
    // next_declaration.
    EXPECT_EQ(table.get_curr_scope()->definitions, first);
    EXPECT_EQ(first->next_in_scope, nullptr);
    table.leave_scope();
    EXPECT_EQ(table.get_definition(f), outer);
    // A symbol with a predefined id gets the BUILTIN flag on entry, while "f" above started with
    // no flags.
    EXPECT_TRUE(table.enter_definition(symbols.get_symbol("int"), nullptr)->flags &
                Definition::BUILTIN);
}

TEST(DefinitionTable, TransitionsBetweenScopes)
{
    Symbol_table symbols;
    Definition_table table;
    Symbol* x = symbols.get_symbol("x");
    // The scopes form global { a { a1 } b }, and x is defined in global, a and b but not in a1.
    // Each answer for x below therefore tells which scopes are open.
    Environment_scope* global = table.enter_scope(nullptr);
    Definition* gx = table.enter_definition(x, nullptr);
    Environment_scope* a = table.enter_scope(nullptr);
    Definition* ax = table.enter_definition(x, nullptr);
    Environment_scope* a1 = table.enter_scope(nullptr);
    table.leave_scope();
    table.leave_scope();
    Environment_scope* b = table.enter_scope(nullptr);
    Definition* bx = table.enter_definition(x, nullptr);
    table.leave_scope();
    table.leave_scope();
    // Everything is left, so no name is visible, but the scopes and their definitions live on in
    // the table and can be opened again.
    EXPECT_EQ(table.get_curr_scope(), nullptr);
    EXPECT_EQ(table.get_definition(x), nullptr);

    table.transition_to_scope(a1); // from nothing: reopen the whole chain
    EXPECT_EQ(table.get_curr_scope(), a1);
    // a1 has no x of its own; finding the one from a shows that the parents were reopened too,
    // outermost first.
    EXPECT_EQ(table.get_definition(x), ax);
    table.transition_to_scope(b); // sibling branch
    EXPECT_EQ(table.get_curr_scope(), b);
    EXPECT_EQ(table.get_definition(x), bx);
    // Moving to the current scope changes nothing; opening it a second time would make x shadow
    // itself.
    table.transition_to_scope(b);
    EXPECT_EQ(table.get_definition(x), bx);
    table.transition_to_scope(global); // enclosing scope: only leave
    EXPECT_EQ(table.get_definition(x), gx);
    table.transition_to_scope(a); // child: only reopen
    EXPECT_EQ(table.get_definition(x), ax);
    // A null target leaves every open scope.
    table.transition_to_scope(nullptr);
    EXPECT_EQ(table.get_curr_scope(), nullptr);
    EXPECT_EQ(table.get_definition(x), nullptr);
}

TEST(DefinitionTable, ErrorsTypesAndDefinite)
{
    Symbol_table symbols;
    Definition_table table;
    Symbol* t = symbols.get_symbol("T");
    table.enter_scope(nullptr);
    Definition* first_type = table.enter_type_definition(t, nullptr);
    Definition* second_type = table.enter_type_definition(t, nullptr);
    // Types do not chain as values do: a second type of the same name in one scope shadows the
    // first.
    EXPECT_EQ(second_type->shadowed, first_type);
    EXPECT_EQ(table.get_type_definition(t), second_type);
    // Types and values are looked up separately, so a type T does not answer a search for a value
    // T.
    EXPECT_EQ(table.get_definition(t), nullptr);
    // A name that failed to resolve gets a definition with the error type and no node, so code
    // that reads the node of a definition must allow for null.
    Definition* failed = table.enter_error(symbols.get_symbol("u"));
    EXPECT_TRUE(failed->type->is_error());
    EXPECT_EQ(failed->node, nullptr);

    Symbol* f = symbols.get_symbol("f");
    Definition* prototype = table.enter_definition(f, nullptr);
    // The body is a redeclaration of the prototype. A lookup that finds the prototype follows its
    // link to the body, and one that finds the body, marked DEFINITE, stops there.
    Definition* body = table.enter_definition(f, nullptr);
    body->flags |= Definition::DEFINITE;
    prototype->definite = body;
    // Makes the prototype the visible one again, as at a call placed before the body.
    table.set_definition(f, prototype);
    EXPECT_EQ(table.get_definite_definition(f), body);
    table.set_definition(f, body);
    EXPECT_EQ(table.get_definite_definition(f), body);

    // This symbol was made outside the table, and its id is beyond the capacity. A lookup answers
    // null and does not grow the table; only entering a definition does.
    Symbol far("far", 5000);
    EXPECT_EQ(table.get_definition(&far), nullptr);
    EXPECT_EQ(table.get_value_capacity(), 192u);

    VSDK::IType* s = VSDK::Type_struct::get_instance("S");
    Environment_scope* members = table.enter_scope(s, nullptr, t);
    // A scope entered with a type can be found again from that type, which is how its members are
    // reached later.
    EXPECT_EQ(table.get_type_scope(s), members);
    EXPECT_EQ(members->symbol, t);
    table.leave_scope();
    // get_instance hands out a reference that the caller has to release.
    s->release();
}

// A scope nested 10^5 deep is entered, left and re-entered without recursion.
TEST(DefinitionTable, DeepScopeChains)
{
    Symbol_table symbols;
    Definition_table table;
    Symbol* x = symbols.get_symbol("x");
    table.enter_scope(nullptr);
    Environment_scope* deepest = nullptr;
    for (int depth = 0; depth < 100000; ++depth) {
        deepest = table.enter_scope(nullptr);
        table.enter_definition(x, nullptr);
    }
    // The definition in the innermost scope, which must be visible again after all scopes were
    // left and reopened.
    Definition* visible = table.get_definition(x);
    table.transition_to_scope(nullptr);
    table.transition_to_scope(deepest);
    EXPECT_EQ(table.get_definition(x), visible);
    // Out again one scope at a time, as a walk leaves its nodes.
    Environment_scope* outermost = deepest;
    // Stops one below the global scope: this is the outermost scope with an x, while its parent
    // has none.
    while (outermost->parent && outermost->parent->parent)
        outermost = outermost->parent;
    // Each step goes to the direct parent. If a step walked the chain up to the root, the loop
    // would need about 5 * 10^9 moves in all instead of 10^5.
    for (Environment_scope* scope = deepest; scope != outermost; scope = scope->parent) {
        table.transition_to_scope(scope->parent);
        ASSERT_EQ(table.get_curr_scope(), scope->parent);
    }
    EXPECT_EQ(table.get_definition(x)->scope, outermost);
    // Only the global scope is open now, and it never had an x.
    table.transition_to_scope(outermost->parent);
    EXPECT_EQ(table.get_definition(x), nullptr);
}

// ---- Call graph and recursion

struct Graph_fixture {
    Compilation_unit unit;
    Symbol_table symbols;
    Definition_table table;
    Call_graph graph;
    // Definitions point at these nodes, so the fixture keeps them until the end; each is allocated
    // on its own, so its address stays put when the vector grows.
    std::vector<std::unique_ptr<St_node>> nodes;

    // Enters a function and its graph node in one step. The line shows up in the expected
    // messages, and flags of 0 make a prototype, since DEFINITE is only the default.
    Definition* function(const std::string& name, int line, unsigned flags = Definition::DEFINITE)
    {
        nodes.emplace_back(new St_node(ISyntax_tree::FUNCTION_DECLARATION, "t.kv"));
        nodes.back()->set_line(line);
        Definition* definition = table.enter_definition(symbols.get_symbol(name), nodes.back().get());
        definition->flags |= flags;
        graph.add_node(definition);
        return definition;
    }
    // Call it once all calls are added: it searches the finished graph, and process_scc turns each
    // recursion found into messages of the unit.
    void finalize()
    {
        Sema_analysis sema(&unit, &table, &symbols, &graph, 3);
        graph.finalize(sema, &Sema_analysis::process_scc);
    }
};

TEST(CallGraph, RecursionReports)
{
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> calls;
        int functions;
        std::vector<std::string> messages;
    } cases[] = {
        {"self", {{0, 0}}, 1,
         {"111 t.kv:1: error: recursive function \"f0\" not allowed",
          "112 t.kv:1: note: \"f0\" is self-recursive"}},
        {"pair", {{0, 1}, {1, 0}}, 2,
         {"111 t.kv:2: error: recursive function \"f1\" not allowed",
          "112 t.kv:1: note: \"f0\" called by \"f1\"",
          "112 t.kv:2: note: \"f1\" called by \"f0\""}},
        {"caller outside the cycle", {{0, 1}, {1, 2}, {2, 1}}, 3,
         {"111 t.kv:3: error: recursive function \"f2\" not allowed",
          "112 t.kv:2: note: \"f1\" called by \"f2\"",
          "112 t.kv:3: note: \"f2\" called by \"f1\""}},
        {"no recursion", {{0, 1}, {0, 2}, {1, 2}}, 3, {}},
    };
    for (const auto& c : cases) {
        Graph_fixture f;
        f.table.enter_scope(nullptr);
        std::vector<Definition*> functions;
        for (int n = 0; n < c.functions; ++n)
            functions.push_back(f.function("f" + std::to_string(n), n + 1));
        for (const auto& call : c.calls)
            f.graph.add_call(functions[call.first], functions[call.second]);
        f.finalize();
        EXPECT_EQ(message_texts(f.unit), c.messages) << c.name;
    }
}

TEST(CallGraph, DuplicateCallsAndPrototypes)
{
    Graph_fixture f;
    f.table.enter_scope(nullptr);
    Definition* caller = f.function("caller", 1);
    Definition* prototype = f.function("g", 2, 0);
    Definition* body = f.function("g", 3);
    prototype->definite = body;
    f.graph.add_call(caller, prototype);
    f.graph.add_call(caller, prototype);
    // The second identical call adds no edge.
    EXPECT_EQ(f.graph.get_call_node(caller)->callees.size(), 1u);
    f.graph.add_call(body, caller); // caller -> g (prototype) -> body -> caller
    f.finalize();
    ASSERT_EQ(f.graph.get_call_node(caller)->callees.size(), 1u);
    // Finalizing redirects the edge from the prototype to the body.
    EXPECT_EQ(f.graph.get_call_node(caller)->callees[0], f.graph.get_call_node(body));
    // The cycle exists only through that redirection: caller reaches the body, and the body calls
    // caller.
    ASSERT_EQ(f.unit.get_errors().size(), 1u);
    // Prototypes never become roots.
    EXPECT_EQ(f.graph.get_call_graph_for_shader(prototype), nullptr);
}

TEST(CallGraph, ReachabilityFlags)
{
    // Calls run from a constructor marked CONST_MEMBER, a plain constructor and main to two shader
    // methods and a helper, and "lonely" has no edges at all.
    Graph_fixture f;
    f.table.enter_scope(nullptr);
    Definition* const_ctor =
        f.function("C", 1, Definition::DEFINITE | Definition::CONSTRUCTOR | Definition::CONST_MEMBER);
    Definition* ctor = f.function("D", 2, Definition::DEFINITE | Definition::CONSTRUCTOR);
    Definition* main = f.function("main", 3, Definition::DEFINITE | Definition::MAIN);
    Definition* method_a = f.function("a", 4, Definition::DEFINITE | Definition::SHADER_METHOD);
    Definition* method_b = f.function("b", 5, Definition::DEFINITE | Definition::SHADER_METHOD);
    Definition* helper = f.function("h", 6);
    Definition* lonely = f.function("lonely", 7);
    f.graph.add_call(const_ctor, method_a);
    f.graph.add_call(ctor, method_b);
    f.graph.add_call(const_ctor, helper);
    f.graph.add_call(main, helper);
    f.finalize();
    // The mask 0xE000 covers three flags. The method called from the CONST_MEMBER constructor gets
    // 0x2000 alone, and the one called from the plain constructor gets 0x2000 and 0x4000 together,
    // 0x6000.
    EXPECT_EQ(method_a->flags & 0xE000u, 0x2000u);
    EXPECT_EQ(method_b->flags & 0xE000u, 0x6000u);
    // The helper is also called by const_ctor, but it is no SHADER_METHOD and shows only the
    // 0x8000 it shares with main.
    EXPECT_EQ(helper->flags & 0xE000u, 0x8000u);
    EXPECT_EQ(main->flags & 0xE000u, 0x8000u);
    EXPECT_EQ(lonely->flags & 0xE000u, 0u);
    // A function nobody calls is still a root, though neither main nor a constructor reaches it
    // and its reach stays 0.
    EXPECT_NE(f.graph.get_call_graph_for_shader(lonely), nullptr);
    EXPECT_EQ(f.graph.get_call_node(lonely)->reach, 0u);
    EXPECT_TRUE(f.unit.get_messages().empty());
}

// 10^5 functions in one chain, once without and once closed into one cycle: the search keeps
// its own stack.
TEST(CallGraph, LongChainsNeedNoCallStack)
{
    for (bool closed : {false, true}) {
        Graph_fixture f;
        f.table.enter_scope(nullptr);
        const int count = 100000;
        std::vector<Definition*> functions;
        for (int n = 0; n < count; ++n)
            functions.push_back(f.function("f" + std::to_string(n), n + 1));
        for (int n = 0; n + 1 < count; ++n)
            f.graph.add_call(functions[n], functions[n + 1]);
        if (closed)
            f.graph.add_call(functions[count - 1], functions[0]);
        f.finalize();
        EXPECT_EQ(f.unit.get_errors().size(), closed ? 1u : 0u);
        // The closed chain reports one error and a note for each of its functions, 100001
        // messages.
        EXPECT_EQ(f.unit.get_messages().size(), closed ? size_t(count) + 1 : 0u);
    }
}

// Callers created after their callees: the chain has one root, so finishing it stays linear.
TEST(CallGraph, ChainsDefinedCalleeFirstHaveOneRoot)
{
    Graph_fixture f;
    f.table.enter_scope(nullptr);
    const int count = 100000;
    std::vector<Definition*> functions;
    for (int n = 0; n < count; ++n)
        functions.push_back(f.function("f" + std::to_string(n), n + 1));
    // Function n calls function n - 1, so only the last one created has no caller.
    for (int n = 1; n < count; ++n)
        f.graph.add_call(functions[n], functions[n - 1]);
    f.finalize();
    ASSERT_EQ(f.graph.get_roots().size(), 1u);
    EXPECT_EQ(f.graph.get_roots()[0]->definition, functions[count - 1]);
}

// ---- Control-flow state

TEST(SemaState, SwitchExits)
{
    Compilation_unit unit;
    Symbol_table symbols;
    Definition_table table;
    Call_graph graph;
    Sema_analysis sema(&unit, &table, &symbols, &graph, 3);

    // A switch without any children counts as one that can be left, even though it was never
    // marked as reached.
    St_node empty(ISyntax_tree::SWITCH_STATEMENT, "t.kv");
    EXPECT_TRUE(sema.one_case_reachable(&empty));

    St_node* statement = new St_node(ISyntax_tree::SWITCH_STATEMENT, "t.kv");
    // The owner deletes the whole tree, so the label and the return below it must be on the heap
    // and need no owner of their own.
    std::unique_ptr<St_node, void (*)(St_node*)> owner(statement,
                                                      [](St_node* n) { n->delete_tree(); });
    St_node* label = new St_node(ISyntax_tree::SWITCH_CASE, "t.kv");
    St_node* ret = new St_node(ISyntax_tree::RETURN_STATEMENT, "t.kv");
    label->add_child(ret);
    statement->add_child(label);
    sema.get_node_info(statement).bits |= Sema_analysis::REACHED;
    sema.enter_switch(statement);
    // Mimics the code after an earlier case that returned. A case starts with the reachability of
    // its switch, not with that of the statement before it, so the label is reachable again.
    sema.set_reachable(false);
    sema.enter_case(label);
    EXPECT_TRUE(sema.is_reachable());
    EXPECT_TRUE(sema.get_node_info(label).bits & Sema_analysis::REACHED);
    sema.leave_case(label);
    sema.leave_switch(statement);
    EXPECT_EQ(sema.get_switch_depth(), 0);
    // Only a return in the case: the switch cannot be left.
    EXPECT_FALSE(sema.one_case_reachable(statement));
    // Set by hand here in place of a break inside the case; one case that breaks is enough for
    // control to get past the switch.
    sema.get_node_info(label).bits |= Sema_analysis::CASE_BREAKS;
    EXPECT_TRUE(sema.one_case_reachable(statement));

    // Without cases control leaves the switch exactly when it reached it.
    std::unique_ptr<St_node, void (*)(St_node*)> bare(
        new St_node(ISyntax_tree::SWITCH_STATEMENT, "t.kv"), [](St_node* n) { n->delete_tree(); });
    // A switch with a controlling expression but no case, unlike the empty one at the start.
    St_node* control = new St_node(ISyntax_tree::ADDITIVE_EXPRESSION, "t.kv", "+");
    control->add_child(new St_node(ISyntax_tree::VARIABLE_ID, "t.kv", "y"));
    bare->add_child(control);
    EXPECT_FALSE(sema.one_case_reachable(bare.get()));
    sema.get_node_info(bare.get()).bits |= Sema_analysis::REACHED;
    EXPECT_TRUE(sema.one_case_reachable(bare.get()));

    // A case under an unreachable switch starts unreachable.
    St_node other(ISyntax_tree::SWITCH_STATEMENT, "t.kv");
    St_node other_label(ISyntax_tree::SWITCH_CASE, "t.kv");
    sema.enter_switch(&other);
    // The opposite of the first switch: the state before the label is reachable, but this switch
    // was never marked REACHED, and that decides.
    sema.set_reachable(true);
    sema.enter_case(&other_label);
    EXPECT_FALSE(sema.is_reachable());
    sema.leave_case(&other_label);
    sema.leave_switch(&other);
}

TEST(SemaState, UnusedVariablesOncePerBody)
{
    Compilation_unit unit;
    Symbol_table symbols;
    Definition_table table;
    Call_graph graph;
    Sema_analysis sema(&unit, &table, &symbols, &graph, 3);
    table.enter_scope(nullptr);
    St_node a_node(ISyntax_tree::INIT_IDENTIFIER, "t.kv");
    a_node.set_line(4);
    St_node b_node(ISyntax_tree::INIT_IDENTIFIER, "t.kv");
    b_node.set_line(5);
    Definition* a = table.enter_definition(symbols.get_symbol("a"), &a_node);
    Definition* b = table.enter_definition(symbols.get_symbol("b"), &b_node);
    // A variable that was read is not reported, so only "a" is left.
    b->flags |= Definition::READ;
    sema.add_local_variable(a);
    sema.add_local_variable(b);
    sema.report_unused_variables();
    EXPECT_EQ(message_texts(unit),
              std::vector<std::string>{"122 t.kv:4: warning: unused variable \"a\""});
    // Reporting empties the list, so the next body starts afresh and the second call has nothing
    // to repeat.
    EXPECT_EQ(sema.get_local_variable_count(), 0u);
    sema.report_unused_variables();
    EXPECT_EQ(unit.get_messages().size(), 1u);
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
