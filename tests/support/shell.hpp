#pragma once
// Runs a bash command line in a test's folder and captures what it prints, for
// the tests that pipe the tool into other programs as a user's shell would.

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace tolvane_test {

// The text in single quotes for the shell.
inline std::string quoted(const std::string& text) {
    std::string q = "'";
    for (const char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Shell {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `command` with bash in `folder`, capturing its output.
inline Shell shell(const TempFolder& folder, const std::string& command) {
    const std::string out = folder.file(".out");
    const std::string err = folder.file(".err");
    const std::string line = "cd " + quoted(folder.path().string()) + " && (" + command + ") >" +
                             quoted(out) + " 2>" + quoted(err);
    const int status = std::system(("bash -c " + quoted(line)).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
}

} // namespace tolvane_test
