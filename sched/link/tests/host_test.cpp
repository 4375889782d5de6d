/*
 * Checks the host module's readers of processor count, memory size and hyper-threading against
 * made-up input, then its answers for the real machine. The two file readers take a path, so each
 * sample text goes into a temporary file that is parsed and removed again. The last test alone
 * goes through the started module; the others call static functions.
 */
#include "sched/link/host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using QV::HOST::Host_module;
using QV::HOST::Host_module_impl;

// The process id in the name keeps test processes that run side by side apart. The caller removes
// the file.
std::string write_file(const char* name, const std::string& text)
{
    std::string path = ::testing::TempDir() + "host_test_" + name + std::to_string(getpid());
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), file);
    std::fclose(file);
    return path;
}

} // namespace

TEST(Host_module, counts_processor_lines)
{
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += "processor\t: " + std::to_string(i) + "\nmodel name\t: x\n\n";
    const std::string path = write_file("cpuinfo", text);
    EXPECT_EQ(Host_module_impl::count_processors(path.c_str()), 8);
    std::remove(path.c_str());
    EXPECT_EQ(Host_module_impl::count_processors("/nonexistent/cpuinfo"), -1);
}

TEST(Host_module, memory_in_megabytes)
{
    // 16384000 kB / 1024 gives 16000, and 1023 kB rounds down to 0. A text without a MemTotal line
    // also gives 0, while a missing file gives -1.
    struct Case {
        const char* text;
        int megabytes;
    } cases[] = {
        {"MemFree: 5 kB\nMemTotal:       16384000 kB\n", 16000},
        {"MemTotal:\t1023 kB\n", 0},
        {"MemFree: 5 kB\n", 0},
    };
    for (const Case& c : cases) {
        const std::string path = write_file("meminfo", c.text);
        EXPECT_EQ(Host_module_impl::read_memory_size(path.c_str()), c.megabytes) << c.text;
        std::remove(path.c_str());
    }
    EXPECT_EQ(Host_module_impl::read_memory_size("/nonexistent/meminfo"), -1);
}

TEST(Host_module, siblings_only_with_hyper_threading)
{
    // 0x00100000 holds 0x10 = 16 in bits 16 to 23; that count is expected only when bit 28 of the
    // second argument is set.
    EXPECT_EQ(Host_module_impl::siblings_from_cpuid(0x00100000u, 0), 1);
    EXPECT_EQ(Host_module_impl::siblings_from_cpuid(0x00100000u, 1u << 28), 16);
}

TEST(Host_module, facts_of_this_machine)
{
    QV::SYSTEM::Access_module<Host_module> host;
    ASSERT_EQ(host.get_status(), QV::SYSTEM::INITIALIZED);
    EXPECT_GE(host->get_number_of_cpus(), 1);
    EXPECT_GT(host->get_memory_size(), 0);
    EXPECT_EQ(host->get_osrelease(), "");
    EXPECT_GE(host->get_load_average(), 0.0);
}
