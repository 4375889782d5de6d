// Runs the preprocessor over a text with the real lexer and a host that reads files from the
// disk (the name itself, then a search path) and parses conditions with the real parser.
#pragma once

#include "compiler/front12/preprocessor/front12_preprocessor.h"
#include "compiler/front12/testing/korvid_test_support.h"
#include "compiler/front12/token_filter.h"

#include "Korvid_lexer.hpp"
#include "Korvid_parser.hpp"
#include "Korvid_parserTokenTypes.hpp"

#include "compiler/syntax_tree/syntax_tree_node.h"

#include <antlr/TokenStreamException.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pp_test {

using QV::FRONT12::Korvid_lexer;
using QV::FRONT12::Korvid_parser;
using QV::FRONT12::Korvid_preprocessor;
using QV::SYNTAX_TREE::Compiler_error;
using QV::SYNTAX_TREE::St_node;
typedef QV::FRONT12::Korvid_parserTokenTypes T;
typedef Korvid_preprocessor::Preprocessor_symbols Symbols;

// Accepts regular files only, so a directory with a matching name does not count as found.
inline bool file_exists(const std::string& path)
{
    struct stat s;
    return !path.empty() && stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// Requests are recorded before the lookup, so failed ones appear in the lists too, in the order
// they were made. The lists are not cleared between runs that share a host.
class Test_host : public Korvid_preprocessor::Host {
public:
    std::vector<std::string> search_path;
    std::vector<std::string> read_requests;
    std::vector<std::string> find_requests;
    std::vector<std::string> expressions;

    std::string find_shaderfile(const std::string& name) override
    {
        find_requests.push_back(name);
        return find(name);
    }

    // Returns a new[] buffer ending in a zero byte. The host keeps no pointer to it, so releasing
    // it is up to the caller. On failure the result is null and found_path is left untouched.
    char* read_source_file(const char* name, std::string* found_path) override
    {
        read_requests.push_back(name);
        std::string path = find(name);
        if (path.empty())
            return nullptr;
        // Binary mode keeps line ends as they are on disk, so positions in the text match the
        // bytes the test wrote.
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return nullptr;
        std::stringstream content;
        content << in.rdbuf();
        std::string text = content.str();
        char* buffer = new char[text.size() + 1];
        memcpy(buffer, text.c_str(), text.size() + 1);
        if (found_path)
            *found_path = path;
        return buffer;
    }

    St_node* parse_expression(const char* text, std::vector<Compiler_error>* errors) override
    {
        expressions.push_back(text);
        return korvid_test::parse_condition(text, errors);
    }

    // With `one_parser` the host hands out parsers that read through parse_expression and
    // counts them.
    bool one_parser = false;
    // Counts only parsers really handed out; a call that returns null does not raise it.
    int parsers_made = 0;
    std::unique_ptr<Expression_parser> new_expression_parser() override
    {
        if (!one_parser)
            return nullptr;
        ++parsers_made;
        // Goes back through the host, so conditions land in the host's expressions list whether or
        // not a separate parser is used. It holds a bare pointer, and the host must outlive it.
        struct Forwarding : Expression_parser {
            explicit Forwarding(Test_host* host) : host(host) {}
            St_node* parse(const char* text, std::vector<Compiler_error>* errors) override
            {
                return host->parse_expression(text, errors);
            }
            Test_host* host;
        };
        return std::make_unique<Forwarding>(this);
    }

private:
    // Tries the name as given, relative to the working directory if it is not absolute, then the
    // search path in order; the first hit wins. For example, "inc.kvd" with the entry "/s/lib"
    // gives "/s/lib/inc.kvd". An empty result means not found.
    std::string find(const std::string& name) const
    {
        if (name.empty())
            return std::string();
        if (file_exists(name))
            return name;
        for (const std::string& dir : search_path)
            if (file_exists(dir + "/" + name))
                return dir + "/" + name;
        return std::string();
    }
};

// A plain copy of a token's fields, independent of the lexer's token object.
struct Tok {
    int type;
    std::string text;
    int line;
    int column;
};

// After a failure the tokens delivered before it are still here, without an end-of-input token.
// messages[i] is the text of errors[i], while a lexer exception sets lexer_error instead.
struct Result {
    std::vector<Tok> tokens;
    std::vector<std::string> messages;
    std::vector<Compiler_error> errors;
    bool failed = false;
    std::string lexer_error;
    Symbols symbols;

    // The texts of the tokens before the end of input, separated by single blanks.
    std::string text() const
    {
        std::string s;
        for (const Tok& t : tokens) {
            if (t.type == T::EOF_)
                break;
            if (!s.empty())
                s += " ";
            s += t.text;
        }
        return s;
    }
    std::string message() const { return messages.empty() ? std::string() : messages.front(); }
};

// The error string is released here as an array, so its text is copied into the returned string
// first.
inline std::string message_text(const Compiler_error& e)
{
    std::unique_ptr<char[]> s(e.get_error_string());
    return s.get();
}

// All pointers are borrowed and must stay valid during the call. A null host selects a default
// Test_host rather than running without one.
struct Options {
    Test_host* host = nullptr;
    const Symbols* symbols = nullptr;
    std::set<std::string>* dependencies = nullptr;
    const char* file_name = "t.kvd";
};

// Pulls every token up to and including the end of input, as the parser would.
inline Result preprocess(const std::string& text, const Options& options = Options())
{
    // Declared before the preprocessor, as are the stream and the lexer, so that they are
    // destroyed after the object that points to them.
    Test_host default_host;
    Result run;
    std::istringstream in(text);
    Korvid_lexer lexer(in);
    // With a tab size of 1 a tab advances the column by one, like any other character, so columns
    // can be counted off the test text.
    lexer.setTabsize(1);
    Korvid_preprocessor pp(options.file_name, &lexer);
    pp.set_host(options.host ? options.host : &default_host);
    pp.set_dependencies(options.dependencies);
    pp.set_symbols(options.symbols);
    try {
        // The bound ends the loop if the end of input never comes. Such a run is not marked
        // failed, but its token list lacks the end token.
        for (int i = 0; i < 10000000; ++i) {
            antlr::RefToken t = pp.nextToken();
            run.tokens.push_back({t->getType(), t->getText(), t->getLine(), t->getColumn()});
            if (t->getType() == T::EOF_)
                break;
        }
    } catch (Korvid_preprocessor::PreprocessorException&) {
        run.failed = true;
    } catch (antlr::TokenStreamException& e) {
        run.failed = true;
        run.lexer_error = e.toString();
    }
    // Errors and symbols are collected after a failure as well, which lets tests look at the state
    // an aborted run leaves behind, such as a partly read macro.
    run.errors = *pp.get_error_list();
    for (const Compiler_error& e : run.errors)
        run.messages.push_back(message_text(e));
    run.symbols = pp.get_symbols();
    return run;
}

inline std::string body_text(const Symbols& symbols, const std::string& name)
{
    auto it = symbols.find(name);
    // The marker tells a macro that is not defined from one with an empty body, which gives "".
    if (it == symbols.end())
        return "<undefined>";
    std::string s;
    for (const antlr::RefToken& t : it->second.body) {
        if (!s.empty())
            s += " ";
        s += t->getText();
    }
    return s;
}

// A scratch directory of files for include tests, removed with its files afterwards.
class Scratch_dir {
public:
    // The process id keeps test programs running at the same time out of each other's directories.
    explicit Scratch_dir(const std::string& name)
        : m_path(std::string(VESK_TEST_BINARY_DIR) + "/scratch_" + name + "_" +
                 std::to_string(getpid()))
    {
        mkdir(m_path.c_str(), 0755);
    }
    ~Scratch_dir()
    {
        // rmdir removes only empty directories, so files go first. Directories were recorded
        // parent before child, and the reverse order takes "lib/sub" away before "lib".
        for (auto it = m_files.rbegin(); it != m_files.rend(); ++it)
            remove(it->c_str());
        for (auto it = m_dirs.rbegin(); it != m_dirs.rend(); ++it)
            rmdir(it->c_str());
        rmdir(m_path.c_str());
    }
    const std::string& path() const { return m_path; }
    std::string write(const std::string& name, const std::string& text)
    {
        std::string full = m_path + "/" + name;
        // Creates each directory along the name: "lib/sub/outer.kvd" gives "lib", then "lib/sub".
        std::string::size_type slash = name.find('/');
        while (slash != std::string::npos) {
            std::string dir = m_path + "/" + name.substr(0, slash);
            // An existing directory makes mkdir fail and is not listed again, so each one is
            // recorded once.
            if (mkdir(dir.c_str(), 0755) == 0)
                m_dirs.push_back(dir);
            slash = name.find('/', slash + 1);
        }
        std::ofstream out(full, std::ios::binary);
        out << text;
        m_files.push_back(full);
        // The stream closes on return, so the content is on disk before the caller goes on. The
        // full path is what tests compare with dependencies and host requests.
        return full;
    }

private:
    std::string m_path;
    std::vector<std::string> m_files;
    std::vector<std::string> m_dirs;
};

} // namespace pp_test
