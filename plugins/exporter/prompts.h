// The modal questions and message boxes of the exporters, behind an interface so that the
// exports can be driven without a person in front of them.
#ifndef PLUGINS_EXPORTER_PROMPTS_H
#define PLUGINS_EXPORTER_PROMPTS_H

#include <string>

class wxWindow;

namespace QV {
namespace VESKEXPORT {

class Prompts {
public:
    enum Kind { ERROR_BOX, WARNING_BOX, PLAIN_BOX };

    virtual ~Prompts() {}
    // True for Yes. default_no makes No the button Return presses.
    virtual bool ask_yes_no(wxWindow* parent, const std::string& text, const std::string& title,
                            bool default_no) = 0;
    virtual void show_message(wxWindow* parent, const std::string& text, const std::string& title,
                              Kind kind) = 0;
};

// The toolkit's modal message dialogs.
Prompts& toolkit_prompts();

} // namespace VESKEXPORT
} // namespace QV

#endif
