#include "cli/verb.hpp"

#include "io/printable.hpp"

namespace tolvane {

int verbFailure(std::FILE* err, const std::string& verb, const std::string& message, int status) {
    // Nothing can be done when stderr itself fails. The message may quote the
    // user's text: shown escaped, it stays one line.
    (void)std::fprintf(err, "tolvane: %s: %s\n", verb.c_str(), printableText(message).c_str());
    return status;
}

int verbFailure(std::FILE* err, const std::string& verb, const Failure& failure) {
    return verbFailure(err, verb, failure.message, failure.status);
}

bool writeOutput(std::FILE* out, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

bool writeOutput(std::FILE* out, const Spool& text) {
    return text.forEachPiece([out](std::string_view piece) {
        return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
    }) && std::fflush(out) == 0;
}

} // namespace tolvane
