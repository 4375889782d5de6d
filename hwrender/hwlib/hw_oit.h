// Order-independent transparency by depth peeling, as the scene renderer's frame drives it:
// level 0 is the opaque picture and depth, every further level one peeled layer of the
// transparent objects; the levels are composited back to front over the opaque picture.
#ifndef HWRENDER_HWLIB_HW_OIT_H
#define HWRENDER_HWLIB_HW_OIT_H

namespace QV {
namespace HWLIB {

class Hw_texture;

class Hw_oit {
public:
    virtual ~Hw_oit() = default;
    virtual bool read_color_buffer(int level) = 0;
    virtual bool read_z_buffer(int level) = 0;
    // Restores the opaque depth; false when it cannot, and the caller redraws it.
    virtual bool write_z_buffer() = 0;
    virtual Hw_texture* get_z_buffer(int level) = 0;
    virtual Hw_texture* get_color_buffer(int level) = 0;
    // Whether the layer just read holds anything: peeling stops at the first empty layer.
    virtual bool test_for_alpha(int level, float threshold) = 0;
    virtual bool combine_levels(unsigned count) = 0;
    virtual void init() = 0;
};

} // namespace HWLIB
} // namespace QV

#endif
