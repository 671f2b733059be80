// command.cpp - the command line of vqdata's commands and the steps they
// share.

#include "vqdata/command.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "base/interfc.h"

namespace vqdata {

// Parses a command's arguments and supplies the checks, file opening and naming that the commands
// share. ParseArguments sorts the command line into positional names, flags and option values,
// which the later helpers look up by long name. Mistakes in usage are thrown as UsageFault, while
// bad files and refused outputs print an error and leave through ExitProcessing. Callers therefore
// need no error code from these helpers.
Arguments ParseArguments(int argc, const char* const* argv, int first, const std::vector<OptionRule>& known) {
  Arguments args;
  bool optionsEnded = false;
  for (int i = first; i < argc; i++) {
    std::string arg = argv[i];
    // A lone "-" and an empty argument are too short to be options and count as positional, as
    // does everything after "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      args.Positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionRule* match = nullptr;
    std::string value;
    bool valueAttached = false;
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      size_t equals = name.find('=');
      if (equals != std::string::npos) {
        // The value is cut out before name is shortened: "--block=8x8" gives value "8x8" and then
        // name "block". An empty value after "=" still counts as attached.
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        valueAttached = true;
      }
      for (const OptionRule& s : known)
        if (name == s.Long) match = &s;
    } else if (arg.size() == 2) {
      // Short options match only as exactly two characters, so they can be neither bundled nor
      // joined to a value; "-fh" ends as an unknown option.
      for (const OptionRule& s : known)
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
      // The next argument is taken whatever it looks like, even with a leading "-", and the
      // increment keeps the loop from parsing it again.
      value = argv[++i];
    }
    args.Values.emplace_back(match->Long, value);
  }
  return args;
}

void ExpectPositional(const Arguments& args, size_t count) {
  if (args.Positional.size() < count) throw UsageFault{"missing file name"};
  if (args.Positional.size() > count) throw UsageFault{"unexpected argument '" + args.Positional[count] + "'"};
}

// At most 9 digits are accepted, so the largest value, 999999999, fits an int32_t and stol cannot
// overflow. Signs and spaces are refused. For "0" the result is false although *value has been set
// to 0.
bool ParseSize(const std::string& text, int32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = static_cast<int32_t>(std::stol(text));
  return *value > 0;
}

// Without the option x and y keep what the caller put there, which is how defaults work. The text
// is cut at the first x, so "4x4x4" fails because "4x4" is no number.
void ParseShape(const Arguments& args, const char* option, int32_t* x, int32_t* y) {
  const std::string* text = args.Value(option);
  if (text == nullptr) return;
  size_t cut = text->find_first_of("xX");
  if (cut == std::string::npos || !ParseSize(text->substr(0, cut), x) || !ParseSize(text->substr(cut + 1), y))
    throw UsageFault{"--" + std::string(option) + " wants two positive numbers like 4x4, not '" + *text + "'"};
}

// False means only that the option is absent; a bad value does not return. Text that ParseDecimal
// refuses becomes 0.0 and fails the test below, as does a number too large or too small for a
// double, which strtod turns into infinity or 0.
bool ReadScale(const Arguments& args, DecimalNumber* exact, double* value) {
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

void RequireOutputAllowed(const std::string& name, bool force, const std::vector<std::string>& inputs) {
  // Tested first and without regard to force, so --force can replace an old output but not one of
  // the inputs.
  if (!OutputIsNoInput(name, inputs)) ExitProcessing(-1);
  if (!OutputAllowed(name, force ? 1 : 0)) ExitProcessing(-1);
}

// The name as typed wins over one with an extension, and the order ts, cb, pa decides when several
// exist. If nothing is found the name comes back unchanged, leaving the error to whoever opens it.
std::string FoundName(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) == 0) return name;
  for (const char* extension : {"ts", "cb", "pa"}) {
    std::string candidate = name;
    CheckFileName(candidate, extension);
    if (stat(candidate.c_str(), &info) == 0) return candidate;
  }
  return name;
}

std::string MethodText(const char* prefix, const std::string& path, const std::string& suffix) {
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : base)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  size_t room = TEXT_SIZE - 1 - strlen(prefix) - suffix.size();
  if (base.size() > room) base = base.substr(0, room - 3) + "...";
  return prefix + base + suffix;
}

int OpenSystemFileOrFail(std::string& name, SystemFile* file) {
  int kind = OpenSystemFile(name, 123, file);
  if (kind != NOTFOUND) return kind;
  // Whether the name, or the name with an extension, exists is asked
  // without opening anything but a regular file again: a FIFO would wait
  // for another writer. A file that exists but cannot be read says why.
  struct stat info;
  // The empty extension stands for the name as given. The first candidate that exists settles the
  // message and ends the loop through ExitProcessing.
  for (const char* extension : {"", "ts", "cb", "pa"}) {
    std::string candidate = name;
    if (extension[0] != '\0') CheckFileName(candidate, extension);
    if (stat(candidate.c_str(), &info) != 0) continue;
    FILE* f = S_ISREG(info.st_mode) ? fopen(candidate.c_str(), "rb") : nullptr;
    if (S_ISREG(info.st_mode) && f == nullptr) {
      // errno still holds the reason of the failed fopen here; another library call in between
      // could change it.
      ReportUnreadableFile(candidate.c_str(), errno);
    } else {
      if (f != nullptr) fclose(f);
      ErrorMessage("ERROR: %s is not a training set, codebook or partitioning file.\n", name.c_str());
      PointToConversion(candidate.c_str());
    }
    ExitProcessing(-1);
  }
  ReportUnreadableFile(name.c_str(), ENOENT);
  ExitProcessing(-1);
}

const char* KindName(int kind) {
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

// Takes a training set or a codebook for either role; role only words the message. The returned
// name is the one OpenSystemFileOrFail left in the local copy, so messages and later checks can
// name the file really opened. The output is compared with it before the vectors are read.
std::string ReadVectorFile(std::string name, Codebook* cb, const char* role, const std::string* output) {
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

std::string VersionOf(const SystemFile& file) {
  std::string text = file.FirstLine;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The version runs from the first digit to the end of the line: "ABC 2.1" gives "2.1", and a
  // line without digits gives "?".
  size_t digit = text.find_first_of("0123456789");
  return digit == std::string::npos ? "?" : PrintableText(text.substr(digit));
}

bool OutputFormatOf(const std::string& name, ImageFormat* format) {
  if (FormatOfName(name, format)) return true;
  // A device or a pipe (/dev/null, /dev/stdout) has no extension to name a
  // format: it gets the Netpbm picture it always got.
  struct stat info;
  // A name that does not exist yet, a regular file or a directory gets no fallback, so a mistyped
  // extension is reported instead of silently producing Netpbm.
  if (stat(name.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return false;
  *format = ImageFormat::Netpbm;
  return true;
}

ImageOutput OutputPicture(const Arguments& args, const std::string& name) {
  ImageOutput output;
  if (!OutputFormatOf(name, &output.Format)) {
    ErrorMessage(
        "ERROR: %s: the name's extension is no picture format that vqdata writes (.png, .jpg, .jpeg, .pgm, "
        ".ppm, .pnm).\n",
        name.c_str());
    ExitProcessing(-1);
  }
  if (const std::string* quality = args.Value("quality")) {
    // ParseSize already refuses 0, so only the upper bound is tested here. The number is checked
    // before the format, so a bad quality is reported as such for a PNG too.
    if (!ParseSize(*quality, &output.Quality) || output.Quality > 100)
      throw UsageFault{"--quality wants a number from 1 to 100, not '" + *quality + "'"};
    if (output.Format != ImageFormat::Jpeg)
      throw UsageFault{"--quality applies to JPEG output (.jpg or .jpeg) only"};
  }
  return output;
}

BlockGrid MakeGrid(const Arguments& args, const NetpbmImage& image, const std::string& name) {
  // Stays 4x4 unless --block is given, as ParseShape then leaves both untouched.
  int32_t width = 4, height = 4;
  ParseShape(args, "block", &width, &height);
  return GridOf(image, width, height, name);
}

}  // namespace vqdata
