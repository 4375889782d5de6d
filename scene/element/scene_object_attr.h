// Attribute objects: attributes of geometric objects that say what each element belongs to
// (the object, a primitive, a primitive vertex or a vector), with kinds that map primitive
// vertices to values through index lists or a polygon layout, and a kind computed on first
// use.
#ifndef SCENE_ELEMENT_SCENE_OBJECT_ATTR_H
#define SCENE_ELEMENT_SCENE_OBJECT_ATTR_H

#include "base/attr/attribute.h"
#include "base/stlext/pointers.h"
#include "scene/element/scene.h"
#include "scene/element/scene_poly_connectivity.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace QV {
namespace SCENE {

class Object;
template <class T>
class Access_object;

enum Object_per : int32_t {
    OBJ_PER_OBJECT = 0,
    OBJ_PER_PRIMITIVE = 1,
    OBJ_PER_VERTEX = 2,
    OBJ_PER_VECTOR = 3,
    OBJ_PER_NONE = 4
};

struct Tri {
    uint32_t v[3];
};
struct Quad {
    uint32_t v[4];
};

// The dump name of an attribute id.
std::string attribute_object_name(uint32_t id);

class Attribute_object : public ATTR::Attribute {
public:
    static const uint32_t CLASS_ID = make_class_id('_', 'A', 'O', 'b');

    Attribute_object() {}
    Attribute_object(unsigned int id, ATTR::Type_code code, unsigned int array_size,
                     unsigned int count, Object_per per);
    Attribute_object(const Attribute_object& other) = default;

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    ATTR::Attribute* copy() const override { return new Attribute_object(*this); }
    size_t get_size() const override { return sizeof(*this); }
    bool is_type_of(uint32_t class_id) const override
    {
        return class_id == CLASS_ID || ATTR::Attribute::is_type_of(class_id);
    }
    // Element i, or (indexed kinds) the element the i-th index names; null out of range.
    virtual const char* get_vertex_data(unsigned int i) const;
    static SERIAL::Serializable* factory() { return new Attribute_object; }

    // Copies one element into element i (below the count).
    void set_data(unsigned int i, const char* data);
    Object_per get_per() const { return m_per; }
    void set_per(Object_per per) { m_per = per; }
    bool is_wrapped() const { return m_wrapped; }
    void set_wrapped(bool wrapped) { m_wrapped = wrapped; }
    uint32_t get_word() const { return m_word; }
    void set_word(uint32_t word) { m_word = word; }

    // count zero values of type, as when another attribute's values take a new binding.
    Attribute_object(unsigned int id, const ATTR::Type& type, unsigned int count, Object_per per)
        : ATTR::Attribute(id, type, count), m_per(per)
    {
    }

protected:
    void dump_plain() const;
    void write_plain(SERIAL::Serializer* serializer) const;
    void read_plain(SERIAL::Deserializer* deserializer);

    Object_per m_per = OBJ_PER_NONE;
    bool m_wrapped = false;
    uint32_t m_word = 0;
};

class Attribute_object_shared : public Attribute_object {
public:
    static const uint32_t CLASS_ID = make_class_id('_', 'A', 'O', 'S');

    Attribute_object_shared() {}
    Attribute_object_shared(unsigned int id, ATTR::Type_code code, unsigned int array_size,
                            unsigned int count, unsigned int index_count);
    // The values and settings of another attribute object, with no index yet.
    explicit Attribute_object_shared(const Attribute_object& values) : Attribute_object(values) {}

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    ATTR::Attribute* copy() const override { return new Attribute_object_shared(*this); }
    size_t get_size() const override { return sizeof(*this) + m_indices.size() * 4; }
    bool is_type_of(uint32_t class_id) const override
    {
        return class_id == CLASS_ID || Attribute_object::is_type_of(class_id);
    }
    // Index i must be below the index count.
    const char* get_vertex_data(unsigned int i) const override;
    static SERIAL::Serializable* factory() { return new Attribute_object_shared; }

    unsigned int add_tri(const Tri& tri);
    std::vector<uint32_t>& get_indices() { return m_indices; }
    const std::vector<uint32_t>& get_indices() const { return m_indices; }

protected:
    std::vector<uint32_t> m_indices;
};

class Attribute_object_triquad : public Attribute_object_shared {
public:
    static const uint32_t CLASS_ID = make_class_id('_', 'A', 'O', 'Q');

    Attribute_object_triquad() {}
    Attribute_object_triquad(unsigned int id, ATTR::Type_code code, unsigned int array_size,
                             unsigned int count, unsigned int index_count)
        : Attribute_object_shared(id, code, array_size, count, index_count)
    {
    }
    // The values and settings of another attribute object, with no index yet.
    explicit Attribute_object_triquad(const Attribute_object& values) : Attribute_object_shared(values) {}

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    ATTR::Attribute* copy() const override { return new Attribute_object_triquad(*this); }
    size_t get_size() const override
    {
        return sizeof(*this) + (m_indices.size() + m_quad_indices.size()) * 4;
    }
    bool is_type_of(uint32_t class_id) const override
    {
        return class_id == CLASS_ID || Attribute_object_shared::is_type_of(class_id);
    }
    static SERIAL::Serializable* factory() { return new Attribute_object_triquad; }

    unsigned int add_quad(const Quad& quad);
    std::vector<uint32_t>& get_quad_indices() { return m_quad_indices; }
    const std::vector<uint32_t>& get_quad_indices() const { return m_quad_indices; }

private:
    std::vector<uint32_t> m_quad_indices;
};

class Attribute_object_poly : public Attribute_object {
public:
    static const uint32_t CLASS_ID = make_class_id('_', 'A', 'O', 'P');

    Attribute_object_poly() : m_connectivity(new Poly_connectivity(true)) {}

    uint32_t get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    // A plain attribute object, as every copy of an attribute object without index lists.
    ATTR::Attribute* copy() const override { return new Attribute_object(*this); }
    size_t get_size() const override { return sizeof(*this) + m_connectivity->get_size(); }
    bool is_type_of(uint32_t class_id) const override
    {
        return class_id == CLASS_ID || Attribute_object::is_type_of(class_id);
    }
    static SERIAL::Serializable* factory() { return new Attribute_object_poly; }

    const Poly_connectivity& get_connectivity() const { return *m_connectivity; }

private:
    STLEXT::Shared_ptr<Poly_connectivity> m_connectivity;
};

// Values computed on first use by compute_values, exactly once however many threads ask.
class Attribute_object_on_demand : public Attribute_object {
public:
    static const uint32_t CLASS_ID = make_class_id('_', 'A', 'O', 'D');

    Attribute_object_on_demand(unsigned int id, ATTR::Type_code code, unsigned int array_size,
                               Object_per per);
    Attribute_object_on_demand(unsigned int id, const ATTR::Type* type, Object_per per);
    // A fresh mutex for the copy.
    Attribute_object_on_demand(const Attribute_object_on_demand& other) : Attribute_object(other) {}

    uint32_t get_class_id() const override { return CLASS_ID; }
    void dump() const override;
    ATTR::Attribute* copy() const override { return new Attribute_object(*this); }
    bool is_type_of(uint32_t class_id) const override
    {
        return class_id == CLASS_ID || Attribute_object::is_type_of(class_id);
    }
    size_t flush() override;

    // Readers that find the values present read them without locking.
    bool has_values() const { return m_computed.load(std::memory_order_acquire); }
    // Computes the values unless present; nothing while the accessor's transaction is closed.
    void execute(const Access_object<Object>& access);

protected:
    // Fills the values (set_listsize, set_data) from the object read through access.
    virtual void compute_values(const Access_object<Object>& access) = 0;

private:
    std::mutex m_mutex;
    std::atomic<bool> m_computed{false};
};

} // namespace SCENE
} // namespace QV

#endif
