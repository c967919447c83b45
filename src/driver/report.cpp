#include "driver/report.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

// Appends printf-style text at `length`, never past `size`; a text that does
// not fit is cut short and stays NUL-terminated.
__attribute__((format(printf, 4, 5))) void appendFormat(char* buffer, std::size_t size,
                                                         std::size_t& length,
                                                         const char* format, ...) {
    if (length + 1 >= size) return;
    std::va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer + length, size - length, format, args);
    va_end(args);
    if (written > 0) length = std::min(length + static_cast<std::size_t>(written), size - 1);
}

} // namespace

std::size_t formatReportHeader(const ExperimentSettings& settings, char* buffer,
                               std::size_t size) {
    const GenerationSettings& g = settings.generation;
    std::size_t n = 0;
    // The Latin-1 escapes stand in literals of their own: "\xF3n" would read
    // as one hex escape if a hex digit followed.
    appendFormat(buffer, size, n, "TOLVANE3. Muta una instrucci" "\xF3" "n.\n");
    appendFormat(buffer, size, n, "Serie Entrada: %s\n", settings.inputSeries.c_str());
    appendFormat(buffer, size, n, "Serie Salida: %s\n", settings.outputSeries.c_str());
    appendFormat(buffer, size, n, "Intentos: %ld\n", static_cast<long>(settings.attemptsPerStage));
    appendFormat(buffer, size, n, "CPU: %d\n", settings.stepLimit);
    appendFormat(buffer, size, n, "Hay libertad de generar de 1 a N instrucciones\n\n");
    appendFormat(buffer, size, n, "Posibilidades:\n");
    appendFormat(buffer, size, n, "1. Tipo de Instrucciones. If Condicional: %d, Asignacion: %d\n",
                 g.ifShare, g.assignShare);
    appendFormat(buffer, size, n,
                 "2. En Instrucciones de If Condicional, el operador de comparacion es:  "
                 "'==':%d, '>':%d, '<':%d, '!=':%d\n",
                 g.eqShare, g.gtShare, g.ltShare, g.neShare);
    appendFormat(buffer, size, n,
                 "3. Longitud de la expresi" "\xF3" "n (n" "\xFA" "mero de operadores): %d\n\n",
                 g.expressionLength);
    appendFormat(buffer, size, n,
                 "4. Construcci" "\xF3" "n de las expresiones, posiblidad de salir X=%d, "
                 "Parentesis:%d, N" "\xFA" "meros=%d\n",
                 g.xSymbolShare, g.parenShare, g.digitShare);
    appendFormat(buffer, size, n,
                 "5. Variables que se asignaran, compararan o estaran al interior de las "
                 "expresiones: W=%d, X=%d, Y=%d, Z=%d\n",
                 g.wShare, g.xShare, g.yShare, g.zShare);
    return n;
}

std::size_t formatStageSeparator(char* buffer, std::size_t size) {
    std::size_t n = 0;
    appendFormat(buffer, size, n,
                 "\n\n===========================================================\n\n");
    return n;
}

std::size_t formatImprovementEntry(int stageSize, int attempt, float score, const char* listing,
                                   char* buffer, std::size_t size) {
    std::size_t n = 0;
    appendFormat(buffer, size, n, "======= %d Instrucciones ======= [%d]\n", stageSize, attempt);
    appendFormat(buffer, size, n, "Aproximaci" "\xF3" "n: [%f]\n", static_cast<double>(score));
    appendFormat(buffer, size, n, "%s\n\n", listing);
    return n;
}

bool ReportFile::fail(const char* what, int errorNumber) {
    error_ = "cannot ";
    error_ += what;
    error_ += " report '" + path_ + "': " + std::strerror(errorNumber);
    return false;
}

bool ReportFile::append(const char* text, std::size_t length) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return fail("open", errno);

    // One write of the whole text: O_APPEND places it at the end as one piece.
    ssize_t written;
    do {
        written = ::write(fd, text, length);
    } while (written < 0 && errno == EINTR);
    if (written < 0 || static_cast<std::size_t>(written) != length) {
        const int reason = written < 0 ? errno : ENOSPC;
        // Take back a partial text, but only while it is still the file's end.
        if (written > 0) {
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            struct stat status {};
            if (end >= written && ::fstat(fd, &status) == 0 && status.st_size == end)
                (void)::ftruncate(fd, end - written);
        }
        ::close(fd);
        return fail("write", reason);
    }
    if (::close(fd) != 0) return fail("write", errno);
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
    return append(text, formatImprovementEntry(stageSize, attempt, score, listing, text, sizeof text));
}

} // namespace tolvane
