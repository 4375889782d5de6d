// The image module ("IMG"): the registry of image-format plug-ins and the roads between image
// files and mipmaps.
//
//   QV::SYSTEM::Access_module<QV::IMAGE::Image_module> images;
//   QV::IMAGE::Mipmap* texture = nullptr;
//   images->setup_from_file("wood.png", &texture, false, nullptr);   // always a usable mipmap
//   images->write_to_file(*texture, "wood.tif", 0);
//
// Loading chooses the plug-in by the file's first 512 bytes (priorities 4 down to 0, then
// registry order), creates the levels the file reports and reads no pixel: each tile is read
// on its first lookup (Access_image). Every failed load logs why and hands back a 64 by 64
// magenta texture. Writing chooses the plug-in by the extension (byte for byte) and the
// pixel type from what the plug-in writes, converting tiles on the way; each layer goes to
// the plug-in as one tile of its whole picture, level 0 only unless the plug-in writes levels.
//
// Plug-in ids are registry positions plus 1; 0 means none. Lookups read the registry without
// a lock while the plug-in module's event may append to it.
#ifndef IMAGE_MODULE_IMAGE_MODULE_H
#define IMAGE_MODULE_IMAGE_MODULE_H

#include "base/attr/attr_module.h"
#include "base/path/path.h"
#include "base/plug/plug.h"
#include "base/system/module.h"
#include "base/thread/thread.h"
#include "image/core/image.h"
#include "image/core/mipmap.h"
#include "image/core/plugin.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace DISK {
class File;
}
namespace IMAGE {

class Image_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    // The one instance, null while the module does not run.
    static Image_module* s_module_ptr;

    Image_module();
    ~Image_module() override;

    bool init();
    void exit();

    // The registry takes ownership.
    bool register_plugin(Image_plugin* plugin);
    void new_plugin_callback(qv::base::Plugin* plugin, const char*, const char*);
    // Null for 0 or an id past the registry.
    Image_plugin* get_plugin(unsigned short id) const;
    unsigned int get_plugin_count() const { return m_count.load(std::memory_order_acquire); }
    // By the extension behind the last dot of the last path component.
    Image_plugin* get_plugin_for_ext(const char* filename) const;

    // Opens the file and chooses the plug-in by content; the open file (read position behind
    // the first 512 bytes, owned by the caller), or null.
    DISK::File* setup_from_file(const char* filename, bool, int* plugin_id);
    // The load road: *mipmap receives the file's mipmap (true) or a default texture (false).
    bool setup_from_file(const std::string& filename, Mipmap** mipmap, bool flag, Mipmap* reuse);
    // 64 by 64 opaque magenta, complete at once; owned by the caller.
    Mipmap* create_default_texture(const std::string& filename);
    // A null filename means the mipmap's own.
    bool write_to_file(const Mipmap& mipmap, const char* filename, int quality);
    bool canvas_write_to_file(const Canvas& canvas, const char* filename, int quality);
    Image_stream* create_image_stream(unsigned int res_x, unsigned int res_y, const char* format,
                                      Type_code type, unsigned int quality) const;
    bool remove_mipmap(Mipmap* mipmap);
    std::size_t get_mipmap_count() const;

    // The path module this module holds (null when it does not run).
    PATH::Path_module* get_path_module() const { return m_path_module.get(); }
    // A pixel-type name as a code, through the attribute module; 0 for an unknown name.
    Type_code get_type_code(const char* name) const;

private:
    // One choice of a plug-in over priorities 4 to 0; the 0-based index or -1.
    template <class Pred>
    int search(Pred pred) const;
    bool choose_write_type(Image_plugin* plugin, Type_code source, bool single, Type_code* chosen) const;
    bool write_layers(Image_file* file, const Canvas* const* layers, unsigned int layer_count,
                      int level, Type_code source, Type_code target, bool flipped);

    static const unsigned int BLOCK = 256;
    static const unsigned int BLOCKS = 256;

    SYSTEM::Access_module<PATH::Path_module> m_path_module{true};
    SYSTEM::Access_module<ATTR::Attr_module> m_attr_module{true};
    SYSTEM::Access_module<PLUG::Plug_module> m_plug_module{true};
    // Fixed blocks that never move, so that lookups need no lock while appends run.
    std::atomic<Image_plugin*>* m_blocks[BLOCKS];
    std::atomic<unsigned int> m_count;
    THREAD::Lock m_registry_lock;
    // Takes a mipmap of the table out of it when the mipmap goes.
    class Release_policy : public Mipmap_release_policy {
    public:
        explicit Release_policy(Image_module* module) : m_module(module) {}
        void mipmap_released(Mipmap* mipmap) override { m_module->remove_mipmap(mipmap); }

    private:
        Image_module* m_module;
    };

    std::vector<Mipmap*> m_mipmaps;
    mutable THREAD::Lock m_mipmap_lock;
    Release_policy m_release_policy{this};
};

} // namespace IMAGE
} // namespace QV

#endif
