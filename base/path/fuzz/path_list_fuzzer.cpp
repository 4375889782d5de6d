// Search-path values come from the configuration file and the preferences: arbitrary text.
// The input is "name", a newline, a value, a newline, an extension, a newline and a file name.
#include "base/path/path.h"

#include <cstdint>
#include <string>

namespace {

QV::SYSTEM::Access_module<QV::PATH::Path_module>& module()
{
    static QV::SYSTEM::Access_module<QV::PATH::Path_module> handle;
    return handle;
}

std::string next_line(const std::string& text, size_t& pos)
{
    const size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::PATH::Path_module* paths = module().get();
    if (!paths)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    const std::string name = next_line(text, pos);
    const std::string value = next_line(text, pos);
    const std::string extension = next_line(text, pos);
    const std::string file = next_line(text, pos);

    paths->set_path(name.c_str(), value.c_str());
    paths->extend_path(name.c_str(), extension.c_str());
    int count = 0;
    char** dirs = paths->path_get(name.c_str(), &count);
    for (int i = 0; i < count; ++i)
        delete[] dirs[i];
    delete[] dirs;
    paths->path_search(name.c_str(), file.c_str());
    QV::PATH::Path path(value);
    path.add_path(QV::PATH::Path(extension));
    (void)path.get_path_as_string();
    return 0;
}
