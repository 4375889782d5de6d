// How the image formats written against the public image interface hand out their files,
// which they do alike: a file over a reader is given out only once its header has been read,
// and a file over a writer is told the picture's sides and layers first. It sits beside the
// encoded chunks for the same reason they do: those formats link nothing else of the system.
#ifndef BASE_MEM_IMAGE_FILES_H
#define BASE_MEM_IMAGE_FILES_H

#include "qv/image_plugin.h"

#include <memory>

namespace QV {
namespace MEM {

// File is made from the reader and has `bool initialize()`, false for a header it cannot
// read; the file is then deleted and null returned.
template <class File>
qv::IImage_file* open_file_for_reading(qv::IReader* reader)
{
    std::unique_ptr<File> file(new File(reader));
    if (!file->initialize())
        return nullptr;
    return file.release();
}

// File is made from the writer and has `void set_geometry(x, y, z)`.
template <class File>
qv::IImage_file* open_file_for_writing(qv::IWriter* writer, unsigned int res_x, unsigned int res_y,
                                       unsigned int layers)
{
    File* file = new File(writer);
    file->set_geometry(res_x, res_y, layers);
    return file;
}

} // namespace MEM
} // namespace QV

#endif
