/*
 * Runs a directory of tags and names through short tables of inserts and removals and compares
 * lookups in both directions afterwards. The two directions are expected to behave as separate
 * maps, not as strict inverses, so a later insert may leave an older entry of the other direction
 * in place. The scenarios pin down which entries survive.
 */
#include "shaderdb/shaderdb_mgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QV::DB::Tag;
using QV::SHADERDB::Tag_name_directory;

namespace {

// One step of a scenario: insert (tag, name) expecting a result, or remove by tag or name.
struct Step {
    // The kind decides which fields count: removal by tag ignores name, and removal by name
    // ignores tag.
    enum Kind { INSERT, REMOVE_TAG, REMOVE_NAME } kind;
    unsigned tag;
    const char* name;
    // Checked for INSERT steps alone; the removals carry a filler value.
    bool inserted;
};

struct Expect_name {
    unsigned tag;
    const char* name; // "" for absent
};
struct Expect_tag {
    const char* name;
    unsigned tag; // 0 for absent
};

// Steps run in order first, then both lookup tables are checked against the final state.
struct Scenario {
    const char* title;
    std::vector<Step> steps;
    std::vector<Expect_name> names;
    std::vector<Expect_tag> tags;
};

void run(Tag_name_directory& dir, const Step& step)
{
    switch (step.kind) {
    case Step::INSERT:
        EXPECT_EQ(dir.insert(Tag(step.tag), step.name), step.inserted) << step.tag << " " << step.name;
        break;
    case Step::REMOVE_TAG:
        dir.remove(Tag(step.tag));
        break;
    case Step::REMOVE_NAME:
        // The explicit string selects removal by name.
        dir.remove(std::string(step.name));
        break;
    }
}

TEST(Tag_name_directory, scenarios)
{
    // Take the scenario that removes a name: after (5, a) and (6, a), a maps to 6 while 5 and 6
    // both hold a. Removing a drops that mapping and the entry of tag 6, but tag 5 keeps the name
    // a.
    const std::vector<Scenario> scenarios = {
        {"refused pairs change nothing",
         {{Step::INSERT, 0, "a", false}, {Step::INSERT, 7, "", false}},
         {{0, ""}, {7, ""}},
         {{"a", 0}, {"", 0}}},
        {"a second name of a tag leaves the first name pointing at it",
         {{Step::INSERT, 5, "a", true}, {Step::INSERT, 5, "b", true}},
         {{5, "b"}},
         {{"b", 5}, {"a", 5}}},
        {"a second tag of a name leaves the first tag naming it",
         {{Step::INSERT, 5, "a", true}, {Step::INSERT, 6, "a", true}},
         {{5, "a"}, {6, "a"}},
         {{"a", 6}}},
        {"removing a tag erases its current name only",
         {{Step::INSERT, 5, "a", true}, {Step::INSERT, 5, "b", true}, {Step::REMOVE_TAG, 5, "", true}},
         {{5, ""}},
         {{"b", 0}, {"a", 5}}},
        {"removing a name erases the tag it maps to whatever name that holds",
         {{Step::INSERT, 5, "a", true}, {Step::INSERT, 6, "a", true}, {Step::REMOVE_NAME, 0, "a", true}},
         {{5, "a"}, {6, ""}},
         {{"a", 0}}},
        {"removing what is absent changes nothing",
         {{Step::INSERT, 3, "c", true}, {Step::REMOVE_NAME, 0, "x", true}, {Step::REMOVE_TAG, 9, "", true}},
         {{3, "c"}, {9, ""}},
         {{"c", 3}, {"x", 0}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.title);
        // A fresh directory for each scenario keeps entries from leaking into the next one.
        Tag_name_directory dir;
        for (const Step& step : scenario.steps)
            run(dir, step);
        for (const Expect_name& e : scenario.names) {
            EXPECT_EQ(dir.find(Tag(e.tag)), e.name) << e.tag;
            // Presence is tested next to the lookup, so has_element and find cannot disagree
            // unnoticed.
            EXPECT_EQ(dir.has_element(Tag(e.tag)), std::string(e.name) != "") << e.tag;
        }
        for (const Expect_tag& e : scenario.tags) {
            EXPECT_EQ(dir.find(std::string(e.name)).get_uint(), e.tag) << e.name;
            EXPECT_EQ(dir.has_element(std::string(e.name)), e.tag != 0) << e.name;
        }
    }
}

} // namespace
