#pragma once
// The verbs of the command line (`tolvane VERB [options] ...`): each is a CLI11
// subcommand that sets up its own options and then runs.

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "io/spool.hpp"
#include "model/failure.hpp"

namespace tolvane {

// One verb, holding the values of its options once the command line is parsed.
class Verb {
  public:
    Verb() = default;
    Verb(const Verb&) = delete;
    Verb& operator=(const Verb&) = delete;
    virtual ~Verb() = default;

    // Does the verb's work after a successful parse; returns the exit status
    // (0 done, 1 a failed check or write, 2 bad input).
    virtual int run(std::FILE* out, std::FILE* err) = 0;

    // The stop request that a verb which stops between attempts (sweep)
    // watches, given by a caller that looks for stops itself, such as the
    // Python module. Without one the verb installs the process's stop
    // handlers and watches them.
    void watchStop(const std::atomic<int>* stop) { stop_ = stop; }

    // Whether the verb installs stop handlers of its own; the others end by a
    // stop signal's default action.
    virtual bool handlesStops() const { return false; }

    // Where a verb that writes records to standard output (sweep --out -)
    // keeps them instead, given by a caller in the same process (the Python
    // module): no stream, no file, so that nothing is left behind by a kill.
    void collectInto(std::string* records) { collected_ = records; }

  protected:
    const std::atomic<int>* stop_ = nullptr;
    std::string* collected_ = nullptr;
};

// An entry of the registration list.
struct VerbEntry {
    const char* name;
    const char* description;
    // Adds the verb's options and arguments to `command`, its subcommand, and
    // returns the verb that receives them.
    std::unique_ptr<Verb> (*make)(CLI::App& command);
};

// Prints "tolvane: VERB: MESSAGE" as one line on `err` and returns `status`.
int verbFailure(std::FILE* err, const std::string& verb, const std::string& message, int status);
// The same for a Failure: its message, and its status returned.
int verbFailure(std::FILE* err, const std::string& verb, const Failure& failure);

// Writes `text` to `out`; false when the stream fails (the verb then exits 1).
bool writeOutput(std::FILE* out, const std::string& text);
bool writeOutput(std::FILE* out, const Spool& text);

} // namespace tolvane
