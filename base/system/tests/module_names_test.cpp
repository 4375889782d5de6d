/*
 * Checks how Module maps ids to log names and statuses, how it finds an id from a name, and how
 * Module, Static_module and Module_registration objects enter their names there and take them out.
 * The cases work on one table shared by the whole process, so a case that enters a name removes it
 * again, by unregister_module or by ending an object's scope; a name left behind would change what
 * later cases find. Ids 3 and 6 serve as free slots for this. Two tables pin the numeric values of
 * the enumerators.
 */
#include "base/system/module.h"

#include <gtest/gtest.h>

#include <string>

using QV::SYSTEM::Module;
using QV::SYSTEM::Module_id;
using QV::SYSTEM::Static_module;

namespace {

using namespace QV::SYSTEM;

// One expected row: the enumerator as the header defines it, the same id written out as a number,
// and the log name. Keeping both numbers lets the test notice a renumbered enumerator, which a
// lookup through the enumerator alone would hide.
struct Named_id {
    int enumerator;
    int id;
    const char* name;
};

// Every module that has a log name but neither a registration nor a Module object.
const Named_id static_modules[] = {
    {M_MAIN, 0, "MAIN"},
    {M_DB, 5, "DB"},
    {M_DISKFLUSH, 10, "DFLU"},
    {M_PAGER, 11, "PAGE"},
    {M_SCH, 12, "SCH"},
    {M_HAL, 18, "HAL"},
    {M_THREAD, 23, "THRD"},
    {M_TIME, 24, "TIME"},
    {M_COLOR, 26, "COLR"},
    {M_CONT, 28, "CONT"},
    {M_DIFFEQ, 29, "DFEQ"},
    {M_ENTY, 30, "ENTY"},
    {M_KDTREE, 31, "KDTR"},
    {M_LALG, 33, "LALG"},
    {M_REGEX, 40, "REGX"},
    {M_STRING, 42, "STR"},
    {M_ZLIB, 43, "ZLIB"},
    {M_CT, 44, "CT"},
    {M_DDS, 45, "DDS"},
    {M_EXR, 46, "EXR"},
    {M_JPEG, 49, "JPEG"},
    {M_PIC, 50, "PIC"},
    {M_PNG, 51, "PNG"},
    {M_TIFF, 52, "TIFF"},
    {M_ANTLR, 54, "ANTL"},
    {M_XML, 58, "XML"},
    {M_BRDFDATA, 59, "BRD"},
    {M_CAMERA, 61, "CAM"},
    {M_DBASSEMBLY, 62, "DBAS"},
    {M_DBIMAGE, 63, "DBIM"},
    {M_FUNCDECL, 64, "DECL"},
    {M_FUNCSOURCE, 65, "FSRC"},
    {M_FUNCTION, 66, "FUNC"},
    {M_GROUP, 67, "GRP"},
    {M_INSTANCE, 68, "INST"},
    {M_LIGHT, 69, "LIT"},
    {M_LIGHTPROFILE, 70, "LPRF"},
    {M_MATERIAL, 71, "MTL"},
    {M_OPTIONS, 72, "OPT"},
    {M_SELECT, 74, "SEL"},
    {M_TEXTURE, 75, "TEX"},
    {M_ZIDER, 90, "GVIW"},
    {M_MESH_PREP, 91, "MPRP"},
    {M_QV2QVB, 92, "VQVB"},
    {M_SCENEPREP, 94, "SCPP"},
    {M_SCENEPROC, 95, "SCPC"},
    {M_GVIEWGUI, 96, "GVGI"},
    {M_GVIEWSCENE, 97, "GVSC"},
    {M_GVIEWWIDGET, 98, "GVWG"},
    {M_MESH, 99, "MESH"},
    {M_VCODE, 100, "VCOD"},
    {M_VEXPLORE, 101, "VEXP"},
    {M_VESKTEXTURE, 103, "VKTX"},
    {M_VPARAM, 106, "VPAR"},
    {M_VSETTINGS, 108, "VSET"},
    {M_VWXHELPER, 110, "VWXH"},
    {M_VTOOL, 111, "VTOL"},
    {M_CL12, 116, "CL12"},
    {M_DISPLACE, 124, "DISP"},
    {M_FFS, 125, "FFS"},
    {M_BRDF, 145, "BRDF"},
    {M_FRAMEBUFFER, 146, "FBFR"},
    {M_SHADER, 151, "SHDR"},
    {M_SWBUILTIN, 155, "SWBU"},
    {M_CUDAKNN, 164, "CKNN"},
    {M_BVH, 166, "BVH"},
    {M_SWRCCAM, 167, "SCAM"},
    {M_SWRCLIGHT, 175, "SLGT"},
    {M_RAL, 177, "RAL"},
    {M_GPRIM, 183, "GPRM"},
    {M_CACHEOPT, 184, "COPT"},
    {M_GCMP, 185, "GCMP"},
    {M_SIMP, 186, "SIMP"},
    {M_WELD, 188, "WELD"}
};

// Takes each row through three checks. The lookups use the written id and not the enumerator, so
// when just the first check fails, the enumerator has moved while the name table has not. A static
// module counts as ready without being started, hence status 1.
TEST(Module_names, every_static_module_has_its_id_and_log_name)
{
    for (const Named_id& entry : static_modules) {
        EXPECT_EQ(entry.enumerator, entry.id) << entry.name;
        EXPECT_STREQ(Module::id_to_name(entry.id), entry.name) << entry.id;
        EXPECT_EQ(Module::get_status(entry.id), 1) << entry.id;
    }
    // The loop sees only the rows that are there, so a row that was dropped would go unnoticed
    // without this count. Adding or removing a row means changing the number too.
    EXPECT_EQ(sizeof(static_modules) / sizeof(static_modules[0]), 74u);
}

TEST(Module_names, ids_without_a_name_are_unknown)
{
    // These ids lie inside the table, 191 being the last one before M_NONE (192), but carry no
    // name. Later cases borrow 3 and 6 and must leave them empty, or this case would depend on the
    // order of the tests.
    for (Module_id id : {3, 6, 34, 191}) {
        EXPECT_STREQ(Module::id_to_name(id), "UNKNOWN_MODULE") << id;
        EXPECT_EQ(Module::get_status(id), 0) << id;
    }
}

TEST(Module_names, ids_outside_the_table_are_unknown_rather_than_read_out_of_bounds)
{
    // -1 and 192 are the nearest ids on either side of the valid range 0 to 191; the others lie
    // far outside it.
    for (Module_id id : {-1, -1000, 192, 193, 100000}) {
        EXPECT_STREQ(Module::id_to_name(id), "UNKNOWN_MODULE") << id;
        EXPECT_EQ(Module::get_status(id), 0) << id;
    }
    // Calls with ids outside the table have to be ignored. Nothing is unregistered afterwards,
    // because the lookup of OUTS shows that nothing was entered.
    Module::register_module(192, "OUTS");
    Module::register_module(-5, "OUTS");
    Module::unregister_module(500);
    EXPECT_EQ(Module::name_to_id("OUTS"), QV::SYSTEM::M_NONE);
}

// Registers names for the test and takes them away again.
class Name_lookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // None of these three ids appears in static_modules, so the names exist only while a test
        // of this fixture runs.
        Module::register_module(27, "CONF");
        Module::register_module(13, "SPATH");
        Module::register_module(36, "MEM");
    }
    // GoogleTest runs this after a failed assertion in the test body as well. A CONF left at id 27
    // would make the registration test further down fail, as it expects that id to be unnamed at
    // its end.
    void TearDown() override
    {
        Module::unregister_module(27);
        Module::unregister_module(13);
        Module::unregister_module(36);
    }
};

// Both sides are cut to four characters before they are compared, so CONFIG and configure become
// CONF and give 27, and SPATHS and spat both meet SPATH at 13. Shorter names must agree to their
// end: DBX and D do not match DB. MAIN gives 192 although id 0 carries that name, so id 0 cannot
// be reached by name. The UNKNOWN_MODULE placeholder cannot be looked up either.
TEST_F(Name_lookup, name_to_id_compares_at_most_four_characters_ignoring_case)
{
    const struct {
        const char* name;
        Module_id id;
    } cases[] = {
        {"db", 5},          {"DB", 5},       {"Db", 5},        {"conf", 27},
        {"CONF", 27},       {"CONFIG", 27},  {"configure", 27}, {"SPATH", 13},
        {"spat", 13},       {"SPATHS", 13},  {"mem", 36},      {"STR", 42},
        {"str", 42},        {"GVIW", 90},    {"ANTL", 54},     {"ANTLR", 54},
        {"MAIN", 192},      {"main", 192},   {"DBX", 192},     {"D", 192},
        {"XXXX", 192},      {"UNKNOWN_MODULE", 192}, {"UNKN", 192}, {"", 192},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Module::name_to_id(c.name), c.id) << '"' << c.name << '"';
    EXPECT_EQ(Module::name_to_id(nullptr), QV::SYSTEM::M_NONE);
}

// Only the comparison stops after four characters; the stored name comes back with all five.
TEST_F(Name_lookup, names_longer_than_four_characters_are_kept_whole)
{
    EXPECT_STREQ(Module::id_to_name(13), "SPATH");
}

// The higher id is registered first, so a search that followed the order of registration would
// give 6 instead of 3. The two names agree in their first four letters apart from case. Once 3 is
// gone the same search reaches 6, and then nothing.
TEST_F(Name_lookup, the_lowest_matching_id_wins)
{
    Module::register_module(6, "QQQQ_high");
    Module::register_module(3, "qqqq_low");
    EXPECT_EQ(Module::name_to_id("QQQQ"), 3);
    Module::unregister_module(3);
    EXPECT_EQ(Module::name_to_id("QQQQ"), 6);
    Module::unregister_module(6);
    EXPECT_EQ(Module::name_to_id("QQQQ"), QV::SYSTEM::M_NONE);
}

// An id holds one log name at a time: SCND overwrites FRST, and a single unregister empties the
// slot instead of bringing FRST back.
TEST_F(Name_lookup, the_last_registration_of_an_id_wins_and_unregistering_clears_it)
{
    Module::register_module(3, "FRST");
    Module::register_module(3, "SCND");
    EXPECT_STREQ(Module::id_to_name(3), "SCND");
    Module::unregister_module(3);
    EXPECT_STREQ(Module::id_to_name(3), "UNKNOWN_MODULE");
}

// The older module base, as the compiler and editor modules use it.
class Editor_style_module : public Module {
public:
    Editor_style_module(Module_id id, const char* name) : Module(id, name) {}
    // Lets a test choose the moment at which the status goes from 0 to 1.
    void finish_init() { set_status(1); }
};

// Unlike register_module, which gives status 1 at once, a Module object enters its name on
// construction but stays at 0 until it sets its status itself. The object and the static lookup by
// id must agree on that status, and the destructor must clear the slot for both directions of
// lookup.
TEST(Older_module_base, entered_module_names_its_id_while_it_exists)
{
    EXPECT_STREQ(Module::id_to_name(105), "UNKNOWN_MODULE");
    EXPECT_EQ(Module::get_status(105), 0);
    {
        Editor_style_module module(105, "VESK");
        EXPECT_STREQ(Module::id_to_name(105), "VESK");
        EXPECT_EQ(module.get_status(), 0);
        EXPECT_EQ(Module::get_status(105), 0);
        module.finish_init();
        EXPECT_EQ(Module::get_status(105), 1);
        EXPECT_EQ(Module::name_to_id("vesk"), 105);
        EXPECT_STREQ(module.get_name(), "VESK");
        EXPECT_EQ(module.get_id(), 105);
    }
    EXPECT_STREQ(Module::id_to_name(105), "UNKNOWN_MODULE");
    EXPECT_EQ(Module::name_to_id("vesk"), QV::SYSTEM::M_NONE);
}

// With a log name and an object at the same id, the object hides the log name in both directions,
// and the status is the object's 0, not the 1 of the log name. Both come back when the object
// goes, so the log name was hidden and not overwritten.
TEST(Older_module_base, entered_module_takes_precedence_over_the_log_name)
{
    Module::register_module(3, "LOGN");
    {
        Editor_style_module module(3, "MODN");
        EXPECT_STREQ(Module::id_to_name(3), "MODN");
        EXPECT_EQ(Module::name_to_id("LOGN"), QV::SYSTEM::M_NONE);
        EXPECT_EQ(Module::get_status(3), 0);
    }
    EXPECT_STREQ(Module::id_to_name(3), "LOGN");
    EXPECT_EQ(Module::get_status(3), 1);
    Module::unregister_module(3);
}

// A null name does not hide the log name, so lookups in both directions keep working while the
// object is entered.
TEST(Older_module_base, entered_module_without_a_name_falls_back_to_the_log_name)
{
    Module::register_module(3, "LOGN");
    {
        Editor_style_module module(3, nullptr);
        EXPECT_STREQ(Module::id_to_name(3), "LOGN");
        EXPECT_EQ(Module::name_to_id("LOGN"), 3);
    }
    Module::unregister_module(3);
}

TEST(Older_module_base, a_newer_module_replaces_the_entered_one)
{
    // Outlives the second object on the same id, so the check after the inner scope can tell
    // whether the slot is cleared or handed back to this one.
    Editor_style_module first(3, "ONE");
    {
        Editor_style_module second(3, "TWO");
        EXPECT_STREQ(Module::id_to_name(3), "TWO");
    }
    // The slot was cleared with the newer module; the older one is no longer entered.
    EXPECT_STREQ(Module::id_to_name(3), "UNKNOWN_MODULE");
}

TEST(Older_module_base, platform_strings)
{
    EXPECT_STREQ(Module::get_platform_version(), "110260.19011");
    EXPECT_STREQ(Module::get_platform_date(), "26 Oct 2010");
    EXPECT_STREQ(Module::get_platform_os(), "linux-x86-64-gcc4");
}

// Static_module has status 1 from its constructor on, where Editor_style_module has to set it, and
// its destructor empties the slot.
TEST(Static_module_object, registers_its_name_for_its_lifetime)
{
    {
        Static_module module(6, "STMD");
        EXPECT_EQ(module.get_id(), 6);
        EXPECT_STREQ(Module::id_to_name(6), "STMD");
        EXPECT_EQ(Module::get_status(6), 1);
    }
    EXPECT_STREQ(Module::id_to_name(6), "UNKNOWN_MODULE");
}

TEST(Static_module_object, global_objects_are_reachable_by_name)
{
    // One id is compared with a written number and the other with its enumerator.
    EXPECT_EQ(QV::SYSTEM::g_static_module_M_CL12.get_id(), 116);
    EXPECT_EQ(QV::SYSTEM::g_static_module_M_WELD.get_id(), QV::SYSTEM::M_WELD);
}

class Registered : public QV::SYSTEM::IModule {
public:
    bool init() { return true; }
    void exit() {}
};

// The registration has two names that are matched by different rules. The log name CONF goes into
// the id table, where the cut to four characters lets both conf and CONFIG reach 27. The
// registration name CONFIG is what Module_registration_entry::find compares, whole.
TEST(Registration_names, registration_enters_its_log_name_under_its_id_until_destroyed)
{
    {
        QV::SYSTEM::Module_registration<Registered> registration(27, "CONFIG", "CONF");
        EXPECT_STREQ(Module::id_to_name(27), "CONF");
        EXPECT_EQ(Module::name_to_id("conf"), 27);
        EXPECT_EQ(Module::name_to_id("CONFIG"), 27);
        EXPECT_EQ(registration.get_id(), 27);
        // Registration names match whole: the log name finds nothing.
        EXPECT_EQ(QV::SYSTEM::Module_registration_entry::find("CONF"), nullptr);
        EXPECT_EQ(QV::SYSTEM::Module_registration_entry::find("CONFIG"), &registration);
    }
    EXPECT_STREQ(Module::id_to_name(27), "UNKNOWN_MODULE");
}

// Some ids have two enumerators, which must stay equal: M_CACH and M_CACHE are 2, M_CONF and
// M_CONFIG 27, M_PARS and M_IMPEXP 86.
TEST(Module_id_values, enumerators_of_registered_and_older_modules)
{
    const struct {
        int value;
        int id;
    } cases[] = {
        {QV::SYSTEM::M_ATTR, 1},      {QV::SYSTEM::M_CACH, 2},        {QV::SYSTEM::M_CACHE, 2},
        {QV::SYSTEM::M_DATA, 4},      {QV::SYSTEM::M_SPATH, 13},      {QV::SYSTEM::M_DISK, 16},
        {QV::SYSTEM::M_GPU, 17},      {QV::SYSTEM::M_HOST, 19},       {QV::SYSTEM::M_LINK, 20},
        {QV::SYSTEM::M_MSG, 21},      {QV::SYSTEM::M_CONF, 27},       {QV::SYSTEM::M_CONFIG, 27},
        {QV::SYSTEM::M_MATH, 35},     {QV::SYSTEM::M_MEM, 36},        {QV::SYSTEM::M_PATH, 37},
        {QV::SYSTEM::M_PLUG, 38},     {QV::SYSTEM::M_IMG, 48},        {QV::SYSTEM::M_SCEN, 60},
        {QV::SYSTEM::M_NSCE, 73},     {QV::SYSTEM::M_LADA, 82},       {QV::SYSTEM::M_EQV, 83},
        {QV::SYSTEM::M_EQVB, 84},     {QV::SYSTEM::M_PARS, 86},       {QV::SYSTEM::M_IMPEXP, 86},
        {QV::SYSTEM::M_IQV, 87},      {QV::SYSTEM::M_IQVB, 88},       {QV::SYSTEM::M_IOBJ, 89},
        {QV::SYSTEM::M_CONV, 126},    {QV::SYSTEM::M_FFSC, 127},      {QV::SYSTEM::M_FFSR, 128},
        {QV::SYSTEM::M_FFST, 129},    {QV::SYSTEM::M_GAP, 130},       {QV::SYSTEM::M_GAPL, 131},
        {QV::SYSTEM::M_TRIA, 132},    {QV::SYSTEM::M_SDST, 134},      {QV::SYSTEM::M_TRIT, 135},
        {QV::SYSTEM::M_TRIR, 136},    {QV::SYSTEM::M_HLIB, 138},      {QV::SYSTEM::M_HWRC, 139},
        {QV::SYSTEM::M_HWSH, 140},    {QV::SYSTEM::M_OGL, 141},       {QV::SYSTEM::M_ASSY, 144},
        {QV::SYSTEM::M_REND, 149},    {QV::SYSTEM::M_SAMP, 150},      {QV::SYSTEM::M_SHDB, 152},
        {QV::SYSTEM::M_SIMS, 153},    {QV::SYSTEM::M_SOFT, 154},      {QV::SYSTEM::M_SWSH, 156},
        {QV::SYSTEM::M_TRAV, 157},    {QV::SYSTEM::M_PTLB, 168},      {QV::SYSTEM::M_IBL, 176},
        {QV::SYSTEM::M_GEOL, 181},    {QV::SYSTEM::M_TOPO, 182},      {QV::SYSTEM::M_VGRF, 102},
        {QV::SYSTEM::M_VESK, 105},    {QV::SYSTEM::M_VREN, 107},      {QV::SYSTEM::M_VSKN, 109},
        {QV::SYSTEM::M_VUDO, 112},    {QV::SYSTEM::M_CB12, 113},      {QV::SYSTEM::M_BKVD, 114},
        {QV::SYSTEM::M_COMP, 115},    {QV::SYSTEM::M_CF12, 117},      {QV::SYSTEM::M_FX, 119},
        {QV::SYSTEM::M_GL, 120},      {QV::SYSTEM::M_GSWR, 121},      {QV::SYSTEM::M_SYNT, 122},
        {QV::SYSTEM::M_CT12, 123},    {QV::SYSTEM::M_PMAP, 143},      {QV::SYSTEM::M_RTRT, 159},
        {QV::SYSTEM::M_BSP, 165},     {QV::SYSTEM::M_RTBV, 170},      {QV::SYSTEM::M_RTRE, 171},
        {QV::SYSTEM::M_RTTR, 172},    {QV::SYSTEM::M_SWRC, 173},      {QV::SYSTEM::M_SWLB, 174},
        {QV::SYSTEM::M_NONE, 192},
    };
    // A failure prints the two numbers but not the enumerator's name; the expected id leads to the
    // row.
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.id);
}

} // namespace
