/*
 * Manages a pyramid of levels, each holding one image per layer, and creates tiles when pixels are
 * first asked for. A request is first checked and mapped to a storage row by map_request(); only
 * then may find_or_make_tile() run, since it trusts its arguments. The tile lock serialises
 * creation, while lookups of existing tiles avoid it. Content passes between mipmaps either by
 * moving the images or by copying them deeply, and in both cases the back pointers are set to the
 * new owner.
 */
#include "image/core/mipmap.h"

#include "image/core/log_macro.h"
#include "base/string/string_util.h"
#include "image/core/pixel.h"
#include "image/core/plugin.h"

namespace QV {
namespace IMAGE {

// --- Miplevel -------------------------------------------------------------------------

Miplevel::Miplevel(const Mipmap* mipmap, unsigned int image_slots)
    : m_resolution_x(0), m_resolution_y(0), m_layers(0), m_image_slots(image_slots),
      m_flipped(false), m_is_flushed(false), m_mipmap(mipmap), m_flushable_size(0),
      m_images(new std::unique_ptr<Image>[image_slots ? image_slots : 1])
{
}

// Empty image slots stay empty in the copy. The images bring along only the tiles that exist, and
// the level belongs to the mipmap passed in, not to the source's.
Miplevel::Miplevel(const Mipmap* mipmap, const Miplevel& other)
    : CACHE::Cacheable(), m_resolution_x(other.m_resolution_x),
      m_resolution_y(other.m_resolution_y), m_layers(other.m_layers),
      m_image_slots(other.m_image_slots), m_flipped(other.m_flipped),
      m_is_flushed(other.m_is_flushed), m_mipmap(mipmap),
      m_flushable_size(other.m_flushable_size.load()),
      m_images(new std::unique_ptr<Image>[other.m_image_slots ? other.m_image_slots : 1])
{
    for (unsigned int i = 0; i < m_image_slots; ++i)
        if (other.m_images[i]) {
            m_images[i].reset(new Image(*other.m_images[i]));
            // The copied image still names the source level, which may be destroyed before this
            // one.
            m_images[i]->set_level(this);
        }
}

Miplevel::~Miplevel()
{
    m_images.reset();
    // Out of the cache while this level still keeps the cache module running.
    if (CACHE::Cache_module* cache = m_cache_module.get())
        cache->remove_element(this);
    m_cache_module.reset();
}

// Moves the array of images without touching a pixel, so pointers to the images and their tiles
// stay valid. This level keeps its own mipmap pointer.
void Miplevel::takeover_content(Miplevel& other)
{
    m_resolution_x = other.m_resolution_x;
    m_resolution_y = other.m_resolution_y;
    m_layers = other.m_layers;
    m_image_slots = other.m_image_slots;
    m_flipped = other.m_flipped;
    m_images = std::move(other.m_images);
    for (unsigned int i = 0; i < m_image_slots; ++i)
        if (m_images[i])
            m_images[i]->set_level(this);
    other.m_resolution_x = other.m_resolution_y = 0;
    other.m_layers = 0;
    other.m_image_slots = 0;
    // The moved-from pointer is null, so the emptied level gets a small array again. With a slot
    // count of 0, a later set_image() on it deletes the image it is handed.
    other.m_images.reset(new std::unique_ptr<Image>[1]);
}

std::uint64_t Miplevel::add_mem_size(unsigned long bytes)
{
    // fetch_add() returns the total before the addition, so the bytes are added once more to
    // report the new one: 8192 plus 4096 returns 12288. Concurrent callers each get a total that
    // includes their own share.
    return m_flushable_size.fetch_add(bytes) + bytes;
}

std::uint64_t Miplevel::flush()
{
    m_flushable_size.store(0);
    QV_IMAGE_LOG(info(SYSTEM::M_IMG, LOG::ILogger::IO, "flushed %d bytes from miplevel\n", 0));
    return 0;
}

// Takes ownership in every case: an image already in the slot is destroyed, and one meant for a
// slot out of range is deleted at once, so the caller must not use it afterwards.
void Miplevel::set_image(unsigned int slot, Image* image)
{
    if (slot < m_image_slots)
        m_images[slot].reset(image);
    else
        delete image;
}

// --- Mipmap ---------------------------------------------------------------------------

Mipmap::Mipmap(Type_code type, bool mipmapping)
    : m_pyramid_created(false), m_type(type), m_colorprofile(0), m_level_count(0),
      m_bytes_per_pixel(static_cast<unsigned char>(m_type.sizeof_all())), m_local(true),
      m_writable(false), m_image_plugin_id(0), m_cubemap(false), m_mipmapping(mipmapping),
      m_levels_in_file(0), m_pixels_loaded(0)
{
}

// A null type falls back to a default-constructed one. The pixel size is computed from m_type, so
// m_type has to stay declared before m_bytes_per_pixel in the class: members are initialised in
// declaration order.
Mipmap::Mipmap(const ATTR::Type* type, bool mipmapping)
    : m_pyramid_created(false), m_type(type ? *type : ATTR::Type()), m_colorprofile(0),
      m_level_count(0), m_bytes_per_pixel(static_cast<unsigned char>(m_type.sizeof_all())),
      m_local(true), m_writable(false), m_image_plugin_id(0), m_cubemap(false),
      m_mipmapping(mipmapping), m_levels_in_file(0), m_pixels_loaded(0)
{
}

Mipmap::~Mipmap()
{
    // The policy is told first, while the file name, the image file and the levels still exist.
    if (Mipmap_release_policy* policy = m_release_policy.load())
        policy->mipmap_released(this);
    m_image_file.reset();
    m_filename.reset();
    delete_levels();
}

void Mipmap::delete_levels()
{
    // Goes through all slots instead of stopping at the count, because the count only reflects the
    // latest create_level() call.
    for (unsigned int i = 0; i < MAX_MIPLEVELS; ++i)
        m_levels[i].reset();
    m_level_count.store(0, std::memory_order_release);
}

void Mipmap::clear_levels()
{
    delete_levels();
}

void Mipmap::set_filename(const char* name)
{
    m_filename.reset(STRING::dup(name));
}

void Mipmap::set_image_file(Image_file* file)
{
    m_image_file.reset(file);
}

// Fills every gap from level 0 up to the given one and leaves existing levels untouched, even if
// their size differs. All levels made in one call get the same resolution, so a shrinking pyramid
// takes one call per level, starting at 0.
bool Mipmap::create_level(Type_code type, unsigned int res_x, unsigned int res_y,
                          unsigned int layers, unsigned int level, unsigned int tile_size_x,
                          unsigned int tile_size_y, bool flipped) const
{
    if (level >= MAX_MIPLEVELS)
        return false;
    // A width of 0 means 64 and a height of 0 means as high as wide: (0, 0) gives 64 by 64, (32,
    // 0) gives 32 by 32. Image then clamps this to the resolution.
    unsigned int tw = tile_size_x ? tile_size_x : 64;
    unsigned int th = tile_size_y ? tile_size_y : tw;
    for (unsigned int i = 0; i <= level; ++i) {
        if (m_levels[i])
            continue;
        std::unique_ptr<Miplevel> created(new Miplevel(this, layers));
        created->set_resolution(res_x, res_y);
        created->set_layers(layers);
        created->set_flipped(flipped);
        for (unsigned int l = 0; l < layers; ++l)
            created->set_image(l, new Image(type, static_cast<int>(res_x), static_cast<int>(res_y), 0, 0,
                                            static_cast<int>(tw), static_cast<int>(th),
                                            created.get()));
        m_levels[i] = std::move(created);
    }
    // Stored after the levels, with release order, so that a thread acquiring the new count also
    // sees the levels below it.
    m_level_count.store(level + 1, std::memory_order_release);
    return true;
}

// Leaves *y_row unwritten when it returns false.
bool Mipmap::map_request(unsigned int x, unsigned int y, unsigned int layer, unsigned int level,
                         int* y_row) const
{
    unsigned int count = get_level_count();
    if (count == 0 || level >= count || level >= MAX_MIPLEVELS)
        return false;
    const Miplevel* l = m_levels[level].get();
    // The number of layers and the number of image slots are set separately, so the layer has to
    // lie within both, and its slot may still be empty.
    if (!l || x >= l->get_resolution_x() || y >= l->get_resolution_y() || layer >= l->get_layers() ||
        layer >= l->get_image_slots() || !l->get_image(layer))
        return false;
    *y_row = static_cast<int>(l->get_flipped() ? l->get_resolution_y() - 1 - y : y);
    return true;
}

// Needs arguments that map_request() has accepted, as the level and the image are used without a
// test. With all_layers, a missing tile is created at the same place in the other layers too, up
// to six for a cubemap.
Image_tile* Mipmap::find_or_make_tile(unsigned int x, int y_row, unsigned int layer,
                                      unsigned int level, bool all_layers) const
{
    Miplevel* l = m_levels[level].get();
    Image* image = l->get_image(layer);
    Image_tile* tile = image->get_image_tile(static_cast<int>(x), y_row);
    if (tile)
        return tile;
    // Two threads may both have missed the tile above. The lock lets one create it, and the
    // repeated test in the loop makes the other skip it; otherwise the second tile would replace
    // the first, to which a caller may already hold a pointer.
    THREAD::Lock::Block block(&m_tile_lock);
    unsigned int first = all_layers ? 0 : layer;
    unsigned int last = all_layers ? (m_cubemap ? 6u : l->get_image_slots()) : layer + 1;
    if (last > l->get_image_slots())
        last = l->get_image_slots();
    for (unsigned int i = first; i < last; ++i) {
        Image* img = l->get_image(i);
        if (!img || img->get_image_tile(static_cast<int>(x), y_row))
            continue;
        Image_tile* created = img->create_tile(static_cast<int>(x), y_row, static_cast<int>(i));
        if (!created)
            continue;
        if (level == 0)
            l->set_is_flushed(false);
        // Counted under the lock and only for tiles created here, so each creation adds its bytes
        // once.
        l->add_mem_size(static_cast<unsigned long>(created->get_size()));
    }
    // Looks the tile up again, since it may come from another thread and the loop may have ended
    // on a different layer. The result is null if creation failed.
    return image->get_image_tile(static_cast<int>(x), y_row);
}

Tile* Mipmap::create_tile(unsigned int x, unsigned int y, unsigned int layer, unsigned int level,
                          bool clear) const
{
    int y_row = 0;
    if (!map_request(x, y, layer, level, &y_row))
        return nullptr;
    Image_tile* tile = find_or_make_tile(x, y_row, layer, level, true);
    // Clearing is not limited to new tiles: a tile that was already there is cleared as well.
    if (tile && clear)
        clear_tile(tile);
    return tile;
}

// Creates a missing tile as create_tile() does but never clears it, so a valid pointer may lead to
// bytes that nobody has filled yet.
unsigned char* Mipmap::get_pixel_3d(unsigned int x, unsigned int y, unsigned int layer,
                                    unsigned int level, CACHE::Pin_cache*) const
{
    int y_row = 0;
    if (!map_request(x, y, layer, level, &y_row))
        return nullptr;
    Image_tile* tile = find_or_make_tile(x, y_row, layer, level, true);
    if (!tile)
        return nullptr;
    unsigned int tw = static_cast<unsigned int>(tile->get_tilesize_x());
    unsigned int th = static_cast<unsigned int>(tile->get_tilesize_y());
    // Protects the remainders below from a division by zero.
    if (tw == 0 || th == 0)
        return nullptr;
    return static_cast<unsigned char*>(tile->get_data()) +
           (static_cast<std::size_t>(y % th) * tw + x % tw) * m_bytes_per_pixel;
}

// Leaves out the file name, the image file and the levels, which the two callers treat
// differently: one moves them, the other copies the name and the levels and drops the file. The
// release policy also stays as it was.
void Mipmap::copy_description(const Mipmap& other)
{
    m_type = other.m_type;
    m_colorprofile = other.m_colorprofile;
    m_bytes_per_pixel = other.m_bytes_per_pixel;
    m_local = other.m_local;
    m_writable = other.m_writable;
    m_image_plugin_id = other.m_image_plugin_id;
    m_cubemap = other.m_cubemap;
    m_pixels_loaded = other.m_pixels_loaded;
    m_mipmapping = other.m_mipmapping;
    m_levels_in_file = other.m_levels_in_file;
    m_pyramid_created = other.m_pyramid_created;
}

void Mipmap::takeover_content(Mipmap& other)
{
    // Without this test, the next step would destroy the very content to be taken over.
    if (&other == this)
        return;
    delete_levels();
    copy_description(other);
    m_filename = std::move(other.m_filename);
    m_image_file = std::move(other.m_image_file);
    unsigned int count = other.get_level_count();
    for (unsigned int i = 0; i < count && i < MAX_MIPLEVELS; ++i) {
        if (!other.m_levels[i])
            continue;
        // A new level is built around the moved images, instead of moving the level itself, so
        // that its mipmap pointer names this mipmap and not the source.
        std::unique_ptr<Miplevel> level(new Miplevel(this, 0u));
        level->takeover_content(*other.m_levels[i]);
        m_levels[i] = std::move(level);
    }
    m_level_count.store(count, std::memory_order_release);
    other.delete_levels();
}

void Mipmap::copy_content(const Mipmap& other)
{
    if (&other == this)
        return;
    delete_levels();
    // The copy ends up without an image file; it has the source's file name and whatever tiles
    // existed at the time.
    m_image_file.reset();
    copy_description(other);
    set_filename(other.get_filename());
    unsigned int count = other.get_level_count();
    for (unsigned int i = 0; i < count && i < MAX_MIPLEVELS; ++i)
        if (other.m_levels[i])
            m_levels[i].reset(new Miplevel(this, *other.m_levels[i]));
    // The count is taken over even if some levels are missing in the source; map_request() turns
    // down requests for such a gap.
    m_level_count.store(count, std::memory_order_release);
}

} // namespace IMAGE
} // namespace QV
