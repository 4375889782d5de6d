// The declarations the C++ back end writes for the shipped shaders, read by the text importer:
// each becomes a declaration element of the shader's name with the inputs the editor shows for
// the shader (names, kinds, literal defaults) and its result, one value or a struct of the
// outputs.
#include "impexp/qvtext/tests/qv_import_fixture.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "compiler/back_cpp/testing/swrc_test_support.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/graph_source_compiler.h"
#include "scene/element/function.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using IMPQV_TESTING::Import;
using QV::ATTR::Attribute;
using QV::LOG::TESTING::Log_capture;
namespace ATTR = QV::ATTR;
namespace COMPILER = QV::COMPILER;

namespace {

// A file that cannot be opened gives an empty string and no error here, so the assertions on the
// compiled unit and its shader list have to notice it.
std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The attribute kind a Korvid type name becomes; 0 where the table does not say.
ATTR::Type_code kind_of(const std::string& type)
{
    // Names may share a kind: float and half are both TYPE_SCALAR. A type without an entry here,
    // or an input without a type object, skips the kind and value checks in the test instead of
    // failing them.
    static const std::map<std::string, ATTR::Type_code> kinds = {
        {"float", ATTR::TYPE_SCALAR},   {"half", ATTR::TYPE_SCALAR},   {"int", ATTR::TYPE_INT32},
        {"bool", ATTR::TYPE_BOOLEAN},   {"Color", ATTR::TYPE_COLOR},   {"float3", ATTR::TYPE_VECTOR3},
        {"string", ATTR::TYPE_STRING},  {"float4x4", ATTR::TYPE_MATRIX}};
    const auto found = kinds.find(type);
    return found == kinds.end() ? ATTR::TYPE_ILLEGAL : found->second;
}

TEST(Swrc_declaration_road, every_shipped_shader_declares_what_the_editor_shows)
{
    QV::GEN_GL::TESTING::Compiler_session session;
    ASSERT_TRUE(session.running());
    size_t declared = 0;
    for (const char* file : {"sample_shaders.kvd", "vesk_bsdfs.kvd", "vesk_toolbox.kvd"}) {
        SCOPED_TRACE(file);
        std::string messages;
        auto unit = session.compile(read_text(std::string(VESK_SHIPPED_SHADERS) + "/" + file), false, &messages);
        ASSERT_TRUE(unit) << messages;
        COMPILER::Korvid_source_info info;
        COMPILER::Graph_source_compiler::describe_unit(unit.get(), info);
        ASSERT_FALSE(info.shaders.empty());
        for (const COMPILER::Korvid_shader_info& shader : info.shaders) {
            if (shader.kind != COMPILER::Korvid_shader_info::Shader)
                continue;
            SCOPED_TRACE(shader.name);
            // The back end runs once per shader, with the name as its option, so the declaration
            // is compared with this one shader.
            const auto code = QV::GEN_SWRC::TESTING::generate_swrc(unit.get(), {{"shader_name", shader.name}});
            ASSERT_TRUE(code.made);
            ASSERT_FALSE(code.declaration.empty());
            // Set up before the import so that its messages are captured, and made anew for each
            // shader so that an earlier shader's messages cannot fail this one.
            Log_capture log(0xFFF);
            Import in(code.declaration);
            in.read_all();
            // Checked before the lookup, so that text the importer cannot parse is reported as a
            // syntax error and not as a missing declaration.
            ASSERT_FALSE(log.contains("syntax error")) << code.declaration << log.all_text();
            const auto* decl = in.get<QV::FUNCDECL::Function_decl>(shader.name.c_str());
            ASSERT_NE(decl, nullptr) << code.declaration << log.all_text();

            for (const COMPILER::Korvid_parameter_info& p : shader.inputs) {
                SCOPED_TRACE(p.name);
                // Inputs are found by name, so their order is not compared.
                const Attribute* a = decl->get_input().lookup(Attribute::id_create(p.name.c_str()));
                ASSERT_NE(a, nullptr) << code.declaration;
                const std::string type = p.type.get() ? p.type.get()->get_name() : "";
                const ATTR::Type_code kind = kind_of(type);
                if (kind != ATTR::TYPE_ILLEGAL) {
                    EXPECT_EQ(a->get_type().get_code(), kind) << type << "\n" << code.declaration;
                }
                // Literal defaults of single numbers reach the declaration's values.
                if (p.has_default && !p.dependent_default && p.default_value.numbers.size() == 1) {
                    // The default is read as a double while the attribute holds a float, so it is
                    // narrowed before the exact comparison: 0.1 as a double differs from 0.1f, but
                    // float(0.1) equals it. Defaults of kinds other than TYPE_SCALAR and
                    // TYPE_INT32 are not compared.
                    const double want = p.default_value.numbers[0];
                    if (kind == ATTR::TYPE_SCALAR) {
                        float got;
                        std::memcpy(&got, a->get_values(), sizeof got);
                        EXPECT_EQ(got, float(want)) << code.declaration;
                    } else if (kind == ATTR::TYPE_INT32) {
                        EXPECT_EQ(a->get_value_int(), int(want)) << code.declaration;
                    }
                }
            }
            // No input the editor does not show, but the connected normal, a vector, which the
            // back end adds for a shader that reads the normal through the state.
            size_t inputs = 0;
            for (const auto& entry : decl->get_input().get_attributes()) {
                if (!entry.second)
                    continue;
                if (std::strcmp(entry.second->get_name(), "korvid_connected_normal") == 0) {
                    EXPECT_EQ(entry.second->get_type().get_code(), ATTR::TYPE_VECTOR3) << code.declaration;
                } else {
                    // The loop above found the shown inputs by name, so an equal count rules out
                    // extra ones: three inputs plus korvid_connected_normal make four attributes
                    // and still count as three.
                    ++inputs;
                }
            }
            EXPECT_EQ(inputs, shader.inputs.size()) << code.declaration;

            const Attribute* result = decl->get_output().lookup(Attribute::id_create("OUT_PARAM"));
            // Without outputs there must be no OUT_PARAM at all; one output needs it to exist,
            // with its type left unchecked; two or more need a struct.
            if (shader.outputs.empty()) {
                EXPECT_EQ(result, nullptr) << code.declaration;
            } else {
                ASSERT_NE(result, nullptr) << code.declaration;
                if (shader.outputs.size() > 1) {
                    ASSERT_EQ(result->get_type().get_code(), ATTR::TYPE_STRUCT) << code.declaration;
                    for (const COMPILER::Korvid_parameter_info& o : shader.outputs) {
                        // Members are looked up under their full name: an output called tint is
                        // sought as OUT_PARAM.tint.
                        EXPECT_NE(result->get_type().lookup(("OUT_PARAM." + o.name).c_str()), nullptr)
                            << o.name << "\n" << code.declaration;
                    }
                }
            }
            ++declared;
        }
    }
    // Without this the test would pass if no entry in the three files were of kind Shader, as the
    // loop would then compare nothing.
    EXPECT_GT(declared, 0u);
}

} // namespace
