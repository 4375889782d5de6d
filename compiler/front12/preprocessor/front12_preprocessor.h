// The token-level preprocessor between the Korvid lexer and the parser: it drops blanks, joins
// adjacent strings, executes the define, undef, if, ifdef, ifndef, else, elif and endif
// directives, reads included files as token sources of their own, resolves import paths and
// expands macros. The parser pulls every token through nextToken.
#pragma once

#include "compiler/front12/front12_text_input.h"
#include "compiler/syntax_tree/syntax_tree_error.h"

#include <antlr/ANTLRException.hpp>
#include <antlr/CommonToken.hpp>
#include <antlr/TokenStream.hpp>

#include <cstddef>
#include <deque>
#include <istream>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
class St_node;
}

namespace FRONT12 {

class Korvid_lexer;

class Korvid_preprocessor : public antlr::TokenStream {
public:
    typedef SYNTAX_TREE::Compiler_error Compiler_error;
    typedef SYNTAX_TREE::St_node St_node;

    // What the preprocessor asks of the front end and of the compiler driver. The front end
    // hands every preprocessor it creates one of these; without one, no file can be included,
    // no condition can be evaluated and import names stay as written.
    class Host {
    public:
        virtual ~Host() {}
        // The whole file as a new NUL-terminated buffer that the caller frees with delete[],
        // or null; on success `found_path` (when given) receives the path that was read.
        virtual char* read_source_file(const char* name, std::string* found_path) = 0;
        // The tree of the expression that is the whole text (the caller deletes it), or null
        // with `errors` filled. A token after a complete expression is an error: a condition
        // such as "0 1" is unreadable, not the 0 its first token would give.
        virtual St_node* parse_expression(const char* text, std::vector<Compiler_error>* errors) = 0;
        // Reads condition texts as parse_expression does; one preprocessor run asks for one and
        // reads all its conditions through it.
        class Expression_parser {
        public:
            virtual ~Expression_parser() {}
            virtual St_node* parse(const char* text, std::vector<Compiler_error>* errors) = 0;
        };
        // Null: each condition goes through parse_expression.
        virtual std::unique_ptr<Expression_parser> new_expression_parser() { return nullptr; }
        // The path under which a shader file of this name is found, or the empty string.
        virtual std::string find_shaderfile(const std::string& name) = 0;
    };

    // One macro: its replacement tokens and, for a function-like macro, its parameter names.
    struct Symbol_definition {
        std::vector<antlr::RefToken> body;
        bool in_use = false;
        std::vector<std::string> parameters;
    };

    typedef std::unordered_map<std::string, Symbol_definition> Preprocessor_symbols;

    // Reads a macro body token by token; an empty handle ends it.
    class Macro_token_stream : public antlr::TokenStream {
    public:
        explicit Macro_token_stream(const std::vector<antlr::RefToken>* tokens)
            : m_tokens(tokens), m_position(0) {}
        antlr::RefToken nextToken() override;

    private:
        const std::vector<antlr::RefToken>* m_tokens;
        int m_position;
    };

    // One token source of the source stack: the text being parsed at the bottom (its lexer
    // belongs to the caller) or an included file above it (text, stream and lexer owned).
    class Input_lexer_stream {
    public:
        Input_lexer_stream(const char* name, antlr::TokenStream* lexer);
        Input_lexer_stream(const char* name, const char* text);
        Input_lexer_stream(Input_lexer_stream&&) = default;
        Input_lexer_stream& operator=(Input_lexer_stream&&) = default;
        ~Input_lexer_stream();

        std::string name;
        // The name again, for the tokens of an included file to keep past the source's end.
        std::shared_ptr<const std::string> token_file;
        // The source's private copy of an included file's text.
        std::unique_ptr<Text_input> input;
        antlr::TokenStream* lexer;
        // The lexer again when it is the Korvid lexer, which reads the plain tokens whole.
        Korvid_lexer* korvid_lexer = nullptr;

        // Where the file was found (empty for the bottom source): recognises include cycles.
        std::string path;
        // taken_depth when the source was pushed: the conditionals of an included file must be
        // closed within that file.
        int base_depth = 0;
        // The source's end-of-input token once it was reached; handed out on every later read.
        antlr::RefToken end;

    private:
        std::unique_ptr<antlr::TokenStream> m_owned_lexer;
    };

    // Ends the parse after its message has been recorded in the error list.
    class PreprocessorException : public antlr::ANTLRException {
    public:
        PreprocessorException() : antlr::ANTLRException("") {}
    };

    enum Directive {
        DIRECTIVE_NONE = 0,
        DIRECTIVE_DEFINE = 1,
        DIRECTIVE_UNDEF = 2,
        DIRECTIVE_IF = 3,
        DIRECTIVE_IFDEF = 4,
        DIRECTIVE_IFNDEF = 5,
        DIRECTIVE_ELSE = 6,
        DIRECTIVE_ELIF = 7,
        DIRECTIVE_ENDIF = 8,
        DIRECTIVE_INCLUDE = 9,
        DIRECTIVE_IMPORT = 10,
        DIRECTIVE_VERSION = 11
    };

    // Limits that keep hostile text from exhausting the stack or the memory.
    static const int MAX_INCLUDE_DEPTH = 200;

    // What one parse may read over all its files, however they are included. Depth and cycles
    // are bounded on their own; without a bound on the total, a few tiny files that each
    // include the next twice double the work with every level. The bytes bound what one parse
    // may cost in memory: a parse takes a few hundred bytes per source byte, so 4 MB of source
    // cost about 1 GB. The front end shares one budget among the nested parses of one text.
    struct Parse_budget {
        static constexpr long MAX_FILES = 4096;
        static constexpr size_t MAX_BYTES = 4u << 20;
        long files = 0;
        size_t bytes = 0;
    };
    static const int MAX_EXPANSION_DEPTH = 200;
    static const long MAX_EXPANSION_TOKENS = 100000;
    static const int MAX_CONDITION_DEPTH = 2000;

    Korvid_preprocessor(const char* file_name, antlr::TokenStream* lexer);
    ~Korvid_preprocessor() override;

    antlr::RefToken nextToken() override;

    void set_host(Host* host) { m_host = host; }
    void set_dependencies(std::set<std::string>* dependencies) { m_dependencies = dependencies; }
    // The budget the includes of this preprocessor are charged to; null: one of its own.
    void set_budget(Parse_budget* budget) { m_budget = budget ? budget : &m_own_budget; }

    // Adds every entry of `table` that is not defined yet, with token objects of its own.
    void set_symbols(const Preprocessor_symbols* table);
    // A copy of the macro table; its bodies share the token objects.
    Preprocessor_symbols get_symbols() const;
    std::vector<Compiler_error>* get_error_list() { return &m_error_list; }
    static Directive get_directive(const std::string& word);

    // Records one message at `token` in the current source and throws PreprocessorException.
    [[noreturn]] void throw_error_exception(Compiler_error::Error_code code,
                                            const antlr::RefToken& token, const char* argument);

private:
    typedef std::deque<antlr::RefToken> Token_list;

    // Token flow and directives.
    void fill_output();
    // The current source's next token; with `skipped_blank`, blanks before it may be passed
    // over without a token, which sets *skipped_blank.
    antlr::RefToken next_lexer_token(bool* skipped_blank);
    // The token stays in m_pending: the reference holds until the next read.
    const antlr::RefToken& peek_input_token(bool* skipped_blank = nullptr);
    antlr::RefToken get_input_token();
    void finish_included_source(const antlr::RefToken& end);
    void start_if(Directive directive);
    // Where skipped conditional text ends: at the branch that is taken (an else, or an elif
    // whose condition holds) or at the matching endif; or at the matching endif only.
    enum Skip_end { SKIP_TO_TAKEN_BRANCH, SKIP_TO_ENDIF };
    void skip_conditional_text(Skip_end end);
    void process_include(const antlr::RefToken& token);
    void process_import(const antlr::RefToken& token);
    std::string directory_of_current_source() const;

    // Macros and conditions.
    void create_definition();
    void remove_definition();
    void send_to_output(const antlr::RefToken& token, antlr::TokenStream* source, Token_list& out);
    void substitute_token(const antlr::RefToken& token, Symbol_definition& definition,
                          antlr::TokenStream* source, Token_list& out);
    void replace_defined(const antlr::RefToken& token, antlr::TokenStream* source, Token_list& out);
    antlr::RefToken read_token(antlr::TokenStream* source);
    antlr::RefToken make_expansion_token(const antlr::RefToken& from, const antlr::RefToken& at);
    void process_expression(bool* result);
    int evaluate_node(const St_node* node, bool* error, int depth = 0) const;

    // The first characters and lengths of every name that was ever a macro: every token is
    // looked up as a macro name, and most are told apart from all of them by these alone.
    class Name_filter {
    public:
        void add(const std::string& name)
        {
            if (name.empty())
                return;
            m_first[static_cast<unsigned char>(name[0])] = true;
            m_lengths |= length_bit(name.size());
        }
        bool may_hold(const std::string& name) const
        {
            return name.empty() ||
                   (m_first[static_cast<unsigned char>(name[0])] && (m_lengths & length_bit(name.size())));
        }

    private:
        static unsigned long long length_bit(size_t size) { return 1ull << (size < 63 ? size : 63); }
        bool m_first[256] = {};
        unsigned long long m_lengths = 0;
    };

    Token_list m_output;
    Preprocessor_symbols m_symbols;
    Name_filter m_macro_names;
    antlr::RefToken m_pending;
    int m_taken_depth;
    bool m_evaluating_condition;
    std::vector<Compiler_error> m_error_list;
    std::vector<Input_lexer_stream> m_sources;
    std::set<std::string>* m_dependencies;
    Host* m_host;
    // Made on the first condition of the run.
    std::unique_ptr<Host::Expression_parser> m_expression_parser;
    bool m_expression_parser_asked = false;
    Parse_budget m_own_budget;
    Parse_budget* m_budget;

    // Line of the directive word whose condition is being read.
    int m_directive_line;
    // Expansion bookkeeping for the limits above.
    int m_expansion_depth;
    long m_expansion_tokens;
    // The macro named in the text whose expansion is under way, for the limits' messages.
    std::string m_expansion_root;
    // Lowest stack address an expansion or a condition's evaluation may reach; set when the
    // outermost one starts, on the thread that runs it.
    const char* m_stack_floor;
};

} // namespace FRONT12
} // namespace QV
