// The sampling module ("SAMP") owns the process-wide Halton sampler that the software renderer
// and its shading library draw sample values from. Renderers hold the module and read the
// sampler through the running module.
//
//   SYSTEM::Access_module<SAMP::Samp_module> samp;
//   double u = SAMP::Samp_module::s_module_ptr->get_sampler()->sample(2, index);
#ifndef SCENE_RENDER_SAMP_SAMP_MODULE_H
#define SCENE_RENDER_SAMP_SAMP_MODULE_H

#include "base/system/module.h"
#include "opengl/samp/samp_halton.h"

#include <memory>

namespace QV {
namespace SAMP {

class Samp_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    // The running module, null before its start and after its end.
    static Samp_module* s_module_ptr;

    Samp_module();
    ~Samp_module() override;
    bool init() { return true; }
    void exit() {}

    const Sampler* get_sampler() const { return m_sampler.get(); }

private:
    std::unique_ptr<Sampler> m_sampler;
};

} // namespace SAMP
} // namespace QV

#endif
