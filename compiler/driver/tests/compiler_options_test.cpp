/*
 * Checks the reference-counted objects through which options, compile messages and log lines cross
 * the compiler's interface. Such an object is made with new and holds one reference;
 * get_interface() adds another for an id it knows, and the last release() destroys it, so the
 * tests balance their calls by hand. Options live in two stores, one of texts and one of interface
 * objects, which treat empty keys differently. Messages are grouped into records but can also be
 * read as one flat list, so two sets of getters count in different ways.
 */
#include "compiler/driver/compiler_options.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QV::COMPILER::Compiler_errors_wrapper;
using QV::COMPILER::Compiler_options;
using QV::COMPILER::Korvid_error;
using QV::COMPILER::Log_wrapper;
using QV::COMPILER::to_korvid_message;
using QV::SYNTAX_TREE::Compiler_error;
namespace VSDK = QV::VSDK;

// An interface object that only counts its references.
class Counted : public VSDK::Interface_impl<VSDK::Interface> {
public:
    explicit Counted(bool* destroyed) : m_destroyed(destroyed) {}
    VSDK::Interface* get_interface(int) override { return nullptr; }

private:
    // Private, so that a test can end the object only through release(). The flag it sets belongs
    // to the test and must outlive the object.
    ~Counted() override { *m_destroyed = true; }
    bool* m_destroyed;
};

std::vector<std::string> keys_of(const Compiler_options& options)
{
    std::vector<std::string> keys;
    for (int k = 0; k < options.get_option_count(); ++k) {
        // The option set keeps ownership of the strings it points these at. They are copied into
        // keys at once, so the result does not depend on the options living on.
        const char* key = nullptr;
        const char* value = nullptr;
        EXPECT_TRUE(options.get_option(k, &key, &value));
        keys.push_back(std::string(key) + "=" + value);
    }
    return keys;
}

TEST(Interface_objects, CountsAndOwnIds)
{
    Compiler_options* options = new Compiler_options;
    EXPECT_EQ(options->get_reference_count(), 1);
    EXPECT_EQ(options->reference(), 2);
    VSDK::Interface* same = options->get_interface(VSDK::ID_COMPILER_OPTIONS);
    EXPECT_EQ(same, static_cast<VSDK::ICompiler_options*>(options));
    EXPECT_EQ(options->get_reference_count(), 3);
    // An id the object does not answer gives null and takes no reference, so the count stays at 3.
    EXPECT_EQ(options->get_interface(VSDK::ID_COMPILER_ERRORS), nullptr);
    EXPECT_EQ(options->get_reference_count(), 3);
    // Three releases follow for three references: the one from new, the one from reference() and
    // the one from get_interface().
    same->release();
    options->release();
    options->release(); // the last one: the sanitizer sees the object go here

    Compiler_errors_wrapper* errors = new Compiler_errors_wrapper;
    // The returned pointer is dropped, but its reference was taken all the same, which is why two
    // releases follow.
    EXPECT_NE(errors->get_interface(VSDK::ID_COMPILER_ERRORS), nullptr);
    EXPECT_EQ(errors->get_interface(VSDK::ID_LOG), nullptr);
    errors->release();
    errors->release();

    Log_wrapper* log = new Log_wrapper;
    EXPECT_NE(log->get_interface(VSDK::ID_LOG), nullptr);
    // Unlike get_interface(), this takes no reference: the two releases below answer for new and
    // for the call above.
    EXPECT_EQ(log->get_interface_target(), static_cast<VSDK::ILog*>(log));
    log->release();
    log->release();
}

TEST(Compiler_options, SetGetTestAndOrder)
{
    Compiler_options* options = new Compiler_options;
    options->set("dfa", "true");
    options->set("Zeta", "1");
    options->set("alpha", "2");
    options->set(nullptr, "x");
    options->set("", "x");
    // The entries come back sorted by character code and not as they were set, so the capital
    // "Zeta" stands before "alpha". The null and the empty name left nothing behind.
    EXPECT_EQ(keys_of(*options), (std::vector<std::string>{"Zeta=1", "alpha=2", "dfa=true"}));
    EXPECT_STREQ(options->get("dfa"), "true");
    EXPECT_EQ(options->get(""), nullptr);
    EXPECT_EQ(options->get(nullptr), nullptr);
    EXPECT_TRUE(options->test("dfa", "true"));
    // The whole value must match; a mere beginning of it does not count.
    EXPECT_FALSE(options->test("dfa", "tru"));
    EXPECT_FALSE(options->test("absent", "true"));
    EXPECT_FALSE(options->test("absent", nullptr));
    // An empty value removes the option, and so does the null one below: three entries become two
    // and then one.
    options->set("dfa", "");
    EXPECT_EQ(options->get_option_count(), 2);
    options->set("alpha", nullptr);
    EXPECT_EQ(keys_of(*options), std::vector<std::string>{"Zeta=1"});
    const char* key = "unchanged";
    // One entry is left, so index 1 is just past the end. A failed call leaves key as it was, and
    // the value pointer may be null.
    EXPECT_FALSE(options->get_option(1, &key, nullptr));
    EXPECT_FALSE(options->get_option(-1, &key, nullptr));
    EXPECT_STREQ(key, "unchanged");
    options->release();
}

TEST(Compiler_options, InterfaceOptionsHoldTheirReference)
{
    bool first_gone = false;
    bool second_gone = false;
    Counted* first = new Counted(&first_gone);
    Counted* second = new Counted(&second_gone);
    Compiler_options* options = new Compiler_options;
    options->set_interface_option("shader", first);
    EXPECT_EQ(first->get_reference_count(), 2);
    options->set_interface_option("shader", first); // again: still one reference held
    EXPECT_EQ(first->get_reference_count(), 2);
    // Replacing gives back the old object's reference and takes one on the new: first falls from 2
    // to 1 and second rises from 1 to 2.
    options->set_interface_option("shader", second);
    EXPECT_EQ(first->get_reference_count(), 1);
    EXPECT_EQ(second->get_reference_count(), 2);
    // The getter returns a reference the caller must release, hence 3 until got is let go.
    VSDK::Interface* got = options->get_interface_option("shader");
    EXPECT_EQ(got, second);
    EXPECT_EQ(second->get_reference_count(), 3);
    got->release();
    options->set_interface_option("", nullptr); // the empty key is an ordinary one here
    EXPECT_EQ(options->get_interface_option(""), nullptr);
    EXPECT_EQ(options->get_interface_option("absent"), nullptr);
    // A null key stores nothing and takes no reference.
    options->set_interface_option(nullptr, first);
    EXPECT_EQ(first->get_reference_count(), 1);
    first->release();
    EXPECT_TRUE(first_gone);
    // second is now held by the options alone. It survives this release and goes only when the
    // options themselves are destroyed.
    second->release();
    EXPECT_FALSE(second_gone);
    options->release();
    EXPECT_TRUE(second_gone);
}

TEST(Compiler_options, PresetsForAShaderKind)
{
    // The expected options are listed in the sorted order keys_of() reports. A null name still
    // leaves a shader_name entry with an empty value, although set() with an empty value would
    // remove one. The kind cast from 7 gets no shader_type entry.
    struct Case {
        QV::COMPILER::Shader_type type;
        bool main;
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {QV::COMPILER::SHADER_SURFACE, true, "wood",
         {"generate_main=true", "shader_name=wood", "shader_type=surface"}},
        {QV::COMPILER::SHADER_LENS, false, nullptr,
         {"generate_main=false", "shader_name=", "shader_type=lens"}},
        {static_cast<QV::COMPILER::Shader_type>(7), true, "x",
         {"generate_main=true", "shader_name=x"}},
    };
    for (const Case& c : cases) {
        Compiler_options* options = new Compiler_options(c.type, c.main, c.name);
        EXPECT_EQ(keys_of(*options), c.options) << c.type;
        options->release();
    }
}

Compiler_error message(int line, int code, int severity)
{
    Compiler_error e("m.kvd", line, 10 * line, 10 * line + 5,
                     static_cast<Compiler_error::Error_code>(code), "name", 0);
    e.severity = severity;
    return e;
}

TEST(Compiler_errors, RecordsLaidEndToEnd)
{
    Compiler_errors_wrapper* wrapper = new Compiler_errors_wrapper;
    Korvid_error first;
    first.append_message(to_korvid_message(message(1, 9, Compiler_error::ERROR)));
    first.append_message(to_korvid_message(message(2, 9, Compiler_error::WARNING)));
    first.append_message(to_korvid_message(message(3, 9, Compiler_error::NOTE)));
    Korvid_error second;
    second.append_errors({to_korvid_message(message(4, 13, Compiler_error::WARNING))});
    wrapper->get_records().push_back(first);
    wrapper->get_records().push_back(second);

    // Two records hold 3 + 1 messages. The plain getters count records and read the first message
    // of each, so get_line(1) is 4. The get_msg_ ones count through all the messages, so
    // get_msg_line(2) is 3, still within the first record.
    EXPECT_EQ(wrapper->count(), 2);
    EXPECT_EQ(wrapper->get_msg_count(), 4);
    EXPECT_EQ(wrapper->get_line(0), 1);
    EXPECT_EQ(wrapper->get_line(1), 4);
    EXPECT_EQ(wrapper->get_error_code(1), 13);
    EXPECT_EQ(wrapper->get_start_offset(1), 40);
    EXPECT_EQ(wrapper->get_end_offset(1), 45);
    EXPECT_EQ(wrapper->get_msg_line(2), 3);
    const int severities[] = {0, 1, 2, 1};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(wrapper->get_msg_severity(k), severities[k]) << k;

    const std::string text = "m.kvd:1: error: unknown variable: \"name\"";
    // The length leaves out the terminating zero: 40 characters here, which fit the buffer of 64.
    EXPECT_EQ(wrapper->get_error_string_length(0), static_cast<int>(text.size()));
    char buffer[64];
    wrapper->get_error_string(0, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), text);
    // The size includes the terminating zero, so 6 leaves room for the five characters of "m.kvd".
    wrapper->get_msg_string(0, buffer, 6);
    EXPECT_STREQ(buffer, "m.kvd");
    buffer[0] = 'x';
    // With a size of 0 there is no room even for the terminator, and the buffer must not be
    // touched. The 'x' would show a write.
    wrapper->get_msg_string(0, buffer, 0);
    EXPECT_EQ(buffer[0], 'x');

    // Outside the lists: one blank message.
    for (int index : {-1, 2, 1000}) {
        EXPECT_EQ(wrapper->get_line(index), -1);
        EXPECT_EQ(wrapper->get_start_offset(index), -1);
        EXPECT_EQ(wrapper->get_error_code(index), 0);
        wrapper->get_error_string(index, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "<unknown>:-1: error: ");
    }
    // Four messages make index 4 the first one outside. The blank message has severity 0, the same
    // number an error has.
    EXPECT_EQ(wrapper->get_msg_severity(4), 0);
    wrapper->clear_messages();
    EXPECT_EQ(wrapper->get_msg_count(), 0);
    wrapper->release();
}

TEST(Log_wrapper, TextsAreFormattedOnceAndCut)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Log_wrapper* wrapper = new Log_wrapper;
    // The percent sign arrives as an argument. Were the finished text used as a format again, "%
    // d" would be read as a conversion and the line would come out different.
    wrapper->error("%s", "50% done");
    wrapper->warning("w%d", 1);
    wrapper->info("%s", std::string(2000, 'a').c_str());
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].text, "50% done");
    EXPECT_EQ(log.lines[0].module, QV::SYSTEM::M_COMP);
    EXPECT_EQ(log.lines[0].severity, QV::LOG::SEV_ERROR);
    EXPECT_EQ(log.lines[0].number, 6);
    EXPECT_EQ(log.lines[1].number, 1);
    EXPECT_EQ(log.lines[1].severity, QV::LOG::SEV_WARNING);
    // Of the 2000 characters 1023 remain; the rest is cut off without a second line, as the count
    // of three lines shows.
    EXPECT_EQ(log.lines[2].text, std::string(1023, 'a'));
    wrapper->release();
}

} // namespace
