// Makes the render host a host of the GPU renderer too: the render module starts the GPU render
// module and, through it, the OpenGL module by their registered names, so one reference to
// each keeps them linked into the program.
#include "hwrender/gpurender/hwrc_module.h"
#include "opengl/driver/ogl_module.h"

namespace {

const void* volatile keep_gpu_registrations[] = {
    reinterpret_cast<const void*>(&QV::HWRC::Hwrc_module::get_registration_name),
    reinterpret_cast<const void*>(&QV::OPENGL::Opengl_module::get_registration_name),
};

} // namespace

// Read once, so that the array is not dropped as unused.
const void* scene_road_gpu_host_registration(int i)
{
    return keep_gpu_registrations[i % 2];
}
