// A database with the scene elements and the traversal's records registered, and one open
// transaction of the global scope, committed when the test ends; and the builders of small
// scene graphs that the traversal tests walk.
#pragma once

#include "base/log/testing/log_capture.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_scene_element.h"

#include "base/attr/attribute.h"
#include "scene/element/camera.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/material.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/select.h"
#include "scene/traverse/traverse_leaves.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace traversal_testing {

using QV::ATTR::Attribute;
using QV::ATTR::Attribute_ptr;
using QV::DB::Tag;
using QV::TRAVERSE::ATTR_MATERIAL;
using QV::TRAVERSE::Matrix4d;

// The offsets go into row 3, not column 3: translate(2, 0, 0) is the identity with m(3, 0) equal
// to 2.
inline Matrix4d translate(double x, double y, double z)
{
    Matrix4d m = Matrix4d::identity();
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

// Builds a boolean attribute and attaches it to the element. The value is stored as one byte, 1 or
// 0, and the caller may choose a propagation other than the standard one.
inline void set_flag(QV::SCENE::Scene_element_base* element, unsigned int id, bool value,
                     QV::ATTR::Attribute_propagation propagation = QV::ATTR::PROPAGATION_STANDARD)
{
    auto* attribute = new Attribute(id, QV::ATTR::TYPE_BOOLEAN);
    attribute->set_global(true);
    attribute->set_propagation(propagation);
    *attribute->set_values(0) = value ? 1 : 0;
    element->get_attributes().attach(Attribute_ptr(attribute));
}

// Stores the list as one attribute holding an array of tags, so the order of the vector is the
// order of the materials.
inline void set_materials(QV::SCENE::Scene_element_base* element,
                          const std::vector<Tag>& materials)
{
    auto* attribute = new Attribute(ATTR_MATERIAL, QV::ATTR::TYPE_TAG, 1,
                                    static_cast<unsigned int>(materials.size()));
    attribute->set_global(true);
    for (std::size_t i = 0; i < materials.size(); ++i) {
        const std::uint32_t raw = materials[i].get_uint();
        // The value storage is raw bytes, so each tag's 32-bit number is copied to its own 4-byte
        // slot: the third material starts at byte 8.
        std::memcpy(attribute->set_values(0) + 4 * i, &raw, 4);
    }
    element->get_attributes().attach(Attribute_ptr(attribute));
}

} // namespace traversal_testing

class Traversal_db_test : public ::testing::Test {
protected:
    Traversal_db_test()
        : log(0xFFF), manager(QV::SERIAL::Deserialization_manager::create()),
          db(new QV::DBTX::Database_impl(manager, 4, false)),
          transaction(db->get_global_scope()->start_transaction())
    {
        // Both registrations fill the manager that the database was given, and they run before a
        // test body can store anything.
        QV::SCENE::TESTING::register_all(manager);
        QV::TRAVERSE::register_traversal_classes(manager);
    }
    ~Traversal_db_test() override
    {
        // The order matters: the transaction is finished before its database closes, and the
        // manager, which the database was built with, is released last.
        transaction->commit();
        transaction->unpin();
        db->close();
        QV::SERIAL::Deserialization_manager::release(manager);
    }
    // Repeated inside the class because it lies outside traversal_testing. Derived tests can then
    // use the short names without a using declaration.
    typedef QV::DB::Tag Tag;
    typedef QV::ATTR::Attribute Attribute;
    typedef QV::ATTR::Attribute_ptr Attribute_ptr;
    using Matrix4d = QV::TRAVERSE::Matrix4d;
    Tag store(QV::DB::Element_base* element, const char* name)
    {
        return transaction->store(element, name);
    }
    // A stored object whose box runs from (0, 0, 0) to (1, 1, 1). A test can therefore work out
    // the expected boxes by hand after a move or a displacement.
    Tag cube(const char* name, float displace = 0.0f)
    {
        auto* object = new QV::SCENE::Object_tri;
        QV::SCENE::Bbox box;
        box.min = QV::SCENE::make_vector3(0, 0, 0);
        box.max = QV::SCENE::make_vector3(1, 1, 1);
        object->set_bbox(box);
        object->set_bbox_m(QV::SCENE::Bbox::zero());
        object->set_max_displace(displace);
        return store(object, name);
    }
    Tag instance(const char* name, Tag item, const Matrix4d& m,
                 QV::INSTANCE::Instance** out = nullptr)
    {
        auto* element = new QV::INSTANCE::Instance(item, &m);
        // Gives the test the element itself besides its tag, for example to attach flags or
        // materials to it.
        if (out)
            *out = element;
        return store(element, name);
    }
    Tag group(const char* name, const std::vector<Tag>& members,
              QV::GROUP::Group** out = nullptr)
    {
        auto* element = new QV::GROUP::Group;
        for (Tag member : members)
            element->attach(member);
        if (out)
            *out = element;
        return store(element, name);
    }
    // A material with a function tag in the groups of the given shader types.
    Tag material(const char* name, std::vector<int> types)
    {
        auto* element = new QV::MATERIAL::Material;
        // The attached tag is a fixed number, not one returned by store(). It makes the group
        // non-empty without building a function element.
        for (int type : types)
            element->edit_group(QV::MATERIAL::Shader_type(type))->attach(Tag(999));
        return store(element, name);
    }
    Tag camera_instance(const char* name, const Matrix4d& m)
    {
        // The camera is stored first because the instance needs its tag. For the name "view" the
        // camera is stored as "view_cam" and the returned tag is the instance's.
        const Tag camera = store(new QV::CAMERA::Camera, (std::string(name) + "_cam").c_str());
        return instance(name, camera, m);
    }
    Tag select(const char* name, const std::vector<Tag>& members, Tag function = Tag(),
               QV::SELECT::Select** out = nullptr)
    {
        auto* element = new QV::SELECT::Select;
        for (Tag member : members)
            element->attach(member);
        // Called even with the default tag, which leaves the select without a function.
        element->set_function(function);
        if (out)
            *out = element;
        return store(element, name);
    }
    // A selector choosing by the inherited scalar "lod" against ascending thresholds.
    Tag lod_selector(const std::vector<int>& thresholds)
    {
        const Tag decl = store(new QV::FUNCDECL::Function_decl, "select_attribute");
        auto* function =
            new QV::FUNCTION::Function(QV::DB::Typed_tag<QV::FUNCDECL::Function_decl>(decl));
        // Declared with size 0 because the array is dynamic: the value holds a count and a pointer
        // to separate storage, not the numbers themselves.
        auto* values = new Attribute(QV::ATTR::TYPE_INT32, "values", 0, 1);
        const std::uint32_t count = std::uint32_t(thresholds.size());
        // The extra byte keeps the allocation non-empty for an empty list. Thresholds {10, 20}
        // give a count of 2 and a 9-byte buffer, of which 8 bytes are filled.
        char* storage = new char[thresholds.size() * 4 + 1]();
        std::memcpy(storage, thresholds.data(), thresholds.size() * 4);
        std::memcpy(values->set_values(0), &count, sizeof count);
        // Copies the pointer, not what it points to, so the buffer must stay allocated after this
        // function returns.
        std::memcpy(values->set_values(0) + QV::ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, &storage,
                    sizeof storage);
        function->get_input().attach(Attribute_ptr(values));
        auto* name = new Attribute(QV::ATTR::TYPE_STRING, "attribute_name");
        name->set_value_string("lod");
        function->get_input().attach(Attribute_ptr(name));
        return store(function, "selector");
    }

    // Members are initialised in this order, whatever the constructor's list says. The database
    // needs the manager and the transaction needs the database, so they must not be reordered.
    QV::LOG::TESTING::Log_capture log;
    QV::SERIAL::Deserialization_manager* manager;
    QV::DBTX::Database_impl* db;
    QV::DB::Transaction* transaction;
};
