/*
 * Compiles Korvid text into units and copies the GL code generated from them into plain strings. A
 * session starts the logger and the compiler module, and both compiling and generating go through
 * the module's global pointer, so a session must be running before either is called. A unit that
 * failed to compile can be passed straight on: generation answers null with a result whose made
 * flag stays false.
 */
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/log.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/generated_shader/generated_shader.h"

#include <vector>

namespace QV {
namespace GEN_GL {
namespace TESTING {

Compiler_session::Compiler_session()
{
    m_running = LOG::Vsdk_log::init() && COMPILER::Mod_compiler::init();
}

Compiler_session::~Compiler_session()
{
    // The module goes down before the logger, the reverse of the order in which they came up.
    if (m_running)
        COMPILER::Mod_compiler::exit();
    LOG::Vsdk_log::exit();
}

Unit Compiler_session::compile(const std::string& text, bool new_semantics, std::string* messages) const
{
    if (!m_running || !COMPILER::mod_compiler)
        return Unit();
    // The switch lives in the shared module, not in the unit, so it is set back to false after the
    // compile; left on, it would carry over into whatever is compiled next.
    COMPILER::mod_compiler->set_new_semantic(new_semantics);
    std::vector<SYNTAX_TREE::Compiler_error> parse_messages;
    Unit unit(COMPILER::mod_compiler->pre_compile("test.kvd", text.c_str(), &parse_messages));
    COMPILER::mod_compiler->set_new_semantic(false);
    if (messages) {
        auto add = [messages](const SYNTAX_TREE::Compiler_error& message) {
            std::unique_ptr<char[]> text_of(message.get_error_string());
            if (text_of)
                *messages += std::string(text_of.get()) + "\n";
        };
        for (const auto& message : parse_messages)
            add(message);
        if (unit)
            for (const auto& message : unit->get_messages())
                add(message);
    }
    return unit;
}

Gl_code generate_gl(const SYNTAX_TREE::Compilation_unit* unit, const std::map<std::string, std::string>& options)
{
    Gl_code code;
    if (!unit || !COMPILER::mod_compiler)
        return code;
    COMPILER::Compiler_options* set = new COMPILER::Compiler_options;
    for (const auto& option : options)
        set->set(option.first.c_str(), option.second.c_str());
    std::unique_ptr<COMPILER::Generated_shader> shader(COMPILER::mod_compiler->generate_shader(unit, "GL", set));
    set->release();
    if (!shader)
        return code;
    code.made = true;
    // Assigning a null pointer to a string is undefined, so a missing id becomes empty text.
    code.language = shader->get_language_id() ? shader->get_language_id() : "";
    code.parts = shader->get_part_count();
    if (const std::string* text = shader->get_part_code(0))
        code.vertex = *text;
    if (const std::string* text = shader->get_part_code(1))
        code.fragment = *text;
    if (const char* extension = shader->get_part_extension(0))
        code.vertex_extension = extension;
    if (const char* extension = shader->get_part_extension(1))
        code.fragment_extension = extension;
    return code;
}

} // namespace TESTING
} // namespace GEN_GL
} // namespace QV
