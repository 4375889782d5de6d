// The default semantic pass's driver: signature collection into the levels of scopes,
// constructors of declared types, imports, its messages and the scope at a line.
#include "compiler/syntax_tree/syntax_tree_module_passes.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/tests/syntax_tree_comp_unit_test_trees.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::SYNTAX_TREE;
using namespace QV::SYNTAX_TREE::TEST;

// "float name(types...) { body }" with every node at `line` unless the body says otherwise.
St_node* typed_function(const char* result, const char* name,
                        std::initializer_list<const char*> types,
                        std::initializer_list<St_node*> body)
{
    // The head gets its children in a fixed order: the result type, the declarator holding the
    // name, then the parameter list added below. Tests reach the list by its kind, through the
    // first child of the definition.
    St_node* head = node(Ist::FUNCTION_DECLARATION, nullptr,
                         {node(Ist::SIMPLE_TYPE, result),
                          node(Ist::FUNCTION_DECLARATOR, nullptr, {node(Ist::IDENTIFIER, name)})});
    St_node* list = node(Ist::PARAMETER_LIST);
    // Every parameter is called "p", even when there are several, as in g(float, int). The lookups
    // below match on types alone, so the names play no part.
    for (const char* type : types)
        list->add_child(parameter(type, "p"));
    head->add_child(list);
    // The declaration must stay the first child and the body the second: tests step from the
    // definition to its signature with get_first_child().
    return node(Ist::FUNCTION_DEFINITION, nullptr, {head, node(Ist::BLOCK, nullptr, body)});
}

// A chain is given back through its own destroy() rather than with delete. unique_ptr does not
// call the deleter on null, so a computation that yields no chain can be wrapped just the same.
struct Scope_deleter {
    void operator()(Scope* s) const { s->destroy(); }
};
typedef std::unique_ptr<Scope, Scope_deleter> Chain;

class Semantic_pass_test : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test builds a tree or unit
    // without the module. TearDown still runs in that case.
    void SetUp() override { ASSERT_TRUE(Mod_syntax_tree::init()); }
    // Units and chains are locals of the test bodies, so they are gone before the module is shut
    // down.
    void TearDown() override { Mod_syntax_tree::exit(); }

    // Runs on every unit before the semantic pass sees it, including units that are only imported.
    // It may leave messages of its own in the unit, so a test that counts messages has to take
    // their number afterwards.
    static void prepare(Compilation_unit* unit)
    {
        Tree_traverser_prepass(false, unit, false).start_traverse();
    }

    // Return type index of `name(arguments...)` in the chain, or the lookup's Result.
    static int lookup(const Compilation_unit& unit, const Scope* chain, const char* name,
                      std::initializer_list<const char*> arguments)
    {
        Scope::Parameter_set set;
        Scope::Parameter_set_qualifiers qualifiers;
        // add_inst_type turns a type name into its index in the unit's type list. The tests rely
        // on the same name giving the same index each time, which is how they compare results with
        // add_inst_type("S") or add_inst_type("int"). It is not const, hence the cast on a unit
        // that callers pass as const.
        for (const char* type : arguments)
            set.append(const_cast<Compilation_unit&>(unit).add_inst_type(type));
        // The arguments have to match without conversions. A name that is known but has no
        // overload for them gives NOT_FITTING, and a name that is in no scope of the chain gives
        // NOT_FOUND; the tests keep the two apart.
        return chain->lookup_function_type_without_casts(unit.get_instance_type_list(), name,
                                                         set, qualifiers, true);
    }
};

// Declared types become callable names: a struct gets a constructor with one parameter per field
// in field order, plus an assignment, and an enum gets a constructor from int.
TEST_F(Semantic_pass_test, DeclaredTypesGetConstructorsAndAssignment)
{
    // A probe statement at line 50 records the chain.
    St_node* probe = at(50, node(Ist::EXPRESSION_STATEMENT));
    // The types stand at the top level and the probe inside f, so finding their constructors from
    // the probe means climbing from the body's scope to the outer one.
    Compilation_unit unit(node(Ist::DECLARATION_LIST, nullptr,
                               {node(Ist::CLASS_DECLARATION, "struct",
                                     {node(Ist::IDENTIFIER, "S"),
                                      node(Ist::CLASS_BLOCK_LIST, nullptr,
                                           {block("member", {variable("float", {node(Ist::INIT_IDENTIFIER, "a")}),
                                                             variable("texture2D", {node(Ist::INIT_IDENTIFIER, "t")})})})}),
                                node(Ist::CLASS_DECLARATION, "struct", {node(Ist::IDENTIFIER, "Empty")}),
                                node(Ist::ENUM_DECLARATION, "E", {node(Ist::ENUM_MEMBER, "x")}),
                                typed_function("void", "f", {}, {probe})}));
    prepare(&unit);
    ASSERT_TRUE(unit.get_messages().empty());
    // The pass is a temporary that dies at the end of this statement, so the chain has to stand on
    // its own afterwards. It is declared after the unit, whose type list the lookups use, and is
    // therefore destroyed before it.
    Chain chain(Tree_traverser_semantic_pass(&unit).compute_scope_at_line("t.kvd", 50));
    ASSERT_TRUE(chain);
    const int s = unit.add_inst_type("S");
    EXPECT_EQ(lookup(unit, chain.get(), "S", {"float", "texture2D"}), s);
    // The texture field may also be given as a string.
    QV::VSDK::IType* text = QV::VSDK::Type_atomic::get_instance(QV::VSDK::IType_atomic::CODE_STRING);
    // Built by hand because the string's index is found from the type object, while the lookup
    // helper accepts only type names.
    Scope::Parameter_set with_string;
    with_string.append(unit.add_inst_type("float"));
    with_string.append(unit.get_instance_type_list().lookup_index(text));
    // Only the index is needed from here on, so the reference obtained from get_instance is given
    // back at once.
    text->release();
    Scope::Parameter_set_qualifiers qualifiers;
    EXPECT_EQ(chain->lookup_function_type_without_casts(unit.get_instance_type_list(), "S",
                                                        with_string, qualifiers, true),
              s);
    // S has two fields, so a single float finds the name but no constructor to fit it.
    EXPECT_EQ(lookup(unit, chain.get(), "S", {"float"}), Overloaded_function_type::NOT_FITTING);
    // The assignment takes the target and the value, both S, and yields S.
    EXPECT_EQ(lookup(unit, chain.get(), "operator=", {"S", "S"}), s);
    // The tree of Empty has no member block at all, yet a constructor without arguments is still
    // expected.
    EXPECT_EQ(lookup(unit, chain.get(), "Empty", {}), unit.add_inst_type("Empty"));
    EXPECT_EQ(lookup(unit, chain.get(), "E", {"int"}), unit.add_inst_type("E"));
}

TEST_F(Semantic_pass_test, SignaturesAreKnownBeforeAnyBody)
{
    // f's body (line 60) sees g, declared after it, and f itself.
    St_node* probe = at(60, node(Ist::EXPRESSION_STATEMENT));
    // g is child 1 of the root, which the parameter check further down depends on.
    Compilation_unit unit(node(Ist::DECLARATION_LIST, nullptr,
                               {typed_function("void", "f", {}, {probe}),
                                typed_function("int", "g", {"float", "int"}, {})}));
    prepare(&unit);
    Chain chain(Tree_traverser_semantic_pass(&unit).compute_scope_at_line("t.kvd", 60));
    ASSERT_TRUE(chain);
    EXPECT_EQ(lookup(unit, chain.get(), "g", {"float", "int"}), unit.add_inst_type("int"));
    EXPECT_EQ(lookup(unit, chain.get(), "f", {}), unit.add_inst_type("void"));
    EXPECT_EQ(lookup(unit, chain.get(), "h", {}), Overloaded_function_type::NOT_FOUND);
    // The parameters carry their type indexes.
    const St_node* parameters = unit.get_root()->get_child(1)->get_first_child()->get_child(Ist::PARAMETER_LIST);
    // g comes after the function holding the probe, so this also shows that its signature was
    // processed although the requested line lies in f.
    EXPECT_EQ(parameters->get_child(0)->get_user_value(), unit.add_inst_type("float"));
    // No node on the line: no chain.
    EXPECT_FALSE(Chain(Tree_traverser_semantic_pass(&unit).compute_scope_at_line("t.kvd", 999)));
    EXPECT_FALSE(Chain(Tree_traverser_semantic_pass(&unit).compute_scope_at_line("other.kvd", 60)));
}

// Each case is a tree with the exact messages the semantic pass must add to it, in order. Cases
// with an empty list are the permitted twins of the failing ones and guard against reporting too
// much.
TEST_F(Semantic_pass_test, Messages)
{
    // The root is handed to one unit in the loop below, so a tree cannot be shared between cases.
    // Each expected message is a code with its full text, position included.
    struct Case {
        const char* what;
        St_node* root;
        std::vector<std::pair<int, std::string>> messages;
    };
    std::vector<Case> cases;
    {
        // void A::f() { } inside shader B.
        St_node* head = node(Ist::FUNCTION_DECLARATION, nullptr,
                             {node(Ist::SIMPLE_TYPE, "void"),
                              at(7, node(Ist::FUNCTION_DECLARATOR, nullptr,
                                         {node(Ist::IDENTIFIER, "A"), node(Ist::IDENTIFIER, "f")}))});
        St_node* definition = node(Ist::FUNCTION_DEFINITION, nullptr, {head, node(Ist::BLOCK)});
        cases.push_back({"qualifier of another shader",
                         node(Ist::DECLARATION_LIST, nullptr, {shader("shader", "B", {block("member", {definition})})}),
                         {{17, "t.kvd:7: error: struct methods are unsupported"}}});
    }
    {
        St_node* head = node(Ist::FUNCTION_DECLARATION, nullptr,
                             {node(Ist::SIMPLE_TYPE, "void"),
                              node(Ist::FUNCTION_DECLARATOR, nullptr,
                                   {node(Ist::IDENTIFIER, "A"), node(Ist::IDENTIFIER, "f")})});
        St_node* definition = node(Ist::FUNCTION_DEFINITION, nullptr, {head, node(Ist::BLOCK)});
        // The same definition inside shader A is accepted, so it is the mismatch of names that
        // triggers the message and not the qualifier itself.
        cases.push_back({"qualifier of its own shader",
                         node(Ist::DECLARATION_LIST, nullptr, {shader("shader", "A", {block("member", {definition})})}),
                         {}});
    }
    {
        St_node* function = typed_function("void", "f", {"State"}, {});
        function->get_first_child()->get_child(Ist::PARAMETER_LIST)->get_first_child()->set_line(8);
        St_node* state = node(Ist::CLASS_DECLARATION, "struct", {node(Ist::IDENTIFIER, "State")});
        cases.push_back({"State passed to a global function",
                         node(Ist::DECLARATION_LIST, nullptr, {state, function}),
                         {{80, "t.kvd:8: error: passing the State as an argument to global "
                               "functions is not yet supported"}}});
    }
    {
        St_node* state = node(Ist::CLASS_DECLARATION, "struct", {node(Ist::IDENTIFIER, "State")});
        // The same State parameter is allowed once the function is a member of a shader.
        cases.push_back({"State passed to a shader method",
                         node(Ist::DECLARATION_LIST, nullptr,
                              {state, shader("shader", "S", {block("member", {typed_function("void", "m", {"State"}, {})})})}),
                         {}});
    }
    {
        // Trees the parser never makes: a declaration inside an initialiser, a selection
        // whose object is no expression.
        St_node* inner = at(9, variable("int", {node(Ist::INIT_IDENTIFIER, "y")}));
        St_node* outer = variable("float", {node(Ist::INIT_IDENTIFIER, "x", {inner})});
        cases.push_back({"nested declaration",
                         node(Ist::DECLARATION_LIST, nullptr, {function("f", {}, {outer})}),
                         {{11, "t.kvd:9: error: nested declarations are unsupported"}}});
        St_node* object = at(10, node(Ist::SIMPLE_TYPE, "float"));
        St_node* selection = node(Ist::SELECTION_EXPRESSION, nullptr,
                                  {object, node(Ist::MEMBER_VARIABLE_ID, "x")});
        cases.push_back({"selection without an object expression",
                         node(Ist::DECLARATION_LIST, nullptr,
                              {function("g", {}, {node(Ist::EXPRESSION_STATEMENT, nullptr, {selection})})}),
                         {{6, "t.kvd:10: error: expected class or struct to the left of '.'"}}});
    }
    {
        // The call becomes a state function reference, which holds the function's number where
        // the name was; left untyped (no name argument), it is still reported by its name.
        St_node* call = at(12, node(Ist::FUNCTION_CALL, "scene_data", {node(Ist::CALL_ARGUMENTS)}));
        cases.push_back({"state function call left untyped",
                         node(Ist::DECLARATION_LIST, nullptr,
                              {function("f", {}, {node(Ist::EXPRESSION_STATEMENT, nullptr, {call})})}),
                         {{13, "t.kvd:12: error: unknown function: \"scene_data() [Overloaded_function_type]\""}}});
    }
    // Each case gets a fresh unit, so messages cannot carry over from one to the next.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Compilation_unit unit(c.root);
        prepare(&unit);
        // Only what this pass adds; a declaration never defined has its prepass message.
        const size_t before = unit.get_messages().size();
        Tree_traverser_semantic_pass(&unit).start_traverse();
        EXPECT_EQ(unit.get_messages().size() - before, c.messages.size());
        // EXPECT_EQ does not stop the test, so the count is tested again before indexing, which
        // could otherwise run past the end. Using continue rather than a fatal assertion lets the
        // remaining cases still run.
        if (unit.get_messages().size() - before != c.messages.size())
            continue;
        for (size_t i = 0; i < c.messages.size(); ++i) {
            // Adding the earlier count skips the messages left by the prepass: with one of those,
            // the first expected message is compared with entry 1.
            EXPECT_EQ(unit.get_messages()[before + i].code, c.messages[i].first);
            EXPECT_EQ(text_of(unit.get_messages()[before + i]), c.messages[i].second);
        }
    }
}

TEST_F(Semantic_pass_test, ImportsContributeOnceAndNotWithErrors)
{
    // Imported units are reference counted and live on the heap. The creator's reference is given
    // up below, once the imports hold their own.
    Compilation_unit* shared = new Compilation_unit(
        node(Ist::DECLARATION_LIST, nullptr, {typed_function("int", "from_shared", {}, {})}));
    prepare(shared);
    Compilation_unit* middle = new Compilation_unit(
        node(Ist::DECLARATION_LIST, nullptr, {typed_function("int", "from_middle", {}, {})}));
    prepare(middle);
    // With the direct import further down, this makes shared reachable by two paths: through
    // middle and from the unit itself.
    middle->add_import_decl("shared", shared);
    Compilation_unit* broken = new Compilation_unit(
        node(Ist::DECLARATION_LIST, nullptr, {typed_function("int", "from_broken", {}, {})}));
    prepare(broken);
    // Logged after the prepass, so the unit's tree is as complete as those of the others and the
    // error alone accounts for its functions being left out.
    broken->log_error(Compiler_error("b.kvd", 1, 0, 0, Compiler_error::SYNTAX_ERROR, "x", 0));

    St_node* probe = at(70, node(Ist::EXPRESSION_STATEMENT));
    Compilation_unit unit(node(Ist::DECLARATION_LIST, nullptr, {typed_function("void", "f", {}, {probe})}));
    prepare(&unit);
    unit.add_import_decl("middle", middle);
    unit.add_import_decl("shared", shared);
    unit.add_import_decl("broken", broken);
    // From here on the units live only through the import entries, so these pointers should not be
    // used after the importing unit is gone.
    for (Compilation_unit* held : {shared, middle, broken})
        held->release();
    Chain chain(Tree_traverser_semantic_pass(&unit).compute_scope_at_line("t.kvd", 70));
    ASSERT_TRUE(chain);
    // The index is taken from the importing unit's type list. The functions were declared in other
    // units, so their return types must have been carried over into this list for the comparison
    // to hold.
    const int int_index = unit.add_inst_type("int");
    EXPECT_EQ(lookup(unit, chain.get(), "from_middle", {}), int_index);
    // Entered once: a second entry would be an equal overload and make the call ambiguous.
    EXPECT_EQ(lookup(unit, chain.get(), "from_shared", {}), int_index);
    EXPECT_EQ(lookup(unit, chain.get(), "from_broken", {}), Overloaded_function_type::NOT_FOUND);
}

TEST_F(Semantic_pass_test, ImportCycleIsWalkedOnce)
{
    // Units that import each other, as a stored unit read back may hold them.
    Compilation_unit* a = new Compilation_unit(
        node(Ist::DECLARATION_LIST, nullptr, {typed_function("int", "from_a", {}, {})}));
    Compilation_unit* b = new Compilation_unit(
        node(Ist::DECLARATION_LIST, nullptr, {typed_function("int", "from_b", {}, {})}));
    prepare(a);
    prepare(b);
    a->add_import_decl("b", b);
    b->add_import_decl("a", a);
    St_node* probe = at(80, node(Ist::EXPRESSION_STATEMENT));
    Compilation_unit unit(node(Ist::DECLARATION_LIST, nullptr, {typed_function("void", "f", {}, {probe})}));
    prepare(&unit);
    unit.add_import_decl("a", a);
    // Returning at all is part of the test: a walk that forgot which units it had visited would go
    // from a to b and back to a without end.
    Chain chain(Tree_traverser_semantic_pass(&unit).compute_scope_at_line("t.kvd", 80));
    ASSERT_TRUE(chain);
    const int int_index = unit.add_inst_type("int");
    EXPECT_EQ(lookup(unit, chain.get(), "from_a", {}), int_index);
    EXPECT_EQ(lookup(unit, chain.get(), "from_b", {}), int_index);
    // The cycle of references is broken by hand.
    b->m_imports.clear();
    // Three references to a exist: from its creation, from b's import and from the unit's import.
    // Clearing b's list drops the entry but not its reference, so a is released twice by hand and
    // b once. The unit still holds a, and a still holds b, until the unit is destroyed.
    a->release();
    b->release();
    a->release();
}

TEST_F(Semantic_pass_test, UnitWithErrorsGetsNoStateUsage)
{
    // Both turns build the same tree, so the logged error is the only difference between them.
    for (bool with_error : {false, true}) {
        SCOPED_TRACE(with_error);
        Compilation_unit unit(node(Ist::DECLARATION_LIST, nullptr,
                                   {shader("shader", "S",
                                           {block("member", {function("main", {},
                                                                      {state_ref(Ist::STATE_VARIABLE_REFERENCE,
                                                                                 Compilation_unit::STATE_NORMAL)})})})}));
        prepare(&unit);
        // The error comes after the prepass and before the semantic pass, so any change in the
        // result is due to the latter.
        if (with_error)
            unit.log_error(Compiler_error("t.kvd", 1, 0, 0, Compiler_error::SYNTAX_ERROR, "x", 0));
        Tree_traverser_semantic_pass(&unit).start_traverse();
        // The clean unit must record that S uses the normal, which shows that the tree does
        // produce a usage; only then does its absence in the other turn mean anything.
        EXPECT_EQ(unit.is_state_variable_referenced("S", "normal"), !with_error);
    }
}

} // namespace
