// The format plug-ins over libpng, libjpeg, libtiff and OpenEXR, as the runtime library
// registers them: stand-ins that open the image part (libveskcore_image.so) the first time a
// picture needs one, so a host that never reads or writes such a file never loads those
// libraries and the dozen they bring. The stand-ins take the places (and so the ids) of the
// plug-ins in the image module's start; each forwards to the real plug-in of the part.

#include "prod/veskgui/entry/image_part.h"

#include "base/system/part_module.h"
#include "image/exr/exr_plugin.h"
#include "image/exr_stand_in/exr_stand_in.h"
#include "image/jpeg/jpeg_plugin.h"
#include "image/png/png_plugin.h"
#include "image/tiff/tiff_plugin.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

using QV::ATTR::Type_code;
using QV::IMAGE::Image_file;
using QV::IMAGE::Image_plugin;
using QV::IMAGE::Image_stream;

// The image part's handle, opened once; null (reported once) when it cannot be.
void* image_part()
{
    static std::once_flag once;
    static void* part = nullptr;
    std::call_once(once, [] {
        std::string error;
        part = QV::SYSTEM::open_library_part(VESK_IMAGE_PART, error);
        if (!part)
            std::fprintf(stderr, "The image formats PNG, JPEG, TIFF and OpenEXR are not available: %s\n",
                         error.c_str());
    });
    return part;
}

class Part_image_plugin : public Image_plugin {
public:
    explicit Part_image_plugin(const char* format) : m_format(format) {}

    bool test(const char* header, long long file_size) const override
    {
        const Image_plugin* plugin = real();
        return plugin && plugin->test(header, file_size);
    }
    Image_file* create(QV::DISK::File* file, int res_x, int res_y, int layers, int miplevels,
                       bool is_cubemap, int quality) const override
    {
        const Image_plugin* plugin = real();
        return plugin ? plugin->create(file, res_x, res_y, layers, miplevels, is_cubemap, quality)
                      : nullptr;
    }
    Image_file* get_image_file(QV::DISK::File* file) const override
    {
        const Image_plugin* plugin = real();
        return plugin ? plugin->get_image_file(file) : nullptr;
    }
    const char* get_name() const override
    {
        const Image_plugin* plugin = real();
        return plugin ? plugin->get_name() : m_format;
    }
    const std::vector<std::string>* get_fextensions() const override
    {
        const Image_plugin* plugin = real();
        return plugin ? plugin->get_fextensions() : &m_extensions;
    }
    bool get_supported_types(int index, Type_code* type) const override
    {
        const Image_plugin* plugin = real();
        return plugin && plugin->get_supported_types(index, type);
    }
    int get_priority() const override
    {
        const Image_plugin* plugin = real();
        return plugin ? plugin->get_priority() : 0;
    }
    Image_stream* create_image_stream(unsigned int res_x, unsigned int res_y, Type_code type,
                                      unsigned int max_rows, int quality) const override
    {
        const Image_plugin* plugin = real();
        return plugin ? plugin->create_image_stream(res_x, res_y, type, max_rows, quality) : nullptr;
    }
    bool get_writes_levels() const override
    {
        const Image_plugin* plugin = real();
        return plugin && plugin->get_writes_levels();
    }

private:
    const Image_plugin* real() const
    {
        std::call_once(m_once, [this] {
            void* part = image_part();
            auto entry = part ? reinterpret_cast<Vesk_image_part_plugin>(dlsym(part, VESK_IMAGE_PART_PLUGIN))
                              : nullptr;
            if (entry)
                m_real.reset(entry(m_format));
        });
        return m_real.get();
    }

    const char* m_format;
    mutable std::once_flag m_once;
    mutable std::unique_ptr<Image_plugin> m_real;
};

// OpenEXR comes through the public plug-in interface; its stand-in asks the part for it.
qv::base::Plugin* open_part_exr()
{
    void* part = image_part();
    auto entry = part ? reinterpret_cast<Vesk_image_part_exr>(dlsym(part, VESK_IMAGE_PART_EXR)) : nullptr;
    return entry ? entry() : nullptr;
}

} // namespace

namespace QV {

IMAGE::Image_plugin* PNGLIB::plugin_factory()
{
    return new Part_image_plugin("png");
}

IMAGE::Image_plugin* JPEG::plugin_factory()
{
    return new Part_image_plugin("jpg");
}

IMAGE::Image_plugin* TIFFLIB::plugin_factory()
{
    return new Part_image_plugin("tif");
}

qv::base::Plugin* EXR::qv_exr_plugin_factory_internal(unsigned int index, void* context)
{
    (void)context;
    return index == 0 ? new EXR::Exr_stand_in(open_part_exr) : nullptr;
}

} // namespace QV
