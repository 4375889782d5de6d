// A rendering context without a graphics API for tests of the shading layer: it says whether
// it is limited, carries a configuration and a texture manager that counts unpins.
#ifndef HWRENDER_TESTING_FAKE_RC_H
#define HWRENDER_TESTING_FAKE_RC_H

#include "hwrender/hwlib/hw_rc.h"
#include "hwrender/hwlib/hw_texture.h"

namespace QV {
namespace HWSHADER {
namespace TESTING {

// Creates no textures: every getter and factory method returns null. It only records
// unpin_textures calls, so a test can check how often they came and with which event.
class Counting_texture_manager : public HWLIB::Hw_texture_manager {
public:
    HWLIB::Hw_texture* get_jitter_matrix(int, int, int) override { return nullptr; }
    HWLIB::Hw_texture* get_qmc_texture(int, int, int, int) override { return nullptr; }
    void unpin_textures(int event) override
    {
        ++unpins;
        last_event = event;
    }
    int unpins = 0;
    // Stays -1 until the first unpin_textures call.
    int last_event = -1;

protected:
    std::shared_ptr<HWLIB::Hw_texture> create_api_texture() override { return nullptr; }
    std::shared_ptr<HWLIB::Hw_texture> create_default_texture(HWLIB::Hw_texture_type, Texture_pattern) override
    {
        return nullptr;
    }
};

// Answers from its public members, which a test may set or inspect directly. Requests for
// rendering objects it does not have return null, so code under test must cope with that.
class Fake_rc : public HWLIB::Hw_rc {
public:
    explicit Fake_rc(bool limited = false) : limited(limited) {}
    bool is_valid() const override { return true; }
    // Null until a test assigns the member. The pointer is only borrowed: nothing here deletes the
    // manager.
    HWSHADER::Hwshader_manager* get_shd_manager() const override { return manager; }
    HWLIB::Hw_texture_manager* get_texture_manager() const override { return &textures; }
    HWLIB::Hw_blueprint_renderer* get_blueprint_renderer() const override { return nullptr; }
    // The parameters are dropped, so get_current_output_set returns null even after this call.
    HWLIB::Hw_render_output_set* set_current_output_set(const std::vector<HWLIB::Hw_render_output_param>&) override
    {
        return nullptr;
    }
    HWLIB::Hw_render_output_set* get_current_output_set() override { return nullptr; }
    bool is_format_supported(const HWLIB::Hw_pixmap_format&) const override { return false; }
    bool is_limited() const override { return limited; }
    HWRC::Hw_stats* get_stats() override { return &stats; }
    const HWLIB::Hw_configuration* get_config() const override { return &config; }
    bool make_current() override { return true; }

    bool limited;
    HWSHADER::Hwshader_manager* manager = nullptr;
    // Mutable because the const get_texture_manager hands out a non-const pointer to it.
    mutable Counting_texture_manager textures;
    HWRC::Hw_stats stats;
    HWLIB::Hw_config_impl config;
};

} // namespace TESTING
} // namespace HWSHADER
} // namespace QV

#endif
