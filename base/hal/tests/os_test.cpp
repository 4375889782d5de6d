#include "base/hal/os.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace HAL = QV::HAL;

namespace {

// Sets or unsets variables for one test and puts the old values back afterwards.
class Environment_test : public ::testing::Test
{
protected:
    void set(const char* name, const char* value)
    {
        remember(name);
        ::setenv(name, value, 1);
    }

    void unset(const char* name)
    {
        remember(name);
        ::unsetenv(name);
    }

    void TearDown() override
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    void remember(const char* name)
    {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

struct Env_case
{
    const char* value;
    const char* expected;
};

class Get_env_quotes : public Environment_test, public ::testing::WithParamInterface<Env_case>
{
};

TEST_P(Get_env_quotes, strips_enclosing_quotes_only)
{
    set("VESK_TEST_VALUE", GetParam().value);
    EXPECT_EQ(HAL::get_env("VESK_TEST_VALUE"), GetParam().expected) << GetParam().value;
    EXPECT_EQ(HAL::get_env(std::string("VESK_TEST_VALUE")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, Get_env_quotes,
                         ::testing::Values(Env_case{"plain", "plain"}, Env_case{"\"a b\"", "a b"},
                                           Env_case{"\"", ""}, Env_case{"\"\"", ""},
                                           Env_case{"a b\"", "a b\""},
                                           Env_case{"\"a b", "\"a b"},
                                           Env_case{"x\"y\"z", "x\"y\"z"},
                                           Env_case{"\"a\"b\"", "a\"b"}, Env_case{"", ""}));

TEST_F(Environment_test, get_env_of_an_unset_or_null_name_is_empty)
{
    unset("VESK_TEST_UNSET");
    EXPECT_EQ(HAL::get_env("VESK_TEST_UNSET"), "");
    EXPECT_EQ(HAL::get_env(static_cast<const char*>(nullptr)), "");
}

TEST_F(Environment_test, userdata_dir_is_home_or_the_current_directory)
{
    set("HOME", "/home/someone");
    EXPECT_EQ(HAL::get_userdata_dir(), "/home/someone");
    set("HOME", "");
    EXPECT_EQ(HAL::get_userdata_dir(), ".");
    unset("HOME");
    EXPECT_EQ(HAL::get_userdata_dir(), ".");
}

struct Tmp_case
{
    const char* tmpdir;   // null: not set
    const char* tmp;
    const char* temp;
    const char* expected;
};

class Tmpdir_order : public Environment_test, public ::testing::WithParamInterface<Tmp_case>
{
};

TEST_P(Tmpdir_order, takes_the_first_non_empty_variable)
{
    const Tmp_case& c = GetParam();
    const char* names[] = {"TMPDIR", "TMP", "TEMP"};
    const char* values[] = {c.tmpdir, c.tmp, c.temp};
    for (int i = 0; i < 3; ++i) {
        if (values[i])
            set(names[i], values[i]);
        else
            unset(names[i]);
    }
    EXPECT_EQ(HAL::get_tmpdir(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Tmpdir_order,
    ::testing::Values(Tmp_case{"/a", "/b", "/c", "/a"}, Tmp_case{"", "/b", "/c", "/b"},
                      Tmp_case{nullptr, "/b", "/c", "/b"}, Tmp_case{nullptr, "", "/c", "/c"},
                      Tmp_case{nullptr, nullptr, nullptr, "/tmp"},
                      Tmp_case{"", "", "", "/tmp"}, Tmp_case{"\"/q\"", nullptr, nullptr, "/q"}));

TEST(Os, errno_and_its_text)
{
    errno = ENOENT;
    EXPECT_EQ(HAL::get_errno(), ENOENT);
    EXPECT_EQ(HAL::strerror(ENOENT), std::string(std::strerror(ENOENT)));
    EXPECT_FALSE(HAL::strerror(123456).empty());
}

TEST(Os, has_stderr_and_message_box_is_silent)
{
    EXPECT_TRUE(HAL::has_stderr());
    HAL::message_box("Fatal Error", "nothing is shown");
}

void say_goodbye()
{
    std::fputs("exit handler ran\n", stderr);
}

TEST(Os_death, fatal_exit_flushes_stderr_and_skips_exit_handlers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(say_goodbye);
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::fputs("pending text", stderr);
            HAL::fatal_exit(3);
        },
        ::testing::ExitedWithCode(3), "^pending text$");
}

} // namespace
