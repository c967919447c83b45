// tolvane._core: the library's own functions for the Python package (__init__.py
// beside this file turns its keyword arguments into the command line's words
// and its records into lists of dicts or DataFrames).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/evaluation.hpp"
#include "api/experiment_request.hpp"
#include "api/report_summary.hpp"
#include "cli/command_line.hpp"
#include "cli/entry.hpp"
#include "experiment/run_experiment.hpp"
#include "experiment/run_log.hpp"
#include "experiment/run_options.hpp"
#include "experiment/version.hpp"
#include "model/experiment.hpp"
#include "records/record_json.hpp"
#include "records/sweep_file.hpp"

namespace py = pybind11;

namespace tolvane {

namespace {

// How often the calling thread looks for Python's signals while the work runs.
constexpr auto SIGNAL_CHECK_INTERVAL = std::chrono::milliseconds(50);

[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// Runs `work(stop)` on a thread of its own with the GIL released, so that
// other Python threads go on. Meanwhile the calling thread takes the GIL a
// few times a second to run Python's signal handlers (in the main thread:
// Ctrl-C raises KeyboardInterrupt there); when one raises, `stop` is set to
// SIGINT, the work stops between texts as on the command line, and once it
// has the exception is raised.
template <class Work> auto watched(Work work) {
    using Result = decltype(work(static_cast<const std::atomic<int>*>(nullptr)));
    std::atomic<int> stop{0};
    std::optional<Result> result;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    {
        py::gil_scoped_release release;
        std::thread worker([&] {
            try {
                result.emplace(work(&stop));
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
            finished.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished.wait_for(lock, SIGNAL_CHECK_INTERVAL, [&] { return done; })) {
            if (stop.load() != 0) continue;
            lock.unlock();
            {
                py::gil_scoped_acquire gil;
                if (PyErr_CheckSignals() != 0) {
                    PyErr_Fetch(&type, &value, &trace);
                    stop.store(SIGINT);
                }
            }
            lock.lock();
        }
        lock.unlock();
        worker.join();
    }
    if (type != nullptr) {
        PyErr_Restore(type, value, trace);
        throw py::error_already_set();
    }
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

// The words of a command line, after the program's name.
struct Arguments {
    explicit Arguments(const std::vector<std::string>& words) : words_(words) {
        // A word is handed on as a C string: a NUL would cut it short.
        for (const std::string& word : words_)
            if (word.find('\0') != std::string::npos)
                raise(PyExc_ValueError,
                      failureLine(Failure::usage("'" + word + "' holds a NUL character")));
        pointers_.push_back("tolvane");
        for (const std::string& word : words_)
            pointers_.push_back(word.c_str());
    }
    int argc() const { return static_cast<int>(pointers_.size()); }
    const char* const* argv() const { return pointers_.data(); }

  private:
    std::vector<std::string> words_;
    std::vector<const char*> pointers_;
};

// The records of a run, kept in memory.
class RecordLines final : public RunRecords {
  public:
    std::vector<std::string> lines;

  private:
    void record(const std::string& line) override { lines.push_back(line); }
};

// The experiment of the command line `words` (its options, as the command
// line takes them). Returns the report's path and the run's records: kept in
// memory, or, when `words` name a log, written there only. A bad option
// raises ValueError with the command line's message; a report or log that
// cannot be written, OSError; a stop, the signal's exception after the report
// has ended after a whole text.
py::dict runExperimentCommand(const std::vector<std::string>& words) {
    const Arguments arguments(words);
    ExperimentSettings settings;
    RunOptions options;
    const Result<CommandLine> command =
        parseCommandLine(arguments.argc(), arguments.argv(), settings, options);
    if (!command) raise(PyExc_ValueError, failureLine(command.failure()));
    if (command->action == CommandLine::Action::Exit) {
        py::dict shown;
        shown["output"] = command->output;
        return shown;
    }
    RecordLines records;
    const ExperimentOutcome outcome = watched([&](const std::atomic<int>* stop) {
        return runExperimentRequest({settings, options}, &records, stderr, stop);
    });
    if (outcome.refused)
        raise(outcome.refused->status == USAGE_FAILURE ? PyExc_ValueError : PyExc_OSError,
              outcome.refused->message);
    if (outcome.result.failure) raise(PyExc_OSError, outcome.result.failure->message);
    if (outcome.logFailure) raise(PyExc_OSError, outcome.logFailure->message);
    py::dict done;
    done["report"] = options.reportPath;
    done["records"] = records.lines;
    return done;
}

// Text written to a stream in memory.
class MemoryStream {
  public:
    MemoryStream() : file_(::open_memstream(&data_, &size_)) {
        if (file_ == nullptr) raise(PyExc_OSError, std::strerror(errno));
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    ~MemoryStream() {
        if (file_ != nullptr) (void)std::fclose(file_);
        std::free(data_);
    }
    std::FILE* file() const { return file_; }
    py::bytes bytes() {
        (void)std::fflush(file_);
        return {data_, size_};
    }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// The verb of the command line `words` (its name first), as the command line
// runs it: returns its exit status, its output and its messages. A verb that
// stops between attempts (sweep) stops on Ctrl-C as the command line does,
// and the signal's exception is raised once it has.
py::tuple runVerb(const std::vector<std::string>& words) {
    const Arguments arguments(words);
    MemoryStream out;
    MemoryStream err;
    const int status = watched([&](const std::atomic<int>* stop) {
        return runVerbCommand(arguments.argc(), arguments.argv(), registeredVerbs(), out.file(),
                              err.file(), stop);
    });
    if (status < 0) raise(PyExc_ValueError, "no verb '" + (words.empty() ? "" : words[0]) + "'");
    return py::make_tuple(status, out.bytes(), err.bytes());
}

// `tolvane sweep WORDS --out -` (its options, without the verb's name), with
// the records kept in memory instead of a file: returns its exit status, the
// records of its whole seeds and its messages. When a stop raises, the
// exception carries the records of the seeds finished before it as
// `sweep_records` (bytes), so that they are not lost.
py::tuple runSweepInMemory(const std::vector<std::string>& words, bool progress) {
    std::vector<std::string> all{"sweep"};
    all.insert(all.end(), words.begin(), words.end());
    all.emplace_back("--out=-");
    const Arguments arguments(all);
    MemoryStream out;
    MemoryStream err;
    // Progress is shown as it comes, on the process's stderr, and kept too,
    // so that a failure's message still raises.
    static const cookie_io_functions_t TEE = {
        nullptr,
        [](void* kept, const char* data, std::size_t size) -> ssize_t {
            (void)std::fwrite(data, 1, size, stderr);
            (void)std::fflush(stderr);
            return static_cast<ssize_t>(std::fwrite(data, 1, size, static_cast<std::FILE*>(kept)));
        },
        nullptr, nullptr};
    std::FILE* messages = progress ? ::fopencookie(err.file(), "w", TEE) : err.file();
    if (messages == nullptr) raise(PyExc_OSError, std::strerror(errno));
    struct ClosedAtEnd {
        std::FILE* file;
        bool own;
        ~ClosedAtEnd() {
            if (own) (void)std::fclose(file);
        }
    } closed{messages, progress};
    std::string records;
    try {
        const int status = watched([&](const std::atomic<int>* stop) {
            const int done = runVerbCommand(arguments.argc(), arguments.argv(), registeredVerbs(),
                                            out.file(), messages, stop, &records);
            (void)std::fflush(messages);
            return done;
        });
        return py::make_tuple(status, py::bytes(records), err.bytes());
    } catch (py::error_already_set& stopped) {
        if (stopped.matches(PyExc_BaseException))
            stopped.value().attr("sweep_records") = py::bytes(records);
        throw;
    }
}

// The bytes of a column of numbers, which Python reads into an array.
template <class T> py::bytes columnBytes(const std::vector<T>& column) {
    return {reinterpret_cast<const char*>(column.data()), column.size() * sizeof(T)};
}

// One program of the file `path` (picked by `line`, `run`, `stage`, `seed`,
// run with `stepLimit` when given) run on `inputs` and scored against
// `outputs` (value lists, such as "1..50", or the run's series): its columns
// as the bytes of native arrays (float32 inputs, y and score, int32 steps,
// uint8 penalties, float64 expected and error), the penalties' names, whether
// it was scored, and where the program came from. Bad input raises ValueError
// with the command line's message; a file that cannot be read, OSError.
py::dict evaluateColumns(const std::string& path, std::optional<int> line, std::optional<int> run,
                         std::optional<int> stage, std::optional<std::uint32_t> seed,
                         std::optional<int> stepLimit, std::optional<std::string> inputs,
                         std::optional<std::string> outputs) {
    EvaluationRequest request;
    request.program = {path, line, run, stage, seed};
    request.stepLimit = stepLimit;
    // As the command line says it, after "tolvane: ".
    const auto refuse = [](const Failure& failure) {
        raise(failure.status == USAGE_FAILURE ? PyExc_ValueError : PyExc_OSError,
              "evaluate: " + failureLine(failure));
    };
    if (inputs) {
        Result<std::vector<double>> values = readValueList("--inputs", *inputs);
        if (!values) refuse(values.failure());
        request.inputs = std::move(*values);
    }
    if (outputs) {
        Result<std::vector<double>> values = readValueList("--outputs", *outputs);
        if (!values) refuse(values.failure());
        request.outputs = std::move(*values);
    }
    std::optional<Result<Evaluation>> done;
    {
        py::gil_scoped_release release;
        done.emplace(evaluateProgram(request));
    }
    if (!*done) refuse(done->failure());
    const Evaluation& evaluation = **done;
    std::vector<std::uint8_t> penalties;
    penalties.reserve(evaluation.size());
    for (const Penalty penalty : evaluation.penalties)
        penalties.push_back(static_cast<std::uint8_t>(penalty));
    py::list names;
    for (const Penalty penalty :
         {Penalty::None, Penalty::DivisionByZero, Penalty::Range, Penalty::StepLimit})
        names.append(penaltyName(penalty));
    py::dict columns;
    columns["scored"] = evaluation.scored;
    columns["origin"] = evaluation.picked.origin;
    columns["input"] = columnBytes(evaluation.inputs);
    columns["y"] = columnBytes(evaluation.y);
    columns["steps"] = columnBytes(evaluation.steps);
    columns["penalty"] = columnBytes(penalties);
    columns["penalty_names"] = names;
    columns["expected"] = columnBytes(evaluation.expected);
    columns["error"] = columnBytes(evaluation.error);
    columns["score"] = columnBytes(evaluation.score);
    return columns;
}

// One record per stage of each run of the reports (or of run `run` only), as
// `tolvane summary --format jsonl` writes them. Bad input raises ValueError
// with the command line's message; a file that cannot be read, OSError.
py::list summaryRecords(const std::vector<std::string>& reports, std::optional<int> run) {
    std::vector<StageSummaryRow> rows;
    std::optional<Failure> failure;
    {
        py::gil_scoped_release release;
        RunAuditor auditor;
        failure = forEachSummarisedRun(
            {reports, {}, run.value_or(0)}, [&](const std::string& path, const ReportRun& each,
                                                const std::map<int, std::uint32_t>& seeds) {
                for (StageSummaryRow& row : stageSummaryRows(path, each, seeds, auditor))
                    rows.push_back(std::move(row));
            });
    }
    if (failure)
        raise(failure->status == USAGE_FAILURE ? PyExc_ValueError : PyExc_OSError,
              "summary: " + failureLine(*failure));
    py::list records;
    for (const StageSummaryRow& row : rows) {
        py::dict record;
        record["record"] = "run_stage";
        record["format_version"] = FORMAT_VERSION;
        record["report"] = row.report;
        record["run"] = row.run;
        if (row.seed) record["seed"] = *row.seed;
        record["stage"] = row.stage;
        record["entries"] = row.entries;
        if (row.found) {
            record["score"] = row.score;
            record["score_text"] = row.scoreText;
            record["attempt"] = row.attempt;
            record["instruction_count"] = row.instructionCount;
            if (row.effective) record["effective_instruction_count"] = *row.effective;
        }
        records.append(record);
    }
    return records;
}

// The bytes of the sweep's results file at `path` up to the end of its last
// whole seed, as the library's reader finds them; a file that is no sweep's
// results raises ValueError with the reader's one line.
std::uint64_t sweepFileLength(const std::string& path) {
    SweepFile file;
    if (auto problem = readSweepFile(path, file)) raise(PyExc_ValueError, problem->message);
    return file.wholeLength;
}

} // namespace

} // namespace tolvane

PYBIND11_MODULE(_core, module) {
    module.doc() = "The tolvane library: the experiment and the verbs of its command line.";
    module.attr("version") = tolvane::version();
    module.def("run_experiment", &tolvane::runExperimentCommand, py::arg("arguments"),
               "Runs the experiment of the command line's options; returns {'report': path}.");
    module.def("run_verb", &tolvane::runVerb, py::arg("arguments"),
               "Runs a verb of the command line (its name first); returns (status, output, "
               "messages).");
    module.def("run_sweep", &tolvane::runSweepInMemory, py::arg("arguments"), py::arg("progress"),
               "Runs a sweep (its options) with its records in memory; returns (status, "
               "records, messages).");
    module.def("evaluate", &tolvane::evaluateColumns, py::arg("path"), py::arg("line"),
               py::arg("run"), py::arg("stage"), py::arg("seed"), py::arg("step_limit"),
               py::arg("inputs"), py::arg("outputs"),
               "Runs one program of a file on inputs; returns its columns as bytes of arrays.");
    module.def("summary", &tolvane::summaryRecords, py::arg("reports"), py::arg("run"),
               "One record per stage of each run of the reports (or of one run).");
    module.def("sweep_file_length", &tolvane::sweepFileLength, py::arg("path"),
               "Bytes of a sweep's results file up to the end of its last whole seed.");
}
