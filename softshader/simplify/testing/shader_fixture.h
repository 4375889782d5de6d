// Shader graphs for the simplifier's tests and fuzz targets: declarations with typed
// parameters, functions with arguments and attached shaders, stored in a map transaction,
// and a rule evaluator filled from rule records.
//
//   Shader_fixture f;
//   DB::Tag decl = f.declare("::phong", {f.color("color", {0.5f, 0.5f, 0.5f, 1})});
//   DB::Tag shader = f.function(decl, {}, "phong1");
//   f.rules.start_shader("::phong"); f.rules.start_collect("color", "diffuse"); ...
#ifndef SOFTSHADER_SIMPLIFY_TESTING_SHADER_FIXTURE_H
#define SOFTSHADER_SIMPLIFY_TESTING_SHADER_FIXTURE_H

#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "softshader/simplify/rule_evaluator.h"
#include "softshader/simplify/xml_simshader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace QV {
namespace SSHAD {
namespace TESTING {

typedef ATTR::Attribute_ptr Attr;

// The value goes into the storage of element 0 as raw bytes, so its size has to match the type
// code. This builder alone takes a propagation, since the propagation of a declared parameter
// decides whether an argument or an override wins.
inline Attr scalar(const char* name, float value,
                   ATTR::Attribute_propagation propagation = ATTR::PROPAGATION_STANDARD)
{
    Attr a(new ATTR::Attribute(ATTR::TYPE_SCALAR, name, 1, 1, propagation));
    std::memcpy(a->set_values(0), &value, sizeof value);
    return a;
}

inline Attr integer(const char* name, std::int32_t value)
{
    Attr a(new ATTR::Attribute(ATTR::TYPE_INT32, name));
    std::memcpy(a->set_values(0), &value, sizeof value);
    return a;
}

inline Attr boolean(const char* name, bool value)
{
    Attr a(new ATTR::Attribute(ATTR::TYPE_BOOLEAN, name));
    *a->set_values(0) = value ? 1 : 0;
    return a;
}

inline Attr color(const char* name, std::array<float, 4> rgba)
{
    Attr a(new ATTR::Attribute(ATTR::TYPE_COLOR, name));
    std::memcpy(a->set_values(0), rgba.data(), sizeof(float) * 4);
    return a;
}

// The tag is stored as its 32-bit number whatever the type code, so the same builder makes plain
// tags and, with TYPE_TEXTURE2D, texture parameters. The tag is not looked up here.
inline Attr tag_value(const char* name, DB::Tag tag, ATTR::Type_code code = ATTR::TYPE_TAG)
{
    Attr a(new ATTR::Attribute(code, name));
    std::uint32_t value = tag.get_uint();
    std::memcpy(a->set_values(0), &value, sizeof value);
    return a;
}

inline Attr vector2(const char* name, float x, float y)
{
    Attr a(new ATTR::Attribute(ATTR::TYPE_VECTOR2, name));
    const float v[2] = {x, y};
    std::memcpy(a->set_values(0), v, sizeof v);
    return a;
}

// A dynamic array of colours; its element storage comes from new[] as the attribute expects.
inline Attr color_list(const char* name, std::initializer_list<std::array<float, 4>> colors)
{
    Attr a(new ATTR::Attribute(ATTR::TYPE_COLOR, name, 0));
    char* slot = a->set_values(0);
    const std::int32_t count = static_cast<std::int32_t>(colors.size());
    // Sixteen bytes per colour are four floats: three colours take 48 bytes and start at offsets
    // 0, 16 and 32. The array is handed over through the slot below, so it must not be deleted
    // here.
    char* elements = new char[colors.size() * 16];
    std::size_t i = 0;
    for (const auto& c : colors)
        std::memcpy(elements + 16 * i++, c.data(), 16);
    // The slot holds no colours itself: the 32-bit count stands at its start and the pointer to
    // the elements at DYNAMIC_ARRAY_POINTER_OFFSET.
    std::memcpy(slot, &count, sizeof count);
    std::memcpy(slot + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, &elements, sizeof elements);
    return a;
}

// The attribute with `shader` attached to its whole value.
inline Attr attached(Attr attribute, DB::Tag shader)
{
    // Changes the attribute it was given and hands back the same pointer, so calls can be nested
    // inside a parameter list.
    attribute->add_attachment(ATTR::Attachment(nullptr, shader, "result", false));
    return attribute;
}

// Holds the stored elements and the recorded rules of one test. Rules are matched in the order
// they were recorded, so the order of the collect() and start_eval() calls is part of what a test
// sets up.
struct Shader_fixture {
    DB::TESTING::Map_transaction transaction;
    Xml_simshader rules;

    DB::Tag declare(const std::string& name, const std::vector<Attr>& inputs,
                    const std::vector<Attr>& outputs = {})
    {
        auto* decl = new FUNCDECL::Function_decl;
        decl->set_name(name);
        // The declaration gets its own copy, so the caller's attribute can be used again.
        // Attachments have to survive this copy, as tests attach shaders to declared parameters.
        for (const Attr& a : inputs)
            decl->get_input().attach(Attr(new ATTR::Attribute(*a)));
        for (const Attr& a : outputs)
            decl->get_output().attach(Attr(new ATTR::Attribute(*a)));
        return transaction.store(decl, (name + "_decl").c_str());
    }

    // Arguments are needed just for parameters that differ from their declared default. With a
    // valid `at` the element is stored under that tag, which lets other shaders refer to it before
    // it exists and so close a cycle.
    DB::Tag function(DB::Tag declaration, const std::vector<Attr>& arguments,
                     const char* name = nullptr, DB::Tag material_decl = DB::Tag(),
                     DB::Tag at = DB::Tag())
    {
        auto* f = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration));
        for (const Attr& a : arguments)
            f->get_input().attach(Attr(new ATTR::Attribute(*a)));
        f->set_material_decl(DB::Typed_tag<MATERIAL::Material_decl>(material_decl));
        if (at.is_valid()) {
            transaction.store(at, f, name);
            return at;
        }
        return transaction.store(f, name);
    }

    // Collects `parameter` of `shader_class` ("" for every class) under `destination`.
    void collect(const char* shader_class, const char* parameter, const char* destination)
    {
        // The class stays open until end_shader(), and rules recorded before that call belong to
        // it; closing it here keeps the next rule out of `shader_class`.
        rules.start_shader(shader_class);
        rules.start_collect(parameter, destination);
        rules.end_shader();
    }

    // Call it once the rules are recorded. Shader_collect takes the address of an evaluator, so
    // keep the returned object in a variable that outlives the collector.
    Rule_evaluator evaluator() const
    {
        Rule_evaluator e;
        e.set_shader_rules(rules);
        return e;
    }
};

} // namespace TESTING
} // namespace SSHAD
} // namespace QV

#endif
