// A small project for the parameter editor's tests: one source class "Look" with an input of
// every kind the editor shows and two it does not, a simple class "Plain", and an undo
// history through project checkpoints, so that each test can count and undo its steps.
#pragma once

#include "compiler/vsdk/types.h"
#include "prod/veskgui/project/project.h"
#include "prod/veskgui/vgraph/project_checkpoints.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/korvid_source.h"

#include <memory>
#include <string>
#include <vector>

namespace vparam_test {

using namespace QV;
using COMPILER::Graph_value;

// Takes type text and not just a name, so array forms such as "float[]" work as well.
inline COMPILER::Graph_type_ptr builtin(const std::string& text)
{
    return COMPILER::Graph_type_table::builtins().parse_type_text(text);
}

inline Graph_value numbers(std::vector<double> n)
{
    Graph_value v;
    v.numbers = std::move(n);
    return v;
}

inline Graph_value text_value(const std::string& t)
{
    Graph_value v;
    v.text = t;
    return v;
}

// A "soft_range" or "hard_range" annotation of two numbers of the given type.
inline COMPILER::Graph_annotation range_annotation(const char* name, double lo, double hi, const char* type = "float")
{
    // An annotation is a struct type, identified by its name, plus a value whose elements line up
    // with the fields by position: lo belongs to min and hi to max.
    auto t = std::make_shared<COMPILER::Graph_type>();
    t->kind = COMPILER::Graph_type_kind::Struct;
    t->name = name;
    t->fields.push_back({"min", builtin(type)});
    t->fields.push_back({"max", builtin(type)});
    COMPILER::Graph_annotation a;
    a.type = t;
    a.value.elements = {numbers({lo}), numbers({hi})};
    return a;
}

// A struct without fields and an empty value: the name alone carries the meaning.
inline COMPILER::Graph_annotation marker_annotation(const char* name)
{
    auto t = std::make_shared<COMPILER::Graph_type>();
    t->kind = COMPILER::Graph_type_kind::Struct;
    t->name = name;
    COMPILER::Graph_annotation a;
    a.type = t;
    return a;
}

// struct S { float f; float2 v; float[] u; }
inline COMPILER::Graph_type_ptr struct_s()
{
    // Built once and shared, so that repeated calls return the same type object.
    static const COMPILER::Graph_type_ptr s = [] {
        auto t = std::make_shared<COMPILER::Graph_type>();
        t->kind = COMPILER::Graph_type_kind::Struct;
        t->name = "S";
        t->fields.push_back({"f", builtin("float")});
        t->fields.push_back({"v", builtin("float2")});
        t->fields.push_back({"u", builtin("float[]")});
        return COMPILER::Graph_type_ptr(t);
    }();
    return s;
}

// Describes the source in memory instead of compiling a file: an info record collects the enum and
// the two shaders, becomes a compiled source, and that source backs one node class per shader
// name.
class Classes {
public:
    Classes()
    {
        COMPILER::Korvid_source_info info;
        COMPILER::Itype_ref mode(VSDK::Type_enum::get_instance("Mode"));
        // The values 0, 5 and 9 differ from the positions 0, 1 and 2, so a test notices when an
        // index is used in place of a value.
        mode->as_enum()->add_value("low", 0);
        mode->as_enum()->add_value("high", 5);
        mode->as_enum()->add_value("max", 9);
        info.user_types.push_back(mode);
        auto input = [](COMPILER::Itype_ref type, const char* name, Graph_value value,
                        std::vector<COMPILER::Graph_annotation> annotations = {}) {
            COMPILER::Korvid_parameter_info p;
            p.type = type;
            p.name = name;
            p.has_default = true;
            p.default_value = value;
            p.annotations = std::move(annotations);
            return p;
        };
        auto itype = [](const std::string& text) { return COMPILER::to_itype(*builtin(text)); };
        COMPILER::Korvid_shader_info look;
        look.name = "Look";
        look.has_main = true;
        Graph_value s;
        // The elements follow the field order of struct S: f is 0.5, v is (1, 2), and the unsized
        // array u starts out empty.
        s.elements = {numbers({0.5}), numbers({1, 2}), Graph_value()};
        // The count input is an int whose hard range has fractional bounds, 0.7 to 9.9, so the
        // whole numbers inside it are 1 to 9.
        look.inputs = {
            input(itype("Color"), "tint", numbers({1, 0.5, 0.25, 1})),
            input(itype("float"), "gain", numbers({0.5}), {range_annotation("soft_range", 0, 2)}),
            input(itype("bool"), "on", numbers({0})),
            input(mode, "mode", numbers({5})),
            input(itype("float3"), "dir", numbers({0, 0, 1})),
            input(itype("texture2D"), "map", text_value("")),
            input(COMPILER::to_itype(*struct_s()), "s", s),
            input(itype("int"), "count", numbers({3}), {range_annotation("hard_range", 0.7, 9.9, "float")}),
            input(itype("double"), "d", numbers({1})),
            input(itype("float4x4"), "m", COMPILER::make_zero_value(*builtin("float4x4"))),
        };
        COMPILER::Korvid_parameter_info result;
        result.type = itype("float3");
        result.name = "result";
        look.outputs = {result};
        info.shaders.push_back(look);
        COMPILER::Korvid_shader_info plain;
        plain.name = "Plain";
        plain.has_main = true;
        // Look and Plain both have a float input called gain, with different defaults, 0.5 and
        // 0.25; gain_i is an int, so its type differs from theirs.
        plain.inputs = {input(itype("float"), "gain", numbers({0.25})), input(itype("int"), "gain_i", numbers({1}))};
        plain.outputs = {result};
        info.shaders.push_back(plain);
        // The info is moved from here, so anything to be added to it has to come before this line.
        source = std::make_shared<COMPILER::Compiled_korvid_source>("look.kvd", std::move(info));
        library.reset(new COMPILER::Graph_library());
        for (const char* name : {"Look", "Plain"})
            library->add_class(std::unique_ptr<COMPILER::Graph_node_class>(new COMPILER::Source_node_class(source, name)));
    }

    // Declared before the library, because members are destroyed in reverse order and the node
    // classes were built on this source.
    std::shared_ptr<COMPILER::Compiled_korvid_source> source;
    std::unique_ptr<COMPILER::Graph_library> library;
};

class Manager : public COMPILER::Graph_library_manager {
public:
    // Only borrows the library, which must outlive the manager.
    explicit Manager(const COMPILER::Graph_library* library) : m_library(library) {}
    COMPILER::Graph_node_class* find_node_class(const std::string& name) const override
    {
        return m_library->lookup_class(name);
    }
    bool has_intrinsics() const override { return false; }
    std::vector<std::string> source_files() const override { return {"look.kvd"}; }

private:
    const COMPILER::Graph_library* m_library;
};

// The project holds its own copy of the classes; undo restores it from text, so node
// pointers are looked up by name afterwards.
class Project_fixture {
public:
    Project_fixture() : manager(shader_library.library.get()), host(&project, &manager)
    {
        // The project works on its own set of classes while the manager answers from
        // shader_library, so the two sides share no class objects.
        project.set_graph_lib(own.library.get());
        // The undo manager is a single instance shared by all tests. Detaching any strategy first
        // lets it be enabled and sized before this fixture's strategy is attached, which is done
        // last, once the project has its library.
        mgr->set_strategy(nullptr);
        mgr->set_enabled(true);
        mgr->set_queue_size(-1);
        mgr->set_strategy(&strategy);
    }
    ~Project_fixture()
    {
        // The undo manager outlives the fixture, so it must let go of the strategy member before
        // that is destroyed. The project likewise gives up its pointer to the library held by own.
        mgr->set_strategy(nullptr);
        mgr->set_enabled(false);
        project.make_placeholder_graph_lib();
    }
    COMPILER::Graph_node* add(const char* class_name, const char* name)
    {
        // The result is used unchecked, so the name must be "Look" or "Plain".
        COMPILER::Graph_node_class* c = project.get_graph_lib()->lookup_class(class_name);
        return project.add_node(c->create_instance(name));
    }
    COMPILER::Graph_node* node(const char* name) const { return project.get_graph_lib()->lookup_node(name); }
    // Both names must exist. The reference points into the node, so read it again after an undo
    // instead of keeping it.
    const Graph_value& value(const char* node_name, const char* parameter) const
    {
        return node(node_name)->inputs().find(parameter)->get_value();
    }
    // The names of the undo steps after "begin".
    std::vector<std::string> steps() const
    {
        std::vector<std::string> out;
        for (int i = 1; i < mgr->get_queue_length(); ++i)
            out.push_back(mgr->get_checkpoint_name(i));
        return out;
    }

    // The order of these members matters, whatever order the constructor lists them in: the
    // manager takes shader_library, the host takes the project and the manager, and the strategy
    // takes the host.
    Classes shader_library;
    Classes own;
    Manager manager;
    VESKGUI::Project project;
    VGRAPH::Project_checkpoint_host host;
    VUNDO::Undo_strategy_string strategy{&host};
    VUNDO::Undo_mgr* mgr = VUNDO::Undo_mgr::instance();
};

} // namespace vparam_test
