// The private working folder of the C++ builds of one module run, and the safe file
// operations inside it. The folder is made with mkdtemp (mode 0700, ours) beneath the
// configured temporary directory, else beneath the first absolute one of TMPDIR, TMP and
// TEMP that works, else beneath /tmp; nobody else can plant files or links in it. Files are
// created with O_EXCL | O_NOFOLLOW, so a name that exists is never followed or reused.
//
//   Build_directory directory;
//   std::string error;
//   if (directory.create("", error))
//       directory.write_new_file(directory.path() + "/a.cpp", source, error);
#ifndef SOFTSHADER_LOADER_BUILD_DIRECTORY_H
#define SOFTSHADER_LOADER_BUILD_DIRECTORY_H

#include <string>

namespace QV {
namespace SOFTSHAD {

// USER, else USERNAME, else the numeric user id, reduced to the characters [A-Za-z0-9_-]
// (others become "_") so that it can only ever be one plain file-name part.
std::string build_user_name();

class Build_directory {
public:
    Build_directory() = default;
    Build_directory(const Build_directory&) = delete;
    Build_directory& operator=(const Build_directory&) = delete;
    // Removes the folder when it is empty; files kept for tracing keep it.
    ~Build_directory();

    // Makes the folder once; later calls return true at once. With a configured directory
    // only that one is tried.
    bool create(const std::string& configured_parent, std::string& error);
    bool exists() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }

    // Writes `text` to a new file, mode 0600; false (with a message naming the path and
    // "open", "write" or "close" in `stage`) when the file exists or cannot be written.
    static bool write_new_file(const std::string& path, const std::string& text,
                               std::string& stage);
    // Opens a new file for writing (O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); -1 on failure.
    static int open_new_file(const std::string& path);
    // Removes a file of the folder when there is one; links are removed, never followed.
    static void remove_file(const std::string& path);

private:
    std::string m_path;
};

} // namespace SOFTSHAD
} // namespace QV

#endif
