// The OpenGL driver's techniques and dynamic image-based lighting as the scene renderer's frame
// drives them: each takes what it needs of the frame (tile, camera, render options) from the
// scene and the camera the driver set up, and hands its result to the shader manager under the
// key its materials read.
#ifndef OPENGL_DRIVER_OGL_FRAME_TECHNIQUES_H
#define OPENGL_DRIVER_OGL_FRAME_TECHNIQUES_H

#include "hwrender/hwlib/hw_driver.h"
#include "opengl/driver/ogl_ssao.h"
#include "opengl/driver/ogl_texture_technique.h"

namespace QV {
namespace OPENGL {

class Ogl_renderer;

// What the G-buffer techniques and screen-space occlusion take of a frame.
Technique_frame technique_frame(const HWLIB::Hw_technique_frame& frame);
Ssao_options ssao_options(const HWLIB::Hw_technique_frame& frame);
// False without a camera.
bool ssao_camera(const HWLIB::Hw_technique_frame& frame, Ssao_camera* camera);
Ssao_tile ssao_tile(const HWLIB::Hw_technique_frame& frame);
// The traversed scene's world box; an empty one as FLT_MAX minimum and -FLT_MAX maximum.
qv::math::Bbox<float, 3> scene_box(const HWLIB::Hw_technique_frame& frame);

// The driver's objects reached through the frame's interfaces. Each looks its object up in the
// driver at every call, so a driver set up again is followed.
class Ogl_frame_techniques {
public:
    explicit Ogl_frame_techniques(Ogl_renderer* driver);
    ~Ogl_frame_techniques();
    Ogl_frame_techniques(const Ogl_frame_techniques&) = delete;
    Ogl_frame_techniques& operator=(const Ogl_frame_techniques&) = delete;

    // Null for numbers without a technique and for a driver without the object.
    HWLIB::Hw_technique* technique(int id);
    HWLIB::Hw_dynamic_ibl* dynamic_ibl();

private:
    class Texture_technique;
    class Screen_space_occlusion;
    class Dynamic_ibl;

    Ogl_renderer* m_driver;
    std::unique_ptr<Texture_technique> m_texture[3];
    std::unique_ptr<Screen_space_occlusion> m_ssao;
    std::unique_ptr<Dynamic_ibl> m_ibl;
};

} // namespace OPENGL
} // namespace QV

#endif
