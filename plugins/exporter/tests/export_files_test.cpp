// File names of the exports, the file dialogs' answers, the copyright text and the writes.
#include "plugins/exporter/export_routines.h"
#include "plugins/exporter/exporter_fxcomposer.h"
#include "plugins/exporter/exporter_generic.h"
#include "plugins/exporter/file_chooser.h"
#include "plugins/exporter/tests/export_fakes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace QV::VESKEXPORT;

// Binary mode keeps the line ends as written. A file that cannot be opened reads as an empty
// string and not as an error.
std::string read(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh directory for each object, deleted with all its contents at the end of the scope. If
// mkdtemp() fails, the path stays empty and the destructor deletes nothing.
class Folder {
public:
    Folder()
    {
        // mkdtemp() writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/veskexport_XXXXXX";
        if (mkdtemp(name))
            m_path = name;
    }
    ~Folder()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Only an exact, case-sensitive match of the wanted extension counts as present. Any other ending
// stays and the extension follows it, so wood.FX becomes wood.FX.fx, and a dot in a folder name,
// as in a.b/wood, does not keep the extension from being added.
TEST(Export_files, AddExtension)
{
    const struct {
        const char* file;
        const char* extension;
        const char* result;
    } table[] = {
        {"wood", "fx", "wood.fx"},
        {"wood.fx", "fx", "wood.fx"},
        {"wood.txt", "fx", "wood.txt.fx"},
        {"dir/wood.FX", "fx", "dir/wood.FX.fx"},
        {"/tmp/wood", "cgfx", "/tmp/wood.cgfx"},
        {"/tmp/wood.cgfx", "cgfx", "/tmp/wood.cgfx"},
        {"/tmp/wood.fx", "cgfx", "/tmp/wood.fx.cgfx"},
        {"/wood", "fx", "/wood.fx"},
        {"a.b/wood", "fx", "a.b/wood.fx"},
    };
    for (const auto& row : table)
        EXPECT_EQ(add_extension(row.file, row.extension), row.result) << row.file;
}

// The endings .glsl and .gl are kept; with any other, the whole name is the stem and .gl is added.
// One trailing _v or _f leaves the stem first: a_v_f.gl has the stem a_v, which gives a_v_f.gl and
// a_v_v.gl.
TEST(Export_files, GlslPairNames)
{
    const struct {
        const char* file;
        const char* fragment;
        const char* vertex;
    } table[] = {
        {"/tmp/wood.glsl", "/tmp/wood_f.glsl", "/tmp/wood_v.glsl"},
        {"/tmp/wood_v.gl", "/tmp/wood_f.gl", "/tmp/wood_v.gl"},
        {"wood", "wood_f.gl", "wood_v.gl"},
        {"/tmp/wood.txt", "/tmp/wood.txt_f.gl", "/tmp/wood.txt_v.gl"},
        {"/tmp/wood.GL", "/tmp/wood.GL_f.gl", "/tmp/wood.GL_v.gl"},
        {"/tmp/a_v_f.gl", "/tmp/a_v_f.gl", "/tmp/a_v_v.gl"},
    };
    for (const auto& row : table) {
        std::string fragment, vertex;
        // The fragment name comes before the vertex name. Both are plain strings, so swapped
        // arguments would still compile.
        Exporter_generic::update_glsl_filename(row.file, fragment, vertex);
        EXPECT_EQ(fragment, row.fragment) << row.file;
        EXPECT_EQ(vertex, row.vertex) << row.file;
    }
}

// Either half of the pair leads to the same two names, since a known extension is taken off before
// both are added: shader.fx and shader.cgfx both give shader.cgfx and shader.fx. The match is
// case-sensitive, so shader.FX keeps its ending inside the stem.
TEST(Export_files, FxComposerPairNames)
{
    const struct {
        const char* file;
        const char* cgfx;
        const char* fx;
    } table[] = {
        {"/home/u/shader.fx", "/home/u/shader.cgfx", "/home/u/shader.fx"},
        {"/home/u/shader.cgfx", "/home/u/shader.cgfx", "/home/u/shader.fx"},
        {"/home/u/shader", "/home/u/shader.cgfx", "/home/u/shader.fx"},
        {"/home/u/shader.txt", "/home/u/shader.txt.cgfx", "/home/u/shader.txt.fx"},
        {"shader.FX", "shader.FX.cgfx", "shader.FX.fx"},
        {"shader", "shader.cgfx", "shader.fx"},
    };
    for (const auto& row : table) {
        std::string cgfx, fx;
        EXPECT_TRUE(Exporter_fxcomposer::update_filename(row.file, cgfx, fx));
        EXPECT_EQ(cgfx, row.cgfx) << row.file;
        EXPECT_EQ(fx, row.fx) << row.file;
    }
}

// In these rows the extension is added only if the name has none, filter 0 is chosen and the
// setting is exactly "true". So wood becomes wood.fx, while wood.txt, filter 1 and "TRUE" leave
// the name alone. Filter 7 adds nothing either, yet is remembered as given.
TEST(Export_files, SaveDialogAnswers)
{
    Exporter_generic exporter(Exporter_generic::HLSL_FX);
    exporter.initialize();
    const std::string base = exporter.get_base_setting_key();
    const struct {
        const char* chosen;
        int filter;
        const char* autoadd;
        const char* path;
    } table[] = {
        {"/home/u/wood", 0, "true", "/home/u/wood.fx"},
        {"/home/u/wood.txt", 0, "true", "/home/u/wood.txt"},
        {"/home/u/wood", 1, "true", "/home/u/wood"},
        {"/home/u/wood", 0, "false", "/home/u/wood"},
        {"/home/u/wood", 0, "TRUE", "/home/u/wood"},
        {"/home/u/wood", 7, "true", "/home/u/wood"},
    };
    for (const auto& row : table) {
        // This key joins its parts with "::" and is set as an exporter setting, whereas the
        // remembered path and filter below use underscores and the exporter's own settings. Mixing
        // the two forms would address a different entry.
        exporter.set_exporter_setting(base + "::exportfile::extension_autoadd", row.autoadd);
        File_chooser chooser(nullptr, &exporter, "exportfile");
        EXPECT_EQ(chooser.accept_save(row.chosen, row.filter), row.path) << row.chosen << " " << row.filter;
        // The remembered path is the final one, including an added extension, and not the raw
        // answer of the dialog.
        EXPECT_EQ(exporter.get_own_setting_value(base + "_exportfile_save"), row.path);
        EXPECT_EQ(exporter.get_own_setting_value(base + "_exportfile_filter_index"), std::to_string(row.filter));
    }
}

// The remembered path is split into directory and file name: /home/u/fx/wood.fx starts the dialog
// in /home/u/fx with wood.fx. A bare wood.fx has no folder part, so the directory is empty.
TEST(Export_files, DialogStartsFromTheRememberedFile)
{
    Exporter_generic exporter(Exporter_generic::CGFX);
    exporter.initialize();
    const std::string base = exporter.get_base_setting_key();
    exporter.set_own_setting_value(base + "_exportfile_save", "/home/u/fx/wood.fx");
    File_chooser chooser(nullptr, &exporter, "exportfile");
    File_dialog_setup setup = chooser.prepare("save");
    EXPECT_EQ(setup.directory, "/home/u/fx");
    EXPECT_EQ(setup.filename, "wood.fx");
    EXPECT_EQ(setup.title, "Save a CgFX file");
    EXPECT_EQ(setup.filter_index, 0);
    exporter.set_own_setting_value(base + "_exportfile_save", "wood.fx");
    // A stored index that is no number must not keep the dialog from opening: it is logged and
    // filter 0 is used.
    exporter.set_own_setting_value(base + "_exportfile_filter_index", "abc");
    // Capturing starts just before the second prepare(), because the log is compared whole and has
    // to hold only what that call wrote.
    testing::internal::CaptureStderr();
    setup = chooser.prepare("save");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Veskexport_log: to_int: fail to convert to int from abc\n");
    EXPECT_EQ(setup.directory, "");
    EXPECT_EQ(setup.filter_index, 0);
}

// Nothing is stored for this kind, so the path and the filter index each log a missing key, and
// the empty index then fails in to_int(). The text is compared as a whole, which makes the order
// of the three lines part of the check.
TEST(Export_files, AKindNeverRegisteredStartsEmpty)
{
    Exporter_fxcomposer exporter;
    exporter.initialize();
    const std::string base = exporter.get_base_setting_key();
    File_chooser chooser(nullptr, &exporter, "annotationfile");
    testing::internal::CaptureStderr();
    const File_dialog_setup setup = chooser.prepare("open");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Veskexport_log: Warning: can not find the key in setting [" + base + "_annotationfile_open]\n" +
                  "Veskexport_log: Warning: can not find the key in setting [" + base +
                  "_annotationfile_filter_index]\n" + "Veskexport_log: to_int: fail to convert to int from \n");
    EXPECT_EQ(setup.directory, "");
    EXPECT_EQ(setup.filename, "");
    EXPECT_EQ(setup.filter_index, 0);
    EXPECT_EQ(setup.title, "<undefined>");
}

TEST(Export_files, CopyrightTextCannotEndItsComment)
{
    const struct {
        const char* text;
        const char* safe;
    } table[] = {
        {"(c) 2026 me", "(c) 2026 me"},
        {"(c) */ float4 evil; /*", "(c) * / float4 evil; / *"},
        {"a\nb\tc", "a\nb\tc"},
        {"bell\a and escape\x1b[0m", "bell and escape[0m"},
        {"**/", "** /"},
        {"*\x01/ and /\x02*", "* / and / *"},
        {"/*/", "/ * /"},
    };
    for (const auto& row : table)
        EXPECT_EQ(comment_safe(row.text), row.safe) << row.text;
}

TEST(Export_files, CopyrightComesFromTheTrustedFoldersOnly)
{
    Folder install, user, other;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(user.path() + "/user_copyright.txt") << "(c) */ injected";
    std::ofstream(other.path() + "/user_copyright.txt") << "other";
    TESTS::Map_options options;
    // The installation has none, the user folder has one; a path entry elsewhere is not read.
    set_user_copyright_option(&options, {"", install.path(), user.path() + "/"});
    // Neither the empty entry nor the folder without the file ended the search, and the trailing
    // slash on the third entry did no harm.
    ASSERT_NE(options.get("user_copyright"), nullptr);
    EXPECT_STREQ(options.get("user_copyright"), "(c) * / injected");
    TESTS::Map_options none;
    // The file lies in other itself, but the list names a subfolder that does not exist, so
    // nothing is found and the option stays unset.
    set_user_copyright_option(&none, {install.path(), other.path() + "/missing"});
    EXPECT_EQ(none.get("user_copyright"), nullptr);
}

TEST(Export_files, WritesReplaceTheFileWhole)
{
    Folder folder;
    const std::string file = folder.path() + "/wood.fx";
    std::string error;
    ASSERT_TRUE(save_buffer_to_file(file, "first", error)) << error;
    ASSERT_TRUE(save_buffer_to_file(file, "second", error)) << error;
    EXPECT_EQ(read(file), "second");
    struct stat info;
    // A private temporary file, such as mkstemp() creates with mode 0600, would lack this bit if
    // it took the target's place unchanged.
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "an exported file is as readable as any other file of the user";
    // No temporary file stays behind.
    EXPECT_EQ(std::system(("test $(ls -A '" + folder.path() + "' | wc -l) -eq 1").c_str()), 0);
}

TEST(Export_files, AFailedWriteSaysWhereAndKeepsTheOldFile)
{
    Folder folder;
    const std::string missing = folder.path() + "/no/such/folder/wood.fx";
    std::string error;
    EXPECT_FALSE(save_buffer_to_file(missing, "text", error));
    EXPECT_EQ(error, "write open failed [" + missing + "]");
    // A file whose folder cannot take the temporary file keeps what it had.
    const std::string locked = folder.path() + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    const std::string file = locked + "/wood.fx";
    ASSERT_TRUE(save_buffer_to_file(file, "kept", error));
    // Mode 0555 stops new files from being created in the folder although wood.fx itself stays
    // writable, so writing straight into the old file would succeed and be noticed.
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    // Root is not bound by the permission bits, so the write would succeed there and the check
    // would prove nothing.
    if (geteuid() != 0) {
        EXPECT_FALSE(save_buffer_to_file(file, "lost", error));
        EXPECT_EQ(read(file), "kept");
    }
    // Deleting wood.fx needs write permission on its folder, so without this the cleanup in
    // ~Folder() would fail.
    chmod(locked.c_str(), 0755);
}

} // namespace
