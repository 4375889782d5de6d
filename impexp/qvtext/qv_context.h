// The state of one parse of a text scene file that the scanner keeps between its calls: the
// stack of open files (the outermost file and the ".qv" files it includes) with their read
// buffers and directories, the conditional directives, the importer variables, the token
// text and the semantic value handed to the grammar.
//
//   Import_env env(registry);
//   Context context(env);
//   context.push_file("room.qv");
//   for (int token = qv_yylex(&context); token >= 0; token = qv_yylex(&context)) ...
//
// The readers of shader-declaration files that "$include" hands ".kvd" and ".xkvd" names to,
// the transaction they read into and the search-path contexts of the opened files belong to
// the import environment.
#ifndef IMPEXP_QVTEXT_QV_CONTEXT_H
#define IMPEXP_QVTEXT_QV_CONTEXT_H

#include "base/disk/file.h"
#include "db/core/types.h"
#include "impexp/core/impexp.h"
#include "impexp/qvtext/import_env.h"
#include "impexp/qvtext/light_collection.h"
#include "impexp/qvtext/scene_tracker.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace IMPQV {

const size_t READ_BUFFER_SIZE = 4096;
const size_t TOKEN_BUFFER_SIZE = 4096;
// Files open at once, the outermost one included; an include past this is refused.
const size_t MAX_OPEN_FILES = 64;

// One open file.
struct File_description {
    int line = 1;
    int last_char = 0;
    std::unique_ptr<DISK::File> file;
    std::unique_ptr<char[]> buffer{new char[READ_BUFFER_SIZE]};
    size_t position = 0;
    size_t end = 0;
    bool ended = false; // the file yielded no more bytes
    // The path the file was opened under, against which a second opening is refused.
    std::string path;
};

// Directory part (up to and including the last '/' or '\\') and file part of a path; a
// path without a separator is both.
std::pair<std::string, std::string> split_file_name(const char* path);

// The semantic value of the last token.
struct Token_value {
    char* text = nullptr; // a symbol or quoted string, array-allocated; the grammar frees it
    int32_t integer = 0;
    double floating = 0.0;
    int32_t byte_count = 0; // a byte string: its length and array-allocated bytes
    unsigned char* bytes = nullptr;
    float vector[3] = {0, 0, 0};
};

class Context {
public:
    // Elements go into `assembly`, or straight into the transaction without one.
    explicit Context(Import_env& env, SCENE::Assembly_base* assembly = nullptr);
    ~Context();

    // Hands the transaction to the scene tracker and clears its render data.
    void init(DB::Transaction* transaction) { scene_tracker.init(transaction); }
    void activate_assembly() { scene_tracker.activate_assembly(); }
    void push_namespace(const char* name) { scene_tracker.push_namespace(name); }
    bool pop_namespace() { return scene_tracker.pop_namespace(); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The look-ahead becomes a newline, so that a file is scanned from a fresh line.
    void reset();

    // Opens `name` (null: standard input) as the new innermost file. An included name is
    // looked for after the includer's directory, then as written, on the "include" path.
    // False, with a message, for a file already open or one nesting too deep.
    bool push_file(const char* name);
    void pop_file();
    void clean_up();
    size_t get_stack_size() const { return m_files.size(); }
    File_description* top_file() { return m_files.empty() ? nullptr : &m_files.back(); }
    const char* get_current_directory() const
    {
        return m_directories.empty() ? nullptr : m_directories.back().c_str();
    }

    // Conditional directives.
    bool is_skip_active() const { return m_unread_sections > 0; }
    bool handle_if();
    void handle_def(const char* name, bool want_defined);
    void handle_equal(const char* name, const char* value, bool want_equal);
    void handle_else();
    void handle_elseif(const char* name, const char* value);
    void handle_endif();

    void set_variable(const char* name, const char* value);
    const char* get_variable(const char* name) const;

    void set_progress_frequency(unsigned frequency) { progress_frequency = frequency; }

    // How often a message of this level (0 to 4) and number was issued before; counts this
    // one. Other levels are not counted and give 0.
    int issue_msg(int level, int number);

    IMPEXP::Reader_callback* get_parser_cb(const char* name) const
    {
        return m_env.get_parser_cb(name);
    }
    Import_env& get_env() const { return m_env; }

    // Frees the texts and bytes of the last token, for callers that do not hand them on.
    void free_token_value();

    Scene_tracker scene_tracker;
    // Made by the first light statement; one entry per light name.
    std::unique_ptr<Light_collection> light_collection;

    // Scanner state.
    int ch = '\n';
    bool code_block = false;
    char text[TOKEN_BUFFER_SIZE];
    int32_t len = 0;
    Token_value value;
    // A look-ahead the grammar had read when it paused after a render statement: the next
    // parse call starts with it, so no token is lost. Owns its texts and bytes.
    int pending_token = -1;
    Token_value pending_value;

    // Set by the grammar: a frame block began (the old syntax), and the import's transaction
    // was found closed.
    bool old_syntax = false;
    // The group of the last frame block, which later lights and objects of the old syntax join.
    DB::Tag frame_group;
    bool transaction_closed = false;
    unsigned progress_frequency = 0;
    // Binary scalar data the grammar asks for: when `scalars_expected` is set, the next
    // back-quoted token fills `scalars` with `scalar_count` words, and the mode ends with it.
    // The count comes from the file: the words are kept as they arrive, never reserved.
    bool scalars_expected = false;
    uint64_t scalar_count = 0;
    std::vector<uint32_t> scalars;

private:
    struct Section {
        bool reading;  // the current branch is read
        bool any_read; // a branch of the section has been read
        bool whole;    // opened in skipped text: skipped whole
    };
    void open_section(bool condition);
    void set_reading(Section& section, bool reading);
    bool open_file_trial(const char* name, DISK::File& file, std::string& found);

    std::vector<File_description> m_files;
    std::vector<std::string> m_directories;
    std::vector<Section> m_sections;
    size_t m_unread_sections = 0;
    std::map<std::string, std::string> m_variables;
    std::map<int, int> m_messages[5];
    Import_env& m_env;
};

} // namespace IMPQV
} // namespace QV

#endif
