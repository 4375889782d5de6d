// Dynamic regions of triangle/quad meshes and the kits they split into. A region is one face,
// a list of up to four faces, or the faces of one hierarchy subtree with the subtree's shape;
// the ray tracer bounds a region, tessellates it at a level by uniform 4-1 splits, or splits
// it into a kit of at most four finer parts. Face kits hand out single faces; a face splits
// into the four children of a 4-1 split of its parameter plane, as deep as the caller goes.
//
// Subtree shape ("encoding"): one byte per node in pre-order giving its number of children
// (at most four); each 0 byte is a face, the k-th one the list's k-th face. The first byte is
// the root, whose children are the parts a kit offers.
//
// Face kits borrow the face array of the region they were split from, which must outlive
// them; face-part kits own everything they need.
#ifndef GEOMETRY_TRIQREG_TRIQREG_DYNAMIC_H
#define GEOMETRY_TRIQREG_TRIQREG_DYNAMIC_H

#include "base/cont/array.h"
#include "geometry/gap/gap_dynamic_region.h"
#include "geometry/triqtess/triqtess_data_manager.h"

#include <cstdint>

namespace QV {
namespace TRIQREG {

typedef TRIQTESS::Vector2d Vector2d;

// One part of an encoding: its bytes [begin, end) and its faces [first, first + faces).
struct Encoded_part {
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t first = 0;
    uint32_t faces = 0;
};

// Whether bytes form one whole tree of nodes with at most four children whose leaves number
// `faces`; walked without recursion.
bool is_valid_encoding(const uint8_t* bytes, uint64_t count, uint64_t faces);
// The root's parts (at most four); 0 for an encoding that does not hold together.
uint32_t decode_parts(const uint8_t* bytes, uint32_t count, Encoded_part parts[4]);

class Triq_dynamic_region : public GAP::Dynamic_region {
public:
    static const uint32_t CLASS_ID = SCENE::make_class_id('_', 'T', 'D', 'r');

    Triq_dynamic_region() : Dynamic_region(DB::Tag(), false, false, false) {}
    Triq_dynamic_region(DB::Tag object, uint32_t face, bool has_motion, bool linear_motion, bool undisplaced_only)
        : Dynamic_region(object, has_motion, linear_motion, undisplaced_only), m_face(face)
    {
    }

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    Dynamic_region* clone() const override { return new Triq_dynamic_region(*this); }
    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data) const override;
    // Extends the boxes (callers pass empty ones).
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* bbox, GAP::Bbox3f* motion_bbox) const override;
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data, const float& size,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* bbox) const override;
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                                  uint32_t level) const override;
    // Refined by projected length in pixels, cut at the camera's near plane.
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                                  const GAP::Matrix4x4d& obj2cam, const DB::Access<CAMERA::Camera>& camera,
                                  float pixel_length) const override;
    static SERIAL::Serializable* factory() { return new Triq_dynamic_region; }

    uint32_t get_face() const { return m_face; }

private:
    uint32_t m_face = 0;
};

class Triqlist_dynamic_region : public GAP::Dynamic_region {
public:
    static const uint32_t CLASS_ID = SCENE::make_class_id('_', 'T', 'D', 'l');
    // A list region's kit has one part per face.
    static const uint32_t MAX_FACES = 4;

    Triqlist_dynamic_region() : Dynamic_region(DB::Tag(), false, false, false) {}
    Triqlist_dynamic_region(DB::Tag object, bool has_motion, bool linear_motion, bool undisplaced_only)
        : Dynamic_region(object, has_motion, linear_motion, undisplaced_only)
    {
    }

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Refuses more than MAX_FACES faces.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    Dynamic_region* clone() const override { return new Triqlist_dynamic_region(*this); }
    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data) const override;
    // Overwrites the boxes with those of the faces (the motion box only with motion).
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* bbox, GAP::Bbox3f* motion_bbox) const override;
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data, const float& size,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* bbox) const override;
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                                  uint32_t level) const override;
    // Refined by projected length in pixels, cut at the camera's near plane.
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                                  const GAP::Matrix4x4d& obj2cam, const DB::Access<CAMERA::Camera>& camera,
                                  float pixel_length) const override;
    static SERIAL::Serializable* factory() { return new Triqlist_dynamic_region; }

    void add_face(uint32_t face) { m_faces.push_back(face); }
    void reserve_faces(uint32_t n) { m_faces.reserve(n); }
    const CONT::Array<uint32_t>& get_faces() const { return m_faces; }

protected:
    void read_faces(SERIAL::Deserializer* deserializer, uint64_t max_faces);

    CONT::Array<uint32_t> m_faces;
};

class Sorted_triqlist_dynamic_region : public Triqlist_dynamic_region {
public:
    static const uint32_t CLASS_ID = SCENE::make_class_id('_', 'T', 'D', 's');

    Sorted_triqlist_dynamic_region() {}
    Sorted_triqlist_dynamic_region(DB::Tag object, bool has_motion, bool linear_motion, bool undisplaced_only,
                                   const uint8_t* encoding, uint32_t length);

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Refuses an encoding that is not one whole tree over exactly the faces read.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    Dynamic_region* clone() const override { return new Sorted_triqlist_dynamic_region(*this); }
    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data) const override;
    static SERIAL::Serializable* factory() { return new Sorted_triqlist_dynamic_region; }

    const CONT::Array<uint8_t>& get_encoding() const { return m_encoding; }

private:
    CONT::Array<uint8_t> m_encoding;
};

// One part per face of a list of at most four.
class Triq_region_kit : public GAP::Region_kit {
public:
    Triq_region_kit(const uint32_t* faces, uint32_t count, bool has_motion, bool linear_motion);
    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                           uint32_t part) const override;
    // Extends boxes 0 .. count - 1.
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* boxes, GAP::Bbox3f* motion_boxes) const override;
    void get_bbox(const DB::Access<SCENE::Object>&, const GAP::Region_data*, const float&, const GAP::Matrix4x4d*,
                  GAP::Bbox3f*) const override
    {
    }
    size_t get_size() const override { return sizeof(*this); }
    void dump() const override;
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                                  uint32_t part, uint32_t level) const override;

    const uint32_t* get_faces() const { return m_faces; }

private:
    const uint32_t* m_faces;
};

// One part per child of an encoding's root.
class Triqlist_region_kit : public GAP::Region_kit {
public:
    // encoding: a whole tree over the faces (is_valid_encoding), copied.
    Triqlist_region_kit(const uint32_t* faces, const uint8_t* encoding, uint32_t length, bool has_motion,
                        bool linear_motion);
    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                           uint32_t part) const override;
    // Overwrites boxes 0 .. count - 1.
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* boxes, GAP::Bbox3f* motion_boxes) const override;
    void get_bbox(const DB::Access<SCENE::Object>&, const GAP::Region_data*, const float&, const GAP::Matrix4x4d*,
                  GAP::Bbox3f*) const override
    {
    }
    size_t get_size() const override { return sizeof(*this) + m_encoding.size(); }
    void dump() const override;
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                                  uint32_t part, uint32_t level) const override;

    const uint32_t* get_faces() const { return m_faces; }
    const CONT::Array<uint8_t>& get_encoding() const { return m_encoding; }

private:
    uint32_t parts(Encoded_part out[4]) const;

    CONT::Array<uint8_t> m_encoding;
    const uint32_t* m_faces;
};

// The four children of a piece of a triangle's parameter plane (corners c0, c1, c2).
class Subtri_region_kit : public GAP::Region_kit {
public:
    Subtri_region_kit() : Region_kit(0, false, false) {}
    Subtri_region_kit(uint32_t face, const Vector2d& c0, const Vector2d& c1, const Vector2d& c2, bool has_motion,
                      bool linear_motion);
    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                           uint32_t part) const override;
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* boxes, GAP::Bbox3f* motion_boxes) const override;
    void get_bbox(const DB::Access<SCENE::Object>&, const GAP::Region_data*, const float&, const GAP::Matrix4x4d*,
                  GAP::Bbox3f*) const override
    {
    }
    size_t get_size() const override { return sizeof(*this); }
    void dump() const override;
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                                  uint32_t part, uint32_t level) const override;

    // Points 0-2 the corners, 3 the middle of c1 c2, 4 of c2 c0, 5 of c0 c1; (0,0) past 5.
    Vector2d get_bary(uint32_t n) const;
    uint32_t get_face() const { return m_face; }

private:
    uint32_t m_face = 0;
    Vector2d m_c[3];
};

// The four quarters of a piece of a quad's parameter plane (corners c0 .. c3).
class Subquad_region_kit : public GAP::Region_kit {
public:
    Subquad_region_kit() : Region_kit(0, false, false) {}
    Subquad_region_kit(uint32_t face, const Vector2d& c0, const Vector2d& c1, const Vector2d& c2, const Vector2d& c3,
                       bool has_motion, bool linear_motion);
    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                           uint32_t part) const override;
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* boxes, GAP::Bbox3f* motion_boxes) const override;
    void get_bbox(const DB::Access<SCENE::Object>&, const GAP::Region_data*, const float&, const GAP::Matrix4x4d*,
                  GAP::Bbox3f*) const override
    {
    }
    size_t get_size() const override { return sizeof(*this); }
    void dump() const override;
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data* data,
                                  uint32_t part, uint32_t level) const override;

    // Points 0-3 the corners, 4-7 the middles of edges c0c1, c1c2, c2c3, c3c0, 8 the centre;
    // (0,0) past 8.
    Vector2d get_bary(uint32_t n) const;
    uint32_t get_face() const { return m_face; }

private:
    uint32_t m_face = 0x80000000u;
    Vector2d m_c[4];
};

// Registers the three region classes with the manager and the region list.
void register_dynamic_region_classes(SERIAL::Deserialization_manager* manager);

} // namespace TRIQREG
} // namespace QV

#endif
