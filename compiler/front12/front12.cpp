// The front-end module, the parser plug-in and the standard library.
#include "compiler/front12/front12.h"

#include "Korvid_lexer.hpp"
#include "compiler/front12/front12_text_input.h"
#include "Korvid_parser.hpp"
#include "Korvid_parserTokenTypes.hpp"
#include "compiler/front12/front12_stack.h"
#include "compiler/front12/token_filter.h"

#include "base/disk/disk.h"
#include "base/disk/file.h"
#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <antlr/ASTFactory.hpp>
#include <antlr/TokenStreamException.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <sstream>

namespace QV {
namespace FRONT12 {

using SYNTAX_TREE::Compiler_error;
using SYNTAX_TREE::St_node;
// Turns Korvid text into syntax trees. A request goes from the module to the plug-in, which picks
// a stack with enough room and then chains lexer, preprocessor and ANTLR parser over the text.
// Includes that reach the parser come back through the module as nested parses that pass the macro
// table along. Thread-local state ties these nested parses together: one shared budget and the
// chain of open files. The standard library is embedded as text and parsed once, on first use.
// While mod_front12 is null, before init or after exit, the hosts fall back to a reduced service.
typedef Korvid_parserTokenTypes Tokens;

// The text goes through the same parse as user text. Its macros are then the starting table of a
// parse that brings no table of its own, and its declarations are handed out as copies by
// get_stdlib_decls. Syntax mistakes in it show up at run time on first use, as messages in the
// log.
const char* kvd_stdlib = R"KVD(/*
 * Korvid standard library.
 *
 * Included automatically into every Korvid text: the constants, the event numbers and the
 * type names that shaders may use without declaring them.
 */

#ifndef QV_STDLIB_KVD
#define QV_STDLIB_KVD

#define PI 3.14159265358979323846f
#define HALF_PI 1.57079632679489661923f
#define TWO_PI 6.28318530717958647692f
// The value that stands for a Dirac delta distribution, for example the area of a point light.
#define DIRAC_DELTA (-1.0f)

#define MODULE_INIT 1
#define MODULE_EXIT 2
#define CLASS_INIT 3
#define CLASS_EXIT 4
#define INSTANCE_INIT 5
#define INSTANCE_EXIT 6
#define FRAME_INIT 7
#define FRAME_EXIT 8
#define PRIMITIVE_INIT 9
#define PRIMITIVE_EXIT 10

typedef bool Bool;
typedef float Scalar;
typedef int Int;
typedef float2 Vector2;
typedef float3 Vector3;
typedef float4 Vector4;
typedef int2 Vector2i;
typedef int3 Vector3i;
typedef int4 Vector4i;
typedef bool2 Vector2b;
typedef bool3 Vector3b;
typedef bool4 Vector4b;
typedef float2x2 Matrix2x2;
typedef float2x3 Matrix2x3;
typedef float2x4 Matrix2x4;
typedef float3x2 Matrix3x2;
typedef float3x3 Matrix3x3;
typedef float3x4 Matrix3x4;
typedef float4x2 Matrix4x2;
typedef float4x3 Matrix4x3;
typedef float4x4 Matrix4x4;
typedef texture1D Texture1d;
typedef texture2D Texture2d;
typedef texture3D Texture3d;
typedef textureCUBE Texture_cube;
typedef Texture1D_sampler_float Texture_sampler_1d_scalar;
typedef Texture1D_sampler_float2 Texture_sampler_1d_vector2;
typedef Texture1D_sampler_float3 Texture_sampler_1d_vector3;
typedef Texture1D_sampler_float4 Texture_sampler_1d_vector4;
typedef Texture2D_sampler_float Texture_sampler_2d_scalar;
typedef Texture2D_sampler_float2 Texture_sampler_2d_vector2;
typedef Texture2D_sampler_float3 Texture_sampler_2d_vector3;
typedef Texture2D_sampler_float4 Texture_sampler_2d_vector4;
typedef Texture3D_sampler_float Texture_sampler_3d_scalar;
typedef Texture3D_sampler_float2 Texture_sampler_3d_vector2;
typedef Texture3D_sampler_float3 Texture_sampler_3d_vector3;
typedef Texture3D_sampler_float4 Texture_sampler_3d_vector4;
typedef TextureCUBE_sampler_float Texture_sampler_cube_scalar;
typedef TextureCUBE_sampler_float2 Texture_sampler_cube_vector2;
typedef TextureCUBE_sampler_float3 Texture_sampler_cube_vector3;
typedef TextureCUBE_sampler_float4 Texture_sampler_cube_vector4;
typedef Texture1D_sampler_half Texture_sampler_1d_half;
typedef Texture1D_sampler_half2 Texture_sampler_1d_half2;
typedef Texture1D_sampler_half3 Texture_sampler_1d_half3;
typedef Texture1D_sampler_half4 Texture_sampler_1d_half4;
typedef Texture1D_sampler_double Texture_sampler_1d_double;
typedef Texture1D_sampler_double2 Texture_sampler_1d_double2;
typedef Texture1D_sampler_double3 Texture_sampler_1d_double3;
typedef Texture1D_sampler_double4 Texture_sampler_1d_double4;
typedef Texture2D_sampler_half Texture_sampler_2d_half;
typedef Texture2D_sampler_half2 Texture_sampler_2d_half2;
typedef Texture2D_sampler_half3 Texture_sampler_2d_half3;
typedef Texture2D_sampler_half4 Texture_sampler_2d_half4;
typedef Texture2D_sampler_double Texture_sampler_2d_double;
typedef Texture2D_sampler_double2 Texture_sampler_2d_double2;
typedef Texture2D_sampler_double3 Texture_sampler_2d_double3;
typedef Texture2D_sampler_double4 Texture_sampler_2d_double4;
typedef Texture3D_sampler_half Texture_sampler_3d_half;
typedef Texture3D_sampler_half2 Texture_sampler_3d_half2;
typedef Texture3D_sampler_half3 Texture_sampler_3d_half3;
typedef Texture3D_sampler_half4 Texture_sampler_3d_half4;
typedef Texture3D_sampler_double Texture_sampler_3d_double;
typedef Texture3D_sampler_double2 Texture_sampler_3d_double2;
typedef Texture3D_sampler_double3 Texture_sampler_3d_double3;
typedef Texture3D_sampler_double4 Texture_sampler_3d_double4;
typedef TextureCUBE_sampler_half Texture_sampler_cube_half;
typedef TextureCUBE_sampler_half2 Texture_sampler_cube_half2;
typedef TextureCUBE_sampler_half3 Texture_sampler_cube_half3;
typedef TextureCUBE_sampler_half4 Texture_sampler_cube_half4;
typedef TextureCUBE_sampler_double Texture_sampler_cube_double;
typedef TextureCUBE_sampler_double2 Texture_sampler_cube_double2;
typedef TextureCUBE_sampler_double3 Texture_sampler_cube_double3;
typedef TextureCUBE_sampler_double4 Texture_sampler_cube_double4;
typedef Texture1D_sampler_float Texture_sampler_1d_float;
typedef Texture1D_sampler_float2 Texture_sampler_1d_float2;
typedef Texture1D_sampler_float3 Texture_sampler_1d_float3;
typedef Texture1D_sampler_float4 Texture_sampler_1d_float4;
typedef Texture1D_sampler_color Texture_sampler_1d_color;
typedef Texture1D_sampler_spectrum Texture_sampler_1d_spectrum;
typedef Texture2D_sampler_float Texture_sampler_2d_float;
typedef Texture2D_sampler_float2 Texture_sampler_2d_float2;
typedef Texture2D_sampler_float3 Texture_sampler_2d_float3;
typedef Texture2D_sampler_float4 Texture_sampler_2d_float4;
typedef Texture2D_sampler_color Texture_sampler_2d_color;
typedef Texture2D_sampler_spectrum Texture_sampler_2d_spectrum;
typedef Texture3D_sampler_float Texture_sampler_3d_float;
typedef Texture3D_sampler_float2 Texture_sampler_3d_float2;
typedef Texture3D_sampler_float3 Texture_sampler_3d_float3;
typedef Texture3D_sampler_float4 Texture_sampler_3d_float4;
typedef Texture3D_sampler_color Texture_sampler_3d_color;
typedef Texture3D_sampler_spectrum Texture_sampler_3d_spectrum;
typedef TextureCUBE_sampler_float Texture_sampler_cube_float;
typedef TextureCUBE_sampler_float2 Texture_sampler_cube_float2;
typedef TextureCUBE_sampler_float3 Texture_sampler_cube_float3;
typedef TextureCUBE_sampler_float4 Texture_sampler_cube_float4;
typedef TextureCUBE_sampler_color Texture_sampler_cube_color;
typedef TextureCUBE_sampler_spectrum Texture_sampler_cube_spectrum;

float4 illumination(float NdotL, float NdotH, float m);

#endif
)KVD";

// Null before init and after exit, so code that can run without the module tests it before each
// use.
Mod_front12* mod_front12 = nullptr;

namespace {

// The messages of a failed parse replace the caller's list; without a list they are logged.
void deliver(const std::vector<Compiler_error>& messages, std::vector<Compiler_error>* errors)
{
    // The assignment drops whatever the list held before. A parse that succeeds doesn't come here
    // and leaves the caller's list as it was.
    if (errors) {
        *errors = messages;
        return;
    }
    // The standard library is parsed without a list, so its messages take this way out.
    for (const Compiler_error& message : messages)
        message.output_to_log();
}

void delete_tree(St_node* root)
{
    // The error paths call this for a root that may still be null, for example when the parser
    // threw before it returned a tree.
    if (root)
        root->delete_tree();
}

// What is found without the compiler driver's shader search: a file of the name itself.
std::string find_existing_file(const std::string& name)
{
    return !name.empty() && DISK::is_file(name.c_str(), true) ? name : std::string();
}

// How the preprocessors of a parse reach back into the front end and the compiler driver.
class Front_end_host : public Korvid_preprocessor::Host {
public:
    // Passes on a buffer made with new[], or null when there is no module or the file can't be
    // read; whoever receives it has to free it with delete[].
    char* read_source_file(const char* name, std::string* found_path) override
    {
        return mod_front12 ? mod_front12->read_source_file(name, found_path) : nullptr;
    }
    St_node* parse_expression(const char* text, std::vector<Compiler_error>* errors) override
    {
        // Passing true for whole_text makes text left behind the expression an error, so a
        // condition such as "1 2" is refused rather than read as 1.
        return mod_front12 ? mod_front12->parse_expression(text, errors, true) : nullptr;
    }
    std::string find_shaderfile(const std::string& name) override
    {
        // Unlike reading and parsing, finding still works without the module: the name itself is
        // then tried as a path.
        return mod_front12 ? mod_front12->find_shaderfile(name) : find_existing_file(name);
    }
    std::unique_ptr<Expression_parser> new_expression_parser() override;
};

// Serves parses made while no module exists. It keeps no state of its own, so one object can serve
// parses on several threads.
Front_end_host fallback_host;

// The files being parsed for include directives that reached the parser, outermost first.
thread_local std::vector<std::string> parser_include_chain;

// The budget that the nested parses of one text share, whichever way they include files: set
// by the outermost parse on its thread.
typedef Korvid_preprocessor::Parse_budget Parse_budget;
thread_local Parse_budget* parse_budget = nullptr;

// Makes the first parse on a thread the owner of the budget and lets the parses nested in it join
// that one. The scopes must end in reverse order of their start, which holding them as local
// variables ensures.
class Budget_scope {
public:
    // The pointer found on entry is remembered even when it is null; the destructor restores it,
    // and outermost() reads from it whether this scope started the budget.
    Budget_scope() : m_outer(parse_budget)
    {
        if (!parse_budget)
            parse_budget = &m_own;
    }
    ~Budget_scope() { parse_budget = m_outer; }
    Parse_budget* get() const { return parse_budget; }
    bool outermost() const { return m_outer == nullptr; }

private:
    // Used when this scope is the outermost one; a nested scope leaves its own budget untouched.
    Parse_budget m_own;
    Parse_budget* m_outer;
};

// A parse of its own budget inside another one (the standard library, parsed once on first
// use): its cost is no part of the text that happened to ask first.
class Separate_budget {
public:
    // Clearing the pointer makes the next Budget_scope believe it is the outermost, so it starts
    // counting at zero. The destructor puts the interrupted parse's budget back.
    Separate_budget() : m_outer(parse_budget) { parse_budget = nullptr; }
    ~Separate_budget() { parse_budget = m_outer; }

private:
    Parse_budget* m_outer;
};

// Charges one text to the budget of its parse; the message when it does not fit.
std::string charge(Parse_budget* budget, bool included, size_t size, const char* file_name)
{
    const char* name = file_name ? file_name : "";
    // The outermost text isn't counted as a file. With a limit of 3, three included files pass and
    // the fourth is refused, because the test runs before the counter goes up.
    if (included && budget->files >= Parse_budget::MAX_FILES)
        return "more than " + std::to_string(Parse_budget::MAX_FILES) +
               " included files in one parse at '" + name + "'";
    // Compares with the room that is left instead of adding, so a huge size can't wrap around.
    // With a limit of 100 and 90 bytes used, 10 more fit and 11 don't. The min keeps the
    // subtraction from going below zero when the count already exceeds the limit.
    if (size > Parse_budget::MAX_BYTES - std::min(budget->bytes, Parse_budget::MAX_BYTES))
        return included ? "more than " + std::to_string(Parse_budget::MAX_BYTES) +
                              " bytes of source in one parse at '" + name + "'"
                        : "source of " + std::to_string(size) + " bytes: one parse reads at most " +
                              std::to_string(Parse_budget::MAX_BYTES);
    if (included)
        ++budget->files;
    // Reached by accepted text; a refused one returns above and leaves both counters unchanged.
    budget->bytes += size;
    return std::string();
}

// The parser's include hook: the included file is parsed with a copy of the preprocessor's
// macro table, and the table as the included file leaves it is installed again.
void include_through_parser(Korvid_parser* parser, const char* file_name, antlr::RefToken token,
                            const char* name, St_node* target)
{
    // Stays an empty table when the parser has no preprocessor; the included file then starts
    // without macros and what it defines is dropped.
    Korvid_preprocessor::Preprocessor_symbols symbols;
    if (parser->preprocessor)
        symbols = parser->preprocessor->get_symbols();
    // A nested parse that fails doesn't write to the table, so in that case the line below
    // installs the macros as they were before the include.
    parse_include_file(parser, file_name, token, name, target, &symbols, parser->dependencies);
    if (parser->preprocessor)
        parser->preprocessor->set_symbols(&symbols);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Parser plug-in

namespace {

// Deep text needs a deep stack: a parse whose thread has less stack left than the deepest
// parse takes runs on a thread of its own with that much stack (only the pages it touches are
// used), carrying the parse's per-thread state along. Without such a thread the parse runs
// where it is and the depth guards end deep text with their message.
// A rule takes about 130 bytes of stack in an optimised build (twice that is asked for, so a
// default 8 MiB thread parses in place) and several times as much under the sanitizers.
#ifdef FRONT12_STACK_SANITIZED
const size_t PARSE_STACK_BYTES = static_cast<size_t>(Korvid_parser::MAX_RULE_DEPTH) * 4096;
#else
// The product of the deepest rule nesting and the bytes set aside per rule: a depth limit of 10000
// would give 2,560,000 bytes. Raising the depth limit or growing the parser's stack frames changes
// what is needed here.
const size_t PARSE_STACK_BYTES = static_cast<size_t>(Korvid_parser::MAX_RULE_DEPTH) * 256;
#endif

// Runs the work to its end before returning, on this thread or on a helper, so callers can let it
// write into their local variables. An exception thrown by the work reaches the caller in either
// case.
template <class Work>
void on_parse_stack(Work& work)
{
    // Nested parses come through here too. Each one measures the stack left at that point, so a
    // chain of includes may move to a further thread when the current one runs low.
    if (stack_room() >= PARSE_STACK_BYTES) {
        work();
        return;
    }
    // Thread-local variables start out fresh on a new thread, so the budget pointer and the
    // include chain travel in this record. Without them a nested parse would count as an outermost
    // one and miss include cycles.
    struct Job {
        Work* work;
        Parse_budget* budget;
        // A copy. The caller's chain stays as it is, and nothing needs to be copied back because
        // the work removes the entries it adds.
        std::vector<std::string> chain;
        std::exception_ptr failure;
    } job{&work, parse_budget, parser_include_chain, nullptr};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        work();
        return;
    }
    pthread_t thread;
    // The stack size is set first, and if that fails the && skips pthread_create, so no thread
    // starts with a smaller stack. The extra 1 MiB leaves room for the frames around the parse and
    // lets the check above succeed for parses nested near the top of this thread.
    bool started = pthread_attr_setstacksize(&attributes, PARSE_STACK_BYTES + 1024 * 1024) == 0 &&
                   pthread_create(
                       &thread, &attributes,
                       [](void* data) -> void* {
                           Job* j = static_cast<Job*>(data);
                           parse_budget = j->budget;
                           parser_include_chain.swap(j->chain);
                           // An exception that left a thread's start function would end the
                           // process. It is kept in the job and thrown again on the calling thread
                           // after the join.
                           try {
                               (*j->work)();
                           } catch (...) {
                               j->failure = std::current_exception();
                           }
                           return nullptr;
                       },
                       &job) == 0;
    // The attributes are needed just for creating the thread, so they are released here whether or
    // not it started.
    pthread_attr_destroy(&attributes);
    if (!started) {
        work();
        return;
    }
    // The job, the work and the variables the work refers to live on the caller's stack, so this
    // frame must not end before the thread does. The join also makes the results written by the
    // thread visible here.
    pthread_join(thread, nullptr);
    if (job.failure)
        std::rethrow_exception(job.failure);
}

// Gives a tree, or null with the reasons delivered. A given symbols table is both input and
// output: it replaces the standard library's macros at the start and receives the final table on
// success.
St_node* parse_text(const char* text, const char* file_name,
                    std::vector<Compiler_error>* errors, void* symbols_pointer,
                    std::set<std::string>* dependencies)
{
    Korvid_preprocessor::Preprocessor_symbols* symbols =
        static_cast<Korvid_preprocessor::Preprocessor_symbols*>(symbols_pointer);
    // Must exist before the charge, since it supplies the budget and tells whether this text is an
    // included one. It stays in place for the whole parse so that nested parses find it.
    Budget_scope budget;
    // Null text counts as empty. The length comes from strlen, so a zero byte inside a file ends
    // its text there.
    const std::string refused =
        charge(budget.get(), !budget.outermost(), text ? strlen(text) : 0, file_name);
    if (!refused.empty()) {
        deliver({Compiler_error(file_name, 0, 0, 0, Compiler_error::FREE_TEXT,
                                refused.c_str(), 0)},
                errors);
        return nullptr;
    }
    Text_input in(text, text ? strlen(text) : 0);
    Korvid_lexer lexer(in);
    // With ANTLR's tab size at 1 a tab moves on by one column, so columns count characters and can
    // be turned into offsets in the error messages.
    lexer.setTabsize(1);

    Korvid_preprocessor preprocessor(file_name, &lexer);
    preprocessor.set_dependencies(dependencies);
    // The preprocessor gets the same budget, so files it includes itself and files that come in
    // through the parser draw on one limit.
    preprocessor.set_budget(budget.get());
    preprocessor.set_host(mod_front12 ? mod_front12->get_preprocessor_host() : &fallback_host);

    Korvid_parser parser(preprocessor);
    parser.read_tokens_from(&preprocessor);
    parser.version_allowed = true;
    parser.has_errors = false;
    parser.file_name = file_name;
    parser.preprocessor = &preprocessor;
    parser.dependencies = dependencies;
    // Lets the parser start a nested parse when an include directive gets past the preprocessor.
    parser.include_handler = &include_through_parser;

    // A caller's table is taken as complete. Parsing the library itself depends on this: asking
    // for its symbols from inside its own parse would enter the same call_once again and deadlock.
    if (symbols)
        preprocessor.set_symbols(symbols);
    else if (mod_front12)
        preprocessor.set_symbols(mod_front12->get_stdlib_preprocessor_symbols());

    // The parser keeps a pointer to the factory, so the factory has to live until parsing is over.
    antlr::ASTFactory factory;
    parser.initializeASTFactory(factory);
    parser.setASTFactory(&factory);

    St_node* root = nullptr;
    try {
        root = parser.program();
        // The parser can come back from program() with input left over, so the next token is
        // checked here. Reading that token can throw as well, which is why this stands inside the
        // try.
        antlr::RefToken t = parser.LT(1);
        if (t && t->getType() != antlr::Token::EOF_TYPE &&
            t->getType() != antlr::Token::INVALID_TYPE) {
            std::string message = "unexpected token \"" + t->getText() + "\"";
            // ANTLR counts columns from 1 while the message wants a start from 0 and an end one
            // past the last character: "foo" at column 5 gives 4 and 7. A column of 0 or less
            // becomes 0.
            const int start = t->getColumn() > 0 ? t->getColumn() - 1 : 0;
            parser.errors.push_back(Compiler_error(
                file_name, t->getLine(), start, start + static_cast<int>(t->getText().size()),
                Compiler_error::SYNTAX_ERROR, message.c_str(), 0));
            parser.has_errors = true;
        }
    } catch (Korvid_preprocessor::PreprocessorException&) {
        // The preprocessor recorded its message before it threw.
    } catch (antlr::TokenStreamException& e) {
        parser.errors.push_back(Compiler_error(file_name, 0, 0, 0, Compiler_error::SYNTAX_ERROR,
                                               e.toString().c_str(), 0));
        parser.has_errors = true;
    } catch (const std::bad_alloc&) {
        // What was built so far is given up: the parse ends with a message, not the process.
        root = nullptr;
        parser.errors.push_back(Compiler_error(file_name, 0, 0, 0,
                                               Compiler_error::FREE_TEXT,
                                               "the text is too large to parse in the memory "
                                               "available",
                                               0));
        parser.has_errors = true;
    }

    // Parser messages are checked first, so when both sides recorded errors the caller gets the
    // parser's list and not the preprocessor's.
    if (parser.has_errors) {
        delete_tree(root);
        deliver(parser.errors, errors);
        return nullptr;
    }
    // Reached when the preprocessor threw, which leaves has_errors unset, and when it recorded a
    // message but the parser still built a tree. Either way the tree is given up.
    if (!preprocessor.get_error_list()->empty()) {
        delete_tree(root);
        deliver(*preprocessor.get_error_list(), errors);
        return nullptr;
    }
    // Written back on success alone, so a failed parse leaves the caller's table as it was passed
    // in.
    if (symbols)
        *symbols = preprocessor.get_symbols();
    // A text without declarations (empty, comments or directives only) is a valid text: it
    // gives an empty declaration list rather than a failure without a message.
    if (!root)
        root = new St_node(St_node::DECLARATION_LIST, file_name);
    root->update_offsets_from_children();
    return root;
}

// The expression that is the lexer's input, ended by ";".
St_node* parse_expression_from(Korvid_lexer& lexer, std::vector<Compiler_error>* errors, bool whole_text)
{
    // The expression parser has no preprocessor in front of it, so this filter stands between the
    // lexer and the parser as the token source.
    Without_blanks filtered(lexer);
    Korvid_parser parser(filtered);
    parser.read_tokens_from(&filtered);
    parser.version_allowed = true;
    parser.has_errors = false;
    parser.preprocessor = nullptr;
    parser.file_name = nullptr;

    antlr::ASTFactory factory;
    parser.initializeASTFactory(factory);
    parser.setASTFactory(&factory);

    St_node* root = nullptr;
    try {
        root = parser.expression();
        // The ";" behind the text is the only token a whole expression leaves.
        antlr::RefToken t = parser.LT(1);
        // Without whole_text the rest of the text isn't looked at, and a valid expression at the
        // start is enough. With it, "a + b c" fails at "c", column 7, reported as 6 to 7.
        if (whole_text && root && !parser.has_errors && t &&
            t->getType() != Korvid_parserTokenTypes::SEMI) {
            const std::string message = "unexpected token \"" + t->getText() + "\"";
            const int start = t->getColumn() > 0 ? t->getColumn() - 1 : 0;
            parser.errors.push_back(Compiler_error("<no file>", t->getLine(), start,
                                                   start + static_cast<int>(t->getText().size()),
                                                   Compiler_error::SYNTAX_ERROR, message.c_str(),
                                                   0));
            parser.has_errors = true;
        }
    } catch (antlr::TokenStreamException& e) {
        parser.errors.push_back(Compiler_error("<no file>", 0, 0, 0, Compiler_error::SYNTAX_ERROR,
                                               e.toString().c_str(), 0));
        parser.has_errors = true;
    }
    // An empty result without a message gets one here, so a null return comes with a reason.
    if (parser.has_errors || !root) {
        delete_tree(root);
        if (parser.errors.empty()) {
            parser.errors.push_back(Compiler_error("<no file>", 0, 0, 0,
                                                   Compiler_error::SYNTAX_ERROR,
                                                   "no expression", 0));
        }
        deliver(parser.errors, errors);
        return nullptr;
    }
    // Done last, when the tree is complete, because a parent's offsets are worked out from its
    // children.
    root->update_offsets_from_children();
    return root;
}

St_node* parse_expression_text(const char* text, std::vector<Compiler_error>* errors,
                               bool whole_text)
{
    // The added ";" gives the parser a definite end to stop at. Null or empty text becomes a lone
    // ";", which holds no expression and so ends in an error. The buffer must outlive the parse
    // that reads from it.
    std::string buffer = std::string(text ? text : "") + ";";
    Text_input in(buffer.data(), buffer.size());
    Korvid_lexer lexer(in);
    lexer.setTabsize(1);
    return parse_expression_from(lexer, errors, whole_text);
}

// The conditions of one preprocessor run read through one lexer: making a lexer fills its
// keyword table, which costs far more than reading a short condition.
class Reused_expression_parser : public Korvid_preprocessor::Host::Expression_parser {
public:
    // The lexer needs some input to be constructed, so it starts on an empty one that the first
    // call to parse replaces.
    Reused_expression_parser()
        : m_lexer(antlr::LexerSharedInputState(new antlr::LexerInputState(new Text_input(std::string()))))
    {
        m_lexer.setTabsize(1);
    }
    St_node* parse(const char* text, std::vector<Compiler_error>* errors) override
    {
        // Each text starts a fresh input state: line 1, column 1, nothing looked ahead.
        m_lexer.setInputState(antlr::LexerSharedInputState(
            new antlr::LexerInputState(new Text_input(std::string(text ? text : "") + ";"))));
        St_node* root = nullptr;
        auto work = [&] { root = parse_expression_from(m_lexer, errors, true); };
        // The lexer may be used on another thread here, but this thread waits until the work is
        // done, so the two don't use it at once. One object must still not serve two callers at
        // the same time.
        on_parse_stack(work);
        return root;
    }

private:
    // Kept between calls for its keyword table; the input state is what changes with each text.
    Korvid_lexer m_lexer;
};

// Needs no module, so conditions can be evaluated through the fallback host too.
std::unique_ptr<Korvid_preprocessor::Host::Expression_parser> Front_end_host::new_expression_parser()
{
    return std::make_unique<Reused_expression_parser>();
}

} // namespace

// The work refers to the arguments and to root by reference, which holds because on_parse_stack
// returns after it has finished. root stays null if the parse fails.
St_node* Parser_korvid_12::parse(const char* text, const char* file_name,
                                 std::vector<Compiler_error>* errors, void* symbols,
                                 std::set<std::string>* dependencies) const
{
    St_node* root = nullptr;
    auto work = [&] { root = parse_text(text, file_name, errors, symbols, dependencies); };
    on_parse_stack(work);
    return root;
}

// Expressions take the stack check as well, since nested parentheses can go as deep as a whole
// program's rules.
St_node* Parser_korvid_12::parse_expression(const char* text,
                                            std::vector<Compiler_error>* errors,
                                            bool whole_text) const
{
    St_node* root = nullptr;
    auto work = [&] { root = parse_expression_text(text, errors, whole_text); };
    on_parse_stack(work);
    return root;
}

// ---------------------------------------------------------------------------------------------
// Module

Mod_front12::Mod_front12()
    : SYSTEM::Module(SYSTEM::M_CF12, "CF12"),
      m_parser_plugin(new Parser_korvid_12),
      m_stdlib_decls(nullptr),
      m_path_module(true),
      m_host(new Front_end_host)
{
}

Mod_front12::~Mod_front12()
{
    // The tree is freed by hand through delete_tree, and may be null when the library was never
    // asked for or failed to parse. Copies handed out earlier are separate trees.
    delete_tree(m_stdlib_decls);
}

// Can be called again: the module is created once, and a null finder keeps the one installed
// before. A new finder takes effect for later searches.
bool Mod_front12::init(Shader_file_finder finder)
{
    if (!mod_front12)
        mod_front12 = new Mod_front12;
    if (finder)
        mod_front12->m_shader_file_finder.store(finder);
    mod_front12->m_path_module.bind();
    mod_front12->set_status(1);
    return true;
}

void Mod_front12::exit()
{
    // Deleting null does nothing, so calling this without init or twice in a row has no effect.
    // Clearing the pointer sends the hosts back to their fallback.
    delete mod_front12;
    mod_front12 = nullptr;
}

St_node* Mod_front12::parse(const char* text, const char* file_name, const char* unused,
                            std::vector<Compiler_error>* errors, Preprocessor_symbols* symbols,
                            std::set<std::string>* dependencies) const
{
    (void)unused;
    // Symbols may be null, in which case the text starts with the standard library's macros and
    // its final table isn't handed back.
    return m_parser_plugin->parse(text, file_name, errors, symbols, dependencies);
}

St_node* Mod_front12::parse_expression(const char* text, std::vector<Compiler_error>* errors,
                                       bool whole_text) const
{
    return m_parser_plugin->parse_expression(text, errors, whole_text);
}

std::string Mod_front12::find_shaderfile(const std::string& name) const
{
    // The pointer is loaded once and then both tested and called, so a change from another thread
    // between the two steps can't matter. An installed finder has the last word: its result is
    // returned without trying the plain name.
    if (Shader_file_finder finder = m_shader_file_finder.load())
        return finder(name);
    return find_existing_file(name);
}

char* Mod_front12::read_source_file(const char* file_name, std::string* found_path)
{
    // A null name becomes an empty one; without a finder that leads to an empty path and so to
    // null.
    std::string path = find_shaderfile(file_name ? file_name : "");
    if (path.empty())
        return nullptr;
    DISK::File file(true);
    if (!file.open(path.c_str(), DISK::File::MODE_READ))
        return nullptr;
    std::int64_t size = file.filesize();
    if (size < 0)
        return nullptr;
    // One byte more than the file size, for the terminating zero: a file of 10 bytes gets 11, with
    // index 10 as the last. The caller owns the buffer and frees it with delete[].
    char* buffer = new char[static_cast<size_t>(size) + 1];
    std::int64_t got = file.read(buffer, static_cast<std::uint64_t>(size));
    file.close();
    // found_path is written further down, after a complete success, so a failed read leaves the
    // caller's string alone.
    if (got < 0) {
        delete[] buffer;
        return nullptr;
    }
    // A file that shrank while it was read ends where the reading ended.
    buffer[got] = '\0';
    if (found_path)
        *found_path = path;
    return buffer;
}

void Mod_front12::parse_stdlib()
{
    // The first caller parses and others arriving meanwhile wait for it. A parse that returns null
    // still counts as done and isn't repeated, while an exception leaves the flag open, so the
    // next call tries again.
    std::call_once(m_stdlib_once, [this] {
        if (m_stdlib_decls || m_stdlib_symbols)
            return;
        if (!kvd_stdlib) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_CL12, LOG::ILogger::COMP, 3,
                                    "Could not read stdlib.kvd");
            return;
        }
        // Given a table of its own, this parse never asks for the standard library again.
        std::unique_ptr<Preprocessor_symbols> symbols(new Preprocessor_symbols);
        // The first request usually comes from the middle of another parse, whose budget must not
        // be charged. It has to stand before the parse and ends with this block.
        Separate_budget separate;
        St_node* decls =
            parse(kvd_stdlib, "stdlib.kvd", nullptr, nullptr, symbols.get(), nullptr);
        // Set even if the parse gave no tree; the table is then the empty one it started as,
        // because parse_text writes it back on success alone.
        m_stdlib_symbols = std::move(symbols);
        m_stdlib_decls = decls;
    });
}

const Mod_front12::Preprocessor_symbols* Mod_front12::get_stdlib_preprocessor_symbols()
{
    parse_stdlib();
    // The module keeps ownership, so the pointer is valid until exit destroys the module. It is
    // null when there was no library text to parse.
    return m_stdlib_symbols.get();
}

St_node* Mod_front12::get_stdlib_decls()
{
    parse_stdlib();
    // Handing out a copy keeps the module's own tree intact for later callers, whatever is done to
    // the result. Null means the library has no tree.
    return m_stdlib_decls ? m_stdlib_decls->copy(false) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Include reaching the parser

void parse_include_file(Korvid_parser* parser, const char* file_name, antlr::RefToken token,
                        const char* name, St_node* target,
                        Mod_front12::Preprocessor_symbols* symbols,
                        std::set<std::string>* dependencies)
{
    const char* include = name ? name : "";
    // Compared by exact name before anything is searched or read, so an explicit include neither
    // parses the library a second time nor counts towards the budget.
    if (strcmp(include, "stdlib.kvd") == 0) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_CL12, LOG::ILogger::COMP, 1,
                                  "Explicit inclusion of stdlib.kvd will be ignored"
                                  "(stdlib.kvd is automatically included).");
        return;
    }
    std::string found;
    char* text = mod_front12 ? mod_front12->read_source_file(include, &found) : nullptr;
    if (dependencies)
        dependencies->insert(found);
    if (text) {
        // Each file included this way is parsed by a parse of its own, one inside the other:
        // a file that includes itself again, or too deep a chain, ends the chain there.
        const std::string path = HAL::Ospath::normpath(found);
        bool cycle = false;
        // The outermost text isn't entered in the chain. When a.kvd includes itself, the first
        // include finds the chain empty and is parsed; the include inside that one finds a.kvd
        // open and is refused.
        for (const std::string& open : parser_include_chain)
            cycle = cycle || open == path;
        const int limit = Korvid_preprocessor::MAX_INCLUDE_DEPTH;
        // The chain length is the number of includes already open. With a limit of 3, three files
        // may be open inside each other and a fourth is refused.
        if (cycle || static_cast<int>(parser_include_chain.size()) >= limit) {
            // The buffer is already read at this point, so this early return has to free it as the
            // normal way out does.
            delete[] text;
            std::string message = cycle ? "recursive include of file '" + std::string(include) + "'"
                                        : "includes nested deeper than " + std::to_string(limit) +
                                              " files at '" + std::string(include) + "'";
            int line = token ? token->getLine() : 0;
            int start = token && token->getColumn() > 0 ? token->getColumn() - 1 : 0;
            int length = token ? static_cast<int>(token->getText().size()) : 0;
            parser->errors.push_back(Compiler_error(
                file_name, line, start, start + length,
                Compiler_error::FREE_TEXT, message.c_str(), 0));
            parser->has_errors = true;
            return;
        }
        // Pushed before the nested parse so that the includes inside see this file as open. Both
        // ways out of the parse take it off again; an entry left behind would make later includes
        // of the file look like cycles.
        parser_include_chain.push_back(path);
        std::vector<Compiler_error> messages;
        St_node* node = nullptr;
        try {
            // The nested parse starts from the macros in symbols and leaves its final table there.
            // A list of its own keeps its messages apart, since a failure would otherwise
            // overwrite the caller's.
            node = mod_front12->parse(text, include, nullptr, &messages, symbols, dependencies);
        } catch (...) {
            // The chain outlives this call as thread state, so it has to be restored before the
            // exception moves on to the including parse.
            parser_include_chain.pop_back();
            delete[] text;
            throw;
        }
        parser_include_chain.pop_back();
        delete[] text;
        for (const Compiler_error& message : messages) {
            // The array returned for the message is owned from here on and freed after logging.
            // Passing it as an argument to "%s" keeps percent signs in source text from being read
            // as format codes.
            std::unique_ptr<char[]> formatted(message.get_error_string());
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_CL12, LOG::ILogger::COMP, 4, "%s", formatted.get());
        }
        if (node) {
            // The declarations move under the including node first, so the delete_tree below frees
            // what remains of the included root. Without a target the whole included tree is
            // dropped and just its macros have an effect.
            if (target)
                target->acquire_children(node);
            node->delete_tree();
        }
        return;
    }
    int line = token ? token->getLine() : 0;
    int start = token && token->getColumn() > 0 ? token->getColumn() - 1 : 0;
    int length = token ? static_cast<int>(token->getText().size()) : 0;
    parser->errors.push_back(Compiler_error(file_name, line, start, start + length,
                                            Compiler_error::FAILED_TO_OPEN_FILE, include, 0));
    parser->has_errors = true;
}

} // namespace FRONT12
} // namespace QV
