// The runtime library's parts as the code inside the library meets them: the image formats
// over libpng, libjpeg, libtiff and OpenEXR, and the cluster network and administration
// server modules, each opened the first time it is used and then working as if built in.
// The program links the runtime itself, as the entry library does.
#include "base/system/module.h"
#include "base/system/part_module.h"
#include "image/core/image.h"
#include "image/core/mipmap.h"
#include "image/exr/exr_plugin.h"
#include "image/module/image_module.h"
#include "qv/image_plugin.h"
#include "sched/http/http.h"
#include "sched/net/net.h"

#include "prod/veskgui/entry/image_part.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QV::SYSTEM::Access_module;
using QV::SYSTEM::Module_registration_entry;
using QV::SYSTEM::Part_module_registration;

// Looks for name anywhere in the calling process's own map at this moment, so a piece such as
// "libcurl" matches whatever folder or version suffix surrounds it.
bool mapped(const char* name)
{
    std::ifstream in("/proc/self/maps");
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find(name) != std::string::npos;
}

// Runs body in a child process (a part stays loaded once opened) and returns its exit status;
// -1 when it did not exit.
int in_child(const std::function<int()>& body)
{
    // Pending stdio output is written out first, or the child would start with a copy of it and
    // could print it twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    // The fork's failure is tested first because waitpid with -1 would wait for some other child.
    // A child killed by a signal, as in a crash, also gives -1.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::unique_ptr<QV::IMAGE::Mipmap> small_picture()
{
    using namespace QV;
    std::unique_ptr<IMAGE::Mipmap> m(new IMAGE::Mipmap(ATTR::TYPE_RGBA, false));
    m->create_level(ATTR::TYPE_RGBA, 4, 3, 1, 0, 4, 3, false);
    IMAGE::Tile* tile = m->create_tile(0, 0, 0, 0, false);
    unsigned char* bytes = static_cast<unsigned char*>(tile->get_data());
    // 4 * 3 pixels of 4 bytes make 48 bytes, and the last is 47 * 5 = 235, so no value wraps
    // around in a byte.
    for (int i = 0; i < 4 * 3 * 4; ++i)
        bytes[i] = static_cast<unsigned char>(i * 5);
    static_cast<IMAGE::Image_tile*>(tile)->set_loaded();
    return m;
}

// Exit codes of the image child, so a failure names its step.
enum Image_step { IMAGE_OK = 0, PART_EARLY = 10, NO_MODULE, WRITE_FAILED, PART_MISSING, READ_FAILED, WRONG_SIZE };

// Each format gets a child of its own: in a shared process the first format would leave the part
// mapped, and the check for an early opening would fail for the next.
TEST(RuntimeParts, EachImageFormatOpensTheImagePartOnFirstUseAndRoundTrips)
{
    const char* const formats[] = {"png", "jpg", "tif", "exr"};
    char folder[] = "/tmp/vesk_runtime_parts_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const std::string path = std::string(folder) + "/picture." + format;
        const int status = in_child([&]() {
            Access_module<QV::IMAGE::Image_module> images;
            // The image module's start registers the formats without opening the part.
            if (mapped("libveskcore_image.so"))
                return PART_EARLY;
            if (!images.get())
                return NO_MODULE;
            if (!images->write_to_file(*small_picture(), path.c_str(), 90))
                return WRITE_FAILED;
            // Asked between the write and the read, so it shows that writing alone opened the
            // part. A part missing here ends the child with 13.
            if (!mapped("libveskcore_image.so"))
                return PART_MISSING;
            QV::IMAGE::Mipmap* read = nullptr;
            if (!images->setup_from_file(path, &read, false, nullptr) || !read)
                return READ_FAILED;
            std::unique_ptr<QV::IMAGE::Mipmap> owned(read);
            const QV::IMAGE::Miplevel* level = read->get_miplevel(0);
            // Only the size is compared, since jpg is lossy and need not give the same bytes back.
            if (!level || level->get_resolution_x() != 4 || level->get_resolution_y() != 3)
                return WRONG_SIZE;
            return IMAGE_OK;
        });
        EXPECT_EQ(status, IMAGE_OK);
        std::remove(path.c_str());
    }
    // rmdir takes only an empty folder, so the parent removes each picture above even when its
    // child failed.
    rmdir(folder);
}

// Opens the part in the test process itself, where it stays, and later children inherit it. The
// image format test above therefore has to run first.
TEST(RuntimeParts, TheOpenExrStandInAnswersWhatThePluginAnswers)
{
    // The image module's adapter reads these from the stand-in without opening the part.
    std::unique_ptr<qv::base::Plugin, void (*)(qv::base::Plugin*)> stand_in(
        QV::EXR::qv_exr_plugin_factory_internal(0, nullptr), [](qv::base::Plugin* p) { p->release(); });
    std::string error;
    void* part = QV::SYSTEM::open_library_part("libveskcore_image.so", error);
    ASSERT_NE(part, nullptr) << error;
    auto entry = reinterpret_cast<Vesk_image_part_exr>(dlsym(part, VESK_IMAGE_PART_EXR));
    ASSERT_NE(entry, nullptr);
    std::unique_ptr<qv::base::Plugin, void (*)(qv::base::Plugin*)> real(
        entry(), [](qv::base::Plugin* p) { p->release(); });
    ASSERT_NE(stand_in, nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_STREQ(stand_in->get_name(), real->get_name());
    EXPECT_STREQ(stand_in->get_type(), real->get_type());
    // Joins the null-terminated list with a space after each entry, so order counts as well as
    // content. A null or empty list gives an empty text.
    auto extensions = [](qv::base::Plugin* p) {
        std::string text;
        for (const char** e = static_cast<qv::IImage_plugin*>(p)->get_file_extensions(); e && *e; ++e)
            text += std::string(*e) + " ";
        return text;
    };
    EXPECT_EQ(extensions(stand_in.get()), extensions(real.get()));
}

TEST(RuntimeParts, TheNetworkModulesOpenTheNetPartWhenFirstAskedFor)
{
    struct Module_case {
        const char* name;
        std::function<bool()> started;
    };
    const Module_case cases[] = {
        {"NET", [] { return Access_module<QV::NET::Net_module, QV::SYSTEM::OPTIONAL>().get() != nullptr; }},
        {"HTTP", [] { return Access_module<QV::HTTP::Http_module, QV::SYSTEM::OPTIONAL>().get() != nullptr; }},
    };
    for (const Module_case& c : cases) {
        SCOPED_TRACE(c.name);
        // 10 means a library was there too early, 11 that the module did not start, 12 that it
        // started without the part being mapped.
        const int status = in_child([&]() {
            if (mapped("libveskcore_net.so") || mapped("libcurl") || mapped("libmicrohttpd"))
                return 10;
            if (!c.started())
                return 11;
            return mapped("libveskcore_net.so") ? 0 : 12;
        });
        EXPECT_EQ(status, 0);
    }
}

// One part file does not exist, the other opens but lacks the module. The second case maps the net
// part in this process for good, so the test above, whose children must start without it, has to
// run earlier.
TEST(RuntimeParts, AModuleWhosePartCannotServeItFailsWithTheReason)
{
    struct Failure_case {
        const char* name;
        const char* part;
        const char* error;
    };
    const Failure_case cases[] = {
        {"VESK_TEST_ABSENT_PART", "libveskcore_absent.so",
         "libveskcore_absent.so: cannot open shared object file: No such file or directory"},
        {"VESK_TEST_NOT_IN_PART", "libveskcore_net.so", "libveskcore_net.so holds no module VESK_TEST_NOT_IN_PART"},
    };
    for (const Failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        Part_module_registration registration(QV::SYSTEM::M_MAIN, c.name, "MAIN", c.part);
        Module_registration_entry* entry = Module_registration_entry::init_module(c.name);
        ASSERT_EQ(entry, &registration);
        EXPECT_EQ(entry->get_status(), QV::SYSTEM::FAILED);
        EXPECT_EQ(entry->get_module(), nullptr);
        const std::string& error = registration.get_error();
        // Only the end of the error is compared, so text before the part's name, such as a folder,
        // does not matter. The length check keeps the subtraction below from wrapping, which would
        // make substr throw.
        ASSERT_GE(error.size(), std::strlen(c.error)) << error;
        EXPECT_EQ(error.substr(error.size() - std::strlen(c.error)), c.error);
        entry->call_exit();
    }
}

} // namespace
