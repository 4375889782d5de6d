// Free-form objects: Bezier and B-spline surface patches, rational or not, each with its
// parameter values, control vectors (the object's vectors) and trimming curves in its
// parameter space.
#ifndef SCENE_ELEMENT_SCENE_OBJECT_FFS_H
#define SCENE_ELEMENT_SCENE_OBJECT_FFS_H

#include "scene/element/scene_object.h"

namespace QV {
namespace SCENE {

// These values are stored in streams as one byte, so renumbering them changes the meaning of data
// already written.
enum Basis_type : uint8_t { BASIS_BEZIER = 0, BASIS_BSPLINE = 1 };
typedef int32_t Curve_type;

// Describes one parametric direction of a surface, or a curve. The defaults give a non-rational
// cubic Bezier basis.
struct Basis {
    Basis_type type = BASIS_BEZIER;
    bool rational = false;
    uint8_t degree = 3;

    Basis() {}
    // The degree is narrowed to 8 bits, so callers must pass at most 255.
    Basis(Basis_type type_, bool rational_, unsigned int degree_)
        : type(type_), rational(rational_), degree(static_cast<uint8_t>(degree_))
    {
    }
    void serialize(SERIAL::Serializer* serializer) const;
    void deserialize(SERIAL::Deserializer* deserializer);
    std::string describe() const;
    void dump() const;
};

// A patch that owns no data: its index and count pairs select runs in the arrays of the Object_ffs
// that holds it.
struct Surface {
    Basis basis_u;
    Basis basis_v;
    double u_min = 0.0, u_max = 0.0, v_min = 0.0, v_max = 0.0;
    // Start of the run in the parameter array; param_u values are followed by param_v values.
    uint32_t param_index = 0;
    uint32_t param_u = 0;
    uint32_t param_v = 0;
    // Start of the control vectors, and also of the matching weights if either basis is rational.
    uint32_t ctl_index = 0;
    uint32_t ctl_count = 0;
    // Start of this surface's run of curve_count entries in the curve array.
    uint32_t first_curve = 0;
    uint32_t curve_count = 0;
};

// Like Surface, but its control range refers to the curve points and curve weights.
struct Curve {
    Curve_type type = 0;
    Basis basis;
    double min = 0.0, max = 0.0;
    uint32_t param_index = 0;
    uint32_t param_count = 0;
    uint32_t ctl_index = 0;
    uint32_t ctl_count = 0;
};

typedef qv::math::Vector<double, 2> Vector2d;

class Object_ffs : public Scene_element<Object_ffs, make_class_id('_', 'O', 'b', 'F'), Object> {
public:
    Object_ffs() {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Refuses surfaces and curves whose ranges leave their arrays.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    size_t get_size() const override;

    // The edit accessors hand out the arrays unchecked. Whoever resizes or reorders one must keep
    // the index ranges in surfaces and curves valid.
    std::vector<Surface>& edit_surfaces() { return m_surfaces; }
    const std::vector<Surface>& get_surfaces() const { return m_surfaces; }
    std::vector<Curve>& edit_curves() { return m_curves; }
    const std::vector<Curve>& get_curves() const { return m_curves; }
    std::vector<Vector2d>& edit_curve_points() { return m_curve_points; }
    const std::vector<Vector2d>& get_curve_points() const { return m_curve_points; }
    std::vector<float>& edit_weights() { return m_weights; }
    const std::vector<float>& get_weights() const { return m_weights; }
    std::vector<double>& edit_curve_weights() { return m_curve_weights; }
    const std::vector<double>& get_curve_weights() const { return m_curve_weights; }
    std::vector<double>& edit_parameters() { return m_parameters; }
    const std::vector<double>& get_parameters() const { return m_parameters; }

private:
    std::vector<Surface> m_surfaces;
    std::vector<Curve> m_curves;
    std::vector<Vector2d> m_curve_points;
    // Indexed like the object's vectors; required for rational surfaces.
    std::vector<float> m_weights;
    // Indexed like m_curve_points; required for rational curves.
    std::vector<double> m_curve_weights;
    // Shared by surfaces and curves, which select their own runs.
    std::vector<double> m_parameters;
};

} // namespace SCENE
} // namespace QV

#endif
