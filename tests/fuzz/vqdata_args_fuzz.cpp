// vqdata_args_fuzz.cpp - fuzz target of vqdata's whole command line, run in
// a folder of its own that holds a small valid file of every kind (a.pgm,
// a.csv, a.ts, a.cb, a.pa, a.log) and is laid anew for each input. Every '/' of an
// argument becomes '_', so that no run reaches a file outside that folder.
// Any status is a correct outcome (0, 2 for a wrong command line, 255 for
// bad input); a crash, a sanitizer report or a hang is a finding.

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "fuzzutil.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "vqdata/vqdata.h"

namespace {
struct Fixture {
  std::string Name;
  std::string Bytes;
};
}  // namespace

static std::string Folder;
static std::vector<Fixture> Fixtures;

static std::string ReadAll(const std::string& path) {
  std::string bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) fuzz::Violation("fixture not written");
  int c;
  while ((c = getc(f)) != EOF) bytes.push_back(static_cast<char>(c));
  fclose(f);
  return bytes;
}

static void RemoveEverything() {
  DIR* d = opendir(".");
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  for (const std::string& name : names) unlink(name.c_str());
}

// The fixtures are made with the library's own writers, once.
static void MakeFixtures() {
  std::string pgm = "P5\n8 8\n255\n";
  for (int i = 0; i < 64; i++) pgm.push_back(static_cast<char>((i * 29) % 256));
  Fixtures.push_back({"a.pgm", pgm});
  Fixtures.push_back({"a.csv", "x,y,freq\n1,2,3\n4,5,1\n7,8,2\n250,0,1\n"});
  Fixtures.push_back({"a.log",
                      "  0:  127.2139 \n  1:   77.3539    0:00:00\n  2: 70.1000 71.0000   0:00:01\n"
                      "Iter=  3   Error=  65.0000  Change=5.1000     Temp= 51.0000 Time: 0:00:02\n"});
  Codebook ts;
  CreateNewTrainingSet(&ts, 4, 4, 4, 1, 0, 255, 0, "fixture");
  for (int i = 0; i < 4; i++) {
    for (int k = 0; k < 16; k++) ts.Book[i].Vector[k] = (i * 61 + k * 13) % 256;
    ts.Book[i].Freq = 1;
  }
  ts.TotalFreq = 4;
  CalculateVectorMeans(&ts);
  WriteCodebook("a.ts", &ts, 1);
  Codebook cb;
  CreateNewCodebook(&cb, 2, &ts);
  for (int i = 0; i < 2; i++) CopyNode(&ts.Book[i], &cb.Book[i], 16);
  cb.BookSize = 2;
  WriteCodebook("a.cb", &cb, 1);
  Partitioning p;
  CreateNewPartitioning(&p, &ts, 2);
  for (int i = 0; i < 4; i++) ChangePartition(&ts, &p, i % 2, i);
  WritePartitioning("a.pa", &p, &ts, 1);
  for (const char* name : {"a.ts", "a.cb", "a.pa"}) Fixtures.push_back({name, ReadAll(name)});
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  Folder = "/dev/shm/vqfuzz-" + std::to_string(getpid()) + "-vqdata";
  mkdir(Folder.c_str(), 0700);
  if (chdir(Folder.c_str()) != 0) fuzz::Violation("cannot enter the sandbox folder");
  fuzz::Guarded(MakeFixtures);
  if (Fixtures.size() != 6) fuzz::Violation("fixtures incomplete");
  atexit([] {
    RemoveEverything();
    if (chdir("/") == 0) rmdir(Folder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  for (uint8_t& b : bytes)
    if (b == '/') b = '_';
  fuzz::ArgumentVector args("vqdata", bytes.data(), bytes.size());
  RemoveEverything();
  for (const Fixture& f : Fixtures) fuzz::WriteBytes(f.Name, f.Bytes.data(), f.Bytes.size());
  fuzz::Guarded([&] { VqdataMain(args.Count(), args.Values()); });
  return 0;
}
