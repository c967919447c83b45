#pragma once
// The search loop written plainly, as the oracle for StageRun: one program,
// restored and compiled whole at every attempt, scored over every input by
// scoreProgram.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/stage_run.hpp"
#include "program/program.hpp"
#include "support/program_builder.hpp"

namespace tolvane::testing {

// One improvement: what the report's entry is made of.
struct Entry {
    int stageSize;
    int attempt;
    float score;
    std::string listing;
    bool operator==(const Entry&) const = default;
};

// Keeps every improvement a stage hands over.
class RecordingSink final : public ImprovementSink {
  public:
    void improvement(int stageSize, int attempt, float score, const char* listing) override {
        entries.push_back({stageSize, attempt, score, listing});
    }
    std::vector<Entry> entries;
};

// The improvements of the stage of `size` seeded with `seed`, under the
// settings' generation shares, ending at a score of at most stopAt. With `ties`,
// also counts the attempts that scored exactly the best score of the time.
inline std::vector<Entry> plainStage(const ExperimentSettings& settings, const TargetSeries& series,
                                     int size, std::uint32_t seed, int* ties = nullptr) {
    auto program = generatingProgram(settings.stepLimit);
    const GenerationSettings& generation = settings.generation;
    EXPECT_EQ(program->generator.fillPool(generation.digitShare, generation.xSymbolShare,
                                          generation.parenShare),
              1);
    auto best = std::make_unique<BestCopy>();
    RandomSource random;
    random.seed(seed);
    program->generate(EXACT_SIZE, size, settings.generation, random);
    best->save(*program);
    float bestScore = INITIAL_BEST_SCORE;
    std::vector<Entry> entries;
    std::vector<char> listing(LISTING_BUFFER_SIZE);
    for (int attempt = 1; attempt <= settings.attemptsPerStage; ++attempt) {
        if (attempt % 2 == 1) {
            program->generate(RANDOM_SIZE, size, settings.generation, random);
        } else {
            best->restore(*program);
            const int slot = random.next() % program->count + 1;
            program->generateInstruction(slot, program->count, settings.generation, random);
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

} // namespace tolvane::testing
