// int128.h - the wide integer of exact arithmetic: squared distances and
// weighted sums where 64 bits do not hold them. A difference of two int32
// elements reaches 2^32, its square 2^64, a vector's distance n 2^64 and a
// frequency-weighted sum over a training set 2^31 n 2^64, all far inside
// 2^127. INT128_LIMIT, the largest value, is a limit that never stops a
// wide computation.
#pragma once

using Int128 = __int128;
constexpr Int128 INT128_LIMIT = ~(static_cast<Int128>(1) << 127);
