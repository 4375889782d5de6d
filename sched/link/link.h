// The link module ("LINK"): opens shared libraries and looks symbols up in them.
#ifndef SCHED_LINK_LINK_H
#define SCHED_LINK_LINK_H

#include "base/system/module.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace LINK {

// Handle on one opened library; destroying it closes the library.
class Dynamic_library {
public:
    explicit Dynamic_library(void* handle);
    virtual ~Dynamic_library();
    Dynamic_library(const Dynamic_library&) = delete;
    Dynamic_library& operator=(const Dynamic_library&) = delete;

    // The symbol's address, or null when the dynamic loader reports an error for the lookup.
    virtual void* get_symbol(const char* name);

private:
    void* m_handle;
};

class Link_module : public SYSTEM::IModule {
public:
    // Starts the link module (reference-counted) and returns its registration entry.
    static SYSTEM::Module_registration_entry* get_instance();

    // Opens a library, preferring its platform variant ("x.so" -> "x-linux-x86-64.so"); path
    // is replaced by the variant when that is what opened. Null when the library was opened
    // through this module before or neither name opens (logged when report_errors is set).
    // The caller owns the result.
    virtual Dynamic_library* load_library(std::string& path, bool unused, bool report_errors) = 0;
    // The known platform names.
    virtual std::vector<std::string> get_platforms() const = 0;
};

class Link_module_impl : public Link_module {
public:
    bool init();
    void exit();

    Dynamic_library* load_library(std::string& path, bool unused, bool report_errors) override;
    std::vector<std::string> get_platforms() const override;

    // The running platform's name without its compiler suffix ("linux-x86-64").
    static std::string get_platform_name();

private:
    std::mutex m_lock;
    // Every name opened through this module; never shrinks.
    std::set<std::string> m_opened;
};

} // namespace LINK
} // namespace QV

#endif
