/*
 * Reads shader rules from XML with expat and writes them back as XML. parse and parse_text feed a
 * new parser block by block; its callbacks pass known elements to the start and end methods, which
 * append to the collect and evaluation rule lists. m_current_shader carries the enclosing shader's
 * name from its start tag to the collect elements inside it, so it is cleared at the end tag and
 * again after each parse. Neither parse function empties the lists, so rules from several sources
 * add up in the order read.
 */
#include "softshader/simplify/xml_simshader.h"

#include "base/log/log.h"

#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace QV {
namespace SSHAD {

namespace {

// The names an evaluation rule may set. Raising the size without adding a name leaves a null
// entry, which the strcmp in valid_eval_name cannot take.
const char* const all_eval_name[31] = {
    "altu",         "altv",          "ambience",      "ambient",        "ambient_occlusion",
    "brdf",         "decay_rate",    "diffuse",       "diffuse_coeff",  "displace_factor",
    "env_color1",   "env_color2",    "ior",           "maxu",           "maxv",
    "method",       "minu",          "minv",          "reflectivity",   "reflectivity_color",
    "repu",         "repv",          "shininess",     "specular",       "swap",
    "texture",      "transparency",  "transparency_color", "u_torus",   "v_torus",
    "fresnel"};

// Also decides where input ends: a block shorter than this counts as the last one.
const std::size_t block_size = 8192;

// The text goes through "%s", so a percent sign in a file name is not taken as a format.
void io_error(int number, const std::string& text)
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_SIMS, LOG::ILogger::IO, number, "%s", text.c_str());
}

// Expat passes names and values alternately and ends the list with a null, hence the step of two.
// An absent attribute gives null, which is passed on to the handlers.
const char* attribute(const char** attributes, const char* name)
{
    for (int i = 0; attributes && attributes[i]; i += 2)
        if (std::strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    return nullptr;
}

// Elements with other names are skipped without a message, but their children still arrive here.
void XMLCALL on_start(void* user, const char* name, const char** attributes)
{
    Xml_simshader* rules = static_cast<Xml_simshader*>(user);
    if (std::strcmp(name, "simshader") == 0)
        rules->start_simshader(attribute(attributes, "version"));
    else if (std::strcmp(name, "shader") == 0)
        rules->start_shader(attribute(attributes, "name"));
    else if (std::strcmp(name, "collect") == 0)
        rules->start_collect(attribute(attributes, "parameter"), attribute(attributes, "collect_name"));
    else if (std::strcmp(name, "eval") == 0)
        rules->start_eval(attribute(attributes, "name"), attribute(attributes, "rule"));
}

void XMLCALL on_end(void* user, const char* name)
{
    if (std::strcmp(name, "shader") == 0)
        static_cast<Xml_simshader*>(user)->end_shader();
}

struct Parser_deleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
// XML_Parser is itself a pointer type, so the pointer is stripped before unique_ptr adds its own.
typedef std::unique_ptr<std::remove_pointer<XML_Parser>::type, Parser_deleter> Parser;

// The result is empty if expat cannot create a parser. The parser keeps the rules pointer for its
// callbacks, so the object must outlive it.
Parser make_parser(Xml_simshader* rules)
{
    Parser parser(XML_ParserCreate(nullptr));
    if (parser) {
        XML_SetUserData(parser.get(), rules);
        XML_SetElementHandler(parser.get(), on_start, on_end);
    }
    return parser;
}

// False after logging the parser's error.
bool feed(XML_Parser parser, const char* data, std::size_t size, bool last,
          const std::string& source_name)
{
    // The cast to int loses nothing, as callers pass at most block_size bytes. With last set,
    // expat also reports a document that ends too early.
    if (XML_Parse(parser, data, int(size), last) != XML_STATUS_ERROR)
        return true;
    char line[32];
    std::snprintf(line, sizeof line, "%lu", static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
    io_error(3, source_name + ": " + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " + line +
                    "\n");
    return false;
}

// Tab, newline and carriage return become character references because an XML parser turns the raw
// characters in an attribute into spaces. Going through the input once keeps an inserted & from
// being escaped again.
void escape_into(std::string& out, const std::string& value)
{
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
}

void add_attribute(std::string& out, const char* name, const std::string& value)
{
    out += ' ';
    out += name;
    out += "=\"";
    escape_into(out, value);
    out += '"';
}

} // namespace

void Xml_simshader::parse(const char* file_name)
{
    std::string name = file_name ? file_name : "";
    std::FILE* file = file_name ? std::fopen(file_name, "rb") : nullptr;
    if (!file) {
        io_error(3, "Cannot open file " + name);
        return;
    }
    Parser parser = make_parser(this);
    if (parser) {
        char buffer[block_size];
        for (;;) {
            std::size_t got = std::fread(buffer, 1, block_size, file);
            // A file of exactly 16384 bytes gives two full blocks and then an empty one, which
            // closes the document.
            bool last = got < block_size;
            if (!feed(parser.get(), buffer, got, last, name) || last)
                break;
        }
    }
    std::fclose(file);
    // A parse that stops on an error inside a shader element never sees its end tag. Without this,
    // the next parse would give that name to collect rules outside a shader.
    m_current_shader.clear();
}

void Xml_simshader::parse_text(const std::string& text, const std::string& source_name)
{
    Parser parser = make_parser(this);
    if (!parser)
        return;
    std::size_t at = 0;
    for (;;) {
        // Same end rule as for files: empty text is fed once as an empty last block, which expat
        // rejects as having no root element.
        std::size_t got = text.size() - at < block_size ? text.size() - at : block_size;
        bool last = got < block_size;
        if (!feed(parser.get(), text.data() + at, got, last, source_name) || last)
            break;
        at += got;
    }
    m_current_shader.clear();
}

// A missing version leaves m_version as it was, while one without a usable number sets it to 0.
void Xml_simshader::start_simshader(const char* version)
{
    if (!version)
        return;
    // The C library's strtod would follow the process's locale; a rule file is read alike
    // everywhere.
    double value = 0;
    const char* end = version + std::strlen(version);
    const char* p = version;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    std::string text(p, end);
    std::size_t length = 0;
    while (length < text.size() && std::strchr("0123456789.eE+-", text[length]))
        ++length;
    // Looks for the longest start of the text that parse_rule_number accepts. For "1.5beta" the
    // scan above stops at the b, so "1.5" is tried first; if that were refused, "1." would follow.
    for (; length > 0; --length)
        if (parse_rule_number(text.substr(0, length), value))
            break;
    m_version = length > 0 ? float(value) : 0.0f;
}

void Xml_simshader::start_shader(const char* name)
{
    m_current_shader = name ? name : "";
}

void Xml_simshader::end_shader()
{
    m_current_shader.clear();
}

// Outside a shader element the current name is empty, and the rule is stored with an empty class.
void Xml_simshader::start_collect(const char* parameter, const char* destination)
{
    m_collect_rules.emplace_back(m_current_shader.c_str(), parameter, destination);
}

void Xml_simshader::start_eval(const char* name, const char* rule)
{
    if (!name || !rule)
        return;
    if (!valid_eval_name(name)) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_SIMS, LOG::ILogger::IO, 4,
                                "The destination name %s for the evaluation rule is invalid", name);
        return;
    }
    // Accepted names contain no '=', so the first one separates name from rule even if the rule
    // has its own: "diffuse=a==b" splits into diffuse and a==b.
    m_eval_rules.push_back(std::string(name) + "=" + rule);
}

bool Xml_simshader::valid_eval_name(const char* name)
{
    if (!name)
        return false;
    for (const char* accepted : all_eval_name)
        if (std::strcmp(accepted, name) == 0)
            return true;
    return false;
}

// Only neighbouring collect rules of the same class share a shader element. A class that returns
// later gets a second element, which keeps the rules in their order.
std::string Xml_simshader::to_xml() const
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<simshader";
    add_attribute(out, "xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    add_attribute(out, "version", "1.0");
    out += ">\n";
    std::size_t i = 0;
    while (i < m_collect_rules.size()) {
        const std::string& shader = m_collect_rules[i].shader_class;
        out += "  <shader";
        add_attribute(out, "name", shader);
        out += ">\n";
        for (; i < m_collect_rules.size() && m_collect_rules[i].shader_class == shader; ++i) {
            const Collect_rule& rule = m_collect_rules[i];
            std::string parameter = rule.parameter;
            // An element index was split off the parameter, so it is put back in brackets: name x
            // with index 2 becomes x[2].
            if (rule.has_index)
                parameter += "[" + std::to_string(rule.element_index) + "]";
            out += "    <collect";
            add_attribute(out, "parameter", parameter);
            add_attribute(out, "collect_name", rule.destination);
            out += "/>\n";
        }
        out += "  </shader>\n";
    }
    for (const std::string& text : m_eval_rules) {
        std::size_t equal = text.find('=');
        out += "  <eval";
        add_attribute(out, "name", text.substr(0, equal));
        // Text without '=' is written as a name with an empty rule.
        add_attribute(out, "rule", equal == std::string::npos ? std::string() : text.substr(equal + 1));
        out += "/>\n";
    }
    out += "</simshader>\n";
    return out;
}

// The XML is built only when there is a log to receive it.
void Xml_simshader::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_SIMS, LOG::ILogger::PLUG, "%s", to_xml().c_str());
}

} // namespace SSHAD
} // namespace QV
