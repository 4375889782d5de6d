// The Cg runtime as the editor meets it on a system without NVIDIA's Cg: the profile queries
// answer "unknown", effects are never created, and the error handler an owner installs is
// called once with a text that says why. The graphics check reads the profiles from it, the
// drawing surface installs its handler on it, and the preview chooses its shading back end
// through it.
#ifndef PROD_VESKGUI_CG_CG_LAYER_H
#define PROD_VESKGUI_CG_CG_LAYER_H

#include <string>

namespace QV {
namespace VESKGUI {

class Cg_layer {
public:
    // Cg's published profile numbers.
    enum Profile {
        PROFILE_UNKNOWN = 6145, PROFILE_VP20 = 6146, PROFILE_FP20 = 6147, PROFILE_VP30 = 6148,
        PROFILE_FP30 = 6149, PROFILE_ARBVP1 = 6150, PROFILE_FP40 = 6151, PROFILE_ARBFP1 = 7000,
        PROFILE_VP40 = 7001, PROFILE_GLSLV = 7007, PROFILE_GLSLF = 7008, PROFILE_GLSLC = 7009
    };
    enum Program_kind { VERTEX = 0, FRAGMENT = 1 };
    enum Error { NO_ERROR = 0, RUNTIME_NOT_AVAILABLE = 1 };
    typedef void (*Error_handler)(void* context, int error, void* data);

    Cg_layer() = default;
    virtual ~Cg_layer() = default;
    Cg_layer(const Cg_layer&) = delete;
    Cg_layer& operator=(const Cg_layer&) = delete;

    // Whether effects can be made at all.
    virtual bool is_available() const { return false; }
    virtual int get_latest_profile(Program_kind kind) const;
    // The profile's name; null for a number that names none.
    virtual const char* get_profile_string(int profile) const;
    // Installs the handler; the first handler is told at once that there is no runtime.
    virtual void set_error_handler(Error_handler handler, void* data);
    virtual const char* get_error_string(int error) const;
    // The compiler listing of the latest effect of a context; null when there is none.
    virtual const char* get_last_listing(void* context) const;
    // An effect from source; never one here (the handler heard why when it was installed).
    virtual void* create_effect(void* context, const char* source);

    static const char* not_available_text();

private:
    Error_handler m_handler = nullptr;
    void* m_data = nullptr;
    bool m_told = false;
};

// The shading back end the preview activates shaders with: "CgFX" becomes "GLSL" when the
// layer cannot make effects, with a logged warning; every other name stays.
std::string choose_preview_backend(const std::string& requested, const Cg_layer& cg);

} // namespace VESKGUI
} // namespace QV

#endif
