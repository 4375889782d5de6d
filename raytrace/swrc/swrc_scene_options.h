// The software render core's own scene options: reserved attributes of the render options, so
// that scene files and applications can set them and the traversed options carry them, each
// read with its registered default where a scene does not set it.
#ifndef RAYTRACE_SWRC_SWRC_SCENE_OPTIONS_H
#define RAYTRACE_SWRC_SWRC_SCENE_OPTIONS_H

namespace QV {
namespace SWRC {

// Registers every option with the attribute module; nothing while it is not running.
void add_scene_options();

} // namespace SWRC
} // namespace QV

#endif
