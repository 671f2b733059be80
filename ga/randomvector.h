// randomvector.h - random vectors from a source set and mutation by them.
// Every draw comes from the calling run's generator (random.h), in the order
// of the plain redraw loop, so equal states give equal results.
#pragma once

#include <climits>

#include "algo/solution.h"
#include "model/codebook.h"

// Draws an entry t of source, among its entries 0 .. sourceCount-1, whose
// vector none of CB's entries 0 .. heldCount-1 holds, and returns t. Equal
// weights draw t = irand(0, sourceCount-1); frequency-weighted draws
// a = irand(1, sum of the positive Freq of those entries) and takes the
// entry whose Freq brings the running sum to a, so only entries with
// Freq > 0 are ever drawn and the walk never passes the last entry (the
// TotalFreq field is not consulted: a parent codebook carries the training
// set's total). A rejected draw is drawn again. When no entry can qualify
// the loop would never end: after a number of failed draws the source is
// scanned (drawing nothing) and, if hopeless, the run stops with
// "ERROR: <sourceName> has %d distinct vectors..., all of them already
// taken; %d distinct vectors are needed.\n" and ExitProcessing(-1).
int DrawVectorNotIn(const Codebook* source, int sourceCount, bool frequencyWeighted, const Codebook* CB,
                    int heldCount, const char* sourceName);

// Puts into CB entry index (below AllocatedSize) a random vector of source
// that none of CB's entries 0 .. BookSize-1 holds, and sets that entry's
// Freq to 1; VectorMean and Name stay. When index < BookSize the entry
// being replaced takes part in the comparison, so a replaced vector always
// changes and no duplicate is ever made. To fill a fresh codebook, fill
// entry e with BookSize e (or e + 1) and grow BookSize one entry at a time,
// so that only filled entries (and at most the one being filled) take part.
// Draws as DrawVectorNotIn over all of source's entries; fatal when no
// source vector can qualify.
void GenerateRandomVector(const Codebook* source, Codebook* CB, int index, bool frequencyWeighted);

// count times: index = irand(0, BookSize-1) of S's codebook, then
// GenerateRandomVector(TS, S's codebook, index); one entry may be hit more
// than once. Optimality becomes OPT_NONE when count > 0; the partitioning is
// not updated. Nothing at all happens for count <= 0. Prints nothing (the
// caller prints its progress line).
void Mutate(const Codebook* TS, Solution* S, int count, bool frequencyWeighted);

// Number of distinct vectors among source's entries in use, counting only
// entries with Freq > 0 when frequencyWeighted (those are the ones a
// weighted draw can reach). A codebook of k entries can be filled from the
// source only if this is at least k, and mutated only if it is above k.
// The count stops as soon as it reaches enough, so a check for k distinct
// vectors costs about k entries on a training set without many repeats.
int DistinctVectors(const Codebook* source, bool frequencyWeighted, int enough = INT_MAX);
