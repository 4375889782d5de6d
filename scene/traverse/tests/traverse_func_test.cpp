/*
 * Checks the offsets and addresses that Type_value_iterator gives while it walks the parameters of
 * a stored declaration. A test describes parameters as types, stores a declaration made of them
 * and walks it from BEGIN until the iterator equals a matching END. Each value is expected at the
 * next offset its alignment allows after the previous one ends. Further tests cover outputs, block
 * addresses and comparison, and tags that must give an empty walk.
 */
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/tests/traversal_db_fixture.h"

#include "base/attr/attribute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace QV;
using QV::TRAVERSE::Type_value_iterator;

// Chains the members as siblings and hangs the first below a struct node. At least one member is
// required: for an empty list size() - 1 wraps round and there is no members[0].
ATTR::Type struct_of(std::vector<ATTR::Type> members)
{
    // Linked from the back, so each member already has its own successors when the one before it
    // takes it as next. Going forward would hand on members whose chain is not complete yet.
    for (size_t i = members.size() - 1; i > 0; --i)
        members[i - 1].set_next(members[i]);
    ATTR::Type node(ATTR::TYPE_STRUCT, "s");
    node.set_child(members[0]);
    return node;
}

// One parameter: an attribute id (the walk is in id order) and its type.
struct Param {
    uint32_t id;
    ATTR::Type type;
};

class Value_layout : public Traversal_db_test {
protected:
    // Wraps each parameter in an attribute and stores the declaration; the tag is what the
    // iterator is built from.
    DB::Tag declaration(const std::vector<Param>& inputs, const std::vector<Param>& outputs = {})
    {
        auto* decl = new FUNCDECL::Function_decl;
        for (const Param& p : inputs)
            decl->add_input(new ATTR::Attribute(p.id, p.type));
        for (const Param& p : outputs)
            decl->add_output(new ATTR::Attribute(p.id, p.type));
        return transaction->store(decl);
    }
    // (code, offset) of every value of the walk.
    std::vector<std::pair<int, uint64_t>> walk(DB::Tag decl, Type_value_iterator::Traversal how,
                                               Type_value_iterator::Site site =
                                                   Type_value_iterator::INPUTS)
    {
        std::vector<std::pair<int, uint64_t>> seen;
        // The end is built with the same declaration, block, traversal and site as the start,
        // since positions over different blocks do not compare equal.
        const Type_value_iterator end(decl, transaction, Type_value_iterator::END, nullptr, how,
                                      site);
        // The cap of 20 ends the loop even if the iterator never meets the end. The longest walk
        // expected here has five values, so a runaway walk shows up as a wrong list instead of a
        // hang.
        for (Type_value_iterator it(decl, transaction, Type_value_iterator::BEGIN, nullptr, how,
                                    site);
             it != end && seen.size() < 20; ++it)
            seen.emplace_back(int(it->get_code()), it.get_offset());
        return seen;
    }
};

// An array_size of 1 is a single value, a larger one a fixed array, and 0 a dynamic array.
ATTR::Type of(ATTR::Type_code code, uint32_t array_size = 1)
{
    return ATTR::Type(code, "v", array_size);
}

} // namespace

TEST_F(Value_layout, values_are_aligned_by_the_rules_of_each_walk)
{
    using ATTR::Type_code;
    typedef std::vector<std::pair<int, uint64_t>> Seen;
    // The boolean takes byte 0, the dscalar needs offset 8 and ends at 16, so the struct has size
    // 16 and alignment 8.
    const ATTR::Type bool_dscalar = struct_of({of(ATTR::TYPE_BOOLEAN), of(ATTR::TYPE_DSCALAR)});
    struct Case {
        const char* what;
        std::vector<Param> params;
        // TOP_LEVEL reports a struct as one value, while NESTED reports the struct node and then
        // goes down into its members.
        Type_value_iterator::Traversal how;
        Seen expected;
    };
    // In the first row the scalar ends at 4, the color takes 16 bytes up to 20, the boolean ends
    // at 21, and the dscalar moves up to 24. In the array row three int16 fill 6 bytes, the int8
    // ends at 7, and the dynamic array takes 16 bytes from 8 to 24. In the last row the struct
    // node is reported at 1 without being aligned; its boolean also sits at 1, and only the
    // dscalar moves up to 8.
    const Case cases[] = {
        {"scalar, color, boolean, dscalar",
         {{1, of(ATTR::TYPE_SCALAR)}, {2, of(ATTR::TYPE_COLOR)}, {3, of(ATTR::TYPE_BOOLEAN)},
          {4, of(ATTR::TYPE_DSCALAR)}},
         Type_value_iterator::TOP_LEVEL,
         {{ATTR::TYPE_SCALAR, 0}, {ATTR::TYPE_COLOR, 4}, {ATTR::TYPE_BOOLEAN, 20},
          {ATTR::TYPE_DSCALAR, 24}}},
        {"int32, dmatrix",
         {{1, of(ATTR::TYPE_INT32)}, {2, of(ATTR::TYPE_DMATRIX)}},
         Type_value_iterator::TOP_LEVEL,
         {{ATTR::TYPE_INT32, 0}, {ATTR::TYPE_DMATRIX, 8}}},
        {"a struct of boolean and dscalar aligns to 8 and fills 16",
         {{1, of(ATTR::TYPE_BOOLEAN)}, {2, bool_dscalar}, {3, of(ATTR::TYPE_INT8)}},
         Type_value_iterator::TOP_LEVEL,
         {{ATTR::TYPE_BOOLEAN, 0}, {ATTR::TYPE_STRUCT, 8}, {ATTR::TYPE_INT8, 24}}},
        {"a fixed array takes its element count, a dynamic one its slot",
         {{1, of(ATTR::TYPE_INT16, 3)}, {2, of(ATTR::TYPE_INT8)}, {3, of(ATTR::TYPE_SCALAR, 0)},
          {4, of(ATTR::TYPE_BOOLEAN)}},
         Type_value_iterator::TOP_LEVEL,
         {{ATTR::TYPE_INT16, 0}, {ATTR::TYPE_INT8, 6}, {ATTR::TYPE_SCALAR, 8},
          {ATTR::TYPE_BOOLEAN, 24}}},
        {"strings and run-length pointers take 8, tags 4",
         {{1, of(ATTR::TYPE_BOOLEAN)}, {2, of(ATTR::TYPE_STRING)}, {3, of(ATTR::TYPE_TEXTURE2D)},
          {4, of(ATTR::TYPE_RLE_UINT_PTR)}},
         Type_value_iterator::TOP_LEVEL,
         {{ATTR::TYPE_BOOLEAN, 0}, {ATTR::TYPE_STRING, 8}, {ATTR::TYPE_TEXTURE2D, 16},
          {ATTR::TYPE_RLE_UINT_PTR, 24}}},
        {"nested: a dynamic array, then a scalar",
         {{1, of(ATTR::TYPE_SCALAR, 0)}, {2, of(ATTR::TYPE_SCALAR)}},
         Type_value_iterator::NESTED,
         {{ATTR::TYPE_SCALAR, 0}, {ATTR::TYPE_SCALAR, 16}}},
        {"nested: the struct node takes no room, its members do",
         {{1, of(ATTR::TYPE_INT8)}, {2, bool_dscalar}, {3, of(ATTR::TYPE_SCALAR)}},
         Type_value_iterator::NESTED,
         {{ATTR::TYPE_INT8, 0}, {ATTR::TYPE_STRUCT, 1}, {ATTR::TYPE_BOOLEAN, 1},
          {ATTR::TYPE_DSCALAR, 8}, {ATTR::TYPE_SCALAR, 16}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walk(declaration(c.params), c.how), c.expected) << c.what;
}

TEST_F(Value_layout, outputs_values_and_positions)
{
    const DB::Tag decl = declaration({{1, of(ATTR::TYPE_INT8)}, {2, of(ATTR::TYPE_SCALAR)}},
                                     {{5, of(ATTR::TYPE_COLOR)}, {6, of(ATTR::TYPE_SCALAR)}});
    // Outputs are laid out apart from the inputs and start again at offset 0; the color fills 16
    // bytes, which puts the scalar at 16.
    EXPECT_EQ(walk(decl, Type_value_iterator::TOP_LEVEL, Type_value_iterator::OUTPUTS),
              (std::vector<std::pair<int, uint64_t>>{{ATTR::TYPE_COLOR, 0},
                                                     {ATTR::TYPE_SCALAR, 16}}));

    // Room for exactly the two inputs: the int8 at 0, then the scalar aligned to 4 and ending at
    // 8.
    char block[8] = {};
    Type_value_iterator it(decl, transaction, Type_value_iterator::BEGIN, block,
                           Type_value_iterator::TOP_LEVEL, Type_value_iterator::INPUTS);
    EXPECT_EQ(it.get_value(), block);
    // The postfix form returns the old position, so before stays at the start of the block while
    // it moves on to offset 4.
    const Type_value_iterator before = it++;
    EXPECT_EQ(before.get_value(), block);
    EXPECT_EQ(it.get_value(), block + 4);
    EXPECT_TRUE(before != it);
    // Iterators over other blocks are other positions.
    const Type_value_iterator elsewhere(decl, transaction, Type_value_iterator::BEGIN, nullptr,
                                        Type_value_iterator::TOP_LEVEL,
                                        Type_value_iterator::INPUTS);
    // Both stand on the first input at offset 0; only the block differs.
    EXPECT_FALSE(elsewhere == before);
    // A default-built iterator must take over the whole state by assignment. One more step then
    // passes the second and last input and reaches the end.
    Type_value_iterator copy;
    copy = it;
    ++copy;
    EXPECT_TRUE(copy == Type_value_iterator(decl, transaction, Type_value_iterator::END, block,
                                            Type_value_iterator::TOP_LEVEL,
                                            Type_value_iterator::INPUTS));
}

TEST_F(Value_layout, what_is_no_function_declaration_walks_nothing)
{
    auto* material = new MATERIAL::Material_decl;
    material->get_input().attach(ATTR::Attribute_ptr(new ATTR::Attribute(1, ATTR::TYPE_SCALAR)));
    const DB::Tag material_decl = transaction->store(material);
    // A material declaration does have inputs, one here. That makes the empty walk over its
    // outputs a matter of the site and not of a tag that cannot be read.
    EXPECT_EQ(walk(material_decl, Type_value_iterator::TOP_LEVEL).size(), 1u);
    struct Case {
        const char* what;
        DB::Tag tag;
        Type_value_iterator::Site site;
    };
    const Case cases[] = {
        {"outputs of a material declaration", material_decl, Type_value_iterator::OUTPUTS},
        {"a function instead of a declaration", transaction->store(new FUNCTION::Function),
         Type_value_iterator::INPUTS},
        {"the null tag", DB::Tag(), Type_value_iterator::INPUTS},
        {"a tag that names nothing", DB::Tag(0x7FFFFFF0u), Type_value_iterator::INPUTS},
    };
    // For these tags the start must already equal the end, so walk() never enters its loop.
    for (const Case& c : cases)
        EXPECT_TRUE(walk(c.tag, Type_value_iterator::TOP_LEVEL, c.site).empty()) << c.what;
    // An iterator built without arguments can be queried: offset 0 and a null value.
    const Type_value_iterator none;
    EXPECT_EQ(none.get_offset(), 0u);
    EXPECT_EQ(none.get_value(), nullptr);
}
