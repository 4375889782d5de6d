/*
 * Hands out the Dravix and CATIA exports through one reference-counted object. export_effect
 * checks the target, the root and the view, then calls the matching export with m_error as its
 * error text, which get_error reads back afterwards. Each get_export_interface call makes a new
 * object.
 */
#include "prod/veskgui/shader_export/export_interface.h"

#include "compiler/vsdk/interface_impl.h"
#include "prod/veskgui/shader_export/shader_export.h"

#include <cstdint>
#include <string>

namespace QV {
namespace SHADER_EXPORT {

namespace {

class Export_interface : public VSDK::Interface_impl<VSDK::IVesk_export> {
public:
    Interface* get_interface(int id) override
    {
        // Id 0 is answered with this object too. The caller gets a reference of its own and has to
        // release it.
        if (id != 0 && id != VSDK::IVesk_export::ROOT_INTERFACE_ID)
            return nullptr;
        reference();
        return this;
    }

    bool export_effect(VSDK::IVesk* root, int target, VSDK::IGraph_view* view, const char* file,
                       unsigned long long parent_handle, bool interactive) override
    {
        m_error.clear();
        const char* prefix = target == CATIA ? "Error! export_catia_shader: " : "Error exporting shader: ";
        if (target != DRAVIX && target != CATIA) {
            m_error = "no such export target [" + std::to_string(target) + "]";
            return false;
        }
        if (!root || !view) {
            m_error = std::string(prefix) + (root ? "no graph view." : "no programming interface.");
            return false;
        }
        // The handle is a window of this process, as the exporter interface hands them over.
        wxWindow* parent = reinterpret_cast<wxWindow*>(static_cast<std::uintptr_t>(parent_handle));
        const std::string path = file ? file : "";
        return target == CATIA ? export_catia_shader(root, view, path, parent, interactive, m_error)
                               : export_dravix_shader(root, view, path, parent, interactive, m_error);
    }

    // The pointer leads into m_error, so it goes stale with the next export_effect call or with
    // the object; copy the text to keep it.
    const char* get_error() override { return m_error.c_str(); }

private:
    std::string m_error;
};

} // namespace

VSDK::Interface* get_export_interface() { return new Export_interface(); }

} // namespace SHADER_EXPORT
} // namespace QV
