/*
 * Converts mipmap levels into texel layouts the GPU takes, and keeps a byte-counted cache of
 * loaded textures. A scene texture is resolved to the version of its image; a hit is pinned and
 * returned, a miss is loaded, through the dds reader or by converting the mipmap, then cached and
 * pinned. Pins last until unpin_textures, which at a frame end first evicts large unpinned entries
 * while the total is above the limit. m_textures, m_pinned and m_memory_used must change together:
 * the pin list holds addresses of map entries, and the total must match what the entries report.
 */
#include "opengl/vesktexture/hwtex_manager.h"

#include "base/attr/type.h"
#include "base/log/log.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "image/core/image.h"
#include "image/core/mipmap.h"
#include "image/dds/dds_image.h"
#include "image/dds/dds_plugin.h"
#include "image/module/access_image.h"
#include "image/module/image_module.h"
#include "scene/element/dbimage.h"
#include "scene/element/texture.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <vector>

namespace QV {
namespace VESKTEXTURE {

using HWLIB::Hw_pixmap_format_enum;

namespace {

// How one source texel is written: copied components in a destination order, with a filler
// where the source lacks a component, or decoded from RGBE.
struct Conversion {
    enum Kind { NONE, COPY, TWICE, RGBE };
    // NONE marks a refused combination; callers test kind before they use the other fields.
    Kind kind = NONE;
    unsigned component_size = 0; // bytes of one component on both sides
    unsigned out_components = 0;
    // Points at one of the static tables below. convert_pixels also compares this address to
    // recognise a copy that changes no order.
    const unsigned* order = nullptr; // destination position of source component c
    unsigned in_components = 0;
};

const unsigned I012[] = {0, 1, 2};
const unsigned I210[] = {2, 1, 0};
const unsigned I0123[] = {0, 1, 2, 3};
// Read as source to destination: component 0 lands in the last place and component 3 in the first.
const unsigned I3210[] = {3, 2, 1, 0};
const unsigned I2103[] = {2, 1, 0, 3};

// Picks the source case by component type and count, then accepts the targets that case can fill.
// Each refusal returns kind NONE, so converted_texel_size and convert_pixels agree on what is
// supported.
Conversion plan(Hw_pixmap_format_enum target, ATTR::Type_code code)
{
    using namespace HWLIB;
    Conversion c;
    const unsigned n = ATTR::Type::component_count(code);
    const ATTR::Type_code component = ATTR::Type::component_type(code);
    if (code == ATTR::TYPE_RGBE) {
        // Decoded to three floats; only float targets have room for them.
        c.kind = Conversion::RGBE;
        c.component_size = 4;
        c.in_components = 3;
        c.order = I0123;
        switch (target) {
        case PIXFMT_R16G16B16F:
        case PIXFMT_R32G32B32F: c.out_components = 3; return c;
        case PIXFMT_R16G16B16A16F:
        case PIXFMT_R32G32B32A32F: c.out_components = 4; return c;
        default: return Conversion();
        }
    }
    // Two-component sources end here, with kind still NONE.
    if (n != 1 && n != 3 && n != 4)
        return c;
    c.in_components = n;
    c.order = I0123;
    switch (component) {
    case ATTR::TYPE_INT8:
        c.component_size = 1;
        if (n == 1)
            return Conversion(); // no 8-bit single-channel target is taken
        c.kind = Conversion::COPY;
        // The target decides the byte order. An RGB texel 10, 20, 30 for A8B8G8R8 goes through
        // I3210 and becomes 255, 30, 20, 10, the 255 being the alpha filler.
        switch (target) {
        case PIXFMT_R8G8B8: c.out_components = 3; c.order = I012; break;
        case PIXFMT_B8G8R8: c.out_components = 3; c.order = I210; break;
        case PIXFMT_R8G8B8A8: c.out_components = 4; c.order = I0123; break;
        case PIXFMT_A8B8G8R8: c.out_components = 4; c.order = I3210; break;
        case PIXFMT_B8G8R8A8: c.out_components = 4; c.order = I2103; break;
        default: return Conversion();
        }
        // Four components do not fit a three-component texel.
        if (c.out_components < n)
            return Conversion();
        return c;
    case ATTR::TYPE_INT16:
        c.component_size = 2;
        c.kind = Conversion::COPY;
        if (n == 1) {
            if (target == PIXFMT_A16 || target == PIXFMT_L16)
                c.out_components = 1;
            else if (target == PIXFMT_L16A16) {
                // The one value serves as both luminance and alpha, so a 2-byte source texel
                // becomes 4 bytes.
                c.kind = Conversion::TWICE;
                c.out_components = 2;
            } else
                return Conversion();
            return c;
        }
        // Three components must match exactly here, as a fourth would be lost; the four-component
        // target takes both counts and gets a filler for a missing alpha.
        if (target == PIXFMT_R16G16B16 && n == 3)
            c.out_components = 3;
        else if (target == PIXFMT_R16G16B16A16)
            c.out_components = 4;
        else
            return Conversion();
        return c;
    case ATTR::TYPE_SCALAR:
        c.component_size = 4;
        c.kind = Conversion::COPY;
        if (n == 1) {
            if (target == PIXFMT_A32F)
                c.out_components = 1;
            else if (target == PIXFMT_L32A32F) {
                c.kind = Conversion::TWICE;
                c.out_components = 2;
            } else
                return Conversion();
            return c;
        }
        // Half-float targets are given 4-byte floats as well, so a texel written for R16G16B16F
        // takes 12 bytes, not 6.
        if ((target == PIXFMT_R16G16B16F || target == PIXFMT_R32G32B32F) && n == 3)
            c.out_components = 3;
        else if (target == PIXFMT_R16G16B16A16F || target == PIXFMT_R32G32B32A32F)
            c.out_components = 4;
        else
            return Conversion();
        return c;
    default: return Conversion();
    }
}

// The filler of a missing alpha: full intensity in the component's own type.
void write_filler(unsigned char* out, unsigned size)
{
    if (size == 1) {
        *out = 255;
    } else if (size == 2) {
        const std::uint16_t v = 65535;
        // Copied as bytes because out need not be aligned for the wider type.
        std::memcpy(out, &v, 2);
    } else {
        const float v = 1.0f;
        std::memcpy(out, &v, 4);
    }
}

// Writes one destination texel of component_size * out_components bytes. A null input gives zeros
// in all components, alpha included, not the filler.
void convert_texel(const Conversion& c, const unsigned char* in, unsigned char* out)
{
    const unsigned size = c.component_size;
    if (!in) {
        // A texel whose tile could not be made reads as zero.
        std::memset(out, 0, size_t(size) * c.out_components);
        return;
    }
    switch (c.kind) {
    case Conversion::RGBE: {
        // The three mantissas share one exponent, biased by 128, and 8 more for the mantissa bits
        // makes 136. Mantissa 128 with exponent 129 gives 128.5 / 128, about 1.004; exponent 0
        // means black.
        const int exponent = in[3];
        for (unsigned i = 0; i < 3; ++i) {
            const float v = exponent == 0 ? 0.0f : std::ldexp(float(in[i]) + 0.5f, exponent - 136);
            std::memcpy(out + 4 * i, &v, 4);
        }
        if (c.out_components == 4)
            write_filler(out + 12, 4);
        return;
    }
    case Conversion::TWICE:
        std::memcpy(out, in, size);
        std::memcpy(out + size, in, size);
        return;
    case Conversion::COPY:
        for (unsigned i = 0; i < c.in_components; ++i)
            std::memcpy(out + size * c.order[i], in + size * i, size);
        // order[3] is the place no source component took: byte 0 for I3210, the last component for
        // I0123 and I2103.
        if (c.in_components == 3 && c.out_components == 4)
            write_filler(out + size * c.order[3], size);
        return;
    case Conversion::NONE: return;
    }
}

} // namespace

// The hardware image is a local of this call, so the create it is passed to must be done with the
// pixels before it returns.
bool Hw_texture::create(const IMAGE::Mipmap& mipmap, const Vector3& repeat, bool rectangle)
{
    DDS::Image_dds image;
    if (!create_hw_texture(mipmap, &image))
        return false;
    return create(image, repeat, rectangle);
}

// Uses the same plan as convert_pixels, so a buffer sized with this result fits what is written:
// RGB floats for R32G32B32A32F take 4 * 4 = 16 bytes.
unsigned Hw_texture::converted_texel_size(Hw_pixmap_format_enum target, ATTR::Type_code source)
{
    const Conversion c = plan(target, source);
    return c.kind == Conversion::NONE ? 0 : c.component_size * c.out_components;
}

// Checks its arguments before the first write, which is why a refusal leaves the buffer untouched.
// The caller must supply pitch * height * depth bytes; that size is not known here and cannot be
// checked.
bool Hw_texture::convert_pixels(Hw_pixmap_format_enum target, const IMAGE::Mipmap& source,
                                unsigned level, void* buffer, unsigned pitch)
{
    const IMAGE::Miplevel* miplevel = level < IMAGE::MAX_MIPLEVELS ? source.get_miplevel(level) : nullptr;
    const unsigned width = miplevel ? miplevel->get_resolution_x() : 0;
    const unsigned height = miplevel ? miplevel->get_resolution_y() : 0;
    const unsigned depth = miplevel ? miplevel->get_layers() : 0;
    if (!buffer || pitch == 0 || width == 0 || height == 0 || depth == 0)
        return false;
    const Conversion c = plan(target, source.get_type_code());
    if (c.kind == Conversion::NONE)
        return false;
    // Held in 64 bits so that the row length compared with pitch cannot wrap.
    const std::uint64_t texel = std::uint64_t(c.component_size) * c.out_components;
    // Rows that overlap would write one texel over another.
    if (std::uint64_t(pitch) < texel * width)
        return false;
    // The image model's tile lookup takes the tile lock itself when it creates a tile; the
    // lock is not recursive, so it is not held around the whole walk. The texels of one tile
    // row lie side by side, so each run within a tile is looked up once.
    unsigned char* out = static_cast<unsigned char*>(buffer);
    const std::uint64_t slice = std::uint64_t(pitch) * height;
    const unsigned bpp = source.get_bytes_per_pixel();
    // Whole runs can be copied at once when no component is moved, added or doubled. I012 and
    // I0123 both keep the order, and equal texel sizes keep source and destination in step.
    const bool straight = c.kind == Conversion::COPY && c.in_components == c.out_components &&
                          (c.order == I0123 || c.order == I012) && std::uint64_t(bpp) == texel;
    for (unsigned z = 0; z < depth; ++z)
        for (unsigned y = 0; y < height; ++y) {
            unsigned char* row = out + slice * z + std::uint64_t(pitch) * y;
            int y_row = 0;
            for (unsigned x = 0; x < width;) {
                const IMAGE::Image_tile* tile =
                    source.map_request(x, y, z, level, &y_row) ? source.find_or_make_tile(x, y_row, z, level, true)
                                                               : nullptr;
                const unsigned tw = tile ? unsigned(std::max(0, tile->get_tilesize_x())) : 0;
                const unsigned th = tile ? unsigned(std::max(0, tile->get_tilesize_y())) : 0;
                // Without usable tile data one texel is zeroed and the walk advances by one, so a
                // tile further along the row is still found.
                if (!tile || tw == 0 || th == 0 || !tile->get_data()) {
                    convert_texel(c, nullptr, row + texel * x);
                    ++x;
                    continue;
                }
                // The run stops at the tile's edge or the row's end. With tiles 64 wide and a
                // width of 100, x = 0 gives 64 and x = 64 gives min(64, 36) = 36.
                const unsigned run = std::min(tw - x % tw, width - x);
                const unsigned char* in = static_cast<const unsigned char*>(tile->get_data()) +
                                          (std::size_t(y % th) * tw + x % tw) * bpp;
                if (straight) {
                    std::memcpy(row + texel * x, in, std::size_t(run) * bpp);
                } else {
                    for (unsigned k = 0; k < run; ++k)
                        convert_texel(c, in + std::size_t(k) * bpp, row + texel * (x + k));
                }
                x += run;
            }
        }
    return true;
}

// Silent without a logger. A depth above 1 prints three sizes; otherwise a cube is marked, so one
// of edge 256 reads 256x256x6 CM.
void Hw_texture::echo_upload_info(const char* name, Hw_pixmap_format_enum format, unsigned width,
                                  unsigned height, unsigned depth, bool cube)
{
    if (!LOG::mod_log)
        return;
    const char* shown = name ? name : "<no name>";
    const char* format_name = HWLIB::pixmap_format_name(format);
    if (depth > 1)
        LOG::mod_log->info(SYSTEM::M_HLIB, LOG::ILogger::GPU, "Uploading %s (%dx%dx%d, %s)", shown,
                           int(width), int(height), int(depth), format_name);
    else
        LOG::mod_log->info(SYSTEM::M_HLIB, LOG::ILogger::GPU, "Uploading %s (%dx%d%s, %s)", shown,
                           int(width), int(height), cube ? "x6 CM" : "", format_name);
}

unsigned Hw_texture::make_nearest_pow2(unsigned n)
{
    // 64 bits let the doubling pass 2^31: for such n the next power does not fit the result, and
    // the lower one is returned. Otherwise the nearer wins: 7 gives 8, while 6 lies midway between
    // 4 and 8 and gives 4.
    std::uint64_t up = 2;
    while (up <= n)
        up *= 2;
    const std::uint64_t down = up / 2;
    if (up > 0xFFFFFFFFull)
        return unsigned(down);
    // n - down wraps for n = 0, which then rounds up to 2.
    return (unsigned(up) - n >= n - unsigned(down)) ? unsigned(down) : unsigned(up);
}

// ---------------------------------------------------------------------------------------------

namespace {

// A candidate for eviction. Its shared pointer keeps the texture alive after the map entry is
// erased, until the item is popped, and size is measured once, when it is queued. Ordering by
// less_size puts the largest on top of the priority queue.
struct Tex_item {
    DB::Tag_version key;
    std::shared_ptr<Hw_texture> texture;
    std::uint64_t size;
    struct less_size {
        bool operator()(const Tex_item& a, const Tex_item& b) const { return a.size < b.size; }
    };
};

// Asks the texture for its present size; a null texture counts as 0, which lets add_to_cache treat
// new and replaced entries alike.
std::uint64_t size_of(const Hw_texture* texture)
{
    if (!texture)
        return 0;
    Hwtex_param param;
    texture->get_param(&param);
    return param.size;
}

} // namespace

Hwtex_manager::Hwtex_manager() = default;

// A subclass that has already called release_all leaves empty containers, so this second call
// finds nothing to do.
Hwtex_manager::~Hwtex_manager()
{
    release_all();
}

void Hwtex_manager::release_all()
{
    // Must come before flush_all, which skips pinned entries.
    unpin_textures(UNPIN_ALL);
    flush_all();
    flush_all_buffers();
    m_image_module.reset();
    for (int i = 6 * PATTERN_COUNT - 1; i >= 0; --i)
        m_default_textures[i].reset();
    m_textures.clear();
    m_pinned.clear();
}

// Repeated calls do nothing while the module is held, so it can be called before each use. After
// release_all the next call makes a new one.
void Hwtex_manager::init()
{
    if (!m_image_module)
        m_image_module.reset(new SYSTEM::Access_module<IMAGE::Image_module>(false));
}

// The address stays valid until that entry is erased, because map nodes do not move on insertion.
// The pin list relies on this.
Hwtex_manager::Tex_data* Hwtex_manager::lookup_tex(const DB::Tag_version& key)
{
    const auto found = m_textures.find(key);
    return found == m_textures.end() ? nullptr : &found->second;
}

void Hwtex_manager::add_to_cache(const DB::Tag_version& key, std::shared_ptr<Hw_texture> texture,
                                 const char* file_name)
{
    (void)file_name;
    // A new key gets an empty entry here, whose old size is 0.
    Tex_data& entry = m_textures[key];
    // A replaced texture leaves the total with its own size.
    const std::uint64_t old = size_of(entry.texture.get());
    // The minimum keeps the unsigned total from wrapping if the old texture now reports more bytes
    // than were counted for it.
    m_memory_used -= std::min(old, m_memory_used);
    entry.texture = std::move(texture);
    entry.pinned = false;
    pin_tex(&entry);
    m_memory_used += size_of(entry.texture.get());
}

// Returns the iterator after the erased entry so that loops can go on. The memory total is left to
// the caller: ensure_memory_limit subtracts, flush_all recounts.
std::map<DB::Tag_version, Hwtex_manager::Tex_data>::iterator
Hwtex_manager::erase_entry(std::map<DB::Tag_version, Tex_data>::iterator it)
{
    // The pin list must not keep the address of an entry that is gone.
    Tex_data* gone = &it->second;
    m_pinned.remove(gone);
    return m_textures.erase(it);
}

// An entry requested several times before unpinning is listed several times. Unpinning just clears
// its flag again, and erase_entry removes each copy.
Hw_texture* Hwtex_manager::pin_tex(Tex_data* entry)
{
    entry->pinned = true;
    m_pinned.push_back(entry);
    return entry->texture.get();
}

void Hwtex_manager::unpin_textures(Unpin_event event)
{
    if (event == UNPIN_MATERIAL)
        return;
    // Runs while the pins are still set, so textures used in this frame are spared; they can be
    // evicted at the next frame end if not requested again.
    if (event == UNPIN_FRAME)
        ensure_memory_limit();
    for (Tex_data* entry : m_pinned)
        entry->pinned = false;
    m_pinned.clear();
}

// Drops the largest unpinned textures until the total fits. With a limit of 100, a total of 150
// and unpinned sizes 60, 30 and 10, dropping the 60 leaves 90 and the rest stay.
void Hwtex_manager::ensure_memory_limit()
{
    if (m_memory_limit < 0 || m_memory_used <= std::uint64_t(m_memory_limit))
        return;
    const std::uint64_t limit = std::uint64_t(m_memory_limit);
    std::priority_queue<Tex_item, std::vector<Tex_item>, Tex_item::less_size> queue;
    bool pushed = false;
    for (const auto& entry : m_textures)
        if (!entry.second.pinned) {
            queue.push(Tex_item{entry.first, entry.second.texture, size_of(entry.second.texture.get())});
            pushed = true;
        }
    while (!queue.empty() && m_memory_used > limit) {
        const Tex_item& top = queue.top();
        const auto found = m_textures.find(top.key);
        if (found != m_textures.end())
            erase_entry(found);
        // top refers to the queue's own item, so its size must be read before the pop.
        m_memory_used -= std::min(top.size, m_memory_used);
        queue.pop();
    }
    // Warns when there was something to evict and it was not enough. If each texture is pinned, or
    // the limit is 0, nothing is logged.
    if (pushed && m_memory_used > limit && m_memory_limit > 0 && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_VESKTEXTURE, LOG::ILogger::GPU, 1,
                              "Could not ensure texture memory limit of %lld, texture memory is %llu, %d textures.",
                              static_cast<long long>(m_memory_limit),
                              static_cast<unsigned long long>(m_memory_used), int(m_textures.size()));
}

// Sums what the textures report now, whereas m_memory_used is a running count kept by insertions
// and evictions.
std::uint64_t Hwtex_manager::get_mem_tex_allocated() const
{
    std::uint64_t sum = 0;
    for (const auto& entry : m_textures)
        sum += size_of(entry.second.texture.get());
    return sum;
}

std::uint64_t Hwtex_manager::get_mem_tex_buffers() const
{
    std::uint64_t sum = 0;
    for (const auto& entry : m_buffers)
        sum += size_of(entry.second.get());
    return sum;
}

Hw_texture* Hwtex_manager::create_texture_buffer()
{
    std::shared_ptr<Hw_texture> texture = create_api_texture();
    if (!texture)
        return nullptr;
    Hw_texture* plain = texture.get();
    // Keyed by the texture's own address, so free_texture_buffer can find the owner from the plain
    // pointer. Buffers are not counted in m_memory_used.
    m_buffers[plain] = std::move(texture);
    return plain;
}

void Hwtex_manager::free_texture_buffer(Hw_texture* texture)
{
    if (texture)
        m_buffers.erase(texture);
}

void Hwtex_manager::flush_all()
{
    for (auto it = m_textures.begin(); it != m_textures.end();)
        if (it->second.pinned)
            ++it;
        else
            it = erase_entry(it);
    // Recounted from the entries that stay, which also clears any drift in the running total.
    m_memory_used = get_mem_tex_allocated();
}

Hw_texture* Hwtex_manager::get_default_texture(Hwtex_type type, Texture_pattern pattern)
{
    if (type < HWTEX_1D || type > HWTEX_CUBE || pattern < PATTERN_WHITE || pattern > PATTERN_BLACK)
        return nullptr;
    // Six slots per pattern, indexed by type: a 3D checker is 4 + 6 * 1 = 10, and the highest
    // index is 5 + 6 * 2 = 17 of 18 slots.
    std::shared_ptr<Hw_texture>& slot = m_default_textures[type + 6 * pattern];
    // A failed creation leaves the slot null, so the next request tries again.
    if (!slot)
        slot = create_default_texture(type, pattern);
    return slot.get();
}

// Goes from texture element to image tag to image version, and opens the image itself only on a
// cache miss. A failure on the way returns null and caches nothing, so a later call starts over.
Hw_texture* Hwtex_manager::get_hwtexture_from_texture(DB::Tag tag, DB::Transaction* transaction)
{
    if (!tag.is_valid() || !transaction)
        return nullptr;
    DB::Tag image_tag;
    Vector3 repeat;
    {
        DB::Access<TEXTURE::Texture> texture(tag, transaction);
        if (!texture.get_ptr())
            return nullptr;
        image_tag = texture->get_image();
        repeat = texture->get_repeat();
    }
    if (!image_tag.is_valid())
        return nullptr;
    // A changed version gives a new key and a fresh load; the entry of the old version stays until
    // it is evicted or flushed.
    const DB::Tag_version key = transaction->get_tag_version(image_tag);
    if (Tex_data* entry = lookup_tex(key))
        return pin_tex(entry);

    DB::Access<DBIMAGE::Image> image(image_tag, transaction);
    const IMAGE::Mipmap* mipmap = image.get_ptr() ? image->get_img() : nullptr;
    if (!mipmap)
        return nullptr;
    std::shared_ptr<Hw_texture> texture = create_api_texture();
    if (!texture)
        return nullptr;

    const char* file = mipmap->get_filename();
    IMAGE::Image_plugin* plugin = nullptr;
    // An image without a file name does not start the image module and takes the mipmap path
    // below.
    if (file && *file) {
        init();
        IMAGE::Image_module* images = m_image_module ? m_image_module->get() : nullptr;
        plugin = images ? images->get_plugin_for_ext(file) : nullptr;
    }
    // A dds file is read again as a hardware image and passed straight to create, without the
    // conversion in create_hw_texture.
    if (plugin && std::strcmp(plugin->get_name(), "dds") == 0) {
        DDS::Image_dds dds;
        if (!DDS::Image_plugin_dds::read_hw(&dds, file) || !texture->create(dds, repeat, false))
            texture.reset();
    } else {
        // convert_pixels writes texels without tile data as zero, so an unreadable image could
        // otherwise be cached as a black texture.
        if (!IMAGE::Access_image(mipmap, nullptr).top_level_readable())
            return nullptr;
        if (!texture->create(*mipmap, repeat, false))
            texture.reset();
    }
    if (!texture)
        return nullptr;
    // Taken before the move empties texture; from then on the cache is the owner.
    Hw_texture* plain = texture.get();
    add_to_cache(key, std::move(texture), file);
    return plain;
}

namespace {

// Writes value v (0 or 1) into every component of every texel of level 0.
template <typename Value_of>
void fill_level(IMAGE::Mipmap& mipmap, Value_of value_of)
{
    const ATTR::Type_code code = mipmap.get_type_code();
    const ATTR::Type_code component = ATTR::Type::component_type(code);
    const unsigned n = ATTR::Type::component_count(code);
    if ((component != ATTR::TYPE_INT8 && component != ATTR::TYPE_SCALAR) || n == 0)
        return;
    const IMAGE::Miplevel* level = mipmap.get_miplevel(0);
    if (!level)
        return;
    for (unsigned z = 0; z < level->get_layers(); ++z)
        for (unsigned y = 0; y < level->get_resolution_y(); ++y)
            for (unsigned x = 0; x < level->get_resolution_x(); ++x) {
                unsigned char* texel = mipmap.get_pixel_3d(x, y, z, 0, nullptr);
                if (!texel)
                    continue;
                const unsigned v = value_of(x, y, z);
                // Alpha is written like the colours, so a 0 texel of an RGBA image is transparent
                // as well as black.
                for (unsigned c = 0; c < n; ++c)
                    if (component == ATTR::TYPE_INT8) {
                        texel[c] = v ? 255 : 0;
                    } else {
                        const float f = v ? 1.0f : 0.0f;
                        std::memcpy(texel + 4 * c, &f, 4);
                    }
            }
}

} // namespace

void Hwtex_manager::fill_image_checker(IMAGE::Mipmap& mipmap, unsigned cell)
{
    // A cell of 0 is raised to 1, since it divides the coordinates below. With cell 2 the texel
    // (0,0,0) gets 1, (2,0,0) gets 0 and (2,2,0) gets 1 again.
    const unsigned c = std::max(1u, cell);
    fill_level(mipmap, [c](unsigned x, unsigned y, unsigned z) {
        return (1u ^ ((x / c) ^ (y / c) ^ (z / c))) & 1u;
    });
}

void Hwtex_manager::fill_image_white_or_black(IMAGE::Mipmap& mipmap, bool white)
{
    fill_level(mipmap, [white](unsigned, unsigned, unsigned) { return white ? 1u : 0u; });
}

} // namespace VESKTEXTURE
} // namespace QV
