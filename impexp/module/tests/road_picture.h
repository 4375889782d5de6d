// The picture files the scene roads write, read back as a viewer would read them.
#pragma once

#include <OpenImageIO/imagebuf.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ROAD {

// A picture file as OpenImageIO reads it: its size, its channel count and its pixels as
// floats, the first row the file's first; no channels when it cannot be read.
struct Picture {
    int width = 0, height = 0, channels = 0;
    std::vector<float> pixels;
    std::string error;
};

inline Picture read_picture(const std::string& file)
{
    Picture picture;
    OIIO::ImageBuf image(file);
    if (!image.read(0, 0, true, OIIO::TypeDesc::FLOAT)) {
        picture.error = image.geterror();
        return picture;
    }
    const OIIO::ROI whole = image.roi();
    picture.width = whole.width();
    picture.height = whole.height();
    picture.channels = image.nchannels();
    picture.pixels.resize(std::size_t(picture.width) * picture.height * picture.channels);
    if (!image.get_pixels(whole, OIIO::TypeDesc::FLOAT, picture.pixels.data())) {
        picture.error = image.geterror();
        picture.channels = 0;
    }
    return picture;
}

} // namespace ROAD
