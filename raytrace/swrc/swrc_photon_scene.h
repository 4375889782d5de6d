// The photon scene of a software renderer's render data ('rdsw'): the traversed scene's
// lights, point and spot lights given a light-source object of their own for emission, and
// fragments that trace through a render context of the scene, whose shading states give the
// BSDF of every surface a photon meets.
//
//   PHOTONMAP::set_photon_scene_maker(&SWRC::make_render_photon_scene);
#ifndef RAYTRACE_SWRC_SWRC_PHOTON_SCENE_H
#define RAYTRACE_SWRC_SWRC_PHOTON_SCENE_H

#include "raytrace/photonmap/tracer/photon_map_job.h"

#include <memory>

namespace QV {
namespace SWRC {

// Null when the tag names no render data.
std::unique_ptr<PHOTONMAP::Photon_scene> make_render_photon_scene(DB::Transaction* transaction, DB::Tag render_data);

} // namespace SWRC
} // namespace QV

#endif
