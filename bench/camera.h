// camera.h - the benchmarks' data: the 16384 blocks of 4x4 pixels of the
// bundled photograph as a training set, cut the way vqdata cuts them.
#pragma once

#include "base/random.h"
#include "model/codebook.h"
#include "vqdata/blocks.h"
#include "vqdata/netpbm.h"

inline void ReadCameraTrainingSet(Codebook* TS) {
  NetpbmImage image;
  ReadNetpbmImage(VQ_SOURCE_DIR "/data/camera.pgm", &image);
  ImageToTrainingSet(image, GridOf(image, 4, 4, "camera.pgm"), "camera.pgm, 4x4 blocks", TS);
}

// size distinct training vectors drawn with a fixed seed, as the code
// vectors of a first partitioning pass.
inline void RandomCodebook(const Codebook* TS, int size, Codebook* CB) {
  setrangen2(20240601, 4711);
  CreateNewCodebook(CB, size, TS);
  for (int j = 0; j < size; j++) {
    int t;
    bool duplicate;
    do {
      t = irand(0, TS->BookSize - 1);
      duplicate = false;
      for (int k = 0; k < j && !duplicate; k++)
        duplicate = CompareVectors(TS->Book[t].Vector, CB->Book[k].Vector, VectorSize(TS)) == 0;
    } while (duplicate);
    CopyNode(&TS->Book[t], &CB->Book[j], VectorSize(TS));
  }
}
