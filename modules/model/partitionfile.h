// partitionfile.h - the partitioning file (partitionfile.cpp): the
// version line, the partition count, the training-vector count, an
// optional generation-method line, 37 hyphens, then per training vector its
// partition counted from 1 and, when it has a name, one space and the name.
// Integers are read in C notation.
#pragma once

#include <cstdio>

#include "base/file.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"

// Reads the header of a partitioning file (f at its start) and creates P
// for TS with the file's partition count (CreateNewPartitioning), all
// training vectors in partition 0; the method line is read into
// GenerationMethod, and f is left at the first vector line. The version
// line must not be empty or too long but is otherwise not examined. Every
// check comes before P is created: a count missing, a training-vector count
// other than TS's BookSize ("ERROR: Partitioning is not for this training
// set (%d != %d).\n", the file's count first), a partition count outside 1
// .. TS's BookSize.
void ReadPartitioningFileHeader(FILE* f, Partitioning* P, const Codebook* TS);
// Reads a whole partitioning file for TS into P: the header as above, then
// for every training vector in order one integer (the rest of its line
// ignored) and ChangePartition into that partition minus one. Fatal: a file
// that cannot be opened, "ERROR reading partitioning.\n" where no integer
// stands (the end of the file included), "ERROR: Invalid partition index
// (%d) found.\n" outside 1 .. PartitionCount.
void ReadPartitioning(const char* name, Partitioning* P, const Codebook* TS);
// ReadPartitioning from a file opened by OpenSystemFile, going on after the
// first line it read (which gets the checks of a header line).
void ReadPartitioningFrom(SystemFile* file, Partitioning* P, const Codebook* TS);
// Writes P in the layout above; overwrite 1 lets an existing file be
// replaced. GenerationMethod is written up to its first line break and at
// most 79 characters, and only when that is not empty and does not begin
// with '-'; a vector name up to its first line break. Refused before the
// file is created: TSSize other than TS's BookSize ("ERROR: Partitioning is
// not for this training set (%d != %d).\n") and a training vector in no
// partition in use. Written under a temporary name and renamed at the end
// (OutputFile): a failure leaves no half-written file.
void WritePartitioning(const char* name, const Partitioning* P, const Codebook* TS, int overwrite);
// As WritePartitioning, but the file is left unfinished in out (opened
// here) for the caller to commit; until then no file of that name is
// created or replaced. An out that is open already (a device or FIFO that
// takes a codebook first) gets the partitioning after what it holds.
void WritePartitioning(const char* name, const Partitioning* P, const Codebook* TS, int overwrite,
                       OutputFile* out);
