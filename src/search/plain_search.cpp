#include "search/plain_search.hpp"

#include <memory>

#include "generation/random_source.hpp"
#include "program/program.hpp"
#include "program/score.hpp"
#include "search/attempt_kind.hpp"

namespace tolvane {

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
    program->generate(EXACT_SIZE, size, generation, random);
    best->save(*program);
    float bestScore = INITIAL_BEST_SCORE;
    std::vector<PlainEntry> entries;
    std::vector<char> listing(LISTING_BUFFER_SIZE);
    for (std::int64_t count = 1; count <= settings.attemptsPerStage; ++count) {
        const auto attempt = static_cast<std::int32_t>(count);
        if (attemptKind(settings.search, attempt) == AttemptKind::Restart) {
            program->generate(RANDOM_SIZE, size, generation, random);
        } else {
            best->restore(*program);
            const int slot = random.next() % program->count + 1;
            program->generateInstruction(slot, program->count, generation, random);
        }
        program->compileAll();
        const float score = scoreProgram(*program, series);
        if (ties != nullptr && score == bestScore) ++*ties;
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
