// The custom sample object: a Wavefront OBJ file (positions, normals, texture coordinates
// and faces of three or four corners) fitted into the preview's frame (centred, its bounding
// box's diagonal 2 long, y up turned into z up), with smooth normals where the file has none
// and per-corner tangents and binormals from the texture coordinates.
//
//   Obj_mesh mesh;
//   std::string error;
//   if (parse_obj(text, &mesh, &error)) { Fitted_object object; fit_object(mesh, &object); }
//
// The reader refuses what would make the drawing read outside the arrays or draw garbage:
// coordinates that are not finite, indexes outside their arrays, faces that mix corners with
// and without normal or texture indexes.
#ifndef PREVIEW_RENDERER_CUSTOM_OBJECT_H
#define PREVIEW_RENDERER_CUSTOM_OBJECT_H

#include "opengl/ext/ogl_ext.h"

#include <array>
#include <string>
#include <vector>

namespace QV {
namespace VRENDER {

typedef std::array<double, 3> Vec3d;

struct Obj_mesh {
    std::vector<Vec3d> positions;
    std::vector<Vec3d> normals;
    std::vector<Vec3d> texture_coords;
    // One triple per triangle, zero-based; the normal and texture lists are empty or as long
    // as the position list.
    std::vector<std::array<int, 3>> position_index;
    std::vector<std::array<int, 3>> normal_index;
    std::vector<std::array<int, 3>> texture_index;
};

// False with the reason (and its line) in `error` for text that is not a usable mesh.
bool parse_obj(const std::string& text, Obj_mesh* mesh, std::string* error);

struct Fitted_corner {
    Vec3d normal;
    Vec3d texture;
    Vec3d tangent;
    Vec3d binormal;
    Vec3d position;
};

struct Fitted_object {
    bool has_texture = false;
    std::vector<Fitted_corner> corners;   // three per triangle, in file order
};

// False when the mesh has no extent to fit (no positions, all equal, or a scale outside
// 1e-20 to 1e20).
bool fit_object(const Obj_mesh& mesh, Fitted_object* object);

// Compiles the object into the list (emptied first); with attributes the texture units carry
// the coordinates at four scales, the tangent and the binormal.
void compile_object(const Fitted_object& object, unsigned list, const OPENGL::Ogl_extensions& ext, bool attributes);

} // namespace VRENDER
} // namespace QV

#endif
