// Small serialisable classes for the tests and the fuzz target: a leaf with one number, and
// a node that holds a shared reference, an owned child and a few composite values.
#pragma once

#include "base/serial/serial.h"

#include <set>
#include <string>

namespace QV {
namespace SERIAL {
namespace TEST {

const u32 LEAF_ID = 0x744C6566; // "tLef"
const u32 NODE_ID = 0x744E6F64; // "tNod"
const u32 OTHER_ID = 0x744F7468; // "tOth"

// Every live test object, so that a caller can free what a failed read left behind.
inline std::set<Serializable*>& live_objects()
{
    static std::set<Serializable*> objects;
    return objects;
}

struct Tracked : Serializable {
    Tracked() { live_objects().insert(this); }
    Tracked(const Tracked&) = delete;
    ~Tracked() override { live_objects().erase(this); }
};

inline void free_live_objects()
{
    while (!live_objects().empty())
        delete *live_objects().begin();
}

struct Leaf : Tracked {
    u32 value = 0;
    u32 get_class_id() const override { return LEAF_ID; }
    const Serializable* serialize(Serializer* s) const override
    {
        s->write(value);
        return this + 1;
    }
    Serializable* deserialize(Deserializer* d) override
    {
        d->read(&value);
        return this + 1;
    }
};

// Same body as a leaf, another class.
struct Other : Leaf {
    u32 get_class_id() const override { return OTHER_ID; }
};

// Owns nothing: the references are freed through live_objects().
struct Node : Tracked {
    u32 value = 0;
    Serializable* shared = nullptr;
    Serializable* owned = nullptr;
    std::string name;
    CONT::Array<u32> numbers;
    CONT::Bitvector bits;

    u32 get_class_id() const override { return NODE_ID; }
    const Serializable* serialize(Serializer* s) const override
    {
        s->write(value);
        s->serialize(shared, true);
        s->serialize(owned, false);
        s->write(name);
        s->write(numbers);
        s->write(bits);
        return this + 1;
    }
    Serializable* deserialize(Deserializer* d) override
    {
        d->read(&value);
        shared = d->deserialize(true);
        owned = d->deserialize(false);
        d->read(&name);
        d->read(&numbers);
        d->read(&bits);
        return this + 1;
    }
};

inline Deserialization_manager* make_manager()
{
    Deserialization_manager* m = Deserialization_manager::create();
    m->register_class(LEAF_ID, &factory<Leaf>);
    m->register_class(NODE_ID, &factory<Node>);
    m->register_class(OTHER_ID, &factory<Other>);
    return m;
}

} // namespace TEST
} // namespace SERIAL
} // namespace QV
