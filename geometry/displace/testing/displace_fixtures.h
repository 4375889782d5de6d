// A displacement source that a test fills by hand, and shaders whose outputs are known: a
// constant result, a height given as a function of the stored position, and one that writes
// every byte of its outputs.
#ifndef GEOMETRY_DISPLACE_TESTING_DISPLACE_FIXTURES_H
#define GEOMETRY_DISPLACE_TESTING_DISPLACE_FIXTURES_H

#include "geometry/displace/displace_displacer.h"

#include <functional>
#include <map>
#include <string>

namespace QV {
namespace DISPLACE_TEST {

// Materials map to functions; every function's compiled shader has the same output layout.
class Table_source : public DISPLACE::Displace_source {
public:
    bool get_function(unsigned int material, Function* function) override;
    bool use_compiled_shaders() const override { return m_use_compiled; }
    bool get_out_parameter(const Function& function, const char* name, Output* output) override;
    size_t get_output_size(const Function&) override { return m_output_size; }
    float get_max_displace() const override { return m_max_displace; }
    std::string get_object_name() const override { return "obj"; }

    std::map<unsigned int, Function> m_functions;
    std::map<std::string, Output> m_outputs;
    size_t m_output_size = 64;
    float m_max_displace = 1.0f;
    bool m_use_compiled = true;
};

// Writes value into "result" (as many floats as count) and, when set, normal into
// "displacement_normal".
class Constant_shader : public SOFTSHAD::Shader {
public:
    Constant_shader(float x, float y = 0.0f, float z = 0.0f, int count = 1) : m_value{x, y, z}, m_count(count) {}
    void main(SOFTSHAD::State* state, SOFTSHAD::Data_block* outputs) override;
    void release() const override {}
    ~Constant_shader() override {}

    float m_value[3];
    int m_count;
    bool m_write_normal = false;
    float m_normal[3] = {0.0f, 0.0f, 0.0f};
};

// "result" = height(position, normal), both as the state holds them.
class Height_shader : public SOFTSHAD::Shader {
public:
    typedef std::function<float(const SOFTSHAD::Vector3&, const SOFTSHAD::Vector3&)> Height;
    explicit Height_shader(Height height) : m_height(std::move(height)) {}
    void main(SOFTSHAD::State* state, SOFTSHAD::Data_block* outputs) override;
    void release() const override {}
    ~Height_shader() override {}

private:
    Height m_height;
};

// Fills `bytes` bytes from "all" with ones, then writes value at "result".
class Filling_shader : public SOFTSHAD::Shader {
public:
    Filling_shader(size_t bytes, float value) : m_bytes(bytes), m_value(value) {}
    void main(SOFTSHAD::State* state, SOFTSHAD::Data_block* outputs) override;
    void release() const override {}
    ~Filling_shader() override {}

private:
    size_t m_bytes;
    float m_value;
};

} // namespace DISPLACE_TEST
} // namespace QV

#endif
