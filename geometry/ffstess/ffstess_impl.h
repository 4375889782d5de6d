// The state of one surface tessellation: output, input, range, constants, iso lines with
// their C1-discontinuity marks, the approximated trim loops and what the object's attributes
// say about materials and texture spaces. The parametric state derives from it.
#ifndef GEOMETRY_FFSTESS_FFSTESS_IMPL_H
#define GEOMETRY_FFSTESS_FFSTESS_IMPL_H

#include "geometry/ffscurve/ffscurve.h"
#include "geometry/ffstess/eval/ffstess_eval.h"
#include "geometry/ffstess/ffstess_isotree.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "scene/element/scene_object_ffs.h"
#include "scene/element/scene_object_tri.h"

#include <vector>

namespace QV {
namespace FFSTESS {

typedef qv::math::Bbox<double, 2> Bbox2d;

// Minimum (M, M) and maximum (-M, -M), M the largest double.
Bbox2d empty_range();
bool is_exactly_empty(const Bbox2d& box);

// Most iso lines per direction; more are thinned with warning 21.
const unsigned MAX_ISO_LINES = 1024;
// No more grid vertices than this in one mesh (not counting the copies on C1 borders).
const uint64_t MAX_GRID_VERTICES = uint64_t(MAX_ISO_LINES + 1) * (MAX_ISO_LINES + 1);

// One texture space of the object spread bilinearly over one surface's parameter range.
class Ffs_tex_evaluator {
public:
    Ffs_tex_evaluator(const SCENE::Object_ffs& object, const SCENE::Surface* surface, uint32_t space);
    // The attribute is missing, or its grid cannot be read (fewer than 2 columns or rows, or
    // fewer elements than the grid needs; warned once here).
    bool missing() const { return m_missing; }
    uint32_t dimension() const { return m_dimension; }
    void eval(float* out, double u, double v) const;

private:
    uint32_t m_dimension = 0;
    bool m_missing = true;
    const float* m_data = nullptr;
    uint32_t m_columns = 0, m_rows = 0;
    double m_umin = 0, m_umax = 0, m_vmin = 0, m_vmax = 0;
};

class Ffstess_impl {
public:
    // context may be null (grid mode); a curve tag of 0 or a null context leaves the trim
    // loops empty.
    Ffstess_impl(SCENE::Object_tri* output, const SCENE::Object_ffs& object,
                 const GAPLIB::Gap_context* context, uint32_t surface, DB::Tag curve_tag,
                 const GAPLIB::Approx_evaluator& approx, const Bbox2d& range, bool grid);
    virtual ~Ffstess_impl() {}
    Ffstess_impl(const Ffstess_impl&) = delete;
    Ffstess_impl& operator=(const Ffstess_impl&) = delete;

    // Null when the surface and its curves can be tessellated, else why not (logged).
    const char* check_surface();

    void create_iso();
    void flag_discon_iso();
    // Trimmed: one iso is left beyond each border for the trim-loop clipping; otherwise the
    // isos are cut at the range and its borders become isos.
    void adjust_face_range(bool trimmed);

    void bounding_boxes_of_curves(std::vector<Bbox2d>* boxes) const;
    int test_segment(double u, double v, std::vector<Vector2d> points, uint32_t depth) const;
    int split_and_test_curve(double u, double v, uint32_t curve) const;
    // Even-odd rule on the exact trimming curves; every point is inside outside grid mode or
    // without curves.
    bool inside_trim(double u, double v, const std::vector<Bbox2d>& boxes) const;
    // Even-odd rule on the approximated trim loops; without a trim (or continuing trim) loop
    // the range counts as the outer loop.
    bool inside_loops(double u, double v) const;
    void add_materials(uint32_t triangles);
    // Meshes whose vertices are a flat list: vertex k is the point vertices[k], and the C1
    // copies of the flagged points (0x80 across u, 0x100 across v; three when both) follow
    // them in the order the points come. Re-evaluates both sides of each discontinuity,
    // replaces zero normals from the triangles around and attaches attributes 37 and 41.
    void add_normals_and_derivatives(std::vector<Vector3f>* normals, std::vector<Vector3f>* dpdu,
                                     std::vector<Vector3f>* dpdv,
                                     const std::vector<FFSCURVE::Curve_point*>& vertices,
                                     uint32_t c1_count);
    void calc_substitute_vertex_normal(std::vector<Vector3f>* normals);
    // The texture spaces of a flat vertex list, C1 copies carrying their vertex's vector.
    void add_textures(const std::vector<FFSCURVE::Curve_point*>& vertices, uint32_t c1_count);

    const char* object_name() const;
    uint32_t lines_per_segment(int dir) const;

    SCENE::Object_tri* m_output;
    const SCENE::Object_ffs& m_object;
    const GAPLIB::Gap_context* m_context;
    uint32_t m_surface_index;
    const SCENE::Surface* m_surface;
    Bbox2d m_range;
    uint32_t m_material = 0;
    bool m_has_material = false;
    float m_const[2] = {0, 0};
    Ffstess_surf_subdiv m_iso;
    // Lines per Bezier span and direction when they differ by span (empty: the constants
    // decide), and the iso index where each span starts.
    std::vector<uint32_t> m_span_lines[2];
    std::vector<uint32_t> m_span_start[2];
    std::vector<FFSCURVE::Curve_loop> m_loops;
    uint32_t m_texture_spaces = 0;
    bool m_grid = false;
    bool m_dist_ratio = false;
};

class Ffstess_parm_impl : public Ffstess_impl {
public:
    using Ffstess_impl::Ffstess_impl;

    void subdiv_iso_grid();
    void tessellate();

    // One vector per grid vertex, row by row; grid[i][j] is row i, column j.
    struct Grid {
        std::vector<Vector3f> data;
        uint32_t nu = 0;
        Grid(uint32_t nv_, uint32_t nu_) : data(size_t(nv_) * nu_), nu(nu_) {}
        Vector3f* operator[](size_t i) { return data.data() + i * nu; }
    };
    // right, top, left, bottom
    typedef std::vector<uint32_t> Border_maps[4];
    enum { RIGHT = 0, TOP = 1, LEFT = 2, BOTTOM = 3 };

    void add_triangle_grid(std::vector<uint32_t>* half_cells, Border_maps* maps,
                           const std::vector<std::vector<uint32_t>>* classes,
                           const std::vector<uint32_t>* copies);
    // Cells whose centre is inside: the exact curves in grid mode, the trim loops otherwise.
    void add_triangle_trimmed(std::vector<uint32_t>* half_cells,
                              const std::vector<std::vector<uint32_t>>* classes,
                              const std::vector<uint32_t>* copies);
    void add_textures_grid(const std::vector<std::vector<uint32_t>>& classes,
                           const std::vector<uint32_t>& copies);
    void add_normals_and_derivatives_grid(Grid* normals, Grid* dpdu, Grid* dpdv,
                                          const std::vector<uint32_t>& half_cells,
                                          const Border_maps& maps,
                                          const std::vector<std::vector<uint32_t>>& classes,
                                          const std::vector<uint32_t>& copies);
    void calc_substitute_vertex_normal_grid(Grid* normals, std::vector<Vector3f>* copy_normals,
                                            const std::vector<uint32_t>& half_cells,
                                            const Border_maps& maps,
                                            const std::vector<std::vector<uint32_t>>& classes,
                                            const std::vector<uint32_t>& copies);

    // Trimmed surfaces: the loops clipped to the range and grouped into regions (a trim loop
    // with the holes after it), each walked through the cells' trees (one leaf per cell on the
    // parametric grid) and traced leaf by leaf. Needs the framed trees of the cells.
    void tessellate_trim();
    // One leaf per cell of the iso lines, framed as the adaptive trees are.
    void make_cell_leaves();
    // Numbers the used points, evaluates them with their C1 copies and writes the triangles
    // with normals, derivatives, textures and materials. grid_blocks: where in the store each
    // run of make_grid_verts' points starts, whose used points are evaluated by rows.
    void write_mesh(const std::vector<Ffs_tri>& triangles, Paged_mem<FFSCURVE::Curve_point>* points,
                    std::vector<uint32_t>* weld_map, const std::vector<size_t>* grid_blocks);
    void change_triangle_vector_indices(const std::vector<Ffs_tri>& triangles,
                                        const std::vector<uint32_t>& c1,
                                        const std::vector<FFSCURVE::Curve_point*>& vertices);

private:
    // The mesh index of grid vertex (i, j) as the given corner of a cell uses it.
    uint32_t corner(uint32_t i, uint32_t j, int which,
                    const std::vector<std::vector<uint32_t>>* classes,
                    const std::vector<uint32_t>* copies) const;
    uint32_t m_nu = 0, m_nv = 0;
};

// "dist_ratio": every cell of the iso grid (one per Bezier patch, cut to the range) grows a
// tree by halving until the control rows lie within the tolerance of their chords, at most
// seven halvings per direction; the leaves are triangulated around the vertices their
// neighbours put on their sides, so the mesh has no T-junctions.
class Ffstess_adapt_impl : public Ffstess_parm_impl {
public:
    Ffstess_adapt_impl(SCENE::Object_tri* output, const SCENE::Object_ffs& object,
                       const GAPLIB::Gap_context* context, uint32_t surface, DB::Tag curve_tag,
                       const GAPLIB::Approx_evaluator& approx, const Bbox2d& range);

    // On the iso lines of create_iso and adjust_face_range: the trees, the C1 flags, the
    // frame and the nodes' rectangles.
    void build_iso_tree();
    void tessellate_adaptive();

private:
    struct Patch {
        std::vector<Vector3f> points;
        std::vector<float> weights;
    };
    void adapt_subdiv_surf();
    void adapt_subdiv_patch(const Patch& patch, uint16_t dir, Iso_tree* node, uint16_t counts[2]);
    bool accept_dist_ratio(const Patch& patch, uint16_t dir) const;
    void split(const Patch& in, uint16_t dir, double t, Patch* low, Patch* high) const;
    std::vector<Patch> m_halves;
};

} // namespace FFSTESS
} // namespace QV

#endif
