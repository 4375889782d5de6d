/*
 * Checks the config registry, the printing and conversion of its values, the version strings and
 * the module built on top. The registry cases work on a bare Config_registry_impl: values enter
 * through the adding and overwriting calls and leave as a copied any, through a typed get_value,
 * or through update_value, which converts. A Module case that needs settings writes the home file
 * first and then calls configure, since that is when the file is read. The last case goes through
 * Access_module handles, which share one module until the last of them is released.
 */
#include "base/config/config.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

using QV::CONFIG::Config_module;
using QV::CONFIG::Config_module_impl;
using QV::CONFIG::Config_registry_impl;
using QV::detail::any;
using QV::detail::any_cast;
using config_test::Config_fixture;
using disk_test::Log_capture;

namespace {

TEST(Registry, AddKeepsThePresentValue)
{
    Log_capture log;
    Config_registry_impl registry;
    EXPECT_TRUE(registry.add_value("a", any(1.5f)));
    EXPECT_FALSE(registry.add_value("a", any(2.5f)));
    // get_value returns a copy and any_cast points into it, so the copy needs a name; a pointer
    // into a temporary would dangle after the statement.
    const any a = registry.get_value("a");
    EXPECT_EQ(*any_cast<float>(&a), 1.5f);
    EXPECT_TRUE(log.has("insertion of value a into config registry failed"));
    // back() looks at the newest message, so the refusal has to be the last thing logged.
    EXPECT_EQ(log.lines.back().severity, 9);
    EXPECT_EQ(log.lines.back().category, QV::LOG::ILogger::DISK);
}

TEST(Registry, KeysAreCaseSensitive)
{
    Config_registry_impl registry;
    EXPECT_TRUE(registry.add_value("Key", any(1)));
    EXPECT_TRUE(registry.add_value("key", any(2)));
    EXPECT_EQ(registry.size(), 2u);
}

TEST(Registry, AbsentKeyGivesAnEmptyVoidValue)
{
    Config_registry_impl registry;
    const any value = registry.get_value("absent");
    EXPECT_TRUE(value.empty());
    EXPECT_TRUE(value.type() == typeid(void));
    std::string out = "unchanged";
    // A failed typed read leaves the target alone, so a caller can put a default there beforehand.
    EXPECT_FALSE(registry.get_value("absent", out));
    EXPECT_EQ(out, "unchanged");
}

TEST(Registry, EmptyValueMakesAnEntryWithoutValue)
{
    Config_registry_impl registry;
    // An entry without a value differs from an absent key: contains() sees it and it blocks a
    // later add_value. get_value() returns an empty any in both cases and cannot tell them apart.
    EXPECT_TRUE(registry.add_value("e", any()));
    EXPECT_TRUE(registry.contains("e"));
    EXPECT_FALSE(registry.add_value("e", any(1)));
    EXPECT_TRUE(registry.get_value("e").empty());
}

TEST(Registry, AddValueMultiple)
{
    Config_registry_impl registry;
    // The first call creates a list of one element and the second appends to it; the elements may
    // differ in type.
    EXPECT_TRUE(registry.add_value_multiple("l", any(1.0f)));
    EXPECT_TRUE(registry.add_value_multiple("l", any(std::string("x"))));
    const any value = registry.get_value("l");
    const QV::CONFIG::Any_list* list = any_cast<QV::CONFIG::Any_list>(&value);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(*any_cast<float>(&(*list)[0]), 1.0f);
    EXPECT_EQ(*any_cast<std::string>(&(*list)[1]), "x");

    EXPECT_FALSE(registry.add_value_multiple("l", any()));
    registry.add_value("f", any(2.0f));
    // The entry f was made by add_value and is a plain float, not a list, so nothing is appended
    // and it keeps 2.
    EXPECT_FALSE(registry.add_value_multiple("f", any(3.0f)));
    const any f = registry.get_value("f");
    EXPECT_EQ(*any_cast<float>(&f), 2.0f);
}

TEST(Registry, OverwriteReplaces)
{
    Config_registry_impl registry;
    // Overwriting also works when the key is absent, and the second call changes the held type
    // from int to string.
    EXPECT_TRUE(registry.overwrite_value("a", any(1)));
    EXPECT_TRUE(registry.overwrite_value("a", any(std::string("two"))));
    std::string out;
    EXPECT_TRUE(registry.get_value("a", out));
    EXPECT_EQ(out, "two");
}

TEST(Registry, GetValueReturnsACopy)
{
    Config_registry_impl registry;
    registry.add_value("s", any(std::string("orig")));
    any copy = registry.get_value("s");
    *any_cast<std::string>(&copy) = "changed";
    std::string out;
    registry.get_value("s", out);
    EXPECT_EQ(out, "orig");
}

TEST(Registry, IsWrittenInKeyOrder)
{
    Config_registry_impl registry;
    QV::CONFIG::Any_list list = {any(1.0f), any(std::string("x"))};
    // The keys go in as b, then a, so the output order shows sorting by key and not by insertion.
    // The float 1.0 prints as 1 in the default stream format.
    registry.add_value("b", any(list));
    registry.add_value("a", any(1.5f));
    std::ostringstream os;
    os << registry;
    EXPECT_EQ(os.str(), "Value \"a\" 1.5\nValue \"b\" [1, x]\n");
}

TEST(Stream_any, EveryKind)
{
    struct Case {
        any value;
        const char* text;
    };
    // Lists nest, as in "[1, [true]]". The unsigned, vector and double rows print nothing, just
    // like an empty value, so blank output does not prove that a value is absent.
    const Case cases[] = {
        {any(42), "42"},
        {any(-3), "-3"},
        {any(0.25f), "0.25"},
        {any(true), "true"},
        {any(false), "false"},
        {any(std::string("text")), "text"},
        {any(QV::CONFIG::Any_list()), "[]"},
        {any(QV::CONFIG::Any_list{any(1), any(QV::CONFIG::Any_list{any(true)})}), "[1, [true]]"},
        {any(), ""},
        {any(7u), ""},
        {any(QV::CONFIG::Float3(1, 2, 3)), ""},
        {any(2.0), ""},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        QV::CONFIG::stream_any(os, c.value);
        EXPECT_EQ(os.str(), c.text);
    }
}

TEST(Update_value, Table)
{
    Config_registry_impl r;
    // One entry for each kind of source value; the tables below read the same registry into int,
    // float, double and bool targets.
    r.add_value("i", any(7));
    r.add_value("u", any(9u));
    r.add_value("f", any(2.75f));
    r.add_value("fneg", any(-2.75f));
    r.add_value("fbig", any(1e20f));
    r.add_value("fnan", any(NAN));
    r.add_value("b", any(true));
    r.add_value("s_int", any(std::string("12")));
    r.add_value("s_float", any(std::string("1.5")));
    r.add_value("s_blank", any(std::string("12 ")));
    r.add_value("s_word", any(std::string("word")));
    r.add_value("s_yes", any(std::string("YES")));
    r.add_value("s_on", any(std::string("on")));
    r.add_value("s_off", any(std::string("Off")));
    r.add_value("s_zero", any(std::string("0.0")));
    r.add_value("neg", any(-1));
    r.add_value("empty", any());

    struct Int_case {
        const char* key;
        bool set;
        int value;
    };
    // A float is cut toward zero, so 2.75 gives 2 and -2.75 gives -2. 1e20 does not fit an int and
    // NaN has no int value, so both are refused. Text has to be an integer from end to end: "12"
    // passes, while "1.5" and "12 " with its trailing blank do not. A bool does not count as a
    // number.
    const Int_case ints[] = {
        {"i", true, 7},       {"u", true, 9},          {"f", true, 2},       {"fneg", true, -2},
        {"fbig", false, 0},   {"fnan", false, 0},      {"s_int", true, 12},  {"s_float", false, 0},
        {"s_blank", false, 0}, {"s_word", false, 0},   {"b", false, 0},      {"absent", false, 0},
        {"empty", false, 0},
    };
    for (const Int_case& c : ints) {
        // No row expects -99, so finding it afterwards proves that a refused update did not touch
        // the target.
        int value = -99;
        EXPECT_EQ(QV::CONFIG::update_value<int>(r, c.key, value), c.set) << c.key;
        EXPECT_EQ(value, c.set ? c.value : -99) << c.key;
    }

    unsigned int u = 5;
    // -1 is refused for an unsigned target and not wrapped to a huge number, so u keeps its 5.
    EXPECT_FALSE(QV::CONFIG::update_value(r, "neg", u));
    EXPECT_EQ(u, 5u);
    EXPECT_TRUE(QV::CONFIG::update_value(r, "u", u));
    EXPECT_EQ(u, 9u);

    struct Float_case {
        const char* key;
        bool set;
        float value;
    };
    // A float target takes both integer kinds and numeric text, here including "1.5", which an int
    // target refuses. The trailing blank and the bool are refused as before.
    const Float_case floats[] = {
        {"f", true, 2.75f},       {"i", true, 7.0f},   {"u", true, 9.0f},
        {"s_float", true, 1.5f},  {"s_int", true, 12.0f}, {"s_blank", false, 0},
        {"s_word", false, 0},     {"b", false, 0},     {"absent", false, 0},
    };
    for (const Float_case& c : floats) {
        float value = -99;
        EXPECT_EQ(QV::CONFIG::update_value<float>(r, c.key, value), c.set) << c.key;
        EXPECT_EQ(value, c.set ? c.value : -99.0f) << c.key;
        // The double target has to accept and refuse the same rows as float; just the result of
        // the call is compared.
        double d = -99;
        EXPECT_EQ(QV::CONFIG::update_value<double>(r, c.key, d), c.set) << c.key;
    }

    struct Bool_case {
        const char* key;
        bool set;
        bool value;
    };
    // The words are matched without regard to case, as "YES" and "Off" show. Numeric text goes by
    // its value: "12" is true and "0.0" is false. Other text leaves the target alone.
    const Bool_case bools[] = {
        {"b", true, true},        {"f", true, true},        {"i", true, true},
        {"s_yes", true, true},    {"s_on", true, true},     {"s_off", true, false},
        {"s_zero", true, false},  {"s_int", true, true},    {"s_word", false, false},
        {"absent", false, false}, {"empty", false, false},
    };
    for (const Bool_case& c : bools) {
        // A bool has no spare value like -99 to mark an untouched target. Trying both starts
        // exposes a refused update that writes a fixed true or false.
        for (bool start : {false, true}) {
            bool value = start;
            EXPECT_EQ(QV::CONFIG::update_value<bool>(r, c.key, value), c.set) << c.key;
            EXPECT_EQ(value, c.set ? c.value : start) << c.key;
        }
    }

    std::string text = "default";
    // Nothing is converted to text: the int 7 does not become "7", and the default stays.
    EXPECT_FALSE(QV::CONFIG::update_value(r, "i", text));
    EXPECT_EQ(text, "default");
    EXPECT_TRUE(QV::CONFIG::update_value(r, "s_word", text));
    EXPECT_EQ(text, "word");
}

TEST(Versions, Strings)
{
    EXPECT_EQ(QV::CONFIG::get_product_string_only("zelvan vesk", "1.1"), "zelvan vesk 1.1");
    EXPECT_EQ(QV::CONFIG::get_version_string_only(),
              "\nbuild 110260.19011, 26 Oct 2010, linux-x86-64-gcc4");
    // The line break comes from the front of get_version_string_only(), so this is the two parts
    // joined with no separator added.
    EXPECT_EQ(QV::CONFIG::get_version_string("zelvan vesk", "1.1"),
              "zelvan vesk 1.1\nbuild 110260.19011, 26 Oct 2010, linux-x86-64-gcc4");
}

class Module : public Config_fixture {};

TEST_F(Module, FixedOptions)
{
    Config_module_impl module;
    // Starts as true so that the write of false through the pointer can be seen. The pointer is
    // optional, as the call with null shows.
    bool flag = true;
    EXPECT_EQ(module.get_gpu_option(&flag), 2);
    EXPECT_FALSE(flag);
    EXPECT_EQ(module.get_gpu_option(nullptr), 2);
    EXPECT_TRUE(module.get_cuda_enabled_option());
    EXPECT_FALSE(module.get_korvid_trace_mode());
    module.set_korvid_trace_mode(true);
    EXPECT_TRUE(module.get_korvid_trace_mode());
    // configure was not called in this case, so the options above can be read and set before the
    // start.
    EXPECT_FALSE(module.is_initialization_complete());
}

TEST_F(Module, ProductStringsAndUpdate)
{
    write_home("product_name=\"vesk\"\nproduct_version=1.5\nx=\"text\"\n");
    Config_module_impl module;
    module.configure("");
    EXPECT_EQ(module.get_product_name(), "vesk");
    EXPECT_EQ(module.get_product_version(), ""); // a number, not a string
    std::string value = "kept";
    // update into a string refuses an entry that holds a number and leaves the target as it was.
    EXPECT_FALSE(module.update(QV::SYSTEM::M_MAIN, "product_version", nullptr, value));
    EXPECT_EQ(value, "kept");
    EXPECT_TRUE(module.update(QV::SYSTEM::M_MAIN, "x", "unused", value));
    EXPECT_EQ(value, "text");
    // A null name is answered with false, as if the key were absent.
    EXPECT_FALSE(module.update(QV::SYSTEM::M_MAIN, nullptr, nullptr, value));
}

TEST_F(Module, Override)
{
    write_home("a=1\n");
    Config_module_impl module;
    module.configure("");
    struct Case {
        const char* line;
        bool result;
    };
    // The rows run in order on one registry, so a goes from 1 to 2 and then to 3, and the check
    // after the loop relies on the last row. Unlike a line in the file, an override replaces a
    // present value. Blank lines, comments and bad syntax give false, while the equals sign at the
    // end of "a=3=" is tolerated.
    const Case cases[] = {
        {"", false},        {"   ", false},   {"# a=5", false}, {"  \t#x", false},
        {"\n", false},      {"\r\n", false},  {"a==2", false},  {"=2", false},
        {"  a=2", true},    {"b=\"new\"", true}, {"a=3=", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(module.override(c.line), c.result) << '"' << c.line << '"';
    EXPECT_FALSE(module.override(nullptr));
    const QV::detail::any a = module.get_configuration()->get_value("a");
    EXPECT_EQ(*any_cast<float>(&a), 3.0f);
    EXPECT_EQ(text_of(*module.get_configuration(), "b"), "new");
    // An empty quoted value is accepted and replaces "new", but get_value() then returns an empty
    // any and not a string of length zero.
    EXPECT_TRUE(module.override("b=\"\""));
    EXPECT_TRUE(module.get_configuration()->get_value("b").empty());
}

TEST_F(Module, RegisteredAsConfig)
{
    write_home("k=4\n");
    QV::SYSTEM::Access_module<Config_module> config;
    ASSERT_EQ(config.get_status(), QV::SYSTEM::INITIALIZED);
    // The registered entry is called CONFIG, while the id table has CONF for number 27, so a
    // search for CONF among the entries finds nothing.
    EXPECT_STREQ(config.get_entry()->get_name(), "CONFIG");
    EXPECT_STREQ(QV::SYSTEM::Module::id_to_name(27), "CONF");
    EXPECT_EQ(QV::SYSTEM::Module_registration_entry::find("CONF"), nullptr);
    config->configure("");
    float k = 0;
    EXPECT_TRUE(QV::CONFIG::update_value(*config->get_configuration(), "k", k));
    EXPECT_EQ(k, 4.0f);

    // A second handle shares the same module and registry.
    QV::SYSTEM::Access_module<Config_module> other;
    EXPECT_EQ(other.get(), config.get());
    // Releasing one handle does not shut the module down while config still holds it.
    other.reset();
    EXPECT_EQ(config.get_status(), QV::SYSTEM::INITIALIZED);
    // other is already released, so this drops the last handle. If one were still held, again
    // would receive the old module with k still set.
    config.reset();

    // After the last release a new start has a fresh registry.
    QV::SYSTEM::Access_module<Config_module> again;
    // The home file still has k=4, but configure has not run on the new module, so nothing has
    // been read yet.
    EXPECT_FALSE(again->is_initialization_complete());
    EXPECT_TRUE(again->get_configuration()->get_value("k").empty());
}

} // namespace
