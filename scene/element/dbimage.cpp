/*
 * Writes an image element to a stream and rebuilds it from one, level by level and layer by layer,
 * with pixel bytes for the first layer of level 0 at most. The element passes its calls on to the
 * Image_impl it owns; reading a stream or taking a canvas puts a fresh one in its place. The
 * reader takes the fields in exactly the order and width in which the writer puts them, so a
 * change to one needs the same change in the other. Sizes and counts from the stream are checked
 * before levels, layers and tiles are built from them, and a stream that fails leaves an image
 * without levels.
 */
#include "scene/element/dbimage.h"

#include "base/serial/serial.h"
#include "image/core/access_canvas.h"
#include "image/core/pixel.h"

#include <cstring>

namespace QV {
namespace DBIMAGE {

using ATTR::Type_code;

namespace {

// What a stream may ask of the image model before anything is allocated for it.
const int32_t MAX_IMAGE_SIDE = 1 << 20;
// Reached exactly by a layer of 1048576 by 1048576 pixels in tiles of 1024 by 1024: 1024 * 1024 =
// 1048576 slots. With tiles of 512 the same layer would need 4194304 and is refused.
const uint64_t MAX_TILE_SLOTS_PER_LAYER = 1u << 20;
// The limit for the sum over the layers of all levels, equal to four layers at the limit above.
const uint64_t MAX_TILE_SLOTS = 1u << 22;

// Divides rounding up, so a partly filled last tile counts: 100 pixels in tiles of 32 give (100 +
// 31) / 32 = 4, and 96 pixels give 3. The sum is taken in 64 bits so that it cannot overflow; tile
// must be at least 1.
uint64_t tiles_along(int32_t size, int32_t tile)
{
    return (uint64_t(size) + uint64_t(tile) - 1) / uint64_t(tile);
}

} // namespace

Image_impl::Image_impl(ATTR::Type_code type) : IMAGE::Mipmap(type, false) {}

// The mipmap is emptied and then deleted, so it must come from new and the caller must not touch
// it afterwards. The relative file name and the pixel flag keep their defaults, even if the
// argument is itself an Image_impl.
Image_impl::Image_impl(IMAGE::Mipmap* mipmap) : IMAGE::Mipmap(ATTR::TYPE_ILLEGAL, false)
{
    if (mipmap) {
        takeover_content(*mipmap);
        delete mipmap;
    }
}

// The base is set up from the type and the mipmapping setting, and copy_content brings over the
// rest of it. The members of this class are copied one by one in the list, so a new member has to
// be added there too.
Image_impl::Image_impl(const Image_impl& other)
    : IMAGE::Mipmap(&other.get_type(), other.get_mipmapping()),
      m_serialize_pixels(other.m_serialize_pixels), m_has_relative(other.m_has_relative),
      m_relative_filename(other.m_relative_filename)
{
    copy_content(other);
}

void Image_impl::serialize(SERIAL::Serializer* serializer) const
{
    get_type().serialize(serializer);
    serializer->write(get_filename());
    serializer->write(DB::Tag(get_colorprofile()));
    const unsigned int levels = get_level_count();
    serializer->write(static_cast<uint8_t>(levels));
    serializer->write(static_cast<uint8_t>(get_bytes_per_pixel()));
    serializer->write(get_local());
    serializer->write(get_writable());
    serializer->write(get_cubemap());
    serializer->write(static_cast<uint16_t>(get_image_plugin_id()));
    serializer->write(get_mipmapping());
    serializer->write(static_cast<uint32_t>(get_miplevels_in_file()));
    serializer->write(get_relative_filename());
    serializer->write(m_serialize_pixels);
    for (unsigned int l = 0; l < levels; ++l) {
        const IMAGE::Miplevel* level = get_miplevel(l);
        const unsigned int layers = level ? level->get_layers() : 0;
        serializer->write(static_cast<uint32_t>(layers));
        serializer->write(static_cast<uint32_t>(level ? level->get_resolution_x() : 0));
        serializer->write(static_cast<uint32_t>(level ? level->get_resolution_y() : 0));
        serializer->write(level ? level->get_flipped() : false);
        for (unsigned int k = 0; k < layers; ++k) {
            const IMAGE::Image* image = k < level->get_image_slots() ? level->get_image(k) : nullptr;
            // The record of one layer: type code, size, tile counts, offset and tile size, the
            // last four pairs as x then y. Both directions address it by index, f[0] being the
            // type and f[7] and f[8] the tile size. A slot without an image is written as nine
            // zeros.
            int32_t fields[9] = {};
            if (image) {
                Type_code code = ATTR::TYPE_ILLEGAL;
                int components = 0;
                image->get_format(&code, &components, 0);
                const int32_t values[9] = {int32_t(code),
                                           image->get_size_x(),      image->get_size_y(),
                                           image->get_tiles_x(),     image->get_tiles_y(),
                                           image->get_offset_x(),    image->get_offset_y(),
                                           image->get_tile_size_x(), image->get_tile_size_y()};
                std::memcpy(fields, values, sizeof fields);
            }
            serializer->write_array(fields, 9);
            // Pixels follow the record of level 0, layer 0 alone, and only if the flag is set. The
            // flag went out ahead of the levels, so the reader knows whether to expect them.
            if (l != 0 || k != 0 || !m_serialize_pixels)
                continue;
            // The tile's bytes, sized from the layer's pixel type whatever the tile holds.
            const size_t bytes = ATTR::Type::sizeof_one(Type_code(fields[0])) * size_t(fields[7]) *
                                 size_t(fields[8]);
            const IMAGE::Image_tile* tile = image ? image->get_image_tile(0, 0) : nullptr;
            if (tile && tile->get_size() == bytes) {
                serializer->write(static_cast<const char*>(tile->get_data()), bytes);
            } else {
                // The reader works out the byte count from the record and cannot tell that a tile
                // was absent. Zeros of the full length keep the fields after it in place: a 64 by
                // 64 tile of 4-byte pixels takes 4 * 64 * 64 = 16384 bytes either way.
                const std::vector<char> zeros(bytes, 0);
                serializer->write(zeros.data(), bytes);
            }
        }
    }
}

// The header values are set as they are read, before the stream is known to be good. A refusal
// later on drops the levels but does not put the earlier header values back.
void Image_impl::deserialize(SERIAL::Deserializer* deserializer)
{
    clear_levels();
    ATTR::Type type;
    type.deserialize(deserializer);
    set_type(type);
    char* file = nullptr;
    deserializer->read(&file);
    set_filename(file);
    deserializer->release(file);
    // The profile is held as a plain number but travels as a tag, so it has to be read as one and
    // converted.
    DB::Tag profile;
    deserializer->read(&profile);
    set_colorprofile(profile.get_uint());
    uint8_t levels = 0, bytes_per_pixel = 0;
    deserializer->read(&levels);
    deserializer->read(&bytes_per_pixel);
    set_bytes_per_pixel(bytes_per_pixel);
    bool flag = false;
    deserializer->read(&flag);
    set_local(flag);
    deserializer->read(&flag);
    set_writable(flag);
    deserializer->read(&flag);
    set_cubemap(flag);
    uint16_t plugin = 0;
    deserializer->read(&plugin);
    set_image_plugin_id(plugin);
    deserializer->read(&flag);
    set_mipmapping(flag);
    uint32_t in_file = 0;
    deserializer->read(&in_file);
    set_miplevels_in_file(in_file);
    char* relative = nullptr;
    deserializer->read(&relative);
    set_relative_filename(relative);
    // The setter has copied the name into its own string, so the buffer can go back here. A null
    // name leaves the image with no relative name, which is distinct from an empty one.
    deserializer->release(relative);
    deserializer->read(&m_serialize_pixels);
    if (!SCENE::check_read(deserializer, levels <= IMAGE::MAX_MIPLEVELS, "too many image levels"))
        return;

    // Runs on across all levels, so that many layers of modest size are still held to the limit
    // for the whole image.
    uint64_t slots = 0;
    for (unsigned int l = 0; l < levels && deserializer->is_valid(); ++l) {
        uint32_t layers = 0, width = 0, height = 0;
        bool flipped = false;
        deserializer->read(&layers);
        deserializer->read(&width);
        deserializer->read(&height);
        deserializer->read(&flipped);
        // 36 bytes is the record of one layer, nine int32_t of 4 bytes each, so 100 layers need at
        // least 3600 bytes of data. This comes before create_level, which is given the layer
        // count.
        if (!deserializer->is_valid() || !deserializer->check_count(layers, 36, "image layers"))
            break;
        // The upper limit also keeps the casts of width and height to int32_t below from changing
        // their values.
        if (!SCENE::check_read(deserializer,
                               width >= 1 && height >= 1 && width <= uint32_t(MAX_IMAGE_SIDE) &&
                                   height <= uint32_t(MAX_IMAGE_SIDE) && layers >= 1,
                               "image level of no pixels or beyond the largest size"))
            break;
        // One tile slot per layer until the layers arrive with their own tile sizes.
        if (!create_level(get_type_code(), width, height, layers, l, width, height, flipped))
            break;
        IMAGE::Miplevel* level = get_miplevel(l);
        for (uint32_t k = 0; k < layers && deserializer->is_valid(); ++k) {
            int32_t f[9] = {};
            deserializer->read_array(f, 9);
            if (!deserializer->is_valid())
                break;
            // Tile counts are recomputed by the layer; sizes must agree with the level, so
            // that readers addressing the level stay inside every layer.
            const bool sane = f[0] > 0 && f[0] < int32_t(ATTR::TYPE_CODE_COUNT) &&
                              IMAGE::is_valid_color_format(Type_code(f[0])) &&
                              f[1] == int32_t(width) && f[2] == int32_t(height) && f[7] >= 1 &&
                              f[8] >= 1 && f[5] >= 0 && f[6] >= 0;
            // Tile sizes of at least 1 are required here because tiles_along divides by them a few
            // lines further down.
            if (!SCENE::check_read(deserializer, sane, "image layer of an unknown pixel type or size"))
                break;
            // A tile larger than the layer is cut down to it: a tile width of 256 on a layer 100
            // wide becomes 100. The bytes of one tile are thereby bounded by those of the layer.
            const int32_t tile_x = std::min(f[7], f[1]);
            const int32_t tile_y = std::min(f[8], f[2]);
            // A layer of 1000 by 600 in tiles of 256 has 4 * 3 = 12 slots. Each factor is at most
            // 2^20, so the product fits easily in 64 bits.
            const uint64_t layer_slots = tiles_along(f[1], tile_x) * tiles_along(f[2], tile_y);
            slots += layer_slots;
            if (!SCENE::check_read(deserializer,
                                   layer_slots <= MAX_TILE_SLOTS_PER_LAYER && slots <= MAX_TILE_SLOTS,
                                   "image of too many tiles"))
                break;
            IMAGE::Image* image = new IMAGE::Image(Type_code(f[0]), f[1], f[2], f[5], f[6], tile_x,
                                                   tile_y, level);
            level->set_image(k, image);
            if (l != 0 || k != 0 || !m_serialize_pixels)
                continue;
            const size_t bytes = ATTR::Type::sizeof_one(Type_code(f[0])) *
                                 size_t(image->get_tile_size_x()) * size_t(image->get_tile_size_y());
            // Asked before the tile is created, so that a short stream claiming a huge tile does
            // not cause its allocation.
            if (!SCENE::check_read(deserializer, deserializer->can_read(bytes),
                                   "image pixels beyond the end of the data"))
                break;
            // The tile at the layer's pixel (0, 0), the one the writer takes its bytes from
            // (for a single-tile layer, the one tile whichever way its rows run). The element
            // is not shared yet, so no lock guards the layer.
            IMAGE::Image_tile* image_tile = image->create_tile(0, 0, 0);
            if (!SCENE::check_read(deserializer, image_tile && image_tile->get_size() == bytes,
                                   "image pixels do not fit the first tile"))
                break;
            deserializer->read(static_cast<char*>(image_tile->get_data()), bytes);
            image_tile->set_loaded(true);
        }
    }
    // The loops are left by break so that they end here: layers read before the failure are
    // dropped with the rest instead of staying as half an image.
    if (!deserializer->is_valid())
        clear_levels();
}

void Image_impl::dump() const
{
    LOG::ILogger* log = SCENE::logger();
    if (!log)
        return;
    log->info(SYSTEM::M_IMG, LOG::ILogger::DB,
              "   Image: %s%sfile \"%s\", %d bytes per pixel, %d pixels loaded",
              get_local() ? "local, " : "", get_writable() ? "writable, " : "",
              get_filename() ? get_filename() : "", int(get_bytes_per_pixel()),
              int(get_pixels_loaded()));
    for (unsigned int l = 0; l < get_level_count(); ++l)
        if (const IMAGE::Miplevel* level = get_miplevel(l))
            log->info(SYSTEM::M_IMG, LOG::ILogger::DB, "          level %2d: res %5d %5d %5d",
                      int(l), int(level->get_resolution_x()), int(level->get_resolution_y()),
                      int(level->get_layers()));
}

// An estimate: the loaded pixels, the file name and 8 bytes for each tile slot, filled or not. A
// layer of 4 by 3 tiles adds 96 bytes for its slots.
size_t Image_impl::get_size() const
{
    size_t size = sizeof(*this) + size_t(get_bytes_per_pixel()) * get_pixels_loaded() +
                  (get_filename() ? std::strlen(get_filename()) : 0);
    for (unsigned int l = 0; l < get_level_count(); ++l) {
        const IMAGE::Miplevel* level = get_miplevel(l);
        if (!level)
            continue;
        // The slot count is tested along with the layer count, as in serialize, so that get_image
        // is not asked for a slot the level does not have.
        for (unsigned int k = 0; k < level->get_layers() && k < level->get_image_slots(); ++k)
            if (const IMAGE::Image* image = level->get_image(k))
                size += 8 * size_t(image->get_tiles_x()) * size_t(image->get_tiles_y());
    }
    return size;
}

// ---------------------------------------------------------------------------------------------

const SERIAL::Serializable* Image::serialize(SERIAL::Serializer* serializer) const
{
    m_impl->serialize(serializer);
    return this + 1;
}

// The old body is replaced and not reused, so no setting of the former image survives. Pointers
// obtained earlier from get_img() are invalid afterwards. The attributes are cleared because the
// stream carries none.
SERIAL::Serializable* Image::deserialize(SERIAL::Deserializer* deserializer)
{
    m_attributes.clear();
    m_impl.reset(new Image_impl);
    m_impl->deserialize(deserializer);
    return this + 1;
}

// Returns the number of tags written, 0 or 1; with a size of 0 results is not touched.
unsigned int Image::bundle(DB::Tag* results, unsigned int size) const
{
    const DB::Tag profile(m_impl->get_colorprofile());
    if (size == 0 || !profile.is_valid())
        return 0;
    results[0] = profile;
    return 1;
}

void Image::get_scene_element_references(std::set<DB::Tag>* result) const
{
    const DB::Tag profile(m_impl->get_colorprofile());
    if (profile.is_valid())
        result->insert(profile);
}

// The new image is built in a separate body and moved in as the last step, so each early return
// leaves the present image as it was. On success, pointers from get_img() no longer hold.
bool Image::create_from_canvas(const IMAGE::Canvas* canvas)
{
    if (!canvas)
        return false;
    Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    canvas->get_format(&type, &components, 0);
    if (!IMAGE::is_valid_color_format(type))
        return false;
    const int width = canvas->get_size_x();
    const int height = canvas->get_size_y();
    if (width < 1 || height < 1)
        return false;
    std::unique_ptr<Image_impl> body(new Image_impl(type));
    body->create_level(type, unsigned(width), unsigned(height), 1, 0, unsigned(width),
                       unsigned(height), false);
    // The level was created with a tile as large as the picture, so tile (0, 0) takes all of it.
    // The cast gives null both for a failed creation and for a canvas of another class.
    auto* tile = dynamic_cast<IMAGE::Image_tile*>(body->create_tile(0, 0, 0, 0, true));
    if (!tile)
        return false;
    body->set_miplevels_in_file(1);
    // The stride counts pixels.
    const int stride = width;
    // The cast is needed because the accessor takes a non-const canvas; it is only read from here.
    IMAGE::Access_canvas access(const_cast<IMAGE::Canvas*>(canvas));
    if (!access.read_rect(static_cast<unsigned char*>(tile->get_data()), false, type, 0, 0, width,
                          height, stride, 0))
        return false;
    tile->set_loaded(true);
    // Nothing here gives the body a file name, so its pixels have to travel in the stream. Its
    // single tile is the one serialize writes.
    body->set_serialize_pixels(true);
    body->set_mipmapping(true);
    m_impl = std::move(body);
    return true;
}

} // namespace DBIMAGE
} // namespace QV
