// Texel lookup and store on mipmaps.
//
//   QV::IMAGE::Access_image access(texture, nullptr);
//   qv::math::Color c;
//   if (access.lookup_2d(c, x, y, 0)) ...
//
// A tile looked up for the first time is read from the mipmap's image file through the
// plug-in that recognised the file, under the mipmap's tile lock. A tile that cannot be read
// is painted opaque magenta (1, 0, 1, 1), so that a texture whose file went missing or broke
// shows up magenta instead of failing every lookup; the lookup that met the failure reports
// false. Writable mipmaps are never read from a file: their producers mark filled tiles
// loaded, and Edit_image stores texels into them.
//
// A file holds a level's texels in its own row order whatever the level's: a flipped level
// finds a texel's tile from the other end but keeps the texel at its row's remainder inside
// the tile, so each tile of it is read from the file rows of the texels it holds and every
// row put where lookups and writers expect it.
#ifndef IMAGE_MODULE_ACCESS_IMAGE_H
#define IMAGE_MODULE_ACCESS_IMAGE_H

#include "image/core/mipmap.h"
#include "qv/color.h"

#include <string>

namespace QV {
namespace CACHE {
class Pin_cache;
}
namespace IMAGE {

class Image_file;

class Access_image {
public:
    Access_image(const Mipmap* mipmap, CACHE::Pin_cache* cache);
    ~Access_image() = default;

    void set(const Mipmap* mipmap);

    bool lookup_2d(qv::math::Color& color, int x, int y, int level);
    // The texels (x[0], y[0]), (x[1], y[0]), (x[0], y[1]) and (x[1], y[1]) of a bilinear
    // footprint, each as lookup_2d gives it, with found[i] telling whether it did; texels of
    // one tile share its look-up. Nothing past the first is read when the first is not found.
    void lookup_2d_quad(qv::math::Color out[4], const int x[2], const int y[2], int level, bool found[4]);
    bool lookup_3d(qv::math::Color& color, int x, int y, int z, int level);
    // Give a tile its content; x, y and z are not used (the tile's own origin and layer are).
    bool load_texture_2d(int x, int y, Image_tile* tile, int level);
    bool load_texture_3d(int x, int y, int z, Image_tile* tile, int level);
    // The full path of an image file name on the "image", then "texture" search path.
    std::string find_path(const char* name);
    void set_tile_to_pink(Image_tile* tile);
    // Reads every tile of every level and layer (file-backed mipmaps).
    void load_all_tiles();
    // Looks up a texel of every tile of the top level, every layer; false at the first tile
    // that cannot be read. A texture is made of the whole image or not at all, so its maker
    // asks this first rather than upload one with magenta holes.
    bool top_level_readable();

    Type_code get_component_type() const { return m_component_type; }
    int get_components() const { return m_components; }
    CACHE::Pin_cache* get_pin_cache() const { return m_cache; }

protected:
    // Looks up or makes the tile, then loads it; null when the request is outside or the
    // tile could not be given content.
    Image_tile* tile_for(int x, int y, int z, int level, bool all_layers, bool load, bool* loaded);
    bool load_tile(Image_tile* tile, int layer, int level, int message);
    bool read_tile(Image_file* file, Image_tile* tile, int layer, int level) const;

    const Mipmap* m_mipmap;
    bool m_edit;
    CACHE::Pin_cache* m_cache;
    Image_file* m_image_file;
    Type_code m_component_type;
    int m_components;

private:
    void compute_components();
    bool lookup(qv::math::Color& color, int x, int y, int z, int level, bool all_layers);
};

class Edit_image : public Access_image {
public:
    explicit Edit_image(Mipmap* mipmap);

    bool store_2d(const qv::math::Color& color, int x, int y, int level);
    bool store_3d(const qv::math::Color& color, int x, int y, int z, int level);

private:
    bool store(const qv::math::Color& color, int x, int y, int z, int level, bool all_layers);
};

} // namespace IMAGE
} // namespace QV

#endif
