// A shader instance's parameters handed to the uniforms of several programs.
#include "opengl/glsl/hwshd_glsl_shader_instance.h"
#include "opengl/glsl/hwshd_glsl_uniform_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace QV {
namespace HWSHADER {
namespace {

SHADERDB::Parameter_info parameter(const char* name, float value)
{
    SHADERDB::Parameter_info p;
    p.m_name = name;
    p.m_value = SHADERDB::Leaf_parameter_value(&value, 1, 0);
    return p;
}

// The uniform objects of one program, by key.
struct Program_uniforms {
    std::map<std::string, std::shared_ptr<Uniform_kvd_variable_base>> objects;
    // The type GL_FLOAT decides which variable class is made, and value() depends on it. The
    // location is just a filler, as this test has no OpenGL context.
    void add(const std::string& key)
    {
        Hwshd_glsl_prog::Uniform_information u;
        u.location = 1;
        u.type = GL_FLOAT;
        objects[key] = make_uniform_kvd_variable(u, SHADERDB::Leaf_parameter_value());
    }
    // The cast is valid only because add() makes nothing but float variables. A key that was never
    // added makes at() throw.
    float value(const std::string& key) const
    {
        return static_cast<Uniform_kvd_variable<float>*>(objects.at(key).get())->get_values()[0];
    }
    // The returned function captures this, so it must not outlive the Program_uniforms. It gives
    // out a pointer that the map still owns, or null for a key the program does not declare.
    Glsl_shader_instance::Finder finder()
    {
        return [this](const std::string& key) -> Uniform_kvd_variable_base* {
            const auto found = objects.find(key);
            return found == objects.end() ? nullptr : found->second.get();
        };
    }
};

TEST(Glsl_shader_instance, each_program_keeps_its_own_keys)
{
    Glsl_shader_instance instance;
    instance.set_parameters({parameter("tint", 0.25f), parameter("gloss", 0.5f)});
    const Glsl_shader_instance::Key_of key_of = [](const SHADERDB::Parameter_info& p) {
        return shader_parameter_uniform_key("_SHDB_tag_4", p.m_name);
    };
    // The first program's code dropped "gloss"; the second declares both.
    Program_uniforms first, second;
    first.add("kvd_SHDB_tag_4_tint");
    second.add("kvd_SHDB_tag_4_tint");
    second.add("kvd_SHDB_tag_4_gloss");

    instance.update_uniforms(1, key_of, first.finder());
    instance.update_uniforms(2, key_of, second.finder());
    EXPECT_FLOAT_EQ(0.25f, first.value("kvd_SHDB_tag_4_tint"));
    EXPECT_FLOAT_EQ(0.5f, second.value("kvd_SHDB_tag_4_gloss"));
    ASSERT_NE(nullptr, instance.get_variable_infos(2));
    EXPECT_EQ(2u, instance.get_variable_infos(2)->size());
    // Only "tint" was found in the first program, so the missing "gloss" leaves no entry.
    EXPECT_EQ(1u, instance.get_variable_infos(1)->size());

    // New values go through the cached keys, no key function needed.
    instance.set_parameters({parameter("tint", 0.75f), parameter("gloss", 0.125f)});
    // Setting parameters drops the infos; the next update for a program has to bring them back.
    EXPECT_EQ(nullptr, instance.get_variable_infos(2));
    instance.update_uniforms(2, key_of, second.finder());
    // Hands the instance its own list back; the values checked below must survive that.
    instance.set_parameters(instance.get_parameters());
    instance.update_uniforms(2, key_of, second.finder());
    EXPECT_FLOAT_EQ(0.125f, second.value("kvd_SHDB_tag_4_gloss"));
    // A null key function is enough here because the updates above have already resolved the keys
    // of program 2.
    instance.update_uniforms(2, nullptr, second.finder());
    EXPECT_FLOAT_EQ(0.75f, second.value("kvd_SHDB_tag_4_tint"));

    // A program that finds nothing caches nothing and keeps looking.
    Program_uniforms none;
    instance.update_uniforms(3, key_of, none.finder());
    EXPECT_EQ(nullptr, instance.get_variable_infos(3));
    // Forgetting a program drops its cached infos, so the lookup gives null again.
    instance.forget(2);
    EXPECT_EQ(nullptr, instance.get_variable_infos(2));
}

} // namespace
} // namespace HWSHADER
} // namespace QV
