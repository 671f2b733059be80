// gacheck.h - helpers for the genetic-operator suites: solutions built from
// explicit partition assignments, an independent recomputation of a
// partitioning's lists and sums, and vector extraction for comparisons.
#pragma once

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/random.h"
#include "kernel/distance.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "testutil.h"

inline std::vector<int32_t> Vec(const Codebook* cb, int i) {
  return std::vector<int32_t>(cb->Book[i].Vector, cb->Book[i].Vector + VectorSize(cb));
}

inline std::vector<std::vector<int32_t>> Vectors(const Codebook* cb) {
  std::vector<std::vector<int32_t>> all;
  for (int i = 0; i < cb->BookSize; i++) all.push_back(Vec(cb, i));
  return all;
}

// Members of every partition in use, as sets of training-vector indices,
// taken from PartitionIndex alone.
inline std::vector<std::set<int>> MemberSets(const Partitioning* P) {
  std::vector<std::set<int>> sets(static_cast<size_t>(P->PartitionCount));
  for (int v = 0; v < P->TSSize; v++)
    if (P->PartitionIndex[v] >= 0 && P->PartitionIndex[v] < P->PartitionCount)
      sets[P->PartitionIndex[v]].insert(v);
  return sets;
}

// Recomputes lists, counts and sums of P from scratch; returns the first
// violation found, or an empty text.
inline std::string CheckPartitioning(const Codebook* TS, const Partitioning* P) {
  return PartitioningProblem(TS, P);
}

// A solution of `size` code vectors (room for `room`) whose training vector
// v lies in partition assign[v] and whose code vectors are the centroids
// (an empty partition's entry gets Freq 0 and the vector `emptyVector`).
inline void BuildSolution(const Codebook* TS, Solution* S, int size, int room, const std::vector<int>& assign,
                          const std::vector<int32_t>& emptyVector = {}) {
  CreateNewSolution(TS, S, room);
  IncreaseSolutionSize(S, size);
  for (int i = 0; i < room; i++)
    for (int k = 0; k < VectorSize(TS); k++) S->CB.Book[i].Vector[k] = emptyVector.empty() ? 0 : emptyVector[k];
  for (int v = 0; v < TS->BookSize; v++) ChangePartition(TS, &S->P, assign[v], v);
  GenerateOptimalCodebook(TS, &S->CB, &S->P);
  S->Optimality = OPT_CODEBOOK;
}

// A solution with the given code vectors and its optimal partitioning.
inline void SolutionFromVectors(const Codebook* TS, Solution* S, int room,
                                const std::vector<std::vector<int32_t>>& vectors) {
  int size = static_cast<int>(vectors.size());
  CreateNewSolution(TS, S, room);
  IncreaseSolutionSize(S, size);
  for (int i = 0; i < size; i++) {
    for (int k = 0; k < VectorSize(TS); k++) S->CB.Book[i].Vector[k] = vectors[i][k];
    S->CB.Book[i].Freq = 1;
  }
  GenerateOptimalPartitioningGeneral(TS, &S->CB, &S->P, MSE);
  S->Optimality = OPT_PARTITIONING;
}

// Empty text when every training vector lies in a partition whose code
// vector is as near as any (ties allowed); otherwise the first offender.
inline std::string CheckNearest(const Codebook* TS, const Codebook* CB, const Partitioning* P) {
  int length = VectorSize(TS);
  for (int v = 0; v < TS->BookSize; v++) {
    auto dist = [&](int j) {
      int64_t d = 0;
      for (int k = 0; k < length; k++) {
        int64_t e = static_cast<int64_t>(TS->Book[v].Vector[k]) - CB->Book[j].Vector[k];
        d += e * e;
      }
      return d;
    };
    int own = P->PartitionIndex[v];
    if (own < 0 || own >= CB->BookSize) return "vector " + std::to_string(v) + " has no valid partition";
    for (int j = 0; j < CB->BookSize; j++)
      if (dist(j) < dist(own))
        return "vector " + std::to_string(v) + " is nearer to " + std::to_string(j) + " than to " +
               std::to_string(own);
  }
  return "";
}

// Seeds the generator from a small case number with well-mixed words (tiny
// seeds give tiny first draws, which would cover little).
inline void SeedFor(int s) {
  uint32_t u = static_cast<uint32_t>(s);
  setrangen2(static_cast<int>((u * 2654435761u + 12345u) & 0x7FFFFFFFu),
             static_cast<int>((u * 40503u * 97u + 6789u) & 0x1FFFFFFFu));
}
