// binding.cpp - the extension module vqtools._vqtools: the in-process
// entries of both programs, exact nearest searches, the library's file
// readers and writers and the block cutter, on numpy arrays. The Python
// layer (vqtools/*.py) turns the caller's data into the library's integer
// records and names the options; everything here works in the library's
// own units.
//
// Calls side by side. Every call into the library is a run of its own (a
// RunScope, runcontext.h): its generator, its captured messages and its
// thread count, so that calls from several Python threads, and a call from
// a callback inside a run, run at once with the results each gives alone.
// Runs release the GIL while they work. The nearest searches (NearestExact,
// NearestReal, SquaredDistances) touch no state of a run and run on
// threads of their own.
//
// Errors. The library ends a fatal condition by printing one "ERROR: ..."
// message and throwing ExitException (interfc.h). Here the console's
// messages are captured for the length of the call, and ExitException
// becomes vqtools.VQError carrying the message, or ValueError where a run
// was refused at set-up (before its Ready hook: options, codebook size,
// distinct vectors, the pair iterator, the parents of a crossing); the
// interpreter and the next call are unaffected. "WARNING: " messages become
// Python warnings.

#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/interfc.h"
#include "base/parallel.h"
#include "base/params.h"
#include "base/random.h"
#include "base/runcontext.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "vqbreed/breed.h"
#include "vqbreed/options.h"
#include "vqbreed/select.h"
#include "vqdata/blocks.h"
#include "vqdata/netpbm.h"
#include "vqmate/crossstoredsolutions.h"
#include "vqmate/options.h"

namespace py = pybind11;

namespace {

using IntArray = py::array_t<int32_t, py::array::c_style | py::array::forcecast>;
using RealArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A fatal error of the library, with its message.
struct LibraryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The run context and the message capture of one call, and the library's
// fatal path turned into LibraryError.
class Hold {
 public:
  Hold() { Capture_.emplace(); }
  ~Hold() { Capture_.reset(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  // The captured messages as the text of an exception: the error messages
  // (or, for the drivers' refusals printed on the program flow, the other
  // messages), without the final line feed. A refusal at set-up is bad
  // input (ValueError), any other failure LibraryError.
  [[noreturn]] void Fail(bool setUp = false) const {
    std::string text = Capture_->Errors();
    if (text.empty()) text = Capture_->Messages();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) text = "ERROR: the library stopped without a message";
    if (setUp) throw std::invalid_argument(text);
    throw LibraryError(text);
  }

  // Warnings of a call that succeeded become Python warnings (GIL held).
  void Warn() const {
    std::string messages = Capture_->Messages();
    size_t begin = 0;
    while (begin < messages.size()) {
      size_t end = messages.find('\n', begin);
      if (end == std::string::npos) end = messages.size();
      std::string line = messages.substr(begin, end - begin);
      if (line.rfind("WARNING", 0) == 0 && PyErr_WarnEx(PyExc_UserWarning, line.c_str(), 1) != 0)
        throw py::error_already_set();
      begin = end + 1;
    }
  }

 private:
  RunScope Run_;
  std::optional<MessageCapture> Capture_;
};

// Runs body under a Hold; ExitException becomes LibraryError, or
// ValueError while *setUp is true (a run that has not reached its Ready
// hook).
template <class Body>
auto Guarded(Body body, const bool* setUp = nullptr) {
  Hold hold;
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      hold.Warn();
    } else {
      auto result = body();
      hold.Warn();
      return result;
    }
  } catch (const ExitException&) {
    hold.Fail(setUp != nullptr && *setUp);
  }
}

// The thread count of one call's run (0: the pool's count, the processors
// of the affinity mask), on the call's run context. A count goes through
// the rule of the programs' VQ_THREADS; one beyond it is fatal.
class Threads {
 public:
  explicit Threads(int count) : Saved_(CurrentRunContext().Threads) {
    if (count == 0) return;
    const int n = ThreadCountOf("n_threads", std::to_string(count));
    if (n == 0) ExitProcessing(-1);
    CurrentRunContext().Threads = n;
  }
  ~Threads() { CurrentRunContext().Threads = Saved_; }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

 private:
  int Saved_;
};

// The header of a record of the file format, as Python holds it.
struct Header {
  int DimensionX = 1, DimensionY = 1, BytesPerElement = 1, HeaderInt6 = 0, MaxValue = 255, HeaderInt8 = 0;
  std::string GenerationMethod;
};

Header HeaderFrom(const py::dict& h) {
  Header header;
  header.DimensionX = h["dimension_x"].cast<int>();
  header.DimensionY = h["dimension_y"].cast<int>();
  header.BytesPerElement = h["bytes_per_element"].cast<int>();
  header.HeaderInt6 = h["header_int6"].cast<int>();
  header.MaxValue = h["max_value"].cast<int>();
  header.HeaderInt8 = h["header_int8"].cast<int>();
  header.GenerationMethod = h["generation_method"].cast<std::string>();
  return header;
}

// Fills CB (kind TSFILE or CBFILE) from rows of vectors, their frequencies
// and optional names.
void FillRecord(Codebook* CB, const IntArray& vectors, const IntArray& freqs, const Header& h, int kind,
                const std::vector<std::string>& names) {
  if (vectors.ndim() != 2 || freqs.ndim() != 1 || freqs.shape(0) != vectors.shape(0))
    throw std::invalid_argument("vectors must be 2-D with one frequency per row");
  const int n = static_cast<int>(vectors.shape(0));
  const int length = static_cast<int>(vectors.shape(1));
  if (h.DimensionX < 1 || h.DimensionY < 1 || static_cast<int64_t>(h.DimensionX) * h.DimensionY != length)
    throw std::invalid_argument("the dimensions " + std::to_string(h.DimensionX) + " x " +
                                std::to_string(h.DimensionY) + " do not give vectors of " +
                                std::to_string(length) + " elements");
  if (!names.empty() && static_cast<int>(names.size()) != n)
    throw std::invalid_argument("names must hold one name per vector");
  CreateNewTrainingSet(CB, n, h.DimensionX, h.DimensionY, h.BytesPerElement, h.HeaderInt6, h.MaxValue,
                       h.HeaderInt8, h.GenerationMethod.c_str());
  SetVerString(CB->VersionString, kind);
  auto v = vectors.unchecked<2>();
  auto f = freqs.unchecked<1>();
  int64_t total = 0;
  for (int i = 0; i < n; i++) {
    int32_t* out = CB->Book[i].Vector;
    for (int k = 0; k < length; k++) out[k] = v(i, k);
    CB->Book[i].Freq = f(i);
    total += f(i);
    if (!names.empty()) CB->Book[i].Name = names[i];
  }
  CB->TotalFreq = static_cast<int32_t>(total);
  CalculateVectorMeans(CB);
}

py::array_t<int32_t> VectorsOf(const Codebook* CB) {
  const int n = CB->BookSize, length = VectorSize(CB);
  py::array_t<int32_t> out({n, length});
  auto o = out.mutable_unchecked<2>();
  for (int i = 0; i < n; i++)
    for (int k = 0; k < length; k++) o(i, k) = CB->Book[i].Vector[k];
  return out;
}

py::array_t<int32_t> FreqsOf(const Codebook* CB) {
  py::array_t<int32_t> out(CB->BookSize);
  auto o = out.mutable_unchecked<1>();
  for (int i = 0; i < CB->BookSize; i++) o(i) = CB->Book[i].Freq;
  return out;
}

py::array_t<int32_t> LabelsOf(const Partitioning* P) {
  py::array_t<int32_t> out(P->TSSize);
  auto o = out.mutable_unchecked<1>();
  for (int i = 0; i < P->TSSize; i++) o(i) = P->PartitionIndex[i];
  return out;
}

py::dict RecordToDict(const Codebook* CB) {
  py::dict d;
  d["version"] = CB->VersionString;
  d["dimension_x"] = CB->DimensionX;
  d["dimension_y"] = CB->DimensionY;
  d["bytes_per_element"] = CB->BytesPerElement;
  d["header_int6"] = CB->HeaderInt6;
  d["max_value"] = CB->MaxValue;
  d["header_int8"] = CB->HeaderInt8;
  d["total_freq"] = CB->TotalFreq;
  d["generation_method"] = CB->GenerationMethod;
  d["vectors"] = VectorsOf(CB);
  d["freqs"] = FreqsOf(CB);
  py::list names;
  bool any = false;
  for (int i = 0; i < CB->BookSize; i++) {
    names.append(CB->Book[i].Name.str());
    any = any || !CB->Book[i].Name.empty();
  }
  d["names"] = any ? py::object(names) : py::object(py::none());
  return d;
}

// A partitioning of TS into count partitions from 0-based labels, each
// checked against the count.
void FillPartitioning(Partitioning* P, const Codebook* TS, const IntArray& labels, int count) {
  if (labels.ndim() != 1 || labels.shape(0) != TS->BookSize)
    throw std::invalid_argument("labels must hold one partition per training vector");
  if (count < 1) throw std::invalid_argument("a partitioning needs at least one partition");
  // Checked before anything is allocated (a record takes memory per
  // partition); the readers refuse such files too.
  if (count > TS->BookSize)
    throw std::invalid_argument("a partitioning of " + std::to_string(TS->BookSize) +
                                " training vectors has at most " + std::to_string(TS->BookSize) +
                                " partitions, not " + std::to_string(count));
  auto l = labels.unchecked<1>();
  for (int i = 0; i < TS->BookSize; i++)
    if (l(i) < 0 || l(i) >= count)
      throw std::invalid_argument("label " + std::to_string(l(i)) + " of vector " + std::to_string(i) +
                                  " is outside 0.." + std::to_string(count - 1));
  CreateNewPartitioning(P, TS, count);
  for (int i = 0; i < TS->BookSize; i++)
    if (l(i) != 0) ChangePartition(TS, P, l(i), i);
}

// The rows of a program's option table: key, number, text, range,
// default and value names.
py::list TableRows(const ParameterTable& table) {
  py::list out;
  for (int row = 1; row <= table.N; row++) {
    const ParameterRow& r = table.Rows[row];
    py::dict d;
    d["row"] = row;
    d["key"] = std::string(1, r.Key);
    d["number"] = r.Number;
    d["text"] = std::string(r.Document);
    d["min"] = r.Min;
    d["max"] = r.Max;
    d["default"] = r.Default;
    d["type"] = r.Type;
    py::dict names;
    for (int v = r.Min; v <= r.Max && v < 10; v++) {
      const char* name = v >= 0 ? r.NameOfValue[v] : nullptr;
      if (name != nullptr) names[py::int_(v)] = std::string(name);
    }
    d["names"] = names;
    out.append(d);
  }
  return out;
}

// Per-generation calls into Python during a run, with the GIL taken for
// each; the first exception (from the callback, or KeyboardInterrupt from
// a signal) is kept and ends the run after the current generation.
struct PythonHooks {
  py::object Callback;
  std::optional<py::object> Pending;

  void OnGeneration(int g, double best) {
    py::gil_scoped_acquire acquire;
    if (Pending || Callback.is_none()) return;
    try {
      Callback(g, best);
    } catch (py::error_already_set& e) {
      Pending = e.value();
    }
  }
  bool StopRequested() {
    py::gil_scoped_acquire acquire;
    if (Pending) return true;
    if (PyErr_CheckSignals() != 0) {
      py::error_already_set e;
      Pending = e.value();
      return true;
    }
    return false;
  }
};

// stages: None for the table's run; for a run in stages a dict with
// "largest" (the last stage's size), "seconds" (0: no time limit) and
// "generations_given" (option N limits all stages together). The package
// gives the generation size and the GLA always.
py::dict Breed(const IntArray& vectors, const IntArray& freqs, const py::dict& header, std::vector<int> options,
               int seed1, int seed2, py::object callback, int threads, py::object stages) {
  Codebook TS;
  FillRecord(&TS, vectors, freqs, HeaderFrom(header), TSFILE, {});
  if (options.size() != vqbreed::TEMPCHANGE + 1) throw std::invalid_argument("one value per option row");
  vqbreed::BreedRun run;
  for (int row = 1; row <= vqbreed::TEMPCHANGE; row++) run.Options[row] = options[row];
  run.Seed1 = seed1;
  run.Seed2 = seed2;
  run.Console = false;
  if (!stages.is_none()) {
    const py::dict given = stages.cast<py::dict>();
    run.Budget.Staged = true;
    run.Budget.LargestGenerationSize = given["largest"].cast<int>();
    run.Budget.Seconds = given["seconds"].cast<double>();
    run.Budget.GenerationsGiven = given["generations_given"].cast<bool>();
    run.Budget.GenerationSizeGiven = true;
    run.Budget.GLAGiven = true;
  }
  PythonHooks hooks{std::move(callback), {}};
  run.OnGeneration = [&](int g, double best) { hooks.OnGeneration(g, best); };
  run.StopRequested = [&] { return hooks.StopRequested(); };
  // The program meets a generation size that the pair iterator cannot
  // serve in its first generation; here it is refused with the other
  // set-up checks.
  bool setUp = true;
  run.Ready = [&] {
    const vqbreed::BreedSettings settings = vqbreed::MakeBreedSettings(run.Options, false, run.Budget);
    vqbreed::CheckPairIterator(vqbreed::CalculateSurvivors(settings), settings.GenerationSize);
    setUp = false;
  };
  vqbreed::BreedResult result;
  Guarded(
      [&] {
        Threads count(threads);
        py::gil_scoped_release release;
        vqbreed::Breed(&TS, run, &result);
      },
      &setUp);
  py::dict out;
  out["codebook"] = VectorsOf(&result.CB);
  out["freqs"] = FreqsOf(&result.CB);
  out["record"] = RecordToDict(&result.CB);
  out["labels"] = LabelsOf(&result.P);
  out["history"] = result.History;
  out["distortion"] = result.Distortion;
  out["generations"] = result.Generations;
  py::list stageList;
  for (const vqbreed::BreedStage& stage : result.Stages)
    stageList.append(py::make_tuple(stage.Size, stage.Generations, stage.Best));
  out["stages"] = stageList;
  auto end = [](vqbreed::StagesEnd e) {
    switch (e) {
      case vqbreed::StagesEnd::Complete:
        return "complete";
      case vqbreed::StagesEnd::Budget:
        return "budget";
      case vqbreed::StagesEnd::Generations:
        return "generations";
      case vqbreed::StagesEnd::Stopped:
        break;
    }
    return "stopped";
  };
  out["end"] = run.Budget.Staged ? py::object(py::str(end(result.End))) : py::object(py::none());
  out["error"] = hooks.Pending ? *hooks.Pending : py::object(py::none());
  return out;
}

void FillSolution(Solution* S, const Codebook* TS, const IntArray& centres, const IntArray& freqs,
                  const IntArray& labels) {
  Header h;
  h.DimensionX = TS->DimensionX;
  h.DimensionY = TS->DimensionY;
  h.BytesPerElement = TS->BytesPerElement;
  h.MaxValue = TS->MaxValue;
  FillRecord(&S->CB, centres, freqs, h, CBFILE, {});
  FillPartitioning(&S->P, TS, labels, S->CB.BookSize);
  S->Optimality = OPT_NONE;
}

py::dict Cross(const IntArray& vectors, const IntArray& freqs, const py::dict& header, const IntArray& centres1,
               const IntArray& freqs1, const IntArray& labels1, const IntArray& centres2, const IntArray& freqs2,
               const IntArray& labels2, std::vector<int> options, int seed1, int seed2, int threads) {
  Codebook TS;
  FillRecord(&TS, vectors, freqs, HeaderFrom(header), TSFILE, {});
  Solution S1, S2;
  FillSolution(&S1, &TS, centres1, freqs1, labels1);
  FillSolution(&S2, &TS, centres2, freqs2, labels2);
  if (options.size() != vqmate::GLAITERATIONS + 1) throw std::invalid_argument("one value per option row");
  vqmate::CrossRun run;
  for (int row = 1; row <= vqmate::GLAITERATIONS; row++) run.Options[row] = options[row];
  run.Seed1 = seed1;
  run.Seed2 = seed2;
  run.Console = false;
  bool setUp = true;
  run.Ready = [&] { setUp = false; };
  vqmate::CrossResult result;
  Guarded(
      [&] {
        Threads count(threads);
        py::gil_scoped_release release;
        vqmate::CrossStoredSolutions(&TS, &S1, &S2, run, &result);
      },
      &setUp);
  py::dict out;
  out["codebook"] = VectorsOf(&result.Child.CB);
  out["freqs"] = FreqsOf(&result.Child.CB);
  out["labels"] = LabelsOf(&result.Child.P);
  out["distortion"] = result.Distortion;
  return out;
}

// Runs body(begin, end) over the rows 0 .. count-1 in contiguous chunks on
// up to threads threads of its own, outside the library's thread pool and
// any run. Chunks of fewer than about 2^16 element operations are not worth
// a thread.
template <class Body>
void OverRows(int64_t count, int threads, int64_t costPerRow, Body body) {
  int64_t n = std::max<int64_t>(1, threads);
  n = std::min(n, std::max<int64_t>(1, count * std::max<int64_t>(1, costPerRow) >> 16));
  n = std::min(n, std::max<int64_t>(1, count));
  if (n == 1) {
    body(int64_t{0}, count);
    return;
  }
  std::vector<std::thread> pool;
  std::vector<std::exception_ptr> failures(static_cast<size_t>(n));
  for (int64_t t = 0; t < n; t++)
    pool.emplace_back([&, t] {
      try {
        body(count * t / n, count * (t + 1) / n);
      } catch (...) {
        failures[static_cast<size_t>(t)] = std::current_exception();
      }
    });
  for (auto& thread : pool) thread.join();
  for (auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

void CheckRows(const py::array& centres, const py::array& points) {
  if (centres.ndim() != 2 || points.ndim() != 2 || centres.shape(1) != points.shape(1) || centres.shape(0) < 1)
    throw std::invalid_argument("the vectors and the code vectors must have the same length");
}

// The nearest code vector of every row of points and its squared
// distance, by the library's exact search on integers (the rule of the
// partitionings a run leaves: the strictly nearest, the lowest index among
// equally near ones), with distances as doubles.
py::tuple NearestExact(const IntArray& codebook, const IntArray& points, int threads) {
  CheckRows(codebook, points);
  Header h;
  h.DimensionX = static_cast<int>(codebook.shape(1));
  h.BytesPerElement = 4;
  Codebook CB;
  std::vector<int32_t> unit(static_cast<size_t>(codebook.shape(0)), 1);
  FillRecord(&CB, codebook, IntArray(static_cast<py::ssize_t>(unit.size()), unit.data()), h, CBFILE, {});
  const int64_t n = points.shape(0);
  const int length = h.DimensionX;
  py::array_t<int32_t> labels(n);
  py::array_t<double> distances(n);
  const int32_t* rows = points.data();
  int32_t* l = labels.mutable_data();
  double* d = distances.mutable_data();
  {
    py::gil_scoped_release release;
    const NearestScan scan(&CB, nullptr, CB.BookSize, MSE);
    OverRows(n, threads, static_cast<int64_t>(CB.BookSize) * length, [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; i++) {
        Int128 best;
        l[i] = ExactScan(scan, &CB, rows + i * length, INT128_LIMIT, -1, MSE, &best);
        d[i] = static_cast<double>(best);
      }
    });
  }
  return py::make_tuple(labels, distances);
}

// The squared Euclidean distance of a row to a centre in doubles, the
// elements summed in order; with a limit, the sum so far once it reaches
// the limit (partial sums never decrease, so a centre whose full sum is
// below the limit is measured in full, the same value).
static double RealDistance(const double* a, const double* b, int64_t length, double limit) {
  double sum = 0;
  for (int64_t k = 0; k < length; k++) {
    const double e = a[k] - b[k];
    sum += e * e;
    if (sum >= limit) break;
  }
  return sum;
}

// The nearest centre of every row of points and its squared distance, in
// doubles: the strictly nearest, the lowest index among equally near ones,
// on the sums SquaredDistances gives.
py::tuple NearestReal(const RealArray& centres, const RealArray& points, int threads) {
  CheckRows(centres, points);
  const int64_t n = points.shape(0), k = centres.shape(0), length = points.shape(1);
  py::array_t<int32_t> labels(n);
  py::array_t<double> distances(n);
  const double* c = centres.data();
  const double* x = points.data();
  int32_t* l = labels.mutable_data();
  double* d = distances.mutable_data();
  {
    py::gil_scoped_release release;
    OverRows(n, threads, k * length, [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; i++) {
        const double* row = x + i * length;
        int32_t winner = 0;
        double best = RealDistance(c, row, length, std::numeric_limits<double>::infinity());
        for (int64_t j = 1; j < k && best > 0; j++) {
          const double e = RealDistance(c + j * length, row, length, best);
          if (e < best) {
            best = e;
            winner = static_cast<int32_t>(j);
          }
        }
        l[i] = winner;
        d[i] = best;
      }
    });
  }
  return py::make_tuple(labels, distances);
}

// The squared distance of every row of points to every centre (rows x
// centres), summed as NearestReal sums them.
py::array_t<double> SquaredDistances(const RealArray& centres, const RealArray& points, int threads) {
  CheckRows(centres, points);
  const int64_t n = points.shape(0), k = centres.shape(0), length = points.shape(1);
  py::array_t<double> out({n, k});
  const double* c = centres.data();
  const double* x = points.data();
  double* o = out.mutable_data();
  {
    py::gil_scoped_release release;
    OverRows(n, threads, k * length, [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; i++)
        for (int64_t j = 0; j < k; j++)
          o[i * k + j] =
              RealDistance(c + j * length, x + i * length, length, std::numeric_limits<double>::infinity());
    });
  }
  return out;
}

// A file name for the library's C functions: one that holds a NUL byte
// would be cut there and name another file.
const char* FileName(const std::string& name) {
  if (name.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte in a file name");
  return name.c_str();
}

py::dict ReadRecord(const std::string& name) {
  const char* file = FileName(name);
  Codebook CB;
  Guarded([&] { ReadCodebook(file, &CB); });
  return RecordToDict(&CB);
}

void WriteRecord(const std::string& name, const IntArray& vectors, const IntArray& freqs, const py::dict& header,
                 int kind, const std::vector<std::string>& names, bool overwrite) {
  const char* file = FileName(name);
  Codebook CB;
  FillRecord(&CB, vectors, freqs, HeaderFrom(header), kind, names);
  Guarded([&] { WriteCodebook(file, &CB, overwrite ? 1 : 0); });
}

py::array_t<int32_t> ReadLabels(const std::string& name, const IntArray& vectors, const IntArray& freqs,
                                const py::dict& header) {
  const char* file = FileName(name);
  Codebook TS;
  FillRecord(&TS, vectors, freqs, HeaderFrom(header), TSFILE, {});
  Partitioning P;
  Guarded([&] { ReadPartitioning(file, &P, &TS); });
  return LabelsOf(&P);
}

void WriteLabels(const std::string& name, const IntArray& labels, int count, const IntArray& vectors,
                 const IntArray& freqs, const py::dict& header, const std::vector<std::string>& names,
                 bool overwrite) {
  const char* file = FileName(name);
  Codebook TS;
  FillRecord(&TS, vectors, freqs, HeaderFrom(header), TSFILE, names);
  Partitioning P;
  FillPartitioning(&P, &TS, labels, count);
  Guarded([&] { WritePartitioning(file, &P, &TS, overwrite ? 1 : 0); });
}

// An image array (rows, columns[, 3]) as the Netpbm record the block
// cutter works on.
NetpbmImage ImageOf(const py::array_t<int64_t, py::array::c_style | py::array::forcecast>& image, int maxval) {
  if (image.ndim() != 2 && !(image.ndim() == 3 && image.shape(2) == 3))
    throw std::invalid_argument("an image is a 2-D array (grey) or a 3-D array with 3 colour planes last");
  NetpbmImage out;
  out.Height = static_cast<int32_t>(image.shape(0));
  out.Width = static_cast<int32_t>(image.shape(1));
  out.Channels = image.ndim() == 2 ? 1 : 3;
  out.MaxVal = maxval;
  const int64_t* data = image.data();
  const size_t count = static_cast<size_t>(image.size());
  out.Samples.resize(count);
  for (size_t i = 0; i < count; i++) {
    if (data[i] < 0 || data[i] > maxval)
      throw std::invalid_argument("image samples must lie within 0.." + std::to_string(maxval));
    out.Samples[i] = static_cast<uint16_t>(data[i]);
  }
  return out;
}

py::array_t<int32_t> ImageBlocks(const py::array_t<int64_t, py::array::c_style | py::array::forcecast>& image,
                                 int width, int height, int maxval) {
  NetpbmImage img = ImageOf(image, maxval);
  BlockGrid grid;
  Guarded([&] { grid = GridOf(img, width, height, "the image"); });
  const int n = grid.VectorSize(img);
  py::array_t<int32_t> out({static_cast<py::ssize_t>(grid.Count()), static_cast<py::ssize_t>(n)});
  int32_t* o = out.mutable_data();
  for (int64_t b = 0; b < grid.Count(); b++) BlockToVector(img, grid, b, o + b * n);
  return out;
}

// Writes the blocks into image in place, as vqdata quantize does: each
// element clamped to 0..maxval; pixels outside complete blocks untouched.
void BlocksIntoImage(py::array_t<int64_t, py::array::c_style> image, const IntArray& blocks, int width, int height,
                     int maxval) {
  NetpbmImage img = ImageOf(image, maxval);
  BlockGrid grid;
  Guarded([&] { grid = GridOf(img, width, height, "the image"); });
  const int n = grid.VectorSize(img);
  if (blocks.ndim() != 2 || blocks.shape(0) != grid.Count() || blocks.shape(1) != n)
    throw std::invalid_argument("the image takes " + std::to_string(grid.Count()) + " blocks of " +
                                std::to_string(n) + " elements");
  int64_t* data = image.mutable_data();
  const int32_t* b = blocks.data();
  for (int64_t i = 0; i < grid.Count(); i++)
    for (int k = 0; k < n; k++) {
      int32_t v = b[i * n + k];
      data[SampleOffset(img, grid, i, k)] = v < 0 ? 0 : v > maxval ? maxval : v;
    }
}

}  // namespace

PYBIND11_MODULE(_vqtools, m) {
  m.doc() = "The library of vqbreed and vqmate on numpy arrays; use the package vqtools.";
  static py::exception<LibraryError> vqError(m, "VQError", PyExc_RuntimeError);
  // Outside a Hold (a record filled from arrays before the call takes the
  // lock) the library's fatal path has no captured message; it still ends
  // as VQError, never as an unknown exception.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const LibraryError& e) {
      vqError(e.what());
    } catch (const ExitException&) {
      vqError("ERROR: the library stopped (its message is on standard error)");
    }
  });
  m.attr("LARGEST_STAGE") = vqbreed::LARGEST_STAGE;
  m.def("breed", &Breed, py::arg("vectors"), py::arg("freqs"), py::arg("header"), py::arg("options"),
        py::arg("seed1"), py::arg("seed2"), py::arg("callback"), py::arg("threads"),
        py::arg("stages") = py::none());
  m.def("cross", &Cross);
  m.def("nearest_exact", &NearestExact);
  m.def("nearest_real", &NearestReal);
  m.def("squared_distances", &SquaredDistances);
  m.def("read_record", &ReadRecord);
  m.def("write_record", &WriteRecord);
  m.def("read_labels", &ReadLabels);
  m.def("write_labels", &WriteLabels);
  m.def("image_blocks", &ImageBlocks);
  m.def("blocks_into_image", &BlocksIntoImage);
  m.def("seed_words", [](long long seed) {
    int a, b;
    SeedWordsFromInteger(seed, &a, &b);
    return std::make_pair(a, b);
  });
  m.def("narrow_range", &NarrowElementRange);
  m.def("vqbreed_options", [] { return TableRows(vqbreed::VqbreedTable()); });
  m.def("vqmate_options", [] { return TableRows(vqmate::VqmateTable()); });
  m.attr("TSFILE") = TSFILE;
  m.attr("CBFILE") = CBFILE;
}
