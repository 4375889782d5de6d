// Serialised forms: the default camera's exact bytes, and for every registered class a
// default and a filled element that read back into an element writing the same bytes, while
// every shortened stream is refused.
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "scene/element/camera.h"
#include "scene/element/group.h"
#include "scene/element/brdfdata.h"
#include "scene/element/light.h"
#include "scene/element/lightprofile.h"
#include "scene/element/options.h"
#include "scene/element/scene_module.h"
#include "scene/element/testing/sample_elements.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace QV;

namespace {

// Checks the byte form of scene elements and jobs in both directions. Two helpers turn an object
// into bytes and hex text into bytes, and the fixture supplies a manager that knows the registered
// classes, so a stream can be turned back into an object of the right class. Some tests compare
// against spelled-out bytes, others read a stream back and write it again. The remaining ones cut
// a stream short or patch fields at computed offsets and expect a null object, so a change in
// field order means updating both the hex text and the offsets.
std::vector<uint8_t> bytes_of(const SERIAL::Serializable& object)
{
    SERIAL::Buffer_serializer writer;
    writer.serialize(&object, false);
    // The buffer belongs to the writer, which is destroyed on return, so its contents are copied
    // out.
    return std::vector<uint8_t>(writer.get_buffer(), writer.get_buffer() + writer.get_buffer_size());
}

// Blanks are dropped first, so they may group digits freely. Then two digits make one byte: "5F
// 43" gives 0x5F and 0x43.
std::vector<uint8_t> from_hex(const std::string& text)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    // Testing i + 1 keeps the pair within the text, and a single digit left at the end is ignored.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The log capture is declared before the manager and so is set up first and destroyed last. It
// therefore already takes messages while classes are being registered.
class Scene_serial_test : public ::testing::Test {
protected:
    Scene_serial_test() : manager(SERIAL::Deserialization_manager::create())
    {
        SCENE::TESTING::register_all(manager);
    }
    // The manager is a plain pointer from create(), so this release is what ends its life.
    ~Scene_serial_test() override { SERIAL::Deserialization_manager::release(manager); }

    // Returns null when the stream is refused. Otherwise the caller owns the new object, whose
    // class was picked by the id in the stream.
    std::unique_ptr<SERIAL::Serializable> read(const std::vector<uint8_t>& bytes)
    {
        SERIAL::Buffer_deserializer reader(manager);
        return std::unique_ptr<SERIAL::Serializable>(reader.deserialize(bytes.data(), bytes.size()));
    }

    // Refusals are expected; they stay off standard error.
    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
};

} // namespace

TEST_F(Scene_serial_test, default_camera_writes_its_fields_in_order)
{
    // Numbers are written with the highest byte first: 768 is 00000300 and 999999 is 000F423F.
    // Floats appear as their IEEE bits, so 3F800000 is 1. The adjacent literals join into one text
    // of 118 bytes.
    const std::vector<uint8_t> expected = from_hex(
        "0000000000000001 5F43616D" // identity, class id
        "00000000"                  // attribute set: no attributes
        "00"                        // perspective
        "3F800000 3F800000 3F800000" // focal, aperture, aspect 1
        "BF800000 00000000"          // dof focus -1, dof radius 0
        "3A83126F 49742400"          // clip 0.001 to 1000000
        "00000000 00000000"          // offset
        "00000300 00000240"          // 768 x 576
        "00000000 00000000 000F423F 000F423F" // window 0 0 999999 999999
        "00000000 00000000"          // frame, frame time
        "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000" // 4 groups
        "00");                       // resolution not fixed
    EXPECT_EQ(bytes_of(CAMERA::Camera()), expected);
}

TEST_F(Scene_serial_test, light_profile_and_job_classes_write_their_fields_in_order)
{
    // The numeric arguments all differ, so exchanged fields would show in the bytes. The 5 passed
    // first among them is written last, as the flags.
    auto profile = std::unique_ptr<SERIAL::Serializable>(
        new LIGHTPROFILE::Lightprofile("IES", "a.ies", 5, 3, 16, 8, DB::Tag(12)));
    // The version is given as tag, 0x11, 0x22 but written with 0x22 before 0x11.
    auto notifier = std::unique_ptr<SERIAL::Serializable>(new LIGHTPROFILE::Lightprofile_change_notifier(
        DB::Tag(7), DB::Tag_version(DB::Tag(7), 0x11, 0x22)));
    // Kept as a plain pointer because the setters belong to the job class. Ownership passes to a
    // unique_ptr in the table below.
    auto* importer = new LIGHTPROFILE::Lightprofile_ies_importer_job(DB::Tag(7), DB::Tag(9));
    importer->set_isshared(true);
    importer->set_islocal(true);
    auto* sampler = new LIGHTPROFILE::Lightprofile_texture_generator_job(DB::Tag(7));
    sampler->set_isshared(true);
    sampler->set_islocal(true);
    // Marking the sampler as parent sets its fourth flag byte, the one place where its flags
    // differ from the importer's.
    sampler->set_isparent(true);
    auto* brdf = new BRDFDATA::Brdf_job(DB::Tag(4));
    brdf->set_isshared(true);
    brdf->set_islocal(true);
    struct Case {
        std::unique_ptr<SERIAL::Serializable> object;
        const char* bytes;
    };
    // The table takes over the objects, leaving profile and notifier empty. In the bytes, a
    // string's eight-byte count is one more than the characters that follow: "IES" has count 4 and
    // then three bytes.
    Case cases[] = {
        {std::move(profile),
         "0000000000000001 5F4C7066 00000000" // identity, class id, no attributes
         "00000000 00000000"                  // importer and texture job tags
         "0000000000000004 494553"            // format
         "0000000000000006 612E696573"        // file name
         "00000003 00000010 00000008 00000005" // degree, resolution, flags
         "00000000"},                         // notifier; the path context is not written
        {std::move(notifier),
         "0000000000000001 5F4C7067 00000000"
         "00000007 00000007 00000022 00000011"}, // profile, version's tag, number, transaction
        {std::unique_ptr<SERIAL::Serializable>(importer),
         "0000000000000001 2A4C6965"
         "00 01 01 00 01 00 00 00 00 00 00000000" // job base: shared, flushable, local
         "00000007 00000009"},                   // profile, path context
        {std::unique_ptr<SERIAL::Serializable>(sampler),
         "0000000000000001 2A4C7467"
         "00 01 01 01 01 00 00 00 00 00 00000000" // shared, flushable, parent, local
         "00000007"},
        {std::unique_ptr<SERIAL::Serializable>(brdf),
         "0000000000000001 2A425244"
         "00 01 01 00 01 00 00 00 00 00 00000000"
         "00000004"},
    };
    for (const Case& c : cases) {
        // Names the failing entry by its bytes, since the comparison itself does not say which
        // object was written.
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(bytes_of(*c.object), from_hex(c.bytes));
    }
}

TEST_F(Scene_serial_test, every_class_reads_back_to_the_same_bytes)
{
    std::vector<std::unique_ptr<SERIAL::Serializable>> samples = SCENE::TESTING::make_samples();
    const std::vector<unsigned int> ids = SCENE::TESTING::registered_class_ids();
    // Samples and ids are matched by position, so a class registered without a sample must stop
    // the test here, before the loop indexes past the shorter list.
    ASSERT_EQ(samples.size(), ids.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const unsigned int* id = &ids[i];
        ASSERT_NE(samples[i], nullptr) << SCENE::get_class_name(*id);
        SCOPED_TRACE(SCENE::get_class_name(*id));
        std::unique_ptr<SERIAL::Serializable> empty(manager->construct(*id));
        ASSERT_NE(empty, nullptr);
        // A default object and a filled one take the same path: the first covers empty lists and
        // null tags, the second carries data. Both stay owned by their unique_ptrs.
        const SERIAL::Serializable* objects[] = {empty.get(), samples[i].get()};
        for (const SERIAL::Serializable* object : objects) {
            const std::vector<uint8_t> bytes = bytes_of(*object);
            std::unique_ptr<SERIAL::Serializable> again = read(bytes);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->get_class_id(), *id);
            // Comparing bytes avoids needing an equality operator for each class.
            EXPECT_EQ(bytes_of(*again), bytes);
            // Also compares what the two objects answer when read through their interface, which
            // equal bytes alone do not establish.
            EXPECT_EQ(SCENE::TESTING::read_like_a_renderer(*again),
                      SCENE::TESTING::read_like_a_renderer(*object));
            // A copy writes the same bytes: edits work on copies.
            if (const auto* element = dynamic_cast<const DB::Element_base*>(again.get())) {
                std::unique_ptr<DB::Element_base> copy(element->copy());
                EXPECT_EQ(bytes_of(*copy), bytes);
            }
        }
    }
}

TEST_F(Scene_serial_test, every_shortened_stream_is_refused)
{
    for (const auto& sample : SCENE::TESTING::make_samples()) {
        SCOPED_TRACE(SCENE::get_class_name(sample->get_class_id()));
        const std::vector<uint8_t> bytes = bytes_of(*sample);
        // The lengths run from 0 to one below the full size. The full length is left out because
        // it is a valid stream.
        for (size_t length = 0; length < bytes.size(); ++length) {
            // A new reader for each length keeps an earlier refusal from influencing the next one.
            SERIAL::Buffer_deserializer reader(manager);
            std::unique_ptr<SERIAL::Serializable> object(reader.deserialize(bytes.data(), length));
            EXPECT_EQ(object, nullptr) << "length " << length;
        }
    }
}

TEST_F(Scene_serial_test, refuses_fields_a_renderer_cannot_use)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    CAMERA::Camera camera;
    std::vector<uint8_t> zero_resolution = bytes_of(camera);
    // resolution_x sits after identity, class id, attribute count, flag and ten floats.
    const size_t resolution_x = 8 + 4 + 4 + 1 + 9 * 4;
    for (size_t k = 0; k < 4; ++k)
        zero_resolution[resolution_x + k] = 0;

    OPTIONS::Options options;
    std::vector<uint8_t> negative_count = bytes_of(options);
    // The disabled-renderer count follows the attribute count and "rt_bsp" (8 + 6 bytes).
    const size_t count = 8 + 4 + 4 + 8 + 6;
    // Four bytes of 0xFF read as the signed number -1.
    for (size_t k = 0; k < 4; ++k)
        negative_count[count + k] = 0xFF;

    GROUP::Group group;
    std::vector<uint8_t> huge_group = bytes_of(group);
    // The member count becomes 0x7F7F7F7F, over two billion, while the stream has no bytes for
    // such members. The reader has to refuse it rather than rely on the count.
    for (size_t k = 0; k < 4; ++k)
        huge_group[8 + 4 + 4 + k] = 0x7F;

    LIGHT::Light light;
    std::vector<uint8_t> bad_type = bytes_of(light);
    // The type occupies offsets 16 to 19 with the lowest byte last, so patching offset 19 turns
    // the value into 4.
    bad_type[8 + 4 + 4 + 3] = 4;
    std::vector<uint8_t> bad_shape = bytes_of(light);
    // The area shape follows the type at offset 20, and 0xFF in its four bytes makes it -1.
    for (size_t k = 0; k < 4; ++k)
        bad_shape[8 + 4 + 4 + 4 + k] = 0xFF;

    const Case cases[] = {{"camera resolution 0", zero_resolution},
                          {"light type 4", bad_type},
                          {"light area shape -1", bad_shape},
                          {"negative disabled-renderer count", negative_count},
                          {"group count beyond the stream", huge_group}};
    for (const Case& c : cases) {
        // A local reader is used instead of the fixture's read(), because the error text has to be
        // fetched from the reader afterwards.
        SERIAL::Buffer_deserializer reader(manager);
        std::unique_ptr<SERIAL::Serializable> object(reader.deserialize(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(object, nullptr) << c.what;
        EXPECT_FALSE(reader.get_error().empty()) << c.what;
    }
}

TEST_F(Scene_serial_test, renderer_names_equal_up_to_a_zero_byte_are_one)
{
    OPTIONS::Options options;
    std::vector<uint8_t> bytes = bytes_of(options);
    // Replace the empty disabled-renderer list (count at offset 30) by two names that differ
    // only after a zero byte.
    bytes.erase(bytes.begin() + 30, bytes.begin() + 34);
    // Two names follow the count. The length field 5 stands for four bytes: 'g', 'p', zero, then
    // 'a' or 'b'. Reading ends a name at the zero byte, so both become "gp" and the set keeps one.
    const std::vector<uint8_t> names = from_hex("00000002"
                                                "0000000000000005 67700061"
                                                "0000000000000005 67700062");
    // Goes in at offset 30, exactly where the old four-byte count was removed.
    bytes.insert(bytes.begin() + 30, names.begin(), names.end());
    std::unique_ptr<SERIAL::Serializable> read_once = read(bytes);
    ASSERT_NE(read_once, nullptr);
    // The downcast holds because the stream still carries the class id of the options it was
    // written from.
    const auto& disabled = static_cast<OPTIONS::Options&>(*read_once).get_disabled_renderers();
    EXPECT_EQ(disabled, (std::set<std::string>{"gp"}));
    const std::vector<uint8_t> written = bytes_of(*read_once);
    std::unique_ptr<SERIAL::Serializable> read_twice = read(written);
    ASSERT_NE(read_twice, nullptr);
    // The patched input had two names and cannot be matched again. The comparison therefore starts
    // from the first rewritten form, which has to stay stable.
    EXPECT_EQ(bytes_of(*read_twice), written);
}
