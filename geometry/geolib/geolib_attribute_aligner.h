// Rewrites a mesh so that every indexed per-vertex attribute becomes a per-vector one sharing
// the position index: a vector whose corners name different values is split, each split copy
// keeping the position and per-vector values of the vector it came from.
#ifndef GEOMETRY_GEOLIB_GEOLIB_ATTRIBUTE_ALIGNER_H
#define GEOMETRY_GEOLIB_GEOLIB_ATTRIBUTE_ALIGNER_H

#include "base/attr/attribute_set.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <utility>
#include <vector>

namespace QV {
namespace GEOLIB {

// Construct, run once, destroy. The target may be the source object itself.
class Attribute_aligner {
public:
    // (primitive, corner); bit 31 of the primitive marks a quad corner.
    typedef std::pair<unsigned int, unsigned int> Pair;

    Attribute_aligner(const SCENE::Access_object<SCENE::Object_tri>& source, SCENE::Object_tri* target);
    // False (and nothing changed) when the source has no indexed attribute.
    bool run();

private:
    void init();
    void align_vertex(const Pair& corner, unsigned int& index_slot);
    bool is_equal(const Pair& a, const Pair& b) const;
    void prepare_vectors_and_attributes();
    void fill_vectors_and_attributes();
    unsigned int duplicate_vector(unsigned int vector, const Pair& corner);
    void vertex_to_vector_attributes(unsigned int vector, const Pair& corner);

    // The index attribute i names at a corner; out of range when its lists do not reach it.
    uint32_t index_at(size_t i, const Pair& corner) const;
    // The target's index slot of a corner.
    uint32_t target_index(const Pair& corner) const;

    SCENE::Access_object<SCENE::Object_tri> m_source;
    std::vector<ATTR::Attribute_ptr> m_shared_attributes;
    std::vector<uint32_t> m_shared_sizes;
    SCENE::Object_tri* m_target;
    bool m_needs_triangles;
    uint32_t m_next_vector = 0;
    std::vector<SCENE::Attribute_object*> m_vector_attributes;
    std::vector<SCENE::Attribute_object*> m_new_attributes;
    std::vector<std::vector<Pair>> m_corner_lists;
};

} // namespace GEOLIB
} // namespace QV

#endif
