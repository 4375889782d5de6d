// Lists of path-info records as text, one record a line. Reading skips empty lines and lines
// that begin with "#".
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_PATHINFO_SERIALIZER_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_PATHINFO_SERIALIZER_H

#include "prod/veskgui/itemview/vexplore_shader_view_pathinfo.h"

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {

// Appends each record and a line feed to text, which is not cleared first.
bool serialize_pathinfo_vector(const std::vector<Vexplore_shader_view_pathinfo>& records,
                               std::string& text);
// Replaces records; false at the first refused line, with the records before it kept.
bool deserialize_pathinfo_vector(const std::string& text,
                                 std::vector<Vexplore_shader_view_pathinfo>& records);

} // namespace VEXPLORE
} // namespace QV

#endif
