/*
 * Keeps an object's vectors, boxes, maximum displacement and vector source, and turns Approx
 * records into attributes. The box computations first call resolve_vector_root, so an object that
 * borrows its vectors is measured by those at the end of its source chain. Changing the vectors
 * leaves the stored boxes as they were until the two recalculate methods run. Each serialize and
 * its deserialize must keep the same field order, as the stream is read back by position.
 */
#include "scene/element/scene_object.h"

#include "base/serial/serial.h"
#include "db/core/transaction.h"
#include "scene/element/scene_object_attr.h"

#include <cstring>
#include <set>

namespace QV {
namespace SCENE {

namespace {

// Longest vector-source chain followed; real chains are a few objects long.
const unsigned int MAX_CHAIN = 64;

} // namespace

// With A pointing to B and B to C, two hops are made and C is returned. An object without a source
// is returned at once, with holder untouched and no transaction needed.
const Object* resolve_vector_root(const Object& object, DB::Transaction* transaction,
                                  std::unique_ptr<DB::Access<Object, true>>* holder)
{
    if (!object.get_vector_source().is_valid())
        return &object;
    if (!transaction)
        return nullptr;
    // Holds the tags followed so far; the start object's own tag is not among them. In a ring A,
    // B, A the walk therefore passes through A once more and stops when B comes up the second
    // time. Sixty-four hops are accepted, and a 65th gives up with the same warning.
    std::set<DB::Tag> visited;
    const Object* reached = &object;
    holder->reset(new DB::Access<Object, true>);
    while (reached && reached->get_vector_source().is_valid()) {
        const DB::Tag next = reached->get_vector_source();
        if (!visited.insert(next).second || visited.size() > MAX_CHAIN) {
            if (LOG::ILogger* log = logger())
                log->warning(SYSTEM::M_SCEN, LOG::ILogger::DB, 2,
                             "vector sources of tag %u run in a circle", next.get_uint());
            holder->reset();
            return nullptr;
        }
        // One access is pointed at each hop in turn. A null result ends the loop and becomes the
        // return value.
        reached = (*holder)->set(DB::Typed_tag<Object>(next), transaction);
    }
    return reached;
}

// Returns the index of the new vector in this object's own list: with 5 vectors stored it gives 5.
// m_bbox does not grow with it.
unsigned int Object::add_vector(const Vector3& vector)
{
    grow_for(m_vectors, 1);
    m_vectors.push_back(vector);
    return static_cast<unsigned int>(m_vectors.size() - 1);
}

// A field added to Object must be exchanged here too, or two swapped objects would each keep part
// of their old state.
void Object::swap_object(Object& other)
{
    Scene_element_base::swap(other);
    std::swap(m_bbox, other.m_bbox);
    std::swap(m_bbox_m, other.m_bbox_m);
    std::swap(m_max_displace, other.m_max_displace);
    std::swap(m_vector_source, other.m_vector_source);
    m_vectors.swap(other.m_vectors);
}

// The count goes ahead of the floats, three per vector, because deserialize needs it to size its
// list. The result is the address just past this Object part.
const SERIAL::Serializable* Object::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write(m_bbox.min);
    serializer->write(m_bbox.max);
    serializer->write(m_bbox_m.min);
    serializer->write(m_bbox_m.max);
    serializer->write(m_max_displace);
    serializer->write(m_vector_source);
    serializer->write(static_cast<uint32_t>(m_vectors.size()));
    serializer->write_array(reinterpret_cast<const float*>(m_vectors.data()), m_vectors.size() * 3);
    return this + 1;
}

SERIAL::Serializable* Object::deserialize(SERIAL::Deserializer* deserializer)
{
    static_assert(sizeof(Vector3) == 12, "vectors are read as packed floats");
    Scene_element_base::deserialize(deserializer);
    deserializer->read(&m_bbox.min);
    deserializer->read(&m_bbox.max);
    deserializer->read(&m_bbox_m.min);
    deserializer->read(&m_bbox_m.max);
    deserializer->read(&m_max_displace);
    deserializer->read(&m_vector_source);
    m_vectors.clear();
    uint32_t count = 0;
    deserializer->read(&count);
    // The count is tested before resize, so one that the stream rejects never sizes the list. 12
    // is the packed size of a vector in bytes.
    if (deserializer->is_valid() && deserializer->check_count(count, 12, "object vectors")) {
        m_vectors.resize(count);
        deserializer->read_array(reinterpret_cast<float*>(m_vectors.data()), size_t(count) * 3);
        // A read that breaks off must not leave a partly filled list, so the object ends up with
        // no vectors instead.
        if (!deserializer->is_valid())
            m_vectors.clear();
    }
    return this + 1;
}

void Object::dump() const
{
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "   object base class with %d vectors",
                  static_cast<int>(m_vectors.size()));
}

// Reports all four kinds of change together, since it does not look at what was edited.
DB::Journal_type Object::get_journal_flags() const
{
    return JOURNAL_CHANGE_SHADER_ATTRIBUTE | JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE |
           JOURNAL_CHANGE_SHADER | JOURNAL_CHANGE_GEOMETRY;
}

// Adds to result without clearing it, so the references of several elements can gather in one set.
void Object::get_scene_element_references(std::set<DB::Tag>* result) const
{
    if (m_vector_source.is_valid())
        result->insert(m_vector_source);
}

// Once a source is set, the object's own m_vectors do not count. Without a root, or with a root
// that has no vectors, the box is Bbox::empty().
void Object::bbox_recalculate(DB::Transaction* transaction)
{
    std::unique_ptr<DB::Access<Object, true>> holder;
    const Object* root = resolve_vector_root(*this, transaction, &holder);
    Bbox box = Bbox::empty();
    if (root)
        for (const Vector3& v : root->m_vectors)
            box.add(v);
    m_bbox = box;
}

// Transforms every vector instead of the corners of m_bbox, so the result stays tight under
// rotation and does not depend on m_bbox being current.
Bbox Object::get_transformed_bbox(const Matrix4x4d& m, DB::Transaction* transaction) const
{
    std::unique_ptr<DB::Access<Object, true>> holder;
    const Object* root = resolve_vector_root(*this, transaction, &holder);
    Bbox box = Bbox::empty();
    if (!root)
        return box;
    for (const Vector3& v : root->m_vectors) {
        const double x = v[0], y = v[1], z = v[2];
        // Vectors are rows multiplied from the left, so row 3 holds the translation: an identity
        // matrix with m(3, 0) = 5 takes (1, 2, 3) to (6, 2, 3).
        double tx = x * m(0, 0) + y * m(1, 0) + z * m(2, 0) + m(3, 0);
        double ty = x * m(0, 1) + y * m(1, 1) + z * m(2, 1) + m(3, 1);
        double tz = x * m(0, 2) + y * m(1, 2) + z * m(2, 2) + m(3, 2);
        const double w = x * m(0, 3) + y * m(1, 3) + z * m(2, 3) + m(3, 3);
        // A projective matrix needs the division: w = 2 turns (2, 4, 6) into (1, 2, 3). For w = 0
        // there is no quotient, and the coordinates enter the box undivided.
        if (w != 0.0 && w != 1.0) {
            tx /= w;
            ty /= w;
            tz /= w;
        }
        box.add(make_vector3(float(tx), float(ty), float(tz)));
    }
    return box;
}

// Reads the motion attribute of the chain's root, not this object's own. Without usable motion the
// box is Bbox::zero(), not the empty box that bbox_recalculate starts from.
void Object::bbox_m_recalculate(DB::Transaction* transaction)
{
    std::unique_ptr<DB::Access<Object, true>> holder;
    const Object* source = resolve_vector_root(*this, transaction, &holder);
    const ATTR::Attribute* motion =
        source ? source->get_attributes().lookup(ATTR_OBJ_MOTION) : nullptr;
    m_bbox_m = Bbox::zero();
    if (!motion || !motion->get_values(0))
        return;
    // The products are 64 bits wide so that large list and array sizes do not wrap. Four elements
    // of array size 2 make 8 vectors and need 96 bytes: elements of 24 bytes supply just that,
    // while elements of 8 bytes supply 32 and are refused.
    const uint64_t count = uint64_t(motion->get_listsize()) * motion->get_arraysize();
    // The values must hold that many vectors: a motion attribute of another type holds fewer.
    const uint64_t bytes = uint64_t(motion->get_listsize()) * motion->get_type().sizeof_all();
    if (count == 0 || count * 12 > bytes)
        return;
    Bbox box = Bbox::empty();
    const char* data = motion->get_values(0);
    for (uint64_t i = 0; i < count; ++i) {
        Vector3 v;
        // The values are plain bytes, and memcpy reads them without assuming that they are aligned
        // for Vector3.
        std::memcpy(&v, data + i * 12, 12);
        box.add(v);
    }
    m_bbox_m = box;
}

// The base class accepts any state; derived objects can override this with checks of their own.
bool Object::check_consistency(DB::Transaction*) const
{
    return true;
}

bool Object::check_attributes() const
{
    for (const auto& entry : m_attributes.get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        // The id must match exactly, so the indexed, polygon and on-demand kinds, which have ids
        // of their own, are passed over.
        if (!attribute || attribute->get_class_id() != Attribute_object::CLASS_ID)
            continue;
        const auto* object = static_cast<const Attribute_object*>(attribute);
        // A per-vector attribute needs one element for each vector: 8 vectors with 7 elements
        // fail. With a source set, the vectors belong to another object and the counts are not
        // compared.
        if (object->get_per() == OBJ_PER_VECTOR && !m_vector_source.is_valid() &&
            object->get_listsize() != m_vectors.size()) {
            if (LOG::ILogger* log = logger())
                log->debug(SYSTEM::M_SCEN, LOG::ILogger::DB, "Object::check_attributes() failed");
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

void Approx::serialize(SERIAL::Serializer* serializer) const
{
    // Writing field by field keeps the struct's trailing padding out of the stream.
    serializer->write(const_u);
    serializer->write(const_v);
    serializer->write(method);
    serializer->write(sharp);
}

void Approx::deserialize(SERIAL::Deserializer* deserializer)
{
    deserializer->read(&const_u);
    deserializer->read(&const_v);
    deserializer->read(&method);
    deserializer->read(&sharp);
}

void Approx::dump() const
{
    // Indexed by Method, so the names must follow its order. method is a plain byte, and values
    // from 4 up get a name here instead of reading past the table.
    static const char* const names[] = {"parametric", "length_3d", "length_pixel", "dist_ratio"};
    const char* name = method < 4 ? names[method] : "ILLEGAL";
    // sharp covers 0 to 1 in steps of 1/255, so 51 is shown as 0.2.
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "   Approx: %s, const %g %g, sharpness %g",
                  name, const_u, const_v, sharp / 255.0);
}

ATTR::Attribute* Approx::create_attribute(const Approx* records, unsigned int n, const char* name,
                                          bool override_)
{
    // The members are linked from the tail, so each already carries its successors when it is
    // attached. Their order gives the byte offsets used for the copy below: 0, 4, 8 and 9.
    ATTR::Type type(ATTR::TYPE_STRUCT, name ? name : "approx", n);
    ATTR::Type member(ATTR::TYPE_SCALAR, "const_u");
    ATTR::Type v(ATTR::TYPE_SCALAR, "const_v");
    ATTR::Type method(ATTR::TYPE_INT8, "method");
    method.set_next(ATTR::Type(ATTR::TYPE_INT8, "sharp"));
    v.set_next(method);
    member.set_next(v);
    type.set_child(member);
    uint32_t id = ATTR_APPROX;
    if (name)
        id = std::strcmp(name, "approx_curve") == 0 ? ATTR_APPROX_CURVE
                                                    : ATTR::Attribute::id_create(name);
    ATTR::Attribute* attribute = new ATTR::Attribute(
        id, type, n, override_ ? ATTR::PROPAGATION_OVERRIDE : ATTR::PROPAGATION_STANDARD);
    // An id without a row in the reserved table stays global.
    bool global = true;
    for (const Reserved_attribute* row = get_reserved_attributes(); row->name; ++row)
        if (row->id == id)
            global = row->global;
    attribute->set_global(global);
    if (records && n > 0) {
        // Each record takes the struct's layout: the four fields and two bytes of padding.
        const size_t step = std::min<size_t>(12, type.sizeof_all() / n);
        // Records lie back to back from the first value: with a step of 12, record 2 starts at
        // byte 24 and its method is byte 32.
        for (unsigned int i = 0; i < n; ++i) {
            char* target = attribute->set_values(0) + size_t(i) * step;
            std::memcpy(target, &records[i].const_u, 4);
            std::memcpy(target + 4, &records[i].const_v, 4);
            target[8] = static_cast<char>(records[i].method);
            target[9] = static_cast<char>(records[i].sharp);
        }
    }
    return attribute;
}

ATTR::Attribute* Approx::create_attribute(const std::vector<Approx>& records, const char* name,
                                          bool override_)
{
    return create_attribute(records.data(), static_cast<unsigned int>(records.size()), name,
                            override_);
}

} // namespace SCENE
} // namespace QV
