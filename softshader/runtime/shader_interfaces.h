#ifndef SOFTSHADER_RUNTIME_SHADER_INTERFACES_H
#define SOFTSHADER_RUNTIME_SHADER_INTERFACES_H

// The base classes of software shader instances and of the BSDFs they make. Instances come
// from loaded shader plug-ins or from the built-in shaders and are always destroyed through
// their virtual destructors.

namespace QV {
namespace SHADER {

class State;
class Data_block;

class Shader
{
public:
    virtual ~Shader() {}
    // Evaluates the shader, writing its outputs into `result`.
    virtual void main(State* state, Data_block* result)
    {
        (void)state;
        (void)result;
    }
    // Ends the instance.
    virtual void release() { delete this; }
    virtual void initialize_constant() {}
    virtual void finalize_constant() {}
    virtual void initialize_uniform() {}
    virtual void finalize_uniform() {}
};

class Brdf
{
public:
    virtual ~Brdf() {}
};

} // namespace SHADER
} // namespace QV

#endif
