// cb.h - the whole vector quantization data model in one include: vectors,
// codebooks and training sets (codebook.h), their files (cbfile.h),
// partitionings and their files (partition.h), the distance kernel
// (distance.h), nearest-vector search, optimal partitioning and codebook,
// and the error measures (distortion.h).
#pragma once

#include "model/cbfile.h"
#include "model/codebook.h"
#include "kernel/distance.h"
#include "algo/distortion.h"
#include "model/partition.h"
