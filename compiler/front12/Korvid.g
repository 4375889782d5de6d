// Korvid lexer and LL(2) parser. The parser builds syntax-tree nodes in its actions; every rule
// reports its own syntax errors and skips to its recovery set (see korvid_parser_support.cpp).
header "post_include_hpp" {
#ifndef KORVID_FRONT_END_SHARED_TYPES
#define KORVID_FRONT_END_SHARED_TYPES
#include "compiler/front12/front12_stack.h"
#include "compiler/front12/front12_text_input.h"
#include "compiler/front12/front12_token.h"
#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <antlr/BitSet.hpp>
#include <antlr/MismatchedCharException.hpp>
#include <antlr/TokenStreamException.hpp>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace FRONT12 {

class Korvid_preprocessor;

// A single keyword or name token as text with its position.
struct String_offset {
    std::string text;
    int offset = -1;
    int line = -1;
    // The included file it was read from; null for the file being parsed.
    std::shared_ptr<const std::string> file;
    String_offset() {}
    String_offset(const std::string& t, int l, int o) : text(t), offset(o), line(l) {}
};

// An include, import or version directive as the declaration list receives it.
struct Include_import_version {
    int kind = -1; // 0 include, 1 import, 2 version
    std::string text;
    int offset = -1;
    int line = -1;
    antlr::RefToken token;
};

// Ends a parse whose text nests deeper than the parser's stack allows.
class Nesting_too_deep : public antlr::TokenStreamException {
public:
    explicit Nesting_too_deep(const std::string& message) : antlr::TokenStreamException(message) {}
};

} // namespace FRONT12
} // namespace QV
#endif
}

header "post_include_cpp" {
using QV::SYNTAX_TREE::St_node;
}

options {
    language = "Cpp";
    namespace = "QV::FRONT12";
    namespaceStd = "std";
    namespaceAntlr = "antlr";
    genHashLines = false;
}

class Korvid_parser extends Parser;
options {
    importVocab = KorvidVocab;
    exportVocab = Korvid_parser;
    k = 2;
    buildAST = false;
    defaultErrorHandler = false;
}
{
public:
    typedef QV::SYNTAX_TREE::St_node St_node;
    typedef QV::SYNTAX_TREE::Compiler_error Compiler_error;

    // Accepts a version text and sets the compiler's language compatibility; false refuses it.
    typedef bool (*Version_handler)(const std::string& version);
    // Parses an included file and moves its declarations to the end of `target`.
    typedef void (*Include_handler)(Korvid_parser* parser, const char* file_name,
                                    antlr::RefToken token, const char* name, St_node* target);

    bool has_errors = false;
    bool version_allowed = true;
    const char* file_name = nullptr;
    std::vector<Compiler_error> errors;
    Korvid_preprocessor* preprocessor = nullptr;
    std::set<std::string>* dependencies = nullptr;
    Version_handler version_handler = &accept_known_version;
    Include_handler include_handler = nullptr;

    // Rules nest at most this deep; deeper text ends the parse with Nesting_too_deep. One
    // parenthesis takes 14 rules, one block 3: this holds over 1400 nested parentheses.
    static const int MAX_RULE_DEPTH = 20000;

    void reportError(const antlr::RecognitionException& ex);
    void reportError(const std::string& text);

    void consume();
    unsigned int mark();
    void rewind(unsigned int position);
    // Reads tokens straight from `source` instead of through the runtime's token buffer, which
    // refills itself and checks its queue on every look ahead; null keeps that buffer.
    void read_tokens_from(antlr::TokenStream* source) { m_source = source; }
    antlr::RefToken LT(unsigned int i) final
    {
        return m_source ? ahead(i) : antlr::LLkParser::LT(i);
    }
    // Every rule level asks for the next one or two token types again; they are kept per
    // position, so a deep expression does not walk the token buffer at each of its levels.
    int LA(unsigned int i) final
    {
        if (i - 1 >= LA_KEPT)
            return token_type(i);
        if (m_la_position != m_position) {
            m_la_position = m_position;
            m_la_known = 0;
        }
        const unsigned int bit = 1u << (i - 1);
        if (!(m_la_known & bit)) {
            m_la[i - 1] = token_type(i);
            m_la_known |= bit;
        }
        return m_la[i - 1];
    }

    static bool accept_known_version(const std::string& version);
    static const antlr::BitSet& token_set(int index);

private:
    // Memo keys keep three bits for the rule: at most eight kinds.
    enum Memo_rule {
        MEMO_PREFIX,
        MEMO_CONSTRUCTOR,
        TRIAL_CAST,
        TRIAL_CONSTRUCTOR,
        TRIAL_QUALIFIED,
        TRIAL_VARIABLE,
        TRIAL_FUNCTION,
        TRIAL_CONDITION
    };

    // Counts rule depth, memoises trial results of the rules that trial parses re-enter, and
    // frees the nodes of the parse that end up in no result when the outermost rule returns.
    class Rule_guard {
    public:
        // Every rule of every expression level makes one: the common case, an inner rule
        // neither memoised nor near a bound, stays inline.
        Rule_guard(Korvid_parser* parser, St_node** result, int memo = -1)
            : m_parser(parser), m_result(result), m_memo(memo), m_start(parser->m_position),
              m_exceptions(-1), m_guessing(parser->guessing()), m_skipped(false)
        {
            if (parser->m_depth == 0 || (m_memo >= 0 && m_guessing) ||
                parser->m_depth >= MAX_RULE_DEPTH || below_stack_floor(parser->m_stack_floor))
                enter();
            else
                ++parser->m_depth;
        }
        ~Rule_guard()
        {
            if ((m_memo >= 0 && m_guessing) || m_parser->m_depth == 1)
                leave();
            else
                --m_parser->m_depth;
        }
        bool skipped() const { return m_skipped; }

    private:
        void enter();
        void leave();

        Korvid_parser* m_parser;
        St_node** m_result;
        int m_memo;
        long m_start;
        int m_exceptions;
        bool m_guessing;
        bool m_skipped;
    };
    friend class Rule_guard;

    bool guessing() const { return inputState->guessing > 0; }
    void recover_rule(const antlr::RecognitionException& ex, int set);
    bool trial(int kind);
    // Token scans that answer most trials without a trial parse: false only where the trial
    // parse would fail too; a true answer that the scan cannot be sure of runs the trial parse.
    bool may_match(int kind);
    int scan_type(int i);
    bool definition_ahead(bool destructor);
    void remember(long long key, long value);
    void seek(long position);
    void finish_outermost(St_node* result);
    void settle_declaration(St_node* list, St_node* declaration, size_t made_before);

    St_node* track(St_node* node);
    // The file a token was read from: its included file, else the file being parsed.
    const char* file_of(const antlr::RefToken& token) const;
    St_node* node(St_node::Node_type type, const char* data = nullptr);
    St_node* leaf(St_node::Node_type type, const antlr::RefToken& token);
    St_node* leaf(St_node::Node_type type, const String_offset& where);
    St_node* keyword_node(St_node::Node_type type, const antlr::RefToken& token, bool with_data);
    St_node* literal(St_node::Node_type type, const antlr::RefToken& token, const char* suffix);
    St_node* string_leaf(St_node::Node_type type, const antlr::RefToken& token, int column_shift);
    St_node* make(St_node::Node_type type, const char* data, St_node* a, St_node* b = nullptr,
                  St_node* c = nullptr, St_node* d = nullptr, St_node* e = nullptr);
    St_node* operator_name(const antlr::RefToken& keyword, const char* op, St_node::Node_type type);
    St_node* joined_name(const antlr::RefToken& a, const antlr::RefToken& b);
    String_offset offset_of(const antlr::RefToken& token) const;
    Include_import_version directive(int kind, const antlr::RefToken& token) const;
    void handle_directive(St_node** list, St_node** last, const Include_import_version& directive);
    // Appends to a list being built; `last` remembers its end so long lists cost linear time.
    void append(St_node* list, St_node* child, St_node** last);
    St_node* assignment(St_node** top, St_node** latest, const char* op, St_node* left, St_node* right);
    void place_label_statement(St_node* statement, const St_node* label);

    int m_depth = 0;
    // Lowest stack address rules may reach on this thread, taken when the outermost rule starts.
    const char* m_stack_floor = nullptr;
    long m_position = 0;
    int token_type(unsigned int i) { return m_source ? ahead(i)->getType() : antlr::LLkParser::LA(i); }
    // The token i places ahead, read from the source when the parser first looks that far.
    const antlr::RefToken& ahead(unsigned int i)
    {
        while (m_tokens.size() < m_next + i)
            m_tokens.push_back(m_source->nextToken());
        return m_tokens[m_next + i - 1];
    }
    antlr::TokenStream* m_source = nullptr;
    // The tokens read and not yet let go: consumed ones stay while a trial may rewind to them.
    std::vector<antlr::RefToken> m_tokens;
    size_t m_next = 0;
    unsigned int m_open_marks = 0;
    static const unsigned int LA_KEPT = 2;
    long m_la_position = -1;
    unsigned int m_la_known = 0;
    int m_la[LA_KEPT] = {0, 0};
    std::vector<std::pair<unsigned int, long>> m_marks;
    std::unordered_map<long long, long> m_memo;
    // The furthest position a memo entry was made for: behind it, outside trials, they are spent.
    long m_memo_end = -1;
    // Every node the parse made, in fixed-size chunks: a big text makes millions, and a
    // vector's doubling would hold two copies of the list at its peak.
    std::deque<St_node*> m_created;
    // Top-level declarations of a parse without errors, each found whole in the list as it was
    // appended: their nodes left m_created, so that its length follows one declaration instead
    // of the text. Each is kept as its first node and the number of nodes in its sibling
    // chain, should the parse end in failure after all; m_settled_list is the list they are in.
    std::vector<std::pair<St_node*, size_t>> m_settled;
    St_node* m_settled_list = nullptr;
    size_t m_settled_nodes = 0;
    // Whether the tree took nodes made by the parses of included files.
    bool m_adopted = false;
}

// ---------------------------------------------------------------------------------------------
// Program structure

program returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : { version_allowed = true; } r=declaration_list
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 0); }

declaration_list returns [St_node* r = 0]
    {
        Rule_guard guard(this, &r);
        St_node* d = 0;
        St_node* last = 0;
        Include_import_version v;
        size_t made_before = m_created.size();
    }
    : (   v=include_import_version_directive
          { handle_directive(&r, &last, v); made_before = m_created.size(); }
        | d=declaration_or_token_seq
          {
              version_allowed = false;
              if (!r) r = node(St_node::DECLARATION_LIST);
              append(r, d, &last);
              settle_declaration(r, d, made_before);
              made_before = m_created.size();
          }
      )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 0); }

include_import_version_directive returns [Include_import_version v]
    { Rule_guard guard(this, 0); }
    : a:INCLUDE { v = directive(0, a); }
    | b:IMPORT { v = directive(1, b); }
    | c:VERSION { v = directive(2, c); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 1); }

declaration_or_token_seq returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : r=declaration
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 1); }

declaration returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : r=typedef_declaration
    | r=class_declaration
    | r=enum_declaration
    | { trial(TRIAL_VARIABLE) }? r=variable_declaration
    | { trial(TRIAL_FUNCTION) }? r=function_declaration SEMI
    | r=function_definition
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 4); }

// ---------------------------------------------------------------------------------------------
// Shader and class declarations

class_declaration returns [St_node* r = 0]
    {
        Rule_guard guard(this, &r);
        String_offset key;
        St_node* list = 0;
        St_node* block = 0;
        St_node* annotations = 0;
        St_node* parent = 0;
        St_node* last = 0;
        std::vector<St_node*> techniques;
    }
    : ( "default" )? key=class_key n:IDENTIFIER
      ( COLON parent=class_parent ( CLCL techniques=technique_parent )? )?
      LC
      ( block=member_declaration_block_first
        { if (!list) list = node(St_node::CLASS_BLOCK_LIST); append(list, block, &last); }
      )?
      ( block=member_declaration_block
        { if (!list) list = node(St_node::CLASS_BLOCK_LIST); append(list, block, &last); }
      )*
      RC
      ( annotations=annotation_block )?
      SEMI
      {
          if (!list) list = node(St_node::CLASS_BLOCK_LIST);
          St_node* technique_end = 0;
          if (parent)
              for (St_node* t : techniques)
                  append(parent, t, &technique_end);
          St_node* name = leaf(St_node::IDENTIFIER, n);
          r = leaf(St_node::CLASS_DECLARATION, key);
          r->add_child(name);
          r->add_child(list);
          r->add_child(annotations);
          r->add_child(parent);
      }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 4); r = 0; }

class_key returns [String_offset s]
    { Rule_guard guard(this, 0); antlr::RefToken t = LT(1); }
    : ( "class" | "struct" | "union" | "shader" | "technique" | "brdf" ) { s = offset_of(t); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 5); }

class_parent returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : n:IDENTIFIER { r = leaf(St_node::SUPERCLASS, n); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 34); r = 0; }

technique_parent returns [std::vector<St_node*> v]
    { Rule_guard guard(this, 0); }
    : a:IDENTIFIER { v.push_back(leaf(St_node::IDENTIFIER, a)); }
      ( CLCL b:IDENTIFIER { v.push_back(leaf(St_node::IDENTIFIER, b)); } )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 35); }

member_declaration_block_first returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* m = 0; St_node* last = 0; }
    : ( m=member_declaration
        { if (!r) r = node(St_node::CLASS_BLOCK, "member"); append(r, m, &last); }
      )+
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 8); }

member_declaration_block returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* m = 0; St_node* last = 0; String_offset s; }
    : s=access_specifier COLON { r = leaf(St_node::CLASS_BLOCK, s); }
      ( m=member_declaration { append(r, m, &last); } )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 8); }

access_specifier returns [String_offset s]
    { Rule_guard guard(this, 0); antlr::RefToken t = LT(1); }
    : ( "public" | "private" | "protected" | IDENTIFIER ) { s = offset_of(t); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 38); }

member_declaration returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : { definition_ahead(false) }? r=constructor_definition
    | { definition_ahead(true) }? r=destructor_definition
    | { LA(1) == IDENTIFIER && LA(2) == LP || LA(1) == LITERAL_static && LA(2) == IDENTIFIER && LA(3) == LP }?
      r=constructor_declaration
    | { LA(1) == TILDE || LA(1) == LITERAL_static && LA(2) == TILDE }? r=destructor_declaration
    | r=declaration
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 30); r = 0; }

annotation_block returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* a = 0; St_node* last = 0; }
    : LC
      ( a=annotation
        { if (!r) r = node(St_node::ANNOTATION_BLOCK); append(r, a, &last); }
      )*
      RC
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 16); }

annotation returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : r=function_call SEMI
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 31); }

// ---------------------------------------------------------------------------------------------
// Functions, constructors and destructors

function_declaration returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* type = 0; St_node* d = 0; St_node* p = 0; bool native = false; }
    : ( ( "native" { native = true; } )? type=type_specifier d=function_declarator
        LP ( p=function_parameter_list )? RP
        { r = make(St_node::FUNCTION_DECLARATION, native ? "native" : 0, type, d, p); }
      | "annotation" d=function_declarator LP ( p=function_parameter_list )? RP
        {
            r = make(St_node::FUNCTION_DECLARATION, "annotation",
                     node(St_node::SIMPLE_TYPE, "void"), d, p);
        }
      )
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 11); r = 0; }

function_declarator returns [St_node* r = 0]
    { Rule_guard guard(this, &r); String_offset s; const char* op = 0; }
    : ( a:IDENTIFIER CLCL
        { if (!r) r = node(St_node::FUNCTION_DECLARATOR); r->add_child(leaf(St_node::IDENTIFIER, a)); }
      )*
      b:IDENTIFIER
      { if (!r) r = node(St_node::FUNCTION_DECLARATOR); r->add_child(leaf(St_node::IDENTIFIER, b)); }
    | s=builtin_type
      { r = node(St_node::FUNCTION_DECLARATOR); r->add_child(leaf(St_node::IDENTIFIER, s)); }
    // The trials in the support code parse with `guessing` set: ANTLR keeps actions out of
    // guessing parses only in a grammar that has a syntactic predicate, so this one stays. It
    // repeats the alternative's own first token and so never fails.
    | ( "operator" )=> o:"operator" op=operator_func
      {
          r = node(St_node::FUNCTION_DECLARATOR);
          r->add_child(operator_name(o, op, St_node::IDENTIFIER));
      }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 26); }

function_parameter_list returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* q = 0; St_node* t = 0; St_node* d = 0; St_node* p = 0; St_node* last = 0; }
    : ( q=parameter_qualifier )? t=type_specifier a:IDENTIFIER ( d=array_specifier )?
      {
          p = leaf(St_node::PARAMETER_DECLARATION, a);
          p->add_child(t);
          p->add_child(d);
          p->add_child(q);
          r = node(St_node::PARAMETER_LIST);
          append(r, p, &last);
      }
      ( COMMA { q = 0; d = 0; t = 0; }
        ( q=parameter_qualifier )? t=type_specifier b:IDENTIFIER ( d=array_specifier )?
        {
            p = leaf(St_node::PARAMETER_DECLARATION, b);
            p->add_child(t);
            p->add_child(d);
            p->add_child(q);
            append(r, p, &last);
        }
      )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 24); }

parameter_qualifier returns [St_node* r = 0]
    { Rule_guard guard(this, &r); antlr::RefToken t = LT(1); }
    : ( "in" | "out" | "inout" ) { r = leaf(St_node::PARAMETER_MODE, t); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 13); r = 0; }

function_definition returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* d = 0; St_node* b = 0; }
    : d=function_declaration b=function_body
      { r = make(St_node::FUNCTION_DEFINITION, 0, d, b); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 4); }

function_body returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : open:LC r=statement_block close:RC
      {
          if (!r) r = node(St_node::BLOCK);
          r->set_line(open->getLine());
          r->set_file(file_of(open));
          r->set_start_offset(open->getColumn() - 1);
          r->set_end_offset(close->getColumn() - 1);
      }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 4); r = 0; }

constructor_declaration returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* d = 0; bool is_const = false; }
    : ( "uniform" | "const" { is_const = true; } )? d=constructor_destructor_declarator LP RP
      { r = make(St_node::CONSTRUCTOR_DECLARATION, is_const ? "const" : 0, d); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 29); r = 0; }

destructor_declaration returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* d = 0; bool is_const = false; }
    : ( "uniform" | "const" { is_const = true; } )? TILDE d=constructor_destructor_declarator LP RP
      { r = make(St_node::DESTRUCTOR_DECLARATION, is_const ? "const" : 0, d); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 29); r = 0; }

constructor_destructor_declarator returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : ( a:IDENTIFIER CLCL
        { if (!r) r = node(St_node::FUNCTION_DECLARATOR); r->add_child(leaf(St_node::IDENTIFIER, a)); }
      )*
      b:IDENTIFIER
      { if (!r) r = node(St_node::FUNCTION_DECLARATOR); r->add_child(leaf(St_node::IDENTIFIER, b)); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 26); }

constructor_definition returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* d = 0; St_node* b = 0; }
    : d=constructor_declaration b=function_body
      { r = make(St_node::CONSTRUCTOR_DEFINITION, 0, d, b); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 30); }

destructor_definition returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* d = 0; St_node* b = 0; }
    : d=destructor_declaration b=function_body
      { r = make(St_node::DESTRUCTOR_DEFINITION, 0, d, b); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 30); }

// ---------------------------------------------------------------------------------------------
// Typedefs and enumerations

typedef_declaration returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* t = 0; St_node* name = 0; antlr::RefToken n; }
    : "typedef" t=type_specifier
      { n = LT(1); }
      ( IDENTIFIER
        | "half" | "half2" | "half3" | "half4" | "half2x2" | "half2x3"
        | "half3x2" | "half2x4" | "half4x2" | "half3x3" | "half3x4" | "half4x3"
        | "half4x4" | "double" | "double2" | "double3" | "double4" | "double2x2"
        | "double2x3" | "double3x2" | "double2x4" | "double4x2" | "double3x3" | "double3x4"
        | "double4x3" | "double4x4"
      )
      { name = leaf(St_node::IDENTIFIER, n); }
      SEMI
      { r = make(St_node::TYPEDEF, 0, t, name); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 4); r = 0; }

enum_declaration returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* m = 0; St_node* last = 0; }
    : "enum" n:IDENTIFIER LC m=enum_member
      { r = leaf(St_node::ENUM_DECLARATION, n); append(r, m, &last); }
      ( COMMA m=enum_member { append(r, m, &last); } )*
      ( COMMA )?
      RC SEMI
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 4); }

enum_member returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* v = 0; bool negative = false; }
    : n:IDENTIFIER
      ( ASSIGN ( PLUS | MINUS { negative = true; } )? v=literal_value )?
      {
          r = leaf(St_node::ENUM_MEMBER, n);
          if (v && negative)
              v = make(St_node::UNARY_EXPRESSION, "-", v);
          r->add_child(v);
      }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 33); r = 0; }

// ---------------------------------------------------------------------------------------------
// Types

builtin_type returns [String_offset s]
    { Rule_guard guard(this, 0); antlr::RefToken t = LT(1); }
    : ( "void" | "bool" | "int" | "float" | "float2" | "float3"
        | "float4" | "int2" | "int3" | "int4" | "bool2" | "bool3"
        | "bool4" | "float2x2" | "float2x3" | "float3x2" | "float3x3" | "float4x3"
        | "float3x4" | "float4x4" | "float4x2" | "float2x4" | "texture1D" | "texture2D"
        | "texture3D" | "textureCUBE" | "half" | "half2" | "half3" | "half4"
        | "half2x2" | "half2x3" | "half3x2" | "half2x4" | "half4x2" | "half3x3"
        | "half3x4" | "half4x3" | "half4x4" | "double" | "double2" | "double3"
        | "double4" | "double2x2" | "double2x3" | "double3x2" | "double2x4" | "double4x2"
        | "double3x3" | "double3x4" | "double4x3" | "double4x4"
      )
      { s = offset_of(t); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 15); s = String_offset(); }

simple_type_specifier returns [St_node* r = 0]
    { Rule_guard guard(this, &r); String_offset s; }
    : CLCL a:IDENTIFIER
      { r = node(St_node::NESTED_TYPE, "global"); r->add_child(leaf(St_node::IDENTIFIER, a)); }
      ( CLCL b:IDENTIFIER { r->add_child(leaf(St_node::IDENTIFIER, b)); } )*
    | s=builtin_type { r = leaf(St_node::SIMPLE_TYPE, s); }
    | { LA(2) == CLCL }? c:IDENTIFIER
      { r = node(St_node::NESTED_TYPE); r->add_child(leaf(St_node::IDENTIFIER, c)); }
      ( CLCL e:IDENTIFIER { r->add_child(leaf(St_node::IDENTIFIER, e)); } )+
    | f:IDENTIFIER { r = leaf(St_node::SIMPLE_TYPE, f); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 15); }

type_specifier returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : r=simple_type_specifier
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 14); r = 0; }

type_modifier returns [St_node* r = 0]
    { Rule_guard guard(this, &r); antlr::RefToken t = LT(1); }
    : ( "uniform" | "const" ) { r = leaf(St_node::TYPE_MODIFIER, t); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 13); r = 0; }

operator_func returns [const char* op = 0]
    { Rule_guard guard(this, 0); }
    : ASSIGN { op = "="; }
    | DIVIDE { op = "/"; }
    | DIVIDE_EQUAL { op = "/="; }
    | PLUS { op = "+"; }
    | PLUS_EQUAL { op = "+="; }
    | MINUS { op = "-"; }
    | MINUS_EQUAL { op = "-="; }
    | STAR { op = "*"; }
    | STAR_EQUAL { op = "*="; }
    | QUESTIONMARK { op = "?"; }
    | EQUAL { op = "=="; }
    | NOT_EQUAL { op = "!="; }
    | LESS_OR_EQUAL { op = "<="; }
    | LESS_THAN { op = "<"; }
    | GREATER_OR_EQUAL { op = ">="; }
    | GREATER_THAN { op = ">"; }
    | AND { op = "&&"; }
    | NOT { op = "!"; }
    | OR { op = "||"; }
    | XOR { op = "^^"; }
    | PLUSPLUS { op = "++"; }
    | MINUSMINUS { op = "--"; }
    | MOD { op = "%"; }
    | MOD_EQUAL { op = "%="; }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 26); op = 0; }

// ---------------------------------------------------------------------------------------------
// Literals and variable declarations

literal_value returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : a:INT_CONSTANT { r = literal(St_node::INT_LITERAL_DEC, a, 0); }
    | b:OCT_INT_CONSTANT { r = literal(St_node::INT_LITERAL_OCT, b, 0); }
    | c:HEX_INT_CONSTANT { r = literal(St_node::INT_LITERAL_HEX, c, 0); }
    | d:FLOAT_CONSTANT { r = literal(St_node::SCALAR_LITERAL, d, "fF"); }
    | e:HALF_CONSTANT { r = literal(St_node::HALF_LITERAL, e, "hH"); }
    | f:DOUBLE_CONSTANT { r = literal(St_node::DOUBLE_LITERAL, f, "dD"); }
    | g:"true" { r = literal(St_node::BOOL_LITERAL, g, 0); }
    | h:"false" { r = literal(St_node::BOOL_LITERAL, h, 0); }
    | i:STRING_CONSTANT { r = string_leaf(St_node::STRING_LITERAL, i, 0); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 32); r = 0; }

variable_declaration returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* s = 0; St_node* l = 0; }
    : s=variable_specifiers l=init_identifier_list SEMI
      { r = make(St_node::VARIABLE_DECLARATION, 0, s, l); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 10); r = 0; }

variable_specifiers returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* m = 0; St_node* t = 0; }
    : ( m=type_modifier )? t=type_specifier
      { r = make(St_node::VARIABLE_SPECIFIERS, 0, m, t); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 5); r = 0; }

init_identifier_list returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* i = 0; St_node* last = 0; }
    : i=init_identifier { r = node(St_node::INIT_IDENTIFIER_LIST); append(r, i, &last); }
      ( COMMA i=init_identifier { append(r, i, &last); } )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 12); }

init_identifier returns [St_node* r = 0]
    {
        Rule_guard guard(this, &r);
        St_node* d = 0;
        St_node* c = 0;
        St_node* x = 0;
        St_node* v = 0;
        St_node* a = 0;
    }
    : n:IDENTIFIER
      ( d=array_specifier )?
      ( c=init_parentheses )?
      ( "extern" s:STRING_CONSTANT { x = string_leaf(St_node::EXTERNAL_NAME, s, -1); } )?
      ( ASSIGN ( v=assignment_expression | v=array_initializer ) )?
      ( a=annotation_block )?
      {
          r = leaf(St_node::INIT_IDENTIFIER, n);
          r->add_child(v);
          r->add_child(d);
          r->add_child(a);
          r->add_child(c);
          r->add_child(x);
      }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 16); r = 0; }

init_parentheses returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : LP r=call_arguments RP
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 18); }

array_specifier returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; }
    : open:LB ( e=expression )? RB
      { r = keyword_node(St_node::ARRAY_DIMENSION, open, false); r->add_child(e); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 17); r = 0; }

array_initializer returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; St_node* last = 0; }
    : open:LC e=assignment_expression { r = node(St_node::ARRAY_LITERAL); append(r, e, &last); }
      ( COMMA e=assignment_expression { append(r, e, &last); } )*
      close:RC
      {
          r->set_line(open->getLine());
          r->set_file(file_of(open));
          r->set_start_offset(open->getColumn() - 1);
          r->set_end_offset(close->getColumn() - 1);
      }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 21); }

// ---------------------------------------------------------------------------------------------
// Statements

statement returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : r=compound_statement
    | r=simple_statement
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 39); r = 0; }

simple_statement returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : r=conditional_statement
    | r=iteration_statement
    | r=jump_statement
    | r=switch_statement
    | { trial(TRIAL_VARIABLE) }? r=variable_declaration
    | r=expression_statement
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 39); r = 0; }

expression_statement returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; }
    : ( e=expression )? s:SEMI
      {
          if (e) {
              r = make(St_node::EXPRESSION_STATEMENT, 0, e);
          } else {
              r = keyword_node(St_node::EXPRESSION_STATEMENT, s, false);
              r->set_end_offset(s->getColumn());
          }
      }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 39); r = 0; }

compound_statement returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : open:LC r=statement_block close:RC
      {
          if (!r) r = node(St_node::BLOCK);
          r->set_line(open->getLine());
          r->set_file(file_of(open));
          r->set_start_offset(open->getColumn() - 1);
          r->set_end_offset(close->getColumn() - 1);
      }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 39); }

statement_block returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* s = 0; St_node* last = 0; }
    : ( s=statement { if (!r) r = node(St_node::BLOCK); append(r, s, &last); } )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 28); }

conditional_statement returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* c = 0; St_node* t = 0; St_node* e = 0; }
    : i:"if" LP c=expression RP t=statement
      ( options { greedy = true; } : "else" e=statement )?
      {
          r = keyword_node(St_node::CONDITIONAL_STATEMENT, i, true);
          r->add_child(c);
          r->add_child(t);
          r->add_child(e);
      }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 39); r = 0; }

iteration_statement returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* c = 0; St_node* b = 0; St_node* i = 0; St_node* it = 0; }
    : w:"while" LP c=expression RP b=statement
      { r = keyword_node(St_node::WHILE_LOOP, w, false); r->add_child(c); r->add_child(b); }
    | d:"do" b=statement "while" LP c=expression RP SEMI
      { r = keyword_node(St_node::DO_WHILE_LOOP, d, false); r->add_child(c); r->add_child(b); }
    | f:"for" LP ( i=condition )? SEMI ( c=expression )? SEMI ( it=expression )? RP b=statement
      {
          r = keyword_node(St_node::FOR_LOOP, f, false);
          r->add_child(make(St_node::FOR_INIT, 0, i));
          r->add_child(make(St_node::FOR_CONDITION, 0, c));
          r->add_child(make(St_node::FOR_ITERATOR, 0, it));
          r->add_child(b);
      }
    | e:"foreach" LP c=expression RP b=statement
      { r = keyword_node(St_node::FOREACH_LOOP, e, false); r->add_child(c); r->add_child(b); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 39); r = 0; }

condition returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; St_node* t = 0; St_node* name = 0; }
    : { trial(TRIAL_CONDITION) }? e=expression { r = make(St_node::CONDITION, "expression", e); }
    | t=type_specifier n:IDENTIFIER { name = leaf(St_node::IDENTIFIER, n); } ASSIGN e=expression
      { r = make(St_node::CONDITION, "declaration", t, name, e); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 12); r = 0; }

jump_statement returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; }
    : b:"break" { r = keyword_node(St_node::BREAK_STATEMENT, b, true); } SEMI
    | c:"continue" { r = keyword_node(St_node::CONTINUE_STATEMENT, c, true); } SEMI
    | t:"return" ( e=expression )?
      { r = keyword_node(St_node::RETURN_STATEMENT, t, true); r->add_child(e); }
      SEMI
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 39); }

switch_statement returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; St_node* c = 0; St_node* last = 0; }
    : s:"switch" LP e=assignment_expression RP
      { r = keyword_node(St_node::SWITCH_STATEMENT, s, false); append(r, e, &last); }
      LC ( c=switch_case { append(r, c, &last); } )+ RC
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 39); }

switch_case returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* v = 0; St_node* s = 0; St_node* last = 0; }
    : ( d:"default" { r = keyword_node(St_node::SWITCH_DEFAULT, d, false); }
      | c:"case" v=switch_case_value
        { r = keyword_node(St_node::SWITCH_CASE, c, false); append(r, v, &last); }
      )
      COLON
      ( s=statement { place_label_statement(s, r); append(r, s, &last); } )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 45); }

switch_case_value returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* l = 0; }
    : MINUS l=literal_value { r = make(St_node::UNARY_EXPRESSION, "-", l); }
    | r=literal_value
    | PLUS r=literal_value
    | a:IDENTIFIER { r = leaf(St_node::VARIABLE_ID, a); }
    | b:IDENTIFIER CLCL c:IDENTIFIER { r = joined_name(b, c); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 38); r = 0; }

// ---------------------------------------------------------------------------------------------
// Expressions

expression returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; St_node* list = 0; St_node* last = 0; }
    : r=assignment_expression
      ( COMMA e=assignment_expression
        {
            if (!list) {
                list = node(St_node::EXPRESSION_LIST);
                append(list, r, &last);
                r = list;
            }
            append(list, e, &last);
        }
      )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 25); r = 0; }

assignment_expression returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* l = 0; St_node* e = 0; St_node* top = 0; St_node* latest = 0; const char* op = 0; }
    : l=conditional_expression { r = l; }
      ( op=assignment_operator e=conditional_expression { r = assignment(&top, &latest, op, l, e); } )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 20); r = top; }

assignment_operator returns [const char* op = 0]
    { Rule_guard guard(this, 0); }
    : ASSIGN { op = "="; }
    | DIVIDE_EQUAL { op = "/="; }
    | PLUS_EQUAL { op = "+="; }
    | MINUS_EQUAL { op = "-="; }
    | STAR_EQUAL { op = "*="; }
    | MOD_EQUAL { op = "%="; }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 43); op = 0; }

conditional_expression returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* t = 0; St_node* f = 0; bool built = false; }
    : r=logical_or_expression
      ( QUESTIONMARK t=expression COLON f=conditional_expression
        { r = make(St_node::CONDITIONAL_EXPRESSION, 0, r, t, f); built = true; }
      )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 46); if (!built) r = 0; }

logical_or_expression returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; bool built = false; }
    : r=logical_xor_expression
      ( OR e=logical_xor_expression { r = make(St_node::OR_EXPRESSION, "||", r, e); built = true; } )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 46); if (!built) r = 0; }

logical_xor_expression returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; bool built = false; }
    : r=logical_and_expression
      ( XOR e=logical_and_expression { r = make(St_node::XOR_EXPRESSION, "^^", r, e); built = true; } )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 47); if (!built) r = 0; }

logical_and_expression returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; bool built = false; }
    : r=equality_expression
      ( AND e=equality_expression { r = make(St_node::AND_EXPRESSION, "&&", r, e); built = true; } )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 48); if (!built) r = 0; }

equality_expression returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; bool built = false; const char* op = 0; }
    : r=relational_expression
      ( ( EQUAL { op = "=="; } | NOT_EQUAL { op = "!="; } ) e=relational_expression
        { r = make(St_node::EQUALITY_EXPRESSION, op, r, e); built = true; }
      )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 49); if (!built) r = 0; }

relational_expression returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; bool built = false; const char* op = 0; }
    : r=additive_expression
      ( op=relational_op e=additive_expression
        { r = make(St_node::RELATIONAL_EXPRESSION, op, r, e); built = true; }
      )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 50); if (!built) r = 0; }

relational_op returns [const char* op = 0]
    { Rule_guard guard(this, 0); }
    : LESS_THAN { op = "<"; }
    | LESS_OR_EQUAL { op = "<="; }
    | GREATER_THAN { op = ">"; }
    | GREATER_OR_EQUAL { op = ">="; }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 43); op = 0; }

additive_expression returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; bool built = false; const char* op = 0; }
    : r=multiplicitive_expression
      ( ( PLUS { op = "+"; } | MINUS { op = "-"; } ) e=multiplicitive_expression
        { r = make(St_node::ADDITIVE_EXPRESSION, op, r, e); built = true; }
      )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 51); if (!built) r = 0; }

multiplicitive_expression returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* e = 0; bool built = false; const char* op = 0; }
    : r=cast_expression
      ( ( STAR { op = "*"; } | DIVIDE { op = "/"; } | MOD { op = "%"; } ) e=cast_expression
        { r = make(St_node::MULTIPLICATIVE_EXPRESSION, op, r, e); built = true; }
      )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 52); if (!built) r = 0; }

cast_expression returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* t = 0; St_node* e = 0; }
    : { trial(TRIAL_CAST) }? LP t=simple_type_specifier RP e=prefix_expression
      { r = make(St_node::CONSTRUCTOR_CALL, 0, t, make(St_node::CALL_ARGUMENTS, 0, e)); }
    | r=prefix_expression
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 54); r = 0; }

prefix_expression returns [St_node* r = 0]
    {
        Rule_guard guard(this, &r, MEMO_PREFIX);
        if (guard.skipped())
            return r;
        St_node* e = 0;
        antlr::RefToken t = LT(1);
    }
    : "uniform" e=prefix_expression { r = make(St_node::UNIFORM_OPERATOR_EXPRESSION, 0, e); }
    | ( MINUS | NOT | PLUS ) e=prefix_expression
      { r = make(St_node::UNARY_EXPRESSION, t->getText().c_str(), e); }
    | PLUSPLUS e=prefix_expression { r = make(St_node::PRE_INCREMENT_EXPRESSION, "++", e); }
    | MINUSMINUS e=prefix_expression { r = make(St_node::PRE_DECREMENT_EXPRESSION, "--", e); }
    | r=postfix_expression
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 54); r = 0; }

postfix_expression returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* i = 0; St_node* m = 0; }
    : r=primary_expression
      ( LB i=expression RB { r = make(St_node::INDEX_EXPRESSION, 0, r, i); }
      | PLUSPLUS { r = make(St_node::POST_INCREMENT_EXPRESSION, "++", r); }
      | MINUSMINUS { r = make(St_node::POST_DECREMENT_EXPRESSION, "--", r); }
      | DOT m=class_member_reference { r = make(St_node::SELECTION_EXPRESSION, 0, r, m); }
      )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 54); }

primary_expression returns [St_node* r = 0]
    { Rule_guard guard(this, &r); bool parenthesised = false; }
    : r=operator_call
    | r=literal_value
    | LP { parenthesised = true; } r=expression RP
    | r=function_call
    | { trial(TRIAL_CONSTRUCTOR) }? r=constructor_call
    | { trial(TRIAL_QUALIFIED) }? a:IDENTIFIER CLCL b:IDENTIFIER { r = joined_name(a, b); }
    | c:IDENTIFIER { r = leaf(St_node::VARIABLE_ID, c); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 32); if (!parenthesised) r = 0; }

function_call returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* a = 0; }
    : n:IDENTIFIER LP ( a=call_arguments )? RP
      { r = leaf(St_node::FUNCTION_CALL, n); r->add_child(a); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 32); r = 0; }

operator_call returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* a = 0; const char* op = 0; }
    : o:"operator" op=operator_func LP ( a=call_arguments )? RP
      { r = operator_name(o, op, St_node::FUNCTION_CALL); r->add_child(a); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 32); r = 0; }

constructor_call returns [St_node* r = 0]
    {
        Rule_guard guard(this, &r, MEMO_CONSTRUCTOR);
        if (guard.skipped())
            return r;
        St_node* t = 0;
        St_node* a = 0;
    }
    : t=type_specifier LP ( a=call_arguments )? RP
      { r = make(St_node::CONSTRUCTOR_CALL, 0, t, a); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 32); r = 0; }

class_member_reference returns [St_node* r = 0]
    { Rule_guard guard(this, &r); }
    : { LA(2) != LP }? a:IDENTIFIER { r = leaf(St_node::MEMBER_VARIABLE_ID, a); }
    | r=function_call { if (r) r->set_node_type(St_node::METHOD_CALL); }
    | r=operator_call { if (r) r->set_node_type(St_node::METHOD_CALL); }
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 32); r = 0; }

call_arguments returns [St_node* r = 0]
    { Rule_guard guard(this, &r); St_node* a = 0; St_node* last = 0; }
    : { LA(2) == RP }? v:"void" { r = literal(St_node::CALL_ARGUMENTS, v, 0); }
    | ( a=array_initializer | a=assignment_expression )
      { r = node(St_node::CALL_ARGUMENTS); append(r, a, &last); }
      ( COMMA ( a=array_initializer | a=assignment_expression ) { append(r, a, &last); } )*
    ;
    exception catch [antlr::RecognitionException& ex] { recover_rule(ex, 24); }

// ---------------------------------------------------------------------------------------------
// Lexer

class Korvid_lexer extends Lexer;
options {
    importVocab = KorvidVocab;
    exportVocab = Korvid_parser;
    k = 3;
    charVocabulary = '\3'..'\377';
    testLiterals = true;
    caseSensitive = true;
    caseSensitiveLiterals = true;
    defaultErrorHandler = false;
}
{
public:
    // Line ends count lines but leave the column alone: columns are offsets into the text.
    void newline() { ++inputState->line; }

    // The library's own forms add one character through a general string replace and clear
    // the text by assigning an empty C string; a token's characters are the lexer's busiest
    // path.
    void append(char c)
    {
        if (saveConsumedInput)
            text.push_back(c);
    }
    // Every lexer rule asks for the next characters many times over; from the front end's own
    // text input they are answered inline, without the two virtual calls of the library's path.
    // Final, so that the rules generated into this class call it directly.
    int LA(unsigned int i) final
    {
        if (Text_input* input = text_input())
            return input->peek(i);
        return antlr::CharScanner::LA(i);
    }
    // A character per call of each: the library's forms reach LA, append and the input through
    // virtual calls. These do what the library does, inline on the front end's text input.
    void consume() final
    {
        Text_input* input = text_input();
        if (!input) {
            antlr::CharScanner::consume();
            return;
        }
        if (inputState->guessing == 0) {
            const int c = input->peek(1);
            append(static_cast<char>(c));
            if (c == '\t')
                tab();
            else
                ++inputState->column;
        }
        input->advance();
    }
    using antlr::CharScanner::match;
    void match(int c) final
    {
        const int la_1 = LA(1);
        if (la_1 != c)
            throw antlr::MismatchedCharException(la_1, c, false, this);
        consume();
    }
    void match(const char* s) final
    {
        while (*s != '\0') {
            const int la_1 = LA(1), c = (*s++ & 0xFF);
            if (la_1 != c)
                throw antlr::MismatchedCharException(la_1, c, false, this);
            consume();
        }
    }
    void matchNot(int c) final
    {
        const int la_1 = LA(1);
        if (la_1 == c)
            throw antlr::MismatchedCharException(la_1, c, true, this);
        consume();
    }
    void matchRange(int c1, int c2) final
    {
        const int la_1 = LA(1);
        if (la_1 < c1 || la_1 > c2)
            throw antlr::MismatchedCharException(la_1, c1, c2, false, this);
        consume();
    }
    void resetText()
    {
        text.clear();
        inputState->tokenStartColumn = inputState->column;
        inputState->tokenStartLine = inputState->line;
    }

    // Most of a shader is blanks, names, plain numbers and operators. These read them whole
    // from the front end's text input, with the positions, texts and types the generated rules
    // give them, instead of a call or two per character; anything else (comments, strings,
    // directives, numbers with exponents or suffixes, the end, every error) is left to
    // nextToken. skip_blanks passes over a run of blanks the way the blank rule reads it but
    // makes no token, for a reader that drops blank tokens anyway: true when it passed any.
    bool skip_blanks()
    {
        Text_input* input = text_input();
        if (!input || inputState->guessing != 0)
            return false;
        const unsigned char* start = input->here();
        const unsigned char* at = start;
        const unsigned char* end = input->end();
        for (; at < end; ++at) {
            const unsigned char c = *at;
            if (c == ' ') {
                ++inputState->column;
            } else if (c == '\t') {
                tab();
            } else if (c == '\n' || c == '\r') {
                ++inputState->column;
                if (c == '\r' && at + 1 < end && at[1] == '\n') {
                    ++inputState->column;
                    ++at;
                }
                newline();
            } else {
                break;
            }
        }
        input->skip(static_cast<size_t>(at - start));
        return at != start;
    }
    // The next token when it is a name, a plain number or an operator; null otherwise.
    antlr::RefToken plain_token()
    {
        Text_input* input = text_input();
        if (!input || inputState->guessing != 0 || !saveConsumedInput)
            return antlr::RefToken();
        const unsigned char* at = input->here();
        const unsigned char* end = input->end();
        const size_t left = static_cast<size_t>(end - at);
        if (left == 0)
            return antlr::RefToken();
        const unsigned char c = at[0];
        const unsigned char next = left > 1 ? at[1] : 0;
        size_t length = 1;
        int type = antlr::Token::INVALID_TYPE;
        if (name_start(c)) {
            while (length < left && name_part(at[length]))
                ++length;
            type = IDENTIFIER;
        } else if (digit(c)) {
            // Octal and hexadecimal numbers go to the rules, as does any number followed by a
            // letter (an exponent, a suffix) or a second point.
            if (c == '0' && (digit(next) || next == 'x' || next == 'X'))
                return antlr::RefToken();
            while (length < left && digit(at[length]))
                ++length;
            type = INT_CONSTANT;
            if (length < left && at[length] == '.') {
                ++length;
                while (length < left && digit(at[length]))
                    ++length;
                type = FLOAT_CONSTANT;
            }
            if (length < left && (name_part(at[length]) || at[length] == '.'))
                return antlr::RefToken();
        } else {
            type = operator_type(c, next, &length);
            if (type == antlr::Token::INVALID_TYPE)
                return antlr::RefToken();
        }
        // As makeToken makes it, with the text set in place rather than copied twice.
        Korvid_token* made = new Korvid_token;
        made->set_text(reinterpret_cast<const char*>(at), length);
        made->setType(keyword_type(made->text_ref(), type));
        made->setLine(inputState->line);
        made->setColumn(inputState->column);
        antlr::RefToken token(made);
        inputState->tokenStartColumn = inputState->column;
        inputState->tokenStartLine = inputState->line;
        inputState->column += static_cast<int>(length);
        input->skip(length);
        _returnToken = token;
        return token;
    }

    // Every token as the library makes it, from the front end's token memory.
    antlr::RefToken makeToken(int t)
    {
        antlr::RefToken token(new Korvid_token);
        token->setType(t);
        token->setColumn(inputState->tokenStartColumn);
        token->setLine(inputState->tokenStartLine);
        return token;
    }

    // Every token's text is looked up among the keywords: a hash table made once from the
    // generated keyword table (the same in every lexer) instead of an ordered search.
    // (No "override" in this class: the generated members around these carry none either.)
    int testLiteralsTable(int ttype) const { return keyword_type(text, ttype); }
    int testLiteralsTable(const std::string& word, int ttype) const
    {
        return keyword_type(word, ttype);
    }

private:
    // The input when it is the front end's text input read case-sensitively, else null.
    Text_input* text_input()
    {
        antlr::InputBuffer* input = &inputState->getInput();
        if (input != m_checked_input) {
            m_checked_input = input;
            m_text_input = dynamic_cast<Text_input*>(input);
        }
        return caseSensitive ? m_text_input : nullptr;
    }

    antlr::InputBuffer* m_checked_input = nullptr;
    Text_input* m_text_input = nullptr;

    // Most token texts (names of one letter, blanks, operators) are no keyword by their
    // length or first character alone: those are answered without hashing the text.
    struct Keyword_index {
        std::unordered_map<std::string, int> types;
        bool first[256] = {};
        bool length[64] = {};
        size_t longest = 0;
    };
    static Keyword_index make_keyword_index(const std::map<std::string, int>& words)
    {
        Keyword_index index;
        for (const auto& word : words) {
            index.types.insert(word);
            if (word.first.empty())
                continue;
            index.first[static_cast<unsigned char>(word.first[0])] = true;
            index.length[std::min<size_t>(word.first.size(), 63)] = true;
            index.longest = std::max(index.longest, word.first.size());
        }
        return index;
    }
    int keyword_type(const std::string& word, int ttype) const
    {
        static const Keyword_index keywords = make_keyword_index(
            std::map<std::string, int>(literals.begin(), literals.end()));
        const size_t size = word.size();
        if (size > 0 && (size > keywords.longest || !keywords.first[static_cast<unsigned char>(word[0])] ||
                         !keywords.length[std::min<size_t>(size, 63)]))
            return ttype;
        auto found = keywords.types.find(word);
        return found == keywords.types.end() ? ttype : found->second;
    }

    static bool name_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool name_part(int c) { return name_start(c) || (c >= '0' && c <= '9'); }
    // The operator starting with `c` (then `next`) as the generated rules decide it, its
    // length in `length`; INVALID_TYPE for what the rules must read (comments, directives,
    // a lone '&', '|' or '^', a point, a backslash, anything else).
    static int operator_type(int c, int next, size_t* length)
    {
        switch (c) {
        case ';': return SEMI;
        case ',': return COMMA;
        case '(': return LP;
        case ')': return RP;
        case '[': return LB;
        case ']': return RB;
        case '{': return LC;
        case '}': return RC;
        case '?': return QUESTIONMARK;
        case '~': return TILDE;
        default: break;
        }
        struct Pair {
            char first, second;
            int type;
        };
        static const Pair pairs[] = {
            {'&', '&', AND},           {'|', '|', OR},           {'^', '^', XOR},
            {':', ':', CLCL},          {'=', '=', EQUAL},        {'!', '=', NOT_EQUAL},
            {'<', '=', LESS_OR_EQUAL}, {'>', '=', GREATER_OR_EQUAL}, {'+', '=', PLUS_EQUAL},
            {'+', '+', PLUSPLUS},      {'-', '=', MINUS_EQUAL},  {'-', '-', MINUSMINUS},
            {'*', '=', STAR_EQUAL},    {'%', '=', MOD_EQUAL},    {'/', '=', DIVIDE_EQUAL},
        };
        for (const Pair& pair : pairs)
            if (c == pair.first && next == pair.second) {
                *length = 2;
                return pair.type;
            }
        if (c == '/' && (next == '*' || next == '/'))
            return antlr::Token::INVALID_TYPE;
        switch (c) {
        case ':': return COLON;
        case '=': return ASSIGN;
        case '!': return NOT;
        case '<': return LESS_THAN;
        case '>': return GREATER_THAN;
        case '/': return DIVIDE;
        case '+': return PLUS;
        case '-': return MINUS;
        case '*': return STAR;
        case '%': return MOD;
        default: return antlr::Token::INVALID_TYPE;
        }
    }

    // The kind of number ahead is decided by scanning characters, so no number is lexed by a
    // trial match that throws when it fails.
    static bool digit(int c) { return c >= '0' && c <= '9'; }
    int digits_from(int i) { while (digit(LA(i))) ++i; return i; }
    // Digits, an exponent and its digits: "12e5", "1E-3".
    bool exponent_ahead()
    {
        int i = digits_from(1);
        if (i == 1 || (LA(i) != 'e' && LA(i) != 'E'))
            return false;
        ++i;
        if (LA(i) == '+' || LA(i) == '-')
            ++i;
        return digit(LA(i));
    }
    // A point with digits after it, or digits with a point after them: ".5", "1.".
    bool point_ahead()
    {
        if (LA(1) == '.')
            return digit(LA(2));
        int i = digits_from(1);
        return i > 1 && LA(i) == '.';
    }
}

// A run of blanks is one token: the parser never sees them, and a token per blank was
// half the tokens of indented code.
WS_ : ( ' ' | '\t' | EndOfLine )+ ;

protected
EndOfLine
    : ( options { generateAmbigWarnings = false; } : "\r\n" | '\r' | '\n' ) { newline(); }
    ;

IDENTIFIER options { testLiterals = true; }
    : ( 'a'..'z' | 'A'..'Z' | '_' ) ( 'a'..'z' | 'A'..'Z' | '_' | '0'..'9' )*
    ;

STRING_CONSTANT : '"' ( ESCAPE_CHAR | ~( '\n' | '\r' | '"' | '\\' ) )* '"' ;

ESCAPE_CHAR : '\\' ( 'a' | 'b' | 'f' | 'n' | 't' | '\\' | '\'' | '"' ) ;

BACKSLASH : '\\' ;

Comment
    : "/*"
      ( { LA(2) != '/' }? '*'
      | EndOfLine
      | ~( '\n' | '\r' | '*' )
      )*
      "*/" { $setType(antlr::Token::SKIP); }
    ;

// Many editors end a file's last line without a line end, also when that line is a comment.
CPPComment : "//" ( ~( '\n' | '\r' ) )* ( EndOfLine )? { $setType(antlr::Token::SKIP); } ;

INCLUDE : '#' "include" ( ' ' | '\t' )* '<' ( ~( '\n' | '\r' | '>' ) )+ '>' ;
IMPORT : '#' "import" ( ' ' | '\t' )* '<' ( ~( '\n' | '\r' | '>' ) )+ '>' ;
VERSION : '#' "version" ( ' ' | '\t' )* DIGIT ( '.' DIGIT )* ;
POUND : '#' ;

protected DIGIT : '0'..'9' ;

Number
    : { exponent_ahead() }?
      ( DIGIT )+ ( 'e' | 'E' ) ( '+' | '-' )? ( DIGIT )+ { _ttype = FLOAT_CONSTANT; }
      (   ( 'h' | 'H' ) { _ttype = HALF_CONSTANT; }
        | ( 'f' | 'F' )
        | ( 'd' | 'D' ) { _ttype = DOUBLE_CONSTANT; }
      )?
    | { LA(1) == '0' && (LA(2) == 'x' || LA(2) == 'X') }?
      '0' ( 'x' | 'X' ) ( '0'..'9' | 'A'..'F' | 'a'..'f' )+ { _ttype = HEX_INT_CONSTANT; }
    | { LA(1) == '0' && LA(2) >= '0' && LA(2) <= '7' }?
      '0' ( '0'..'7' )+ ( 'L' | 'l' )? { _ttype = OCT_INT_CONSTANT; }
    | { point_ahead() }?
      ( DIGIT )* '.' ( DIGIT )* ( ( 'e' | 'E' ) ( '+' | '-' ) ( DIGIT )+ )? { _ttype = FLOAT_CONSTANT; }
      (   ( 'h' | 'H' ) { _ttype = HALF_CONSTANT; }
        | ( 'f' | 'F' )
        | ( 'd' | 'D' ) { _ttype = DOUBLE_CONSTANT; }
      )?
    | { LA(1) == '.' }? '.' { _ttype = DOT; }
    | ( DIGIT )+ ( 'L' | 'l' )? { _ttype = INT_CONSTANT; }
    ;

SEMI : ';' ;
COMMA : ',' ;
LP : '(' ;
RP : ')' ;
LB : '[' ;
RB : ']' ;
LC : '{' ;
RC : '}' ;
QUESTIONMARK : '?' ;
TILDE : '~' ;
AND : "&&" ;
OR : "||" ;
XOR : "^^" ;
CLCL : "::" ;
COLON : ':' ;
EQUAL : "==" ;
ASSIGN : '=' ;
NOT_EQUAL : "!=" ;
NOT : '!' ;
LESS_OR_EQUAL : "<=" ;
LESS_THAN : '<' ;
GREATER_OR_EQUAL : ">=" ;
GREATER_THAN : '>' ;
DIVIDE_EQUAL : "/=" ;
DIVIDE : '/' ;
PLUS_EQUAL : "+=" ;
PLUSPLUS : "++" ;
PLUS : '+' ;
MINUS_EQUAL : "-=" ;
MINUSMINUS : "--" ;
MINUS : '-' ;
STAR_EQUAL : "*=" ;
STAR : '*' ;
MOD_EQUAL : "%=" ;
MOD : '%' ;
