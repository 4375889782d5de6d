// The graph interface objects refuse what they did not make, and keep alive what they show.
#include "compiler/driver/vesk_graph_impl.h"

#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/kvd_node_class.h"

#include "base/log/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::VSDK;
using QV::COMPILER::Graph_library;

// Another implementation of the node interface, as a foreign plug-in could pass one in.
class Foreign_node : public Interface_impl<IGraph_node> {
public:
    // Answers null for every id, even that of the node interface it implements, so asking the
    // object for an interface gives the code under test nothing to go on.
    Interface* get_interface(int) override { return nullptr; }
    const char* get_name() const override { return "foreign"; }
    IGraph_node_class* get_class() override { return nullptr; }
    IParameter_iterator* get_parameters(int) override { return nullptr; }
    bool set_input_attachment(const char*, IGraph_node*, const char*) override { return false; }
    bool remove_input_attachment(const char*) override { return false; }
    IGraph_annotations* get_annotations() override { return nullptr; }
    const char* get_shader_type() const override { return nullptr; }
};

// Every count is zero and no records stand behind the readers. Code that cast this object to
// Compiler_errors_wrapper and stored a record would write into members it does not have.
class Foreign_errors : public Interface_impl<ICompiler_errors> {
public:
    Interface* get_interface(int) override { return nullptr; }
    int count() const override { return 0; }
    int get_error_code(int) const override { return 0; }
    int get_line(int) const override { return 0; }
    int get_start_offset(int) const override { return 0; }
    int get_end_offset(int) const override { return 0; }
    int get_error_string_length(int) const override { return 0; }
    void get_error_string(int, char*, int) const override {}
    int get_msg_count() const override { return 0; }
    int get_msg_error_code(int) const override { return 0; }
    int get_msg_line(int) const override { return 0; }
    int get_msg_start_offset(int) const override { return 0; }
    int get_msg_end_offset(int) const override { return 0; }
    int get_msg_string_length(int) const override { return 0; }
    void get_msg_string(int, char*, int) const override {}
    int get_msg_severity(int) const override { return 0; }
};

// Brings up the log and the compiler module around each test and holds the one reference to the
// graph interface. Everything else a test obtains it gives back itself, before TearDown runs.
class Vesk_graph_impl_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log comes up before the compiler module and goes down after it, so the module has a
        // log for its whole life.
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
        graph = get_vesk_graph_interface();
    }
    void TearDown() override
    {
        // The graph reference is given back while the module is still up; the two exits then
        // mirror the order of SetUp.
        graph->release();
        QV::COMPILER::Mod_compiler::exit();
        QV::LOG::Vsdk_log::exit();
    }
    IVesk_graph* graph = nullptr;
};

// Passes the foreign node wherever a node is taken, then the foreign error list to both loads.
// Each call has to answer with false or null, and the same calls on the system's own objects show
// that the refusal is not general.
TEST_F(Vesk_graph_impl_test, ForeignObjectsAreRefusedNotCast)
{
    IGraph_library* library = graph->create_graph_library();
    IGraph_node_class* add = library->get_class("Math_float_add");
    ASSERT_NE(add, nullptr);
    IGraph_node* node = library->create_node(add, "n");
    ASSERT_NE(node, nullptr);
    Foreign_node* foreign = new Foreign_node;
    // "left" and "result" are real connector names of Math_float_add, as the cycle test further
    // down shows by wiring them, so the foreign node is the only reason left for the refusal.
    EXPECT_FALSE(node->set_input_attachment("left", foreign, "result"));
    EXPECT_FALSE(library->remove_node(foreign));
    EXPECT_EQ(unwrap_graph_node(foreign), nullptr);
    EXPECT_EQ(unwrap_graph_node(nullptr), nullptr);
    // The counterpart of the two checks above: wrappers made by the graph interface do lead back
    // to a model object.
    EXPECT_NE(unwrap_graph_node(node), nullptr);
    EXPECT_NE(unwrap_graph_library(library), nullptr);
    foreign->release();

    // A foreign error object gets nothing written into it.
    Foreign_errors* errors = new Foreign_errors;
    // The text breaks off inside its first tag, so the read fails and there is something to
    // report. The second call fails for another reason, a null path, with the same foreign list.
    EXPECT_EQ(graph->load_graph_library_from_string("<root", errors), nullptr);
    EXPECT_EQ(graph->load_graph_library(nullptr, errors), nullptr);
    errors->release();

    // The system's own error object gets the records of the failed read, and keeps them
    // through a read without any.
    QV::COMPILER::Compiler_errors_wrapper* own = new QV::COMPILER::Compiler_errors_wrapper;
    EXPECT_EQ(graph->load_graph_library_from_string("<root", own), nullptr);
    // Kept for the comparison after the good load. A count that fell to 0 would mean that a load
    // empties the list, which is what load_toolbox does and this call does not.
    const int failed = own->count();
    EXPECT_GT(failed, 0);
    IGraph_library* fine = graph->load_graph_library_from_string("<root><version major=\"2\" minor=\"0\"/></root>", own);
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(own->count(), failed);
    fine->destroy();
    fine->release();
    own->release();

    // The node and the class are references of their own, so each has its release() next to the
    // destroy() and release() of the library.
    node->release();
    add->release();
    library->destroy();
    library->release();
}

// The library goes with the last object of it, not with destroy() while others are held.
TEST_F(Vesk_graph_impl_test, ObjectsOutliveTheirLibraryWrapper)
{
    // Builds the library by hand and passes it on as a unique_ptr, so the wrapper owns the model.
    // Unlike the libraries from create_graph_library(), it is given its intrinsic classes by the
    // next line, without which the lookup of Math_float_add would have nothing to find.
    IGraph_library* library = wrap_graph_library(std::make_unique<Graph_library>(QV::COMPILER::mod_compiler->get_graph_library_services()));
    unwrap_graph_library(library)->add_intrinsics();
    IGraph_node_class* add = library->get_class("Math_float_add");
    IGraph_node* node = library->create_node(add, "n");
    IParameter_iterator* inputs = node->get_parameters(IGraph_node_class::INPUTS);
    library->release();   // the host's library object goes first
    // From here on the iterator, the node and the class are all that holds the model. The names
    // compared below are read through them, and would come from freed memory if the library had
    // gone with its wrapper.
    inputs->to_first();
    EXPECT_STREQ(inputs->get_name(), "left");
    EXPECT_STREQ(node->get_name(), "n");
    // Even a new class reference can be asked for after the wrapper has gone; it is released
    // separately from the one in add.
    IGraph_node_class* own_class = node->get_class();
    EXPECT_STREQ(own_class->get_class_name(), "Math_float_add");
    own_class->release();
    inputs->release();
    node->release();
    add->release();
}

// A toolbox loader that reports two records and makes no manager, and one that makes one.
QV::COMPILER::Graph_library_manager* failing_loader(const char* path, std::vector<QV::COMPILER::Korvid_error>& errors)
{
    // Two records with different line numbers let the caller check both the count and the order: 3
    // has to come out first and 7 last.
    for (int line : {3, 7}) {
        QV::COMPILER::Korvid_message message;
        message.file = path;
        message.line = line;
        QV::COMPILER::Korvid_error record(message);
        // The path is set on the record as well as on its message; the test reads the file from
        // the record and the line from the message.
        record.file = path;
        errors.push_back(record);
    }
    return nullptr;
}

// A toolbox offering one class, "Tool".
class Tool_manager : public QV::COMPILER::Graph_library_manager {
public:
    // The class is a member of the manager, so the pointer that find_node_class() hands out is
    // good only as long as the manager lives.
    Tool_manager() : m_tool("Tool", "tool.kvd") {}
    QV::COMPILER::Graph_node_class* find_node_class(const std::string& name) const override
    {
        // The lookup is const but has to return a pointer that is not, hence the cast. Any other
        // name gives null.
        return name == "Tool" ? const_cast<QV::COMPILER::Source_node_class*>(&m_tool) : nullptr;
    }
    bool has_intrinsics() const override { return false; }

private:
    QV::COMPILER::Source_node_class m_tool;
};
// The loader hands each request a manager of its own, which the interface object then owns
// (the leak checker sees one that is not freed).
QV::COMPILER::Graph_library_manager* s_last_loaded = nullptr;

QV::COMPILER::Graph_library_manager* working_loader(const char*, std::vector<QV::COMPILER::Korvid_error>&)
{
    // Remembered only so that a test can compare it with what unwrap_graph_lib_mgr() returns. It
    // owns nothing and dangles once the interface object is released.
    s_last_loaded = new Tool_manager;
    return s_last_loaded;
}

// Shared by the whole program and not reset by the fixture, so a test that counts entries has to
// clear it before its load.
std::vector<std::string> s_gui_blocks;
void read_gui_block(QV::COMPILER::Graph_node* node, const char* text)
{
    // Joins the node's name and the text with a colon, so a block of node n reads
    // "n:<gui_data>..."; a block that comes without a node gets "-" for a name.
    s_gui_blocks.push_back((node ? node->get_name() : std::string("-")) + ":" + text);
}

// Takes load_toolbox through its three cases on one error list: no loader, a loader that fails and
// one that works. The manager from the last case is then used to resolve a class during a load.
TEST_F(Vesk_graph_impl_test, ToolboxLoaderReportsIntoTheErrorList)
{
    auto* records = new QV::COMPILER::Compiler_errors_wrapper;
    ICompiler_errors* errors = records;
    // An empty record put in beforehand, so that an empty list after the call proves it was
    // cleared and not merely left alone.
    records->get_records().push_back(QV::COMPILER::Korvid_error());
    set_toolbox_loader_callback(nullptr);
    EXPECT_EQ(graph->load_toolbox("box.xkvd", errors), nullptr);
    EXPECT_TRUE(records->get_records().empty()) << "emptied even without a loader";

    set_toolbox_loader_callback(&failing_loader);
    EXPECT_EQ(graph->load_toolbox("box.xkvd", errors), nullptr);
    // An ASSERT, because front() and back() below may not be called on an empty list. The size is
    // 2 and not more because the call starts from an emptied list.
    ASSERT_EQ(records->get_records().size(), 2u);
    EXPECT_EQ(records->get_records().front().first().line, 3);
    EXPECT_EQ(records->get_records().back().file, "box.xkvd");

    set_toolbox_loader_callback(&working_loader);
    IGraph_library_manager* manager = graph->load_toolbox("box.xkvd", errors);
    ASSERT_NE(manager, nullptr);
    // The two records of the failing loader are gone: a load that succeeds empties the list as
    // well.
    EXPECT_TRUE(records->get_records().empty());
    // Asking for its own interface gives the same object with one more reference, which the
    // release() below pays back. An id it does not implement gives null.
    Interface* same = manager->get_interface(IGraph_library_manager::INTERFACE_ID);
    EXPECT_EQ(same, manager);
    same->release();
    EXPECT_EQ(manager->get_interface(IGraph_library::INTERFACE_ID), nullptr);

    // A load finds the classes it does not declare in the toolbox.
    const char* uses_tool = R"(<root><version major="2" minor="0"/><node name="t" class="Tool"/></root>)";
    // Without a manager nobody knows "Tool". The test accepts either outcome, no library at all or
    // a library without the node, but not a node t without its class.
    IGraph_library* alone = graph->load_graph_library_from_string(uses_tool, nullptr, nullptr);
    if (alone) {
        EXPECT_EQ(alone->get_node("t"), nullptr);
        alone->destroy();
        alone->release();
    }
    IGraph_library* with_tools = graph->load_graph_library_from_string(uses_tool, manager, nullptr);
    ASSERT_NE(with_tools, nullptr);
    IGraph_node* t = with_tools->get_node("t");
    ASSERT_NE(t, nullptr);
    IGraph_node_class* tool = t->get_class();
    ASSERT_NE(tool, nullptr);
    EXPECT_STREQ(tool->get_class_name(), "Tool");
    tool->release();
    t->release();
    with_tools->destroy();
    with_tools->release();
    // The interface object holds the very manager the loader made, not a copy of it.
    EXPECT_EQ(unwrap_graph_lib_mgr(manager), s_last_loaded);
    EXPECT_EQ(unwrap_graph_lib_mgr(nullptr), nullptr);
    // The manager goes after the libraries, since "Tool" lives inside it. This release also frees
    // the loader's object, so s_last_loaded must not be used any more.
    manager->release();
    // The callback is global and would otherwise still be set for the tests that follow.
    set_toolbox_loader_callback(nullptr);
    errors->release();
}

// Loads the same text twice, with the reader set and then without it, and counts the calls through
// s_gui_blocks.
TEST_F(Vesk_graph_impl_test, LoadsHandTheEditorsBlocksToItsReader)
{
    const char* text = R"(<root><version major="2" minor="0"/><korvid_code intrinsic_nodes="true"/>
<node name="n" class="Math_float_add"><gui_data>at 1 2</gui_data></node></root>)";
    s_gui_blocks.clear();
    set_vesk_graph_gui_data_callbacks(&read_gui_block, nullptr);
    IGraph_library* library = graph->load_graph_library_from_string(text, nullptr);
    // Taken away before the first ASSERT, so that a failing check cannot leave the reader set for
    // later tests.
    set_vesk_graph_gui_data_callbacks(nullptr, nullptr);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(s_gui_blocks.size(), 1u);
    // rfind() with position 0 finds a match only at the start, so this is a prefix test. It shows
    // that the reader gets the block with its own tag, not just the text inside.
    EXPECT_EQ(s_gui_blocks[0].rfind("n:<gui_data>", 0), 0u) << s_gui_blocks[0];
    library->destroy();
    library->release();
    IGraph_library* again = graph->load_graph_library_from_string(text, nullptr);
    EXPECT_EQ(s_gui_blocks.size(), 1u) << "a reader taken away is no longer called";
    again->destroy();
    again->release();
}

// Sets and clears the flag around real work on one thread. If creating a library waited on the
// flag, this test would hang instead of failing.
TEST_F(Vesk_graph_impl_test, LockFlagsOnlyReport)
{
    EXPECT_FALSE(is_vsdk_locked());
    acquire_vsdk_lock();
    EXPECT_TRUE(is_vsdk_locked());
    // Nothing waits on the flag.
    IGraph_library* library = graph->create_graph_library();
    EXPECT_GT(library->get_class_count(), 0);
    release_vsdk_lock();
    EXPECT_FALSE(is_vsdk_locked());
    enable_vsdk_lock();
    EXPECT_TRUE(is_vsdk_lock_enabled());
    library->destroy();
    library->release();
}

// Top-level nodes wired in a cycle once loaded.
const char* const CYCLE = R"(<root><version major="2" minor="0"/><korvid_code intrinsic_nodes="true"/>
<node name="x" class="Math_float_add"/>
<node name="y" class="Math_float_add"><input name="left"><attachment target_name="result" target_node="x"/></input></node>
</root>)";

TEST_F(Vesk_graph_impl_test, SelfHoldingGraphsAndCyclesEnd)
{
    IGraph_library* source = graph->load_graph_library_from_string(CYCLE, nullptr);
    ASSERT_NE(source, nullptr);
    IGraph_node* x = source->get_node("x");
    IGraph_node* y = source->get_node("y");
    // The text wires x into y; this wires y into x and closes the cycle.
    EXPECT_TRUE(x->set_input_attachment("left", y, "result"));

    // A packaged graph that holds an instance of itself, as the model lets a caller build.
    IGraph_node_class* loop = source->create_class(IGraph_node_class::PACKAGED_GRAPH, "Loop");
    ASSERT_NE(loop, nullptr);
    auto* model = static_cast<QV::COMPILER::Ambrel_node_class*>(unwrap_graph_node_class(loop));
    // Goes to the model directly, because the interface refuses to put a graph into itself, as the
    // add_node() check below shows.
    ASSERT_NE(model->add_node(model->create_instance("again")), nullptr);
    EXPECT_TRUE(class_reaches(model, model));
    IGraph_node* l = source->create_node(loop, "l");
    ASSERT_NE(l, nullptr);

    IGraph_library* target = graph->create_graph_library();
    // Only y is asked for, but y is fed by x, so both are copied and the count is 2. A copy that
    // followed connections without remembering what it had visited would go round for ever.
    EXPECT_TRUE(target->clone_graph(source, "y"));
    EXPECT_EQ(target->get_node_count(), 2);
    IGraph_node* x_copy = target->get_node("x");
    IGraph_node* y_copy = target->get_node("y");
    ASSERT_NE(x_copy, nullptr);
    ASSERT_NE(y_copy, nullptr);
    // The cycle is kept among the copies.
    EXPECT_EQ(unwrap_graph_node(x_copy)->inputs().find("left")->attachments().at(0).node, unwrap_graph_node(y_copy));
    EXPECT_EQ(unwrap_graph_node(y_copy)->inputs().find("left")->attachments().at(0).node, unwrap_graph_node(x_copy));
    // Copying the instance l has to bring its class along, and that class holds an instance of
    // itself.
    EXPECT_TRUE(target->clone_graph(source, "l"));
    IGraph_node_class* loop_copy = target->get_class("Loop");
    ASSERT_NE(loop_copy, nullptr);
    EXPECT_TRUE(class_reaches(unwrap_graph_node_class(loop_copy), unwrap_graph_node_class(loop_copy)));
    EXPECT_NE(unwrap_graph_node_class(loop_copy), unwrap_graph_node_class(loop)) << "copied, not shared";
    loop_copy->release();
    IGraph_library* other = graph->create_graph_library();
    EXPECT_TRUE(other->add_class(loop));

    auto* packaged = static_cast<IAmbrel_node_class*>(loop->get_interface(IAmbrel_node_class::INTERFACE_ID));
    ASSERT_NE(packaged, nullptr);
    // l now belongs to no graph, so being held by source cannot be the reason why add_node()
    // refuses it.
    EXPECT_TRUE(source->remove_node(l));
    EXPECT_FALSE(packaged->add_node(l)) << "one more level of itself";
    // Still the one instance put in through the model.
    EXPECT_EQ(packaged->get_node_count(), 1);
    packaged->release();

    // Foreign or absent libraries are refused, never cast.
    EXPECT_FALSE(source->merge(static_cast<IGraph_library*>(nullptr)));
    EXPECT_FALSE(source->clone_graph(nullptr, "x"));

    for (IGraph_node* node : {x, y, x_copy, y_copy, l})
        node->release();
    loop->release();
    for (IGraph_library* library : {source, target, other}) {
        library->destroy();
        library->release();
    }
}

// Makes five add_user_type() calls, of which two count, then adds the class to a second library
// and expects the same list there.
TEST_F(Vesk_graph_impl_test, PackagedGraphsListTheirUserTypesOnceAndCopiesKeepThem)
{
    IGraph_library* library = graph->create_graph_library();
    IGraph_node_class* pack = library->create_class(IGraph_node_class::PACKAGED_GRAPH, "Pack");
    ASSERT_NE(pack, nullptr);
    auto* packaged = static_cast<IAmbrel_node_class*>(pack->get_interface(IAmbrel_node_class::INTERFACE_ID));
    ASSERT_NE(packaged, nullptr);
    IType* options = graph->create_type_struct("Options");
    IType* gain = graph->create_type_atomic(IType_atomic::CODE_FLOAT);
    options->as_struct()->add_field(gain, "gain");
    // Has the name of the first struct but no fields, so the listing tells which of the two was
    // kept.
    IType* again = graph->create_type_struct("Options");
    IType* mode = graph->create_type_enum("Mode");
    packaged->add_user_type(options);
    packaged->add_user_type(again);     // the name is known
    packaged->add_user_type(gain);      // no user type
    packaged->add_user_type(nullptr);
    packaged->add_user_type(mode);
    // Writes each type's name, followed by its first field in braces if it has one, and a space.
    // The result shows order, duplicates and fields in a single comparison.
    auto names = [](const QV::COMPILER::Ambrel_node_class* model) {
        std::string text;
        for (const auto& type : model->get_user_type_list())
            text += type->name + (type->fields.empty() ? "" : "{" + type->fields[0].name + "}") + " ";
        return text;
    };
    QV::COMPILER::Ambrel_node_class* model = unwrap_ambrel_node_class(packaged);
    ASSERT_NE(model, nullptr);
    // Of the five calls only options and mode leave an entry, in the order they were added.
    // "{gain}" shows that the second "Options" did not replace the first.
    EXPECT_EQ(names(model), "Options{gain} Mode ");

    IGraph_library* other = graph->create_graph_library();
    ASSERT_TRUE(other->add_class(pack));
    IGraph_node_class* copy = other->get_class("Pack");
    auto* copied = static_cast<IAmbrel_node_class*>(copy->get_interface(IAmbrel_node_class::INTERFACE_ID));
    EXPECT_EQ(names(unwrap_ambrel_node_class(copied)), "Options{gain} Mode ");

    copied->release();
    copy->release();
    other->destroy();
    other->release();
    mode->release();
    again->release();
    gain->release();
    options->release();
    packaged->release();
    pack->release();
    library->destroy();
    library->release();
}

} // namespace
