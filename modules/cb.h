// cb.h - the whole vector quantization data model in one include: vectors,
// codebooks and training sets (codebook.h), their files (cbfile.h),
// partitionings and their files (partition.h), the distance kernel
// (distance.h), nearest-vector search, optimal partitioning and codebook,
// and the error measures (distortion.h).
#pragma once

#include "cbfile.h"
#include "codebook.h"
#include "distance.h"
#include "distortion.h"
#include "partition.h"
