// cluster.h - the processes of a cluster run: a program started by mpirun
// runs as several processes, each holding one contiguous shard of the
// training set's vectors (Codebook::Shard), with everything small
// replicated. Every process runs the same steps in the same order; the
// operations here combine what the processes computed. The algorithms
// reach them through the operations over a training set's shards
// (model/shards.h), the one place that says which step combines what.
//
// Process-wide by nature: the MPI world of the program. In a build without
// MPI (the ordinary one), and in a program started without mpirun, there
// is one process and every operation leaves its values as they are.
//
// Output: only process 0 prints; the others' standard output and error are
// kept aside from StartCluster on, so that a message every process reaches
// (the same on all) appears once. A message that only some
// processes reach (a bad record in one shard) is handed to process 0 by
// AgreeOnFailure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/int128.h"

// Starts the processes' communication (MPI_Init when the build has MPI)
// and silences the console of every process but 0 (its text is kept
// aside). Call once, first thing in main.
void StartCluster(int* argc, char*** argv);
// Ends it, with the program's exit status, which it returns. When the
// other processes do not all arrive within a while (this one met a fault
// that they did not and they wait for it in a step of the run), it shows
// this process's "ERROR" lines on its standard error and returns without
// waiting (255 for a status of 0), so that mpirun ends the others.
int StopCluster(int status);

// This process's number (0 .. ClusterSize()-1) and the number of processes.
int ClusterRank();
int ClusterSize();
// More than one process: the training set is split.
inline bool ClusterRun() { return ClusterSize() > 1; }

// Element-wise sums over all processes, in place, exact.
void ClusterSum(int64_t* values, size_t count);
void ClusterSum(Int128* values, size_t count);
inline int64_t ClusterSum(int64_t value) {
  ClusterSum(&value, 1);
  return value;
}
// Process root's bytes into every process's data.
void ClusterBroadcast(void* data, size_t bytes, int root);
void ClusterBroadcast(std::string* text, int root);
// The generator's state words of process 0 for every process, so that a
// run without a fixed seed makes the same draws on all.
void ShareSeeds(int* seed1, int* seed2);
// Process 0's answer for every process, to a question that only process 0
// can answer (whether its keyboard asks the run to stop).
bool AnswerOfProcessZero(bool answer);
// Every process's values, in process order (each may give a different
// number).
std::vector<int64_t> ClusterGather(const std::vector<int64_t>& values);
std::vector<int32_t> ClusterGather(const std::vector<int32_t>& values);

// Process 0 hands write every process's text in process order (its own
// first), holding one at a time; the others send theirs.
void ClusterTextToRoot(const std::string& mine, const std::function<void(const std::string&)>& write);

// Ends a step that only some processes may have failed: failed is this
// process's verdict and message (with its line break) what it would print.
// When any process failed, process 0 prints the message of the lowest
// failing process and every process ends with ExitProcessing(-1);
// otherwise nothing happens. An empty message prints nothing (the failing
// process has printed it). Every process must call it at the same step.
void AgreeOnFailure(bool failed, const std::string& message);

// One fact of what a process read of an input file, compared with process
// 0's: what it is ("DimensionX", "the file size") and its value as text.
struct InputFact {
  std::string What;
  std::string Value;
};

// One reading of an input file that every process of a cluster run does
// on its own under name (in a folder that is not shared, a process may find
// another file of that name): read reads it and returns the facts of what
// it read, and the run goes on only when every process read the same.
// What read prints is held back meanwhile. When process 0's reading
// failed, its message is printed as a run of one process prints it;
// otherwise the lowest process that could not read the file, or whose
// facts differ from process 0's, is named in one line: "ERROR: %s differs
// between the processes of the run: %s is %s in process %d and %s in
// process 0.\n" (name, the first fact that differs, both values), or "...:
// process %d cannot read it (%s), process 0 can.\n" with its message.
// Either way every process then ends (ExitProcessing(-1)). When all read
// the same, what read printed follows. Every process calls it at the same
// step, before the first operation that combines what they read; read
// itself combines nothing.
void ReadAlike(const std::string& name, const std::function<std::vector<InputFact>()>& read);

// Bytes this process has handed to the others (sums, broadcasts, gathers),
// counted as each operation's payload, and the number of operations. With
// VQ_CLUSTER_STATS set, StopCluster prints both for every process on
// standard error ("cluster: R processes; bytes sent, operations: ...").
int64_t ClusterBytesSent();
int64_t ClusterOperations();
