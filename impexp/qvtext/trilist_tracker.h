// Triangle lists, the compact mesh form of the text scene format, become one triangle object.
// The old form lists vectors, then vertex lines of vector indexes, then triangles; the new
// form lists whole vertex lines of floats (as text, or as binary blocks), then triangles
// (also binary, with a block of labels). The base keeps the object and the material runs both
// forms share.
//
//   Trilist_tracker_new list(context);
//   list.activate_normals();
//   list.set_vertex_count(3);
//   list.set_triangle_count(1);
//   for (float x : values) list.add_vector_component(x);
//   list.add_triangle(0, 1, 2, material);
//   list.check();
//   SCENE::Object_tri* mesh = list.retrieve_object();   // owned by the caller
#ifndef IMPEXP_QVTEXT_TRILIST_TRACKER_H
#define IMPEXP_QVTEXT_TRILIST_TRACKER_H

#include "base/attr/attribute.h"
#include "db/core/types.h"
#include "scene/element/scene_object_tri.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace QV {
namespace IMPQV {

class Context;

class Trilist_tracker {
public:
    explicit Trilist_tracker(Context& context) : m_context(context) {}
    virtual ~Trilist_tracker();
    Trilist_tracker(const Trilist_tracker&) = delete;
    Trilist_tracker& operator=(const Trilist_tracker&) = delete;

    void set_tagged(bool tagged) { m_tagged = tagged; }
    bool is_tagged() const { return m_tagged; }
    SCENE::Object_tri* get_object() const { return m_object.get(); }
    bool has_texture() const { return m_texture_column != 0; }

    void create_object() { m_object.reset(new SCENE::Object_tri); }
    void add_triangle(uint32_t a, uint32_t b, uint32_t c);
    // A tag of 0 gives the triangle no material of its own.
    void add_triangle(uint32_t a, uint32_t b, uint32_t c, DB::Tag material);
    // Untagged, three values make a triangle; tagged, four, the label first.
    void add_triangle_index(uint32_t value);
    // The label of the next triangle.
    void add_tagged(uint32_t label);
    // The material of the last triangle added.
    void add_material(DB::Tag material);
    void check() { do_check(); }
    // The finished object with its material attributes, owned by the caller; null for none.
    SCENE::Object_tri* retrieve_object();
    void clear();

protected:
    virtual SCENE::Object_tri* do_retrieve_object() = 0;
    virtual void do_clear() = 0;
    virtual void do_check() = 0;
    virtual void do_update_object() = 0;
    virtual void do_add_triangle(uint32_t a, uint32_t b, uint32_t c) = 0;

    void handle_materials(SCENE::Object_tri* object);

    Context& m_context;
    std::unique_ptr<SCENE::Object_tri> m_object;
    uint32_t m_line_size = 0;
    uint32_t m_texture_column = 0;
    bool m_tagged = false;
    std::vector<DB::Tag> m_materials;
    std::unique_ptr<ATTR::Rle_uint_array> m_material_indexes;
    uint32_t m_pending[4] = {0, 0, 0, 0};
    unsigned m_pending_count = 0;
    bool m_updated = false;
};

class Trilist_tracker_old : public Trilist_tracker {
public:
    explicit Trilist_tracker_old(Context& context);
    ~Trilist_tracker_old() override;

    void activate_normals() { m_normal_column = take_columns(1); }
    void activate_derivs() { m_deriv_column = take_columns(1); }
    void activate_derivs2() { m_deriv2_column = take_columns(1); }
    void activate_motion(uint32_t n) { m_motion_column = take_columns(n); m_motion_count = n; }
    void activate_bump(uint32_t n) { m_bump_column = take_columns(n); m_bump_count = n; }
    void activate_user(uint32_t n) { m_user_column = take_columns(n); m_user_count = n; }
    void activate_texture(uint32_t n);
    void set_vector_count(uint32_t n);
    void set_vertex_count(uint32_t n);
    void set_triangle_count(uint32_t n);
    void add_vector(const float v[3]);
    void add_id(uint32_t index);
    void finalize();
    uint32_t get_line_size() const { return m_line_size; }

protected:
    SCENE::Object_tri* do_retrieve_object() override;
    void do_clear() override;
    void do_check() override;
    void do_update_object() override;
    void do_add_triangle(uint32_t a, uint32_t b, uint32_t c) override;

private:
    struct Vector {
        float v[3];
        int32_t index;
    };
    struct Space {
        std::unordered_map<uint32_t, uint32_t> map;
        std::vector<SCENE::Vector3> vertices;
        std::vector<uint32_t> corners;
    };
    uint32_t take_columns(uint32_t n);
    void insert_normals();
    // The new index of the vector in column `column` of vertex line `row`; -1 for none.
    int32_t redirect(uint32_t row, uint32_t column) const;

    std::vector<uint32_t> m_vertex_table;
    uint32_t m_normal_column = 0, m_deriv_column = 0, m_deriv2_column = 0, m_motion_column = 0,
             m_bump_column = 0, m_user_column = 0;
    uint32_t m_motion_count = 0, m_bump_count = 0, m_texture_count = 0, m_user_count = 0;
    std::vector<Vector> m_vectors;
    std::vector<SCENE::Vector3> m_vector_copy;
    uint32_t m_announced_vectors = 0, m_announced_triangles = 0;
    std::vector<ATTR::Attribute_ptr> m_slots;
    // Vector index -> entry of the normal list, -1 for a vector no vertex uses as its normal.
    std::vector<int32_t> m_normal_map;
    std::vector<Space> m_spaces;
};

class Trilist_tracker_new : public Trilist_tracker {
public:
    explicit Trilist_tracker_new(Context& context);
    ~Trilist_tracker_new() override;

    void activate_normals();
    void activate_derivs();
    void activate_derivs2();
    void activate_motion(uint32_t n);
    void activate_bump(uint32_t n);
    void activate_texture() { m_texture_column = m_line_size; }
    void set_texture_dim(uint32_t d);
    void activate_user();
    void set_user_dim(uint32_t d);
    void set_vertex_count(uint32_t n) { m_vertex_count = n; }
    void set_triangle_count(uint32_t n) { m_triangle_count = n; }
    uint32_t get_line_size() const { return m_line_size; }
    uint32_t get_vertex_count() const { return m_vertex_count; }
    uint32_t get_triangle_count() const { return m_triangle_count; }
    bool has_normals() const { return m_normal_column != 0; }
    bool has_derivs() const { return m_deriv_column != 0; }
    bool has_derivs2() const { return m_deriv2_column != 0; }
    bool has_motion() const { return m_motion_column != 0; }
    bool has_bump() const { return m_bump_column != 0; }
    bool has_user() const { return m_user_column != 0; }
    void add_vector_component(float x);

    // Binary blocks: each setup tells the scanner how many words the next block holds; each
    // handle takes what the block gave.
    void setup_binary_vector_data(Context& context);
    void handle_binary_vector_data(Context& context);
    void setup_binary_triangle_data(Context& context);
    void handle_binary_triangle_data(Context& context);
    void setup_binary_material_data(Context& context);
    void handle_binary_material_data(Context& context);

protected:
    SCENE::Object_tri* do_retrieve_object() override;
    void do_clear() override;
    void do_check() override;
    void do_update_object() override {}
    void do_add_triangle(uint32_t a, uint32_t b, uint32_t c) override;

private:
    uint32_t take_columns(uint32_t n);

    uint32_t m_normal_column = 0, m_deriv_column = 0, m_deriv2_column = 0, m_motion_column = 0,
             m_bump_column = 0, m_user_column = 0;
    uint32_t m_bump_count = 0, m_user_dim = 0;
    std::vector<SCENE::Vector3> m_normals;
    std::vector<uint32_t> m_texture_dims;
    std::vector<std::vector<float>> m_texture_values;
    std::vector<float> m_line;
    uint32_t m_vertex_count = 0, m_triangle_count = 0;
};

} // namespace IMPQV
} // namespace QV

#endif
