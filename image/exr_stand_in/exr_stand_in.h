// A stand-in for the OpenEXR plug-in in a host whose OpenEXR code lives in a shared object of
// its own, so that starting the host does not load OpenEXR and the libraries it brings.
//
// The stand-in answers without the real plug-in what the image module reads when it
// registers the format (name, type, extensions), and refuses a header without OpenEXR's magic
// number itself, which is all the real test looks at. Anything else opens the real plug-in,
// once: a host's opener finds it and reports why it could not. Without it the stand-in reads
// and writes nothing and tests no file as its own.
#ifndef IMAGE_EXR_STAND_IN_EXR_STAND_IN_H
#define IMAGE_EXR_STAND_IN_EXR_STAND_IN_H

#include "qv/image_plugin.h"

#include <mutex>

namespace QV {
namespace EXR {

class Exr_stand_in : public qv::IImage_plugin {
public:
    // A new real plug-in (released through release()), or null once the reason is reported.
    using Opener = qv::base::Plugin* (*)();

    explicit Exr_stand_in(Opener open) : m_open(open) {}
    ~Exr_stand_in() override;
    Exr_stand_in(const Exr_stand_in&) = delete;
    Exr_stand_in& operator=(const Exr_stand_in&) = delete;

    const char* get_name() const override { return "exr"; }
    const char* get_type() const override { return "image"; }
    int get_version() const override;
    const char* get_compiler() const override;
    int get_string_property(int index, const char** value) override;
    bool test(const unsigned char* header, unsigned int file_size) const override;
    qv::IImage_file* open_for_writing(qv::IWriter* writer, unsigned int res_x, unsigned int res_y,
                                      unsigned int layers, unsigned int miplevels,
                                      bool is_cubemap) const override;
    qv::IImage_file* open_for_reading(qv::IReader* reader) const override;
    const char** get_file_extensions() const override;
    bool get_supported_types(unsigned int index, char** type_name) const override;
    qv::IImage_stream* create_image_stream(unsigned int res_x, unsigned int res_y,
                                           const char* type_name, unsigned int max_rows,
                                           unsigned int quality) const override;

private:
    qv::IImage_plugin* real() const;

    Opener m_open;
    mutable std::once_flag m_once;
    mutable qv::IImage_plugin* m_real = nullptr;
};

} // namespace EXR
} // namespace QV

#endif
