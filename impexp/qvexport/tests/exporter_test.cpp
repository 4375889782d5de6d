// The export driver and its file context on scenes built in a map transaction: file names,
// the declaration file, write failures, prerequisite order and cycles, names the format
// cannot hold, namespaces and references, numbers, and the golden text of every writer.
#include "export_test_support.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/file_context.h"
#include "impexp/qvexport/qv_exporter.h"
#include "impexp/qvexport/value_text.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/select.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace QV::EXPQV::TESTING;
using QV::DB::Tag;
using QV::LOG::TESTING::Log_capture;
namespace ATTR = QV::ATTR;
namespace EXPQV = QV::EXPQV;

namespace {

// Searches what the capture holds as one text, so `part` matches anywhere, including inside a
// longer message. It can't tell which step logged it or how often.
bool logged(const Log_capture& log, const std::string& part)
{
    return log.all_text().find(part) != std::string::npos;
}

// Restarts the search one character after the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A small scene under the assembly scope "room": options, a camera and its instance, and a
// root group holding the camera instance.
struct Scene {
    // Declared ahead of the tags because they are filled from it; the tags mean nothing in another
    // transaction.
    QV::DB::TESTING::Map_transaction t;
    Tag options, camera, camera_inst, root;

    // The order follows the references: the instance needs the camera's tag, and the group needs
    // the instance's. The root therefore starts with one member, which tests that count members
    // have to include.
    Scene()
    {
        options = t.store(new QV::OPTIONS::Options, "room::opt");
        camera = t.store(new QV::CAMERA::Camera, "room::cam");
        camera_inst = t.store(new QV::INSTANCE::Instance(camera), "room::cam_inst");
        auto* group = new QV::GROUP::Group;
        group->attach(camera_inst);
        root = t.store(group, "room::top");
    }
    // Gives a test write access to an element that is already stored. The dynamic_cast yields null
    // when the tag holds another type, and callers use the result unchecked, so T has to match
    // what was stored under the tag.
    template <class T>
    T* edit(Tag tag)
    {
        QV::DB::Access_base access;
        return const_cast<T*>(dynamic_cast<const T*>(access.set_access(tag, &t, 0)));
    }
    // Appends behind the camera instance and hands the tag back, so that a store can be nested in
    // the call and its tag kept.
    Tag add_to_root(Tag member)
    {
        edit<QV::GROUP::Group>(root)->attach(member);
        return member;
    }
    // Takes the route through the module, in the form that names a root, a camera instance and
    // options. The scope "room" matches the prefix of the stored names, which is why the files say
    // "top" and not "room::top".
    bool write(Running& module, const std::string& path)
    {
        return module->export_scene(&t, root, camera_inst, options, path.c_str(), "room");
    }
};

// Imports a file this test wrote, in the assembly "room".
Imported reimport(Running& module, QV::DB::TESTING::Map_transaction& into, const std::string& path)
{
    return import_scene(module.operator->(), into, path);
}

// Pins the rule that ".qv" is appended unless the name already ends in exactly that, with
// something before it. Case counts, so "scene.QV" becomes "scene.QV.qv"; another extension is kept
// as part of the name; and a bare ".qv" is taken as a stem and becomes ".qv.qv".
TEST(Exporter, file_names_get_the_extension_and_the_declaration_file_its_name)
{
    struct Case {
        const char* given;
        const char* scene;
        const char* decl;
    } cases[] = {
        {"scene", "scene.qv", "scene.shader_decl.qv"},
        {"scene.qv", "scene.qv", "scene.shader_decl.qv"},
        {"scene.abc", "scene.abc.qv", "scene.abc.shader_decl.qv"},
        {"scene.QV", "scene.QV.qv", "scene.QV.shader_decl.qv"},
        {".qv", ".qv.qv", ".qv.shader_decl.qv"},
        {nullptr, "default_file.qv", "default_file.shader_decl.qv"},
        {"out/a.qv", "out/a.qv", "out/a.shader_decl.qv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "null");
        EXPECT_EQ(EXPQV::get_scene_file_name(c.given), c.scene);
        // The declaration name is derived from the finished scene name, not from the given one:
        // "scene.abc" becomes "scene.abc.qv", whose last ".qv" then gives way to
        // ".shader_decl.qv". Feeding the functions in this order keeps the two files paired.
        EXPECT_EQ(EXPQV::get_decl_file_name(EXPQV::get_scene_file_name(c.given)), c.decl);
    }
}

TEST(Exporter, a_scene_export_writes_both_files_and_includes_the_declarations_by_base_name)
{
    // Set up before the module, so that messages from its start are caught as well, and destroyed
    // after it.
    Log_capture log(0xFFF);
    Running module;
    Scene scene;
    const std::string base = temp("both");
    ASSERT_TRUE(scene.write(module, base)) << log.all_text();
    const std::string text = read_file(base + ".qv");
    EXPECT_TRUE(exists(base + ".shader_decl.qv"));
    // The include line holds the name without its folder, so the pair can be moved together. For a
    // base of "/dir/both" the expected name is "both.shader_decl.qv".
    const std::string decl_name = base.substr(base.rfind('/') + 1) + ".shader_decl.qv";
    EXPECT_NE(text.find("$include \"" + decl_name + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("render \"top\" \"cam_inst\" \"opt\"\n"), std::string::npos) << text;
    // Prerequisites first: options, then the camera before its instance, the root last.
    EXPECT_LT(text.find("options \"opt\""), text.find("camera \"cam\""));
    // Compares positions of the definitions. The quoted name is searched together with its
    // keyword, since the bare name also turns up in references and in the render line.
    EXPECT_LT(text.find("camera \"cam\""), text.find("instance \"cam_inst\""));
    EXPECT_LT(text.find("instance \"cam_inst\""), text.find("instgroup \"top\""));
    std::remove((base + ".qv").c_str());
    std::remove((base + ".shader_decl.qv").c_str());
}

// The working directory belongs to the whole process, so this test moves into a folder of its own
// and has to return before any check can end it early.
TEST(Exporter, a_null_file_name_writes_default_file_in_the_current_directory)
{
    Running module;
    Scene scene;
    const std::string folder = temp("cwd");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // The framework refuses a missing name; the exporter itself has a default.
    EXPQV::Exporter exporter;
    // The module above isn't passed in, but it has to live through this call to keep the framework
    // running.
    const bool written = exporter.write(&scene.t, scene.root, scene.camera_inst, scene.options,
                                        nullptr, "room");
    // Both outcomes are stored instead of checked at once. A relative name means something only
    // while the process is in the folder, and the files have to be gone before rmdir, which
    // removes just empty folders.
    const bool both = exists("default_file.qv") && exists("default_file.shader_decl.qv");
    std::remove("default_file.qv");
    std::remove("default_file.shader_decl.qv");
    ASSERT_EQ(chdir(saved), 0);
    ::rmdir(folder.c_str());
    // Checked after the directory is restored, so a failure here leaves the later tests in the
    // right place.
    EXPECT_TRUE(written);
    EXPECT_TRUE(both);
}

// Makes writes fail on demand: while an object of this class lives, the process can't grow a file
// past `limit` bytes. It affects the whole process, log files included, so keep its scope as small
// as the call under test.
class File_size_limit {
public:
    explicit File_size_limit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default SIGXFSZ ends the process. With it ignored, the write that crosses the limit
        // returns an error instead, which is what the exporter should meet. This comes before the
        // limit is lowered, so there is no moment with the limit on and the signal deadly.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit next = m_saved;
        // Lowers just the soft limit. The hard limit stays as it was, so the destructor can raise
        // the soft one again without special rights.
        next.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &next);
    }
    // Undoes the steps in reverse: the old limit returns first, and then the signal handler.
    ~File_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved;
    void (*m_handler)(int);
};

// An export has to be all or nothing for the target path: on a write error the earlier file keeps
// its content, and no declaration file or temporary file is left behind.
TEST(Exporter, a_failed_write_fails_the_export_and_leaves_neither_file_nor_touches_the_old_one)
{
    Log_capture log(0xFFF);
    Running module;
    Scene scene;
    // Enough members that the text outgrows the limit and the buffer.
    for (int i = 0; i < 3000; ++i)
        scene.add_to_root(scene.t.store(new QV::INSTANCE::Instance(scene.camera),
                                        ("room::member_" + std::to_string(i)).c_str()));
    const std::string path = temp("full.qv");
    // Written before the limit applies, so that the old content is complete and can be compared
    // afterwards.
    write_file(path, "old scene\n");
    bool written = true;
    {
        // With 3000 instance definitions of over twenty bytes, the text passes 60000 bytes, far
        // above 4096. The block ends the limit before the checks read files and print.
        File_size_limit limit(4096);
        written = scene.write(module, path);
    }
    EXPECT_FALSE(written);
    EXPECT_TRUE(logged(log, "cannot write due to error")) << log.all_text();
    EXPECT_EQ(read_file(path), "old scene\n");
    EXPECT_FALSE(exists(EXPQV::get_decl_file_name(path)));
    const std::string folder = path.substr(0, path.rfind('/'));
    // The export writes to a temporary name made of the target, ".partial-" and the process id.
    // Both temporary names are checked, for the scene and for the declarations.
    EXPECT_FALSE(exists(path + ".partial-" + std::to_string(getpid())));
    EXPECT_FALSE(exists(EXPQV::get_decl_file_name(path) + ".partial-" + std::to_string(getpid())));
}

// Losing the declaration file is not fatal: the scene is still written and the call succeeds, with
// an error in the log. The include line has to go too, as it would point at a file that isn't
// there.
TEST(Exporter, without_a_declaration_file_no_include_names_one_and_the_scene_reads_back)
{
    Log_capture log(0xFFF);
    Running module;
    Scene scene;
    const std::string path = temp("nodecl.qv");
    // A folder where the declaration file's temporary file would go cannot be a file.
    const std::string blocked = EXPQV::get_decl_file_name(path) + ".partial-" + std::to_string(getpid());
    // A directory under the temporary name makes opening it for writing fail, even for a user whom
    // file permissions wouldn't stop.
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    const bool written = scene.write(module, path);
    ::rmdir(blocked.c_str());
    // Asserted after the folder is removed, so that a failure doesn't leave it behind for another
    // run.
    ASSERT_TRUE(written) << log.all_text();
    EXPECT_TRUE(logged(log, "cannot create shader decl file")) << log.all_text();
    const std::string text = read_file(path);
    EXPECT_EQ(text.find("$include"), std::string::npos) << text;
    QV::DB::TESTING::Map_transaction back;
    const Imported again = reimport(module, back, path);
    EXPECT_TRUE(again.parsed);
    // A valid root means that the render line was read and its names were resolved, not just that
    // the syntax passed.
    EXPECT_TRUE(again.root.is_valid()) << text << log.all_text();
}

// A cycle is logged as an error but doesn't fail the export. The walk has to end, write the group
// once and leave a file that the importer accepts.
TEST(Exporter, cycles_of_groups_stop_with_an_error_and_each_element_is_written_once)
{
    struct Case {
        const char* what;
        bool self;
    } cases[] = {{"a group holding itself", true}, {"two groups holding each other", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log_capture log(0xFFF);
        Running module;
        Scene scene;
        const Tag a = scene.add_to_root(scene.t.store(new QV::GROUP::Group, "room::a"));
        // In the self case `b` is `a`, so the attach below makes the group its own member. In the
        // pair case `b` is reachable through `a` alone, and the second attach closes the loop a,
        // b, a.
        const Tag b = c.self ? a : scene.t.store(new QV::GROUP::Group, "room::b");
        // Cycles can be built just by editing after the store, because a group has no tag to refer
        // to before it.
        scene.edit<QV::GROUP::Group>(a)->attach(b);
        if (!c.self)
            scene.edit<QV::GROUP::Group>(b)->attach(a);
        const std::string path = temp(std::string("cycle_") + (c.self ? "self" : "pair") + ".qv");
        ASSERT_TRUE(scene.write(module, path));
        EXPECT_TRUE(logged(log, "cyclic reference")) << log.all_text();
        const std::string text = read_file(path);
        EXPECT_EQ(count_of(text, "instgroup \"a\""), 1u) << text;
        QV::DB::TESTING::Map_transaction back;
        EXPECT_TRUE(reimport(module, back, path).parsed) << text;
    }
}

// A walk that made one nested call per group could exhaust the stack at this depth, so the order
// of prerequisites has to be worked out without it.
TEST(Exporter, a_deep_chain_of_groups_is_written_without_deep_recursion)
{
    Log_capture log(0xFFF);
    Running module;
    Scene scene;
    // The chain grows from the inside: g0 holds the camera instance, g1 holds g0, and so on up to
    // g99999, which the root receives. The walk meets them in the opposite order to the one it has
    // to write.
    Tag inner = scene.camera_inst;
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        auto* group = new QV::GROUP::Group;
        group->attach(inner);
        inner = scene.t.store(group, ("room::g" + std::to_string(i)).c_str());
    }
    scene.add_to_root(inner);
    const std::string path = temp("deep.qv");
    ASSERT_TRUE(scene.write(module, path));
    const std::string text = read_file(path);
    // The root is called "top" and member lines don't start with the keyword, so this counts the
    // definitions of the chain and nothing else.
    EXPECT_EQ(count_of(text, "instgroup \"g"), size_t(depth));
    // The innermost first: every group after the one it holds.
    EXPECT_LT(text.find("instgroup \"g0\""), text.find("instgroup \"g1\""));
}

// A definition and the references to it have to be changed in the same way, or the group would
// name something that doesn't exist. The round trip checks this without fixing what the
// replacement name looks like.
TEST(Exporter, names_the_format_cannot_hold_are_made_legal_alike_everywhere)
{
    struct Case {
        const char* what;
        std::string name;
    } cases[] = {{"a quote", "room::say \"hi\""},
                 {"a line break", "room::two\nlines"},
                 {"too long", "room::" + std::string(1500, 'x')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log_capture log(0xFFF);
        Running module;
        Scene scene;
        scene.add_to_root(scene.t.store(new QV::INSTANCE::Instance(scene.camera), c.name.c_str()));
        const std::string path = temp("names.qv");
        ASSERT_TRUE(scene.write(module, path));
        EXPECT_TRUE(logged(log, "cannot stand in a scene file")) << log.all_text();
        QV::DB::TESTING::Map_transaction back;
        const Imported again = reimport(module, back, path);
        ASSERT_TRUE(again.parsed) << read_file(path);
        // The group found the instance under the name its definition was given.
        QV::DB::Access<QV::GROUP::Group> top(again.root, &back);
        ASSERT_NE(top.get_ptr(), nullptr);
        // The camera instance plus the renamed one. A reference that differed from its definition
        // would be missing from this count.
        EXPECT_EQ(top->count(), 2u) << read_file(path);
    }
}

// From inside a::b, "near" lives in the same namespace and is written bare. "far" shares just the
// outer a, and "other" shares nothing, so both are written from the top with a leading "::".
TEST(Exporter, references_are_relative_only_inside_the_open_namespace)
{
    Log_capture log(0xFFF);
    Running module;
    Scene scene;
    const Tag inside = scene.t.store(new QV::INSTANCE::Instance(scene.camera), "room::a::b::near");
    const Tag sibling = scene.t.store(new QV::INSTANCE::Instance(scene.camera), "room::a::c::far");
    const Tag top_level = scene.t.store(new QV::INSTANCE::Instance(scene.camera), "room::x::other");
    auto* group = new QV::GROUP::Group;
    for (Tag member : {inside, sibling, top_level})
        group->attach(member);
    scene.add_to_root(scene.t.store(group, "room::a::b::g"));
    const std::string path = temp("relative.qv");
    ASSERT_TRUE(scene.write(module, path));
    const std::string text = read_file(path);
    // Cuts the text at the group, because the same names also occur in the instance definitions
    // before it.
    const std::string block = text.substr(text.find("instgroup \"g\""));
    EXPECT_NE(block.find("\t\"near\"\n"), std::string::npos) << text;
    EXPECT_NE(block.find("\t\"::a::c::far\"\n"), std::string::npos) << text;
    EXPECT_NE(block.find("\t\"::x::other\"\n"), std::string::npos) << text;
    QV::DB::TESTING::Map_transaction back;
    const Imported again = reimport(module, back, path);
    ASSERT_TRUE(again.parsed);
    QV::DB::Access<QV::GROUP::Group> g(back.name_to_tag("room::a::b::g"), &back);
    ASSERT_NE(g.get_ptr(), nullptr) << text;
    ASSERT_EQ(g->count(), 3u) << text << log.all_text();
    // Full names and positions are compared, as a reference resolved to the wrong namespace or in
    // another order would still give a count of three.
    EXPECT_STREQ(back.tag_to_name(g->get(0)), "room::a::b::near");
    EXPECT_STREQ(back.tag_to_name(g->get(1)), "room::a::c::far");
    EXPECT_STREQ(back.tag_to_name(g->get(2)), "room::x::other");
}

// "scene1" and "scene2" share five letters but no component, so the first has to be closed
// entirely before the second opens. A comparison by characters would see a common prefix here.
TEST(Exporter, namespaces_switch_by_whole_components_and_close_before_the_render_line)
{
    Running module;
    Scene scene;
    for (const char* name : {"room::scene1::obj", "room::scene2::obj", "room::p::q::r::obj"})
        scene.add_to_root(scene.t.store(new QV::INSTANCE::Instance(scene.camera), name));
    const std::string path = temp("namespaces.qv");
    ASSERT_TRUE(scene.write(module, path));
    const std::string text = read_file(path);
    // The camera sits outside the open namespace, so the reference to it is "::cam".
    const std::string expected = "\nnamespace \"scene1\"\n\ninstance \"obj\" \"::cam\"\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_NE(text.find("end namespace # \"scene1\"\n\n\nnamespace \"scene2\"\n"), std::string::npos)
        << text;
    // Nested namespaces open one after another, with no definition in between.
    EXPECT_NE(text.find("namespace \"p\"\nnamespace \"q\"\nnamespace \"r\"\n"), std::string::npos)
        << text;
    // The outermost namespace closes last, and the root, which has no namespace, follows outside
    // it.
    EXPECT_NE(text.find("end namespace # \"p\"\n\ninstgroup \"top\""), std::string::npos) << text;
}

TEST(Exporter, floats_are_written_shortest_and_read_back_to_the_same_bits)
{
    Log_capture log(0xFFF);
    Running module;
    Scene scene;
    auto* camera = scene.edit<QV::CAMERA::Camera>(scene.camera);
    // The smallest positive float, about 1.4e-45, which would come back as zero if denormals were
    // flushed or too few digits were written.
    const float denormal = std::nextafter(0.0f, 1.0f);
    camera->set_aperture(0.1f);
    camera->set_aspect(1e-7f);
    camera->set_focal(FLT_MAX);
    camera->set_clip_min(denormal);
    camera->set_clip_max(std::numeric_limits<float>::infinity());
    // Equal to 0.0f in a comparison, so the sign shows up just in the bits.
    camera->set_offset_x(-0.0f);
    // 2^24 + 1 has no float of its own and is rounded to 16777216 before the camera sees it; hence
    // the other literal in the check below.
    camera->set_offset_y(16777217.0f);
    // Needs eight digits, 0.33333334; seven would read back as a different float.
    camera->set_dof_focus(1.0f / 3.0f);
    const std::string path = temp("floats.qv");
    ASSERT_TRUE(scene.write(module, path));
    const std::string text = read_file(path);
    EXPECT_NE(text.find("\taperture 0.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\taspect 1e-07\n"), std::string::npos) << text;
    QV::DB::TESTING::Map_transaction back;
    ASSERT_TRUE(reimport(module, back, path).parsed);
    QV::DB::Access<QV::CAMERA::Camera> read(back.name_to_tag("room::cam"), &back);
    ASSERT_NE(read.get_ptr(), nullptr);
    // Compares representations, because == would accept 0.0f for -0.0f. The copy through memcpy is
    // the defined way to look at a float's bytes.
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    EXPECT_EQ(bits(read->get_aperture()), bits(0.1f));
    EXPECT_EQ(bits(read->get_aspect()), bits(1e-7f));
    EXPECT_EQ(bits(read->get_focal()), bits(FLT_MAX));
    EXPECT_EQ(bits(read->get_clip_min()), bits(denormal));
    EXPECT_EQ(bits(read->get_clip_max()), bits(FLT_MAX)); // the format has no infinity
    EXPECT_EQ(bits(read->get_offset_x()), bits(-0.0f));
    EXPECT_EQ(bits(read->get_offset_y()), bits(16777216.0f));
    EXPECT_EQ(bits(read->get_dof_focus()), bits(1.0f / 3.0f));
}

// A broken number costs its own value and not the export: the call succeeds, and the warning in
// the file tells the reader that the geometry was changed.
TEST(Exporter, a_nan_in_a_transform_is_written_as_0_with_the_warning_block)
{
    Log_capture log(0xFFF);
    Running module;
    Scene scene;
    QV::INSTANCE::Matrix4x4d matrix;
    // Every fifth index, 0, 5, 10 and 15, is on the diagonal, so this is the identity.
    for (size_t i = 0; i < 16; ++i)
        matrix[i] = i % 5 == 0 ? 1.0 : 0.0;
    // Index 12 is off the diagonal, where the identity has 0. Once the NaN is replaced by 0, the
    // expected line is therefore the plain identity.
    matrix[12] = std::nan("");
    scene.edit<QV::INSTANCE::Instance>(scene.camera_inst)->set_transform(matrix);
    const std::string path = temp("nan.qv");
    ASSERT_TRUE(scene.write(module, path));
    const std::string text = read_file(path);
    EXPECT_NE(text.find("\ttransform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#! Warning: This file was created from invalid geometry!"),
              std::string::npos);
}

// An element of an unsupported type turns into a comment line, and the export goes on with the
// next one and still succeeds.
TEST(Exporter, elements_without_a_writer_are_reported_and_left_out)
{
    Log_capture log(0xFFF);
    Running module;
    Scene scene;
    const Tag select = scene.t.store(new QV::SELECT::Select, "room::sel");
    const std::string path = temp("select.qv");
    ASSERT_TRUE(module->export_scene(&scene.t, {select, scene.options}, true, path.c_str(), "room"));
    EXPECT_TRUE(logged(log, "type '_Sel' is not exportable")) << log.all_text();
    const std::string text = read_file(path);
    EXPECT_NE(text.find("# unsupported room::sel of type"), std::string::npos) << text;
    EXPECT_NE(text.find("options \"opt\""), std::string::npos);
    // The lookup answers null both for a class id that no writer is registered for and for 0, so
    // callers have to test the result.
    EXPECT_EQ(EXPQV::Exportable::get_exportable(QV::SCENE::make_class_id('_', 'O', 'b', 'Q')), nullptr);
    EXPECT_EQ(EXPQV::Exportable::get_exportable(0), nullptr);
}

// Lists are written in the given order with repeats dropped. The camera is left out although the
// instance refers to it, so such a file may depend on definitions held elsewhere.
TEST(Exporter, the_tag_list_form_without_prerequisites_writes_just_the_listed_elements)
{
    Running module;
    Scene scene;
    const std::string path = temp("list.qv");
    ASSERT_TRUE(module->export_scene(&scene.t, {scene.camera_inst, scene.options, scene.camera_inst},
                                     false, path.c_str(), "room"));
    const std::string text = read_file(path);
    EXPECT_EQ(count_of(text, "instance \"cam_inst\""), 1u);
    EXPECT_EQ(text.find("camera \"cam\""), std::string::npos) << text;
    EXPECT_EQ(text.find("$include"), std::string::npos);
    EXPECT_EQ(text.find("render"), std::string::npos);
    // The instance comes first because the list says so; the scene form puts the options in front.
    EXPECT_LT(text.find("instance \"cam_inst\""), text.find("options \"opt\""));
}

// The skipped instance has to disappear in two places, its definition and the member list of its
// group.
TEST(Exporter, an_instance_without_an_item_is_left_out_and_not_named_by_its_group)
{
    Log_capture log(0xFFF);
    Running module;
    Scene scene;
    scene.add_to_root(scene.t.store(new QV::INSTANCE::Instance, "room::empty"));
    const std::string path = temp("itemless.qv");
    ASSERT_TRUE(scene.write(module, path));
    const std::string text = read_file(path);
    EXPECT_EQ(text.find("empty"), std::string::npos) << text;
    QV::DB::TESTING::Map_transaction back;
    ASSERT_TRUE(reimport(module, back, path).parsed);
    // The log covers the import as well, so a member line naming the skipped instance would show
    // up here as an undefined name.
    EXPECT_FALSE(logged(log, "is undefined")) << log.all_text();
}

// Settings are accepted in several types. The string "250" is read as a number, 12.9 is cut to 12
// and not rounded, and a word that is no number falls back to 100, the same as no setting. For the
// switch, a nonzero float or "on" means true.
TEST(Exporter, the_configuration_sets_the_vector_limit_and_the_beautification)
{
    struct Case {
        const char* what;
        QV::detail::any limit;
        QV::detail::any beautify;
        int expected_limit;
        bool expected_beautify;
    } cases[] = {
        {"a number in a string", QV::detail::any(std::string("250")), QV::detail::any(0.5f), 250, true},
        {"a word", QV::detail::any(std::string("abc")), QV::detail::any(0.0f), 100, false},
        {"a float", QV::detail::any(12.9f), QV::detail::any(std::string("on")), 12, true},
        {"nothing", QV::detail::any(), QV::detail::any(), 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, QV::detail::any> settings;
        // An empty value is left out of the map, so that the last row tests a setting that is
        // absent and not one that is set to nothing.
        if (!c.limit.empty())
            settings["write_binary_vectors_limit"] = c.limit;
        if (!c.beautify.empty())
            settings["export_beautification"] = c.beautify;
        // A fresh start for each row, since the settings have to be in the configuration before
        // the module starts.
        Running module(settings);
        EXPECT_EQ(EXPQV::Expqv_module_impl::get_binary_vectors_limit(), c.expected_limit);
        EXPECT_EQ(EXPQV::Expqv_module_impl::get_export_beautification(), c.expected_beautify);
    }
}

// The formatted piece is 10002 characters long, so it can't depend on a small fixed buffer. The
// file has to equal it exactly, which also shows that opening and finishing add no text of their
// own.
TEST(File_context, printf_writes_pieces_of_any_length)
{
    const std::string path = temp("printf.qv");
    QV::DB::TESTING::Map_transaction t;
    {
        // The inner block destroys the context before the file is read.
        EXPQV::File_context context(&t, path.c_str(), "");
        ASSERT_TRUE(context.open_scene_file(nullptr));
        const std::string long_text(10000, 'y');
        EXPECT_TRUE(context.printf("[%s]", long_text.c_str()));
        ASSERT_TRUE(context.finish());
    }
    EXPECT_EQ(read_file(path), "[" + std::string(10000, 'y') + "]");
}

// The prefix may be given with or without its "::". It stays when nothing would be left after it,
// as in "asm::". Taking "asm" and its separator off "asm::::a" leaves "::a", and the empty
// namespace in front is then dropped to give "a".
TEST(File_context, names_lose_the_skip_prefix_and_leading_empty_namespaces)
{
    struct Case {
        const char* skip;
        const char* name;
        const char* written;
    } cases[] = {
        {"asm", "asm::a", "a"},          {"asm::", "asm::a::b", "a::b"}, {"", "asm::a", "asm::a"},
        {"asm::", "asm::", "asm::"},     {"asm", "other::a", "other::a"}, {"asm", "asm::::a", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.skip) + " / " + c.name);
        QV::DB::TESTING::Map_transaction t;
        const Tag tag = t.store(new QV::GROUP::Group, c.name);
        EXPQV::File_context context(&t, "x.qv", c.skip);
        EXPECT_EQ(context.tag_to_name(tag), c.written);
    }
    EXPECT_EQ(EXPQV::remove_leading_empty_ns("::a::b"), "a::b");
    // A single colon is no separator, so it stays.
    EXPECT_EQ(EXPQV::remove_leading_empty_ns(":a"), ":a");
    EXPECT_EQ(EXPQV::remove_leading_empty_ns("::"), "");
    QV::DB::TESTING::Map_transaction t;
    EXPQV::File_context context(&t, "x.qv", "");
    // A tag without a stored name still gets a usable one, made from its number.
    EXPECT_EQ(context.tag_to_name(Tag(77)), "tag_77");
}

} // namespace

namespace {

// The limit is inclusive: six vectors go binary at a limit of 6 and stay text at 7. A limit of 0
// makes them binary as well.
TEST(Exporter, polygon_vectors_go_binary_from_the_configured_count_on)
{
    struct Case {
        int limit;
        bool binary;
    } cases[] = {{6, true}, {7, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Running module({{"write_binary_vectors_limit", QV::detail::any(c.limit)}});
        QV::DB::TESTING::Map_transaction t;
        auto* mesh = new QV::SCENE::Object_poly;
        for (int i = 0; i < 6; ++i)
            mesh->add_vector(QV::SCENE::make_vector3(float(i), 10.0f, 96.0f));
        const uint32_t quad[4] = {0, 1, 4, 3};
        mesh->edit_connectivity().add_prim_shared(QV::SCENE::PRIM_QUAD, 4, quad);
        const Tag tag = t.store(mesh, "room::poly");
        const std::string path = temp("binary_limit.qv");
        ASSERT_TRUE(module->export_scene(&t, {tag}, false, path.c_str(), "room"));
        const std::string text = read_file(path);
        // Binary vectors stand between backticks, two for each of the six. None of these
        // coordinates has a byte equal to a backtick as a float, so the data can't add to the
        // count.
        EXPECT_EQ(count_of(text, "`"), c.binary ? 12u : 0u) << text;
        // Looks for the second vector, (1, 10, 96), as a text line and expects it exactly when the
        // row isn't binary.
        EXPECT_EQ(text.find("\t\t\t1 10 96\n") != std::string::npos, !c.binary) << text;
    }
}

} // namespace

namespace {

// The indentation is the depth: the root has none, its members have one blank, and an instance's
// item or a subgroup's member has two. No module is started, as the print works on the transaction
// alone.
TEST(Exporter, the_layout_print_walks_members_and_items_one_blank_deeper_and_stops_at_cycles)
{
    Log_capture log(0xFFF);
    Scene scene;
    const Tag loop = scene.add_to_root(scene.t.store(new QV::GROUP::Group, "room::loop"));
    // The group meets itself one level down, where "cycle" stands in place of the type and the
    // walk turns back.
    scene.edit<QV::GROUP::Group>(loop)->attach(loop);
    EXPQV::print_scene_graph(scene.root, &scene.t);
    const std::string text = log.all_text();
    const std::string root = "Element room::top (tag " + std::to_string(scene.root.get_uint()) + ") of type Group";
    EXPECT_NE(text.find("*** Print Layout ***"), std::string::npos) << text;
    EXPECT_NE(text.find(root), std::string::npos) << text;
    EXPECT_NE(text.find(" Element room::cam_inst (tag"), std::string::npos) << text;
    EXPECT_NE(text.find("  Element room::cam (tag " + std::to_string(scene.camera.get_uint()) +
                        ") of type Camera"),
              std::string::npos)
        << text;
    // Two blanks, because this is the loop as its own member and not the entry under the root.
    EXPECT_NE(text.find("  Element room::loop (tag " + std::to_string(loop.get_uint()) + ") of type cycle"),
              std::string::npos)
        << text;
}

} // namespace
