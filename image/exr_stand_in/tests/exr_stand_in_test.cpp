// What the stand-in answers itself, what it hands to the real plug-in, and how often it asks
// the host for one.
#include "image/exr_stand_in/exr_stand_in.h"

#include <gtest/gtest.h>

#include <string>

using QV::EXR::Exr_stand_in;

namespace {

// A real plug-in that says yes to everything and records what it was asked.
struct Recorder : public qv::IImage_plugin {
    // Not owned: the string must outlive the recorder, which still appends to it in release().
    // Being a pointer, it also lets the const methods write to the log.
    std::string* calls;
    explicit Recorder(std::string* log) : calls(log) {}
    const char* get_name() const override { return "recorder"; }
    const char* get_type() const override { return "image"; }
    int get_version() const override { return *calls += "version ", 7; }
    bool test(const unsigned char*, unsigned int size) const override
    {
        *calls += "test" + std::to_string(size) + " ";
        return true;
    }
    qv::IImage_file* open_for_writing(qv::IWriter*, unsigned int, unsigned int, unsigned int, unsigned int,
                                      bool) const override
    {
        *calls += "write ";
        return nullptr;
    }
    qv::IImage_file* open_for_reading(qv::IReader*) const override
    {
        *calls += "read ";
        return nullptr;
    }
    const char** get_file_extensions() const override { return nullptr; }
    bool get_supported_types(unsigned int index, char**) const override
    {
        *calls += "types" + std::to_string(index) + " ";
        return true;
    }
    qv::IImage_stream* create_image_stream(unsigned int, unsigned int, const char*, unsigned int,
                                           unsigned int) const override
    {
        *calls += "stream ";
        return nullptr;
    }
    // Logs before deleting, since calls is a member and is gone after delete this.
    void release() override
    {
        *calls += "released ";
        delete this;
    }
};

std::string g_calls;
int g_opened = 0;
bool g_open_fails = false;

qv::base::Plugin* open_recorder()
{
    // Counted before the outcome is chosen, so a failed open counts too.
    ++g_opened;
    return g_open_fails ? nullptr : new Recorder(&g_calls);
}

const unsigned char exr_header[8] = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
// Differs from exr_header in the fourth byte alone, so all four have to be compared to refuse it.
const unsigned char near_miss[8] = {0x76, 0x2f, 0x31, 0x02, 2, 0, 0, 0};

} // namespace

TEST(Exr_stand_in, answers_registration_and_foreign_headers_itself_and_forwards_the_rest_after_one_open)
{
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the host finds no plug-in" : "the host opens the plug-in");
        g_calls.clear();
        g_opened = 0;
        g_open_fails = fails;
        {
            Exr_stand_in stand_in(open_recorder);
            EXPECT_STREQ(stand_in.get_name(), "exr");
            EXPECT_STREQ(stand_in.get_type(), "image");
            const char** extensions = stand_in.get_file_extensions();
            ASSERT_NE(extensions, nullptr);
            EXPECT_STREQ(extensions[0], "exr");
            EXPECT_STREQ(extensions[1], "EXR");
            EXPECT_EQ(extensions[2], nullptr);
            EXPECT_FALSE(stand_in.test(near_miss, 100));
            EXPECT_EQ(g_opened, 0) << "a header without the magic number opened the plug-in";

            // The first call that needs the plug-in; the ones below must reuse its result, whether
            // plug-in or null.
            EXPECT_EQ(stand_in.test(exr_header, 100), !fails);
            EXPECT_EQ(stand_in.get_version(), fails ? 1 : 7);
            EXPECT_EQ(stand_in.open_for_reading(nullptr), nullptr);
            EXPECT_EQ(stand_in.open_for_writing(nullptr, 4, 4, 1, 1, false), nullptr);
            char* type = nullptr;
            EXPECT_EQ(stand_in.get_supported_types(3, &type), !fails);
            EXPECT_EQ(stand_in.create_image_stream(4, 4, "rgba", 4, 0), nullptr);
            // Recorder does not override get_compiler, so with a plug-in this string comes from
            // the base class.
            EXPECT_STREQ(stand_in.get_compiler(), "unknown");
            EXPECT_EQ(g_opened, 1);
        }
        // The near miss has size 100 too, so forwarding it would show up as a second test100.
        // Without a plug-in no recorder exists and the log stays empty.
        EXPECT_EQ(g_calls, fails ? "" : "test100 version read write types3 stream released ");
    }
}
