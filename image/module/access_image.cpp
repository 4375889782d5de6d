/*
 * Reads and writes single texels of a mipmap whose levels are kept as tiles. A lookup maps its
 * coordinates through the mipmap, finds or makes the tile, loads it from the image file if needed,
 * and reads the pixel at the remainders of x and y. Loading runs under the mipmap's tile lock, and
 * the opened image file is stored in the mipmap for the tiles that follow. A tile that cannot be
 * read is painted magenta and marked loaded, so it is not tried again. Edit_image finds tiles the
 * same way but stores into them without loading.
 */
#include "image/module/access_image.h"

#include "base/disk/file.h"
#include "base/hal/os.h"
#include "image/core/log_macro.h"
#include "image/core/plugin.h"
#include "image/module/image_module.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace QV {
namespace IMAGE {

namespace {

const float MAGENTA[4] = {1.0f, 0.0f, 1.0f, 1.0f};

} // namespace

Access_image::Access_image(const Mipmap* mipmap, CACHE::Pin_cache* cache)
    : m_mipmap(mipmap), m_edit(false), m_cache(cache), m_image_file(nullptr),
      m_component_type(ATTR::TYPE_ILLEGAL), m_components(0)
{
    compute_components();
}

// The remembered image file belongs to the previous mipmap, so it is dropped.
void Access_image::set(const Mipmap* mipmap)
{
    m_mipmap = mipmap;
    m_image_file = nullptr;
    compute_components();
}

// For an array this describes the element. An array of arrays gives TYPE_ARRAY with 0 components,
// an array without an element type gives TYPE_ILLEGAL with 0. A null mipmap leaves both fields as
// they were.
void Access_image::compute_components()
{
    if (!m_mipmap)
        return;
    const ATTR::Type* type = &m_mipmap->get_type();
    if (type->get_code() == ATTR::TYPE_ARRAY) {
        const ATTR::Type* element = type->get_child();
        if (!element || element->get_code() == ATTR::TYPE_ARRAY) {
            m_component_type = element ? ATTR::TYPE_ARRAY : ATTR::TYPE_ILLEGAL;
            m_components = 0;
            return;
        }
        type = element;
    }
    m_component_type = ATTR::Type::component_type(type->get_code());
    int n = static_cast<int>(ATTR::Type::component_count(type->get_code()));
    // Lookups carry four floats at most, so a type of 16 components counts as 4.
    m_components = n > 4 ? 4 : n;
}

// Searches the image paths first and the texture paths second. A null name gives an empty string
// without a message; a name found nowhere gives an empty string and a logged error.
std::string Access_image::find_path(const char* name)
{
    if (!name)
        return std::string();
    Image_module* module = Image_module::s_module_ptr;
    PATH::Path_module* paths = module ? module->get_path_module() : nullptr;
    std::string found;
    if (paths) {
        found = paths->path_search("image", name);
        if (found.empty())
            found = paths->path_search("texture", name);
    }
    // A name the search paths do not know is read as it was when the picture's header was:
    // as given, a relative one from the current folder.
    if (found.empty()) {
        DISK::File probe(true);
        if (probe.open(name, DISK::File::MODE_READ)) {
            probe.close();
            return name;
        }
    }
    // Logged under the image module: the text scene importer, whose message this once was,
    // is no module of this program, and its id would name no module in the log.
    if (found.empty())
        QV_IMAGE_LOG(error(SYSTEM::M_IMG, LOG::ILogger::IO, 3, "image file \"%s\" not found", name));
    return found;
}

void Access_image::set_tile_to_pink(Image_tile* tile)
{
    for (int y = 0; y < tile->get_tilesize_y(); ++y)
        for (int x = 0; x < tile->get_tilesize_x(); ++x)
            tile->set_pixel(x, y, MAGENTA);
    // Marking the tile loaded is what ends further attempts to read it.
    tile->set_loaded();
}

// Returns whether the tile can be used by this lookup. On most failures the tile is painted and
// false is returned; later lookups then find it loaded and get magenta. message is the number
// logged when the file cannot be opened.
bool Access_image::load_tile(Image_tile* tile, int layer, int level, int message)
{
    // A writable mipmap is not filled from a file, so a tile of it that is not loaded makes the
    // lookup fail.
    if (m_mipmap->get_writable())
        return false;
    THREAD::Lock::Block block(&m_mipmap->get_tile_lock());
    // tile_for tested this without the lock, and another thread may have loaded the tile while
    // this one waited.
    if (tile->is_loaded())
        return true;
    const char* name = m_mipmap->get_filename();
    // A mipmap without a file name has nothing to read, so magenta is its content here and the
    // lookup succeeds.
    if (!name) {
        set_tile_to_pink(tile);
        return true;
    }
    Image_module* module = Image_module::s_module_ptr;
    if (m_mipmap->get_image_plugin_id() == 0 || !module) {
        set_tile_to_pink(tile);
        return false;
    }
    // The mipmap's own image file; whatever this accessor remembered may have been replaced.
    Image_file* image_file = m_mipmap->get_image_file();
    if (!image_file) {
        std::string path = find_path(name);
        // The pointer keeps the file until a plugin has accepted it, so the early returns below
        // close it.
        std::unique_ptr<DISK::File> file(new DISK::File(true));
        // An unknown name gives an empty path, which fails here and is reported a second time with
        // the system's reason.
        if (!file->open(path.c_str(), DISK::File::MODE_READ)) {
            QV_IMAGE_LOG(error(SYSTEM::M_IMG, LOG::ILogger::IO, message,
                               "cannot re-open texture image file \"%s\": %s", name,
                               HAL::strerror(file->get_error()).c_str()));
            set_tile_to_pink(tile);
            return false;
        }
        // The plugin starts reading at the current position; the JPEG header reader, for one, does
        // not rewind.
        file->seek(0, SEEK_SET);
        Image_plugin* plugin = module->get_plugin(m_mipmap->get_image_plugin_id());
        image_file = plugin ? plugin->get_image_file(file.get()) : nullptr;
        if (!image_file) {
            set_tile_to_pink(tile);
            return false;
        }
        (void)file.release();
        // The image file now owns the DISK::File, hence the release above. Storing it in the
        // mipmap, still under the lock, spares the next tile from opening the file again.
        const_cast<Mipmap*>(m_mipmap)->set_image_file(image_file);
    }
    m_image_file = image_file;
    if (read_tile(image_file, tile, layer, level)) {
        tile->set_loaded();
        return true;
    }
    // A tile that did not read once will not read on the next lookup either; retrying it
    // under the tile lock would stall every thread that samples the texture.
    QV_IMAGE_LOG(error(SYSTEM::M_IMG, LOG::ILogger::IO, 21,
                       "cannot read a tile of texture image file \"%s\"; it shows as magenta", name));
    set_tile_to_pink(tile);
    return false;
}

// Fills the tile from the file. Lookups read row y % tile height with y as the caller gave it,
// while the tile of a flipped level is chosen by the turned row, so a flipped level needs its rows
// rearranged.
bool Access_image::read_tile(Image_file* file, Image_tile* tile, int layer, int level) const
{
    const Miplevel* l = m_mipmap->get_miplevel(static_cast<unsigned>(level));
    if (!l || !l->get_flipped())
        return file->read(tile, tile->get_origin_x(), tile->get_origin_y(), layer, level);
    // The tile from origin y' holds the texels h - y' - rows up to h - y' - 1, each at its
    // row's remainder; only the tile of the first texels can be partial, and their remainders
    // are their rows, so every row stays inside the tile.
    const int height = static_cast<int>(l->get_resolution_y());
    const int tile_height = tile->get_tilesize_y();
    // With a height of 10 and tiles of 4, the tile from origin 0 has rows = 4 and first = 6. The
    // one from origin 8 has rows = min(4, 2) = 2 and first = 0.
    const int rows = std::min(tile_height, height - tile->get_origin_y());
    if (tile_height <= 0 || rows <= 0)
        return false;
    const int first = height - tile->get_origin_y() - rows;
    // The file is read into a second tile of the same size and type, because the rows have to
    // change places. first need not be a multiple of the tile height.
    Image_tile upright(tile->get_tilesize_x(), tile_height, tile->get_type(), nullptr);
    if (!file->read(&upright, tile->get_origin_x(), first, layer, level))
        return false;
    const std::size_t row_bytes =
        static_cast<std::size_t>(tile->get_tilesize_x()) * static_cast<std::size_t>(tile->get_bytes_per_pixel());
    const unsigned char* from = static_cast<const unsigned char*>(upright.get_data());
    unsigned char* to = static_cast<unsigned char*>(tile->get_data());
    // In the example, texels 6, 7, 8 and 9 go to tile rows 2, 3, 0 and 1, which are their
    // remainders by 4. In the partial tile, texels 0 and 1 stay in rows 0 and 1.
    for (int k = 0; k < rows; ++k)
        std::memcpy(to + static_cast<std::size_t>((first + k) % tile_height) * row_bytes,
                    from + static_cast<std::size_t>(k) * row_bytes, row_bytes);
    return true;
}

// The coordinates are not needed, since the tile knows its own origin. A 2d texture is layer 0.
bool Access_image::load_texture_2d(int, int, Image_tile* tile, int level)
{
    return load_tile(tile, 0, level, 8);
}

bool Access_image::load_texture_3d(int, int, int, Image_tile* tile, int level)
{
    return load_tile(tile, tile->get_layer(), level, 18);
}

// Returns null if the mipmap rejects the coordinates, if no tile can be had, or if loading was
// asked for and failed. y_row receives the row that selects the tile and may differ from y. With
// load false the tile may still be unloaded, which *loaded reports.
Image_tile* Access_image::tile_for(int x, int y, int z, int level, bool all_layers, bool load,
                                   bool* loaded)
{
    int y_row = 0;
    if (!m_mipmap || !m_mipmap->map_request(static_cast<unsigned>(x), static_cast<unsigned>(y),
                                            static_cast<unsigned>(z), static_cast<unsigned>(level), &y_row))
        return nullptr;
    Image_tile* tile = m_mipmap->find_or_make_tile(static_cast<unsigned>(x), y_row, static_cast<unsigned>(z),
                                                   static_cast<unsigned>(level), all_layers);
    if (!tile)
        return nullptr;
    if (load && !tile->is_loaded()) {
        bool ok = all_layers ? load_texture_3d(x, y, z, tile, level) : load_texture_2d(x, y, tile, level);
        if (!ok)
            return nullptr;
    }
    if (loaded)
        *loaded = tile->is_loaded();
    return tile;
}

// The pixel is addressed with y, not with the mapped row; read_tile has placed the rows to suit.
// On failure color keeps its old value.
inline bool Access_image::lookup(qv::math::Color& color, int x, int y, int z, int level,
                                 bool all_layers)
{
    Image_tile* tile = tile_for(x, y, z, level, all_layers, true, nullptr);
    if (!tile)
        return false;
    float c[4] = {0, 0, 0, 1};
    tile->get_pixel(x % tile->get_tilesize_x(), y % tile->get_tilesize_y(), c);
    color = qv::math::Color(c[0], c[1], c[2], c[3]);
    return true;
}

bool Access_image::lookup_2d(qv::math::Color& color, int x, int y, int level)
{
    return lookup(color, x, y, 0, level, false);
}

// Looks up the four texels made from two columns and two rows: index 0 is (xs[0], ys[0]), 1 is
// (xs[1], ys[0]), 2 is (xs[0], ys[1]) and 3 is (xs[1], ys[1]). Entries of out whose found flag is
// false are not written.
void Access_image::lookup_2d_quad(qv::math::Color out[4], const int xs[2], const int ys[2], int level, bool found[4])
{
    found[0] = found[1] = found[2] = found[3] = false;
    const Miplevel* l = m_mipmap && level >= 0 && static_cast<unsigned>(level) < m_mipmap->get_level_count()
                            ? m_mipmap->get_miplevel(static_cast<unsigned>(level))
                            : nullptr;
    const Image* image = l && l->get_image_slots() > 0 ? l->get_image(0) : nullptr;
    if (!image)
        return;
    // Without offsets a tile covers a plain rectangle of the picture, so the texels that fall
    // into the last tile found are recognised without dividing again.
    const bool plain_grid = image->get_offset_x() == 0 && image->get_offset_y() == 0;
    const unsigned size_x = static_cast<unsigned>(image->get_size_x());
    const unsigned size_y = static_cast<unsigned>(image->get_size_y());
    Image_tile* shared = nullptr;
    int left = 0, top = 0, width = 0, height = 0;
    struct Texel {
        Image_tile* tile;
        int x, y;
    } texels[4] = {};
    for (int i = 0; i < 4; ++i) {
        const int x = xs[i & 1], y = ys[i >> 1];
        int y_row = 0;
        if (m_mipmap->map_request(static_cast<unsigned>(x), static_cast<unsigned>(y), 0,
                                  static_cast<unsigned>(level), &y_row)) {
            Image_tile* tile = nullptr;
            // The casts to unsigned turn negative coordinates into huge ones, so this one
            // comparison refuses them too.
            if (shared && static_cast<unsigned>(x) < size_x && static_cast<unsigned>(y_row) < size_y &&
                x - left >= 0 && x - left < width && y_row - top >= 0 && y_row - top < height) {
                tile = shared;
            } else {
                tile = tile_for(x, y, 0, level, false, true, nullptr);
                // The slot number gives the tile's corner. With tiles of 64 by 64 and 10 tiles in
                // a row, slot 12 lies in column 2 and row 1, so left = 128 and top = 64. A slot of
                // -1 means that the tile is not shared with the next texel.
                const long slot = tile && plain_grid ? image->get_slot(x, y_row) : -1;
                shared = slot >= 0 ? tile : nullptr;
                if (shared) {
                    width = image->get_tile_size_x();
                    height = image->get_tile_size_y();
                    left = static_cast<int>(slot % image->get_tiles_x()) * width;
                    top = static_cast<int>(slot / image->get_tiles_x()) * height;
                }
            }
            if (tile) {
                // Inside a tile of a plain grid the remainders are the distances to its corner.
                const bool in_shared = tile == shared;
                texels[i].tile = tile;
                texels[i].x = in_shared ? x - left : x % tile->get_tilesize_x();
                // On a flipped level y and y_row differ, and top belongs to y_row, so the row has
                // to come from the remainder of y.
                texels[i].y = in_shared && y == y_row ? y - top : y % tile->get_tilesize_y();
                found[i] = true;
            }
        }
        // If the first texel is missing the others are not tried, and the caller sees four false
        // flags.
        if (i == 0 && !found[0])
            return;
    }
    // The texels are read once all are found, so that their memory is fetched side by side.
    for (int i = 0; i < 4; ++i)
        if (found[i]) {
            float c[4] = {0, 0, 0, 1};
            texels[i].tile->get_pixel(texels[i].x, texels[i].y, c);
            out[i] = qv::math::Color(c[0], c[1], c[2], c[3]);
        }
}

bool Access_image::lookup_3d(qv::math::Color& color, int x, int y, int z, int level)
{
    return lookup(color, x, y, z, level, true);
}

// Asks for one texel per tile, which is enough to load it. Results are ignored: a tile that fails
// has been painted and the rest are still loaded.
void Access_image::load_all_tiles()
{
    if (!m_mipmap)
        return;
    for (unsigned int l = 0; l < m_mipmap->get_level_count(); ++l) {
        const Miplevel* level = m_mipmap->get_miplevel(l);
        if (!level || !level->get_image(0))
            continue;
        int tw = level->get_image(0)->get_tile_size_x(), th = level->get_image(0)->get_tile_size_y();
        // A step of 0 would keep the loops below from ending.
        if (tw <= 0 || th <= 0)
            continue;
        for (unsigned int z = 0; z < level->get_layers(); ++z)
            for (unsigned int y = 0; y < level->get_resolution_y(); y += static_cast<unsigned>(th))
                for (unsigned int x = 0; x < level->get_resolution_x(); x += static_cast<unsigned>(tw))
                    tile_for(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z), static_cast<int>(l),
                             true, true, nullptr);
    }
}

// Tells whether the tiles of level 0 load, by looking up one texel in each. A failure shows only
// in the lookup that tries to load the tile, since the tile counts as loaded afterwards; run this
// before other lookups. Without a mipmap or a level the answer is true.
bool Access_image::top_level_readable()
{
    const Miplevel* top = m_mipmap && m_mipmap->get_level_count() ? m_mipmap->get_miplevel(0) : nullptr;
    if (!top)
        return true;
    const Image* first = top->get_image(0);
    // The steps are at least 1, so the loops advance even without a first image.
    const unsigned tw = first ? unsigned(std::max(1, first->get_tile_size_x())) : 1;
    const unsigned th = first ? unsigned(std::max(1, first->get_tile_size_y())) : 1;
    const unsigned layers = std::max(1u, top->get_image_slots());
    qv::math::Color color;
    for (unsigned z = 0; z < top->get_layers(); z += layers)
        for (unsigned y = 0; y < top->get_resolution_y(); y += th)
            for (unsigned x = 0; x < top->get_resolution_x(); x += tw)
                if (!lookup_3d(color, int(x), int(y), int(z), 0))
                    return false;
    return true;
}

// --- Edit_image -----------------------------------------------------------------------

Edit_image::Edit_image(Mipmap* mipmap) : Access_image(mipmap, nullptr)
{
    m_edit = true;
}

// Stores one pixel if the mipmap is writable, and otherwise logs an error that names the file.
// Coordinates that the mipmap rejects give false without a message.
bool Edit_image::store(const qv::math::Color& color, int x, int y, int z, int level, bool all_layers)
{
    if (!m_mipmap)
        return false;
    if (!m_mipmap->get_writable()) {
        const char* name = m_mipmap->get_filename();
        QV_IMAGE_LOG(error(SYSTEM::M_IMG, LOG::ILogger::IMG, 16,
                           "cannot store pixel into non-writable image \"%s\"", name ? name : "<no filename>"));
        return false;
    }
    // load is false because a writable mipmap has no file content to fetch; load_tile would refuse
    // it.
    Image_tile* tile = tile_for(x, y, z, level, all_layers, false, nullptr);
    if (!tile)
        return false;
    tile->set_pixel(x % tile->get_tilesize_x(), y % tile->get_tilesize_y(), color.data());
    // The tile is released after the pixel is written, since it must stay in place until then.
    tile->unpin();
    return true;
}

bool Edit_image::store_2d(const qv::math::Color& color, int x, int y, int level)
{
    return store(color, x, y, 0, level, false);
}

bool Edit_image::store_3d(const qv::math::Color& color, int x, int y, int z, int level)
{
    return store(color, x, y, z, level, true);
}

} // namespace IMAGE
} // namespace QV
