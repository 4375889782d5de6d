// The text scene scanner on small files: tokens with their values, the errors it reports,
// the directives, conditional regions and included files.
#include "impexp/qvtext/qv_scanner.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using QV::IMPQV::Context;
using QV::LOG::TESTING::Log_capture;
namespace IMPQV = QV::IMPQV;

namespace {

typedef std::vector<std::string> Tokens;

// The environment a context needs: no declaration readers, no transaction.
struct Parse_state {
    // The registry must stay declared before env, since members are initialised in that order and
    // env is built from a reference to it. Destruction runs the other way round, so env goes
    // first.
    std::unique_ptr<QV::IMPEXP::Registry> registry = QV::IMPEXP::Registry::create();
    IMPQV::Import_env env{*registry};
};

// Owns the files a test writes and removes them when it goes out of scope, which also covers an
// early return from a failed ASSERT. Writing the same name again replaces the content and lists
// the path twice; the second removal then finds nothing to delete.
class Files {
public:
    ~Files()
    {
        for (const std::string& path : m_paths)
            std::remove(path.c_str());
    }
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = ::testing::TempDir() + "qvscan_" + std::to_string(getpid()) + "_" + name;
        // Binary mode keeps carriage returns, NULs and raw float bytes exactly as given. The
        // temporary stream closes at the end of the statement, so the file is complete when the
        // path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        m_paths.push_back(path);
        return path;
    }

private:
    std::vector<std::string> m_paths;
};

// A token as text: "sym:x", "int:5", "float:0.5", "str:x", "bytes:0a0b", "vec:1,2,3",
// "kw:<number>", "arrow", or the punctuation character itself; the value is freed.
std::string describe(int token, Context& context)
{
    std::ostringstream out;
    // The classic locale fixes the decimal point and leaves out digit grouping, so the expected
    // texts hold whatever the global locale is.
    out.imbue(std::locale::classic());
    switch (token) {
    case IMPQV::T_SYMBOL:
        out << "sym:" << context.value.text;
        break;
    case IMPQV::T_INTEGER:
        out << "int:" << context.value.integer;
        break;
    case IMPQV::T_FLOATING:
        out << "float:" << context.value.floating;
        break;
    case IMPQV::T_STRING:
        out << "str:" << context.value.text;
        break;
    case IMPQV::T_BYTE_STRING: {
        out << "bytes:";
        const char* hex = "0123456789abcdef";
        // Each byte becomes two digits, high half first: 10 gives "0a", so leading zeros are kept.
        for (int i = 0; i < context.value.byte_count; ++i)
            out << hex[context.value.bytes[i] >> 4] << hex[context.value.bytes[i] & 15];
        break;
    }
    case IMPQV::T_BINARY:
        out << "vec:" << context.value.vector[0] << "," << context.value.vector[1] << ","
            << context.value.vector[2];
        break;
    case IMPQV::T_ARROW:
        out << "arrow";
        break;
    default:
        // Keyword numbers start at T_FIRST_KEYWORD. What falls below it and has no case above is
        // punctuation, whose token number is its character code.
        if (token >= IMPQV::T_FIRST_KEYWORD)
            out << "kw:" << token;
        else
            out << char(token);
    }
    // This has to follow the switch: the value's text or bytes are copied into `out` before they
    // are released.
    context.free_token_value();
    return out.str();
}

// The tokens of a file up to the end of input; at most `limit`, so a fault cannot loop.
Tokens scan(Context& context, size_t limit = 10000)
{
    Tokens tokens;
    // A negative token marks the end of input. Each value is described, and so freed, before the
    // next call to the scanner can overwrite it.
    for (int token = IMPQV::qv_yylex(&context); token >= 0 && tokens.size() < limit;
         token = IMPQV::qv_yylex(&context))
        tokens.push_back(describe(token, context));
    return tokens;
}

// The message numbers of the errors and warnings logged, in order.
std::vector<int> numbers(const Log_capture& log)
{
    // The filter on severity leaves progress and other lesser lines out, so the tests can compare
    // the complete list of message numbers.
    std::vector<int> result;
    for (const auto& line : log.lines)
        if (line.severity <= 2)
            result.push_back(line.number);
    return result;
}

std::string big_endian_floats(float a, float b, float c)
{
    std::string bytes;
    for (float f : {a, b, c}) {
        // The float's bits are copied into an integer, and shifting from 24 down to 0 emits the
        // highest byte first on any host. For example 1.0f is 0x3F800000 and gives the bytes 3F 80
        // 00 00.
        uint32_t word;
        std::memcpy(&word, &f, 4);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += char((word >> shift) & 0xFF);
    }
    return bytes;
}

} // namespace

TEST(Qv_scanner, tokens_values_and_errors)
{
    // `text` is a std::string because some cases contain zero bytes, which would end a plain C
    // string early. The error list is compared as a whole, so an empty one means that the case
    // must log no error or warning.
    struct Case {
        const char* what;
        std::string text;
        Tokens tokens;
        std::vector<int> errors;
    };
    // Some rows need working out. 4294967297 is 2^32 + 1, which leaves 1. The twenty nines give
    // -1, as the low half of a value capped at the 64-bit maximum would; their own low 32 bits are
    // 0x630FFFFF. In '0a1' the odd last digit is dropped, while in 'FFx0' the x counts as a zero
    // digit, giving ff 00. After the unterminated vector, the x is consumed where the closing
    // backquote should be, so the next token is y.
    const Case cases[] = {
        {"keywords, symbols and punctuation", "camera \"cam\" ( 1 , 2.5 ) {}=[]*%",
         {"kw:297", "str:cam", "(", "int:1", ",", "float:2.5", ")", "{", "}", "=", "[", "]", "*", "%"},
         {}},
        {"keyword numbers", "acceleration code c cp colorclip qv ambrel rask write",
         {"kw:263", "kw:304", "kw:319", "kw:319", "kw:325", "kw:432", "kw:464", "kw:520", "kw:575"},
         {}},
        {"keywords are case-sensitive; names take letters, digits and _", "Camera a_1:b $x",
         {"sym:Camera", "sym:a_1", "sym::b", "sym:$x"}, {}},
        {"the arrow", "-> -5> -5 ", {"arrow", "arrow", "int:-5"}, {}},
        {"lone signs and dots", ". + - .end", {"float:0", "int:0", "int:0", "float:0"}, {}},
        {"malformed numbers", "1e5e 1.2.3 1e+5e 1-2",
         {"float:100000", "float:1.2", "float:100000", "int:1"}, {406, 403, 404, 406, 405}},
        {"integers keep their low 32 bits", "4294967297 -2147483648 99999999999999999999",
         {"int:1", "int:-2147483648", "int:-1"}, {}},
        {"byte strings", "'0a1' '' 'FFx0'", {"bytes:0a", "bytes:", "bytes:ff00"}, {409, 407}},
        {"comments and line ends", "x # b c\r\ny\rz", {"sym:x", "sym:y", "sym:z"}, {}},
        {"a byte 255 and a NUL are names", std::string("\xff") + " " + std::string(1, '\0'),
         {"sym:\xff", "sym:"}, {}},
        {"a binary vector", "`" + big_endian_floats(1, -2, 0.5f) + "` x", {"vec:1,-2,0.5", "sym:x"}, {}},
        {"an unterminated binary vector", "`" + big_endian_floats(1, 2, 3) + "x y",
         {"vec:1,2,3", "sym:y"}, {402}},
        {"unknown directive", "$what is this\nx", {"sym:x"}, {401}},
        {"$code gives its token and the rest of the line", "$code rest\n", {"kw:304", "sym:rest"}, {}},
        {"an indented directive is a name", "  $ifdef \"v\"", {"sym:$ifdef", "str:v"}, {}},
        {"$lookup", "$lookup x\ny", {"sym:y"}, {8}},
    };
    Files files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log_capture log(0xFFF);
        // Declared before the context, which is built on its env and so must be destroyed first.
        // Each case gets a new pair, so no open file or section carries over.
        Parse_state state_context;
        Context context(state_context.env);
        ASSERT_TRUE(context.push_file(files.write("case.qv", c.text).c_str()));
        // The scan comes before the check of the numbers because the errors are logged while
        // tokens are being read.
        EXPECT_EQ(scan(context), c.tokens);
        EXPECT_EQ(numbers(log), c.errors);
        // The end of input stays the end.
        EXPECT_EQ(IMPQV::qv_yylex(&context), -1);
        EXPECT_EQ(IMPQV::qv_yylex(&context), -1);
    }
}

TEST(Qv_scanner, quoted_strings_and_their_limit)
{
    Files files;
    // 1024 characters is the longest string taken whole; the second string is one longer, to land
    // just past the limit.
    const std::string exact(1024, 'a');
    const std::string longer = std::string(1024, 'b') + "q";
    Log_capture log(0xFFF);
    Parse_state state_context;
    Context context(state_context.env);
    ASSERT_TRUE(context.push_file(
        files.write("strings.qv", "\"" + exact + "\"\n\"" + longer + "\" z").c_str()));
    // The 1025th character is read as text, and the closing quote opens a new string.
    EXPECT_EQ(scan(context),
              (Tokens{"str:" + exact, "str:" + std::string(1024, 'b'), "sym:q", "str: z"}));
    // The numbers come in two equal pairs. The last string token, " z", also has no closing quote
    // before the end of input.
    EXPECT_EQ(numbers(log), (std::vector<int>{420, 423, 420, 423}));
}

TEST(Qv_scanner, errors_name_the_file_and_line)
{
    Files files;
    Log_capture log(0xFFF);
    Parse_state state_context;
    Context context(state_context.env);
    const std::string path = files.write("lines.qv", "a\r\nb\n\n'x0'\r");
    ASSERT_TRUE(context.push_file(path.c_str()));
    // The tokens are dropped here; the scan is run for its message and for the line count it
    // leaves behind.
    scan(context);
    EXPECT_TRUE(log.contains(path + ", line 4: hex nibble expected"));
    // A lone CR ends a line without counting it.
    EXPECT_EQ(context.top_file()->line, 4);
}

TEST(Qv_scanner, conditional_regions)
{
    struct Case {
        const char* what;
        const char* text;
        Tokens tokens;
        std::vector<int> errors;
    };
    // In the nested case the inner $else and $endif belong to the skipped inner section and must
    // not switch the outer one. In the $code case the skipped $include names a missing file yet
    // logs nothing, so it is not acted on. In the wrong-argument case "x y" is reported and its
    // line dropped, no section opens, "two" is read, and the $endif that follows has nothing to
    // close.
    const Case cases[] = {
        {"ifdef of a set and an unset variable",
         "$ifdef \"set\"\none\n$else\ntwo\n$endif\n$ifdef \"unset\"\nthree\n$else\nfour\n$endif\n",
         {"sym:one", "sym:four"}, {}},
        {"ifndef and elseifdef",
         "$ifndef \"set\"\none\n$elseifdef \"unset\"\ntwo\n$elseifdef \"set\"\nthree\n$else\nfour\n$endif\n",
         {"sym:three"}, {}},
        {"ifeq, ifneq and elseifeq",
         "$ifeq \"set\" \"no\"\none\n$elseifeq \"set\" \"yes\"\ntwo\n$endif\n"
         "$ifneq \"unset\" \"x\"\nthree\n$endif\n$ifneq \"set\" \"yes\"\nfour\n$endif\n",
         {"sym:two", "sym:three"}, {}},
        {"a section nested in skipped text is skipped whole",
         "$ifdef \"unset\"\n$ifdef \"set\"\none\n$else\ntwo\n$endif\nthree\n$else\nfour\n$endif\n",
         {"sym:four"}, {}},
        {"after the branch read, later branches are skipped",
         "$ifdef \"set\"\none\n$else\ntwo\n$else\nthree\n$endif\nfive\n", {"sym:one", "sym:five"}, {}},
        {"branches without a section do nothing", "$endif\n$else\none\n", {"sym:one"}, {}},
        {"skipped text still yields $code",
         "$ifdef \"unset\"\n$code\n$include \"nowhere.qv\"\nname\n$endif\n", {"kw:304"}, {}},
        {"an argument on the next line; a wrong one opens nothing",
         "$ifdef\n\"unset\"\none\n$endif\n$ifdef\nx y\ntwo\n$endif\nthree\n",
         {"sym:two", "sym:three"}, {419}},
        {"a directive on the first line", "$ifdef \"unset\"\none\n$endif\ntwo", {"sym:two"}, {}},
    };
    Files files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log_capture log(0xFFF);
        Parse_state state_context;
        Context context(state_context.env);
        // Only "set" is defined, with the value "yes" that the $ifeq rows compare with. "unset"
        // has no value, and $ifneq treats it as different from "x".
        context.set_variable("set", "yes");
        ASSERT_TRUE(context.push_file(files.write("if.qv", c.text).c_str()));
        EXPECT_EQ(scan(context), c.tokens);
        EXPECT_EQ(numbers(log), c.errors);
    }
}

TEST(Qv_scanner, included_files)
{
    Files files;
    // The last line opens a section and never closes it, which tests whether sections outlive the
    // file they began in.
    const std::string inner = files.write("inner.qv", "$ifdef \"unset\"\nhidden\n$endif\ninner\n$ifdef \"unset\"\n");
    // Written empty first only to learn its path, since its content must name itself. The next
    // statement rewrites it, and it is already on the list for removal.
    const std::string self = files.write("self.qv", "");
    std::ofstream(self) << "$include \"" << self << "\"\nafter_self\n";
    // The includer's directory comes first: the bare name finds the file beside it.
    const std::string bare = inner.substr(inner.rfind('/') + 1);
    const std::string outer = files.write(
        "outer.qv", "$include \"" + bare + "\"\nleft_open\n$endif\nnext\n$include \"" + self +
                        "\"\n$include \"x.qv\"\n$include \"a.kvd\"\n$include \"abc\"\nend_of_outer");
    Log_capture log(0xFFF);
    Parse_state state_context;
    Context context(state_context.env);
    ASSERT_TRUE(context.push_file(outer.c_str()));
    // The section the inner file left open skips "left_open" and closes in the outer file.
    EXPECT_EQ(scan(context),
              (Tokens{"sym:inner", "sym:next", "sym:after_self", "sym:end_of_outer"}));
    // Each included file has been popped and only the outermost one remains.
    EXPECT_EQ(context.get_stack_size(), 1u);
    // Including a file already open, a missing file, no reader for ".kvd", an other ending.
    EXPECT_EQ(numbers(log), (std::vector<int>{35, 33, 33, 40, 33, 33}));
    EXPECT_TRUE(log.contains("Cannot find or open file \"x.qv\" on given paths"));
}

namespace {

// A declaration reader that records what it was handed.
struct Recording_reader : QV::IMPEXP::Reader_callback {
    // Records the name as written in the $include, the tag's number and whether a transaction came
    // along, then returns whatever answer the test has set.
    bool handle(QV::DB::Transaction* transaction, const char* name, QV::DB::Tag tag) override
    {
        calls.push_back(std::string(name) + " " + std::to_string(tag.get_uint()) +
                        (transaction ? " with transaction" : ""));
        return answer;
    }
    std::vector<std::string> calls;
    bool answer = true;
};

} // namespace

TEST(Qv_scanner, declaration_files_go_to_their_reader)
{
    Files files;
    Log_capture log(0xFFF);
    auto registry = QV::IMPEXP::Registry::create();
    // The raw pointer is kept so that the recorded calls can be read after the scan, while the
    // registry is still in scope.
    auto* kvd = new Recording_reader;
    // A refusal must be reported without ending the scan: "after" is still expected as a token.
    kvd->answer = false;
    registry->register_cb(kvd, "kvd");
    IMPQV::Import_env env(*registry);
    env.set_path_context(QV::DB::Tag(9));
    Context context(env);
    QV::DB::TESTING::Map_transaction transaction;
    // The transaction is handed over before the scan, since the reader is called from within it
    // and records whether one was passed.
    context.init(&transaction);
    ASSERT_TRUE(context.push_file(
        files.write("decl.qv", "$include \"shaders/a.kvd\"\nafter\n$include \"b.xkvd\"\n").c_str()));
    EXPECT_EQ(scan(context), (Tokens{"sym:after"}));
    // The test never creates shaders/a.kvd, so the name reaches the reader without the file having
    // to exist. There is just one call: "b.xkvd" ends in the same letters, but its extension as a
    // whole is not "kvd".
    EXPECT_EQ(kvd->calls, (std::vector<std::string>{"shaders/a.kvd 9 with transaction"}));
    // The reader's refusal, and no reader for ".xkvd".
    EXPECT_EQ(numbers(log), (std::vector<int>{33, 15, 33}));
}

TEST(Qv_scanner, binary_scalar_arrays_and_limits)
{
    Files files;
    Log_capture log(0xFFF);
    Parse_state state_context;
    Context context(state_context.env);
    // The length 8 is given because the literal starts with zero bytes and would otherwise make an
    // empty string. Read high byte first, the two words are 1 and 0xFFFFFFFE.
    const std::string words = std::string("\x00\x00\x00\x01\xff\xff\xff\xfe", 8);
    ASSERT_TRUE(context.push_file(files.write("scalars.qv", "`" + words + "` x `" + words + "y").c_str()));
    // The caller announces an array before its opening backquote is scanned, with the number of
    // four-byte words to read. Without this a backquote starts a vector of three floats.
    context.scalars_expected = true;
    context.scalar_count = 2;
    EXPECT_EQ(IMPQV::qv_yylex(&context), IMPQV::T_BINARY);
    EXPECT_EQ(context.scalars, (std::vector<uint32_t>{1u, 0xFFFFFFFEu}));
    EXPECT_EQ(context.scalar_count, 0u);
    // The mode ends with its block: the next one is announced again.
    EXPECT_FALSE(context.scalars_expected);
    EXPECT_EQ(describe(IMPQV::qv_yylex(&context), context), "sym:x");
    // The first block switched the mode off and used up the count, so both must be set again for
    // the second block, which ends in "y" instead of a backquote.
    context.scalars_expected = true;
    context.scalar_count = 2;
    EXPECT_EQ(IMPQV::qv_yylex(&context), IMPQV::T_BINARY);
    EXPECT_EQ(numbers(log), (std::vector<int>{427}));
    context.scalars_expected = false;

    // Names, directive words and byte strings past the token buffer.
    Log_capture limits(0xFFF);
    Parse_state state_other;
    Context other(state_other.env);
    // Three tokens go past the limit. The 5000-letter name is cut to 4095 and the rest dropped,
    // not read as a second name. The directive is 4096 characters with its $, so it is reported as
    // too long and then as unknown. The 8194 hex digits make 4097 bytes, of which 4096 are kept.
    const std::string name(5000, 'n');
    ASSERT_TRUE(other.push_file(files.write("limits.qv", name + "\n$" + std::string(4095, 'w') +
                                                             "\n'" + std::string(8194, 'a') + "'")
                                    .c_str()));
    EXPECT_EQ(scan(other), (Tokens{"sym:" + std::string(4095, 'n'),
                                   "bytes:" + std::string(8192, 'a')}));
    EXPECT_EQ(numbers(limits), (std::vector<int>{424, 418, 401, 7}));
}

TEST(Qv_scanner, progress_lines_and_nesting)
{
    Files files;
    struct Case {
        unsigned frequency;
        size_t lines; // progress lines for a file of four lines
    };
    for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{1, 5}}) {
        SCOPED_TRACE(c.frequency);
        Log_capture log(0xFFF);
        Parse_state state_context;
        Context context(state_context.env);
        context.set_progress_frequency(c.frequency);
        ASSERT_TRUE(context.push_file(files.write("four.qv", "x\nx\nx\nx\n").c_str()));
        scan(context);
        size_t progress = 0;
        for (const auto& line : log.lines)
            progress += line.text.find(" line ") != std::string::npos;
        EXPECT_EQ(progress, c.lines);
    }
    // A chain of 70 files, each including the next: the 65th is refused.
    std::vector<std::string> chain(70);
    // The files are written from last to first because each one needs the path of the next. The
    // test `i-- > 0` lets the unsigned index reach 0 and stop without wrapping round. The last
    // file includes nothing.
    for (size_t i = chain.size(); i-- > 0;)
        chain[i] = files.write("chain" + std::to_string(i) + ".qv",
                               (i + 1 < chain.size() ? "$include \"" + chain[i + 1] + "\"\n" : "") +
                                   "n" + std::to_string(i) + "\n");
    Log_capture log(0xFFF);
    Parse_state state_context;
    Context context(state_context.env);
    ASSERT_TRUE(context.push_file(chain[0].c_str()));
    const Tokens tokens = scan(context);
    // This is an ASSERT because front() and back() below need a list that is not empty. Files 0 to
    // 63 are open when number 63 asks for number 64, which is refused.
    ASSERT_EQ(tokens.size(), IMPQV::MAX_OPEN_FILES);
    // Each file includes the next one before giving its own name, so the names come out from the
    // deepest file back to the first.
    EXPECT_EQ(tokens.front(), "sym:n63");
    EXPECT_EQ(tokens.back(), "sym:n0");
    EXPECT_EQ(numbers(log), (std::vector<int>{34, 33}));
}

// The grammar names each keyword with the number the scanner's table gives it; a number
// typed wrong would turn one word into another without any conflict in the grammar.
TEST(Qv_scanner, every_keyword_of_the_grammar_scans_to_its_token_number)
{
    std::ifstream grammar(QV_GRAMMAR_SOURCE);
    ASSERT_TRUE(grammar.good()) << QV_GRAMMAR_SOURCE;
    // The extra parentheses around the first argument keep the line from being parsed as the
    // declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(grammar)), std::istreambuf_iterator<char>());
    // The three groups capture the token name, its number and the quoted word; only the number and
    // the word are used below.
    const std::regex token(R"((K_[A-Z_0-9]+) (\d+) \"([a-z_0-9]+)\")");
    std::string words;
    std::vector<std::string> expected;
    for (std::sregex_iterator it(text.begin(), text.end(), token), end; it != end; ++it) {
        // One word per line in the order of the grammar, so the scanned tokens line up one to one
        // with `expected`.
        words += (*it)[3].str() + "\n";
        expected.push_back("kw:" + (*it)[2].str());
    }
    // The pattern silently skips declarations laid out differently. If it matched nothing, both
    // lists would be empty and equal, so this lower bound keeps the test from passing without
    // checking anything.
    ASSERT_GT(expected.size(), 200u);
    Files files;
    Parse_state state;
    Context context(state.env);
    ASSERT_TRUE(context.push_file(files.write("keywords.qv", words).c_str()));
    EXPECT_EQ(scan(context), expected);
}
