// GL textures of the editor's drawing by file name: each file is found on the search paths of
// the kind "texture", loaded once (DDS files straight to the hardware, other formats through
// the image module's mipmaps) and remembered with its size and kind. Every graphics window
// and every preview activation owns one cache; it is used with its owner's GL context current.
//
//   Texture_cache cache(finder);
//   unsigned id = cache.get_texture("font_courier.dds", HWLIB::TEX_UNDEFINED);
//   if (id != Texture_cache::NO_TEXTURE) ...
#ifndef PREVIEW_SHARED_TEXTURE_CACHE_TEXTURE_CACHE_H
#define PREVIEW_SHARED_TEXTURE_CACHE_TEXTURE_CACHE_H

#include "hwrender/hwlib/hw_texture.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace QV {
namespace VESKGUI {

class Texture_cache {
public:
    static constexpr unsigned NO_TEXTURE = ~0u;
    // Turns a file name into the path of the file to read; the name unchanged when the
    // search finds nothing.
    typedef std::function<std::string(const std::string& name)> Finder;

    struct Entry {
        unsigned id;
        unsigned width;
        unsigned height;
        unsigned depth;
        HWLIB::Hw_texture_type kind;
    };

    // What may use the cache's textures. Those of a cache whose textures are only ever sampled
    // may be kept by the driver in less room (grey images as luminance), which a reader of
    // their texels would see.
    enum class Use { any, sampling_only };

    // Without a finder names are used as paths.
    explicit Texture_cache(Finder finder = Finder(), Use use = Use::any);
    ~Texture_cache();
    Texture_cache(const Texture_cache&) = delete;
    Texture_cache& operator=(const Texture_cache&) = delete;

    // The GL texture of a file; NO_TEXTURE for a null name, a file that cannot be found, read
    // or uploaded, or an extension no image plug-in takes. The first request of a name decides
    // what is cached; a failure is not cached.
    unsigned get_texture(const char* name, HWLIB::Hw_texture_type kind);
    // The cached texture's own kind, loading it first; TEX_UNDEFINED when it cannot be loaded.
    HWLIB::Hw_texture_type get_texture_type(const char* name, HWLIB::Hw_texture_type kind);
    // The sizes of the cached texture, loading it first; false, outputs untouched, when it
    // cannot be loaded.
    bool get_texture_properties(const char* name, HWLIB::Hw_texture_type kind, unsigned* width,
                                unsigned* height, unsigned* depth);
    // Forgets every entry; the textures stay with the hardware texture manager.
    void clear();
    // Makes sure the image module runs.
    void init();
    size_t size() const { return m_entries.size(); }

private:
    struct Tex_cache_state;

    Finder m_finder;
    Use m_use;
    std::unique_ptr<Tex_cache_state> m_state;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace VESKGUI
} // namespace QV

#endif
