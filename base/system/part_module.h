// Modules whose code lives in a part of the library of their own, opened the first time
// someone asks for the module by name.
//
// The shared library is split so that a host loading it pays only for what every host uses:
// the cluster network, for example, brings TLS, HTTP and a dozen system libraries with it,
// and most hosts never start it. The library registers a `Part_module_registration` under
// the module's registration name in place of the module; the first handle that binds it
// opens the part (a shared object beside the library), whose own static registration then
// stands ahead of the stand-in, and starts the real module through it. The stand-in hands
// out the real module and gives its reference back when its last holder lets go.
#ifndef BASE_SYSTEM_PART_MODULE_H
#define BASE_SYSTEM_PART_MODULE_H

#include "base/system/module.h"

#include <string>

namespace QV {
namespace SYSTEM {

// Opens the part `file` (a file name, looked for in the folder of the shared object that
// holds this function) and returns its handle, or null with `error` set. The shared object
// holding this function is put in the process's global scope first, so what headers define
// in both (static locals of inline functions, template statics) is one object: the part
// finds the library's definition before its own. Parts stay loaded until the process ends.
void* open_library_part(const char* file, std::string& error);

// The folder (with its trailing slash) of the shared object that holds this function; empty
// when it cannot be told.
std::string library_part_folder();

class Part_module_registration : public Module_registration_entry {
public:
    // `registration_name` and `log_name` as the real module's registration; `part_file` the
    // part that holds it.
    Part_module_registration(Module_id id, const char* registration_name, const char* log_name,
                             const char* part_file);
    ~Part_module_registration() override = default;

    // The real module while it runs.
    IModule* get_module() override;
    // Opens the part (once) and starts the real module; false, with the reason logged, when
    // the part cannot be opened or holds no such module.
    bool do_init() override;
    void do_exit() override;

    // Why the last start failed; empty after a successful one.
    const std::string& get_error() const { return m_error; }

private:
    const char* m_part_file;
    Module_registration_entry* m_real;
    std::string m_error;
};

} // namespace SYSTEM
} // namespace QV

#endif
