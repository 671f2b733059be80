// cluster.cpp - the processes of a cluster run over MPI, or the single
// process of an ordinary build.

#include "base/cluster.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/interfc.h"

#ifdef VQ_MPI
#include <mpi.h>
#endif

namespace {
int Rank = 0;
int Size = 1;
int64_t BytesSent = 0;
int64_t Operations = 0;
#ifdef VQ_MPI
bool Started = false;
MPI_Op Int128Sum;
// The processes meet here once more at the end, apart from the steps of
// the run, to learn whether all got there.
MPI_Comm Ending;
// Where the console of a process other than 0 goes instead, and its real
// standard error.
FILE* Console = nullptr;
int RealError = -1;
// How long a process at its end waits for the others.
constexpr auto EndingWait = std::chrono::seconds(30);

void AddInt128(void* in, void* inout, int* length, MPI_Datatype*) {
  const Int128* a = static_cast<const Int128*>(in);
  Int128* b = static_cast<Int128*>(inout);
  // The bytes of 128-bit integers travel as pairs of 64-bit words.
  for (int i = 0; i < *length / 2; i++) b[i] += a[i];
}
#endif
}  // namespace

void StartCluster(int* argc, char*** argv) {
#ifdef VQ_MPI
  int ready = 0;
  MPI_Initialized(&ready);
  if (!ready) MPI_Init(argc, argv);
  Started = true;
  MPI_Comm_rank(MPI_COMM_WORLD, &Rank);
  MPI_Comm_size(MPI_COMM_WORLD, &Size);
  MPI_Op_create(AddInt128, 1, &Int128Sum);
  MPI_Comm_dup(MPI_COMM_WORLD, &Ending);
  if (Rank != 0) {
    // Kept aside: shown only should this process end alone (StopCluster).
    fflush(stdout);
    fflush(stderr);
    Console = tmpfile();
    RealError = dup(STDERR_FILENO);
    if (Console != nullptr) {
      dup2(fileno(Console), STDOUT_FILENO);
      dup2(fileno(Console), STDERR_FILENO);
    }
  }
#else
  (void)argc;
  (void)argv;
#endif
}

#ifdef VQ_MPI
// The error lines this process printed, onto its real standard error.
static void ShowErrorLines() {
  if (Console == nullptr || RealError < 0) return;
  fflush(stdout);
  fflush(stderr);
  rewind(Console);
  char line[4096];
  while (fgets(line, sizeof line, Console) != nullptr)
    if (strncmp(line, "ERROR", 5) == 0 && write(RealError, line, strlen(line)) < 0) break;
}
#endif

int StopCluster(int status) {
#ifdef VQ_MPI
  if (!Started) return status;
  fflush(stdout);
  fflush(stderr);
  // A process that failed alone (a fault only it met) would leave the
  // others waiting in a step it never reaches, and they would never get
  // here: after a while this process shows its error and ends without the
  // others, which makes mpirun end them.
  MPI_Request request;
  MPI_Ibarrier(Ending, &request);
  const auto deadline = std::chrono::steady_clock::now() + EndingWait;
  int all = 0;
  for (;;) {
    MPI_Test(&request, &all, MPI_STATUS_IGNORE);
    if (all || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Started = false;
  if (!all) {
    ShowErrorLines();
    return status != 0 ? status : 255;
  }
  if (getenv("VQ_CLUSTER_STATS") != nullptr && Size > 1) {
    const int64_t mine[2] = {BytesSent, Operations};
    std::vector<int64_t> counts(2 * static_cast<size_t>(Size));
    MPI_Gather(mine, 2, MPI_INT64_T, counts.data(), 2, MPI_INT64_T, 0, MPI_COMM_WORLD);
    if (Rank == 0) {
      fprintf(stderr, "cluster: %d processes; bytes sent, operations:", Size);
      for (int r = 0; r < Size; r++)
        fprintf(stderr, " %lld %lld", static_cast<long long>(counts[2 * r]),
                static_cast<long long>(counts[2 * r + 1]));
      fprintf(stderr, "\n");
    }
  }
  fflush(stdout);
  fflush(stderr);
  MPI_Comm_free(&Ending);
  MPI_Op_free(&Int128Sum);
  MPI_Finalize();
#endif
  return status;
}

int ClusterRank() { return Rank; }
int ClusterSize() { return Size; }
int64_t ClusterBytesSent() { return BytesSent; }
int64_t ClusterOperations() { return Operations; }

void ClusterSum(int64_t* values, size_t count) {
  if (Size == 1 || count == 0) return;
#ifdef VQ_MPI
  BytesSent += static_cast<int64_t>(count * sizeof(int64_t));
  Operations++;
  MPI_Allreduce(MPI_IN_PLACE, values, static_cast<int>(count), MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
#else
  (void)values;
#endif
}

void ClusterSum(Int128* values, size_t count) {
  if (Size == 1 || count == 0) return;
#ifdef VQ_MPI
  BytesSent += static_cast<int64_t>(count * sizeof(Int128));
  Operations++;
  MPI_Allreduce(MPI_IN_PLACE, values, static_cast<int>(2 * count), MPI_INT64_T, Int128Sum, MPI_COMM_WORLD);
#else
  (void)values;
#endif
}

void ClusterBroadcast(void* data, size_t bytes, int root) {
  if (Size == 1 || bytes == 0) return;
#ifdef VQ_MPI
  if (Rank == root) BytesSent += static_cast<int64_t>(bytes);
  Operations++;
  MPI_Bcast(data, static_cast<int>(bytes), MPI_BYTE, root, MPI_COMM_WORLD);
#else
  (void)data;
  (void)root;
#endif
}

void ClusterBroadcast(std::string* text, int root) {
  if (Size == 1) return;
  int64_t length = static_cast<int64_t>(text->size());
  ClusterBroadcast(&length, sizeof length, root);
  text->resize(static_cast<size_t>(length));
  ClusterBroadcast(text->data(), text->size(), root);
}

void ShareSeeds(int* seed1, int* seed2) {
  int seeds[2] = {*seed1, *seed2};
  ClusterBroadcast(seeds, sizeof seeds, 0);
  *seed1 = seeds[0];
  *seed2 = seeds[1];
}

bool AnswerOfProcessZero(bool answer) {
  int32_t value = answer ? 1 : 0;
  ClusterBroadcast(&value, sizeof value, 0);
  return value != 0;
}

template <typename T>
static std::vector<T> GatherAll(const std::vector<T>& values) {
  if (Size == 1) return values;
  std::vector<T> all;
#ifdef VQ_MPI
  int mine = static_cast<int>(values.size());
  std::vector<int> counts(Size), offsets(Size);
  MPI_Allgather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
  int total = 0;
  for (int r = 0; r < Size; r++) {
    offsets[r] = total * static_cast<int>(sizeof(T));
    total += counts[r];
    counts[r] *= static_cast<int>(sizeof(T));
  }
  all.resize(static_cast<size_t>(total));
  BytesSent += static_cast<int64_t>(sizeof mine + values.size() * sizeof(T));
  Operations += 2;
  MPI_Allgatherv(values.data(), mine * static_cast<int>(sizeof(T)), MPI_BYTE, all.data(), counts.data(),
                 offsets.data(), MPI_BYTE, MPI_COMM_WORLD);
#endif
  return all;
}

std::vector<int64_t> ClusterGather(const std::vector<int64_t>& values) { return GatherAll(values); }
std::vector<int32_t> ClusterGather(const std::vector<int32_t>& values) { return GatherAll(values); }

void ClusterTextToRoot(const std::string& mine, const std::function<void(const std::string&)>& write) {
  if (Rank == 0) write(mine);
  if (Size == 1) return;
#ifdef VQ_MPI
  // In pieces below the int range of a message.
  constexpr int64_t Piece = int64_t{1} << 30;
  if (Rank == 0) {
    std::string text;
    for (int r = 1; r < Size; r++) {
      int64_t length = 0;
      MPI_Recv(&length, 1, MPI_INT64_T, r, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      text.resize(static_cast<size_t>(length));
      for (int64_t at = 0; at < length; at += Piece)
        MPI_Recv(text.data() + at, static_cast<int>(std::min(Piece, length - at)), MPI_BYTE, r, 1, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
      write(text);
    }
  } else {
    int64_t length = static_cast<int64_t>(mine.size());
    BytesSent += static_cast<int64_t>(sizeof length) + length;
    MPI_Send(&length, 1, MPI_INT64_T, 0, 0, MPI_COMM_WORLD);
    for (int64_t at = 0; at < length; at += Piece)
      MPI_Send(mine.data() + at, static_cast<int>(std::min(Piece, length - at)), MPI_BYTE, 0, 1, MPI_COMM_WORLD);
  }
#endif
}

void AgreeOnFailure(bool failed, const std::string& message) {
  if (Size == 1) {
    if (failed) {
      if (!message.empty()) ErrorMessage("%s", message.c_str());
      ExitProcessing(-1);
    }
    return;
  }
  std::vector<int32_t> verdicts = ClusterGather(std::vector<int32_t>{failed ? 1 : 0});
  int first = -1;
  for (int r = 0; r < Size && first < 0; r++)
    if (verdicts[r]) first = r;
  if (first < 0) return;
  std::string text = message;
  ClusterBroadcast(&text, first);
  if (!text.empty()) ErrorMessage("%s", text.c_str());
  ExitProcessing(-1);
}

// A message as a part of one line: without "ERROR: " before it and with
// its line breaks as spaces.
static std::string InOneLine(std::string text) {
  if (text.compare(0, 7, "ERROR: ") == 0) text.erase(0, 7);
  while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// The end of ReadAlike: failed and message this process's verdict, facts
// what it read.
static void AgreeOnInput(const std::string& name, bool failed, const std::string& message,
                         const std::vector<InputFact>& facts) {
  if (Size == 1) {
    AgreeOnFailure(failed, message);
    return;
  }
  const std::vector<int32_t> verdicts = ClusterGather(std::vector<int32_t>{failed ? 1 : 0});
  if (verdicts[0] != 0) AgreeOnFailure(failed, message);
  // Process 0's facts, one value a line, for every process to compare.
  std::string mine;
  for (const InputFact& fact : facts) mine += fact.Value + "\n";
  std::string first = Rank == 0 ? mine : std::string();
  ClusterBroadcast(&first, 0);
  std::string difference;
  const std::string head = "ERROR: " + name + " differs between the processes of the run: ";
  if (failed) {
    difference = head + "process " + std::to_string(Rank) + " cannot read it (" + InOneLine(message) +
                 "), process 0 can.\n";
  } else if (mine != first) {
    size_t at = 0;
    for (const InputFact& fact : facts) {
      const size_t end = first.find('\n', at);
      const std::string theirs = end == std::string::npos ? std::string() : first.substr(at, end - at);
      at = end == std::string::npos ? first.size() : end + 1;
      if (theirs == fact.Value) continue;
      difference = head + fact.What + " is " + fact.Value + " in process " + std::to_string(Rank) + " and " +
                   theirs + " in process 0.\n";
      break;
    }
  }
  AgreeOnFailure(!difference.empty(), difference);
}

void ReadAlike(const std::string& name, const std::function<std::vector<InputFact>()>& read) {
  std::vector<InputFact> facts;
  bool failed = false;
  std::string errors, messages;
  {
    MessageCapture capture;
    try {
      facts = read();
    } catch (const ExitException&) {
      failed = true;
    }
    errors = capture.Errors();
    messages = capture.Messages();
  }
  AgreeOnInput(name, failed, errors, facts);
  if (!messages.empty()) PrintMessage("%s", messages.c_str());
}
