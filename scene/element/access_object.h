// Read access to a geometric object for tessellators and renderers: pins the object and the
// root of its vector-source chain, finds attribute objects by id (falling back to the root),
// computes on-demand attributes on first use and caches the common lookups.
//
//   SCENE::Access_object<SCENE::Object_tri> mesh(tag, transaction);
//   for (unsigned int i = 0; i < mesh->get_corner_count(); ++i)
//       const float* n = reinterpret_cast<const float*>(mesh.get_normal(i));
#ifndef SCENE_ELEMENT_ACCESS_OBJECT_H
#define SCENE_ELEMENT_ACCESS_OBJECT_H

#include "base/attr/attribute.h"
#include "db/core/access.h"
#include "scene/element/scene_object.h"
#include "scene/element/scene_object_attr.h"

#include <set>

namespace QV {
namespace SCENE {

// m_object is what was asked for; m_root is the end of its vector-source chain and equals m_object
// when there is no source. Returned attribute pointers belong to those two objects, so they must
// not be used after the accessor is rebound or destroyed.
template <class T>
class Access_object {
public:
    Access_object() {}
    Access_object(DB::Tag tag, DB::Transaction* transaction) { set(tag, transaction); }
    // The transaction is stored first because set(object) reads m_transaction to empty the
    // accesses and to follow the vector sources.
    Access_object(const T* object, DB::Transaction* transaction) : m_transaction(transaction)
    {
        set(object);
    }
    // The cast to T is unchecked, so the access must refer to an element that really is a T. A
    // false result from set_access leaves both object and root null.
    Access_object(const DB::Access_base& access, DB::Transaction* transaction)
    {
        m_transaction = transaction;
        m_object = m_access.set_access(access) ? static_cast<const T*>(m_access.get_base_ptr())
                                                : nullptr;
        m_root = m_object;
        resolve_root();
    }
    Access_object(const Access_object& other) { copy_from(other); }
    // A view of a derived object's accessor as one of its base class.
    template <class U>
    Access_object(const Access_object<U>& other)
    {
        copy_from(other);
    }
    Access_object& operator=(const Access_object& other)
    {
        if (this != &other)
            copy_from(other);
        return *this;
    }

    // The root access is emptied explicitly because resolve_root touches it only when there is a
    // source to follow; otherwise the previous object's root would stay pinned.
    void set(DB::Tag tag, DB::Transaction* transaction)
    {
        clear_caches();
        m_transaction = transaction;
        m_root_access.set_access(DB::Tag(), transaction, Object::CLASS_ID);
        m_object = m_access.set(DB::Typed_tag<T>(tag), transaction);
        m_root = m_object;
        resolve_root();
    }
    // Nothing pins an object given by pointer, so the caller must keep it alive while this
    // accessor is in use. The transaction is the one stored earlier.
    void set(const T* object)
    {
        clear_caches();
        m_access.set_access(DB::Tag(), m_transaction, T::CLASS_ID);
        m_root_access.set_access(DB::Tag(), m_transaction, Object::CLASS_ID);
        m_object = object;
        m_root = object;
        resolve_root();
    }
    void init()
    {
        clear_caches();
        if (m_object)
            resolve_root();
    }

    const T* get_ptr() const { return m_object; }
    // The object's tag; 0 for an object given by pointer.
    DB::Tag get_tag() const { return m_access.get_tag(); }
    const T* operator->() const { return m_object; }
    const T& operator*() const { return *m_object; }
    // The object whose vectors the primitives index; null for a chain that runs in a circle.
    const Object* get_root() const { return m_root; }
    DB::Transaction* get_transaction() const { return m_transaction; }
    // Vectors of the root, none without one.
    const std::vector<Vector3>& get_vectors() const
    {
        static const std::vector<Vector3> none;
        return m_root ? m_root->get_vectors() : none;
    }

    // Looks in the object first and in the root only if that finds nothing, so an object's own
    // attribute hides the root's. With evaluate set, an on-demand attribute without values is
    // executed once here.
    const ATTR::Attribute* get_attribute(Attr_resv_id id, bool look_in_root, bool evaluate) const
    {
        if (!m_object)
            return nullptr;
        const ATTR::Attribute* found = m_object->get_attributes().lookup(id);
        if (!found && look_in_root && m_root && m_root != m_object)
            found = m_root->get_attributes().lookup(id);
        if (found && evaluate && found->is_type_of(Attribute_object_on_demand::CLASS_ID)) {
            auto* on_demand =
                const_cast<Attribute_object_on_demand*>(static_cast<const Attribute_object_on_demand*>(found));
            if (!on_demand->has_values()) {
                // The attribute computes from a view typed as the base class. The view copies the
                // looked flags too, which matters for lookups that are still in progress, see
                // cached().
                Access_object<Object> view(*this);
                on_demand->execute(view);
            }
        }
        // An on-demand attribute that is still empty is reported as absent, whether it was not
        // evaluated or its execution gave no values.
        if (found && found->is_type_of(Attribute_object_on_demand::CLASS_ID) &&
            !static_cast<const Attribute_object_on_demand*>(found)->has_values())
            return nullptr;
        return found;
    }

    const char* get_normal(unsigned int i) const
    {
        return element(cached(ATTR_OBJ_NORMAL, m_normal, m_normal_looked, true), i);
    }
    const char* get_motion(unsigned int i) const
    {
        return element(cached(ATTR_OBJ_MOTION, m_motion, m_motion_looked, true), i);
    }
    // Only space 0 is cached; other spaces repeat the attribute search on each call. The
    // coordinate count is 0 when the space does not exist, and the pointer may be null to skip it.
    const char* get_texture(unsigned int space, unsigned int* coordinates, unsigned int i) const
    {
        const ATTR::Attribute* texture =
            space == 0 ? cached(ATTR_TEXTURE_0, m_texture0, m_texture0_looked, true)
                       : get_attribute(ATTR_TEXTURE_0 + space, true, true);
        if (coordinates)
            *coordinates = texture ? texture->get_arraysize() : 0;
        return element(texture, i);
    }
    // A remembered failure returns at once, while a cached attribute that no longer has values is
    // looked up again.
    const char* get_derivatives(unsigned int i) const
    {
        if (m_derivs_looked && !m_derivs)
            return nullptr;
        if (!m_derivs || !has_values(m_derivs)) {
            m_derivs_looked = true;
            unsigned int coordinates = 0;
            // This call is made for its side effects: it fills m_texture0 and the coordinate count
            // tested next. Derivatives need a texture space with at least two coordinates, so a
            // one-dimensional space gives null.
            get_texture(0, &coordinates, 0);
            if (!m_texture0 || coordinates <= 1) {
                m_derivs = nullptr;
                return nullptr;
            }
            m_derivs = get_attribute(ATTR_OBJ_DERIVS, true, true);
            if (!m_derivs)
                return nullptr;
        }
        return element(m_derivs, i);
    }
    // The run-length array of material index values, from the object itself only.
    const ATTR::Rle_uint_array* get_material_index_array() const
    {
        if (!m_material_looked) {
            m_material_looked = true;
            m_material = get_attribute(ATTR_OBJ_MATERIAL_INDEX, false, true);
        }
        // The first value is read as a pointer below, so the type code has to be checked before
        // the bytes are interpreted.
        if (!m_material || m_material->get_listsize() < 1 ||
            m_material->get_type_code() != ATTR::TYPE_RLE_UINT_PTR || !m_material->get_values(0))
            return nullptr;
        const ATTR::Rle_uint_array* array = nullptr;
        // The attribute value is itself a pointer to the array; copying its bytes avoids reading
        // it through a wrongly typed pointer.
        std::memcpy(&array, m_material->get_values(0), sizeof array);
        return array;
    }

private:
    // Each instantiation is a separate class, so copy_from needs this to reach the private members
    // of an accessor for another type.
    template <class U>
    friend class Access_object;

    // Compiles only where a U pointer converts to a T pointer. The accesses are copied with the
    // cached attributes, so the copy holds its own access to the objects those point into.
    template <class U>
    void copy_from(const Access_object<U>& other)
    {
        m_transaction = other.m_transaction;
        m_access.set_access(other.m_access);
        m_root_access.set_access(other.m_root_access);
        m_object = other.m_object;
        m_root = other.m_root;
        m_normal = other.m_normal;
        m_derivs = other.m_derivs;
        m_texture0 = other.m_texture0;
        m_motion = other.m_motion;
        m_material = other.m_material;
        m_normal_looked = other.m_normal_looked;
        m_derivs_looked = other.m_derivs_looked;
        m_texture0_looked = other.m_texture0_looked;
        m_motion_looked = other.m_motion_looked;
        m_material_looked = other.m_material_looked;
    }

    // Must run whenever the object changes, since the cached pointers lead into the old object's
    // attributes.
    void clear_caches()
    {
        m_normal = m_derivs = m_texture0 = m_motion = m_material = nullptr;
        m_normal_looked = m_derivs_looked = m_texture0_looked = m_motion_looked =
            m_material_looked = false;
    }

    // Follows the vector sources from the current root; a circle leaves no root.
    void resolve_root()
    {
        std::set<DB::Tag> visited;
        while (m_root && m_root->get_vector_source().is_valid()) {
            const DB::Tag next = m_root->get_vector_source();
            // Inserting a tag a second time reveals a circle: A to B to C to B stops at the second
            // B. At most 64 links are followed, and a source without a transaction also ends with
            // no root.
            if (!visited.insert(next).second || visited.size() > 64 || !m_transaction) {
                m_root_access.set_access(DB::Tag(), m_transaction, Object::CLASS_ID);
                m_root = nullptr;
                return;
            }
            m_root = m_root_access.set(DB::Typed_tag<Object>(next), m_transaction);
        }
    }

    const ATTR::Attribute* cached(Attr_resv_id id, const ATTR::Attribute*& cache, bool& looked,
                                  bool look_in_root) const
    {
        if (!looked) {
            // The flag is raised before the search, so an on-demand attribute that asks its view
            // for the same attribute gets null instead of executing itself again. It also makes a
            // failed search final until the caches are cleared.
            looked = true;
            cache = get_attribute(id, look_in_root, true);
        }
        return cache;
    }
    static bool has_values(const ATTR::Attribute* attribute)
    {
        return attribute->get_listsize() != 0 && attribute->get_values(0) != nullptr;
    }
    static const char* element(const ATTR::Attribute* attribute, unsigned int i)
    {
        return attribute ? attribute->get_values(i) : nullptr;
    }

    DB::Access<T> m_access;
    // Empty while the object is its own root.
    DB::Access<Object> m_root_access;
    const T* m_object = nullptr;
    const Object* m_root = nullptr;
    DB::Transaction* m_transaction = nullptr;
    // The const getters fill these on first use, so a const call can still write to the accessor.
    // Null means absent only when the matching looked flag is set.
    mutable const ATTR::Attribute* m_normal = nullptr;
    mutable const ATTR::Attribute* m_derivs = nullptr;
    mutable const ATTR::Attribute* m_texture0 = nullptr;
    mutable const ATTR::Attribute* m_motion = nullptr;
    mutable const ATTR::Attribute* m_material = nullptr;
    mutable bool m_normal_looked = false;
    mutable bool m_derivs_looked = false;
    mutable bool m_texture0_looked = false;
    mutable bool m_motion_looked = false;
    mutable bool m_material_looked = false;
};

} // namespace SCENE
} // namespace QV

#endif
