// vqdata.cpp - the companion data tool: turns a user's picture or table of
// numbers into a training set, shows what a codebook does to a picture,
// lists or exports the system's own files, and partitions any vectors by a
// codebook. Every file of the system is read and written through the
// library (ReadCodebook, WriteCodebook, ReadPartitioning, WritePartitioning,
// OutputFile), and the nearest code vector is found with the library's own
// search, so what this tool shows is what the programs compute. This file
// holds the command table and the entry; each command is a file of its
// own.

#include "vqdata.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/interfc.h"
#include "vqdata/command.h"

using namespace vqdata;

// The commands in the order of the overview.
static const Command* const Commands[] = {&FromImageCommand, &QuantizeCommand, &MosaicCommand, &FromCsvCommand,
                                          &ToCsvCommand,     &AssignCommand,   &InfoCommand,   &PlotCommand};

static void PrintOverview(FILE* f) {
  fprintf(f,
          "vqdata - brings images and tables of numbers to and from the training-set,\n"
          "codebook and partitioning files of vqbreed and vqmate, makes the\n"
          "partitioning of any vectors by a codebook, pictures a codebook's vectors\n"
          "and plots vqbreed's runs.\n\n");
  for (const Command* c : Commands) fprintf(f, "  %s\n", c->Usage + strlen("usage: "));
  fprintf(f,
          "\n'vqdata COMMAND --help' describes a command. Errors in the input end the\n"
          "run with status 255, a wrong command line with status 2.\n");
}

int VqdataMain(int argc, const char* const* argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: vqdata COMMAND ARGUMENTS... (see vqdata --help)\n");
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintOverview(stdout);
    return 0;
  }
  const Command* command = nullptr;
  for (const Command* c : Commands)
    if (name == c->Name) command = c;
  if (command == nullptr) {
    fprintf(stderr, "vqdata: unknown command '%s'\nusage: vqdata COMMAND ARGUMENTS... (see vqdata --help)\n",
            name.c_str());
    return 2;
  }
  return RunProgram([&] {
    try {
      Arguments args = ParseArguments(argc, argv, 2, command->Options);
      if (args.Help) {
        printf("%s\n\n%s", command->Usage, command->Help);
        return 0;
      }
      return command->Run(args);
    } catch (const UsageFault& fault) {
      fprintf(stderr, "vqdata %s: %s\n%s\n", command->Name, fault.Problem.c_str(), command->Usage);
      return 2;
    }
  });
}
