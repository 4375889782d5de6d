// Leaf records, their pages, scene versions, inheritance data and the traversed options arrive from other hosts and
// from swap files. The first byte picks the class; the rest is its stream form. What reads back
// without a fault must write the same bytes again, and an inheritance tree that is accepted must
// be walkable and numberable.
#include "scene/traverse/traverse_inheritance.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_options.h"
#include "scene/traverse/traverse_scene_element.h"

#include "base/attr/attr_module.h"
#include "base/log/testing/log_capture.h"
#include "base/system/module.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace QV::TRAVERSE;

std::unique_ptr<QV::SERIAL::Serializable> make(unsigned int kind)
{
    switch (kind) {
    case 0: return std::make_unique<Leaf>();
    case 1: return std::make_unique<Leaf_object>();
    case 2: return std::make_unique<Leaf_light>();
    case 3: return std::make_unique<Leaf_assembly>();
    case 4: return std::make_unique<Movable_group>();
    case 5: return std::make_unique<Scene_leaf_camera>();
    case 6: return std::make_unique<Inheritance_data>();
    case 7: return std::make_unique<Light_vector::Page>();
    case 8: return std::make_unique<Assembly_set::Page>();
    default: return std::make_unique<Group_vector::Page>();
    }
}

std::string bytes_of(const QV::SERIAL::Serializable& object)
{
    QV::SERIAL::Buffer_serializer out;
    object.serialize(&out);
    return std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static QV::SERIAL::Deserialization_manager* manager = [] {
        QV::LOG::TESTING::start_quiet_logger();
        static QV::SYSTEM::Access_module<QV::ATTR::Attr_module> attr;
        QV::SERIAL::Deserialization_manager* made = QV::SERIAL::Deserialization_manager::create();
        if (attr.get())
            attr->register_for_serialization(made);
        return made;
    }();
    const unsigned int kind = data[0] % 13;
    if (kind == 12) {
        // A whole traversed scene element: options, tables, boxes and versions.
        QV::SERIAL::Buffer_deserializer in(manager);
        Scene scene;
        if (!in.deserialize(&scene, data + 1, size - 1))
            return 0;
        std::set<QV::DB::Tag> references;
        scene.get_references(&references);
        if (references.size() > size)
            __builtin_trap();
        return 0;
    }
    if (kind == 11) {
        // The traversed options in their leaf form, as the traversed scene streams them.
        QV::SERIAL::Buffer_deserializer in(manager);
        in.reset(data + 1, size - 1);
        Leaf_options options;
        options.deserialize_leaf(&in);
        if (!in.is_valid())
            return 0;
        QV::SERIAL::Buffer_serializer out;
        options.serialize_leaf(&out);
        QV::SERIAL::Buffer_deserializer second(manager);
        second.reset(out.get_buffer(), out.get_buffer_size());
        Leaf_options again;
        again.deserialize_leaf(&second);
        if (!second.is_valid())
            __builtin_trap();
        return 0;
    }
    QV::SERIAL::Buffer_deserializer in(nullptr);
    if (kind == 10) {
        Scene_version version;
        in.reset(data + 1, size - 1);
        version.deserialize(&in);
        return 0;
    }
    std::unique_ptr<QV::SERIAL::Serializable> object = make(kind);
    if (!in.deserialize(object.get(), data + 1, size - 1))
        return 0;
    const std::string bytes = bytes_of(*object);
    std::unique_ptr<QV::SERIAL::Serializable> again = make(kind);
    QV::SERIAL::Buffer_deserializer second(nullptr);
    if (!second.deserialize(again.get(), reinterpret_cast<const uint8_t*>(bytes.data()),
                            bytes.size()) ||
        bytes_of(*again) != bytes)
        __builtin_trap();
    if (kind == 6) {
        Inheritance_data& tree = static_cast<Inheritance_data&>(*object);
        if (!tree.m_tree.check().empty())
            __builtin_trap();
        tree.finalize();
        for (uint32_t i = 0; i < tree.m_tree.m_nodes.size(); ++i)
            if (tree.m_tree.depth_first(i).size() > tree.m_tree.m_nodes.size())
                __builtin_trap();
        if (!tree.m_tree.m_nodes.empty())
            tree.remove_subtree(0);
    }
    return 0;
}
