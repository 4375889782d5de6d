#include "prod/veskgui/vgraph/node_preview/preview_camera.h"

#include <cmath>

namespace QV {
namespace VGRAPH {

VESKGUI::Matrix4 preview_view_transform(const Preview_variable_data& record)
{
    const float o = record.orbit, t = record.tilt;
    // Near zero the sine is its angle, which keeps tiny angles exact.
    const float so = std::fabs(o) <= 0.00024f ? o : std::sin(o), co = std::fabs(o) <= 0.00024f ? 1.0f : std::cos(o);
    const float st = std::fabs(t) <= 0.00024f ? t : std::sin(t), ct = std::fabs(t) <= 0.00024f ? 1.0f : std::cos(t);
    const float rotation[3][3] = {{co, so, 0}, {-so * ct, co * ct, st}, {so * st, -co * st, ct}};
    // The rotation is orthonormal: its inverse is its transpose.
    VESKGUI::Matrix4 view = VESKGUI::Matrix4::identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            view(std::size_t(i), std::size_t(j)) = rotation[j][i];
    view(3, 0) += record.pan[0];
    view(3, 1) += record.pan[1];
    view(3, 2) -= record.zoom;
    return view;
}

VESKGUI::Matrix4 preview_projection(const Preview_variable_data& record, double aspect)
{
    const float angle = 0.017453292f * record.fov;
    const float f = float(1.0 / std::tan(double(angle * 0.5f)));
    const float n = record.near_clip, r = record.far_clip;
    VESKGUI::Matrix4 m;
    m(0, 0) = float(f / aspect);
    m(1, 1) = f;
    m(2, 2) = (r + n) / (n - r);
    m(2, 3) = -1;
    m(3, 2) = 2 * r * n / (n - r);
    return m;
}

unsigned preview_texture_side(unsigned pixels, int maximum_resolution)
{
    if (pixels == 0)
        return 0;
    unsigned long long high = 1;
    while (high <= pixels)
        high <<= 1;
    const unsigned long long low = high / 2;
    unsigned long long side = high - pixels < pixels - low ? high : low;
    const unsigned long long cap = maximum_resolution > 1 ? unsigned(maximum_resolution) / 2 : 1;
    if (side > cap)
        side = cap;
    return unsigned(side);
}

const char* preview_object_name(int preview_object)
{
    switch (preview_object) {
    case 0: return "plane";
    case 1: return "cube";
    case 3: return "torus";
    case 4: return "terrain";
    case 5: return "custom";
    default: return "sphere";
    }
}

} // namespace VGRAPH
} // namespace QV
