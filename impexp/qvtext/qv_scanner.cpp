/*
 * Turns the characters of a scene file into tokens, one per call of qv_yylex, with its state kept
 * in the Context. The character in context->ch is a look-ahead that the routines share: a token
 * routine starts on the first character of its token and ends with the character behind it already
 * read. nextchar supplies these characters from the buffer of the innermost open file, and
 * qv_yylex pops that file when it ends. Skipping a line leaves its line end current, because a
 * directive is recognised only directly after one. Malformed input is logged and scanning goes on
 * with a substitute value.
 */
#include "impexp/qvtext/qv_scanner.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>

namespace QV {
namespace IMPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// A new entry must go in its strcmp place, or the search by halving misses it and perhaps its
// neighbours. Two spellings may share a token, as "c" and "cp" share 319.
struct Keyword {
    const char* text;
    // Never 0 in the table, since keyword_token returns 0 for a text that is no keyword.
    int token;
};

// Sorted in strcmp order, for the search by halving.
const Keyword KEY_WORDS[] = {
    {"acceleration", 263},
    {"accuracy", 264},
    {"adaptive", 265},
    {"all", 266},
    {"alpha", 267},
    {"alternate", 268},
    {"ambientocclusion", 269},
    {"ambrel", 464},
    {"angle", 270},
    {"any", 271},
    {"aperture", 272},
    {"apply", 273},
    {"approximate", 274},
    {"array", 275},
    {"aspect", 276},
    {"assembly", 277},
    {"attribute", 278},
    {"autofill", 279},
    {"autovolume", 280},
    {"b", 281},
    {"back", 282},
    {"basis", 283},
    {"bezier", 284},
    {"bias", 285},
    {"blue", 286},
    {"boolean", 287},
    {"border", 288},
    {"both", 289},
    {"box", 290},
    {"brdfdata", 291},
    {"bsp", 292},
    {"bspline", 293},
    {"buffer", 294},
    {"bump", 295},
    {"c", 319},
    {"call", 296},
    {"camera", 297},
    {"cardinal", 298},
    {"caustic", 299},
    {"cg", 300},
    {"child", 301},
    {"classification", 302},
    {"clip", 303},
    {"code", 304},
    {"collect", 305},
    {"color", 306},
    {"colorclip", 325},
    {"compress", 308},
    {"compression", 309},
    {"cone", 310},
    {"conic", 311},
    {"connect", 312},
    {"const", 313},
    {"contour", 315},
    {"contrast", 316},
    {"control", 317},
    {"corner", 318},
    {"cp", 319},
    {"crease", 320},
    {"crop", 314},
    {"curvature", 321},
    {"curve", 322},
    {"cusp", 323},
    {"cylinder", 324},
    {"d", 326},
    {"d2", 327},
    {"dart", 328},
    {"data", 329},
    {"datatype", 330},
    {"debug", 331},
    {"declare", 332},
    {"default", 333},
    {"degree", 334},
    {"delaunay", 335},
    {"delete", 336},
    {"density", 337},
    {"depth", 338},
    {"derivative", 339},
    {"desaturate", 340},
    {"detail", 341},
    {"diagnostic", 342},
    {"direction", 343},
    {"disc", 344},
    {"displace", 345},
    {"distance", 346},
    {"dither", 347},
    {"dod", 348},
    {"dof", 349},
    {"dpi", 350},
    {"echo", 351},
    {"emitter", 352},
    {"end", 353},
    {"energy", 356},
    {"environment", 354},
    {"eulumdat", 357},
    {"even", 355},
    {"exponent", 358},
    {"face", 359},
    {"falloff", 360},
    {"false", 361},
    {"fan", 362},
    {"fast", 363},
    {"fastlookup", 364},
    {"field", 365},
    {"file", 366},
    {"filename", 367},
    {"filetype", 368},
    {"filter", 369},
    {"filtering", 370},
    {"finalgather", 371},
    {"fine", 372},
    {"flags", 373},
    {"focal", 374},
    {"force", 375},
    {"format", 376},
    {"fragment", 377},
    {"frame", 378},
    {"framebuffer", 379},
    {"freeze", 380},
    {"front", 381},
    {"gamma", 382},
    {"gauss", 383},
    {"geometry", 384},
    {"global", 392},
    {"globillum", 385},
    {"gpu_technique", 386},
    {"grading", 387},
    {"green", 388},
    {"grid", 389},
    {"group", 390},
    {"gui", 391},
    {"hair", 393},
    {"hardware", 394},
    {"hermite", 395},
    {"hide", 396},
    {"hole", 397},
    {"hull", 398},
    {"ibl", 399},
    {"ies", 400},
    {"implicit", 401},
    {"importance", 402},
    {"incremental", 403},
    {"infinity", 404},
    {"inheritance", 405},
    {"instance", 406},
    {"instgroup", 407},
    {"integer", 408},
    {"interface", 409},
    {"intersection", 410},
    {"irradiance", 411},
    {"jitter", 412},
    {"lanczos", 413},
    {"large", 414},
    {"length", 415},
    {"lens", 416},
    {"level", 417},
    {"light", 418},
    {"lightmap", 419},
    {"lightprofile", 420},
    {"link", 421},
    {"local", 422},
    {"luminance", 423},
    {"m", 424},
    {"mask", 426},
    {"material", 427},
    {"matrix", 428},
    {"max", 429},
    {"memory", 430},
    {"merge", 431},
    {"min", 433},
    {"mitchell", 434},
    {"mixed", 435},
    {"motion", 436},
    {"movable", 437},
    {"n", 438},
    {"namespace", 439},
    {"native", 440},
    {"nocontour", 441},
    {"normal", 442},
    {"nosmoothing", 443},
    {"ntsc", 445},
    {"null", 444},
    {"object", 446},
    {"odd", 447},
    {"off", 448},
    {"offaxis", 449},
    {"offscreen", 450},
    {"offset", 451},
    {"on", 452},
    {"only", 453},
    {"opaque", 454},
    {"opengl", 455},
    {"options", 456},
    {"origin", 457},
    {"output", 458},
    {"override", 459},
    {"p", 460},
    {"parallel", 461},
    {"parametric", 462},
    {"pass", 463},
    {"photon", 465},
    {"photonmap", 466},
    {"photons", 467},
    {"photonvol", 468},
    {"polygon", 469},
    {"premultiply", 470},
    {"prep", 471},
    {"presample", 472},
    {"primary", 473},
    {"priority", 474},
    {"private", 475},
    {"quality", 476},
    {"qv", 432},
    {"radius", 477},
    {"rapid", 478},
    {"rask", 520},
    {"ratio", 479},
    {"rational", 480},
    {"raw", 483},
    {"ray", 481},
    {"raycl", 482},
    {"read", 484},
    {"rebuild", 485},
    {"rectangle", 486},
    {"recursive", 487},
    {"red", 488},
    {"reflection", 489},
    {"refraction", 490},
    {"registry", 491},
    {"regular", 492},
    {"render", 493},
    {"repeat", 494},
    {"resolution", 495},
    {"rgb", 496},
    {"root", 497},
    {"samplelock", 498},
    {"samples", 499},
    {"scalar", 500},
    {"scale", 501},
    {"scanline", 502},
    {"secondary", 503},
    {"segments", 504},
    {"select", 505},
    {"session", 506},
    {"set", 507},
    {"shader", 508},
    {"shading", 509},
    {"shadow", 510},
    {"shadowmap", 511},
    {"shared", 512},
    {"sharp", 513},
    {"shutter", 514},
    {"size", 515},
    {"softness", 516},
    {"sort", 517},
    {"space", 518},
    {"spatial", 519},
    {"special", 521},
    {"sphere", 523},
    {"spread", 524},
    {"state", 525},
    {"steps", 526},
    {"stereo", 527},
    {"store", 528},
    {"string", 529},
    {"strip", 530},
    {"struct", 531},
    {"subdivision", 532},
    {"surface", 533},
    {"system", 534},
    {"t", 535},
    {"tag", 536},
    {"tagged", 537},
    {"task", 538},
    {"taylor", 539},
    {"texture", 540},
    {"time", 541},
    {"toein", 542},
    {"topology", 543},
    {"torus", 545},
    {"touch", 544},
    {"trace", 546},
    {"transform", 547},
    {"transparency", 548},
    {"traversal", 549},
    {"tree", 550},
    {"triangle", 551},
    {"trilist", 552},
    {"trim", 553},
    {"true", 554},
    {"u", 555},
    {"uniform", 556},
    {"useopacity", 557},
    {"useprimary", 558},
    {"user", 559},
    {"v", 560},
    {"value", 561},
    {"vector", 562},
    {"verbose", 563},
    {"version", 564},
    {"vertex", 565},
    {"view", 566},
    {"visible", 567},
    {"volume", 568},
    {"w", 569},
    {"weight", 570},
    {"white", 571},
    {"window", 572},
    {"world", 573},
    {"writable", 574},
    {"write", 575},
};

// Counts characters without the terminator, so a buffer for extract_string needs MAX_STRING + 1
// bytes.
const size_t MAX_STRING = 1024;
// One less than the token buffer, which leaves name_token room for its terminating zero.
const size_t MAX_COLLECTED = TOKEN_BUFFER_SIZE - 1;
// Byte strings carry a count instead of a terminator and may therefore fill the whole token
// buffer.
const size_t MAX_BYTE_STRING = TOKEN_BUFFER_SIZE;

// Line ends are deliberately not blanks here: qv_yylex has to meet them one by one to look for a
// "$" behind them.
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool is_space(int c) { return is_blank(c) || c == '\n' || c == '\r'; }
// The end of the file counts as a line end; otherwise skip_line would never stop on a last line
// without a newline.
bool is_line_end(int c) { return c == '\n' || c == '\r' || c == -1; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Gives 0 to 15, so 'b' is 11, and -1 for anything else, including the -1 that stands for the end
// of the file.
int hex_value(int c)
{
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char* file_name(Context* context)
{
    File_description* top = context->top_file();
    return top && top->file ? top->file->get_path().c_str() : "<none>";
}

// For messages that are not tied to a file and line; log_error adds those. Without a logging
// module the message is dropped.
void error(int number, const char* format, const char* argument, int value = 0)
{
    if (mod_log)
        mod_log->error(SYSTEM::M_IQV, ILogger::IO, number, format, argument, value);
}

// Discards the rest of the line; the line end (or the end of the file) stays current.
void skip_line(Context* context)
{
    // The line end stays unread so that qv_yylex can handle it, and with it a directive on the
    // following line.
    while (!is_line_end(context->ch))
        nextchar(context);
    context->len = 0;
}

// The result is a new[] array that passes to the caller; it outlives the token buffer, which the
// next token overwrites.
char* copy_text(const char* text, size_t length)
{
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The bytes 00 00 01 02 give 258 on any host. Each byte is widened to unsigned before the shift,
// since a byte of 0x80 or more shifted by 24 as an int would run into the sign bit.
uint32_t big_endian_word(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

// Entered with the opening back-quote current, so the first nextchar gives the first data byte.
// There are two layouts: a counted run of 32-bit words when scalars_expected is set, otherwise
// exactly 12 bytes for a vector of three.
int binary_token(Context* context)
{
    if (context->scalars_expected) {
        // Every byte is data, a back-quote too: the count alone says where the block ends.
        const uint64_t words = context->scalar_count;
        context->scalars.clear();
        bool ended = false;
        for (uint64_t i = 0; i < words && !ended; ++i) {
            // A word is assembled completely before it is stored, so a file that ends inside one
            // leaves only whole words in scalars.
            unsigned char bytes[4] = {0, 0, 0, 0};
            for (unsigned char& byte : bytes) {
                const int c = nextchar(context);
                if (c < 0) {
                    ended = true;
                    break;
                }
                byte = static_cast<unsigned char>(c);
            }
            if (!ended)
                context->scalars.push_back(big_endian_word(bytes));
        }
        // After an early end the left side already decides, and no further byte is asked for. With
        // a count of 0 the closing back-quote must follow the opening one at once.
        if (ended || nextchar(context) != '`')
            log_error(context, "unterminated `scalar string`", 427);
        nextchar(context);
        // The count and flag serve one block only; once they are cleared, the next back-quote is
        // read as a vector again.
        context->scalar_count = 0;
        context->scalars_expected = false;
        return T_BINARY;
    }
    unsigned char bytes[12] = {};
    for (unsigned char& byte : bytes) {
        const int c = nextchar(context);
        // Bytes missing at the end of the file become 0, so the vector is filled in any case.
        byte = c < 0 ? 0 : static_cast<unsigned char>(c);
    }
    if (nextchar(context) != '`')
        log_error(context, "unterminated `vector string`", 402);
    nextchar(context);
    for (int i = 0; i < 3; ++i) {
        const uint32_t word = big_endian_word(bytes + 4 * i);
        // Copies the bit pattern and does not convert the number: the bytes 3F 80 00 00 become the
        // word 0x3F800000, which is 1.0 as an IEEE single.
        std::memcpy(&context->value.vector[i], &word, sizeof word);
    }
    return T_BINARY;
}

// Reads pairs of hex digits up to the closing quote, high nibble first: 'A3f0' gives the two bytes
// A3 and F0. Wrong digits are logged and count as 0, so the pairs after them keep their alignment.
int byte_string_token(Context* context)
{
    // The bytes gather in the token buffer, which holds the longest byte string allowed.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(context->text);
    size_t count = 0;
    bool overflow = false;
    int c = nextchar(context);
    while (c != '\'' && c != -1) {
        int high = hex_value(c);
        if (high < 0) {
            log_error(context, "hex nibble expected", 407);
            high = 0;
        }
        c = nextchar(context);
        // A digit without a partner is dropped: 'A3f' logs the error and gives the single byte A3.
        if (c == '\'' || c == -1) {
            log_error(context, "odd number of nibbles in byte string", 409);
            break;
        }
        int low = hex_value(c);
        if (low < 0) {
            log_error(context, "nibble expected", 408);
            low = 0;
        }
        // Surplus bytes are still read, so that scanning resumes behind the closing quote, but
        // they are not stored. One message after the loop covers them all.
        if (count < MAX_BYTE_STRING)
            bytes[count++] = static_cast<unsigned char>(high << 4 | low);
        else
            overflow = true;
        c = nextchar(context);
    }
    if (c == '\'')
        nextchar(context);
    if (overflow && mod_log)
        mod_log->error(SYSTEM::M_IQV, ILogger::IO, 7, "byte string exceeds %d bytes",
                       int(MAX_BYTE_STRING));
    // The count must travel with the array, because the bytes may include zeros and have no
    // terminator. The array is a new[] of exactly that size, separate from the token buffer.
    context->value.byte_count = int32_t(count);
    context->value.bytes = new unsigned char[count];
    std::copy(bytes, bytes + count, context->value.bytes);
    // The token buffer held raw bytes, so its length is put back to empty for the next token.
    context->len = 0;
    return T_BYTE_STRING;
}

// Characters beyond the limit are logged one by one and dropped; the number is then evaluated from
// those that fit.
void collect_number_char(Context* context, int c)
{
    if (size_t(context->len) < MAX_COLLECTED)
        context->text[context->len++] = static_cast<char>(c);
    else
        log_error(context, "number too long", 422);
}

// Gathers the characters first and converts afterwards. A dot or an exponent letter makes the
// token floating, anything else an integer: "-2.5e3" gives the floating value -2500, "42" the
// integer 42. Malformed input is logged but still ends as a number token, so the grammar receives
// something to go on with.
int number_token(Context* context)
{
    const int first = context->ch;
    context->len = 0;
    collect_number_char(context, first);
    // A number may begin with its dot, as in ".5", so that dot must count as the one allowed.
    bool floating = first == '.';
    bool dot = floating;
    bool exponent_sign = false;
    bool name_like = false;
    for (;;) {
        const int c = nextchar(context);
        if (is_digit(c)) {
            collect_number_char(context, c);
        } else if (c == '.') {
            if (!name_like && (exponent_sign || dot))
                log_error(context, "malformed floating point value", 403);
            else if (!name_like)
                floating = dot = true;
            // The dot is collected even when it was reported; from_chars later stops at the first
            // character that does not fit.
            collect_number_char(context, c);
        } else if (first == '-' && c == '>') {
            // A minus sign always leads here from qv_yylex, which is why the arrow "->" is
            // recognised among the numbers. Reading on steps over the '>'.
            nextchar(context);
            context->len = 0;
            return T_ARROW;
        } else if (c == 'e' || c == 'E') {
            if (exponent_sign)
                log_error(context, "malformed floating point value", 404);
            else if (context->len == 1 && context->text[0] == '.')
                name_like = true;
            floating = true;
            collect_number_char(context, c);
        } else if (c == '+' || c == '-') {
            // There is always a last character, because the first one was collected before the
            // loop. A sign is correct only behind the exponent letter, as in "1e-3". "3-4" is
            // reported, and the integer part below then reads just the 3.
            const char last = context->text[context->len - 1];
            if (last != 'e' && last != 'E')
                log_error(context, "malformed floating point value", 405);
            exponent_sign = true;
            collect_number_char(context, c);
        } else if (name_like && (is_letter(c) || c == '_')) {
            collect_number_char(context, c);
        } else {
            break;
        }
    }
    const char* begin = context->text;
    const char* end = context->text + context->len;
    if (floating) {
        const char last = end[-1];
        // An exponent that was begun but has no digits, as in "1e" or "1e+".
        if (last == 'e' || last == 'E' || last == '+' || last == '-')
            log_error(context, "malformed floating point value", 406);
        // from_chars reads in the C locale whatever the user's is; it takes no plus sign.
        if (begin < end && *begin == '+')
            ++begin;
        double number = 0.0;
        // Covers both text without a usable number and values out of range, such as 1e999: the
        // result is 0.0.
        if (std::from_chars(begin, end, number).ec != std::errc())
            number = 0.0;
        context->value.floating = number;
        context->len = 0;
        return T_FLOATING;
    }
    bool negative = false;
    // The sign is taken off first, as the magnitude is parsed unsigned. A lone sign leaves no
    // digits and gives the integer 0.
    if (begin < end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    // The digits as an unsigned magnitude, saturating at the 64-bit limits.
    unsigned long long magnitude = 0;
    const char* digits_end = begin;
    while (digits_end < end && is_digit(*digits_end))
        ++digits_end;
    long long number = 0;
    if (digits_end > begin) {
        const auto parsed = std::from_chars(begin, digits_end, magnitude);
        // The negative range reaches one further: 9223372036854775808 is allowed behind a minus
        // sign, while without one the largest magnitude is 9223372036854775807.
        const unsigned long long limit =
            negative ? (unsigned long long)LLONG_MAX + 1 : (unsigned long long)LLONG_MAX;
        // from_chars leaves magnitude unchanged when the digits exceed its range, so the limit has
        // to be put in explicitly.
        if (parsed.ec == std::errc::result_out_of_range || magnitude > limit)
            magnitude = limit;
        // The lowest value is named directly, because its magnitude does not fit a signed 64-bit
        // integer and could not be negated there.
        number = negative ? (magnitude == limit ? LLONG_MIN : -(long long)magnitude)
                          : (long long)magnitude;
    }
    // Only the low 32 bits are kept: 4294967295 becomes -1, and 4294967296 becomes 0.
    context->value.integer = static_cast<int32_t>(static_cast<uint32_t>(number));
    context->len = 0;
    return T_INTEGER;
}

// Reads a keyword or a symbol. The first character is taken whatever it is, since qv_yylex sends
// everything here that no other token claims; this guarantees that each call consumes input. Later
// characters must be letters, digits or underscores.
int name_token(Context* context)
{
    context->len = 0;
    bool too_long = false;
    int c = context->ch;
    do {
        if (size_t(context->len) < MAX_COLLECTED)
            context->text[context->len++] = static_cast<char>(c);
        else
            too_long = true;
        c = nextchar(context);
    } while (is_letter(c) || is_digit(c) || c == '_');
    // A name that exactly fills the limit is reported too. In either case the part that fits is
    // looked up and returned.
    if (too_long || size_t(context->len) >= MAX_COLLECTED)
        log_error(context, "symbol too long", 424);
    context->text[context->len] = '\0';
    const int token = check_keys(context->text, context);
    context->len = 0;
    return token;
}

// After "$" at the start of a line: a token to return, or 0 to go on scanning.
int directive(Context* context)
{
    context->len = 0;
    // The word runs up to the next white space, so a directive and its argument must be separated.
    bool too_long = false;
    int c = nextchar(context);
    while (c != -1 && !is_space(c)) {
        if (size_t(context->len) < MAX_COLLECTED)
            context->text[context->len++] = static_cast<char>(c);
        else
            too_long = true;
        c = nextchar(context);
    }
    if (too_long || size_t(context->len) >= MAX_COLLECTED)
        log_error(context, "$symbol too long", 418);
    const std::string word(context->text, size_t(context->len));
    context->len = 0;
    if (word == "code") {
        // The token is the same number as that of the keyword "code"; the flag is what tells the
        // two apart in the Context.
        context->code_block = true;
        return T_CODE;
    }
    if (word == "include") {
        // In a skipped region the file is not opened and its argument not even read.
        if (!context->is_skip_active()) {
            std::string name;
            // The name is empty in this message when the argument itself could not be read, as
            // push_file clears it first.
            if (!push_file(context, name))
                error(33, "Cannot find or open file \"%s\" on given paths", name.c_str());
        }
    } else if (word == "lookup") {
        if (!context->is_skip_active() && mod_log)
            mod_log->warning(SYSTEM::M_IQV, ILogger::IO, 8,
                             "lookup_registry() currently not supported [vej]");
    } else if (word == "ifdef" || word == "ifndef") {
        // Conditionals are passed on without a test for skipping: a nested $ifdef and its $endif
        // must be noticed inside a skipped region as well, or the region would end at the wrong
        // place.
        check_def(context, word == "ifdef");
    } else if (word == "ifeq" || word == "ifneq") {
        check_equal(context, word == "ifeq");
    } else if (word == "else") {
        context->handle_else();
    } else if (word == "elseifdef" || word == "elseifeq") {
        check_elseif(context, word == "elseifeq");
    } else if (word == "endif") {
        context->handle_endif();
    } else {
        skip_line(context);
        log_error(context, "illegal command after $", 401);
        // A line end as look-ahead sends qv_yylex to the start of the next line, where another
        // directive may stand.
        context->ch = '\n';
        return 0;
    }
    skip_line(context);
    return 0;
}

} // namespace

int nextchar(Context* context)
{
    File_description* top = context->top_file();
    // Once a file has ended, further calls keep returning -1 without touching it again.
    if (!top || top->ended || !top->file) {
        context->ch = -1;
        return -1;
    }
    if (top->position >= top->end) {
        const int64_t read = top->file->read(top->buffer.get(), READ_BUFFER_SIZE);
        // A failed read is treated like the end of the file.
        if (read <= 0) {
            top->position = top->end = 0;
            top->ended = true;
            context->ch = -1;
            return -1;
        }
        top->position = 0;
        top->end = size_t(read);
    }
    // The cast keeps bytes from 0x80 up positive; as a signed char, 0xFF would look like the end
    // of the file.
    const int c = static_cast<unsigned char>(top->buffer[top->position++]);
    // The line is counted when its newline is read, so while that newline is the look-ahead, the
    // number is already that of the following line.
    if (c == '\n')
        ++top->line;
    top->last_char = c;
    context->ch = c;
    return c;
}

int keyword_token(const char* text)
{
    // Finds the first entry not less than the text, which is a match only if it is also equal. The
    // comparison respects case: "camera" is a keyword, "Camera" is not.
    const auto found = std::lower_bound(
        std::begin(KEY_WORDS), std::end(KEY_WORDS), text,
        [](const Keyword& keyword, const char* key) { return std::strcmp(keyword.text, key) < 0; });
    return found != std::end(KEY_WORDS) && std::strcmp(found->text, text) == 0 ? found->token : 0;
}

int check_keys(const char* text, Context* context)
{
    if (const int token = keyword_token(text))
        return token;
    // The copy is needed because the text usually lies in the token buffer. The value is set for
    // symbols only; for a keyword the earlier value stays in place.
    context->value.text = copy_text(text, std::strlen(text));
    return T_SYMBOL;
}

void log_error(Context* context, const char* text, int number)
{
    File_description* top = context->top_file();
    if (mod_log)
        mod_log->error(SYSTEM::M_IQV, ILogger::IO, number, "%s, line %d: %s", file_name(context),
                       top ? top->line : 0, text);
}

bool extract_string(Context* context, char* buffer)
{
    // Line ends are passed over too, so an argument may stand on a later line than its directive.
    while (is_space(context->ch))
        nextchar(context);
    if (context->ch != '"' && context->ch != '<') {
        log_error(context, "syntax error while retrieving string (\" expected)", 419);
        // The buffer is left untouched on this path, so its content must not be used; on the later
        // failure it holds a terminated prefix.
        return false;
    }
    // The opening character fixes the closing one, so a '>' may appear inside double quotes. A
    // backslash has no special meaning.
    const int close = context->ch == '"' ? '"' : '>';
    size_t count = 0;
    int c = nextchar(context);
    // The limit is tested before storing: 1024 characters followed by the closing quote succeed,
    // while a 1025th character ends the loop unstored and leads to the error.
    while (c != -1 && c != close && count < MAX_STRING) {
        buffer[count++] = static_cast<char>(c);
        c = nextchar(context);
    }
    buffer[count] = '\0';
    if (c == close) {
        nextchar(context);
        return true;
    }
    log_error(context, "syntax error while retrieving string (unterminated)", 420);
    return false;
}

namespace {

// The name must be longer than the ending, so ".qv" alone does not count as a scene file.
bool ends_with(const std::string& name, const char* ending)
{
    const size_t length = std::strlen(ending);
    return name.size() > length && name.compare(name.size() - length, length, ending) == 0;
}

// Hands a declaration file to the reader registered under the given name, within the current
// transaction. No such file goes on the scanner's stack; its content does not pass through
// qv_yylex.
bool read_declarations(Context* context, const std::string& name, const char* reader,
                       const char* ending, int number)
{
    if (IMPEXP::Reader_callback* callback = context->get_parser_cb(reader))
        return callback->handle(context->scene_tracker.get_transaction(), name.c_str(),
                                context->get_env().get_path_context());
    File_description* top = context->top_file();
    if (mod_log)
        mod_log->error(SYSTEM::M_IQV, ILogger::IO, number,
                       "Cannot handle files with extension %s. File %s (line %d)", ending,
                       file_name(context), top ? top->line : 0);
    return false;
}

} // namespace

bool push_file(Context* context, std::string& name)
{
    char buffer[MAX_STRING + 1];
    name.clear();
    if (!extract_string(context, buffer))
        return false;
    name = buffer;
    // Must come before the new file is pushed, because nextchar reads from the innermost file and
    // would otherwise skip in the included one.
    skip_line(context);
    if (ends_with(name, ".qv"))
        return context->push_file(name.c_str());
    // The order of these tests does not matter: "a.xkvd" ends in "xkvd" and not in ".kvd", so no
    // name matches two of them.
    if (ends_with(name, ".kvd"))
        return read_declarations(context, name, "kvd", ".kvd", 40);
    if (ends_with(name, ".xkvd"))
        return read_declarations(context, name, "xkvd", ".xkvd", 15);
    // An unknown ending opens nothing; the directive then reports the name with its general
    // include error.
    return false;
}

void check_def(Context* context, bool want_defined)
{
    // Comes before the argument is read, so that the Context learns of every conditional. If it
    // answers false, the condition is not evaluated and the directive skips the rest of the line.
    if (!context->handle_if())
        return;
    char name[MAX_STRING + 1];
    if (extract_string(context, name))
        context->handle_def(name, want_defined);
}

void check_equal(Context* context, bool want_equal)
{
    if (!context->handle_if())
        return;
    char name[MAX_STRING + 1];
    char text[MAX_STRING + 1];
    // The name comes first and the text to compare second; if either is missing, no comparison
    // takes place.
    if (extract_string(context, name) && extract_string(context, text))
        context->handle_equal(name, text, want_equal);
}

void check_elseif(Context* context, bool with_value)
{
    char name[MAX_STRING + 1];
    char text[MAX_STRING + 1];
    if (!extract_string(context, name))
        return;
    if (with_value && !extract_string(context, text))
        return;
    // A null text marks the form that asks only whether the name is defined; text is left unset in
    // that case.
    context->handle_elseif(name, with_value ? text : nullptr);
}

int qv_yylex(Context* context)
{
    context->len = 0;
    for (;;) {
        const int c = context->ch;
        if (c == -1) {
            // The outermost file is not popped, so its look-ahead remains -1 and later calls end
            // here again.
            if (context->get_stack_size() < 2)
                return -1;
            // The loop then looks at context->ch afresh and scanning goes on in the including
            // file.
            context->pop_file();
            continue;
        }
        if (c == '\n' || c == '\r') {
            File_description* top = context->top_file();
            // A frequency of 0 turns progress messages off, and testing it first also keeps the
            // remainder from dividing by zero.
            if (top && context->progress_frequency &&
                unsigned(top->line) % context->progress_frequency == 0 && mod_log) {
                const std::string& path = top->file ? top->file->get_path() : std::string();
                mod_log->progress(SYSTEM::M_IQV, ILogger::IO, 2, "file %s line %8d...",
                                  path.empty() ? "[stdin]" : path.c_str(), top->line);
            }
            // Tested before skipping is considered, so $else and $endif are found inside a skipped
            // region. A "$" elsewhere on a line is no directive and ends up in name_token.
            if (nextchar(context) == '$') {
                if (const int token = directive(context))
                    return token;
            }
            continue;
        }
        if (c == '`')
            return binary_token(context);
        if (c == '#') {
            skip_line(context);
            continue;
        }
        if (!is_blank(c)) {
            if (context->is_skip_active()) {
                // Drops the line's rest but not its line end, so the next line is still checked
                // for a directive.
                skip_line(context);
                continue;
            }
            if (c == '"') {
                char buffer[MAX_STRING + 1];
                // The opening quote is known to be there, so a failure means a string too long or
                // unterminated. The buffer then holds its beginning, which is returned as the
                // string.
                if (!extract_string(context, buffer))
                    log_error(context, "quoted string too long", 423);
                context->value.text = copy_text(buffer, std::strlen(buffer));
                return T_STRING;
            }
            // The test for 0 is needed because strchr also finds the terminating zero of its list.
            if (c != 0 && std::strchr("%()*,=[]{}", c)) {
                nextchar(context);
                // Punctuation is its own token number; the named tokens start at 257, so the two
                // cannot collide.
                return c;
            }
            if (c == '\'')
                return byte_string_token(context);
            if (c == '+' || c == '-' || c == '.' || is_digit(c))
                return number_token(context);
            return name_token(context);
        }
        // The loop needs no body: nextchar itself advances, and the first character that is not a
        // blank is left for the next round.
        while (is_blank(nextchar(context))) {
        }
    }
}

} // namespace IMPQV
} // namespace QV
