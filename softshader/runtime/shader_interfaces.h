#ifndef SOFTSHADER_RUNTIME_SHADER_INTERFACES_H
#define SOFTSHADER_RUNTIME_SHADER_INTERFACES_H

// The base classes of software shader instances and of the BSDFs they make. Instances come
// from loaded shader plug-ins or from the built-in shaders and are always destroyed through
// their virtual destructors.

namespace QV {
namespace SHADER {

class Shader
{
public:
    virtual ~Shader() {}
};

class Brdf
{
public:
    virtual ~Brdf() {}
};

} // namespace SHADER
} // namespace QV

#endif
