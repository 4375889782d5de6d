// The flag lines of instances and groups: each reserved flag attribute is said by the
// shortest statement that reads back to exactly it (value, presence and propagation), and
// by an attribute line where no statement can.
#include "export_test_support.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "scene/element/camera.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QV::EXPQV::TESTING;
using QV::DB::Tag;
using QV::LOG::TESTING::Log_capture;

namespace {

// One attribute to set on the element. A flag missing from a case's list is not the same as one
// that is false: the export has to keep an absent attribute absent.
struct Flag {
    unsigned id;
    bool value;
    bool overriding;
};

// The strings are matched as parts of the element's text, so tabs and line ends in them matter:
// "\tshadow" matches a statement at the start of a line but not the quoted "shadow_cast".
struct Case {
    const char* what;
    bool group; // the flags sit on a group, else on an instance
    std::vector<Flag> flags;
    std::vector<const char*> lines;   // in the element's block
    std::vector<const char*> absent;  // nowhere in it
};

// A mode statement speaks for a cast flag and a receive flag at once: shadow 1 is cast on and
// receive off, 3 is both on, "off" is both off. With one of the pair absent, or the two
// propagating differently, it would read back as something else, so attribute lines are used.
// Likewise "trace on" covers flags 4, 6 and 11 while no receive flag of reflection or refraction
// is present.
const Case CASES[] = {
    {"a cast bit alone", false, {{8, true, false}},
     {"\tattribute global boolean \"shadow_cast\" on\n"}, {"\tshadow"}},
    {"cast on, receive off", false, {{8, true, false}, {9, false, false}}, {"\tshadow 1\n"}, {}},
    {"shadow both off", false, {{8, false, false}, {9, false, false}}, {"\tshadow off\n"}, {}},
    {"modes with receive bits keep their lines", false,
     {{4, true, false}, {5, true, false}, {6, true, false}, {7, false, false}, {11, true, false},
      {12, false, false}},
     {"\treflection 3\n", "\trefraction 1\n", "\tfinalgather 1\n"}, {"trace"}},
    {"the three cast bits alone are a trace", false,
     {{4, true, false}, {6, true, false}, {11, true, false}}, {"\ttrace on\n"},
     {"reflection", "refraction"}},
    {"a trace with a gather receive bit", false,
     {{4, true, false}, {6, true, false}, {11, true, false}, {12, true, false}},
     {"\ttrace on\n", "\tattribute global boolean \"finalgather_recv\" on\n"}, {"reflection"}},
    {"both faces off", false, {{21, false, false}, {22, false, false}},
     {"\tattribute global boolean \"face_front\" off\n",
      "\tattribute global boolean \"face_back\" off\n"},
     {"face front", "face back"}},
    {"front face with override", false, {{21, true, true}, {22, false, true}},
     {"\toverride face front\n"}, {}},
    {"one face alone", false, {{21, true, false}},
     {"\tattribute global boolean \"face_front\" on\n"}, {" face "}},
    {"cast and receive propagate apart", false, {{2, true, true}, {3, true, false}},
     {"\tattribute override global boolean \"transparency_cast\" on\n",
      "\tattribute global boolean \"transparency_recv\" on\n"},
     {"\ttransparency"}},
    {"switches", false, {{0, true, true}, {1, false, false}, {19, true, false}, {23, false, false},
                         {24, true, false}, {20, true, false}},
     {"\toverride hide on\n", "\tvisible off\n", "\tmotion on\n", "\tselect off\n", "\thull on\n",
      "\tattribute global boolean \"movable\" on\n"},
     {}},
    {"a group's face line", true, {{21, true, false}, {22, true, false}},
     {"\tattribute  face both\n"}, {}},
    {"a group's overriding shadow", true, {{8, true, true}, {9, true, true}},
     {"\tattribute override shadow 3\n"}, {}},
};

class Flag_lines : public ::testing::TestWithParam<Case> {};

// The text is checked first for the expected wording and then by a round trip for its meaning, so
// a shorter statement that changed an attribute would fail the second part.
TEST_P(Flag_lines, are_the_statements_that_read_back_to_the_same_attributes)
{
    const Case& c = GetParam();
    Log_capture log(0xFFF);
    Running module;
    QV::DB::TESTING::Map_transaction t;
    const Tag options = t.store(new QV::OPTIONS::Options, "room::opt");
    const Tag camera = t.store(new QV::CAMERA::Camera, "room::cam");
    const Tag camera_inst = t.store(new QV::INSTANCE::Instance(camera), "room::cam_inst");
    // Both elements are built in each case and just one gets the flags, so the scene has the same
    // shape throughout.
    auto* flagged_instance = new QV::INSTANCE::Instance(camera);
    auto* flagged_group = new QV::GROUP::Group;
    QV::ATTR::Attribute_set& set =
        c.group ? flagged_group->get_attributes() : flagged_instance->get_attributes();
    for (const Flag& flag : c.flags) {
        set.set_bool_attrib(flag.id, flag.value, true);
        // The lookup has to follow the set call, which creates the attribute whose propagation is
        // changed here.
        if (flag.overriding)
            set.lookup(flag.id)->set_propagation(QV::ATTR::PROPAGATION_OVERRIDE);
    }
    const Tag flagged_inst = t.store(flagged_instance, "room::flagged");
    // Makes the camera instance part of the scene below the root and gives the group a member.
    flagged_group->attach(camera_inst);
    const Tag sub = t.store(flagged_group, "room::sub");
    auto* root = new QV::GROUP::Group;
    root->attach(sub);
    root->attach(flagged_inst);
    const Tag top = t.store(root, "room::top");

    const std::string path = temp("flags.qv");
    ASSERT_TRUE(module->export_scene(&t, top, camera_inst, options, path.c_str(), "room"));
    const std::string text = read_file(path);
    const std::string head = c.group ? "instgroup \"sub\"\n" : "instance \"flagged\" \"cam\"\n";
    const size_t from = text.find(head);
    ASSERT_NE(from, std::string::npos) << text;
    // Runs from the heading up to and including the line break before "end". That break is needed
    // because the expected lines end in one, and the last line of the block would not match
    // without it. The cut also keeps the absent strings from matching other elements.
    const std::string block = text.substr(from, text.find("\nend ", from) - from + 1);
    for (const char* line : c.lines)
        EXPECT_NE(block.find(line), std::string::npos) << line << " in\n" << block;
    for (const char* part : c.absent)
        EXPECT_EQ(block.find(part), std::string::npos) << part << " in\n" << block;

    QV::DB::TESTING::Map_transaction back;
    const Imported again = import_scene(module.operator->(), back, path);
    ASSERT_TRUE(again.parsed) << text << log.all_text();
    const char* name = c.group ? "room::sub" : "room::flagged";
    // Compares serialised elements, which covers value, presence and propagation together. Raw
    // tags could differ between the two databases, so the dumps write them as names.
    EXPECT_EQ(dump_element(&back, back.name_to_tag(name)), dump_element(&t, t.name_to_tag(name)))
        << block;
}

INSTANTIATE_TEST_SUITE_P(Cases, Flag_lines, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names may hold just letters, digits and underscores, so "a
                             // cast bit alone" becomes "a_cast_bit_alone". They also have to be
                             // unique, so two descriptions must differ in more than spaces or
                             // punctuation.
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
