// A host application that loads the library, takes the compiler from the root object and
// compiles through the public compiler interface only.
#include "base/system/root/root.h"
#include "qv/vesk_compiler.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace QV::VSDK;

const char* const SURFACE_SHADER = R"(
shader Tinted_surface {
    input:
        Color tint = Color(1.0, 0.5, 0.25, 1.0);
    output:
        Color result;
    void main()
    {
        result = tint;
    }
};
)";

std::string error_text(ICompiler_errors* errors, int index)
{
    // The extra char is room for the terminator, and the vector starts zero-filled, so the text
    // ends properly even if the call writes nothing.
    std::vector<char> buffer(static_cast<size_t>(errors->get_error_string_length(index)) + 1);
    errors->get_error_string(index, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}

std::string part_text(IGenerated_shader* shader, int index)
{
    std::vector<char> buffer(static_cast<size_t>(shader->get_source_code_size(index)) + 1);
    shader->get_source_code(index, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}

TEST(Compiler_host, CompilesListsGeneratesAndReports)
{
    // Set before the library is loaded, so that code reading HOME from then on gets the build
    // directory and not the user's own.
    setenv("HOME", VESK_TEST_BINARY_DIR, 1);
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can tell why, and not at some
    // later call. RTLD_LOCAL keeps the library's symbols out of the global scope, so the entry is
    // looked up through this handle.
    void* library = dlopen(VESKCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = IVesk* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(library, "initialize_vesk"));
    ASSERT_NE(entry, nullptr);
    IVesk* root = entry();
    ASSERT_NE(root, nullptr);

    IVesk_compiler* compiler =
        static_cast<IVesk_compiler*>(root->get_interface(IVesk_compiler::INTERFACE_ID));
    ASSERT_NE(compiler, nullptr);
    ICompiler_errors* errors = compiler->create_errors();
    ICompiler_options* options = compiler->create_options();

    ICompilation_unit* unit = compiler->compile_string(SURFACE_SHADER, errors, options);
    // The count is checked first because index 0 names no message when the list is empty.
    ASSERT_NE(unit, nullptr) << (errors->count() ? error_text(errors, 0) : "");
    EXPECT_EQ(errors->count(), 0);

    std::vector<std::string> back_ends;
    for (int k = 0; k < compiler->get_back_end_count(); ++k)
        back_ends.push_back(compiler->get_back_end_type(k));
    EXPECT_EQ(back_ends, (std::vector<std::string>{"Swrc", "FX", "GL"}));

    Interface* generated = unit->generate_shader("GL", options);
    ASSERT_NE(generated, nullptr);
    // The interface asked for is released separately from the object it came from, so both
    // pointers get a release() below.
    IGenerated_shader* code =
        static_cast<IGenerated_shader*>(generated->get_interface(IGenerated_shader::INTERFACE_ID));
    ASSERT_NE(code, nullptr);
    ASSERT_EQ(code->get_source_code_count(), 2);
    EXPECT_STREQ(code->get_source_code_ext(0), "gl");
    EXPECT_STREQ(code->get_source_code_ext(1), "gl");
    EXPECT_NE(part_text(code, 0).find("void main()"), std::string::npos);
    EXPECT_NE(part_text(code, 1).find("void main()"), std::string::npos);
    code->release();
    generated->release();
    unit->release();

    EXPECT_EQ(compiler->compile_string("shader Broken : Nowhere { };", errors, options), nullptr);
    ASSERT_EQ(errors->count(), 1);
    EXPECT_EQ(error_text(errors, 0), "unknown file:1: error: unknown parent shader \"Nowhere\"");

    EXPECT_EQ(compiler->compile_file("nope.kvd", errors, options), nullptr);
    // The same errors object already held the message of the failed compile above; a count of 1
    // shows that a new compile replaces old messages and does not add to them.
    ASSERT_EQ(errors->count(), 1);
    EXPECT_EQ(error_text(errors, 0), "Unable to open file 'nope.kvd'.");

    // All objects go before dlclose, because release() runs code that lives in the library.
    options->release();
    errors->release();
    compiler->release();
    root->release();
    dlclose(library);
}

} // namespace
