// Feeds arbitrary text through the real lexer and the preprocessor. The input holds up to
// eight files separated by the byte 0x01: the first is the text being parsed, the others are
// "f1.kvd" to "f7.kvd", which includes and imports can reach by those names.
#include "compiler/front12/preprocessor/front12_preprocessor.h"
#include "compiler/front12/testing/korvid_test_support.h"

#include "Korvid_lexer.hpp"
#include "Korvid_parserTokenTypes.hpp"

#include "compiler/syntax_tree/syntax_tree_node.h"

#include <antlr/ANTLRException.hpp>

#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using QV::FRONT12::Korvid_lexer;
using QV::FRONT12::Korvid_preprocessor;
using QV::SYNTAX_TREE::Compiler_error;
using QV::SYNTAX_TREE::St_node;
typedef QV::FRONT12::Korvid_parserTokenTypes T;

namespace {

class Memory_host : public Korvid_preprocessor::Host {
public:
    std::vector<std::string> files;

    std::string find_shaderfile(const std::string& name) override
    {
        int index = lookup(name);
        return index < 0 ? std::string() : "/virtual/f" + std::to_string(index) + ".kvd";
    }

    char* read_source_file(const char* name, std::string* found_path) override
    {
        int index = lookup(name);
        if (index < 0)
            return nullptr;
        const std::string& text = files[index];
        char* buffer = new char[text.size() + 1];
        memcpy(buffer, text.c_str(), text.size() + 1);
        if (found_path)
            *found_path = "/virtual/f" + std::to_string(index) + ".kvd";
        return buffer;
    }

    St_node* parse_expression(const char* text, std::vector<Compiler_error>* errors) override
    {
        return korvid_test::parse_condition(text, errors);
    }

private:
    // "fN.kvd", also with a directory in front of it.
    int lookup(const std::string& name) const
    {
        size_t slash = name.find_last_of('/');
        std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        if (base.size() != 6 || base[0] != 'f' || base.compare(2, 4, ".kvd") != 0)
            return -1;
        int index = base[1] - '0';
        if (index < 1 || index >= static_cast<int>(files.size()))
            return -1;
        return index;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Memory_host host;
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (host.files.size() < 8) {
        size_t end = input.find('\x01', start);
        host.files.push_back(input.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    Korvid_preprocessor::Preprocessor_symbols seed;
    seed["PI"].body.push_back(antlr::RefToken(new antlr::CommonToken(T::FLOAT_CONSTANT, "3.14f")));
    seed["SEEDED"];

    std::istringstream in(host.files[0]);
    Korvid_lexer lexer(in);
    lexer.setTabsize(1);
    std::set<std::string> dependencies;
    Korvid_preprocessor pp("main.kvd", &lexer);
    pp.set_host(&host);
    pp.set_dependencies(&dependencies);
    pp.set_symbols(&seed);
    try {
        // Every token reaches the parser in finite time; the bound only keeps runs short.
        for (int i = 0; i < 1000000; ++i)
            if (pp.nextToken()->getType() == T::EOF_)
                break;
    } catch (Korvid_preprocessor::PreprocessorException&) {
        if (pp.get_error_list()->size() != 1)
            __builtin_trap();
    } catch (antlr::ANTLRException&) {
    }
    Korvid_preprocessor::Preprocessor_symbols out = pp.get_symbols();
    return 0;
}
