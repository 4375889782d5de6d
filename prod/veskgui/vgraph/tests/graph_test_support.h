// A small project of source classes for the graph editor's tests: every class is made from
// one shader of one compiled source, so that renaming a class leaves it without a shader of
// its name, as a renamed or broken source does.
#pragma once

#include "prod/veskgui/project/project.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "shadergraph/model/compiler_graph_io.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {
namespace TESTING {

inline COMPILER::Itype_ref type_of(const std::string& text)
{
    COMPILER::Graph_type_ptr type = COMPILER::Graph_type_table::builtins().parse_type_text(text);
    return type ? COMPILER::to_itype(*type) : COMPILER::Itype_ref();
}

inline COMPILER::Korvid_parameter_info declared(const std::string& type, const std::string& name)
{
    COMPILER::Korvid_parameter_info info;
    info.type = type_of(type);
    info.name = name;
    return info;
}

// A struct annotation of one String field holding text.
inline COMPILER::Graph_annotation text_annotation(const std::string& name, const std::vector<std::string>& texts)
{
    auto type = std::make_shared<COMPILER::Graph_type>();
    type->kind = COMPILER::Graph_type_kind::Struct;
    type->name = name;
    COMPILER::Graph_annotation annotation;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        type->fields.push_back(COMPILER::Graph_field{"p" + std::to_string(i),
                                                     COMPILER::Graph_type_table::builtins().find("String")});
        COMPILER::Graph_value field;
        field.text = texts[i];
        annotation.value.elements.push_back(field);
    }
    annotation.type = type;
    return annotation;
}

// Classes: Scalar (float a -> float result), Vec (float3 a, float3 b -> float3 result), Lit
// (loops over lights; float3 a -> float3 result), Lamp (a light shader; float3 a -> float3
// result), Lambert (a BSDF; float3 a -> float result), Surface (Shader s, Bsdf b, float[] u,
// float[4] f4, float3 c -> float3 result, float[3] a3, float[] au, Shader sh).
// Finds the fixture's classes for a library read back from text, as the shader library does.
class Fixture_manager : public COMPILER::Graph_library_manager
{
public:
    explicit Fixture_manager(const COMPILER::Graph_library* library) : m_library(library) {}
    COMPILER::Graph_node_class* find_node_class(const std::string& name) const override
    {
        return m_library->lookup_class(name);
    }
    bool has_intrinsics() const override { return false; }
    std::vector<std::string> source_files() const override { return {"test.kvd"}; }

private:
    const COMPILER::Graph_library* m_library;
};

class Graph_fixture
{
public:
    Graph_fixture()
    {
        using COMPILER::Korvid_shader_info;
        COMPILER::Korvid_source_info info;
        auto shader = [&](const char* name, std::vector<COMPILER::Korvid_parameter_info> inputs,
                          std::vector<COMPILER::Korvid_parameter_info> outputs) -> Korvid_shader_info& {
            Korvid_shader_info s;
            s.name = name;
            s.has_main = true;
            s.inputs = std::move(inputs);
            s.outputs = std::move(outputs);
            info.shaders.push_back(s);
            return info.shaders.back();
        };
        shader("Scalar", {declared("float", "a")}, {declared("float", "result")});
        shader("Vec", {declared("float3", "a"), declared("float3", "b")}, {declared("float3", "result")});
        shader("Lit", {declared("float3", "a")}, {declared("float3", "result")}).uses_lights = true;
        shader("Lamp", {declared("float3", "a")}, {declared("float3", "result")});
        shader("Lambert", {declared("float3", "a")}, {declared("float", "result")}).kind = Korvid_shader_info::Bsdf;
        shader("Surface",
               {declared("Shader", "s"), declared("Bsdf", "b"), declared("float[]", "u"), declared("float[4]", "f4"),
                declared("float3", "c")},
               {declared("float3", "result"), declared("float[3]", "a3"), declared("float[]", "au"),
                declared("Shader", "sh")});
        source = std::make_shared<COMPILER::Compiled_korvid_source>("test.kvd", std::move(info));
        library.reset(new COMPILER::Graph_library());
        for (const char* name : {"Scalar", "Vec", "Lit", "Lamp", "Lambert", "Surface"})
            library->add_class(std::unique_ptr<COMPILER::Graph_node_class>(new COMPILER::Source_node_class(source, name)));
        library->lookup_class("Lamp")->annotations().push_back(text_annotation("shader_type", {"light"}));
        project.set_graph_lib(library.get());
    }
    ~Graph_fixture()
    {
        VUNDO::Undo_mgr::instance()->set_strategy(nullptr);
        project.make_placeholder_graph_lib();
    }

    COMPILER::Graph_node* add(const char* class_name, const char* name)
    {
        COMPILER::Graph_node_class* node_class = library->lookup_class(class_name);
        return project.add_node(node_class->create_instance(name));
    }

    std::shared_ptr<COMPILER::Compiled_korvid_source> source;
    std::unique_ptr<COMPILER::Graph_library> library;
    VESKGUI::Project project;
};

} // namespace TESTING
} // namespace VGRAPH
} // namespace QV
