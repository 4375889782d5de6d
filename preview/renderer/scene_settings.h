// The preview scene as XML: the lights, the environment and volume shader names and the
// ambient colour, inside project files (the `render_data` element) and as scene-settings
// files. Numbers are written and read in the C locale whatever the user's locale.
//
//   <root>
//     <root>
//       <light_list>
//         <light_instance shader="l" selected="true" on_off="on" camera_space="true" type="spot"
//                         position="0 0 0" direction="0 0 -1" spread="45" distance_limit="100"/>
//       </light_list>
//       <environment_shader shader="env"/>
//       <scene_ambient color="0.1 0.1 0.1 1"/>
//     </root>
//   </root>
#ifndef PREVIEW_RENDERER_SCENE_SETTINGS_H
#define PREVIEW_RENDERER_SCENE_SETTINGS_H

#include "preview/renderer/default_renderer.h"

#include <string>
#include <vector>

namespace QV {
namespace VRENDER {

struct Scene_settings {
    std::vector<Vesk_default_renderer::Light_instance> lights;   // without shader nodes
    std::string environment;
    std::string volume;
    float ambient[4] = {0, 0, 0, 0};
    bool has_ambient = false;
};

// 2 "infinite", 3 "planar", 1 "spot", anything else "point".
const char* get_light_type_string(int type);

// The scene elements, indented by `depth` levels of two spaces, one element per line.
std::string write_scene_elements(const Scene_settings& scene, int depth);
// A whole scene-settings file: the outer and the inner root around the scene elements.
std::string write_scene_settings(const Scene_settings& scene);
// The scene of the renderer as it stands.
Scene_settings scene_of(const Vesk_default_renderer& renderer);

// False with the parser's message and line in `error` for text that is not well-formed XML;
// nothing read then counts.
bool parse_scene_settings(const std::string& text, Scene_settings* scene, std::string* error);
bool read_scene_settings_file(const std::string& path, Scene_settings* scene, std::string* error);
// Writes through a scratch file renamed over the target; an existing file is replaced only
// when `overwrite` is true. False with the reason in `error`.
bool write_scene_settings_file(const std::string& path, const Scene_settings& scene, bool overwrite,
                               std::string* error);

// Hands the scene to the renderer as deferred lights and shader names; the ambient colour
// only with `with_ambient` (files bring it, project texts do not).
void apply_scene_settings(const Scene_settings& scene, Vesk_default_renderer& renderer, bool with_ambient);

// The project-file forms: only the built-in renderer has this scene; any other renderer
// writes and reads nothing.
std::string write_default_render_data(const VSDK::IVesk_renderer* renderer, int depth);
bool parse_default_render_data(VSDK::IVesk_renderer* renderer, const std::string& text);
// The form the graph interface calls for every project text it loads
// (`set_vesk_graph_render_data`).
void read_default_render_data(VSDK::IVesk_renderer* renderer, const char* text);

} // namespace VRENDER
} // namespace QV

#endif
