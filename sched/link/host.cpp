/*
 * Reads machine facts from the proc file system and the cpuid instruction in init and keeps them
 * in fields that the getters return. The static readers touch no module state. A failed reading
 * leaves -1, or 1 for siblings, and init still succeeds. The load average is asked from the system
 * on each call.
 */
#include "sched/link/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace QV {
namespace HOST {

namespace {
SYSTEM::Module_registration<Host_module_impl> s_registration(SYSTEM::M_HOST, "HOST", "HOST");
}

SYSTEM::Module_registration_entry* Host_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

int Host_module_impl::count_processors(const char* cpuinfo_path)
{
    FILE* file = std::fopen(cpuinfo_path, "r");
    if (!file)
        return -1;
    int count = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, file))
        if (std::strncmp(line, "processor", 9) == 0)
            ++count;
    std::fclose(file);
    return count;
}

int Host_module_impl::read_memory_size(const char* meminfo_path)
{
    FILE* file = std::fopen(meminfo_path, "r");
    if (!file)
        return -1;
    long kilobytes = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "MemTotal", 8) != 0)
            continue;
        const char* p = line;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        while (*p == ' ' || *p == '\t')
            ++p;
        kilobytes = std::strtol(p, nullptr, 10);
        break;
    }
    std::fclose(file);
    // Whole megabytes, with the fraction dropped: 16384256 kB gives 16000.
    return static_cast<int>(static_cast<int32_t>(kilobytes) / 1024);
}

int Host_module_impl::siblings_from_cpuid(unsigned int ebx, unsigned int edx)
{
    // Bit 28 of edx says whether the count in bits 16 to 23 of ebx is valid; ebx 0x00100800 gives
    // 16.
    if (edx & (1u << 28))
        return static_cast<int>((ebx >> 16) & 0xFF);
    return 1;
}

bool Host_module_impl::init()
{
    m_cpus = count_processors("/proc/cpuinfo");
    m_sibs = 1;
#if defined(__i386__) || defined(__x86_64__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Returns 0 when the processor lacks this leaf, and m_sibs then stays 1.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        m_sibs = siblings_from_cpuid(ebx, edx);
#endif
    m_memory = read_memory_size("/proc/meminfo");
    m_osrelease.clear();
    return true;
}

double Host_module_impl::get_load_average() const
{
    double loads[3];
    // getloadavg returns the number of samples it filled in, or -1 on failure.
    if (getloadavg(loads, 3) < 1)
        return -1.0;
    return loads[0];
}

} // namespace HOST
} // namespace QV
