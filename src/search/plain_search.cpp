/*
 * Searches one stage with a single working program: each attempt overwrites it, compiles it whole,
 * scores it and keeps it when the score falls below the best so far. attemptKind chooses between a
 * new program, a child of the population and a change to the best program. All draws come from one
 * random stream seeded once, so the order of the calls that draw is part of the result. Moving,
 * adding or leaving out a draw changes all that follows it.
 */
#include "search/plain_search.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "generation/random_source.hpp"
#include "program/program.hpp"
#include "program/score.hpp"
#include "search/attempt_kind.hpp"

namespace tolvane {

namespace {

// The gp strategy's population, written plainly: whole copies of programs
// and their scores.
class PlainPopulation {
  public:
    explicit PlainPopulation(const SearchSettings& search)
        : search_(search), members_(static_cast<std::size_t>(search.population)),
          scores_(static_cast<std::size_t>(search.population)) {}

    // Makes `program` the child of attempt `attempt` (after the population's
    // restarts), drawn in the order GpStrategy documents.
    void breed(Program& program, const GenerationSettings& generation, RandomSource& random) {
        const BestCopy& a = members_[tournament(random, true)];
        a.restore(program);
        // The draw gives 1 to 100, so a crossover of 0 never mixes two parents and one of 100
        // always does.
        if (random.next() % 100 + 1 <= search_.crossover) {
            const BestCopy& b = members_[tournament(random, true)];
            // Cut points stay within the shorter parent, so each copied instruction exists in
            // both, and the child keeps the length of `a`. With 5 and 3 instructions, draws of 3
            // and 2 are swapped and instructions 2 to 3 come from `b`. Both tournaments may choose
            // the same member.
            const int points = std::min(a.count, b.count);
            int from = random.next() % points + 1;
            int to = random.next() % points + 1;
            if (to < from) std::swap(from, to);
            for (int k = from; k <= to; ++k)
                program.instructions[k] = b.instructions[k];
        } else {
            const int slot = random.next() % program.count + 1;
            program.generateInstruction(slot, program.count, generation, random);
        }
    }
    // Puts `program`, scored `score`, in place of member `index`, or of the
    // loser of a reverse tournament where `index` is negative.
    void replace(const Program& program, float score, int index, RandomSource& random) {
        // A given index takes no draw, while the reverse tournament does, so the random stream
        // moves on only in the second case.
        const std::size_t member =
            index >= 0 ? static_cast<std::size_t>(index) : tournament(random, false);
        members_[member].save(program);
        scores_[member] = score;
    }

  private:
    // Lower scores are better: a winner has the lowest score drawn, a loser the highest. The
    // comparisons are strict, so on equal scores the earlier draw stays. A member can be drawn
    // more than once.
    std::size_t tournament(RandomSource& random, bool winner) {
        auto chosen = static_cast<std::size_t>(random.next() % search_.population);
        for (int t = 1; t < search_.tournament; ++t) {
            const auto drawn = static_cast<std::size_t>(random.next() % search_.population);
            if (winner ? scores_[drawn] < scores_[chosen] : scores_[drawn] > scores_[chosen])
                chosen = drawn;
        }
        return chosen;
    }

    SearchSettings search_;
    std::vector<BestCopy> members_;
    std::vector<float> scores_;
};

} // namespace

std::vector<PlainEntry> plainStage(const ExperimentSettings& settings, const TargetSeries& series,
                                   int size, std::uint32_t seed, int* ties) {
    auto program = std::make_unique<Program>();
    const GenerationSettings& generation = settings.generation;
    program->generator.fillPool(generation.digitShare, generation.xSymbolShare,
                                generation.parenShare);
    program->stepLimit = settings.stepLimit;
    auto best = std::make_unique<BestCopy>();
    RandomSource random;
    random.seed(seed);
    // This first program is saved unscored, so that a mutation has something to restore even
    // before any improvement. It is no attempt and makes no entry.
    program->generate(EXACT_SIZE, size, generation, random);
    best->save(*program);
    float bestScore = INITIAL_BEST_SCORE;
    std::vector<PlainEntry> entries;
    std::vector<char> listing(LISTING_BUFFER_SIZE);
    const bool gp = settings.search.strategy == Strategy::Gp;
    std::unique_ptr<PlainPopulation> population;
    if (gp) population = std::make_unique<PlainPopulation>(settings.search);
    for (std::int64_t count = 1; count <= settings.attemptsPerStage; ++count) {
        const auto attempt = static_cast<std::int32_t>(count);
        const AttemptKind kind = attemptKind(settings.search, attempt);
        if (kind == AttemptKind::Restart) {
            program->generate(RANDOM_SIZE, size, generation, random);
        } else if (kind == AttemptKind::Child) {
            population->breed(*program, generation, random);
        } else {
            // The working program still holds the previous attempt, so the best one is put back
            // before one of its instructions is changed.
            best->restore(*program);
            const int slot = random.next() % program->count + 1;
            program->generateInstruction(slot, program->count, generation, random);
        }
        program->compileAll();
        const float score = scoreProgram(*program, series);
        // Done before the test for an improvement, because a child enters the population whatever
        // its score. Restart attempt 1 fills member 0, attempt 2 member 1, and so on; -1 asks for
        // a reverse tournament.
        if (gp)
            population->replace(*program, score, kind == AttemptKind::Restart ? attempt - 1 : -1,
                                random);
        // Compared before bestScore changes; afterwards each improvement would count as a tie with
        // itself.
        if (ties != nullptr && score == bestScore) ++*ties;
        // Written as a negation so that a score that is not a number is passed over too.
        if (!(score < bestScore)) continue;
        bestScore = score;
        best->save(*program);
        program->writeListing(listing.data(), listing.size());
        entries.push_back({size, attempt, score, listing.data()});
        if (settings.stopAt && score <= *settings.stopAt) break;
    }
    return entries;
}

} // namespace tolvane
