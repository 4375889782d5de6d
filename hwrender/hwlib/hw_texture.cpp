#include "hwrender/hwlib/hw_texture.h"

#include "base/log/log.h"

namespace QV {
namespace HWLIB {

const char* texture_type_to_string(int type)
{
    static const char* const names[] = {"UNDEFINED", "1D", "1DARRAY", "2DRECT",
                                        "2D", "2DARRAY", "3D", "CUBEMAP"};
    return type >= 0 && type <= 7 ? names[type] : nullptr;
}

void Hw_texture::echo_upload_info() const
{
    if (!LOG::mod_log)
        return;
    const char* type = texture_type_to_string(get_type());
    const char* format = get_hw_format().get_info().name;
    if (get_depth() >= 2)
        LOG::mod_log->info(SYSTEM::M_HLIB, LOG::ILogger::GPU, "Uploading %s (%d x %d x %d, %s, %s)",
                           get_name().c_str(), int(get_width()), int(get_height()),
                           int(get_depth()), format, type ? type : "");
    else
        LOG::mod_log->info(SYSTEM::M_HLIB, LOG::ILogger::GPU, "Uploading %s (%d x %d, %s, %s)",
                           get_name().c_str(), int(get_width()), int(get_height()), format,
                           type ? type : "");
}

Hw_texture* Hw_texture_manager::create_texture_buffer()
{
    std::shared_ptr<Hw_texture> texture = create_api_texture();
    if (!texture)
        return nullptr;
    m_buffers[texture.get()] = texture;
    return texture.get();
}

void Hw_texture_manager::free_texture_buffer(Hw_texture* texture)
{
    if (texture)
        m_buffers.erase(texture);
}

Hw_texture* Hw_texture_manager::get_default_texture(int type, int pattern)
{
    if (type < 1 || type > 7 || pattern < 0 || pattern > 2)
        return nullptr;
    std::shared_ptr<Hw_texture>& slot = m_defaults[std::make_pair(type, pattern)];
    if (!slot)
        slot = create_default_texture(Hw_texture_type(type), Texture_pattern(pattern));
    return slot.get();
}

void Hw_texture_manager::release_all()
{
    m_buffers.clear();
    m_defaults.clear();
}

} // namespace HWLIB
} // namespace QV
