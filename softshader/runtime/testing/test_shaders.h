// Shaders and BSDFs for tests of who frees them: each counts its destruction.
#pragma once

#include "softshader/runtime/softshader_module.h"

#include <atomic>
#include <vector>

namespace QV {
namespace SOFTSHAD {
namespace TESTING {

class Test_shader : public SHADER::Shader
{
public:
    explicit Test_shader(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    ~Test_shader() override { ++*m_destroyed; }

private:
    std::atomic<int>* m_destroyed;
};

class Test_brdf : public SHADER::Brdf
{
public:
    explicit Test_brdf(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    ~Test_brdf() override { ++*m_destroyed; }

private:
    std::atomic<int>* m_destroyed;
};

// Stands for a loaded software shader: it takes its BSDFs back and frees them itself.
class Test_software_shader : public Software_shader
{
public:
    void release_brdf_shader_instance(SHADER::Brdf* brdf) override
    {
        m_released.push_back(brdf);
        delete brdf;
    }
    std::vector<SHADER::Brdf*> m_released;
};

} // namespace TESTING
} // namespace SOFTSHAD
} // namespace QV
