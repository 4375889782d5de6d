// Programming-interface objects that accompany every compile: the options, the message lists
// and the log object handed to code-generator plug-ins; and the interface ids of the
// compiler's and the graph interface's objects.
#pragma once

#include "compiler/vsdk/itype.h"

namespace QV {
namespace VSDK {

// get_interface ids; an object answers its own id with itself, one reference added.
enum Interface_id : int {
    ID_VESK_COMPILER = 2,
    ID_VESK_GRAPH = 3,
    ID_GRAPH_LIBRARY = 7,
    ID_AMBREL_NODE_CLASS = 10,
    ID_VALUE_ITERATOR = 13,
    ID_PARAMETER_ITERATOR = 14,
    ID_ATTACHMENT_ITERATOR = 15,
    ID_COMPILER_OPTIONS = 18,
    ID_COMPILER_ERRORS = 19,
    ID_GRAPH_ANNOTATIONS = 22,
    ID_LOG = 25
};

// String options and interface-valued options, read by key by every stage of a compile.
class ICompiler_options : public Interface {
public:
    // A null or empty key: nothing. A non-empty value replaces the key's value; a null or
    // empty one removes the key.
    virtual void set(const char* key, const char* value) = 0;
    // Valid until the key is set again or the options go; null for a null, empty or absent key.
    virtual const char* get(const char* key) const = 0;
    // Whether the key is present with exactly this value.
    virtual bool test(const char* key, const char* value) const = 0;
    // Holds one reference on a non-null interface; a null one is stored as null.
    virtual void set_interface_option(const char* key, Interface* value) = 0;
    // One reference added for the caller; null for an absent key or a null entry.
    virtual Interface* get_interface_option(const char* key) const = 0;
    virtual int get_option_count() const = 0;
    // The option at `index` in ascending byte order of the keys; false, nothing set, outside.
    virtual bool get_option(int index, const char** key, const char** value) const = 0;

protected:
    ~ICompiler_options() override {}
};

// The messages of a compile: the errors, and all messages with their severities.
class ICompiler_errors : public Interface {
public:
    virtual int count() const = 0;
    virtual int get_error_code(int index) const = 0;
    virtual int get_line(int index) const = 0;
    virtual int get_start_offset(int index) const = 0;
    virtual int get_end_offset(int index) const = 0;
    virtual int get_error_string_length(int index) const = 0;
    // At most `length` bytes, always ending in a zero byte; nothing for a length of 0.
    virtual void get_error_string(int index, char* buffer, int length) const = 0;
    virtual int get_msg_count() const = 0;
    virtual int get_msg_error_code(int index) const = 0;
    virtual int get_msg_line(int index) const = 0;
    virtual int get_msg_start_offset(int index) const = 0;
    virtual int get_msg_end_offset(int index) const = 0;
    virtual int get_msg_string_length(int index) const = 0;
    virtual void get_msg_string(int index, char* buffer, int length) const = 0;
    // 1 warning, 2 note, 0 everything else.
    virtual int get_msg_severity(int index) const = 0;

protected:
    ~ICompiler_errors() override {}
};

// Messages of code-generator plug-ins into the process's log; texts are formatted once.
class ILog : public Interface {
public:
    virtual void info(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void warning(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void error(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;

protected:
    ~ILog() override {}
};

} // namespace VSDK
} // namespace QV
