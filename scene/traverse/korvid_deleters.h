#ifndef SCENE_TRAVERSE_KORVID_DELETERS_H
#define SCENE_TRAVERSE_KORVID_DELETERS_H

namespace QV {
// The shading interface lives in qv/korvid_runtime.h, which names it through SHADER as well.
namespace SOFTSHAD {
class Shader;
class Brdf;
class Software_shader;
} // namespace SOFTSHAD
namespace SHADER {
using namespace SOFTSHAD;
}

namespace TRAVERSE {

// Deleter of the shared software shader instances that the traversal holds. The instance is
// handed to the software-shader module that the traversal module holds; when there is no
// traversal module or it holds none, the instance is left alone (its plug-in may be gone).
class Korvid_shader_deleter
{
public:
    void operator()(SHADER::Shader* shader) const;
};

// Deleter of the shared BSDFs that the traversal holds. It remembers the software shader that
// made the BSDF, to which the software-shader module returns it; without a module the BSDF is
// left alone.
class Korvid_brdf_deleter
{
public:
    explicit Korvid_brdf_deleter(SOFTSHAD::Software_shader* software_shader = nullptr)
        : m_software_shader(software_shader)
    {
    }

    void operator()(SHADER::Brdf* brdf) const;

    SOFTSHAD::Software_shader* get_software_shader() const { return m_software_shader; }

private:
    SOFTSHAD::Software_shader* m_software_shader;
};

} // namespace TRAVERSE
} // namespace QV

#endif
