// Environment and scratch directories for the configuration tests.
#ifndef BASE_CONFIG_TESTS_CONFIG_TEST_UTIL_H
#define BASE_CONFIG_TESTS_CONFIG_TEST_UTIL_H

#include "base/config/config.h"
#include "base/disk/testing/disk_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace config_test {

// Sets environment variables for one test and puts the old values back afterwards.
class Environment {
public:
    ~Environment()
    {
        // Each entry holds the name, whether the variable was set before, and its old text.
        for (const auto& entry : m_saved) {
            if (entry.second.first)
                ::setenv(entry.first.c_str(), entry.second.second.c_str(), 1);
            else
                ::unsetenv(entry.first.c_str());
        }
    }
    void set(const std::string& name, const std::string& value)
    {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name)
    {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(const std::string& name)
    {
        // The first change of a name is the one recorded: after set("X", "1") and set("X", "2")
        // the saved value is still the one from before the test.
        if (m_saved.count(name))
            return;
        // The old text must be copied before the caller runs setenv or unsetenv, because getenv's
        // pointer may not survive either call.
        const char* old = std::getenv(name.c_str());
        // The flag tells an unset variable from one set to an empty string, so the destructor
        // removes the first and restores the second.
        m_saved[name] = {old != nullptr, old ? old : ""};
    }
    std::map<std::string, std::pair<bool, std::string>> m_saved;
};

// A home directory and an installation root, both empty at first, with HOME, "empty" and
// QV_ROOT cleared.
class Config_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.set("HOME", home.path());
        env.unset("empty");
        env.unset("QV_ROOT");
        QV::CONFIG::g_root_path.clear();
    }
    void TearDown() override { QV::CONFIG::g_root_path.clear(); }

    void write_home(const std::string& content) { home.write("initrc", content); }
    void write_root(const std::string& content)
    {
        ::mkdir(root.file("config").c_str(), 0755);
        // The mkdir result is ignored, so a second call carries on when the directory already
        // exists.
        root.write("config/initrc", content);
    }

    static float float_of(const QV::CONFIG::Config_registry& registry, const std::string& key)
    {
        const QV::detail::any value = registry.get_value(key);
        // The pointer aims into value, which therefore has to be a named local; a value that is
        // not a float gives null, reported as -12345.
        const float* f = QV::detail::any_cast<float>(&value);
        return f ? *f : -12345.0f;
    }
    static std::string text_of(const QV::CONFIG::Config_registry& registry,
                               const std::string& key)
    {
        std::string out = "<none>";
        registry.get_value(key, out);
        return out;
    }

    // Declared first and so destroyed last: HOME gets its old value back after both scratch
    // directories are gone.
    Environment env;
    disk_test::Scratch_dir home;
    disk_test::Scratch_dir root;
};

} // namespace config_test

#endif
