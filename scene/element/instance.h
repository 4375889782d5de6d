// Instances: one item placed in its parent's space with a transform and a motion transform.
#ifndef SCENE_ELEMENT_INSTANCE_H
#define SCENE_ELEMENT_INSTANCE_H

#include "scene/element/scene.h"

#include "qv/math.h"

namespace QV {
namespace INSTANCE {

typedef qv::math::Matrix<double, 4, 4> Matrix4x4d;

// Refers to its item by tag and holds its matrices by value, so copies of an instance share the
// item but can be moved about independently.
class Instance
    : public SCENE::Scene_element<Instance, SCENE::make_class_id('_', 'I', 'n', 's')> {
public:
    // Null matrices stand for the identity.
    Instance(DB::Tag item = DB::Tag(), const Matrix4x4d* transform = nullptr,
             const Matrix4x4d* transform_motion = nullptr);
    // With the copy operations and a destructor declared, the class gets no move operations, so
    // moving an instance copies it.
    Instance(const Instance& other) = default;
    Instance& operator=(const Instance& other) = default;
    // Resets the tag in this object only; nothing is removed from the database.
    ~Instance() override { detach(); }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Journal_type get_journal_flags() const override;
    unsigned int bundle(DB::Tag* results, unsigned int size) const override;
    void get_scene_element_references(std::set<DB::Tag>* result) const override;

    // Replaces the item held before, unlike Group::attach, which appends.
    void attach(DB::Tag item) { m_item = item; }
    void detach() { m_item = DB::Tag(); }
    DB::Tag get_item() const { return m_item; }
    // The reference is to the member itself: it shows later set_transform calls and ends with the
    // instance.
    const Matrix4x4d& get_transform() const { return m_transform; }
    const Matrix4x4d& get_transform_motion() const { return m_transform_motion; }
    void set_transform(const Matrix4x4d& matrix) { m_transform = matrix; }
    void set_transform_motion(const Matrix4x4d& matrix) { m_transform_motion = matrix; }

private:
    DB::Tag m_item;
    Matrix4x4d m_transform;
    Matrix4x4d m_transform_motion;
};

} // namespace INSTANCE
} // namespace QV

#endif
