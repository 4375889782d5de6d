// Iteration over the static regions of the top-level objects of a traversed scene. The region
// list element belongs to the geometry approximation, which is built on this folder; the
// iterator is a template over that class so that the scene side names none of it:
//
//   typedef TRAVERSE::Static_region_iterator<GAP::Static_region_list> Iterator;
//   for (Iterator it = scene.static_regions_begin<GAP::Static_region_list>(),
//                 end = scene.static_regions_end<GAP::Static_region_list>();
//        it != end; ++it)
//       split(it.get_object_id(), *it);
//
// Region_list is a database element with a CLASS_ID, size() and operator[](uint32_t). Objects
// without a list, or with an empty one, are passed over, so every position before the end
// names one region. Advancing re-points the access's object accessor at the current object.
#ifndef SCENE_TRAVERSE_TRAVERSE_STATIC_REGIONS_H
#define SCENE_TRAVERSE_TRAVERSE_STATIC_REGIONS_H

#include "db/core/access.h"
#include "scene/traverse/traverse_access.h"

#include <cstdint>
#include <utility>

namespace QV {
namespace TRAVERSE {

template <class Region_list>
class Static_region_iterator {
public:
    Static_region_iterator(const Access_scene* scene, bool at_end)
        : m_access_scene(scene), m_transaction(scene->get_transaction())
    {
        const std::uint64_t count = scene->nr_of_objects(Leaf_id::TOP_LEVEL);
        m_object = at_end ? count : 0;
        open();
        settle();
    }

    bool operator==(const Static_region_iterator& other) const
    {
        return m_access_scene == other.m_access_scene && m_object == other.m_object &&
               m_region == other.m_region;
    }
    bool operator!=(const Static_region_iterator& other) const { return !(*this == other); }

    Static_region_iterator& operator++()
    {
        if (m_object < object_count()) {
            ++m_region;
            settle();
        }
        return *this;
    }

    Leaf_id get_object_id() const
    {
        return Leaf_id(Leaf_id::TOP_LEVEL, static_cast<std::uint32_t>(m_object));
    }
    std::uint64_t get_region_index() const { return m_region; }
    // Empty at the end.
    const DB::Access<Region_list>& get_region_list() const { return m_region_list; }
    // Only before the end.
    auto operator*() const -> decltype(std::declval<const Region_list&>()[0u])
    {
        return (*m_region_list.get_ptr())[static_cast<std::uint32_t>(m_region)];
    }

private:
    std::uint64_t object_count() const
    {
        return m_access_scene->nr_of_objects(Leaf_id::TOP_LEVEL);
    }
    // Opens the list of the current object, or holds none at the end.
    void open()
    {
        m_region = 0;
        if (m_object >= object_count()) {
            m_object = object_count();
            m_region_list.set_access(DB::Tag(), nullptr);
            return;
        }
        const Leaf_object* object =
            m_access_scene->get_leaf_object(get_object_id()).get_record();
        m_region_list.set_access(object ? object->m_static_region_list : DB::Tag(),
                                 m_transaction);
    }
    std::uint64_t region_count() const
    {
        const Region_list* list = m_region_list.get_ptr();
        return list ? list->size() : 0;
    }
    // Moves on past objects whose regions are used up or that have none.
    void settle()
    {
        while (m_object < object_count() && m_region >= region_count()) {
            ++m_object;
            open();
        }
    }

    std::uint64_t m_object = 0;
    std::uint64_t m_region = 0;
    DB::Access<Region_list> m_region_list;
    const Access_scene* m_access_scene;
    DB::Transaction* m_transaction;
};

template <class Region_list>
Static_region_iterator<Region_list> Access_scene::static_regions_begin() const
{
    return Static_region_iterator<Region_list>(this, false);
}

template <class Region_list>
Static_region_iterator<Region_list> Access_scene::static_regions_end() const
{
    return Static_region_iterator<Region_list>(this, true);
}

} // namespace TRAVERSE
} // namespace QV

#endif
