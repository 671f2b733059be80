// vqdata.cpp - the companion data tool: turns a user's picture or table of
// numbers into a training set, shows what a codebook does to a picture,
// lists or exports the system's own files, and partitions any vectors by a
// codebook. Every file of the system is read and written through the
// library (ReadCodebook, WriteCodebook, ReadPartitioning, WritePartitioning,
// OutputFile), and the nearest code vector is found with the library's own
// search, so what this tool shows is what the programs compute.

#include "vqdata.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "blocks.h"
#include "model/codebook.h"
#include "model/cbfile.h"
#include "model/partition.h"
#include "kernel/distance.h"
#include "algo/distortion.h"
#include "csv.h"
#include "base/file.h"
#include "base/interfc.h"
#include "netpbm.h"
#include "ga/randomvector.h"
#include "model/partitionfile.h"

// ---------------------------------------------------------------------------
// Command line.

namespace {

struct OptionSpec {
  const char* Long;  // without the leading "--"
  char Short;        // 0: no short form
  bool TakesValue;
};

struct Arguments {
  std::vector<std::string> Positional;
  std::vector<std::pair<std::string, std::string>> Values;  // long name, value
  bool Force = false;
  bool Help = false;

  const std::string* Value(const char* name) const {
    const std::string* found = nullptr;
    for (const auto& [key, value] : Values)
      if (key == name) found = &value;  // the last one given counts
    return found;
  }
};

struct Command {
  const char* Name;
  const char* Usage;  // the short usage line
  const char* Help;   // the rest of the help text
  std::vector<OptionSpec> Options;
  int (*Run)(const Arguments&);
};

// Thrown for a wrong use of the command line; VqdataMain prints it with
// the usage line and exits with status 2.
struct UsageFault {
  std::string Problem;
};

}  // namespace

static const OptionSpec FORCE_OPTION = {"force", 'f', false};
static const OptionSpec HELP_OPTION = {"help", 'h', false};

static Arguments ParseArguments(int argc, const char* const* argv, int first,
                                const std::vector<OptionSpec>& known) {
  Arguments args;
  bool optionsEnded = false;
  for (int i = first; i < argc; i++) {
    std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      args.Positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* match = nullptr;
    std::string value;
    bool valueAttached = false;
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        valueAttached = true;
      }
      for (const OptionSpec& s : known)
        if (name == s.Long) match = &s;
    } else if (arg.size() == 2) {
      for (const OptionSpec& s : known)
        if (s.Short != 0 && arg[1] == s.Short) match = &s;
    }
    if (match == nullptr) throw UsageFault{"unknown option '" + arg + "'"};
    if (!match->TakesValue) {
      if (valueAttached) throw UsageFault{"option --" + std::string(match->Long) + " takes no value"};
      if (match->Long == std::string("force")) args.Force = true;
      if (match->Long == std::string("help")) args.Help = true;
      continue;
    }
    if (!valueAttached) {
      if (i + 1 >= argc) throw UsageFault{"option --" + std::string(match->Long) + " needs a value"};
      value = argv[++i];
    }
    args.Values.emplace_back(match->Long, value);
  }
  return args;
}

static void ExpectPositional(const Arguments& args, size_t count) {
  if (args.Positional.size() < count) throw UsageFault{"missing file name"};
  if (args.Positional.size() > count) throw UsageFault{"unexpected argument '" + args.Positional[count] + "'"};
}

// A positive decimal number of at most 9 digits, so that products of two
// stay well inside int64.
static bool ParseSize(const std::string& text, int32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = static_cast<int32_t>(std::stol(text));
  return *value > 0;
}

// "WxH" as two positive numbers.
static void ParseShape(const Arguments& args, const char* option, int32_t* x, int32_t* y) {
  const std::string* text = args.Value(option);
  if (text == nullptr) return;
  size_t cut = text->find_first_of("xX");
  if (cut == std::string::npos || !ParseSize(text->substr(0, cut), x) || !ParseSize(text->substr(cut + 1), y))
    throw UsageFault{"--" + std::string(option) + " wants two positive numbers like 4x4, not '" + *text + "'"};
}

// The value of --scale, when given: a positive decimal number that is
// finite as a double (to-csv divides by it). Fatal otherwise.
static bool ReadScale(const Arguments& args, DecimalNumber* exact, double* value) {
  const std::string* text = args.Value("scale");
  if (text == nullptr) return false;
  double parsed = ParseDecimal(*text, exact) ? strtod(text->c_str(), nullptr) : 0.0;
  if (exact->Negative || exact->Digits.empty() || !std::isfinite(parsed) || parsed <= 0.0) {
    ErrorMessage("ERROR: --scale wants a positive finite number, not '%s'.\n", text->c_str());
    ExitProcessing(-1);
  }
  *value = parsed;
  return true;
}

// ---------------------------------------------------------------------------
// Shared steps.

// Ends the run unless name may be written, before any work is done: the
// overwrite rule, a name that can never be written, and an output that is
// one of the inputs however either is named (with -f too).
static void RequireOutputAllowed(const std::string& name, bool force, const std::vector<std::string>& inputs) {
  if (!OutputIsNoInput(name, inputs)) ExitProcessing(-1);
  if (!OutputAllowed(name, force ? 1 : 0)) ExitProcessing(-1);
}

// The file that the readers will take for a name, as far as can be told
// without opening anything: the name itself when it exists, else the first
// that exists of the name with the extensions of a training set, codebook
// and partitioning added. Nothing is opened, so a pipe or FIFO keeps its
// data for the read. The readers pass over a name that is no file of the
// system; ReadVectorFile checks the file it takes once more.
static std::string FoundName(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) == 0) return name;
  for (const char* extension : {"ts", "cb", "pa"}) {
    std::string candidate = name;
    CheckFileName(candidate, extension);
    if (stat(candidate.c_str(), &info) == 0) return candidate;
  }
  return name;
}

// A generation-method text: prefix, the file's last path component and
// suffix, kept within the 79 characters the file format allows by
// shortening the file name. Bytes that are not printable ASCII are shown
// as '?' so that the text stays one line.
static std::string MethodText(const char* prefix, const std::string& path, const std::string& suffix) {
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : base)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  size_t room = TEXT_SIZE - 1 - strlen(prefix) - suffix.size();
  if (base.size() > room) base = base.substr(0, room - 3) + "...";
  return prefix + base + suffix;
}

// Opens a file of the system (a training set, codebook or partitioning)
// and recognises its kind (TSFILE, CBFILE or PAFILE) from its first line;
// name may be completed with the extension that led to it. The file is
// opened and read once, so that a pipe or FIFO is read as a file is. Fatal
// when there is no such file or its first line names no kind.
static int OpenSystemFileOrFail(std::string& name, SystemFile* file) {
  int kind = OpenSystemFile(name, 123, file);
  if (kind != NOTFOUND) return kind;
  // Whether the name exists is asked without opening anything but a
  // regular file again: a FIFO would wait for another writer.
  struct stat info;
  bool exists = stat(name.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || ExistFile(name.c_str()));
  if (!exists)
    ErrorMessage("ERROR: Cannot find the file: %s\n", name.c_str());
  else
    ErrorMessage("ERROR: %s is not a training set, codebook or partitioning file.\n", name.c_str());
  ExitProcessing(-1);
}

static const char* KindName(int kind) {
  switch (kind) {
    case TSFILE:
      return "training set";
    case CBFILE:
      return "codebook";
    case PAFILE:
      return "partitioning";
  }
  return "unknown";
}

// Reads a training set or codebook; fatal for any other kind of file.
// Returns the name of the file read (completed with its extension). With
// output, fatal too when the file read is the output file: FoundName could
// not see which file a name leads to when the name itself is no file of the
// system (sol beside sol.cb).
static std::string ReadVectorFile(std::string name, Codebook* cb, const char* role,
                                  const std::string* output = nullptr) {
  SystemFile file;
  int kind = OpenSystemFileOrFail(name, &file);
  if (kind != TSFILE && kind != CBFILE) {
    ErrorMessage("ERROR: %s is a %s, not a %s.\n", name.c_str(), KindName(kind), role);
    ExitProcessing(-1);
  }
  if (output != nullptr && !OutputIsNoInput(*output, {name})) ExitProcessing(-1);
  ReadCodebookFrom(&file, name.c_str(), cb);
  return name;
}

// The version of a file as its first line gives it: the text from the
// first digit on, as a message shows it.
static std::string VersionOf(const SystemFile& file) {
  std::string text = file.FirstLine;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t digit = text.find_first_of("0123456789");
  return digit == std::string::npos ? "?" : PrintableText(text.substr(digit));
}

// An element divided by the scale, in the shortest text that reads back as
// the same double; from-csv with the same scale then gives the element
// again, since the quotient is off by far less than one half after scaling.
static void WriteScaledElement(FILE* f, int32_t element, double scale, int row, int column) {
  const double quotient = element / scale;
  if (!std::isfinite(quotient)) {
    ErrorMessage("ERROR: Row %d, column %d: %d divided by the scale is too large to write.\n", row + 1, column + 1,
                 element);
    ExitProcessing(-1);
  }
  char text[64];
  auto [end, fault] = std::to_chars(text, text + sizeof text, quotient);
  (void)fault;  // 64 characters hold every double
  fwrite(text, 1, static_cast<size_t>(end - text), f);
  fputc(',', f);
}

// Writes the training set or codebook's entries as CSV rows: elements
// (divided by scale when it is given), frequency and, when partition is
// given, the entry's partition.
static void WriteVectorRows(FILE* f, const Codebook* cb, const Partitioning* partition, const double* scale) {
  int n = VectorSize(cb);
  for (int k = 0; k < n; k++) fprintf(f, "e%d,", k);
  fprintf(f, partition != nullptr ? "freq,partition\n" : "freq\n");
  for (int i = 0; i < BookSize(cb); i++) {
    const int32_t* v = VectorOf(cb, i);
    if (scale != nullptr)
      for (int k = 0; k < n; k++) WriteScaledElement(f, v[k], *scale, i, k);
    else
      for (int k = 0; k < n; k++) fprintf(f, "%d,", v[k]);
    if (partition != nullptr)
      fprintf(f, "%d,%d\n", VectorFreq(cb, i), partition->PartitionIndex[i]);
    else
      fprintf(f, "%d\n", VectorFreq(cb, i));
  }
}

// ---------------------------------------------------------------------------
// Images and blocks.
//
// A block of a grey image is one vector of W x H elements, row by row. A
// block of a colour image holds the W x H samples of the red plane, then
// those of green, then blue, so that DimensionX is W x H and DimensionY 3.
// Blocks are taken in raster order: left to right, then top to bottom.

static BlockGrid MakeGrid(const Arguments& args, const NetpbmImage& image, const std::string& name) {
  int32_t width = 4, height = 4;
  ParseShape(args, "block", &width, &height);
  return GridOf(image, width, height, name);
}

// ---------------------------------------------------------------------------
// from-image

static int FromImage(const Arguments& args) {
  ExpectPositional(args, 2);
  const std::string& imageName = args.Positional[0];
  const std::string& outName = args.Positional[1];
  int32_t bw = 4, bh = 4;
  ParseShape(args, "block", &bw, &bh);  // a bad value is a usage fault before any file is read
  RequireOutputAllowed(outName, args.Force, {imageName});

  NetpbmImage image;
  ReadNetpbmImage(imageName.c_str(), &image);
  BlockGrid grid = MakeGrid(args, image, imageName);
  std::string method = MethodText(
      "image ", imageName, ", " + std::to_string(grid.Width) + "x" + std::to_string(grid.Height) + " blocks");
  Codebook ts;
  ImageToTrainingSet(image, grid, method.c_str(), &ts);
  const int32_t count = ts.BookSize, dimX = ts.DimensionX, dimY = ts.DimensionY;
  WriteCodebook(outName.c_str(), &ts, args.Force ? 1 : 0);

  printf("%s: %d x %d pixels, %s, maxval %d\n", imageName.c_str(), image.Width, image.Height,
         image.Channels == 1 ? "grey" : "colour", image.MaxVal);
  printf("Wrote %d vectors of %d elements (%dx%d blocks, DimensionX %d, DimensionY %d) to %s\n", count,
         dimX * dimY, grid.Width, grid.Height, dimX, dimY, outName.c_str());
  int64_t dropped = DroppedPixels(image, grid);
  if (dropped > 0)
    printf("Left out %lld pixels of incomplete edge blocks (%d columns at the right, %d rows at the bottom).\n",
           static_cast<long long>(dropped), image.Width - grid.Across * grid.Width,
           image.Height - grid.Down * grid.Height);
  return 0;
}

// ---------------------------------------------------------------------------
// quantize

static int Quantize(const Arguments& args) {
  ExpectPositional(args, 3);
  const std::string& imageName = args.Positional[0];
  const std::string& outName = args.Positional[2];
  int32_t bw = 4, bh = 4;
  ParseShape(args, "block", &bw, &bh);
  RequireOutputAllowed(outName, args.Force, {imageName, FoundName(args.Positional[1])});

  NetpbmImage image;
  ReadNetpbmImage(imageName.c_str(), &image);
  BlockGrid grid = MakeGrid(args, image, imageName);
  Codebook cb;
  ReadVectorFile(args.Positional[1], &cb, "codebook", &outName);

  int32_t wantX = image.Channels == 1 ? grid.Width : grid.Width * grid.Height;
  int32_t wantY = image.Channels == 1 ? grid.Height : 3;
  if (cb.DimensionX != wantX || cb.DimensionY != wantY) {
    ErrorMessage(
        "ERROR: The code vectors of %s are %d x %d, but %dx%d blocks of a %s image are %d x %d "
        "(choose the block size with --block).\n",
        args.Positional[1].c_str(), cb.DimensionX, cb.DimensionY, grid.Width, grid.Height,
        image.Channels == 1 ? "grey" : "colour", wantX, wantY);
    ExitProcessing(-1);
  }
  if (BookSize(&cb) < 1) {
    ErrorMessage("ERROR: %s holds no code vectors.\n", args.Positional[1].c_str());
    ExitProcessing(-1);
  }

  int32_t n = grid.VectorSize(image);
  std::vector<int32_t> original(static_cast<size_t>(n)), reconstructed(static_cast<size_t>(n));
  BookNode block;
  block.Vector = original.data();
  block.Freq = 1;
  NetpbmImage result = image;  // edge pixels outside complete blocks stay as they are
  // Every squared difference is at most 65535^2 < 2^32 and there are fewer
  // than 2^31 samples, so the total stays below 2^63.
  uint64_t squaredError = 0;
  int64_t clamped = 0;
  for (int64_t b = 0; b < grid.Count(); b++) {
    BlockToVector(image, grid, b, original.data());
    int64_t distance = 0;
    int nearest = FindNearestVector(&block, &cb, &distance, 0, MSE);
    const int32_t* code = VectorOf(&cb, nearest);
    for (int32_t k = 0; k < n; k++) {
      int32_t value = std::clamp(code[k], 0, image.MaxVal);
      clamped += value != code[k];
      reconstructed[k] = value;
      result.Samples[SampleOffset(image, grid, b, k)] = static_cast<uint16_t>(value);
    }
    squaredError += static_cast<uint64_t>(VectorDistance(reconstructed.data(), original.data(), n, MAXDIST, MSE));
  }
  WriteNetpbmImage(outName.c_str(), &result, args.Force ? 1 : 0);

  long double elements = static_cast<long double>(grid.Count()) * n;
  double mse = static_cast<double>(static_cast<long double>(squaredError) / elements);
  printf("Quantized %lld blocks of %dx%d pixels with %d code vectors of %s.\n",
         static_cast<long long>(grid.Count()), grid.Width, grid.Height, BookSize(&cb), args.Positional[1].c_str());
  int64_t dropped = DroppedPixels(image, grid);
  if (dropped > 0)
    printf("Copied %lld edge pixels outside complete blocks unchanged; they are not counted below.\n",
           static_cast<long long>(dropped));
  if (clamped > 0)
    printf("WARNING: %lld code vector elements lay outside 0..%d and were clamped.\n",
           static_cast<long long>(clamped), image.MaxVal);
  printf("MSE per element: %.6f\n", mse);
  if (squaredError == 0) {
    printf("PSNR: inf dB (exact reconstruction)\n");
  } else {
    double peak = static_cast<double>(image.MaxVal);
    printf("PSNR: %.4f dB\n", 10.0 * std::log10(peak * peak / mse));
  }
  printf("Wrote %s\n", outName.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// from-csv

static int FromCsv(const Arguments& args) {
  ExpectPositional(args, 2);
  const std::string& csvName = args.Positional[0];
  const std::string& outName = args.Positional[1];
  int32_t dimX = 0, dimY = 0;
  bool dimsGiven = args.Value("dims") != nullptr;
  ParseShape(args, "dims", &dimX, &dimY);
  const std::string* maxText = args.Value("max");
  int64_t maxValue = 0;
  if (maxText != nullptr) {
    char* end = nullptr;
    errno = 0;
    long long parsed = strtoll(maxText->c_str(), &end, 10);
    if (maxText->empty() || *end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX)
      throw UsageFault{"--max wants a 32-bit integer, not '" + *maxText + "'"};
    maxValue = parsed;
  }
  DecimalNumber scale;
  double scaleValue = 0.0;
  const bool scaled = ReadScale(args, &scale, &scaleValue);
  RequireOutputAllowed(outName, args.Force, {csvName});

  CsvVectors table;
  ReadCsvVectors(csvName.c_str(), &table, scaled ? &scale : nullptr);
  if (!dimsGiven) {
    dimX = table.Length;
    dimY = 1;
  } else if (int64_t(dimX) * dimY != table.Length) {
    ErrorMessage("ERROR: --dims %dx%d makes %lld elements, but the rows of %s hold %d.\n", dimX, dimY,
                 static_cast<long long>(int64_t(dimX) * dimY), csvName.c_str(), table.Length);
    ExitProcessing(-1);
  }
  if (maxText == nullptr) {
    maxValue = table.Largest;
  } else if (maxValue < table.Largest) {
    ErrorMessage("ERROR: --max %lld is below the largest value in %s (%d).\n", static_cast<long long>(maxValue),
                 csvName.c_str(), table.Largest);
    ExitProcessing(-1);
  }
  int bytes = 4;  // negative values are stored as 32-bit two's complement
  if (table.Smallest >= 0)
    bytes = table.Largest <= 0xFF ? 1 : table.Largest <= 0xFFFF ? 2 : table.Largest <= 0xFFFFFF ? 3 : 4;

  std::string method = MethodText("csv ", csvName, "");
  Codebook ts;
  CreateNewTrainingSet(&ts, table.Rows, dimX, dimY, bytes, 0, static_cast<int32_t>(maxValue), 0, method.c_str());
  int64_t total = 0;
  for (int32_t i = 0; i < table.Rows; i++) {
    std::copy_n(table.Values.begin() + int64_t(i) * table.Length, table.Length, ts.Book[i].Vector);
    ts.Book[i].Freq = table.Freqs.empty() ? 1 : table.Freqs[i];
    total += ts.Book[i].Freq;
  }
  ts.TotalFreq = static_cast<int32_t>(total);  // the reader kept the total within int32
  CalculateVectorMeans(&ts);
  WriteCodebook(outName.c_str(), &ts, args.Force ? 1 : 0);
  printf(
      "Wrote %d vectors of %d x %d elements to %s (total frequency %lld, bytes per element %d, "
      "maximum value %lld).\n",
      table.Rows, dimX, dimY, outName.c_str(), static_cast<long long>(total), bytes,
      static_cast<long long>(maxValue));
  return 0;
}

// ---------------------------------------------------------------------------
// to-csv

static int ToCsv(const Arguments& args) {
  ExpectPositional(args, 2);
  std::string inName = args.Positional[0];
  const std::string& outName = args.Positional[1];
  const std::string* tsName = args.Value("ts");
  SystemFile file;
  int kind = OpenSystemFileOrFail(inName, &file);
  if (kind == PAFILE && tsName == nullptr)
    throw UsageFault{"a partitioning is listed with its training set: --ts TS"};
  if (kind != PAFILE && tsName != nullptr) throw UsageFault{"--ts belongs to a partitioning file only"};
  DecimalNumber exactScale;
  double scale = 0.0;
  const bool scaled = ReadScale(args, &exactScale, &scale);
  std::vector<std::string> inputs = {inName};
  if (tsName != nullptr) inputs.push_back(FoundName(*tsName));
  RequireOutputAllowed(outName, args.Force, inputs);

  Codebook cb;
  Partitioning partition;
  if (kind == PAFILE) {
    ReadVectorFile(*tsName, &cb, "training set", &outName);
    ReadPartitioningFrom(&file, &partition, &cb);
  } else {
    ReadCodebookFrom(&file, inName.c_str(), &cb);
  }
  OutputFile out;
  if (!out.Open(outName, args.Force ? 1 : 0)) ExitProcessing(-1);
  WriteVectorRows(out.Stream(), &cb, kind == PAFILE ? &partition : nullptr, scaled ? &scale : nullptr);
  if (!out.Commit()) ExitProcessing(-1);
  printf("Wrote %d rows of %s %s to %s\n", BookSize(&cb), KindName(kind), inName.c_str(), outName.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// assign

static int Assign(const Arguments& args) {
  ExpectPositional(args, 3);
  const std::string& outName = args.Positional[2];
  // The same name is refused as the programs refuse it; the same file
  // under another name by RequireOutputAllowed.
  const std::string tsFound = FoundName(args.Positional[0]), cbFound = FoundName(args.Positional[1]);
  if (EqualFileNames(outName, tsFound) || EqualFileNames(outName, cbFound)) {
    ErrorMessage("ERROR: Input and output filenames should be different.\n");
    ExitProcessing(-1);
  }
  RequireOutputAllowed(outName, args.Force, {tsFound, cbFound});

  Codebook ts, cb;
  const std::string tsName = ReadVectorFile(args.Positional[0], &ts, "training set", &outName);
  const std::string cbName = ReadVectorFile(args.Positional[1], &cb, "codebook", &outName);
  if (VectorSize(&cb) != VectorSize(&ts)) {
    ErrorMessage("ERROR: The code vectors of %s are %d x %d (%d elements), the vectors of %s %d x %d (%d).\n",
                 cbName.c_str(), cb.DimensionX, cb.DimensionY, VectorSize(&cb), tsName.c_str(), ts.DimensionX,
                 ts.DimensionY, VectorSize(&ts));
    ExitProcessing(-1);
  }

  // Every vector starts in partition 0, so the search's tie-break is the
  // plain one: the lowest index among the nearest code vectors.
  Partitioning p;
  CreateNewPartitioning(&p, &ts, BookSize(&cb));
  p.GenerationMethod = MethodText("nearest code vectors of ", cbName, "");
  const double mse = GenerateOptimalPartitioningMeanError(&ts, &cb, &p, MSE);
  WritePartitioning(outName.c_str(), &p, &ts, args.Force ? 1 : 0);

  int32_t empty = 0;
  for (int j = 0; j < PartitionCount(&p); j++) empty += p.CCSize[j] == 0;
  printf("Assigned %d vectors of %s to their nearest of the %d code vectors of %s (%d partitions empty).\n",
         BookSize(&ts), tsName.c_str(), BookSize(&cb), cbName.c_str(), empty);
  if (TotalFreq(&ts) > 0)
    printf("MSE per element: %.6f\n", mse);
  else
    printf("MSE per element: undefined (the total frequency of %s is 0)\n", tsName.c_str());
  printf("Wrote %s\n", outName.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// info

static void Line(const char* label, const std::string& value) { printf("  %-19s %s\n", label, value.c_str()); }
static void Line(const char* label, long long value) { Line(label, std::to_string(value)); }

static void InfoOne(std::string name, const std::string* tsName) {
  SystemFile file;
  int kind = OpenSystemFileOrFail(name, &file);
  if (kind == PAFILE) {
    if (tsName == nullptr) {
      ErrorMessage("ERROR: %s is a partitioning; give its training set with --ts TS.\n", name.c_str());
      ExitProcessing(-1);
    }
    Codebook ts;
    ReadVectorFile(*tsName, &ts, "training set");
    Partitioning p;
    ReadPartitioningFrom(&file, &p, &ts);
    int32_t empty = 0, smallest = INT32_MAX, largest = 0;
    for (int i = 0; i < PartitionCount(&p); i++) {
      if (p.CCSize[i] == 0)
        empty++;
      else
        smallest = std::min(smallest, p.CCSize[i]);
      largest = std::max(largest, p.CCSize[i]);
    }
    printf("%s:\n", name.c_str());
    Line("kind:", KindName(kind));
    Line("version:", VersionOf(file));
    Line("partitions:", PartitionCount(&p));
    Line("training vectors:", p.TSSize);
    Line("generation method:", PrintableText(p.GenerationMethod));
    Line("empty partitions:", empty);
    if (largest > 0) Line("partition sizes:", std::to_string(smallest) + " to " + std::to_string(largest));
    return;
  }
  Codebook cb;
  ReadCodebookFrom(&file, name.c_str(), &cb);
  printf("%s:\n", name.c_str());
  Line("kind:", KindName(kind));
  Line("version:", VersionOf(file));
  Line("dimensions:", std::to_string(cb.DimensionX) + " x " + std::to_string(cb.DimensionY) + " (" +
                          std::to_string(int64_t(cb.DimensionX) * cb.DimensionY) + " elements)");
  Line("vectors:", BookSize(&cb));
  Line("total frequency:", TotalFreq(&cb));
  Line("bytes per element:", cb.BytesPerElement);
  Line("maximum value:", cb.MaxValue);
  Line("generation method:", PrintableText(cb.GenerationMethod));
  Line("distinct vectors:", DistinctVectors(&cb, false));
  if (kind == CBFILE) Line("duplicates:", DuplicatesInCodebook(&cb));
}

static int Info(const Arguments& args) {
  if (args.Positional.empty()) throw UsageFault{"missing file name"};
  const std::string* tsName = args.Value("ts");
  int status = 0;
  // One bad file is reported and the others are still listed.
  for (const std::string& name : args.Positional) {
    try {
      InfoOne(name, tsName);
    } catch (const ExitException& e) {
      status = e.Status;
    }
  }
  return status;
}

// ---------------------------------------------------------------------------
// Command table and entry.

static const Command COMMANDS[] = {
    {"from-image",
     "usage: vqdata from-image IMAGE OUT.ts [--block WxH] [-f]",
     "Cuts a binary Netpbm image (P5 grey or P6 colour, maxval up to 65535) into\n"
     "non-overlapping blocks in raster order and writes them as a training set.\n"
     "A grey block is a vector of W x H elements; a colour block holds the W x H\n"
     "samples of red, then green, then blue (DimensionX W*H, DimensionY 3).\n"
     "Incomplete blocks at the right and bottom edges are left out.\n\n"
     "  --block WxH   block size in pixels (default 4x4)\n"
     "  -f, --force   replace an existing OUT.ts\n",
     {{"block", 0, true}, FORCE_OPTION, HELP_OPTION},
     FromImage},
    {"quantize",
     "usage: vqdata quantize IMAGE CODEBOOK OUT [--block WxH] [-f]",
     "Replaces every block of IMAGE by its nearest code vector of CODEBOOK and\n"
     "writes the result to OUT in IMAGE's format; edge pixels outside complete\n"
     "blocks are copied unchanged. Prints the mean squared error per element of\n"
     "the blocks and the PSNR, 10*log10(maxval^2 / MSE) dB. The codebook's\n"
     "dimensions must be those that from-image gives for the same block size.\n\n"
     "  --block WxH   block size in pixels (default 4x4)\n"
     "  -f, --force   replace an existing OUT\n",
     {{"block", 0, true}, FORCE_OPTION, HELP_OPTION},
     Quantize},
    {"from-csv",
     "usage: vqdata from-csv IN.csv OUT.ts [--dims XxY] [--max N] [--scale F] [-f]",
     "Reads one vector per line, integers separated by commas, and writes them as\n"
     "a training set. A first line of names is a header; when its last name is\n"
     "freq, the last column gives each vector's frequency (else every frequency\n"
     "is 1). Bytes per element is the smallest width that holds every value (4\n"
     "when a value is negative).\n\n"
     "  --dims XxY    DimensionX and DimensionY; X*Y must be the row length\n"
     "                (default: X the row length, Y 1)\n"
     "  --max N       MaxValue (default: the largest value; N may not be smaller)\n"
     "  --scale F     elements may be decimal numbers (1.25, -3e-2); each is\n"
     "                stored as round(F x value), computed exactly, halves\n"
     "                rounded away from zero (0.5 -> 1, -2.5 -> -3). F is a\n"
     "                positive number; frequencies stay integers\n"
     "  -f, --force   replace an existing OUT.ts\n",
     {{"dims", 0, true}, {"max", 0, true}, {"scale", 0, true}, FORCE_OPTION, HELP_OPTION},
     FromCsv},
    {"to-csv",
     "usage: vqdata to-csv FILE OUT.csv [--ts TS] [--scale F] [-f]",
     "Writes a training set or codebook as CSV: a header line e0,e1,...,freq and\n"
     "one line per vector. A partitioning is written with its training set (--ts):\n"
     "one line per training vector, in training-set order, with its elements, its\n"
     "frequency and its partition, counted from 0 (the row of its code vector in\n"
     "the codebook's CSV).\n\n"
     "  --ts TS       the training set of a partitioning FILE\n"
     "  --scale F     write every element as value / F, in the shortest decimal\n"
     "                form that reads back exactly (from-csv --scale F gives the\n"
     "                same elements again)\n"
     "  -f, --force   replace an existing OUT.csv\n",
     {{"ts", 0, true}, {"scale", 0, true}, FORCE_OPTION, HELP_OPTION},
     ToCsv},
    {"assign",
     "usage: vqdata assign TS CODEBOOK OUT.pa [-f]",
     "Puts every vector of the training set TS into the partition of its nearest\n"
     "code vector of CODEBOOK (squared distance; among equally near code vectors\n"
     "the first), writes that partitioning to OUT.pa and prints the mean squared\n"
     "error per element. With the training set that CODEBOOK was made for, the\n"
     "codebook and OUT.pa form a solution for vqmate (vqbreed ... sol.cb, then\n"
     "vqdata assign TS sol.cb sol.pa); with other vectors it labels them\n"
     "(vqdata to-csv OUT.pa --ts TS lists each vector with its partition).\n"
     "TS and CODEBOOK must have vectors of the same number of elements.\n\n"
     "  -f, --force   replace an existing OUT.pa\n",
     {FORCE_OPTION, HELP_OPTION},
     Assign},
    {"info",
     "usage: vqdata info FILE... [--ts TS]",
     "Lists the kind, version, dimensions, size, total frequency, bytes per\n"
     "element, maximum value, generation method and number of distinct vectors of\n"
     "training sets and codebooks (and a codebook's duplicates), and the partition\n"
     "counts of partitionings, which are read with their training set (--ts).\n\n"
     "  --ts TS       the training set of partitioning files\n",
     {{"ts", 0, true}, HELP_OPTION},
     Info},
};

static void PrintOverview(FILE* f) {
  fprintf(f,
          "vqdata - brings images and tables of numbers to and from the training-set,\n"
          "codebook and partitioning files of vqbreed and vqmate, and makes the\n"
          "partitioning of any vectors by a codebook.\n\n");
  for (const Command& c : COMMANDS) fprintf(f, "  %s\n", c.Usage + strlen("usage: "));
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
  for (const Command& c : COMMANDS)
    if (name == c.Name) command = &c;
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
