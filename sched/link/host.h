// The host module ("HOST"): facts about this machine, read once when the module starts
// (processor count, logical processors per package, memory size), and the load average on
// demand. The scheduler sizes its worker pool from the processor count.
#ifndef SCHED_LINK_HOST_H
#define SCHED_LINK_HOST_H

#include "base/system/module.h"

#include <string>

namespace QV {
namespace HOST {

class Host_module : public SYSTEM::IModule {
public:
    // Starts the module (reference-counted) and returns its registration entry.
    static SYSTEM::Module_registration_entry* get_instance();

    // -1 when "/proc/cpuinfo" could not be read.
    virtual int get_number_of_cpus() const = 0;
    virtual int get_sibs_per_cpu() const = 0;
    // Megabytes; -1 when "/proc/meminfo" could not be read, 0 without a "MemTotal" line.
    virtual int get_memory_size() const = 0;
    virtual const std::string& get_osrelease() const = 0;
    // The one-minute load average, -1.0 when the system does not give one.
    virtual double get_load_average() const = 0;
};

class Host_module_impl : public Host_module {
public:
    bool init();
    void exit() {}

    int get_number_of_cpus() const override { return m_cpus; }
    int get_sibs_per_cpu() const override { return m_sibs; }
    int get_memory_size() const override { return m_memory; }
    const std::string& get_osrelease() const override { return m_osrelease; }
    double get_load_average() const override;

    // The readers behind init, on any file in the layout of "/proc/cpuinfo" and
    // "/proc/meminfo".
    static int count_processors(const char* cpuinfo_path);
    static int read_memory_size(const char* meminfo_path);
    // Logical processors per physical package from cpuid leaf 1 (1 without hyper-threading).
    static int siblings_from_cpuid(unsigned int ebx, unsigned int edx);

private:
    int m_cpus = -1;
    int m_sibs = 1;
    int m_memory = -1;
    std::string m_osrelease;
};

} // namespace HOST
} // namespace QV

#endif
