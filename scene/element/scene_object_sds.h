// Subdivision surfaces: a triangle/quad control mesh with edge creases, corner vectors and,
// below each base face, an optional hierarchy of refined faces with detail vectors.
#ifndef SCENE_ELEMENT_SCENE_OBJECT_SDS_H
#define SCENE_ELEMENT_SCENE_OBJECT_SDS_H

#include "scene/element/scene_object_tri.h"

namespace QV {
namespace SCENE {

// Adds creases, corner flags and face hierarchies to the triangle/quad mesh. The base records must
// stay in step with the faces: adding a triangle or quad calls for a record at the same number.
class Object_sds
    : public Scene_element<Object_sds, make_class_id('_', 'O', 'b', 'S'), Object_triquad> {
public:
    struct Baseface {
        // Index of the first of 3 or 4 consecutive crease values, or UNASSIGNED for none.
        uint32_t crease = UNASSIGNED;
        // Index of the top refined face in m_hiratris for a triangle or m_hiraquads for a quad.
        uint32_t root = UNASSIGNED;
    };
    // A refined triangle. Its fields have no defaults, so code that fills the array directly must
    // set them all, with UNASSIGNED for absent links.
    struct Hiratri {
        uint32_t vectors[6];
        uint32_t crease;
        uint32_t children[4];
    };
    // The quad counterpart, laid out the same way but with nine vectors and a crease run of 4.
    struct Hiraquad {
        uint32_t vectors[9];
        uint32_t crease;
        uint32_t children[4];
    };

    Object_sds() {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Refuses base-face counts that differ from the faces and hierarchies a walk from the
    // base faces could loop in.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    size_t get_size() const override;
    bool check_consistency(DB::Transaction* transaction) const override;
    // Goes straight to the Object_tri check, so the list-length rules of Object_triquad are not
    // applied to subdivision surfaces.
    bool check_attributes() const override { return Object_tri::check_attributes(); }

    unsigned int add_crease(const float* values, unsigned int n);
    // n counts values to be added, not the final total.
    void reserve_crease(unsigned int n) { m_creases.reserve(m_creases.size() + n); }
    // Both add functions return the new face's index, to be passed as parent for its children.
    unsigned int add_hiratri(unsigned int parent, unsigned int child, const unsigned int* vectors);
    unsigned int add_hiraquad(unsigned int parent, unsigned int child, const unsigned int* vectors);

    std::vector<float>& edit_creases() { return m_creases; }
    const std::vector<float>& get_creases() const { return m_creases; }
    std::vector<uint8_t>& edit_corner_flags() { return m_corner_flags; }
    const std::vector<uint8_t>& get_corner_flags() const { return m_corner_flags; }
    std::vector<Baseface>& edit_base_tris() { return m_base_tris; }
    const std::vector<Baseface>& get_base_tris() const { return m_base_tris; }
    std::vector<Baseface>& edit_base_quads() { return m_base_quads; }
    const std::vector<Baseface>& get_base_quads() const { return m_base_quads; }
    const std::vector<Hiratri>& get_hiratris() const { return m_hiratris; }
    std::vector<Hiratri>& edit_hiratris() { return m_hiratris; }
    const std::vector<Hiraquad>& get_hiraquads() const { return m_hiraquads; }
    std::vector<Hiraquad>& edit_hiraquads() { return m_hiraquads; }

private:
    std::vector<float> m_creases;
    // One entry per vector of the resolved vector root.
    std::vector<uint8_t> m_corner_flags;
    std::vector<Baseface> m_base_tris;
    std::vector<Baseface> m_base_quads;
    std::vector<Hiratri> m_hiratris;
    std::vector<Hiraquad> m_hiraquads;
};

} // namespace SCENE
} // namespace QV

#endif
