// vqbreed_args_fuzz.cpp - fuzz target of vqbreed's command line: the option
// parser, the placing and checking of file names, the usage text and the
// echo of the settings, then the set-up that the settings size (solutions
// and annealing schedule) on a small fixed training set. No file is read or
// written. Every value that the parser accepts must lie in its row's range.

#include "base/params.h"
#include "fuzzutil.h"
#include "model/codebook.h"
#include "vqbreed/generation.h"
#include "vqbreed/options.h"
#include "vqbreed/sa.h"
#include "vqbreed/select.h"
#include "vqbreed/settings.h"

static const Codebook& TrainingSet() {
  static const Codebook ts = [] {
    Codebook cb;
    CreateNewTrainingSet(&cb, 40, 2, 2, 1, 0, 255, 0, "fixed");
    for (int i = 0; i < 40; i++) {
      for (int k = 0; k < 4; k++) cb.Book[i].Vector[k] = (i * 37 + k * 11) % 256;
      cb.Book[i].Freq = 1;
    }
    cb.TotalFreq = 40;
    CalculateVectorMeans(&cb);
    return cb;
  }();
  return ts;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ArgumentVector args("vqbreed", data, size);
  std::string trainingSetName, codebookName;
  FileNameSlot slots[] = {{&trainingSetName, "ts", 0, 1}, {&codebookName, "cb", 0, 0}};
  fuzz::Guarded([&] {
    vqbreed::UseVqbreedParameters();
    ParseParameters(args.Count(), args.Values(), 2, slots);
    for (int row = 1; row <= Parameter->N; row++)
      if (Type_(row) != BOOLEAN && (Value_(row) < Min_(row) || Value_(row) > Max_(row)))
        fuzz::Violation("an option value outside its row's range was accepted");
    if (trainingSetName.empty() || codebookName.empty()) fuzz::Violation("a required file name is missing");
    PrintSelectedOptions();
    const vqbreed::BreedSettings settings = vqbreed::MakeBreedSettings(vqbreed::CurrentBreedOptions(), true);
    vqbreed::GenerationState run;
    vqbreed::SASchedule schedule{};
    vqbreed::Initialize(&TrainingSet(), settings, &run, &schedule);
    run.Selection = vqbreed::CalculateSurvivors(settings);
    vqbreed::FreeGeneration(&run);
  });
  return 0;
}
