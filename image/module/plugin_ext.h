// Adapters that make a plug-in of the public image interface (qv::IImage_plugin) serve as an
// image format of the module: files reach it as qv::IReader / qv::IWriter objects over the
// DISK::File, tiles as qv::ITile wrappers that live for one call, pixel types as names.
//
// Ownership: a reader or writer owns its DISK::File and is held by the image file adapter,
// which releases the public image file first and the reader or writer after it, so each load
// closes its file once. A reader given to a plug-in that refuses the file gives the file back
// to the caller untouched.
#ifndef IMAGE_MODULE_PLUGIN_EXT_H
#define IMAGE_MODULE_PLUGIN_EXT_H

#include "base/system/module.h"
#include "base/plug/plug.h"
#include "image/core/plugin.h"
#include "qv/image_plugin.h"

#include <string>
#include <vector>

namespace QV {
namespace IMAGE {

// A pixel-type name from a plug-in as a code: unchanged, then in lower case; "rgba_fp" is
// color; any other name is the illegal code.
Type_code type_code_of(const char* name);

class Image_plugin_ext : public Image_plugin {
public:
    // How the adapter holds the plug-in: created for it (released with it), lent by the
    // plug-in module with a reference the adapter gives back, or lent without one.
    enum Holding { OWNED, REFERENCED, BORROWED };

    Image_plugin_ext(qv::IImage_plugin* plugin, Holding holding);
    ~Image_plugin_ext() override;

    // The system's own plug-ins report priority 2, loaded ones 4.
    void set_internal(bool internal) { m_internal = internal; }
    const char* get_type() const { return "image"; }

    bool test(const char* header, long long file_size) const override;
    Image_file* create(DISK::File* file, int res_x, int res_y, int layers, int miplevels,
                       bool is_cubemap, int quality) const override;
    Image_file* get_image_file(DISK::File* file) const override;
    const char* get_name() const override { return m_plugin->get_name(); }
    const std::vector<std::string>* get_fextensions() const override { return &m_ext; }
    bool get_supported_types(int index, Type_code* type) const override;
    int get_priority() const override { return m_internal ? 2 : 4; }
    Image_stream* create_image_stream(unsigned int res_x, unsigned int res_y, Type_code type,
                                      unsigned int max_rows, int quality) const override;
    bool get_writes_levels() const override { return !m_internal; }

private:
    qv::IImage_plugin* m_plugin;
    std::vector<std::string> m_ext;
    bool m_internal;
    Holding m_holding;
    SYSTEM::Access_module<PLUG::Plug_module> m_plug_module{true};
};

} // namespace IMAGE
} // namespace QV

#endif
