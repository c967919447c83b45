#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/drawn_generator.hpp"
#include "engine/traced_run.hpp"
#include "model/experiment.hpp"
#include "program/program.hpp"
#include "program/score.hpp"
#include "program/target_series.hpp"

namespace tolvane {

// A program kept apart from the stage's own, as a population keeps its
// members: every instruction decoded and lettered, with its draws and its
// jump target as drawn for the program it was first drawn in, which a copy
// into a program of another count keeps.
struct KeptProgram {
    struct Slot {
        DrawnInstruction instruction;
        RunStep step;
        InstructionDraws draws;
    };
    int count = 0;
    Slot slots[PROGRAM_CAPACITY + 1];
};

// Everything a stage changes: its generator, programs, best copy, best score
// and listing buffer. Stages run one after another on one StageRun, or on
// StageRuns of their own, one per thread.
//
// The stage's programs hold DrawnInstructions: the generator takes every
// draw that Program::generate would, but of an instruction it keeps only the
// state at which its draws begin (and how its expression opens groups, which
// tells how many draws it takes). The instruction is decoded from them when a
// run first executes it, which most of a restart's instructions never are;
// an expression that needs code is built, as straight-line code, then too;
// a program's texts are made only when it is listed. None of this changes a
// result: the instruction follows from its draws, the text from the state at
// which the expression's draws begin, and decoding and compiling have no
// effect but the records.
//
// Restarts and mutations work on programs of their own. The mutation program
// always holds the best program but for the one slot being tried, whose best
// instruction and code are put back when the attempt fails; so its code stays
// built from one mutation to the next.
//
// For the best program the stage keeps, per input, its result and which
// instructions the run executed. A mutation that changes an instruction no
// run of the best program reaches cannot change the score, so it is a tie
// and not scored; otherwise only the inputs whose runs reach it are run again,
// and each from the state its best run had on first arriving there, which
// the stage records by running a new best once more: until then the
// mutation's run is the best's, step for step. That run also notes where
// the best's run went on from each instruction it executed only once; a
// mutation's run whose first step there leaves the same variables at the
// same next instruction is the best's from then on, and takes its result.
//
// Scoring stops as soon as a partial sum of the terms shows that the score
// cannot end below the best (partial_score.hpp): a mutation first sums the
// terms it takes from the best, then runs the other inputs. Restarts, and
// mutations of each slot, run their inputs in an order of their own, in
// which an input whose term rejects a candidate moves one place forward, so
// the inputs that reject most come first: which inputs reject a mutation
// depends much on its slot. Only a candidate that is not rejected so has
// every term computed, and its score is their sum in input order.
//
// Invariants, which builds without NDEBUG check (checkInvariants):
// 1. The mutation program equals the best copy (count, and instructions 1 to
//    count with their texts made) but for the trial slot while an attempt
//    tries it.
// 2. A slot is pending, its run step without an evaluation, or
//    decoded: its run step is decoded from its instruction (the evaluation
//    that of its short expression), and its code, unless
//    Form::Unbuilt, is that of its instruction's text (Form::TooLarge is
//    evaluated from the text each time). The mutation program's slots are
//    all decoded but for the trial slot while an attempt tries it.
// 3. The best program's traces (bestTraces_, bestReach_) are valid exactly
//    when bestTraced_ is set, which is from the stage's first improvement on:
//    they are then the traces of a run of the best copy for every input, and
//    bestErrors_ and unreachedErrors_ the terms and sums made from them.
// 4. restartOrder_ and each slot's mutationOrder_ hold every input once;
//    while bestTraced_ is set, the first reaching_[k] of slot k's are the
//    inputs whose best runs execute k.
// 5. While bestTraced_ is set, for every input and every instruction k its
//    best run executes, arrivals_ holds the run's state at its first arrival
//    at k, from which the run resumed ends as it did; where the run executes
//    k only once, departures_ holds its variables and next instruction after
//    that step, else a next of -1.
//
// A restart without any assignment to Y returns 0 or PENALTY for every input.
// Where each expected value lies nearer 0 than PENALTY, its score is at least
// that of answering 0 throughout, so once the best is no higher it is not run.
class StageRun {
  public:
    StageRun(const ExperimentSettings& settings, const TargetSeries& series);
    ~StageRun();

    // The primitives every search strategy is made of (search/). A stage
    // begins, then tries programs one at a time; a try that scores below its
    // bound may be kept as the stage's best, and a mutation's must be, before
    // the next try.

    // Starts a stage of `stageSize` instructions seeded with `seed`: its first
    // program, of exactly that many instructions, becomes its best without
    // being scored.
    void begin(int stageSize, std::uint32_t seed);
    // Tries a new program of 1 to the stage's size instructions, its size
    // drawn first, as Program::generate with a random size draws it. Returns
    // its exact score where that is below `bound`, else some value not below.
    float tryRestart(float bound);
    // Tries the stage's best program with one instruction drawn anew: the slot
    // draw first, then the instruction's own draws, as a mutation of the plain
    // search draws them. Returns as tryRestart does.
    float tryMutation(float bound);
    // One draw of the stage's random source, as RandomSource::next() % n
    // with `divisor` DrawDivisor(n).
    int draw(const DrawDivisor& divisor) { return generator_.next(divisor); }
    // Tries `a` with its instructions `from` to `to` (1 <= from <= to <=
    // both counts) those of `b`. Returns as tryRestart does; with an infinite
    // bound, the exact score of any program.
    float tryCrossover(const KeptProgram& a, const KeptProgram& b, int from, int to, float bound);
    // Tries `parent` with one instruction drawn anew, drawn as tryMutation
    // draws it from the best. Returns as tryRestart does.
    float tryMutationOf(const KeptProgram& parent, float bound);
    // Copies the program of the last try into `kept`, every instruction
    // decoded and lettered; before keepTried(), where both are called.
    void copyTried(KeptProgram& kept);
    // Makes the program of the last try, which scored below its bound, the
    // stage's best: its copy in best() and its listing in listing().
    void keepTried();
    // Ends the stage (builds without NDEBUG check the invariants once more).
    void end();

    const BestCopy& best() const { return best_; }
    const char* listing() const { return listing_; }
    // The stage's size, as begin() took it within the program capacity.
    int size() const { return size_; }

  private:
    struct Candidate;
    struct Slot;

    // Fills slots first to last of `candidate` with new instructions, each
    // pending. Returns whether any of them assigns Y.
    bool generateSlots(Candidate& candidate, int first, int last);
    // Decodes pending slot k of `candidate`, its code unbuilt.
    void decodeSlot(Candidate& candidate, int k);
    // Makes the letters of slot k's instruction where it was decoded from
    // its draws, which gives only its run step.
    void letterSlot(Candidate& candidate, int k);
    // Decodes every pending slot of `candidate`.
    void decodeAll(Candidate& candidate);
    // Makes child_ a copy of `kept`, every slot decoded and lettered; returns it.
    Candidate& childOf(const KeptProgram& kept);
    // Scores `candidate`, of which only slot `trialSlot` (if not 0) differs
    // from the best program. Returns the exact score when it is below
    // `bound`, and some value not below `bound` otherwise.
    float scoreBelow(Candidate& candidate, int trialSlot, float bound);
    // The value of instruction k's expression, over the run's `variables`,
    // where it has no short shape: the instruction is decoded first if it is
    // pending, its code built if it is not built yet.
    ExpressionValue slowValue(Candidate& candidate, int k, const float* variables);
    // The best runs' states at their first arrivals at slot k, by input.
    RunState* arrivalsAt(int k) {
        return &arrivals_[static_cast<std::size_t>(k) *
                          static_cast<std::size_t>(series_.pairCount())];
    }
    Departure* departuresAt(int k) {
        return &departures_[static_cast<std::size_t>(k) *
                            static_cast<std::size_t>(series_.pairCount())];
    }
    // Runs `candidate`, the new best, for every input, keeping its traces,
    // terms and arrival states as the best program's.
    void keepTraces(Candidate& candidate);
    // Decodes `candidate` and writes it with its texts into the best copy and
    // the listing buffer.
    void listBest(Candidate& candidate);

    // Asserts invariants 1 and 3's flag; `thorough` also checks every built
    // code and the best's traces against the plain behaviour. Called before
    // each try and at the end, only where NDEBUG is not defined.
    void checkInvariants(bool thorough);
    // Before each try: thoroughly after a kept try and at tries 1, 2, 4, 8, ...
    void checkBeforeTry();

    const ExperimentSettings& settings_;
    const TargetSeries& series_;
    // The least score of a program that never assigns Y; -infinity when the
    // series has an expected value nearer PENALTY than 0.
    float neverAssignedScore_;
    DrawnGenerator generator_;
    std::unique_ptr<Candidate> restart_;
    std::unique_ptr<Candidate> mutation_;
    std::unique_ptr<Candidate> child_;  // the program a tryCrossover or tryMutationOf makes
    std::unique_ptr<Slot> trialBackup_; // the best's version of the slot a mutation tries
    // Texts beyond straight-line code, compiled in full: one record per slot
    // of each program, made when first needed, each kept with the state at
    // which its text's draws begin, so that it is compiled again only for
    // another text. A text follows from that state alone.
    struct CompiledText {
        std::uint32_t state = 0;
        bool made = false;
        CompiledExpression record;
    };
    static constexpr int COMPILED_TEXTS = 2 * (PROGRAM_CAPACITY + 1);
    std::unique_ptr<CompiledText[]> compiledTexts_;
    double errors_[TargetSeries::CAPACITY] = {};  // the terms of the program being scored
    RunTrace bestTraces_[TargetSeries::CAPACITY]; // of the best program
    double bestErrors_[TargetSeries::CAPACITY] = {};
    // Per slot, the double sum of the best's terms whose runs never reach it.
    double unreachedErrors_[PROGRAM_CAPACITY + 1] = {};
    RunTrace bestReach_; // every instruction any best run executes
    // The state of each best run at its first arrival at each instruction it
    // executes: that of input i at slot k at [k * pairCount + i].
    std::unique_ptr<RunState[]> arrivals_;
    // Where each best run went on from each instruction it executes, indexed as arrivals_.
    std::unique_ptr<Departure[]> departures_;
    // The orders in which restarts, and mutations by their slot, run the inputs.
    std::uint8_t restartOrder_[TargetSeries::CAPACITY] = {};
    std::uint8_t mutationOrder_[PROGRAM_CAPACITY + 1][TargetSeries::CAPACITY] = {};
    // While bestTraced_ is set, how many inputs' best runs reach each slot:
    // they come first in its mutation order.
    std::uint8_t reaching_[PROGRAM_CAPACITY + 1] = {};
    bool bestTraced_ = false;         // false until the stage's first improvement
    std::unique_ptr<Program> listed_; // the best program with its texts
    BestCopy best_;
    char listing_[LISTING_BUFFER_SIZE] = {};
    int size_ = 0;
    DrawDivisor sizes_{1};           // restart sizes are drawn modulo the stage's size
    Candidate* tried_ = nullptr;     // the program of the last try
    int tries_ = 0;                  // tries since begin()
    int kept_ = 0;                   // tries kept since begin()
    int lastKept_ = 0;               // the number of the last kept try
    std::unique_ptr<Program> plain_; // for checkInvariants; null where NDEBUG is defined
};

} // namespace tolvane
