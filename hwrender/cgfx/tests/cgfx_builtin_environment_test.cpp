/*
 * Checks how a texture's kind decides which built-in environment type gets selected by name. A
 * fake render context hands out a fake texture manager, which turns a tag's number straight into a
 * texture of that kind, so a test case picks the kind through its tag. select_shader looks the
 * texture up through that context, and get_name then shows the choice: the sphere type for 2D and
 * rectangle textures, the cube type for cube maps, and an empty name otherwise. The cases also
 * cover a change of texture, a missing texture, a missing context and invalidation.
 */
#include "hwrender/cgfx/cgfx_builtin_environment.h"

#include "hwrender/testing/fake_rc.h"
#include "hwrender/testing/hw_scene.h"

#include <gtest/gtest.h>

namespace QV {
namespace HWSHADER {
namespace {

// A texture of one kind, as the texture manager would hand it out.
class Kind_texture : public HWLIB::Hw_texture {
public:
    explicit Kind_texture(HWLIB::Hw_texture_type type) : m_type(type) {}
    bool create(const DDS::Image_dds&, HWLIB::Hw_texture_type) override { return true; }
    bool set_properties_from(const DB::Access<TEXTURE::Texture, true>&) override { return true; }
    unsigned get_api_texture() const override { return 1; }
    void enable() override {}
    void disable() override {}
    std::string get_name() const override { return "kind"; }
    unsigned get_width() const override { return 1; }
    unsigned get_height() const override { return 1; }
    unsigned get_depth() const override { return 1; }
    unsigned get_size() const override { return 4; }
    HWLIB::Hw_pixmap_format get_hw_format() const override { return HWLIB::Hw_pixmap_format(); }
    HWLIB::Hw_texture_type get_type() const override { return m_type; }

private:
    HWLIB::Hw_texture_type m_type;
};

// Tag n gives a texture of kind n; tag 99 none.
class Kind_textures : public TESTING::Counting_texture_manager {
public:
    HWLIB::Hw_texture* get_hwtexture_from_texture(DB::Tag texture, DB::Transaction*, int) override
    {
        const unsigned n = texture.get_uint();
        // Tag 99 ends here and plays a texture that cannot be found.
        if (n > 7)
            return nullptr;
        // The manager keeps ownership. Because the vector holds pointers, the address returned
        // stays valid when later calls make it grow.
        m_made.emplace_back(new Kind_texture(static_cast<HWLIB::Hw_texture_type>(n)));
        return m_made.back().get();
    }

private:
    std::vector<std::unique_ptr<Kind_texture>> m_made;
};

class Kind_rc : public TESTING::Fake_rc {
public:
    HWLIB::Hw_texture_manager* get_texture_manager() const override { return &kinds; }
    mutable Kind_textures kinds;
};

TEST(Cgfx_builtin_environment, The_texture_kind_chooses_the_environment_type)
{
    TESTING::Hw_scene s;
    const TRAVERSE::Access_scene scene = s.access();
    Kind_rc rc;
    struct Case {
        unsigned tag;
        const char* name;
    } cases[] = {
        {HWLIB::TEX_2D, "default_env_sphere"}, {HWLIB::TEX_2DRECT, "default_env_sphere"},
        {HWLIB::TEX_CUBEMAP, "default_env_cube"}, {HWLIB::TEX_3D, ""}, {HWLIB::TEX_1D, ""},
        {99, ""},
    };
    for (const Case& c : cases) {
        Cgfx_builtin_environment environment;
        // A cube map is selected first so that a name is already set. An empty name after the
        // second call then proves that the old one was cleared, not that none was chosen.
        environment.select_shader(DB::Tag(HWLIB::TEX_CUBEMAP), scene, &rc);
        environment.select_shader(DB::Tag(c.tag), scene, &rc);
        EXPECT_EQ(environment.get_name(), c.name) << c.tag;
    }
    Cgfx_builtin_environment environment;
    environment.select_shader(DB::Tag(HWLIB::TEX_2D), scene, &rc);
    environment.select_shader(DB::Tag(), scene, &rc);
    EXPECT_EQ(environment.get_name(), "") << "tag 0 empties a name chosen before";
    environment.select_shader(DB::Tag(HWLIB::TEX_2D), scene, nullptr);
    EXPECT_EQ(environment.get_name(), "") << "without a context there is no texture";
    // Sets a name again, so that invalidate has something to empty.
    environment.select_shader(DB::Tag(HWLIB::TEX_CUBEMAP), scene, &rc);
    environment.invalidate();
    EXPECT_EQ(environment.get_name(), "");
}

} // namespace
} // namespace HWSHADER
} // namespace QV
