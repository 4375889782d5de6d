// Selects: the cache a selector function fills, and the member each rule chooses.
#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "scene/element/select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace QV;
using DB::Tag;
using SELECT::NO_MEMBER;

namespace {

// Tests how a select reads its selector function and which member index each selection rule
// returns. Three helpers build function arguments, and the fixture stores a declaration and a
// function with those arguments in an in-memory transaction. A select then gets members and the
// function's tag, and a refresh copies method, thresholds and animation settings into the select.
// The rules work on that cached data, so the refresh has to come after setting the function and
// before asking for a member.
ATTR::Attribute* int_array(const char* name, const std::vector<uint32_t>& values)
{
    ATTR::Attribute* attribute = new ATTR::Attribute(ATTR::TYPE_INT32, name, 0, 1);
    char* slot = attribute->set_values(0);
    const uint32_t count = static_cast<uint32_t>(values.size());
    // Four bytes per value plus one zeroed byte, so three values take 13 bytes. The block is not
    // freed here, because the attribute's slot keeps pointing at it.
    char* storage = new char[values.size() * 4 + 1]();
    std::memcpy(storage, values.data(), values.size() * 4);
    // The slot of a dynamic array begins with a 32-bit element count, and the pointer to the
    // elements follows at a fixed offset.
    std::memcpy(slot, &count, sizeof count);
    // This copies the pointer itself, not the elements it points to.
    std::memcpy(slot + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET, &storage, sizeof storage);
    return attribute;
}

ATTR::Attribute* scalar(const char* name, float value)
{
    ATTR::Attribute* attribute = new ATTR::Attribute(ATTR::TYPE_SCALAR, name);
    // The float's bytes go straight into the raw value slot, whose type was fixed as scalar above.
    std::memcpy(attribute->set_values(0), &value, sizeof value);
    return attribute;
}

ATTR::Attribute* text(const char* name, const char* value)
{
    ATTR::Attribute* attribute = new ATTR::Attribute(ATTR::TYPE_STRING, name);
    attribute->set_value_string(value);
    return attribute;
}

class Select_test : public ::testing::Test {
protected:
    // A selector function of a declaration named decl_name with the given arguments.
    Tag selector(const char* decl_name, std::vector<ATTR::Attribute*> arguments)
    {
        // The declaration is stored first because the function refers to it by tag. Its name, not
        // the function's, decides which selection method a refresh picks.
        const Tag decl = transaction.store(new FUNCDECL::Function_decl, decl_name);
        auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl));
        for (ATTR::Attribute* argument : arguments)
            function->get_input().attach(ATTR::Attribute_ptr(argument));
        // Functions share the name "selector", which is the name that appears in the logged type
        // error.
        return transaction.store(function, "selector");
    }
    SELECT::Select with_members(size_t n)
    {
        SELECT::Select select;
        // Members get the tags 100, 101, 102 and so on, so a member index is easily told from a
        // tag.
        for (size_t i = 0; i < n; ++i)
            select.attach(Tag(static_cast<uint32_t>(100 + i)));
        return select;
    }
    SELECT::Select refreshed(size_t members, Tag function)
    {
        SELECT::Select select = with_members(members);
        select.set_function(function);
        // Setting the function stores just its tag. Without this call the method stays undefined
        // and the thresholds stay empty.
        select.update_selector_data(&transaction);
        return select;
    }

    DB::TESTING::Map_transaction transaction;
};

} // namespace

TEST_F(Select_test, area_metric_takes_the_first_threshold_not_above)
{
    const Tag function = selector("simple_area_metric", {int_array("levels", {100, 50, 10})});
    SELECT::Select select = refreshed(3, function);
    EXPECT_EQ(select.get_select_method(), SELECT::SIMPLE_AREA_METRIC);
    // Thresholds descend and are tried from the front. For 60, level 100 is above it and 50 is
    // not, giving index 1. Equality counts, so 100 gives 0 and 10 gives 2, while 5 is below every
    // level and gives no member.
    const std::pair<float, uint32_t> cases[] = {{60, 1}, {100, 0}, {5, NO_MEMBER}, {10, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(select.area_metric(c.first), c.second) << c.first;
    // A second refresh from the same function does not append.
    select.update_selector_data(&transaction);
    EXPECT_EQ(select.get_values(), (std::vector<uint32_t>{100, 50, 10}));
    EXPECT_FALSE(select.has_changed_selector(&transaction));
}

TEST_F(Select_test, ascending_thresholds_look_from_the_last)
{
    const Tag function = selector("select_attribute", {int_array("values", {10, 50, 100}),
                                                       text("attribute_name", "lod")});
    SELECT::Select three = refreshed(3, function);
    EXPECT_EQ(three.get_select_method(), SELECT::ATTRIBUTE);
    // Thresholds ascend and are tried from the back: 60 fails 100 but reaches 50, giving index 1.
    // 1000 reaches the last, index 2, and 5 reaches none.
    const std::pair<float, uint32_t> cases[] = {{60, 1}, {5, NO_MEMBER}, {1000, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(three.select_ascending_by_value(c.first), c.second) << c.first;
    // With three thresholds but two members, 1000 reaches index 2, which has no member behind it,
    // so the result is no member rather than a bad index.
    EXPECT_EQ(refreshed(2, function).select_ascending_by_value(1000), NO_MEMBER);

    ATTR::Attribute_set inherited;
    // An absent attribute selects member 0, and so does one of the right name but with an integer
    // type.
    EXPECT_EQ(three.select_by_attribute(inherited), 0u);
    inherited.attach(ATTR::Attribute_ptr(new ATTR::Attribute(ATTR::TYPE_INT32, "lod")));
    EXPECT_EQ(three.select_by_attribute(inherited), 0u);
    ATTR::Attribute_set scalar_set;
    scalar_set.attach(ATTR::Attribute_ptr(scalar("lod", 60.0f)));
    // The scalar value 60 goes through the same ascending thresholds and again gives 1.
    EXPECT_EQ(three.select_by_attribute(scalar_set), 1u);
    // A copy made for an edit keeps the attribute name.
    SELECT::Select copy(three);
    EXPECT_EQ(copy.select_by_attribute(scalar_set), 1u);
}

TEST_F(Select_test, animation_cycles_over_the_members)
{
    const Tag function = selector("select_animation", {scalar("animation_offset", 0.0f),
                                                       scalar("animation_length", 2.0f)});
    SELECT::Select select = refreshed(4, function);
    EXPECT_EQ(select.get_select_method(), SELECT::ANIMATION);
    // The time is divided by the length 2, the fraction is kept and multiplied by the 4 members,
    // so a member lasts 0.5. Time 2.5 leaves 0.25 of a cycle and gives 1; -0.5 wraps round to 0.75
    // and gives 3. The huge values check that reducing the time does not overflow the index.
    const std::pair<double, uint32_t> cases[] = {{0, 0}, {1, 2}, {2.5, 1}, {-0.5, 3}, {-2, 0},
                                                 {1e300, 0}, {-1e300, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(select.select_animation(c.first), c.second) << c.first;
}

TEST_F(Select_test, zero_animation_length_and_wrong_types_give_member_zero)
{
    LOG::TESTING::Log_capture log;
    // An integer where a float is needed: the refresh logs the mismatch and the length remains 0.
    ATTR::Attribute* length = new ATTR::Attribute(ATTR::TYPE_INT32, "animation_length");
    const Tag function = selector("select_animation", {length});
    SELECT::Select select = refreshed(4, function);
    EXPECT_EQ(select.get_animation_length(), 0.0f);
    EXPECT_TRUE(log.has("Attribute \"animation_length\" of Select function \"selector\" must have "
                        "type float."));
    // A zero length leaves no cycle to divide by, so member 0 is returned.
    EXPECT_EQ(select.select_animation(1.0), 0u);
}

TEST_F(Select_test, other_declarations_leave_the_method)
{
    // The argument would be valid for the area metric, but the declaration name selects no method,
    // so the levels are not read.
    const Tag function = selector("plastic", {int_array("levels", {1})});
    SELECT::Select select = refreshed(2, function);
    EXPECT_EQ(select.get_select_method(), SELECT::UNDEFINED);
    EXPECT_TRUE(select.get_values().empty());
}

TEST_F(Select_test, a_new_function_version_is_noticed)
{
    const Tag function = selector("simple_area_metric", {});
    SELECT::Select select = with_members(1);
    select.set_function(function);
    // A function that has been set but not yet read already counts as changed.
    EXPECT_TRUE(select.has_changed_selector(&transaction));
    select.update_selector_data(&transaction);
    EXPECT_FALSE(select.has_changed_selector(&transaction));
    // The second function has the same declaration name and argument list as the first. The change
    // is noticed by the stored function's identity, not by comparing contents.
    select.set_function(selector("simple_area_metric", {}));
    EXPECT_TRUE(select.has_changed_selector(&transaction));
}

TEST_F(Select_test, members_references_dump)
{
    LOG::TESTING::Log_capture log;
    SELECT::Select select = with_members(3);
    select.set_function(Tag(7));
    std::set<Tag> references;
    select.get_references(&references);
    // The reported references are the members; the function's tag 7 is not among them.
    EXPECT_EQ(references, (std::set<Tag>{Tag(100), Tag(101), Tag(102)}));
    select.detach(Tag(101));
    // Tag 5 was never attached. Detaching it logs a message and leaves the two remaining members
    // alone.
    select.detach(Tag(5));
    EXPECT_EQ(select.count(), 2u);
    EXPECT_TRUE(log.has("removing nonexisting select member"));
    select.dump();
    EXPECT_TRUE(log.has("   Select: 2 items. undefined based selection."));
    // The area metric has the value 0, so a zero method does not mean undefined.
    EXPECT_EQ(refreshed(1, selector("simple_area_metric", {})).get_select_method(), 0u);
    refreshed(1, selector("simple_area_metric", {})).dump();
    // The two blanks before "based" belong to the expected text.
    EXPECT_TRUE(log.has("   Select: 1 items. simple area metric  based selection."));
    EXPECT_EQ(select.get_journal_flags(), DB::Journal_type(0x46));
}
