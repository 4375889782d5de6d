// A command-script dispatcher that records every call and runs no command, for tests and
// fuzz targets:
//
//   QV::VSETTINGS::TESTING::Gscript_recorder recorder;
//   QV::VSETTINGS::Vsettings_gscript script(&recorder);
//   script.run_script_text(text, "t.gsc", error);
//   EXPECT_EQ(recorder.calls, (std::vector<std::string>{"system_command[ls]"}));
#ifndef PREVIEW_SHARED_VSETTINGS_TESTING_GSCRIPT_RECORDER_H
#define PREVIEW_SHARED_VSETTINGS_TESTING_GSCRIPT_RECORDER_H

#include "preview/shared/vsettings/vsettings_gscript.h"

#include <string>
#include <vector>

namespace QV {
namespace VSETTINGS {
namespace TESTING {

// Set the result and error fields before running a script; the calls then return them unchanged
// however often they are made, and calls keeps the order in which they came.
class Gscript_recorder : public Gscript_dispatcher
{
public:
    // Hands out the stored dictionary itself, so a change made through the reference shows in
    // options but leaves no entry in calls.
    CONT::Dictionary& i_peek_option() override { return options; }
    void i_set_option(const CONT::Dictionary& values) override
    {
        calls.push_back("set_option");
        // Replaces the whole dictionary instead of merging; the entry in calls does not show the
        // values.
        options = values;
    }
    bool i_debug_vprocessor_initialize() override
    {
        calls.push_back("initialize");
        return processor_result;
    }
    bool i_debug_vprocessor_step() override
    {
        calls.push_back("step");
        return processor_result;
    }
    std::string i_get_last_error() const override { return last_error; }
    bool i_menu_action(const std::vector<std::string>& arguments, std::string& error) override
    {
        // Each argument gets its own brackets: "File" and "Open" give "menu[File][Open]", and no
        // arguments give plain "menu".
        std::string call = "menu";
        for (const std::string& argument : arguments)
            call += "[" + argument + "]";
        calls.push_back(call);
        // Overwrites the caller's text on success too, with an empty string unless a test has set
        // one.
        error = menu_error;
        return menu_result;
    }
    bool system_command(const std::string& command, std::string& error) override
    {
        calls.push_back("system_command[" + command + "]");
        error = command_error;
        return command_result;
    }

    CONT::Dictionary options;
    std::vector<std::string> calls;
    // Shared by initialize and step, so the two cannot be made to differ.
    bool processor_result = true;
    bool menu_result = true;
    bool command_result = true;
    std::string last_error;
    std::string menu_error;
    std::string command_error;
};

} // namespace TESTING
} // namespace VSETTINGS
} // namespace QV

#endif
