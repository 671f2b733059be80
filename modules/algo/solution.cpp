// solution.cpp - a codebook and its partitioning of the training set as one
// unit: creation, copying, reading, single-vector edits that keep the
// Optimality record straight, and the selective GLA.

#include "algo/solution.h"

#include <vector>

#include "algo/distortion.h"
#include "base/interfc.h"
#include "base/parallel.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/moves.h"
#include "model/partitionfile.h"

int ReadSolution(const Codebook* TS, Solution* S, std::string& name) {
  SystemFile file;
  int type = OpenSystemFile(name, 23, &file);
  switch (type) {
    case CBFILE:
      ReadCodebookFrom(&file, name.c_str(), &S->CB);
      // A codebook of another vector size would be compared element by
      // element past the end of the shorter vectors.
      if (VectorSize(&S->CB) != VectorSize(TS)) {
        ErrorMessage("ERROR: Codebook %s has vectors of %d elements, the training set of %d.\n", name.c_str(),
                     VectorSize(&S->CB), VectorSize(TS));
        FreeCodebook(&S->CB);
        ExitProcessing(-1);
      }
      CreateNewPartitioning(&S->P, TS, S->CB.BookSize);
      GenerateOptimalPartitioningGeneral(TS, &S->CB, &S->P, MSE);
      S->Optimality = OPT_PARTITIONING;
      return type;
    case PAFILE:
      ReadPartitioningFrom(&file, &S->P, TS);
      CreateNewCodebook(&S->CB, S->P.PartitionCount, TS);
      GenerateOptimalCodebook(TS, &S->CB, &S->P);
      S->Optimality = OPT_CODEBOOK;
      return type;
    case NOTFOUND:
      ErrorMessage("ERROR: couldn't find the file: %s\n", name.c_str());
      ExitProcessing(-1);
    default:
      ErrorMessage("ERROR: invalid file type\n");
      ExitProcessing(-1);
  }
}

void CreateNewSolution(const Codebook* TS, Solution* S, int size) {
  CreateNewCodebook(&S->CB, size, TS);
  CreateNewPartitioning(&S->P, TS, size);
  S->Optimality = OPT_NONE;
}

void CreateNewSolution(const Codebook* TS, Solution* S, int size, const TrainingSetTotals& totals, bool lists) {
  CreateNewCodebook(&S->CB, size, TS);
  CreateNewPartitioning(&S->P, TS, size, totals, lists);
  S->Optimality = OPT_NONE;
}

void FreeSolution(Solution* S) {
  FreeCodebook(&S->CB);
  FreePartitioning(&S->P);
}

void IncreaseSolutionSize(Solution* S, int size) {
  IncreaseCodebookSize(&S->CB, size);
  IncreaseNumberOfPartitions(&S->P, size);
}

void CopySolution(const Solution* source, Solution* destination) {
  CopyCodebook(&source->CB, &destination->CB);
  CopyPartitioning(&source->P, &destination->P);
  destination->Optimality = source->Optimality;
}

void ChangeCodeVectorInSolution(const Codebook* TS, Solution* S, int index, const int32_t* vector, int errorType,
                                int update) {
  if (index < 0 || index >= S->CB.BookSize) {
    ErrorMessage("ERROR: ChangeCodeVectorInSolution: code vector %d outside the codebook of %d.\n", index,
                 S->CB.BookSize);
    ExitProcessing(-1);
  }
  CopyVector(vector, S->CB.Book[index].Vector, VectorSize(&S->CB));
  if (update == 0) {
    S->Optimality = OPT_NONE;
    return;
  }
  int m = DistType(errorType);
  // Members that the moved vector no longer serves best leave; vectors that
  // it now serves best come.
  LocalRepartitioningGeneral(TS, &S->CB, &S->P, index, m);
  RepartitionDueToNewVectorGeneral(TS, &S->CB, &S->P, index, m);
  if (S->Optimality == OPT_BOTH)
    S->Optimality = OPT_PARTITIONING;
  else if (S->Optimality == OPT_CODEBOOK)
    S->Optimality = OPT_NONE;
}

void ChangePartitionInSolution(const Codebook* TS, Solution* S, int vectorIndex, int partition, int ignored,
                               int update) {
  (void)ignored;
  // Every training vector of a solution belongs to one of its partitions.
  if (vectorIndex < 0 || vectorIndex >= S->P.TSSize || partition < 0 || partition >= S->P.PartitionCount) {
    ErrorMessage("ERROR: ChangePartitionInSolution: training vector %d or partition %d out of range.\n",
                 vectorIndex, partition);
    ExitProcessing(-1);
  }
  int old = S->P.PartitionIndex[vectorIndex];
  ChangePartition(TS, &S->P, partition, vectorIndex);
  if (update == 0) {
    S->Optimality = OPT_NONE;
    return;
  }
  // An emptied partition keeps its code vector.
  if (old >= 0 && old < S->CB.BookSize && CCFreq(&S->P, old) > 0) PartitionCentroid(&S->P, old, &S->CB.Book[old]);
  if (partition < S->CB.BookSize && CCFreq(&S->P, partition) > 0)
    PartitionCentroid(&S->P, partition, &S->CB.Book[partition]);
  if (S->Optimality == OPT_PARTITIONING)
    S->Optimality = OPT_NONE;
  else if (S->Optimality == OPT_BOTH)
    S->Optimality = OPT_CODEBOOK;
}

void ChangeOptimality(const Codebook* TS, Solution* S, int target, int errorType) {
  if (S->Optimality == target || S->Optimality == OPT_BOTH) return;
  switch (target) {
    case OPT_CODEBOOK:
      GenerateOptimalCodebook(TS, &S->CB, &S->P);
      S->Optimality = OPT_CODEBOOK;
      break;
    case OPT_PARTITIONING:
      GenerateOptimalPartitioningGeneral(TS, &S->CB, &S->P, errorType);
      S->Optimality = OPT_PARTITIONING;
      break;
    case OPT_BOTH:
      IterateGLAForSolution(TS, S, 100000000, errorType);
      S->Optimality = OPT_BOTH;
      break;
    default:
      break;
  }
}

void NewSolutionByLocalRepartitioning(const Codebook* TS, Solution* S, int changedCount, const int* changedList,
                                      int distanceType) {
  const Codebook* CB = &S->CB;
  Partitioning* P = &S->P;
  int size = CB->BookSize;
  int n = VectorSize(CB);
  std::vector<char> moved(size, 0);
  for (int c = 0; c < changedCount; c++) {
    if (changedList[c] < 0 || changedList[c] >= size) {
      ErrorMessage("ERROR: NewSolutionByLocalRepartitioning: code vector %d outside the codebook of %d.\n",
                   changedList[c], size);
      ExitProcessing(-1);
    }
    moved[changedList[c]] = 1;
  }
  // Code vectors that did not move keep their distances, which were not
  // below the own one, so only moved ones can draw a vector away unless its
  // own code vector moved. Every search reads only the vector's own
  // partition, so the searches run on all threads and the moves are those
  // of training-vector order (MovePass).
  NearestScan all(CB, nullptr, size, distanceType);
  NearestScan changed(CB, changedList, changedCount, distanceType);
  const int count = TS->BookSize;
  MovePass pass(TS, P, count, size);
  const EntryVectors vectorOf(TS);
  auto search = [&](int begin, int end) {
    MovePass::Chunk moves(&pass);
    // The members of moved code vectors are searched a few at a time (in
    // any order: the search of one does not depend on another's move), so
    // that the scan can take several per sweep.
    constexpr int Batch = 16;
    const int32_t* vectors[Batch];
    int starts[Batch], which[Batch], winners[Batch], waiting = 0;
    auto searchWaiting = [&] {
      all.ExactWinners(vectors, starts, waiting, winners);
      for (int w = 0; w < waiting; w++)
        if (winners[w] != starts[w]) moves.Move(which[w], which[w], winners[w]);
      waiting = 0;
    };
    // So are the others over the moved code vectors, each below its own
    // distance.
    const int32_t* others[Batch];
    int64_t limits[Batch];
    int otherWhich[Batch], positions[Batch], otherWaiting = 0;
    auto scanOthers = [&] {
      changed.ScanBelow(others, limits, otherWaiting, positions);
      for (int w = 0; w < otherWaiting; w++)
        if (positions[w] >= 0) moves.Move(otherWhich[w], otherWhich[w], changed.Entry(positions[w]));
      otherWaiting = 0;
    };
    for (int i = begin; i < end; i++) {
      const int32_t* t = vectorOf[i];
      if (i + 2 * Batch < end) __builtin_prefetch(vectorOf[i + 2 * Batch]);
      int own = P->PartitionIndex[i];
      Int128 d;
      if (own < 0 || own >= size) {
        int position = ExactScan(all, CB, t, INT128_LIMIT, -1, distanceType, &d);
        if (position >= 0) moves.Move(i, i, position);
      } else if (moved[own]) {
        vectors[waiting] = t;
        starts[waiting] = own;
        which[waiting++] = i;
        // Other types search at once: a fatal vector is reported in order.
        if (waiting == Batch || distanceType != MSE) searchWaiting();
      } else {
        Int128 limit = ExactDistance(CB->Book[own].Vector, t, n, distanceType);
        if (limit >= MAXDIST || distanceType != MSE) {
          int position = ExactScan(changed, CB, t, limit, -1, distanceType, &d);
          if (position >= 0) moves.Move(i, i, changed.Entry(position));
          continue;
        }
        others[otherWaiting] = t;
        limits[otherWaiting] = static_cast<int64_t>(limit);
        otherWhich[otherWaiting++] = i;
        if (otherWaiting == Batch) scanOthers();
      }
    }
    searchWaiting();
    scanOthers();
  };
  // The moved code vectors' members (about their share of the training
  // set) search everything, the others only the moved code vectors.
  int64_t cost = changed.Cost() + all.Cost() * changedCount / (size > 0 ? size : 1) + n + 16;
  if (distanceType == MSE)
    ParallelFor(count, cost, search);
  else
    search(0, count);
  pass.Finish([](int i) { return i; });
}

// Selective GLA passes on a solution whose partitioning is optimal for its
// codebook: a codebook step, the filling of empty partitions, and a
// partition step that searches only where a moved code vector can matter.
static void SelectiveGLA(const Codebook* TS, Solution* S, int iterations, int errorType) {
  int size = S->CB.BookSize;
  int n = VectorSize(&S->CB);
  std::vector<int> list(size);
  Codebook old;
  CreateNewCodebook(&old, size, TS);
  int distanceType = DistType(errorType);
  int changed = 1;
  for (int pass = 0; pass < iterations && changed > 0; pass++) {
    CopyCodebook(&S->CB, &old);
    GenerateOptimalCodebook(TS, &S->CB, &S->P);
    FillEmptyPartitions(TS, &S->CB, &S->P);
    changed = 0;
    for (int j = 0; j < size; j++)
      if (CompareVectors(S->CB.Book[j].Vector, old.Book[j].Vector, n) != 0) list[changed++] = j;
    // With nothing moved the partition step could move nothing either.
    if (changed > 0) NewSolutionByLocalRepartitioning(TS, S, changed, list.data(), distanceType);
  }
  FreeCodebook(&old);
}

void IterateGLAForSolution(const Codebook* TS, Solution* S, int iterations, int errorType) {
  if (iterations <= 0) return;
  if (S->Optimality == OPT_NONE || S->Optimality == OPT_CODEBOOK) {
    GenerateOptimalPartitioningGeneral(TS, &S->CB, &S->P, errorType);
    S->Optimality = OPT_PARTITIONING;
    IterateGLAForSolution(TS, S, iterations - 1, errorType);
    if (S->Optimality != OPT_CODEBOOK && S->Optimality != OPT_BOTH) {
      GenerateOptimalCodebook(TS, &S->CB, &S->P);
      S->Optimality = OPT_CODEBOOK;
    }
    FillEmptyPartitions(TS, &S->CB, &S->P);
  } else if (S->Optimality == OPT_PARTITIONING) {
    SelectiveGLA(TS, S, iterations, errorType);
  }
}
