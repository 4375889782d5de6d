// The camera a variable preview looks at its sample object with, and the texture size its
// image gets. Matrices are row-major and act on row vectors (p' = p x M), as the preview
// renderer takes them.
//
//   Matrix4 view = preview_view_transform(record);          // world to camera
//   Matrix4 projection = preview_projection(record, 1.5);   // camera to clip space
//   unsigned side = preview_texture_side(300, 1024);        // 256
#ifndef PROD_VESKGUI_VGRAPH_NODE_PREVIEW_PREVIEW_CAMERA_H
#define PROD_VESKGUI_VGRAPH_NODE_PREVIEW_PREVIEW_CAMERA_H

#include "prod/veskgui/gwindow/graphics_window.h"
#include "prod/veskgui/vgraph/preview_variable_data.h"

#include <vector>

namespace QV {
namespace VGRAPH {

// Orbit and tilt about the origin, then the pan and the zoom distance back along the view.
VESKGUI::Matrix4 preview_view_transform(const Preview_variable_data& record);
// A perspective of the record's field of view and clip distances.
VESKGUI::Matrix4 preview_projection(const Preview_variable_data& record, double aspect);
// From one preview space to another (Preview_variable_data::Preview_space; object counts as
// world): world to camera is the view, camera to raster the projection of aspect, the ways
// back their inverses; the identity between equal spaces and from or to a space out of range.
VESKGUI::Matrix4 preview_space_transform(const Preview_variable_data& record, int from, int to, double aspect);
// p as a point (p, 1) x m, divided by the resulting w when it is neither 0 nor 1.
VESKGUI::Vec3 transform_preview_point(const VESKGUI::Matrix4& m, const VESKGUI::Vec3& p);
// v as a direction: v x the upper left 3 x 3 of m.
VESKGUI::Vec3 transform_preview_direction(const VESKGUI::Matrix4& m, const VESKGUI::Vec3& v);
// The power of two nearest to pixels (a tie takes the smaller), at most half of the largest
// texture the window takes; 0 for 0.
unsigned preview_texture_side(unsigned pixels, int maximum_resolution);
// How many float textures hold a variable's values: one for a scalar of bool, int, half,
// float, double or Spectrum, a vector or an enumeration, one per row of a matrix, none for
// anything else; aliases are seen through.
int preview_float_texture_count(const VSDK::IType* type);
// Whether the surface position is kept beside the values: for a vector of three or four
// numbers and a matrix of three or four rows (aliases not seen through, so a colour has none).
bool preview_uses_position(const VSDK::IType* type);
// Whether a preview of the type carries arrows of its read-back values: a vector of three or
// four floating components that is no colour, or a 3 x 3 or 4 x 4 matrix.
bool preview_shows_axes(const VSDK::IType* type);
// One arrow over a preview, in world space: from origin along axis, length long.
struct Preview_arrow {
    VESKGUI::Colour colour;
    VESKGUI::Vec3 origin, axis;
    float length = 0;
};
// The arrows over a record's preview at its probe: none without read-back values or for a
// type without axes. The arrows' scale L is half the probe point's depth in front of the
// camera; a direction's arrow (vector_type 1) is axis_length x L long, a point's runs from
// the probe to the point; a vector's arrow is white, a matrix's three are red, green and blue
// along its three axes.
std::vector<Preview_arrow> preview_axis_arrows(const Preview_variable_data& record);
// The sample object's name: 0 "plane", 1 "cube", 3 "torus", 4 "terrain", 5 "custom", any
// other "sphere".
const char* preview_object_name(int preview_object);

} // namespace VGRAPH
} // namespace QV

#endif
