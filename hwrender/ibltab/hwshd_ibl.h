// The image-based-lighting lookup textures of one rendering context. GPU materials light their
// surfaces from the environment through a Lambertian texture (256 x 1 RGB float texels) and a
// glossy texture per shininess (256 x 256), both made once from the float tables of the scene's
// image-based-lighting map and kept for the life of the context. The textures belong to the
// context's texture manager.
//
//   Hw_texture* lambertian = nullptr; Hw_texture* glossy = nullptr;
//   ibl.get_ibl(context, key, &lambertian, &glossy);   // both null without IBL
#ifndef HWRENDER_IBLTAB_HWSHD_IBL_H
#define HWRENDER_IBLTAB_HWSHD_IBL_H

#include "hwrender/hwlib/hw_rc.h"
#include "hwrender/hwlib/hw_scene_context.h"
#include "hwrender/hwpath/hwshd_material_key.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace QV {
namespace HWLIB {
class Hw_texture;
}
namespace HWSHADER {

// What the tables are computed with.
struct Ibl_options {
    float diffuse_scale = 1.0f;
    float glossy_scale = 1.0f;
    float specular = 0.125f;
    float max_error = 0.02f;
    std::int32_t resolution = 128;
    bool jitter = false;
    float desaturation = 0.0f;
    float gamma = 1.0f;
    bool last = false;
};

// The scene's image-based-lighting map as the tables see it.
class Ibl_table_source {
public:
    virtual ~Ibl_table_source() = default;
    // 768 floats: 256 RGB triples. False when the map cannot give them.
    virtual bool get_lambertian_table(std::vector<float>& table, const Ibl_options& options) const = 0;
    // 196,608 floats: 256 x 256 RGB triples.
    virtual bool get_glossy_table(std::vector<float>& table, float shininess, const Ibl_options& options) const = 0;
    // Changes whenever the map or its image changes, so that textures made before are not
    // handed out for a new map.
    virtual std::uint64_t get_version() const = 0;
};

// Finds the image-based-lighting map of a render; null when the render has none.
typedef std::shared_ptr<const Ibl_table_source> (*Ibl_map_finder)(const HWLIB::Scene_context& context);
void set_ibl_map_finder(Ibl_map_finder finder);

// Makes a texture of three 32-bit float channels from a table on the context; null when it
// cannot. Set by the graphics layer.
typedef HWLIB::Hw_texture* (*Ibl_texture_maker)(HWLIB::Hw_rc* rc, const std::vector<float>& table, int width,
                                                 int height);
void set_ibl_texture_maker(Ibl_texture_maker maker);

class Hwshd_ibl {
public:
    // Glossy textures kept per map; the oldest shininess goes first past this.
    static constexpr std::size_t MAX_GLOSSY_TEXTURES = 64;

    explicit Hwshd_ibl(HWLIB::Hw_rc* rc) : m_rc(rc) {}
    ~Hwshd_ibl();
    Hwshd_ibl(const Hwshd_ibl&) = delete;
    Hwshd_ibl& operator=(const Hwshd_ibl&) = delete;

    // Both outputs are set to the textures for the material's surface, or stay null: IBL off,
    // no surface shader, no environment, no map, or a shininess that is not a number.
    void get_ibl(const HWLIB::Scene_context& context, const Material_key& key, HWLIB::Hw_texture** lambertian,
                 HWLIB::Hw_texture** glossy);
    std::size_t get_glossy_texture_count() const { return m_glossy.size(); }

private:
    struct Cache_key {
        std::uint64_t version;
        Ibl_options options;
        bool operator==(const Cache_key& other) const;
    };
    HWLIB::Hw_texture* create_texture(const std::vector<float>& table, int width, int height);

    HWLIB::Hw_rc* m_rc;
    bool m_have_key = false;
    Cache_key m_key{0, Ibl_options()};
    HWLIB::Hw_texture* m_lambertian = nullptr;
    std::map<float, HWLIB::Hw_texture*> m_glossy;
    std::vector<float> m_glossy_order; // shininess values, oldest first
};

} // namespace HWSHADER
} // namespace QV

#endif
