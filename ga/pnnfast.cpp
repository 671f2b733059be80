// pnnfast.cpp - the fast pairwise-nearest-neighbour merge (arrives with the genetic operators).
