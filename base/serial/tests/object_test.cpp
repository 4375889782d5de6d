/*
 * Checks that whole objects survive being written and read back, and how writer and reader keep
 * track of which object is which. The fixture gives each of its tests a registry that turns class
 * ids into new objects, and clears up the objects left over. Most tests write to a
 * Buffer_serializer and read with a Buffer_deserializer, either by a single call that must use up
 * the whole range or by reset followed by one read per object. The last tests work on the registry
 * itself and on the keys that tell objects apart, also from several threads.
 */
#include "base/serial/serial.h"
#include "base/serial/testing/test_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <thread>
#include <vector>

using namespace QV::SERIAL;
using namespace QV::SERIAL::TEST;

namespace {

// Owns the registry that the readers in the tests borrow. Tests may leave objects they created or
// read on the heap, since the destructor frees them.
class Objects : public testing::Test {
protected:
    Objects() : manager(make_manager()) {}
    ~Objects() override
    {
        // Runs after the test body has returned, so the test's stack objects are already gone and
        // whatever is still listed as live was left on the heap.
        free_live_objects();
        Deserialization_manager::release(manager);
    }
    Deserialization_manager* manager;
};

// An object with an empty body: both methods leave the stream untouched and return the address
// just past the object. It serves where only construction, deletion or the object key matters.
struct Plain : Serializable {
    u32 get_class_id() const override { return 1; }
    const Serializable* serialize(Serializer*) const override { return this + 1; }
    Serializable* deserialize(Deserializer*) override { return this + 1; }
};

// Takes a copy, so a test can compare it with what the same serializer holds after further writes
// or a reset.
std::vector<u8> bytes_of(const Buffer_serializer& s)
{
    return std::vector<u8>(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
}

} // namespace

// Fills each part of a Node with a different value, so that parts swapped or skipped in the stream
// would show up as a wrong value on the way back.
TEST_F(Objects, round_trip_of_a_node_with_every_part)
{
    Leaf* shared = new Leaf;
    shared->value = 5;
    Leaf* owned = new Leaf;
    owned->value = 6;
    Node* node = new Node;
    node->value = 1;
    node->shared = shared;
    node->owned = owned;
    node->name = "name";
    node->numbers.append(10);
    node->numbers.append(20);
    // Eleven bits take two bytes, and bit 10 is the last valid one, in the second byte. Checking
    // that bit 9 stays clear catches a shift by one.
    node->bits.resize(11);
    node->bits.set(10);

    Buffer_serializer s;
    s.serialize(node, false);
    Buffer_deserializer d(manager);
    Node* back = dynamic_cast<Node*>(d.deserialize(s.get_buffer(), s.get_buffer_size()));
    // This has to be an ASSERT, because the lines below dereference the result.
    ASSERT_NE(back, nullptr) << d.get_error();
    EXPECT_EQ(back->value, 1u);
    ASSERT_NE(dynamic_cast<Leaf*>(back->shared), nullptr);
    EXPECT_EQ(static_cast<Leaf*>(back->shared)->value, 5u);
    EXPECT_EQ(static_cast<Leaf*>(back->owned)->value, 6u);
    EXPECT_EQ(back->name, "name");
    ASSERT_EQ(back->numbers.size(), 2u);
    EXPECT_EQ(back->numbers[1], 20u);
    EXPECT_EQ(back->bits.size(), 11u);
    EXPECT_TRUE(back->bits.test(10));
    EXPECT_FALSE(back->bits.test(9));
    EXPECT_TRUE(d.get_error().empty());
}

// The two objects are read one at a time after reset, since the single call that takes a range
// refuses bytes left over after the first object. The second read finds a known identity and hands
// back the object already built.
TEST_F(Objects, shared_object_read_twice_is_one_object)
{
    Leaf leaf;
    leaf.value = 9;
    Buffer_serializer s;
    s.serialize(&leaf, true);
    s.serialize(&leaf, true);
    Buffer_deserializer d(manager);
    d.reset(s.get_buffer(), s.get_buffer_size());
    Serializable* first = d.deserialize(true);
    Serializable* second = d.deserialize(true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(d.get_remaining(), 0u);
}

// A cycle works only if both sides note the object before they handle its body. Otherwise the
// writer would write the node inside itself without end, and the reader would meet an identity it
// doesn't know yet.
TEST_F(Objects, self_reference_reads_back_as_one_object)
{
    Node node;
    node.shared = &node;
    Buffer_serializer s;
    s.serialize(&node, true);
    Buffer_deserializer d(manager);
    d.reset(s.get_buffer(), s.get_buffer_size());
    Node* back = dynamic_cast<Node*>(d.deserialize(true));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->shared, back);
    EXPECT_TRUE(d.is_valid());
    EXPECT_EQ(d.get_remaining(), 0u);
}

// A repeated write adds just the eight bytes of the identity. After reset the serializer has
// forgotten the object and counts from 1 again, so the output equals the first write byte for
// byte.
TEST_F(Objects, reset_writes_a_shared_object_in_full_again)
{
    Leaf leaf;
    Buffer_serializer s;
    s.serialize(&leaf, true);
    const std::vector<u8> first = bytes_of(s);
    s.serialize(&leaf, true);
    EXPECT_EQ(s.get_buffer_size(), first.size() + 8);
    s.reset();
    s.serialize(&leaf, true);
    EXPECT_EQ(bytes_of(s), first);
}

// Each write of 16 bytes is complete although it is the same object. Identities are big-endian, so
// their lowest bytes are at 7 and at 16 + 7 = 23, holding 1 and 2.
TEST_F(Objects, unshared_writes_take_fresh_identities)
{
    Leaf leaf;
    Buffer_serializer s;
    s.serialize(&leaf, false);
    s.serialize(&leaf, false);
    const std::vector<u8> b = bytes_of(s);
    ASSERT_EQ(b.size(), 32u);
    EXPECT_EQ(b[7], 1);
    EXPECT_EQ(b[23], 2);
}

// Builds two objects one after the other in the same storage. A writer that recognised objects by
// address alone would take the second for the first and write just its identity, and the reader
// would then return the same object twice.
TEST_F(Objects, reused_address_of_another_class_is_a_new_object)
{
    // Large enough and aligned for either class, since both are constructed here in turn.
    alignas(Leaf) alignas(Other) unsigned char storage[sizeof(Leaf) > sizeof(Other) ? sizeof(Leaf) : sizeof(Other)];
    Buffer_serializer s;
    Leaf* leaf = new (storage) Leaf;
    leaf->value = 1;
    s.serialize(leaf, true);
    leaf->~Leaf();
    Other* other = new (storage) Other;
    other->value = 2;
    s.serialize(other, true);
    other->~Other();

    Buffer_deserializer d(manager);
    d.reset(s.get_buffer(), s.get_buffer_size());
    Serializable* a = d.deserialize(true);
    Serializable* b = d.deserialize(true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->get_class_id(), LEAF_ID);
    EXPECT_EQ(b->get_class_id(), OTHER_ID);
    EXPECT_EQ(static_cast<Leaf*>(b)->value, 2u);
    EXPECT_EQ(d.get_remaining(), 0u);
}

// Harder than the case above, because neither the address nor the class id differs. The stream
// must hold object 1 in full, its identity alone, then object 2 in full, which gives three reads
// and two distinct objects.
TEST_F(Objects, reused_address_of_the_same_class_is_a_new_object)
{
    alignas(Leaf) unsigned char storage[sizeof(Leaf)];
    Buffer_serializer s;
    Leaf* first = new (storage) Leaf;
    first->value = 1;
    s.serialize(first, true);
    s.serialize(first, true);  // the same object again: its identity alone
    first->~Leaf();
    Leaf* second = new (storage) Leaf;
    second->value = 2;
    s.serialize(second, true);
    second->~Leaf();

    Buffer_deserializer d(manager);
    d.reset(s.get_buffer(), s.get_buffer_size());
    Serializable* a = d.deserialize(true);
    Serializable* again = d.deserialize(true);
    Serializable* b = d.deserialize(true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    EXPECT_EQ(static_cast<Leaf*>(a)->value, 1u);
    EXPECT_EQ(static_cast<Leaf*>(b)->value, 2u);
    EXPECT_EQ(d.get_remaining(), 0u);
}

// The Leaf takes 16 bytes. With 17 the object reads well but one byte is left, and with 15 its
// four-byte value finds only three; both must give null and a message naming the cause.
TEST_F(Objects, top_level_read_must_consume_the_range_exactly)
{
    Leaf leaf;
    leaf.value = 4;
    Buffer_serializer s;
    s.serialize(&leaf, false);
    std::vector<u8> bytes = bytes_of(s);
    Buffer_deserializer d(manager);
    Serializable* ok = d.deserialize(bytes.data(), bytes.size());
    ASSERT_NE(ok, nullptr);
    // Deleted by hand so that the count of live objects at the end covers nothing but the stack
    // object and possible leftovers of the refused reads.
    delete ok;

    bytes.push_back(0);
    EXPECT_EQ(d.deserialize(bytes.data(), bytes.size()), nullptr);
    EXPECT_NE(d.get_error().find("1 bytes left unread"), std::string::npos) << d.get_error();
    bytes.resize(bytes.size() - 2);
    EXPECT_EQ(d.deserialize(bytes.data(), bytes.size()), nullptr);
    EXPECT_NE(d.get_error().find("passes the end"), std::string::npos) << d.get_error();
    // The refused objects were deleted: only the one on the stack is left.
    EXPECT_EQ(live_objects().size(), 1u);
}

// Calling serialize on the object itself writes its body alone, with no identity or class id, so
// the stream is four bytes long. The matching read fills an object the caller already has, and
// fails when given just three of them.
TEST_F(Objects, body_of_an_existing_object)
{
    Leaf leaf;
    leaf.value = 0x01020304;
    Buffer_serializer s;
    leaf.serialize(&s);
    Leaf back;
    Buffer_deserializer d(manager);
    EXPECT_TRUE(d.deserialize(&back, s.get_buffer(), s.get_buffer_size()));
    EXPECT_EQ(back.value, 0x01020304u);
    EXPECT_FALSE(d.deserialize(&back, s.get_buffer(), 3));
}

TEST_F(Objects, unknown_class_id_fails_with_its_name)
{
    // Identity 1, a class id that isn't registered, and four bytes that would be the body. The
    // message must show the id both as a number and as characters.
    const u8 data[] = {0, 0, 0, 0, 0, 0, 0, 1, 'z', 'z', 'z', 'z', 0, 0, 0, 0};
    Buffer_deserializer d(manager);
    EXPECT_EQ(d.deserialize(data, sizeof data), nullptr);
    EXPECT_FALSE(d.is_valid());
    EXPECT_NE(d.get_error().find("unknown class id 0x7a7a7a7a ('zzzz')"), std::string::npos)
        << d.get_error();
}

// A reader can be made without a registry, but then it has no way to construct objects, so it must
// return null and say why.
TEST_F(Objects, reader_without_registry_refuses_objects)
{
    Leaf leaf;
    Buffer_serializer s;
    s.serialize(&leaf, false);
    Buffer_deserializer d(nullptr);
    EXPECT_EQ(d.deserialize(s.get_buffer(), s.get_buffer_size()), nullptr);
    EXPECT_FALSE(d.get_error().empty());
}

// An object whose reading runs out of memory, as a hostile count or length can make it.
struct Greedy : Serializable {
    static const u32 ID = 0x47524459; // "GRDY"
    u32 get_class_id() const override { return ID; }
    const Serializable* serialize(Serializer*) const override { return this + 1; }
    Serializable* deserialize(Deserializer*) override { throw std::bad_alloc(); }
};

// An exception thrown inside an object's body must end up as an ordinary reader failure: null or
// false, with a message. Both ways in are tried, a new object and an existing one.
TEST_F(Objects, allocation_failure_fails_the_reader_and_never_escapes)
{
    // Without this registration the read would stop at the unknown class id and the throwing body
    // would not be reached.
    manager->register_class(Greedy::ID, &factory<Greedy>);
    Greedy greedy;
    Buffer_serializer s;
    s.serialize(&greedy, false);
    Buffer_deserializer d(manager);
    EXPECT_EQ(d.deserialize(s.get_buffer(), s.get_buffer_size()), nullptr);
    EXPECT_NE(d.get_error().find("does not fit in memory"), std::string::npos) << d.get_error();
    // The body of an existing object, read in place.
    Greedy target;
    EXPECT_FALSE(d.deserialize(&target, s.get_buffer(), s.get_buffer_size()));
    EXPECT_NE(d.get_error().find("does not fit in memory"), std::string::npos) << d.get_error();
}

// The stream is written by hand, so no chain of real objects has to be built. Each round writes a
// node up to the place where its owned object belongs, and the next round's node is then read as
// that object, one level deeper.
TEST_F(Objects, nesting_is_bounded)
{
    // A chain of nodes each owning the next, deeper than any reader accepts.
    Buffer_serializer s;
    const unsigned depth = Deserializer::MAX_NESTING + 5;
    for (unsigned i = 0; i < depth; ++i) {
        // Identities start at 1 because 0 stands for no object and would end the chain at once.
        s.write(static_cast<u64>(i + 1));
        s.write(NODE_ID);
        s.write(static_cast<u32>(0));         // value
        s.write(static_cast<u64>(0));         // no shared reference
    }
    Buffer_deserializer d(manager);
    d.reset(s.get_buffer(), s.get_buffer_size());
    d.deserialize(false);
    EXPECT_FALSE(d.is_valid());
    // The chain also breaks off at its end, so failing isn't proof enough. The text shows that the
    // nesting limit stopped the reader and not the end of the data.
    EXPECT_NE(d.get_error().find("nested deeper"), std::string::npos) << d.get_error();
}

// The first registration of an id wins, whether it is a function or a factory object, and a later
// one for the same id is ignored. The classes are registered crosswise, so the class id of what
// comes out tells which registration was used.
TEST(Deserialization_manager, registry_rules)
{
    // Remembers the id it was asked for, to show that construct passes it on, and returns a Leaf
    // whatever the id is.
    struct Counting_factory : IDeserialization_factory {
        u32 asked = 0;
        Serializable* create(u32 class_id) override
        {
            asked = class_id;
            return new Leaf;
        }
    };
    Counting_factory object_factory;
    Deserialization_manager_impl m;
    m.register_class(LEAF_ID, &factory<Other>);
    m.register_class(LEAF_ID, &factory<Leaf>); // the first registration stays
    m.register_class(0x80000001u, &object_factory);
    m.register_class(0x80000001u, &factory<Other>);
    // Four calls but two different ids: the ignored registrations must not be counted.
    EXPECT_EQ(m.get_class_count(), 2u);
    EXPECT_TRUE(m.is_registered(LEAF_ID));
    EXPECT_TRUE(m.is_registered(0x80000001u));
    EXPECT_FALSE(m.is_registered(NODE_ID));
    EXPECT_EQ(m.construct(NODE_ID), nullptr);
    Serializable* a = m.construct(LEAF_ID);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->get_class_id(), OTHER_ID);
    Serializable* b = m.construct(0x80000001u);
    EXPECT_EQ(object_factory.asked, 0x80000001u);
    EXPECT_EQ(b->get_class_id(), LEAF_ID);
    delete a;
    delete b;
    Deserialization_manager::release(nullptr);
}

// Registers 200 ids and then has four threads look up 400, of which the upper 200 are unknown, so
// each thread must find exactly 200. Registration is finished before the first thread starts; what
// runs in parallel is lookup only.
TEST(Deserialization_manager, many_classes_and_concurrent_lookups)
{
    Deserialization_manager* m = Deserialization_manager::create();
    for (u32 id = 0; id < 200; ++id)
        m->register_class(id * 7919u, &factory<Plain>);
    std::vector<std::thread> threads;
    std::vector<int> found(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([m, t, &found] {
            for (u32 id = 0; id < 400; ++id) {
                Serializable* o = m->construct(id * 7919u);
                if (o) {
                    // Each thread counts in its own element of a vector that isn't resized while
                    // they run, so no lock is needed.
                    ++found[t];
                    delete o;
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int n : found)
        EXPECT_EQ(n, 200);
    Deserialization_manager::release(m);
}

// The writer tells objects apart by key, so no two objects made at once on different threads,
// nor an object and its copy, may share one; and none may be 0, the key of no object.
TEST(Object_keys, differ_across_threads_and_copies)
{
    // Each round yields two keys, one of an object and one of its copy, which makes 6 * 3000 * 2 =
    // 36000 in all.
    constexpr int THREADS = 6, EACH = 3000;
    std::vector<std::vector<u64>> keys(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&keys, t] {
            for (int i = 0; i < EACH; ++i) {
                // Both objects die at the end of the round and the next pair will usually get the
                // same addresses, so the test also demands that keys of dead objects aren't used
                // again.
                Plain made;
                Plain copy(made);
                keys[t].push_back(made.get_object_key());
                keys[t].push_back(copy.get_object_key());
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::vector<u64> all;
    for (const std::vector<u64>& k : keys)
        all.insert(all.end(), k.begin(), k.end());
    // Sorting brings a possible 0 to the front and puts equal keys next to each other, so two
    // simple checks cover all threads at once.
    std::sort(all.begin(), all.end());
    EXPECT_NE(all.front(), 0u);
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}
