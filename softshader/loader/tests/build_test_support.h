// Scratch folders and environment changes that undo themselves, for the build tests.
#ifndef SOFTSHADER_LOADER_TESTS_BUILD_TEST_SUPPORT_H
#define SOFTSHADER_LOADER_TESTS_BUILD_TEST_SUPPORT_H

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QV {
namespace SOFTSHAD {
namespace TEST_SUPPORT {

// A folder of its own beneath /tmp, removed with everything in it (one level deep).
class Scratch {
public:
    Scratch()
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/vesk-loader-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made ? made : "";
    }
    ~Scratch() { remove_tree(m_path); }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

    // Calls itself on each subfolder before the final rmdir, which takes only an empty folder, so
    // deeper levels go as well.
    static void remove_tree(const std::string& path)
    {
        // The path is empty when mkdtemp failed, and then there is nothing to remove.
        if (path.empty())
            return;
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                std::string child = path + "/" + name;
                struct stat info;
                // lstat keeps a link to a folder from being entered; the link itself is unlinked
                // and its target stays.
                if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                    // Gives the owner full access again, since a folder without it could not be
                    // listed or emptied.
                    chmod(child.c_str(), 0700);
                    remove_tree(child);
                } else {
                    unlink(child.c_str());
                }
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    }

private:
    std::string m_path;
};

inline void write_text(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next step reads or compiles it. Earlier content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path)
{
    // True for a dangling link too, because lstat does not follow it.
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The names in a folder, "." and ".." left out.
inline std::vector<std::string> list_folder(const std::string& path)
{
    // A folder that cannot be opened gives an empty list, just like an empty one.
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// Sets (or, with null, unsets) an environment variable until it goes.
class Env_override {
public:
    Env_override(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        // Tells an unset variable from one set to an empty string, so that the destructor restores
        // the right one of the two.
        m_had = old != nullptr;
        // Copied, because the setenv or unsetenv below may invalidate the pointer from getenv.
        if (old)
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Env_override()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    // A copy would restore the variable a second time, perhaps over a newer value.
    Env_override(const Env_override&) = delete;
    Env_override& operator=(const Env_override&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

} // namespace TEST_SUPPORT
} // namespace SOFTSHAD
} // namespace QV

#endif
