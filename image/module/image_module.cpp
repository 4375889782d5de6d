/*
 * Keeps the registry of image format plug-ins and uses it to open files as mipmaps, to save
 * mipmaps and canvases, and to make image streams. A plug-in's id is its registry index plus one,
 * with 0 for none. Loading chooses by content and saving by file extension, both through search().
 * A load sets up levels from the header and leaves the texels to later lookups, while a save
 * brings each layer into one tile, writes a scratch file and commits it. init() has to fill the
 * registry first, and exit() empties it.
 */
#include "image/module/image_module.h"

#include "base/disk/file.h"
#include "base/disk/replacement.h"
#include "base/hal/os.h"
#include "base/string/string_util.h"
#include "image/core/access_canvas.h"
#include "image/core/log_macro.h"
#include "image/core/pixel.h"
#include "image/module/access_image.h"
#include "image/module/builtin_plugins.h"
#include "image/module/plugin_ext.h"
#include "sched/event/event.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace QV {
namespace IMAGE {

namespace {

const SYSTEM::Module_id M = SYSTEM::M_IMG;
const LOG::ILogger::Category IO = LOG::ILogger::IO;

SYSTEM::Module_registration<Image_module> s_registration(SYSTEM::M_IMG, "IMG", "IMG");

// The plug-in module keeps its listeners for its whole life and cannot drop one, while this
// module may stop and start again meanwhile: the listener reaches the module that runs now,
// and one is added per plug-in module instance only.
class Plugin_listener_forward : public PLUG::Plugin_listener {
public:
    // Events that come while no module exists are dropped. The next init() finds such plug-ins in
    // the plug-in module's list, if they are still there.
    void handle(qv::base::Plugin* plugin, const char* path, const char* space) override
    {
        if (Image_module* module = Image_module::s_module_ptr)
            module->new_plugin_callback(plugin, path, space);
    }
};

// The plug-in module instance that already has the forwarder. Without it a restart would add a
// second one, and each new plug-in would be registered twice.
std::atomic<PLUG::Plug_module*> s_listened_to{nullptr};

// Whether two paths name one existing file.
bool same_file(const char* a, const char* b)
{
    // Device and inode are compared rather than names, so two spellings of a path, or a link and
    // its target, count as one file. A null path or one that does not exist gives false.
    struct stat sa, sb;
    if (!a || !b || ::stat(a, &sa) != 0 || ::stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

Image_module* Image_module::s_module_ptr = nullptr;

SYSTEM::Module_registration_entry* Image_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Image_module::Image_module() : m_count(0)
{
    for (unsigned int i = 0; i < BLOCKS; ++i)
        m_blocks[i] = nullptr;
    s_module_ptr = this;
}

Image_module::~Image_module()
{
    {
        // Mipmaps can outlive the module while their release policy belongs to it, so each one is
        // detached first. The mipmaps themselves are not deleted here.
        THREAD::Lock::Block block(&m_mipmap_lock);
        for (Mipmap* mipmap : m_mipmaps)
            mipmap->set_release_policy(nullptr);
        m_mipmaps.clear();
    }
    s_module_ptr = nullptr;
    m_plug_module.reset();
    m_path_module.reset();
    m_attr_module.reset();
    // Only the slot arrays go here. The plug-ins in them are deleted by exit(), which has to run
    // before.
    for (unsigned int i = 0; i < BLOCKS; ++i)
        delete[] m_blocks[i];
}

// Can run again after exit(), hence the tests for modules that are still bound. The built-in
// formats go in before the external plug-ins, so their ids do not depend on what else is loaded.
bool Image_module::init()
{
    if (!m_attr_module.is_bound())
        m_attr_module.bind();
    if (!m_plug_module.is_bound())
        m_plug_module.bind();
    register_builtin_plugins(*this);
    if (!m_path_module.is_bound())
        m_path_module.bind();
    if (PLUG::Plug_module* plug = m_plug_module.get()) {
        for (unsigned int i = 0; i < plug->get_plugin_count(); ++i) {
            qv::base::Plugin* plugin = plug->get_plugin(i);
            if (!plugin)
                continue;
            if (std::strcmp(plugin->get_type(), "image") == 0) {
                // The adapter gives this reference back when it goes.
                register_plugin(new Image_plugin_ext(static_cast<qv::IImage_plugin*>(plugin), Image_plugin_ext::REFERENCED));
            } else {
                // get_plugin() took a reference, and a plug-in of another type is not kept.
                plug->release_plugin(plugin);
            }
        }
        if (s_listened_to.exchange(plug) != plug)
            plug->add_plugin_listener_event(new Plugin_listener_forward);
    }
    return true;
}

// Each slot is emptied before its plug-in is deleted, so the array holds no dangling pointer. The
// blocks stay for a later init(), and the count returns to 0 so that ids start at 1 again. Plug-in
// pointers handed out earlier are invalid afterwards.
void Image_module::exit()
{
    m_path_module.reset();
    unsigned int count = get_plugin_count();
    for (unsigned int i = 0; i < count; ++i) {
        std::atomic<Image_plugin*>& slot = m_blocks[i / BLOCK][i % BLOCK];
        delete slot.exchange(nullptr);
    }
    m_count.store(0, std::memory_order_release);
    m_attr_module.reset();
}

// Takes ownership of the plug-in, and deletes it when the registry is full. The limit keeps ids
// within an unsigned short: the last index accepted is 65534, which gives id 65535.
bool Image_module::register_plugin(Image_plugin* plugin)
{
    if (!plugin)
        return false;
    THREAD::Lock::Block block(&m_registry_lock);
    unsigned int index = m_count.load(std::memory_order_relaxed);
    if (index >= 65535) {
        delete plugin;
        return false;
    }
    // Blocks are made on demand and stay where they are, so growing the registry does not move a
    // slot that a lookup may be reading.
    std::atomic<Image_plugin*>*& b = m_blocks[index / BLOCK];
    if (!b) {
        b = new std::atomic<Image_plugin*>[BLOCK];
        for (unsigned int i = 0; i < BLOCK; ++i)
            b[i].store(nullptr, std::memory_order_relaxed);
    }
    b[index % BLOCK].store(plugin, std::memory_order_release);
    // The count is raised last, because a reader that sees the new count goes straight to the
    // block and the slot without taking the lock.
    m_count.store(index + 1, std::memory_order_release);
    return true;
}

void Image_module::new_plugin_callback(qv::base::Plugin* plugin, const char*, const char*)
{
    if (!plugin || std::strcmp(plugin->get_type(), "image") != 0)
        return;
    // The registry keeps the plug-in for the module's whole life, so it holds a reference:
    // unloading the library then leaves the plug-in alive until this module lets it go.
    if (PLUG::Plug_module* plug = m_plug_module.get()) {
        for (unsigned int i = 0; i < plug->get_plugin_count(); ++i) {
            qv::base::Plugin* listed = plug->get_plugin(i);
            if (listed == plugin) {
                register_plugin(new Image_plugin_ext(static_cast<qv::IImage_plugin*>(plugin),
                                                     Image_plugin_ext::REFERENCED));
                return;
            }
            // Each get_plugin() call takes a reference. The match above keeps its own for the
            // adapter, and the others give theirs back here.
            if (listed)
                plug->release_plugin(listed);
        }
    }
    register_plugin(new Image_plugin_ext(static_cast<qv::IImage_plugin*>(plugin), Image_plugin_ext::BORROWED));
}

// Ids count from 1, so id 3 is index 2. The result is null for 0, for an id past the count and for
// a slot that exit() has emptied.
Image_plugin* Image_module::get_plugin(unsigned short id) const
{
    if (id == 0 || id > get_plugin_count())
        return nullptr;
    unsigned int index = id - 1u;
    return m_blocks[index / BLOCK][index % BLOCK].load(std::memory_order_acquire);
}

// Goes through the priorities from 4 down to 0, and through each in order of registration: of two
// plug-ins that accept a file the higher priority wins, then the earlier one. A plug-in with a
// priority outside that range is never chosen. The result is an index, not an id, or -1.
template <class Pred>
int Image_module::search(Pred pred) const
{
    unsigned int count = get_plugin_count();
    for (int priority = 4; priority >= 0; --priority)
        for (unsigned int i = 0; i < count; ++i) {
            Image_plugin* plugin = m_blocks[i / BLOCK][i % BLOCK].load(std::memory_order_acquire);
            if (plugin && plugin->get_priority() == priority && pred(plugin))
                return static_cast<int>(i);
        }
    return -1;
}

Image_plugin* Image_module::get_plugin_for_ext(const char* filename) const
{
    if (!filename)
        return nullptr;
    const char* slash = std::strrchr(filename, '/');
    // The dot is looked for behind the last slash only, so the directory's dot in "/a.b/c" does
    // not pass for an extension. "scan.tar.gz" gives "gz". The comparison below heeds case, so
    // "PNG" matches only a plug-in that lists it in capitals.
    const char* dot = std::strrchr(slash ? slash : filename, '.');
    if (!dot) {
        QV_IMAGE_LOG(error(M, IO, 7, "image filename \"%s\" has no extension, cannot determine file format",
                           filename));
        return nullptr;
    }
    std::string ext(dot + 1);
    int index = search([&ext](Image_plugin* plugin) {
        const std::vector<std::string>* list = plugin->get_fextensions();
        if (!list || ext.empty())
            return false;
        return std::find(list->begin(), list->end(), ext) != list->end();
    });
    if (index < 0) {
        QV_IMAGE_LOG(error(M, IO, 9, "unknown format \"%s\" for new image file \"%s\"", ext.c_str(), filename));
        return nullptr;
    }
    return get_plugin(static_cast<unsigned short>(index + 1));
}

// The choice goes by content: each plug-in's test sees the first 512 bytes and the file size. The
// caller owns the returned file, whose read position is behind the header by then. On failure the
// result is null and *plugin_id is left alone.
DISK::File* Image_module::setup_from_file(const char* filename, bool, int* plugin_id)
{
    if (!filename) {
        QV_IMAGE_LOG(error(M, IO, 2, "texture without filename"));
        return nullptr;
    }
    std::unique_ptr<DISK::File> file(new DISK::File(true));
    if (!file->open(filename, DISK::File::MODE_READ)) {
        QV_IMAGE_LOG(error(M, IO, 1, "cannot open texture image file \"%s\": %s", filename,
                           HAL::strerror(file->get_error()).c_str()));
        return nullptr;
    }
    // The tests of short files see zeros behind the end.
    char header[512];
    std::memset(header, 0, sizeof header);
    // A file of 20 bytes goes on with 492 zeros behind them, while an empty one ends here.
    if (file->read(header, sizeof header) <= 0) {
        QV_IMAGE_LOG(error(M, IO, 3, "cannot read texture image file \"%s\".", filename));
        return nullptr;
    }
    long long size = file->filesize();
    int index = search([&](Image_plugin* plugin) { return plugin->test(header, size); });
    if (index < 0) {
        QV_IMAGE_LOG(error(M, IO, 4, "unsupported data format in texture image file \"%s\"", filename));
        return nullptr;
    }
    if (plugin_id)
        *plugin_id = index + 1;
    return file.release();
}

// Gives callers something to draw with when an image cannot be opened: a single magenta level held
// in memory. It gets no plug-in id and is not entered in m_mipmaps.
Mipmap* Image_module::create_default_texture(const std::string& filename)
{
    Mipmap* mipmap = new Mipmap(ATTR::TYPE_RGBA, true);
    if (!filename.empty())
        mipmap->set_filename(filename.c_str());
    mipmap->create_level(ATTR::TYPE_RGBA, 64, 64, 1, 0, 64, 64, true);
    Image_tile* tile = mipmap->find_or_make_tile(0, 0, 0, 0, false);
    if (tile) {
        const float magenta[4] = {1, 0, 1, 1};
        for (int y = 0; y < tile->get_tilesize_y(); ++y)
            for (int x = 0; x < tile->get_tilesize_x(); ++x)
                tile->set_pixel(x, y, magenta);
        // Marking the tile loaded makes lookups take these texels instead of trying to read a
        // file. The pin from find_or_make_tile() is given back after the last access.
        tile->set_loaded();
        tile->unpin();
    }
    mipmap->set_miplevels_in_file(1);
    return mipmap;
}

// Sets *mipmap on every path, to the default texture whenever the result is false. With reuse the
// given object is filled again, otherwise a new one is made. On entry *mipmap must be null or a
// valid mipmap, since it is compared and may be deleted.
bool Image_module::setup_from_file(const std::string& filename, Mipmap** mipmap, bool flag,
                                   Mipmap* reuse)
{
    int id = 0;
    std::unique_ptr<DISK::File> file(setup_from_file(filename.c_str(), flag, &id));
    if (!file) {
        *mipmap = create_default_texture(filename);
        return false;
    }
    Image_plugin* plugin = get_plugin(static_cast<unsigned short>(id));
    // The content test has moved the read position, and the plug-in has to start at the header
    // again.
    file->seek(0, SEEK_SET);
    std::unique_ptr<Image_file> image(plugin ? plugin->get_image_file(file.get()) : nullptr);
    if (!image) {
        QV_IMAGE_LOG(error(M, IO, 5, "Cannot open image file \"%s\"", filename.c_str()));
        if (*mipmap != reuse)
            delete *mipmap;
        *mipmap = create_default_texture(filename);
        return false;
    }
    (void)file.release(); // the image file owns it now

    // Header dimensions reach no allocation unchecked.
    Type_code t = image->get_format();
    int levels = image->get_miplevels();
    bool sane = is_valid_color_format(t) && levels >= 1;
    // Levels past MAX_MIPLEVELS are neither checked nor made.
    if (levels > static_cast<int>(MAX_MIPLEVELS))
        levels = static_cast<int>(MAX_MIPLEVELS);
    for (int i = 0; sane && i < levels; ++i) {
        long long w = image->get_resolution_x(i), h = image->get_resolution_y(i);
        long long z = image->get_resolution_z(i);
        long long tw = image->get_tilesize_x(i), th = image->get_tilesize_y(i);
        // The single dimensions are tested before the products, which keeps the products small
        // enough for long long. The last test bounds one tile in every layer, with the tile cut to
        // the level: a 100 x 50 level with 512 x 512 tiles and 6 layers counts as 100 * 50 * 6 =
        // 30000 pixels.
        if (w <= 0 || h <= 0 || z <= 0 || z > 4096 || tw <= 0 || th <= 0 ||
            w > MAX_IMAGE_DIMENSION || h > MAX_IMAGE_DIMENSION || w * h > MAX_LEVEL_PIXELS ||
            std::min(tw, w) * std::min(th, h) * z > MAX_LEVEL_PIXELS)
            sane = false;
    }
    if (!sane) {
        QV_IMAGE_LOG(error(M, IO, 4, "unsupported data format in texture image file \"%s\"", filename.c_str()));
        image.reset();
        if (*mipmap != reuse)
            delete *mipmap;
        *mipmap = create_default_texture(filename);
        return false;
    }

    // The failures above leave reuse as it was; from here on it is altered. Its levels and image
    // file go first, so that nothing of the previous image stays beside the new one.
    Mipmap* target = reuse;
    if (reuse) {
        reuse->clear_levels();
        reuse->set_image_file(nullptr);
        reuse->set_type(ATTR::Type(t, ATTR::Type::type_name(t), 1));
        reuse->set_bytes_per_pixel(static_cast<unsigned char>(reuse->get_type().sizeof_all()));
        reuse->set_filename(filename.c_str());
        reuse->set_cubemap(image->get_is_cubemap());
    } else {
        ATTR::Type type(t, ATTR::Type::type_name(t), 1);
        target = new Mipmap(&type, true);
    }
    // The levels get their sizes here but no texels. Those are read at the first lookup, through
    // the plug-in id and file name stored in the mipmap, since image and its file go when this
    // function returns.
    target->set_miplevels_in_file(static_cast<unsigned int>(image->get_miplevels()));
    for (int i = 0; i < levels; ++i)
        target->create_level(t, static_cast<unsigned int>(image->get_resolution_x(i)),
                             static_cast<unsigned int>(image->get_resolution_y(i)),
                             static_cast<unsigned int>(image->get_resolution_z(i)),
                             static_cast<unsigned int>(i),
                             static_cast<unsigned int>(image->get_tilesize_x(i)),
                             static_cast<unsigned int>(image->get_tilesize_y(i)), false);
    if (!reuse) {
        target->set_filename(filename.c_str());
        target->set_cubemap(image->get_is_cubemap());
    }
    if (target->get_level_count() == 0) {
        QV_IMAGE_LOG(error(M, IO, 25, "plugin error: no create_level for \"%s\"", filename.c_str()));
        if (target != reuse)
            delete target;
        *mipmap = create_default_texture(filename);
        return false;
    }
    // A mipmap the caller held before is deleted only now that its replacement is complete.
    if (*mipmap && *mipmap != reuse && *mipmap != target)
        delete *mipmap;
    *mipmap = target;
    target->set_image_plugin_id(static_cast<unsigned short>(id));
    // A reused mipmap keeps whatever entry and policy it has, so it cannot end up in the list
    // twice.
    if (!reuse) {
        THREAD::Lock::Block block(&m_mipmap_lock);
        m_mipmaps.push_back(target);
        target->set_release_policy(&m_release_policy);
    }
    const Miplevel* level = target->get_miplevel(0);
    QV_IMAGE_LOG(progress(M, IO, 2, "opened %s texture image file \"%s\", %d * %d * %d", ATTR::Type::type_name(t),
                          filename.c_str(), static_cast<int>(level->get_resolution_x()),
                          static_cast<int>(level->get_resolution_y()), static_cast<int>(level->get_layers())));
    return true;
}

// Asks the plug-in for its types by index until it has no more. The source type wins wherever it
// stands in the list, which avoids a conversion; otherwise the first one is taken. With single
// false the source type never matches. A plug-in that lists no type cannot write, and the result
// is false.
bool Image_module::choose_write_type(Image_plugin* plugin, Type_code source, bool single,
                                     Type_code* chosen) const
{
    Type_code first = ATTR::TYPE_ILLEGAL;
    for (int i = 0;; ++i) {
        Type_code t = ATTR::TYPE_ILLEGAL;
        if (!plugin->get_supported_types(i, &t))
            break;
        if (i == 0)
            first = t;
        if (single && t == source) {
            *chosen = source;
            return true;
        }
    }
    if (first == ATTR::TYPE_ILLEGAL) {
        QV_IMAGE_LOG(error(M, IO, 20, "\"%s\" doesn't support writing to file.", plugin->get_name()));
        return false;
    }
    QV_IMAGE_LOG(info(M, IO, "\"%s\" not supported by %s plugin - using pixel type \"%s\".",
                      ATTR::Type::type_name(source), plugin->get_name(), ATTR::Type::type_name(first)));
    *chosen = first;
    return true;
}

namespace {

// Images are written to a scratch file beside the target and renamed over it once complete
// and on the disk, so that a failed save keeps the old file.
std::unique_ptr<DISK::File> create_scratch(DISK::Replacement& replacement, const char* filename)
{
    std::unique_ptr<DISK::File> file(new DISK::File(true));
    if (!replacement.create() ||
        !file->open(replacement.scratch_path().c_str(), DISK::File::MODE_WRITE)) {
        // When the replacement reports no error of its own, it was opening the scratch file that
        // failed.
        const int error = replacement.get_error() ? replacement.get_error() : file->get_error();
        QV_IMAGE_LOG(error(M, IO, 19, "cannot create writable texture image file \"%s\": %s", filename,
                           HAL::strerror(error).c_str()));
        return nullptr;
    }
    return file;
}

bool commit_scratch(DISK::Replacement& replacement, const char* filename)
{
    if (replacement.commit())
        return true;
    QV_IMAGE_LOG(error(M, IO, 19, "cannot write texture image file \"%s\": %s", filename,
                       HAL::strerror(replacement.get_error()).c_str()));
    return false;
}

// One tile holding a whole layer of a canvas in the target type. Tiles missing in memory
// leave their pixels zero.
std::unique_ptr<Image> assemble_layer(const Canvas& source, Type_code source_type,
                                      Type_code target, bool flipped, int layer)
{
    int w = source.get_size_x(), h = source.get_size_y();
    std::unique_ptr<Image> scratch(new Image(target, w, h, 0, 0, w, h, nullptr));
    Image_tile* tile = scratch->create_tile(0, 0, layer);
    if (!tile)
        return scratch;
    clear_tile(tile);
    int tw = source.get_tile_size_x(), th = source.get_tile_size_y();
    // A tile width of zero would keep the inner loop from advancing, and a height of zero would
    // break y % th. The layer stays zero instead.
    if (tw <= 0 || th <= 0)
        return scratch;
    std::size_t source_pixel = ATTR::Type::sizeof_one(source_type);
    Access_canvas out(scratch.get());
    for (int y = 0; y < h; ++y) {
        // Flipping changes only which tile is fetched; the row inside it stays y % th. With h = 10
        // and th = 4, y = 1 asks for grid row 8, which lies in the third row of tiles, and copies
        // row 1 of that tile.
        int grid_y = flipped ? h - 1 - y : y;
        for (int x = 0; x < w; x += tw) {
            Tile* t = source.get_tile(x, grid_y, layer);
            if (!t)
                continue;
            // The last tile can reach past the layer: w = 100 and tw = 64 copy 64 pixels, then 36.
            int n = std::min(tw, w - x);
            // This points into the tile's own memory, so the tile stays pinned until write_rect()
            // has taken the pixels. Rows are a full tile width apart, even where fewer pixels are
            // copied.
            const unsigned char* row = static_cast<const unsigned char*>(t->get_data()) +
                                       static_cast<std::size_t>(y % th) * t->get_tilesize_x() * source_pixel;
            out.write_rect(row, false, source_type, x, y, n, 1, 0, 0);
            t->unpin();
        }
    }
    return scratch;
}

} // namespace

// Hands the file one tile per layer, as large as the layer. Each canvas holds a single layer, so
// its tile is fetched as layer 0 while the file gets the real index. A null canvas is skipped, and
// the first failed write ends the loop with false.
bool Image_module::write_layers(Image_file* file, const Canvas* const* layers,
                                unsigned int layer_count, int level, Type_code source,
                                Type_code target, bool flipped)
{
    for (unsigned int layer = 0; layer < layer_count; ++layer) {
        const Canvas* canvas = layers[layer];
        if (!canvas)
            continue;
        int w = canvas->get_size_x(), h = canvas->get_size_y();
        Tile* whole = nullptr;
        // A layer held in one tile of its type is handed over as it is.
        if (source == target && !flipped && canvas->get_tile_size_x() == w && canvas->get_tile_size_y() == h)
            whole = canvas->get_tile(0, 0, 0);
        // Owns the tile that whole may point to, so it has to live until write() returns.
        std::unique_ptr<Image> scratch;
        // A 100 x 64 canvas with 64 x 64 tiles comes here, as does one that needs another type or
        // is flipped. A 64 x 64 canvas in one such tile does not, unless that tile is missing.
        if (!whole) {
            scratch = assemble_layer(*canvas, source, target, flipped, 0);
            whole = scratch->get_tile(0, 0, 0);
        }
        if (!whole || !file->write(whole, 0, 0, static_cast<int>(layer), level))
            return false;
    }
    return true;
}

// A null filename stands for the mipmap's own. The result is true only if every step up to the
// final commit worked, and a failure on the way leaves the target file alone.
bool Image_module::write_to_file(const Mipmap& mipmap, const char* filename, int quality)
{
    if (!filename)
        filename = mipmap.get_filename();
    if (!filename)
        return false;
    Image_plugin* plugin = get_plugin_for_ext(filename);
    if (!plugin)
        return false;

    // The tiles of a file-backed mipmap are read when first looked up; writing it reads the
    // ones not read yet, so that the new file gets every pixel. When the new file replaces
    // the one the tiles come from, the old file is let go before it is emptied.
    if (mipmap.get_image_plugin_id() != 0 && mipmap.get_filename() && !mipmap.get_writable()) {
        // The tiles have to be in memory before the image file is let go, because the save takes
        // its pixels from memory only.
        Access_image access(&mipmap, nullptr);
        access.load_all_tiles();
        std::string source = access.find_path(mipmap.get_filename());
        if (!source.empty() && same_file(source.c_str(), filename)) {
            THREAD::Lock::Block block(&mipmap.get_tile_lock());
            const_cast<Mipmap&>(mipmap).set_image_file(nullptr);
        }
    }

    DISK::Replacement replacement(filename);
    std::unique_ptr<DISK::File> file = create_scratch(replacement, filename);
    if (!file)
        return false;
    Type_code source = mipmap.get_type_code();
    bool single = source != ATTR::TYPE_ARRAY && mipmap.get_type().get_arraysize() == 1;
    Type_code chosen = ATTR::TYPE_ILLEGAL;
    if (!choose_write_type(plugin, source, single, &chosen))
        return false;
    // Arrays and types outside the colour formats have no pixels that could be converted. The
    // illegal type makes ok false below, so nothing is committed unless the mipmap has no levels
    // at all.
    if (!single || !is_valid_color_format(source))
        source = ATTR::TYPE_ILLEGAL;
    unsigned int count = mipmap.get_level_count();
    const Miplevel* level0 = count ? mipmap.get_miplevel(0) : nullptr;
    int res_x = level0 ? static_cast<int>(level0->get_resolution_x()) : 0;
    int res_y = level0 ? static_cast<int>(level0->get_resolution_y()) : 0;
    unsigned int layers = level0 ? level0->get_layers() : 0;
    // Six layers can also be a plain stack, so a cube needs square faces and the mipmap's own flag
    // as well.
    bool cube = level0 && layers == 6 && res_x == res_y && mipmap.get_cubemap();
    DISK::File* raw = file.get();
    std::unique_ptr<Image_file> image(
        plugin->create(raw, res_x, res_y, static_cast<int>(layers), static_cast<int>(count), cube, quality));
    if (!image)
        return false;
    (void)file.release();
    bool ok = source != ATTR::TYPE_ILLEGAL || count == 0;
    // For a plug-in that does not write levels, a mipmap of four levels gives 1 here and one
    // without levels gives 0.
    unsigned int write_levels = plugin->get_writes_levels() ? count : std::min(count, 1u);
    for (unsigned int l = 0; ok && l < write_levels; ++l) {
        const Miplevel* level = mipmap.get_miplevel(l);
        if (!level)
            continue;
        std::vector<const Canvas*> canvases;
        for (unsigned int layer = 0; layer < layers; ++layer)
            canvases.push_back(level->get_image(layer));
        ok = write_layers(image.get(), canvases.data(), static_cast<unsigned int>(canvases.size()),
                          static_cast<int>(l), source, chosen, level->get_flipped());
    }
    // close() stands first so that it runs even after a failed write, and its result counts too.
    // The file belongs to image, so raw is not used after the reset. The commit comes last, so an
    // incomplete file never takes the target's place.
    ok = raw->close() && ok;
    image.reset();
    ok = ok && commit_scratch(replacement, filename);
    if (ok)
        QV_IMAGE_LOG(info(M, IO, "Created %s image file \"%s\" using pixel type \"%s\".", plugin->get_name(),
                          filename, ATTR::Type::type_name(chosen)));
    return ok;
}

// Saves a single image the way write_to_file() does a mipmap: one layer at level 0, not flipped.
// The plug-in's create() gets 0 for both the layer and the level count.
bool Image_module::canvas_write_to_file(const Canvas& canvas, const char* filename, int quality)
{
    if (!filename)
        return false;
    Image_plugin* plugin = get_plugin_for_ext(filename);
    if (!plugin)
        return false;
    DISK::Replacement replacement(filename);
    std::unique_ptr<DISK::File> file = create_scratch(replacement, filename);
    if (!file)
        return false;
    Type_code source = ATTR::TYPE_ILLEGAL;
    int components = 0;
    canvas.get_format(&source, &components, 0);
    Type_code chosen = ATTR::TYPE_ILLEGAL;
    if (!choose_write_type(plugin, source, true, &chosen))
        return false;
    DISK::File* raw = file.get();
    std::unique_ptr<Image_file> image(
        plugin->create(raw, canvas.get_size_x(), canvas.get_size_y(), 0, 0, false, quality));
    if (!image)
        return false;
    (void)file.release();
    const Canvas* layers[1] = {&canvas};
    // With an unusable source format nothing is written, but the file is still closed and the
    // scratch file is not committed.
    bool ok = is_valid_color_format(source) &&
              write_layers(image.get(), layers, 1, 0, source, chosen, false);
    ok = raw->close() && ok;
    image.reset();
    ok = ok && commit_scratch(replacement, filename);
    if (ok)
        QV_IMAGE_LOG(info(M, IO, "Created %s image file \"%s\" created using pixel type \"%s\".",
                          plugin->get_name(), filename, ATTR::Type::type_name(chosen)));
    return ok;
}

// Chooses by plug-in name, ignoring case, and a null format counts as an empty name. If the
// plug-in found makes no stream, the error is logged and null returned; no other plug-in is tried.
Image_stream* Image_module::create_image_stream(unsigned int res_x, unsigned int res_y,
                                                const char* format, Type_code type,
                                                unsigned int quality) const
{
    const char* name = format ? format : "";
    int index = search([name](Image_plugin* plugin) {
        return STRING::compare_case_insensitive(plugin->get_name(), name) == 0;
    });
    if (index < 0) {
        QV_IMAGE_LOG(error(M, IO, 37, "unknown format \"%s\" for new image stream", name));
        return nullptr;
    }
    Image_plugin* plugin = get_plugin(static_cast<unsigned short>(index + 1));
    Image_stream* stream = plugin->create_image_stream(res_x, res_y, type, 2 * res_y, static_cast<int>(quality));
    if (!stream)
        QV_IMAGE_LOG(error(M, IO, 36, "format \"%s\" does not support image streams", name));
    return stream;
}

// Stops tracking the mipmap without deleting it. The policy is cleared under the same lock, so the
// mipmap leaves the list and loses its tie to the module together. One that was never entered,
// such as a default texture, gives false.
bool Image_module::remove_mipmap(Mipmap* mipmap)
{
    THREAD::Lock::Block block(&m_mipmap_lock);
    std::vector<Mipmap*>::iterator it = std::find(m_mipmaps.begin(), m_mipmaps.end(), mipmap);
    if (it == m_mipmaps.end())
        return false;
    m_mipmaps.erase(it);
    mipmap->set_release_policy(nullptr);
    return true;
}

std::size_t Image_module::get_mipmap_count() const
{
    THREAD::Lock::Block block(&m_mipmap_lock);
    return m_mipmaps.size();
}

// After exit() has let the attribute module go, every name gives TYPE_ILLEGAL.
Type_code Image_module::get_type_code(const char* name) const
{
    if (!name)
        return ATTR::TYPE_ILLEGAL;
    if (const ATTR::Attr_module* attr = m_attr_module.get())
        return attr->get_type_code(name);
    return ATTR::TYPE_ILLEGAL;
}

} // namespace IMAGE
} // namespace QV
