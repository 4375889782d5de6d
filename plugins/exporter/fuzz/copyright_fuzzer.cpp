// A "user_copyright.txt" of any bytes, read from a trusted folder into the option that goes
// into a comment of every exported file: what comes out can never end that comment, holds no
// control characters but line ends and tabs, and is at most as long as the file allows.
#include "plugins/exporter/export_routines.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

class Options : public QV::VSDK::ICompiler_options {
public:
    int reference() override { return 1; }
    void release() override {}
    QV::VSDK::Interface* get_interface(int) override { return nullptr; }
    QV::VSDK::Interface* get_interface_target() override { return this; }
    void set(const char* key, const char* value) override
    {
        if (value && *value)
            values[key] = value;
        else
            values.erase(key);
    }
    const char* get(const char* key) const override
    {
        auto it = values.find(key);
        return it == values.end() ? nullptr : it->second.c_str();
    }
    bool test(const char*, const char*) const override { return false; }
    void set_interface_option(const char*, QV::VSDK::Interface*) override {}
    QV::VSDK::Interface* get_interface_option(const char*) const override { return nullptr; }
    int get_option_count() const override { return static_cast<int>(values.size()); }
    bool get_option(int, const char**, const char**) const override { return false; }

    std::map<std::string, std::string> values;
};

// A folder of its own, gone again when the search ends, so runs leave nothing behind.
class Scratch_folder {
public:
    Scratch_folder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string name = std::string(base && *base ? base : "/tmp") + "/copyright_fuzzer_XXXXXX";
        made_ = mkdtemp(&name[0]) != nullptr;
        path_ = made_ ? name : std::string("/tmp");
    }
    ~Scratch_folder()
    {
        if (!made_)
            return;
        std::remove((path_ + "/user_copyright.txt").c_str());
        rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    bool made_ = false;
    std::string path_;
};

const std::string& folder()
{
    static const Scratch_folder scratch;
    return scratch.path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string file = folder() + "/user_copyright.txt";
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    Options options;
    QV::VESKEXPORT::set_user_copyright_option(&options, {folder()});
    const char* value = options.get("user_copyright");
    const std::string safe = value ? value : "";
    if (safe.find("*/") != std::string::npos || safe.find("/*") != std::string::npos)
        std::abort();
    for (char c : safe)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7f)
            std::abort();
    if (safe.size() > 2 * (64 * 1024))
        std::abort();
    if (QV::VESKEXPORT::comment_safe(text).find("*/") != std::string::npos)
        std::abort();
    std::remove(file.c_str());
    return 0;
}
