// A stored shader declaration and a stored function of it, as the scene reads them, walked
// by the parameter collector under the default rules and simplified. The function's
// attachments may name the declaration, the function itself or nothing at all.
#include "softshader/simplify/simplify_shader.h"

#include "base/attr/attribute_set.h"
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "scene/element/testing/sample_elements.h"
#include "softshader/simplify/rule_evaluator.h"
#include "softshader/simplify/xml_simshader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool started = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)started;
    static const QV::SSHAD::Rule_evaluator* rules = [] {
        QV::SSHAD::Xml_simshader file;
        file.add_default_rules();
        auto* evaluator = new QV::SSHAD::Rule_evaluator;
        evaluator->set_shader_rules(file);
        return evaluator;
    }();
    // The attributes inside the elements are read through the scene's class registry.
    static QV::SERIAL::Deserialization_manager* classes = [] {
        QV::SERIAL::Deserialization_manager* made = QV::SERIAL::Deserialization_manager::create();
        QV::SCENE::TESTING::register_all(made);
        return made;
    }();
    QV::SERIAL::Buffer_deserializer reader(classes);
    reader.reset(data, size);
    auto* declaration = new QV::FUNCDECL::Function_decl;
    declaration->deserialize(&reader);
    auto* function = new QV::FUNCTION::Function;
    function->deserialize(&reader);
    if (!reader.is_valid()) {
        delete declaration;
        delete function;
        return 0;
    }
    QV::DB::TESTING::Map_transaction transaction;
    const QV::DB::Tag declaration_tag = transaction.store(declaration, "decl");
    function->set_decl(QV::DB::Typed_tag<QV::FUNCDECL::Function_decl>(declaration_tag));
    function->set_material_decl(QV::DB::Typed_tag<QV::MATERIAL::Material_decl>());
    QV::ATTR::Attribute_set inputs(function->get_input());
    const QV::DB::Tag shader = transaction.store(function, "shader");
    QV::SSHAD::Simplify_shader simplified(rules, &transaction, shader, inputs);
    if (simplified.diffuse_coeff != 1.0f || simplified.ior < 1.0f)
        std::abort();
    return 0;
}
