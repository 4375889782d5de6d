#include "preview/shared/vsettings/vsettings.h"

#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using QV::CONT::Dictionary_value;
using QV::VSETTINGS::Settings;
using QV::VWXHELPER::TESTING::Facade_capture;

class Counting_callback : public Settings::Setting_changed_callback
{
public:
    void setting_changed(const char* key) override { keys.push_back(key); }
    std::vector<std::string> keys;
};

TEST(Settings, typed_reads_check_the_registered_type)
{
    Facade_capture log;
    Settings settings;
    ASSERT_TRUE(settings.register_setting("five", Settings::INT, 5));
    int number = 0;
    EXPECT_TRUE(settings.get("five", number));
    EXPECT_EQ(number, 5);
    float real = 7.5f;
    EXPECT_FALSE(settings.get("five", real));
    EXPECT_EQ(real, 7.5f);
    EXPECT_EQ(log.take(), "Error: Error with setting 'five' -- requested type 'float', actual "
                          "type is 'int'\n");
    std::string text = "kept";
    EXPECT_FALSE(settings.get("absent", text));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(log.take(), "Error: Trying to access setting 'absent' which has not been set.\n");
}

TEST(Settings, second_registration_replaces_value_and_type)
{
    Facade_capture log;
    Settings settings;
    settings.register_setting("flag", Settings::BOOL, true);
    settings.register_setting("flag", Settings::INT, 3);
    EXPECT_EQ(log.take(), "Vstat: Warning Settings::register_setting: redefined.[flag]\n");
    EXPECT_EQ(settings.get_setting_type("flag"), Settings::INT);
    int value = 0;
    EXPECT_TRUE(settings.get("flag", value));
    EXPECT_EQ(value, 3);
}

TEST(Settings, empty_or_null_keys_are_refused)
{
    Settings settings;
    EXPECT_FALSE(settings.register_setting(std::string(), Dictionary_value(std::string("x"))));
    EXPECT_FALSE(settings.register_setting(static_cast<const char*>(nullptr), Settings::INT, 1));
    EXPECT_TRUE(settings.get_registered_settings().empty());
}

TEST(Settings, set_of_an_unknown_key_registers_a_string_without_callbacks)
{
    Facade_capture log(true);
    Settings settings;
    Counting_callback callback;
    settings.register_setting_changed_callback(&callback);
    EXPECT_TRUE(settings.set("fresh", 3));
    EXPECT_TRUE(callback.keys.empty());
    EXPECT_EQ(settings.get_setting_type("fresh"), Settings::STRING);
    EXPECT_EQ(log.take(), "Debug: Settings::register_setting: not defined. register [fresh]\n");
    int value = 0;
    EXPECT_FALSE(settings.get("fresh", value));
    EXPECT_EQ(log.take(), "Error: Error with setting 'fresh' -- requested type 'int', actual "
                          "type is 'string'\n");
    settings.unregister_setting_changed_callback(&callback);
}

TEST(Settings, every_accepted_change_notifies_every_registration)
{
    Settings settings;
    Counting_callback callback;
    settings.register_setting("size", Settings::INT, 1);
    settings.register_setting_changed_callback(&callback);
    settings.register_setting_changed_callback(&callback);
    EXPECT_TRUE(settings.set("size", 1));
    EXPECT_EQ(callback.keys, (std::vector<std::string>{"size", "size"}));
    settings.unregister_setting_changed_callback(&callback);
    callback.keys.clear();
    Facade_capture log;
    EXPECT_FALSE(settings.set("size", 1.5f));
    EXPECT_TRUE(callback.keys.empty());
    EXPECT_TRUE(settings.set("size", 2));
    EXPECT_EQ(callback.keys, (std::vector<std::string>{"size"}));
    settings.unregister_setting_changed_callback(&callback);
}

// Removing itself while it is told moves the next callback into its place, which this pass
// then skips; a callback added meanwhile is told in the same pass.
class Self_removing_callback : public Settings::Setting_changed_callback
{
public:
    Self_removing_callback(Settings& settings, Settings::Setting_changed_callback* add)
        : m_settings(settings), m_add(add)
    {
    }
    void setting_changed(const char*) override
    {
        ++calls;
        m_settings.unregister_setting_changed_callback(this);
        if (m_add)
            m_settings.register_setting_changed_callback(m_add);
    }
    int calls = 0;

private:
    Settings& m_settings;
    Settings::Setting_changed_callback* m_add;
};

TEST(Settings, notification_reads_the_list_length_after_every_call)
{
    Settings settings;
    settings.register_setting("k", Settings::INT, 0);
    Counting_callback skipped;
    Counting_callback added;
    Self_removing_callback remover(settings, &added);
    settings.register_setting_changed_callback(&remover);
    settings.register_setting_changed_callback(&skipped);
    settings.set("k", 1);
    EXPECT_EQ(remover.calls, 1);
    EXPECT_TRUE(skipped.keys.empty());
    EXPECT_EQ(added.keys.size(), 1u);
}

TEST(Settings, bool_reads_only_accept_one_and_zero)
{
    Facade_capture log;
    Settings settings;
    settings.register_setting("on", Settings::BOOL, true);
    settings.peek_dict().insert("on", Dictionary_value(std::string("true")));
    bool value = true;
    // "true" is no stored bool: the read fails instead of reporting false as a value.
    EXPECT_FALSE(settings.get("on", value));
    EXPECT_TRUE(value);
    EXPECT_TRUE(log.contains("Error with setting 'on' -- value 'true' is not a bool"));
}

TEST(Settings, rectangles_need_four_integers)
{
    Facade_capture log;
    Settings settings;
    settings.register_setting("r", Settings::RECT, wxRect(1, 2, 3, 4));
    wxRect value(9, 9, 9, 9);
    EXPECT_TRUE(settings.get("r", value));
    EXPECT_EQ(value, wxRect(1, 2, 3, 4));
    const char* broken[] = {"10 20", "1 2 3 x", "1 2 3 4 5", "1 2 3 99999999999", ""};
    for (const char* text : broken) {
        settings.peek_dict().insert("r", Dictionary_value(std::string(text)));
        value = wxRect(9, 9, 9, 9);
        EXPECT_FALSE(settings.get("r", value)) << text;
        EXPECT_EQ(value, wxRect(9, 9, 9, 9)) << text;
    }
    settings.peek_dict().insert("r", Dictionary_value(std::string(" -5\t6 7 8 ")));
    EXPECT_TRUE(settings.get("r", value));
    EXPECT_EQ(value, wxRect(-5, 6, 7, 8));
}

TEST(Settings, floats_keep_the_digits_they_need)
{
    struct Case {
        float value;
        const char* text;
    } cases[] = {{1234567.0f, "1234567"}, {0.5f, "0.5"}, {0.1f, "0.1"}, {1.8f, "1.8"},
                 {1e8f, "1e+08"},         {-2.25f, "-2.25"}, {16777215.0f, "16777215"}};
    Settings settings;
    settings.register_setting("f", Settings::FLOAT, 0.0f);
    for (const Case& c : cases) {
        EXPECT_EQ(Settings::float_to_text(c.value), c.text);
        ASSERT_TRUE(settings.set("f", c.value));
        float back = 0;
        ASSERT_TRUE(settings.get("f", back));
        EXPECT_EQ(back, c.value) << c.text;
    }
}

// The registry reads numbers without the dictionary's stream conversion; what it reads must
// stay exactly what that conversion reads, the odd texts included.
TEST(Settings, number_reads_match_the_dictionary_conversion)
{
    using QV::CONT::DICTIONARY_CONVERSION::string_to_dictionary_value;
    const char* int_texts[] = {"0",          "42",          " \t-17",     "+8",
                               "+-8",        "-+8",         "++8",        "- 8",
                               "12abc",      "0x10",        "007",        "2147483647",
                               "2147483648", "4294967295",  "4294967296", "-2147483648",
                               "-2147483649", "99999999999999999999", "", "abc",
                               "+",          "-",           "1e3",        " 5 6"};
    const char* float_texts[] = {"1.5",   " +2.5", "-0.25", "1e",     "1e+",   "1.5e3", "1.5E-3",
                                 ".5",    "-.5",   "1.",    ".",      "inf",   "nan",   "-inf",
                                 "0x1p3", "1e40",  "-1e40", "1e-50",  "1e-40", "1.5x",  "1.5 x",
                                 "1234567", "16777217", "+-1", "",    "abc",   "3.4028235e38",
                                 "1.5e",  "2e3.5", "1,5"};
    Facade_capture log;
    Settings settings;
    settings.register_setting("i", Settings::INT, 0);
    settings.register_setting("f", Settings::FLOAT, 0.0f);
    for (const char* text : int_texts) {
        settings.peek_dict().insert("i", Dictionary_value(std::string(text)));
        int value = -99;
        ASSERT_TRUE(settings.get("i", value)) << text;
        EXPECT_EQ(value, string_to_dictionary_value<int>(text)) << "'" << text << "'";
    }
    for (const char* text : float_texts) {
        settings.peek_dict().insert("f", Dictionary_value(std::string(text)));
        float value = -99.0f;
        ASSERT_TRUE(settings.get("f", value)) << text;
        const float expected = string_to_dictionary_value<float>(text);
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0)
            << "'" << text << "' " << value << " " << expected;
    }
}

// The text form once came from printf's "%.*g"; stored preference files hold that form.
TEST(Settings, float_text_is_the_shortest_printf_form_that_reads_back)
{
    auto printf_form = [](float value) {
        char buffer[64];
        for (int digits = 6; digits <= 9; ++digits) {
            std::snprintf(buffer, sizeof buffer, "%.*g", digits, double(value));
            if (std::strtof(buffer, nullptr) == value || value != value)
                break;
        }
        return std::string(buffer);
    };
    std::vector<float> values = {0.0f, -0.0f, 1e-45f, 1e-38f, 3.4028235e38f, 0.1f, 1e6f,
                                 123456.7f, 1e-5f, 1e-4f, 999999.5f, 1.0f / 3.0f};
    std::mt19937 random(20);
    std::uniform_int_distribution<uint32_t> bits;
    while (values.size() < 20000) {
        const uint32_t word = bits(random);
        float value = 0;
        std::memcpy(&value, &word, sizeof value);
        if (std::isfinite(value))
            values.push_back(value);
    }
    for (float value : values)
        ASSERT_EQ(Settings::float_to_text(value), printf_form(value)) << value;
}

TEST(Settings, type_names)
{
    EXPECT_EQ(Settings::get_type("color"), Settings::COLOR);
    EXPECT_EQ(Settings::get_type("Color"), Settings::INVALID);
    EXPECT_EQ(Settings::get_type(nullptr), Settings::INVALID);
    EXPECT_EQ(Settings::get_type("rect"), Settings::RECT);
    EXPECT_EQ(Settings::get_type_string(8), "");
    EXPECT_EQ(Settings::get_type_string(-1), "");
    EXPECT_EQ(Settings::get_type_string(2), "string");
}

TEST(Settings, store_path_needs_a_registered_key)
{
    Facade_capture log;
    Settings settings;
    settings.register_setting("scene_files_open", Settings::STRING, "/a/");
    settings.register_setting("scene_files_index", Settings::INT, 0);
    settings.store_path_if_not_empty("scene_files", "_open", "", 2);
    EXPECT_EQ(settings.peek_dict().get<std::string>("scene_files_open", ""), "/a/");
    EXPECT_EQ(settings.peek_dict().get<std::string>("scene_files_index", ""), "2");
    settings.store_path_if_not_empty("scene_files", "_open", "/b/", 1);
    EXPECT_EQ(settings.peek_dict().get<std::string>("scene_files_open", ""), "/b/");
    EXPECT_EQ(log.take(), "");
    settings.store_path_if_not_empty("nothing", "_save", "/c/", 3);
    EXPECT_EQ(log.take(), "Error: Internal Error! File_settings::store_path_if_not_empty: "
                          "Unknown (path_key, type) = (nothing, _save), (value, wc index) = "
                          "(/c/, 3)\n");
    EXPECT_FALSE(settings.is_setting_registered("nothing_index"));
}

TEST(Settings, direct_inserts_count_as_set_but_have_no_type)
{
    Settings settings;
    settings.peek_dict().insert("raw", Dictionary_value(std::string("1")));
    EXPECT_TRUE(settings.is_setting_registered("raw"));
    EXPECT_TRUE(settings.is_value_set("raw"));
    EXPECT_EQ(settings.get_setting_type("raw"), Settings::INVALID);
}

} // namespace
