/*
 * Answers name, type and extensions from constants and sends the rest through real(), which opens
 * the plug-in on its first call and keeps the result for the object's life. Each forwarding method
 * has a fallback for a null real(): version 1, compiler "unknown", 0, false or a null pointer.
 */
#include "image/exr_stand_in/exr_stand_in.h"

namespace QV {
namespace EXR {

namespace {

// The first four bytes of every OpenEXR file.
bool has_exr_magic(const unsigned char* header)
{
    return header[0] == 0x76 && header[1] == 0x2f && header[2] == 0x31 && header[3] == 0x01;
}

} // namespace

Exr_stand_in::~Exr_stand_in()
{
    if (m_real)
        m_real->release();
}

int Exr_stand_in::get_version() const
{
    return real() ? real()->get_version() : 1;
}

const char* Exr_stand_in::get_compiler() const
{
    return real() ? real()->get_compiler() : "unknown";
}

int Exr_stand_in::get_string_property(int index, const char** value)
{
    return real() ? real()->get_string_property(index, value) : 0;
}

bool Exr_stand_in::test(const unsigned char* header, unsigned int file_size) const
{
    // Most files a host reads are not OpenEXR: they are told apart without the library.
    if (!has_exr_magic(header))
        return false;
    return real() && real()->test(header, file_size);
}

qv::IImage_file* Exr_stand_in::open_for_writing(qv::IWriter* writer, unsigned int res_x,
                                                unsigned int res_y, unsigned int layers,
                                                unsigned int miplevels, bool is_cubemap) const
{
    return real() ? real()->open_for_writing(writer, res_x, res_y, layers, miplevels, is_cubemap)
                  : nullptr;
}

qv::IImage_file* Exr_stand_in::open_for_reading(qv::IReader* reader) const
{
    return real() ? real()->open_for_reading(reader) : nullptr;
}

const char** Exr_stand_in::get_file_extensions() const
{
    // Static, so the returned pointer stays valid after the call; the null ends the list.
    static const char* extensions[] = {"exr", "EXR", nullptr};
    return extensions;
}

bool Exr_stand_in::get_supported_types(unsigned int index, char** type_name) const
{
    return real() && real()->get_supported_types(index, type_name);
}

qv::IImage_stream* Exr_stand_in::create_image_stream(unsigned int res_x, unsigned int res_y,
                                                     const char* type_name, unsigned int max_rows,
                                                     unsigned int quality) const
{
    return real() ? real()->create_image_stream(res_x, res_y, type_name, max_rows, quality)
                  : nullptr;
}

qv::IImage_plugin* Exr_stand_in::real() const
{
    // A null from m_open counts as done, so a failed open is not tried again, and concurrent first
    // callers wait for the one that runs it. The cast is unchecked: the opener must return an
    // IImage_plugin.
    std::call_once(m_once, [this] { m_real = static_cast<qv::IImage_plugin*>(m_open()); });
    return m_real;
}

} // namespace EXR
} // namespace QV
