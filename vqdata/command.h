// command.h - what every vqdata command shares: its descriptor in the
// command table (name, usage, help, options, the function that runs it),
// the parsed command line, and the steps that several commands take
// (reading the system's files, checking an output name, the options of
// shapes and scales). Each command lives in a file of its own and is
// listed in the table of vqdata.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "vqdata/blocks.h"
#include "vqdata/csv.h"
#include "vqdata/imagefile.h"
#include "vqdata/netpbm.h"

namespace vqdata {

struct OptionRule {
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
  std::vector<OptionRule> Options;
  int (*Run)(const Arguments&);
};

// Thrown for a wrong use of the command line; VqdataMain prints it with
// the usage line and exits with status 2.
struct UsageFault {
  std::string Problem;
};

inline const OptionRule FORCE_OPTION = {"force", 'f', false};
inline const OptionRule HELP_OPTION = {"help", 'h', false};

// The commands, each defined in the file of its name.
extern const Command FromImageCommand;
extern const Command QuantizeCommand;
extern const Command FromCsvCommand;
extern const Command ToCsvCommand;
extern const Command AssignCommand;
extern const Command InfoCommand;
extern const Command MosaicCommand;
extern const Command PlotCommand;

// The arguments from argv[first] on, by the command's options. Throws
// UsageFault for an unknown option or a value missing or given where none
// is taken.
Arguments ParseArguments(int argc, const char* const* argv, int first, const std::vector<OptionRule>& known);

// UsageFault unless exactly count file names were given.
void ExpectPositional(const Arguments& args, size_t count);

// A positive decimal number of at most 9 digits, so that products of two
// stay well inside int64.
bool ParseSize(const std::string& text, int32_t* value);

// The option's "WxH" as two positive numbers into x and y, when it is
// given; UsageFault for another text.
void ParseShape(const Arguments& args, const char* option, int32_t* x, int32_t* y);

// The value of --scale, when given: a positive decimal number that is
// finite as a double (to-csv divides by it). Fatal otherwise.
bool ReadScale(const Arguments& args, DecimalNumber* exact, double* value);

// Ends the run unless name may be written, before any work is done: the
// overwrite rule, a name that can never be written, and an output that is
// one of the inputs however either is named (with -f too).
void RequireOutputAllowed(const std::string& name, bool force, const std::vector<std::string>& inputs);

// The file that the readers will take for a name, as far as can be told
// without opening anything (a pipe or FIFO keeps its data for the read):
// the name itself when it exists, else the first that exists of the name
// with the extensions of a training set, codebook and partitioning added.
std::string FoundName(const std::string& name);

// A generation-method text: prefix, the file's last path component and
// suffix, within the 79 characters the file format allows (the file name
// shortened), bytes that are not printable ASCII shown as '?'.
std::string MethodText(const char* prefix, const std::string& path, const std::string& suffix);

// Opens a file of the system (a training set, codebook or partitioning)
// and recognises its kind (TSFILE, CBFILE or PAFILE) from its first line;
// name may be completed with the extension that led to it. The file is
// opened and read once. Fatal when there is no such file or its first
// line names no kind.
int OpenSystemFileOrFail(std::string& name, SystemFile* file);

// "training set", "codebook" or "partitioning".
const char* KindName(int kind);

// Reads a training set or codebook (role names what was wanted in the
// message for another kind of file) and returns the name of the file read.
// With output, fatal too when the file read is the output file.
std::string ReadVectorFile(std::string name, Codebook* cb, const char* role, const std::string* output = nullptr);

// The version of a file as its first line gives it: the text from the
// first digit on, as a message shows it.
std::string VersionOf(const SystemFile& file);

// The grid of the --block option's blocks (default 4x4) of image.
BlockGrid MakeGrid(const Arguments& args, const NetpbmImage& image, const std::string& name);

// The format of an output picture named name: the one its extension
// names (FormatOfName), or Netpbm for a name without one that is an
// existing device or pipe (/dev/null, /dev/stdout). False otherwise.
bool OutputFormatOf(const std::string& name, ImageFormat* format);

// How the output picture name is written: the format its extension names
// (OutputFormatOf) and the --quality option's value (default 90) for JPEG.
// Fatal ("ERROR: ...") for a name of no known picture extension; UsageFault
// for a quality that is not a number from 1 to 100, or one given for
// another format.
ImageOutput OutputPicture(const Arguments& args, const std::string& name);

}  // namespace vqdata
