/*
 * Checks how Leaf_options turns the attributes on an options element into typed, clamped traversal
 * settings. Many of the tests fill an Options object with attach or attach_named, pass it through
 * the fixture's set_up, and compare the resulting fields and the numbers of the messages logged on
 * the way. Others stream the settings out and back, print them with dump_lines, or let the module
 * take its own settings from the configuration registry. The fixture registers the named scene
 * options in its constructor, before a test body runs, because setup takes the defaults of named
 * options from that registration.
 */
#include "scene/traverse/traverse_options.h"

#include "base/attr/attr_module.h"
#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "base/system/module.h"
#include "scene/element/scene_module.h"
#include "scene/traverse/traverse_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <set>
#include <string>

namespace {

using namespace QV::TRAVERSE;
using QV::ATTR::Attribute;

// The message numbers of the traversal's lines of one severity.
std::multiset<int> numbers(const QV::LOG::TESTING::Log_capture& log, int severity)
{
    // A multiset keeps repeats, so a message logged twice fails a comparison that expects it once.
    // Lines of other modules are dropped, which keeps their messages out of the expected numbers.
    std::multiset<int> out;
    for (const auto& line : log.with_severity(severity))
        if (line.module == QV::SYSTEM::M_TRAV)
            out.insert(line.number);
    return out;
}

// Stores one value under a numeric attribute id. T is deduced from the argument and sizeof(T)
// bytes are copied, so the argument's C++ type has to fit the storage that code asks for: a float
// for TYPE_SCALAR, an int32_t for TYPE_INT32, a bool for TYPE_BOOLEAN. The compiler does not check
// this pairing.
template <class T>
void attach(QV::OPTIONS::Options& options, unsigned int id, QV::ATTR::Type_code code, T value,
            QV::ATTR::Attribute_propagation propagation = QV::ATTR::PROPAGATION_STANDARD)
{
    auto* attribute = new Attribute(id, code, 1, 1, propagation);
    std::memcpy(attribute->set_values(0), &value, sizeof(T));
    // The attribute is handed over through Attribute_ptr, so callers get no pointer to it and have
    // nothing to delete.
    options.get_attributes().attach(QV::ATTR::Attribute_ptr(attribute));
}

// Does the same for an attribute known by its name. The caller gives the byte count, which has to
// agree with code: 1 for a boolean, 4 for an int32, 12 for three floats, 8 for a double.
void attach_named(QV::OPTIONS::Options& options, const char* name, QV::ATTR::Type_code code,
                  const void* value, size_t size)
{
    auto* attribute = new Attribute(code, name);
    std::memcpy(attribute->set_values(0), value, size);
    options.get_attributes().attach(QV::ATTR::Attribute_ptr(attribute));
}

// Holds the log capture and the attribute module for the length of one test. Members are built
// before the constructor body runs, so both exist when the scene options are registered.
class Options_test : public ::testing::Test {
protected:
    Options_test() : log(0xFFF) { register_traversal_scene_options(false); }
    // Starts from a fresh Leaf_options on each call, so no setting of an earlier element carries
    // over into the next.
    Leaf_options set_up(const QV::OPTIONS::Options& element)
    {
        Leaf_options options;
        options.setup(element, "opt");
        return options;
    }
    QV::LOG::TESTING::Log_capture log;
    QV::SYSTEM::Access_module<QV::ATTR::Attr_module> attr;
};

const int ERR = QV::LOG::SEV_ERROR;
const int WARN = QV::LOG::SEV_WARNING;

} // namespace

TEST_F(Options_test, an_element_without_attributes_gives_the_defaults)
{
    const Leaf_options o = set_up(QV::OPTIONS::Options());
    EXPECT_EQ(o.trace.mode, 3);
    EXPECT_EQ(o.trace.samples_min, 1.0f);
    EXPECT_EQ(o.trace.samples_adaptivity, 1.0f);
    EXPECT_EQ(o.trace.radius, 0.5f);
    // ao and fg start with an adaptivity of 128 and glossy with 8, while the rest use 1. Only
    // glossy has a depth other than 2.
    const struct {
        const Option_trace* t;
        float adaptivity;
        uint16_t depth;
    } effects[] = {{&o.ao, 128, 2},  {&o.fg, 128, 2}, {&o.glossy, 8, 16}, {&o.dl, 1, 2},
                   {&o.caust, 1, 2}, {&o.ibl, 1, 2},  {&o.gi, 1, 2},      {&o.volsc, 1, 2}};
    for (const auto& e : effects) {
        EXPECT_EQ(e.t->mode, 0);
        EXPECT_EQ(e.t->samples_adaptivity, e.adaptivity);
        EXPECT_EQ(e.t->depth, e.depth);
    }
    EXPECT_EQ(o.jitter, 0.0f);
    EXPECT_EQ(o.ibl_texture_resolution, 1024u);
    // Joining the three masks with OR tests them at once, since the result is zero only if no bit
    // is set in any of them.
    EXPECT_EQ(o.flag_values | o.flag_defined | o.flag_override, 0u);
    // Named options: registered defaults, and a zero plane normal switches culling off.
    EXPECT_TRUE(o.bsp.lazy_build);
    EXPECT_EQ(o.section_cull.plane_distance, 0.0f);
    EXPECT_FALSE(o.section_cull.cull_eye || o.section_cull.fill_holes);
    EXPECT_FALSE(o.progressive.enabled);
    EXPECT_EQ(o.progressive.min_samples, 4);
    EXPECT_EQ(o.progressive.subsampling_size, 8);
    EXPECT_FLOAT_EQ(o.progressive.error_threshold, 0.05f);
    // Falling back to a default is the normal case and must not log a warning or an error.
    EXPECT_TRUE(numbers(log, WARN).empty());
    EXPECT_TRUE(numbers(log, ERR).empty());
}

// A value out of range is clamped with warnings, while a value of the wrong type is an error and
// is not converted: the depth ends at 2, not at the 7 that was stored as a scalar.
TEST_F(Options_test, excessive_trace_samples_and_a_mistyped_depth_are_reported)
{
    QV::OPTIONS::Options element;
    attach(element, 72, QV::ATTR::TYPE_SCALAR, 10000.0f); // samples
    attach(element, 86, QV::ATTR::TYPE_SCALAR, 7.0f);     // depth, not an int32
    const Leaf_options o = set_up(element);
    // 10000 exceeds the bound of 8192 and is cut to it.
    EXPECT_EQ(o.trace.samples, 8192.0f);
    EXPECT_EQ(o.trace.depth, 2);
    EXPECT_EQ(numbers(log, ERR), std::multiset<int>{3});
    EXPECT_EQ(numbers(log, WARN), (std::multiset<int>{10, 13}));
    EXPECT_TRUE(log.contains("has type scalar, expected int32"));
    EXPECT_EQ(o.jitter, 1.0f); // more than one trace sample
}

// Runs one attribute at a time through setup and compares both the stored result and the exact set
// of warnings.
TEST_F(Options_test, attribute_values_are_stored_converted_and_fixed)
{
    // One row attaches either i or f, chosen by code, and the other member is ignored. An empty
    // warnings set means that the value must be accepted or replaced silently.
    struct Case {
        const char* what;
        unsigned int id;
        QV::ATTR::Type_code code;
        int32_t i;
        float f;
        std::function<bool(const Leaf_options&)> holds;
        std::multiset<int> warnings;
    };
    // NaN is false in every ordered comparison, so a test such as radius < 0 lets it through. It
    // therefore has its own warning, 29, apart from the 16 of a negative radius.
    const float nan = std::nanf("");
    // Unknown modes turn into 0 silently, whereas bad filters, depths, limits and radii are
    // replaced with a warning. Depths are held to the range 0 to 65535, so -1 becomes 0 and 70000
    // becomes 65535.
    const Case cases[] = {
        {"ao_mode 7 is off", 91, QV::ATTR::TYPE_INT32, 7, 0,
         [](const Leaf_options& o) { return o.ao.mode == 0; }, {}},
        {"fg_mode 2", 118, QV::ATTR::TYPE_INT32, 2, 0,
         [](const Leaf_options& o) { return o.fg.mode == 2; }, {}},
        {"bsp_file_mode 4 is off", 64, QV::ATTR::TYPE_INT32, 4, 0,
         [](const Leaf_options& o) { return o.bsp.file_mode == 0; }, {}},
        {"filter 9 is fast", 80, QV::ATTR::TYPE_INT32, 9, 0,
         [](const Leaf_options& o) { return o.trace.filter == 5; }, {15}},
        {"negative filter is fast", 80, QV::ATTR::TYPE_INT32, -2, 0,
         [](const Leaf_options& o) { return o.trace.filter == 5; }, {15}},
        {"depth -1 is 0", 86, QV::ATTR::TYPE_INT32, -1, 0,
         [](const Leaf_options& o) { return o.trace.depth == 0; }, {28}},
        {"depth 70000 is 65535", 82, QV::ATTR::TYPE_INT32, 70000, 0,
         [](const Leaf_options& o) { return o.trace.depth_reflect == 65535; }, {28}},
        {"negative light_max_count", 71, QV::ATTR::TYPE_INT32, -5, 0,
         [](const Leaf_options& o) { return o.light_max_count == 0; }, {30}},
        {"negative ibl resolution", 157, QV::ATTR::TYPE_INT32, -5, 0,
         [](const Leaf_options& o) { return o.ibl_texture_resolution == 1024; }, {30}},
        {"NaN radius takes the default", 97, QV::ATTR::TYPE_SCALAR, 0, nan,
         [](const Leaf_options& o) { return o.ao.radius == 1.0f; }, {29}},
        {"negative radius", 81, QV::ATTR::TYPE_SCALAR, 0, -3.0f,
         [](const Leaf_options& o) { return o.trace.radius == 1.0f; }, {16}},
        {"trace adaptivity below 1", 73, QV::ATTR::TYPE_SCALAR, 0, 0.5f,
         [](const Leaf_options& o) {
             // Both fields are compared because the minimum is derived from the adaptivity:
             // raising 0.5 to 1 has to leave the minimum at one sample. The ibl row below shows
             // that the same 0.5 is accepted there without a warning.
             return o.trace.samples_adaptivity == 1.0f && o.trace.samples_min == 1.0f;
         },
         {12}},
        {"ibl adaptivity 0.5 is fine", 148, QV::ATTR::TYPE_SCALAR, 0, 0.5f,
         [](const Leaf_options& o) { return o.ibl.samples_min == 256.0f; }, {}},
        {"korvid_target", 68, QV::ATTR::TYPE_INT32, 3, 0,
         [](const Leaf_options& o) { return o.korvid_target == 3u; }, {}},
    };
    for (const Case& c : cases) {
        // A capture of its own for each row keeps the warnings of earlier rows out of the count.
        QV::LOG::TESTING::Log_capture local(0xFFF);
        QV::OPTIONS::Options element;
        // The two calls differ in the type deduced for T, so the bytes copied are those of an
        // int32_t or of a float.
        if (c.code == QV::ATTR::TYPE_INT32)
            attach(element, c.id, c.code, c.i);
        else
            attach(element, c.id, c.code, c.f);
        const Leaf_options o = set_up(element);
        EXPECT_TRUE(c.holds(o)) << c.what;
        EXPECT_EQ(numbers(local, WARN), c.warnings) << c.what;
        EXPECT_TRUE(numbers(local, ERR).empty()) << c.what;
    }
}

// The sample attribute means different things by effect. For the trace it is the maximum and the
// minimum is derived, 16 / 4 = 4; for gi it is the minimum and the maximum is derived, 8 * 4 = 32.
TEST_F(Options_test, sample_counts_follow_the_adaptivity)
{
    QV::OPTIONS::Options element;
    attach(element, 72, QV::ATTR::TYPE_SCALAR, 16.0f);  // samples
    attach(element, 73, QV::ATTR::TYPE_SCALAR, 4.0f);   // samples_adaptivity
    attach(element, 179, QV::ATTR::TYPE_SCALAR, 8.0f);  // gi_samples
    attach(element, 180, QV::ATTR::TYPE_SCALAR, 4.0f);  // gi_samples_adapt
    attach(element, 3, QV::ATTR::TYPE_BOOLEAN, true);   // transparency_recv
    attach(element, 1, QV::ATTR::TYPE_BOOLEAN, false, QV::ATTR::PROPAGATION_OVERRIDE);
    const Leaf_options o = set_up(element);
    EXPECT_EQ(o.trace.samples_min, 4.0f);
    EXPECT_EQ(o.gi.samples_min, 8.0f);
    EXPECT_EQ(o.gi.samples, 32.0f);
    // The id of a flag attribute is its bit position. Id 3 is true and sets bit 3 in the values;
    // id 1 is false, so it shows up just as defined and, through its propagation, as an override.
    EXPECT_EQ(o.flag_values, 1u << 3);
    EXPECT_EQ(o.flag_defined, (1u << 3) | (1u << 1));
    EXPECT_EQ(o.flag_override, 1u << 1);
}

// Covers lookup by name and by alias, the type check on named values, and what setup derives from
// the section plane.
TEST_F(Options_test, named_options_come_from_the_element_its_aliases_or_the_registry)
{
    QV::OPTIONS::Options element;
    const bool on = true;
    attach_named(element, "progressive", QV::ATTR::TYPE_BOOLEAN, &on, 1);
    const float normal[3] = {0, 0, 2}, origin[3] = {1, 2, 3};
    attach_named(element, "section_plane_normal", QV::ATTR::TYPE_VECTOR3, normal, 12);
    attach_named(element, "section_plane_origin", QV::ATTR::TYPE_VECTOR3, origin, 12);
    const int size = 16;
    attach_named(element, "progressive_rendering_subsampling_size", QV::ATTR::TYPE_INT32, &size,
                 4);
    // Under both the name and its alias: the name wins.
    const int alias_size = 99;
    attach_named(element, "progressive subsampling size", QV::ATTR::TYPE_INT32, &alias_size, 4);
    // A mistyped named option is ignored for its default, not read at the wrong size.
    const double wide = 1.0;
    attach_named(element, "section_cull_shadow", QV::ATTR::TYPE_DSCALAR, &wide, 8);
    const Leaf_options o = set_up(element);
    EXPECT_TRUE(o.progressive.enabled);
    EXPECT_EQ(o.progressive.subsampling_size, 16);
    // The normal (0, 0, 2) is scaled to unit length, (0, 0, 1). The distance is its dot product
    // with the origin (1, 2, 3), which gives 3.
    EXPECT_EQ(o.section_cull.plane_normal[2], 1.0f);
    EXPECT_EQ(o.section_cull.plane_distance, 3.0f);
    // Neither of these two was attached. They are off while the plane normal is zero and come on
    // here because a plane is given.
    EXPECT_TRUE(o.section_cull.cull_eye);
    EXPECT_TRUE(o.section_cull.fill_holes);
    EXPECT_FALSE(o.section_cull.cull_shadow);
    EXPECT_EQ(numbers(log, ERR), std::multiset<int>{3});

    // An unknown name returns false and must leave the output alone; starting from true makes a
    // reset to false visible.
    bool value = true;
    EXPECT_FALSE(get_scene_option(o, "no_such_option", value));
    EXPECT_TRUE(value);
}

// Gives several fields values other than their defaults, since a field that was lost in the stream
// would otherwise come back looking right.
TEST_F(Options_test, the_leaf_form_restores_every_streamed_field)
{
    QV::OPTIONS::Options element;
    attach(element, 92, QV::ATTR::TYPE_SCALAR, 64.0f);
    attach(element, 79, QV::ATTR::TYPE_SCALAR, 0.25f);
    auto* name = new Attribute(152, QV::ATTR::TYPE_STRING);
    name->set_value_string("sky.hdr");
    element.get_attributes().attach(QV::ATTR::Attribute_ptr(name));
    Leaf_options o = set_up(element);
    // These fields are set directly on the object, so the check on streaming does not depend on
    // setup for them.
    o.spare.samples = 77.0f;
    o.animation_time = 2.5;
    o.flag_override = 0x5;
    QV::SERIAL::Buffer_serializer out;
    o.serialize_leaf(&out);
    Leaf_options back;
    QV::SERIAL::Deserialization_manager* manager = QV::SERIAL::Deserialization_manager::create();
    attr->register_for_serialization(manager);
    QV::SERIAL::Buffer_deserializer in(manager);
    in.reset(out.get_buffer(), out.get_buffer_size());
    back.deserialize_leaf(&in);
    ASSERT_TRUE(in.is_valid());
    // Writing the restored object again and comparing the bytes covers streamed fields that are
    // not named below. The length is passed to each string because the data may contain zero
    // bytes.
    QV::SERIAL::Buffer_serializer again;
    back.serialize_leaf(&again);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.get_buffer()), again.get_buffer_size()),
              std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size()));
    EXPECT_EQ(back.ibl.filename, "sky.hdr");
    EXPECT_EQ(back.ao.samples, 64.0f);
    EXPECT_EQ(back.jitter, 0.25f);
    EXPECT_EQ(back.spare.samples, 1.0f); // the tenth record is not streamed
    QV::SERIAL::Deserialization_manager::release(manager);
}

// The layout is fixed text: a label 25 characters wide, then columns of nine, so the prefixes
// compared below end inside or right after a known column.
TEST_F(Options_test, the_dump_shows_one_column_per_effect)
{
    QV::OPTIONS::Options element;
    attach(element, 80, QV::ATTR::TYPE_INT32, int32_t(2)); // gauss
    const std::vector<std::string> lines = set_up(element).dump_lines();
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "                         trace    ao       fg       gi       caust    "
                        "volsc    ibl      glossy   dl      ");
    // Mode 3 of the trace prints as update and mode 0 of ao as off; 25 + 9 + 3 gives the 37
    // characters compared.
    EXPECT_EQ(lines[1].substr(0, 37), "mode                     update   off");
    EXPECT_EQ(lines[4].substr(0, 34), "smoothing                --       ");
    EXPECT_EQ(lines[12], "trace filter type: gauss");
    EXPECT_EQ(lines[14], "pixel jitter 0.000000");
    EXPECT_EQ(lines[19].substr(0, 41), "Korvid on, Korvid lights on, max 0 lights");
}

// The module reads its switches and the trace sample bound from the configuration once, when
// it is made; the traversed options clamp to that bound.
TEST_F(Options_test, the_module_takes_its_settings_from_the_configuration)
{
    // An empty any stands for a key with no usable value. The read members are what the module
    // must report for the row, whether it came from a native value, a text or a default.
    struct Case {
        const char* what;
        QV::detail::any force, topology, bound;
        bool force_read, topology_read;
        float bound_read;
    } const cases[] = {
        {"nothing stored", {}, {}, {}, false, true, 8192.0f},
        {"bools and a float", true, false, 100.0f, true, false, 100.0f},
        {"texts", std::string("yes"), std::string("off"), std::string("250"), true, false, 250.0f},
        {"a bound that is no positive number", {}, {}, -5.0f, false, true, 8192.0f},
        {"a text that is no number", {}, {}, std::string("many"), false, true, 8192.0f},
    };
    QV::SYSTEM::Access_module<QV::CONFIG::Config_module> config;
    ASSERT_NE(config.get(), nullptr);
    QV::SYSTEM::Access_module<QV::NSCENE::Scene_module> scene;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QV::CONFIG::Config_registry* registry = config->get_configuration();
        // All three keys are written in every round, empty ones included, so that nothing stored
        // by the row before remains.
        registry->overwrite_value("force_scene_rebuild", c.force);
        registry->overwrite_value("support_topology_update", c.topology);
        registry->overwrite_value("trace_max_samples", c.bound);
        // Taken after the keys are written and let go at the end of the round. A handle that
        // outlived the loop body would keep the module, and with it the settings of the first row.
        QV::SYSTEM::Access_module<Traverse_module> traversal;
        ASSERT_NE(traversal.get(), nullptr);
        EXPECT_EQ(traversal->get_force_scene_rebuild(), c.force_read);
        EXPECT_EQ(traversal->get_support_topology_update(), c.topology_read);
        EXPECT_EQ(traversal->get_trace_max_samples(), c.bound_read);

        QV::OPTIONS::Options element;
        attach(element, 72, QV::ATTR::TYPE_SCALAR, 10000.0f); // samples
        // Setup runs while the module is held, so the 10000 samples are cut to this row's bound,
        // for instance to 250 for the text row.
        EXPECT_EQ(set_up(element).trace.samples, c.bound_read);
    }
}
