#include "driver/report.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tolvane {

namespace {

// The length of what std::snprintf put into a buffer of `size` bytes, given
// its result: a text that did not fit was cut short and stays NUL-terminated.
std::size_t formattedLength(int written, std::size_t size) {
    if (written <= 0 || size == 0) return 0;
    return std::min(static_cast<std::size_t>(written), size - 1);
}

} // namespace

// Each text is one printf-style format. The Latin-1 escapes stand in literals
// of their own: "\xF3n" would read as one hex escape if a hex digit followed.
std::size_t formatReportHeader(const ExperimentSettings& settings, char* buffer,
                               std::size_t size) {
    const GenerationSettings& g = settings.generation;
    const int written = std::snprintf(
        buffer, size,
        "TOLVANE3. Muta una instrucci" "\xF3" "n.\n"
        "Serie Entrada: %s\n"
        "Serie Salida: %s\n"
        "Intentos: %ld\n"
        "CPU: %d\n"
        "Hay libertad de generar de 1 a N instrucciones\n\n"
        "Posibilidades:\n"
        "1. Tipo de Instrucciones. If Condicional: %d, Asignacion: %d\n"
        "2. En Instrucciones de If Condicional, el operador de comparacion es:  "
        "'==':%d, '>':%d, '<':%d, '!=':%d\n"
        "3. Longitud de la expresi" "\xF3" "n (n" "\xFA" "mero de operadores): %d\n\n"
        "4. Construcci" "\xF3" "n de las expresiones, posiblidad de salir X=%d, "
        "Parentesis:%d, N" "\xFA" "meros=%d\n"
        "5. Variables que se asignaran, compararan o estaran al interior de las "
        "expresiones: W=%d, X=%d, Y=%d, Z=%d\n",
        settings.inputSeries.c_str(), settings.outputSeries.c_str(),
        static_cast<long>(settings.attemptsPerStage), settings.stepLimit, g.ifShare,
        g.assignShare, g.eqShare, g.gtShare, g.ltShare, g.neShare, g.expressionLength,
        g.xSymbolShare, g.parenShare, g.digitShare, g.wShare, g.xShare, g.yShare, g.zShare);
    return formattedLength(written, size);
}

std::size_t formatStageSeparator(char* buffer, std::size_t size) {
    const int written = std::snprintf(
        buffer, size, "\n\n===========================================================\n\n");
    return formattedLength(written, size);
}

std::size_t formatImprovementEntry(int stageSize, int attempt, float score, const char* listing,
                                   char* buffer, std::size_t size) {
    const int written = std::snprintf(buffer, size,
                                      "======= %d Instrucciones ======= [%d]\n"
                                      "Aproximaci" "\xF3" "n: [%f]\n"
                                      "%s\n\n",
                                      stageSize, attempt, static_cast<double>(score), listing);
    return formattedLength(written, size);
}

bool ReportFile::fail(const char* what, const std::string& reason) {
    error_ = "cannot ";
    error_ += what;
    error_ += " report '" + path_ + "': " + reason;
    return false;
}

bool ReportFile::fail(const char* what, int errorNumber) {
    return fail(what, std::string(std::strerror(errorNumber)));
}

namespace {

// Takes the file's exclusive advisory lock, which every run holds while it
// appends (the close releases it), so that no other run writes between a
// text's first byte and its last, nor while a partial text is taken back.
// Another holder is waited for at most about a second; after that, or where
// locks are not supported, the text is written unlocked: its single write is
// still placed at the end in one piece.
bool lockFile(int fd) {
    for (int tries = 0; tries < 1000; ++tries) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Removes the last `length` bytes written through `fd`, if they are still at
// the end of a regular file. Returns whether it did.
bool takeBack(int fd, std::size_t length) {
    struct stat status {};
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    const auto written = static_cast<off_t>(length);
    return end >= written && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_size == end && ::ftruncate(fd, end - written) == 0;
}

} // namespace

bool ReportFile::append(const char* text, std::size_t length) {
    const int fd =
        ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return fail("open", errno);
    const bool locked = lockFile(fd);

    // One write of the whole text: O_APPEND places it at the end as one piece.
    // A write is cut short when the disk fills up or a file-size limit is
    // reached; holding the lock, the rest is written too, which either
    // completes the text or fails with the reason.
    std::size_t done = 0;
    int reason = 0;
    while (done < length) {
        const ssize_t written = ::write(fd, text + done, length - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            if (done < length && !locked) break;
        } else if (written == 0 || errno != EINTR) {
            reason = written == 0 ? EIO : errno;
            break;
        }
    }
    if (done < length) {
        std::string why = reason != 0 ? std::strerror(reason)
                                      : "the write stopped after " + std::to_string(done) +
                                            " of " + std::to_string(length) + " bytes";
        // A partial text would be read as the start of one; take it back.
        if (done > 0 && !takeBack(fd, done))
            why += " (a partial text of " + std::to_string(done) + " bytes remains at its end)";
        ::close(fd);
        return fail("write", why);
    }
    if (::close(fd) != 0) return fail("close", errno);
    return true;
}

bool ReportFile::writeReportHeader(const ExperimentSettings& settings) {
    char text[HEADER_TEXT_SIZE];
    return append(text, formatReportHeader(settings, text, sizeof text));
}

bool ReportFile::writeStageSeparator() {
    char text[128];
    return append(text, formatStageSeparator(text, sizeof text));
}

bool ReportFile::writeImprovementEntry(int stageSize, int attempt, float score,
                                       const char* listing) {
    char text[ENTRY_TEXT_SIZE];
    return append(text,
                  formatImprovementEntry(stageSize, attempt, score, listing, text, sizeof text));
}

} // namespace tolvane
